// The web release served at / (see web_files.h).
#include "web_files.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace qc_relay {

namespace {

// Counts the leading slash; a longer path is refused before it is split, and web_find then reports
// it as not found.
constexpr size_t kMaxUri = 1024;
// Past this many files remembered (a folder the relay was not meant for),
// the memory starts again.
constexpr size_t kMaxEtags = 4096;

bool ends_with(const std::string &s, const char *tail)
{
    // The size test comes first because s.size() - n would wrap round for a name shorter than the
    // tail.
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

std::string lower(std::string s)
{
    // The cast matters: tolower is undefined for negative values, which a plain char holds for
    // UTF-8 bytes where char is signed.
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The request's path as a relative one, or false when a segment could lead
// out of the folder or names something hidden. lws has already decoded %xx.
bool relative_path(const std::string &uri, std::string &rel)
{
    if (uri.empty() || uri[0] != '/' || uri.size() > kMaxUri)
        return false;
    rel.clear();
    // Starts after the leading slash. "/a/b" gives the segments "a" and "b"; "/a//b" meets an
    // empty segment at index 3, before the end, and is refused; "/a/" meets its empty segment at
    // the very end, which is allowed.
    size_t at = 1;
    while (at <= uri.size()) {
        size_t end = uri.find('/', at);
        if (end == std::string::npos)
            end = uri.size();
        std::string segment = uri.substr(at, end - at);
        if (segment.empty()) {
            if (end != uri.size())
                return false;  // "//" in the middle
        } else {
            // This one test covers ".", ".." and hidden names such as ".git".
            if (segment[0] == '.')
                return false;
            for (char c : segment)
                if (c == '\0' || c == '\\' || static_cast<unsigned char>(c) < ' ')
                    return false;
            if (!rel.empty())
                rel += '/';
            rel += segment;
        }
        at = end + 1;
    }
    // a folder's own address is its index.html; never a listing
    if (rel.empty() || uri.back() == '/')
        rel += rel.empty() ? "index.html" : "/index.html";
    return true;
}

// The regular file at root/rel, every symlink followed, if it lies inside
// root.
bool inside(const WebRoot &root, const std::string &rel, std::string &real, struct stat &st)
{
    std::string joined = root.dir + "/" + rel;
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist, so a missing file ends here. The buffer has
    // to be PATH_MAX long, as realpath is not told its size.
    if (!realpath(joined.c_str(), resolved))
        return false;
    real = resolved;
    // The slash belongs to the comparison: with the root "/srv/web", the path "/srv/web2/x" shares
    // the first eight characters but not the ninth.
    if (real.compare(0, root.dir.size() + 1, root.dir + "/") != 0)
        return false;
    return stat(resolved, &st) == 0 && S_ISREG(st.st_mode);
}

// Returns the first 16 bytes of the file's SHA-256 as 32 hex digits inside double quotes, or an
// empty string when the file can't be opened, read or hashed. The quotes are part of the tag, so
// it can be compared with a header's tags as it stands.
std::string sha256_tag(const std::string &path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        // Zero is the end of the file and keeps ok; a negative count is a read error and clears
        // it, so that the hash of half a file is not taken for a tag.
        if (got <= 0) {
            ok = ok && got == 0;
            break;
        }
        ok = ok && EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(got)) == 1;
    }
    close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &size) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return "";
    static const char hex[] = "0123456789abcdef";
    std::string tag = "\"";
    for (unsigned int i = 0; i < 16 && i < size; i++) {
        tag += hex[digest[i] >> 4];
        tag += hex[digest[i] & 15];
    }
    return tag + "\"";
}

// The hash of the bytes themselves: a release unpacked from a zip dates every
// file alike, so a tag of date and size could call a changed file unchanged.
std::string etag_of(WebRoot &root, const std::string &real, const struct stat &st)
{
    int64_t mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    int64_t ctime_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    // The key is the resolved path, so a compressed copy has an entry of its own, and two links to
    // one file share theirs.
    auto found = root.etags.find(real);
    if (found != root.etags.end() && found->second.dev == st.st_dev && found->second.ino == st.st_ino &&
        found->second.size == st.st_size && found->second.mtime_ns == mtime_ns && found->second.ctime_ns == ctime_ns)
        return found->second.etag;
    std::string tag = sha256_tag(real);
    // A file changed in the last moments may change again within the
    // clock's grain (the kernel dates files by a coarse clock) and keep every
    // field of its stat: such a file is hashed again next time.
    if (tag.empty() || static_cast<int64_t>(st.st_ctim.tv_sec) >= static_cast<int64_t>(time(nullptr)) - 1)
        return tag;
    if (root.etags.size() >= kMaxEtags)
        root.etags.clear();
    // Makes a new entry or overwrites the stale one for this path. The fields come from the stat
    // passed in, the same values that the lookup above compares.
    EtagEntry &entry = root.etags[real];
    entry.dev = st.st_dev;
    entry.ino = st.st_ino;
    entry.size = st.st_size;
    entry.mtime_ns = mtime_ns;
    entry.ctime_ns = ctime_ns;
    entry.etag = tag;
    return tag;
}

// Seconds since 1970, or -1 when the text is not wholly in this one format. "Thu, 01 Jan 1970
// 00:00:10 GMT" gives 10.
int64_t parse_http_date(const std::string &text)
{
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    const char *end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end)
        return -1;
    // timegm reads the fields as UTC; mktime would shift them by the machine's time zone.
    return static_cast<int64_t>(timegm(&tm));
}

}  // namespace

// Has to succeed before web_find is used with this root, since inside compares resolved paths with
// root.dir and needs that resolved as well.
bool web_root_open(WebRoot &root, const std::string &dir, std::string &why)
{
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(dir.c_str(), resolved) || stat(resolved, &st) != 0) {
        why = dir + ": " + strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = dir + ": not a folder";
        return false;
    }
    root.dir = resolved;
    // Besides, inside would look for paths beginning with "//" under this root and find none.
    if (root.dir == "/") {
        why = "--web /: the whole file system is no web release";
        return false;
    }
    root.etags.clear();
    return true;
}

std::string web_content_type(const std::string &name)
{
    static const struct {
        const char *ext, *type;
    } kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".webmanifest", "application/manifest+json"},
        {".json", "application/json"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain; charset=utf-8"},
        {".data", "application/octet-stream"},
    };
    // The table is in lower case, so "INDEX.HTML" is matched too.
    std::string low = lower(name);
    for (const auto &t : kTypes)
        if (ends_with(low, t.ext))
            return t.type;
    // LICENSE and the like
    size_t slash = low.rfind('/');
    // The search starts at the last slash so that a dot in a folder's name does not count:
    // "v1.2/LICENSE" is plain text.
    if (low.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Goes through the comma-separated items; the first one that names the coding decides. For
// "gzip;q=0, br" the answer is no for "gzip" and yes for "br". The header is lowered but coding is
// not, so pass it in lower case.
bool web_accepts(const std::string &accept_encoding, const std::string &coding)
{
    std::string header = lower(accept_encoding);
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(',', at);
        if (end == std::string::npos)
            end = header.size();
        std::string item = header.substr(at, end - at);
        at = end + 1;
        size_t semi = item.find(';');
        std::string name = item.substr(0, semi);
        name.erase(0, name.find_first_not_of(" \t"));
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name != coding)
            continue;
        if (semi == std::string::npos)
            return true;
        std::string params = item.substr(semi + 1);
        size_t q = params.find("q=");
        if (q == std::string::npos)
            return true;
        // A weight of "0" or "0.000" is a refusal, and "0.5" a yes. Weights are not compared with
        // each other: web_find's own order picks the copy.
        return strtod(params.c_str() + q + 2, nullptr) > 0;
    }
    return false;
}

bool web_find(WebRoot &root, const std::string &uri, const std::string &accept_encoding, WebFile &file)
{
    std::string rel, real;
    struct stat st;
    if (!relative_path(uri, rel) || !inside(root, rel, real, st))
        return false;
    // Clears what a reused WebFile still holds; the loop below relies on encoding being empty at
    // the start.
    file = WebFile();
    file.type = web_content_type(rel);
    // the release's own copies, never asked for by name by the page
    if (ends_with(rel, ".br") || ends_with(rel, ".gz"))
        file.type = "application/octet-stream";
    // Lets a browser keep the file but makes it ask again before each use; the etag turns that
    // question into a short 304.
    file.cache_control = "no-cache";
    file.path = real;
    static const struct {
        const char *coding, *suffix;
    } kCopies[] = {{"br", ".br"}, {"gzip", ".gz"}};
    // br stands first and so wins when the browser takes both. The copies pass through inside like
    // the file itself, so a link that leads out of the folder is ignored.
    for (const auto &copy : kCopies) {
        std::string copy_real;
        struct stat copy_st;
        if (!inside(root, rel + copy.suffix, copy_real, copy_st))
            continue;
        // Set before the browser's wishes are looked at: the plain answer also depends on
        // Accept-Encoding, and a cache has to know it.
        file.varies = true;
        if (file.encoding.empty() && web_accepts(accept_encoding, copy.coding)) {
            file.encoding = copy.coding;
            file.path = copy_real;
            // Path and stat change together, so that size, date and etag below describe the bytes
            // sent. The type stays that of the file asked for.
            st = copy_st;
        }
    }
    file.size = st.st_size;
    file.mtime = st.st_mtim.tv_sec;
    file.etag = etag_of(root, file.path, st);
    // No etag means the file could not be read, and the request ends as not found although file is
    // already filled in.
    return !file.etag.empty();
}

bool web_not_modified(const WebFile &file, const std::string &if_none_match, const std::string &if_modified_since)
{
    if (!if_none_match.empty()) {
        if (if_none_match.find('*') != std::string::npos)
            return true;
        size_t at = 0;
        while (at < if_none_match.size()) {
            size_t end = if_none_match.find(',', at);
            if (end == std::string::npos)
                end = if_none_match.size();
            std::string tag = if_none_match.substr(at, end - at);
            tag.erase(0, tag.find_first_not_of(" \t"));
            tag.erase(tag.find_last_not_of(" \t") + 1);
            if (tag.compare(0, 2, "W/") == 0)
                tag.erase(0, 2);  // a weak comparison, as RFC 9110 asks for a GET
            // file.etag carries its quotes, and so do the tags cut from the header.
            if (tag == file.etag)
                return true;
            at = end + 1;
        }
        return false;
    }
    if (if_modified_since.empty())
        return false;
    int64_t since = parse_http_date(if_modified_since);
    // Both are whole seconds, and an equal date counts as unchanged. A date that can't be parsed
    // is -1 and leads to the full answer.
    return since >= 0 && file.mtime <= since;
}

// Writes the format that parse_http_date reads, in UTC, so a date sent out comes back as the same
// second.
std::string web_http_date(int64_t seconds)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    char text[64];
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

}  // namespace qc_relay
