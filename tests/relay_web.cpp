// quarryclash-relay --web DIR on loopback: the web release served at / beside
// the WebSocket at /relay. Requests go as raw bytes over a TCP socket, so
// that the paths reach the relay exactly as written (a client library would
// tidy "../" away before sending).
#include "relay_rig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>

using namespace relay_rig;
using namespace qc_online;

namespace {

struct Answer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string raw;
};

// One request on its own connection ("Connection: close"), the whole answer
// read until the relay closes, for at most 5 s.
Answer request(int port, const std::string &method, const std::string &path,
               const std::vector<std::string> &headers = {})
{
    Answer answer;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        ADD_FAILURE() << "cannot connect to the relay";
        return answer;
    }
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                       "\r\nConnection: close\r\n";
    for (const std::string &h : headers)
        text += h + "\r\n";
    text += "\r\n";
    (void)!write(fd, text.data(), text.size());
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.raw.append(buffer, static_cast<size_t>(got));
        // a 101 stays open: its head is all there is to read
        if (answer.raw.compare(0, 12, "HTTP/1.1 101") == 0 && answer.raw.find("\r\n\r\n") != std::string::npos)
            break;
    }
    close(fd);
    size_t head_end = answer.raw.find("\r\n\r\n");
    if (answer.raw.compare(0, 5, "HTTP/") != 0 || head_end == std::string::npos)
        return answer;
    answer.status = atoi(answer.raw.c_str() + answer.raw.find(' ') + 1);
    size_t at = answer.raw.find("\r\n") + 2;
    while (at < head_end) {
        size_t end = answer.raw.find("\r\n", at);
        std::string line = answer.raw.substr(at, end - at);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            for (char &c : name)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            size_t value = line.find_first_not_of(' ', colon + 1);
            answer.headers[name] = value == std::string::npos ? "" : line.substr(value);
        }
        at = end + 2;
    }
    answer.body = answer.raw.substr(head_end + 4);
    return answer;
}

std::string header(const Answer &a, const char *name)
{
    auto found = a.headers.find(name);
    return found == a.headers.end() ? "" : found->second;
}

void write_file(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A small release: the page, a program large enough to go in many writes
// with both its compressed copies, the worker, the manifest, a picture, a
// folder without an index, a hidden file, and symlinks in and out.
struct Site {
    std::string top, dir;
    std::string wasm;
    Site()
    {
        char pattern[] = "/tmp/qc-relay-web-XXXXXX";
        top = mkdtemp(pattern);
        dir = top + "/quarryclash";
        mkdir(dir.c_str(), 0700);
        mkdir((dir + "/licenses").c_str(), 0700);
        std::mt19937 noise(29);
        for (int i = 0; i < 200000; i++)
            wasm += static_cast<char>(noise());
        write_file(dir + "/index.html", "<!doctype html><title>page</title>");
        write_file(dir + "/quarryclash.wasm", wasm);
        write_file(dir + "/quarryclash.wasm.br", "brotli copy");
        write_file(dir + "/quarryclash.wasm.gz", "gzip copy");
        write_file(dir + "/quarryclash.js", "var Module;");
        write_file(dir + "/sw.js", "self.addEventListener('fetch', () => {});");
        write_file(dir + "/quarryclash.webmanifest", "{}");
        write_file(dir + "/quarryclash.data", std::string(10, '\0'));
        write_file(dir + "/icon-192.png", "\x89PNG");
        write_file(dir + "/LICENSE", "license");
        write_file(dir + "/licenses/zlib.txt", "zlib");
        write_file(dir + "/.hidden", "hidden");
        write_file(top + "/outside.txt", "secret");
        (void)!symlink("../outside.txt", (dir + "/link-out").c_str());
        (void)!symlink("/etc/passwd", (dir + "/passwd").c_str());
        (void)!symlink("LICENSE", (dir + "/link-in").c_str());
    }
    ~Site()
    {
        std::string command = "rm -rf '" + top + "'";
        (void)!system(command.c_str());
    }
};

}  // namespace

TEST(RelayWeb, ServesEachFileWithItsTypeAndCompressedCopy)
{
    Site site;
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--web", site.dir}));
    struct Case {
        const char *path;
        const char *accept;  // Accept-Encoding, null for none
        const char *type;
        const char *encoding;  // "" for none
        std::string body;
    } cases[] = {
        {"/", nullptr, "text/html; charset=utf-8", "", "<!doctype html><title>page</title>"},
        {"/index.html", "gzip, deflate, br", "text/html; charset=utf-8", "", "<!doctype html><title>page</title>"},
        {"/quarryclash.wasm", nullptr, "application/wasm", "", site.wasm},
        {"/quarryclash.wasm", "gzip, deflate, br", "application/wasm", "br", "brotli copy"},
        {"/quarryclash.wasm", "gzip", "application/wasm", "gzip", "gzip copy"},
        {"/quarryclash.wasm", "br;q=0, gzip;q=0.5", "application/wasm", "gzip", "gzip copy"},
        {"/quarryclash.wasm", "identity", "application/wasm", "", site.wasm},
        {"/quarryclash.js", nullptr, "text/javascript; charset=utf-8", "", "var Module;"},
        {"/sw.js?release=0123abcd", nullptr, "text/javascript; charset=utf-8", "",
         "self.addEventListener('fetch', () => {});"},
        {"/quarryclash.webmanifest", nullptr, "application/manifest+json", "", "{}"},
        {"/quarryclash.data", nullptr, "application/octet-stream", "", std::string(10, '\0')},
        {"/icon-192.png", nullptr, "image/png", "", "\x89PNG"},
        {"/LICENSE", nullptr, "text/plain; charset=utf-8", "", "license"},
        {"/licenses/zlib.txt", nullptr, "text/plain; charset=utf-8", "", "zlib"},
        {"/link-in", nullptr, "text/plain; charset=utf-8", "", "license"},
    };
    std::map<std::string, std::string> tags;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + (c.accept ? c.accept : "(no Accept-Encoding)"));
        std::vector<std::string> headers;
        if (c.accept)
            headers.push_back(std::string("Accept-Encoding: ") + c.accept);
        Answer a = request(relay.port, "GET", c.path, headers);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(header(a, "content-type"), c.type);
        EXPECT_EQ(header(a, "content-encoding"), c.encoding);
        EXPECT_EQ(header(a, "content-length"), std::to_string(c.body.size()));
        EXPECT_TRUE(a.body == c.body) << a.body.size() << " bytes, not " << c.body.size();
        EXPECT_EQ(header(a, "cache-control"), "no-cache");
        EXPECT_EQ(header(a, "x-content-type-options"), "nosniff");
        EXPECT_FALSE(header(a, "last-modified").empty());
        // a file with copies varies by the header; the others do not
        EXPECT_EQ(header(a, "vary"), std::string(c.path) == "/quarryclash.wasm" ? "Accept-Encoding" : "");
        std::string etag = header(a, "etag");
        EXPECT_EQ(etag.size(), 34u);
        tags[etag] = c.body;
    }
    // one tag per distinct body: the copies are told apart, a file served
    // twice keeps its tag
    EXPECT_EQ(tags.size(), 11u);

    // HEAD: the same head, no body
    Answer head = request(relay.port, "HEAD", "/quarryclash.wasm");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(header(head, "content-length"), std::to_string(site.wasm.size()));
    EXPECT_EQ(head.body, "");
}

TEST(RelayWeb, AnswersNotModifiedWhileTheValidatorsMatch)
{
    Site site;
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--web", site.dir}));
    Answer first = request(relay.port, "GET", "/quarryclash.wasm", {"Accept-Encoding: br"});
    Answer plain = request(relay.port, "GET", "/quarryclash.wasm");
    std::string etag = header(first, "etag"), date = header(first, "last-modified");
    ASSERT_FALSE(etag.empty());
    struct Case {
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {{"Accept-Encoding: br", "If-None-Match: " + etag}, 304},
        {{"Accept-Encoding: br", "If-None-Match: \"other\", W/" + etag}, 304},
        {{"Accept-Encoding: br", "If-None-Match: \"other\""}, 200},
        // the tag of the brotli copy is not the plain file's
        {{"If-None-Match: " + etag}, 200},
        {{"If-None-Match: " + header(plain, "etag")}, 304},
        {{"If-Modified-Since: " + date}, 304},
        {{"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT"}, 200},
        {{"If-Modified-Since: yesterday"}, 200},
        // a tag that does not match wins over a date that does
        {{"If-None-Match: \"other\"", "If-Modified-Since: " + date}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.headers.back());
        Answer a = request(relay.port, "GET", "/quarryclash.wasm", c.headers);
        EXPECT_EQ(a.status, c.status);
        if (c.status == 304) {
            EXPECT_EQ(a.body, "");
            EXPECT_FALSE(header(a, "etag").empty());
        }
    }

    // a file changed in place (same size, same date, as a release unpacked
    // over another may be) gets a new tag
    struct stat st;
    stat((site.dir + "/quarryclash.js").c_str(), &st);
    Answer js = request(relay.port, "GET", "/quarryclash.js");
    write_file(site.dir + "/quarryclash.js", "var Mxdule;");
    timespec times[2] = {st.st_mtim, st.st_mtim};
    utimensat(AT_FDCWD, (site.dir + "/quarryclash.js").c_str(), times, 0);
    Answer again = request(relay.port, "GET", "/quarryclash.js", {"If-None-Match: " + header(js, "etag")});
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body, "var Mxdule;");
}

TEST(RelayWeb, ServesNothingOutsideItsFolderAndListsNoFolder)
{
    Site site;
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--web", site.dir}));
    const char *refused[] = {
        "/../outside.txt", "/%2e%2e/outside.txt", "/licenses/../../outside.txt", "/..%2foutside.txt",
        "/licenses/..%2f..%2foutside.txt", "/link-out", "/passwd", "/licenses", "/licenses/", "/.hidden",
        "/missing.js", "/index.html%00.png", "//etc/passwd", "/relay",
    };
    for (const char *path : refused) {
        SCOPED_TRACE(path);
        Answer a = request(relay.port, "GET", path);
        // a 4xx, or (what lws does with a NUL) the connection closed unanswered
        EXPECT_TRUE(a.status == 0 || a.status >= 400) << a.status;
        EXPECT_EQ(a.body.find("secret"), std::string::npos);
        EXPECT_EQ(a.body.find("root:"), std::string::npos);
    }
    // a path longer than any of the release's, and a method that writes
    int status = request(relay.port, "GET", "/" + std::string(5000, 'a')).status;
    EXPECT_TRUE(status == 0 || status >= 400) << status;
    EXPECT_EQ(request(relay.port, "POST", "/index.html", {"Content-Length: 0"}).status, 405);
    // and the relay still serves after all that
    EXPECT_EQ(request(relay.port, "GET", "/").status, 200);
}

TEST(RelayWeb, TheRelayStillWorksBesideThePageAndLetsInThePageItServes)
{
    Site site;
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--web", site.dir, "--allow-origin", "https://duel.example"}));
    Clients clients;
    Client &host = connect(clients, relay.port);
    ASSERT_TRUE(wait_open(clients, host));
    send(clients, host, encode(HostHello{}));
    Bytes message;
    RoomMessage room;
    ASSERT_TRUE(receive(clients, host, message));
    EXPECT_TRUE(decode(message.data(), message.size(), room));

    // a browser's upgrade by hand: the Origin against the Host it sent
    std::string here = "127.0.0.1:" + std::to_string(relay.port);
    struct Case {
        std::string origin, host;
        bool let_in;
    } cases[] = {
        {"http://" + here, here, true},
        {"https://" + here, here, true},  // behind a TLS proxy
        {"https://duel.example", here, true},
        {"http://evil.example", here, false},
        {"http://" + here + ".evil.example", here, false},
        {"http://" + here, "evil.example", false},
        {"null", here, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.origin + " from " + c.host);
        std::vector<std::string> headers = {"Upgrade: websocket", "Connection: Upgrade",
                                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
                                            "Sec-WebSocket-Version: 13", "Origin: " + c.origin};
        // request() sends its own Host; this one goes in its place
        Answer a;
        {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            timeval limit{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(relay.port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
            std::string text = "GET /relay HTTP/1.1\r\nHost: " + c.host + "\r\n";
            for (const std::string &h : headers)
                text += h + "\r\n";
            text += "\r\n";
            (void)!write(fd, text.data(), text.size());
            char buffer[4096];
            ssize_t got = read(fd, buffer, sizeof buffer);
            close(fd);
            a.raw = got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
        }
        EXPECT_EQ(a.raw.compare(0, 12, "HTTP/1.1 101") == 0, c.let_in) << a.raw.substr(0, 40);
    }

    // without --web the relay serves no page and lets in no page of its own
    Relay bare;
    ASSERT_TRUE(start_relay(bare, {}));
    EXPECT_NE(request(bare.port, "GET", "/").status, 200);
    EXPECT_NE(request(bare.port, "GET", "/index.html").status, 200);
}

TEST(RelayWeb, RefusesAFolderThatIsNone)
{
    Site site;
    std::string err;
    EXPECT_EQ(run_relay({"--listen", "127.0.0.1:0", "--web", site.top + "/missing"}, &err), 64);
    EXPECT_NE(err.find("--web"), std::string::npos) << err;
    EXPECT_EQ(run_relay({"--listen", "127.0.0.1:0", "--web", site.dir + "/index.html"}, &err), 64);
    EXPECT_NE(err.find("not a folder"), std::string::npos) << err;
    EXPECT_EQ(run_relay({"--listen", "127.0.0.1:0", "--web"}, &err), 64);
}

// A phone on a slow link gets the whole program, however long it takes,
// while a client that asks and then reads nothing is closed once its
// answer has stopped moving for 10 s. The slow one reads at 256 kbit/s, so
// the program takes over 11 s to come: an answer closed at a fixed time after
// its request comes short. The kernel's send buffers are made small, in a
// network namespace of the test's own, as a slow link's are: on loopback
// they would take the whole program at once, and the relay would be done
// writing before the link is.
TEST(RelayWeb, AnAnswerThatKeepsMovingArrivesWholeAndAStalledOneIsClosed)
{
    OwnNetwork network("echo '4096 16384 16384' >/proc/sys/net/ipv4/tcp_wmem");
    if (!network.ok)
        GTEST_SKIP() << network.why;
    Site site;
    std::string program;
    std::mt19937 noise(31);
    for (int i = 0; i < 360000; i++)
        program += static_cast<char>(noise());
    write_file(site.dir + "/slow.wasm", program);
    write_file(site.dir + "/big.data", std::string(8 << 20, 'x'));
    Relay relay;
    ASSERT_TRUE(start_relay(relay, {"--web", site.dir}));

    // a client whose kernel keeps little for it unread, so that what it
    // does not read waits at the relay
    auto open_request = [&](Raw &raw, const std::string &path) {
        EXPECT_TRUE(raw_connect(raw, relay.port, "", "127.0.0.1", 8192));
        std::string text = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        EXPECT_EQ(write(raw.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        return raw.fd;
    };
    Raw slow_client, silent_client;
    int slow = open_request(slow_client, "/slow.wasm"), silent = open_request(silent_client, "/big.data");
    std::string got;
    bool slow_done = false;
    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    };
    // 4,000 bytes each 125 ms, for at most 25 s
    while (!slow_done && elapsed() < 25000) {
        char buffer[4000];
        ssize_t n = recv(slow, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0)
            slow_done = true;
        else if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
        usleep(125 * 1000);
    }
    size_t head = got.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_GT(elapsed(), 10500) << "read faster than the link allows";
    EXPECT_TRUE(slow_done);
    EXPECT_EQ(got.size() - head - 4, program.size()) << "the program came short after " << elapsed() << " ms";
    EXPECT_TRUE(got.compare(head + 4, std::string::npos, program) == 0);

    // the silent one, now read as fast as it comes: cut short long ago
    size_t silent_got = 0;
    timeval limit{3, 0};
    setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[65536];
    ssize_t n;
    bool ended = false;
    while ((n = recv(silent, buffer, sizeof buffer, 0)) >= 0) {
        if (n == 0) {
            ended = true;
            break;
        }
        silent_got += static_cast<size_t>(n);
    }
    EXPECT_TRUE(ended) << "the silent connection is still open";
    EXPECT_LT(silent_got, size_t{8} << 20) << "the silent one got all of it";
}
