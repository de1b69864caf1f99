// The relay's scale benchmark's load (tools/bench-relay.sh runs it): ROOMS
// hosts and guests on loopback, each host sending battle pictures at RATE a
// second for SECONDS, each guest confirming each picture, as the real
// programs do. The pictures are real bands of the protocol (a synthetic
// battle: ten falling blocks, two fighters, shots, through HostStream), with
// the time of sending written over their seq and base fields; the relay
// passes them on unread, so the guest reads the time back and counts how
// long the message took. Prints one line of figures.
//
//   qc_relay_load PORT ROOMS RATE SECONDS THREADS
#include "picture.h"
#include "protocol.h"
#include "relay_core.h"

#include <openssl/sha.h>

#include <libwebsockets.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

using namespace qc_online;

namespace {

int64_t now_ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// ---- the pictures ---------------------------------------------------------------

void box(Picture &p, int x, int y, int w, int h, uint16_t colour)
{
    for (int yy = std::max(0, y); yy < std::min(kPictureHeight, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(kPictureWidth, x + w); ++xx)
            p[yy * kPictureWidth + xx] = colour;
}

Picture battle(int frame)
{
    Picture p(kPicturePixels, 0);
    for (int b = 0; b < 10; ++b)
        box(p, 110 + (b % 5) * 20, (b * 37 + frame) % 260 - 20, 12, 12, 0x8410);
    box(p, 2, 60 + frame % 120, 25, 15, 0xf800);  // the fighters, as drawn
    box(p, 293, 150 - frame % 120, 25, 15, 0x001f);
    for (int s = 0; s < 5; ++s) {
        box(p, 30 + (frame * 2 + s * 50) % 260, 70 + s * 20, 3, 1, 0xffe0);
        box(p, 290 - (frame * 2 + s * 50) % 260, 160 - s * 20, 3, 1, 0x07ff);
    }
    box(p, 0, 0, 40 + frame % 3, 10, 0xffff);  // the scores
    return p;
}

// Bands of one picture each, changes against the picture before (as a host
// whose guest keeps up sends them).
std::vector<Bytes> battle_messages(int frames, double *mean_size)
{
    std::vector<Bytes> all;
    HostStream host;
    size_t total = 0;
    for (int f = 0; f < frames + 1; ++f) {
        Picture pic = battle(f);
        std::vector<Bytes> out;
        host_send_picture(host, pic.data(), out);
        host_take_ack(host, host.next_seq - 1);
        if (f == 0)
            continue;  // the whole first picture: sent once, not 60 times a second
        for (Bytes &b : out) {
            total += b.size();
            all.push_back(std::move(b));
        }
    }
    *mean_size = static_cast<double>(total) / all.size();
    return all;
}

// ---- the connections --------------------------------------------------------------

struct Peer;

struct Room {
    Peer *host = nullptr;
    Peer *guest = nullptr;
    RoomCode code{};
    bool open = false;     // the host has its code
    bool joined = false;   // the guest is in
    int next_frame = 0;
    int64_t next_send_ns = 0;
};

struct Peer {
    Room *room = nullptr;
    bool is_host = false;
    lws *wsi = nullptr;
    std::deque<Bytes> out;
    Bytes rx;
    bool dead = false;
    std::string path = "/relay";
};

// lws_service waits for the next event whatever time limit it is given: a
// timer every half millisecond keeps the hosts' sending on time.
struct Wake {
    lws_sorted_usec_list_t sul;
    lws_context *context;
};

void on_wake(lws_sorted_usec_list_t *sul)
{
    Wake *wake = lws_container_of(sul, Wake, sul);
    lws_sul_schedule(wake->context, 0, &wake->sul, on_wake, 500);
}

struct Worker {
    lws_context *context = nullptr;
    Wake wake{};
    int port = 0;
    std::vector<Room> rooms;
    std::vector<Peer> peers;
    const std::vector<Bytes> *messages = nullptr;
    // with the relays' key: each host names its own code and reclaims it
    // by its ticket, in a URL that names it, as behind HAProxy a host does
    // once it has its code (the code picks the relay there)
    const qc_relay::Relay *keyed = nullptr;
    int index = 0;
    std::vector<int32_t> latencies_us;
    uint64_t received = 0, sent = 0, bytes = 0, dropped_peers = 0;
    bool measuring = false;
    bool finished = false;  // closing down: closes are not drops
};

void queue(Peer &peer, Bytes message)
{
    Bytes framed(LWS_PRE + message.size());
    memcpy(framed.data() + LWS_PRE, message.data(), message.size());
    peer.out.push_back(std::move(framed));
    if (peer.wsi)
        lws_callback_on_writable(peer.wsi);
}

void connect_peer(Worker &w, Peer &peer)
{
    lws_client_connect_info info;
    memset(&info, 0, sizeof info);
    info.context = w.context;
    info.address = "127.0.0.1";
    info.port = w.port;
    info.path = peer.path.c_str();
    info.host = "127.0.0.1";
    info.local_protocol_name = "load";
    info.opaque_user_data = &peer;
    info.pwsi = &peer.wsi;
    lws_client_connect_via_info(&info);
}

thread_local Worker *t_worker = nullptr;

int callback(lws *wsi, lws_callback_reasons reason, void *, void *in, size_t len)
{
    Peer *peer = static_cast<Peer *>(lws_get_opaque_user_data(wsi));
    Worker &w = *t_worker;
    switch (reason) {
    case LWS_CALLBACK_CLIENT_ESTABLISHED:
        if (peer->is_host && w.keyed) {
            HostHello hello;
            hello.reclaim = true;
            hello.code = peer->room->code;
            hello.ticket = qc_relay::relay_ticket(*w.keyed, hello.code);
            queue(*peer, encode(hello));
        } else if (peer->is_host) {
            queue(*peer, encode(HostHello{}));
        } else {
            JoinHello hello;
            hello.code = peer->room->code;
            queue(*peer, encode(hello));
        }
        break;
    case LWS_CALLBACK_CLIENT_RECEIVE: {
        if (lws_is_first_fragment(wsi))
            peer->rx.clear();
        peer->rx.insert(peer->rx.end(), static_cast<uint8_t *>(in), static_cast<uint8_t *>(in) + len);
        if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0)
            break;
        const Bytes &m = peer->rx;
        Room &room = *peer->room;
        RoomMessage opened;
        if (peer->is_host && !room.open && decode(m.data(), m.size(), opened)) {
            room.code = opened.code;
            room.open = true;
            connect_peer(w, *room.guest);
        } else if (!peer->is_host && m.size() == 1 && m[0] == kJoined) {
            room.joined = true;
        } else if (!peer->is_host && !m.empty() && m[0] == kPicture && m.size() >= 9) {
            int64_t sent;
            memcpy(&sent, m.data() + 1, sizeof sent);
            if (w.measuring) {
                w.latencies_us.push_back(static_cast<int32_t>((now_ns() - sent) / 1000));
                ++w.received;
                w.bytes += m.size();
            }
            if (m[9] & 1)  // the picture's last band: confirm it
                queue(*peer, encode(PictureAck{1}));
        }
        break;
    }
    case LWS_CALLBACK_CLIENT_WRITEABLE:
        if (!peer->out.empty()) {
            Bytes &framed = peer->out.front();
            size_t size = framed.size() - LWS_PRE;
            if (lws_write(wsi, framed.data() + LWS_PRE, size, LWS_WRITE_BINARY) < static_cast<int>(size))
                return -1;
            peer->out.pop_front();
            if (!peer->out.empty())
                lws_callback_on_writable(wsi);
        }
        break;
    case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
    case LWS_CALLBACK_CLIENT_CLOSED:
        if (peer && !peer->dead) {
            peer->dead = true;
            peer->wsi = nullptr;
            if (!w.finished)
                ++w.dropped_peers;
        }
        break;
    default:
        break;
    }
    return 0;
}

const lws_protocols kProtocols[] = {
    {"load", callback, 0, 0, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

void run_worker(Worker &w, int rooms, double rate, double seconds, std::atomic<int> &ready, int workers)
{
    t_worker = &w;
    lws_context_creation_info info;
    memset(&info, 0, sizeof info);
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = kProtocols;
    info.fd_limit_per_thread = static_cast<unsigned>(4 * rooms + 64);
    w.context = lws_create_context(&info);
    if (!w.context) {
        fprintf(stderr, "qc_relay_load: lws_create_context failed\n");
        exit(1);
    }
    w.wake.context = w.context;
    lws_sul_schedule(w.context, 0, &w.wake.sul, on_wake, 500);
    w.rooms.resize(rooms);
    w.peers.resize(2 * rooms);
    for (int r = 0; r < rooms; ++r) {
        Room &room = w.rooms[r];
        room.host = &w.peers[2 * r];
        room.guest = &w.peers[2 * r + 1];
        room.host->room = room.guest->room = &room;
        room.host->is_host = true;
        if (w.keyed) {
            // splitmix64 of (worker, room): 40 bits of it, a code apiece
            uint64_t z = (static_cast<uint64_t>(w.index) << 32 | static_cast<uint64_t>(r)) + 0x9e3779b97f4a7c15ull;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            z ^= z >> 31;
            uint8_t bytes[5];
            for (int i = 0; i < 5; ++i)
                bytes[i] = static_cast<uint8_t>(z >> (8 * i));
            room.code = room_code_from_bytes(bytes);
            room.host->path = room.guest->path = "/relay?room=" + std::string(room.code.symbols, kCodeLength);
        }
    }
    // open the rooms a few at a time, so that the relay's accept queue holds
    int64_t give_up = now_ns() + 60 * 1000000000LL;
    for (int r = 0; r < rooms; ++r) {
        connect_peer(w, *w.rooms[r].host);
        if (r % 20 == 19)
            for (int i = 0; i < 10; ++i)
                lws_service(w.context, 0);
    }
    auto all_joined = [&] {
        return std::all_of(w.rooms.begin(), w.rooms.end(), [](const Room &r) { return r.joined; });
    };
    while (!all_joined() && now_ns() < give_up)
        lws_service(w.context, 0);
    if (!all_joined()) {
        fprintf(stderr, "qc_relay_load: not every room opened within a minute\n");
        exit(1);
    }
    // every worker ready, then all start at once
    ++ready;
    while (ready.load() < workers)
        lws_service(w.context, 0);

    const int64_t period = static_cast<int64_t>(1e9 / rate);
    int64_t start = now_ns();
    // the first second warms up; the rest is measured
    int64_t measure_from = start + 1000000000LL;
    int64_t end = start + static_cast<int64_t>((seconds + 1) * 1e9);
    for (size_t r = 0; r < w.rooms.size(); ++r)  // spread over the period
        w.rooms[r].next_send_ns = start + period * static_cast<int64_t>(r) / rooms;
    const std::vector<Bytes> &messages = *w.messages;
    size_t next_message = 0;
    while (now_ns() < end) {
        int64_t t = now_ns();
        w.measuring = t >= measure_from;
        for (Room &room : w.rooms) {
            if (t < room.next_send_ns || room.host->dead)
                continue;
            room.next_send_ns += period;
            // one picture: its bands in a row, each stamped
            do {
                Bytes m = messages[next_message];
                next_message = (next_message + 1) % messages.size();
                int64_t stamp = now_ns();
                memcpy(m.data() + 1, &stamp, sizeof stamp);
                bool last = m[9] & 1;
                queue(*room.host, std::move(m));
                if (w.measuring)
                    ++w.sent;
                if (last)
                    break;
            } while (true);
        }
        lws_service(w.context, 0);
    }
    w.measuring = false;
    w.finished = true;
    lws_sul_cancel(&w.wake.sul);
    lws_context_destroy(w.context);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 6 && argc != 7) {
        fprintf(stderr, "usage: qc_relay_load PORT ROOMS RATE SECONDS THREADS [KEY_FILE]\n");
        return 64;
    }
    // KEY_FILE: the relays' --key-file, for rooms through HAProxy
    static qc_relay::Relay keyed;
    if (argc == 7) {
        FILE *file = fopen(argv[6], "rb");
        unsigned char content[4096];
        size_t size = file ? fread(content, 1, sizeof content, file) : 0;
        if (file)
            fclose(file);
        if (size < 32) {
            fprintf(stderr, "qc_relay_load: %s: no key\n", argv[6]);
            return 64;
        }
        SHA256(content, size, keyed.key);  // as the relay makes its key of the file
    }
    int port = atoi(argv[1]), rooms = atoi(argv[2]), threads = atoi(argv[5]);
    double rate = atof(argv[3]), seconds = atof(argv[4]);
    if (port <= 0 || rooms <= 0 || rate <= 0 || seconds <= 0 || threads <= 0 || threads > 64) {
        fprintf(stderr, "qc_relay_load: bad arguments\n");
        return 64;
    }
    lws_set_log_level(LLL_ERR, nullptr);
    double mean_size = 0;
    std::vector<Bytes> messages = battle_messages(240, &mean_size);
    std::vector<Worker> workers(threads);
    std::vector<std::thread> running;
    std::atomic<int> ready{0};
    for (int t = 0; t < threads; ++t) {
        workers[t].port = port;
        workers[t].messages = &messages;
        workers[t].keyed = argc == 7 ? &keyed : nullptr;
        workers[t].index = t;
        int share = rooms / threads + (t < rooms % threads ? 1 : 0);
        running.emplace_back(run_worker, std::ref(workers[t]), share, rate, seconds, std::ref(ready), threads);
    }
    for (std::thread &t : running)
        t.join();
    std::vector<int32_t> all;
    uint64_t sent = 0, received = 0, bytes = 0, dropped = 0;
    for (Worker &w : workers) {
        all.insert(all.end(), w.latencies_us.begin(), w.latencies_us.end());
        sent += w.sent;
        received += w.received;
        bytes += w.bytes;
        dropped += w.dropped_peers;
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double q) { return all.empty() ? 0.0 : all[static_cast<size_t>(q * (all.size() - 1))] / 1000.0; };
    printf("rooms %d rate %.0f seconds %.0f band_bytes %.0f sent %llu received %llu kB_per_s_per_room %.1f "
           "p50_ms %.3f p99_ms %.3f max_ms %.3f dropped %llu\n",
           rooms, rate, seconds, mean_size, static_cast<unsigned long long>(sent),
           static_cast<unsigned long long>(received), bytes / seconds / rooms / 1000.0, pct(0.5), pct(0.99),
           pct(1.0), static_cast<unsigned long long>(dropped));
    return 0;
}
