// A recorded game played through the real main loop: the menu, both text
// screens, both pads, a battle to victory and back to the menu. Each pass
// gets its buttons through SDL's keyboard state and its stylus reports as
// queued SDL events, exactly as the platform layer reads them.
//
// QC_WRITE_FRAMES=<folder> also writes every checked frame there as
// <name>.png and prints the hashes seen.
#include "game_test.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>

using namespace game_test;

namespace {

// The blocks fall where the C library's rand puts them, and the game never
// seeds it: Windows' msvcrt has another generator than glibc, so there the
// battle goes otherwise and the recording is one of its own.
#ifdef _WIN32
const char *const REPLAY = QC_SOURCE_DIR "/tests/data/game_replay_msvcrt.txt";
#else
const char *const REPLAY = QC_SOURCE_DIR "/tests/data/game_replay.txt";
#endif
// The position carries the meaning: letter i stands for entry i of PAD_KEYS, so the order has to
// stay that of hold_keys.
const char *const PAD_LETTERS = "LRUDABXY";

// A move uses x1 and y1 alone, a stroke all four coordinates, a quit none.
struct StylusEvent {
    std::string kind;  // "move", "stroke" or "quit"
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// One line of the recording: a number of passes that share buttons, expected screen and stylus
// input.
struct PassRun {
    int line = 0;
    int passes = 0;
    std::vector<std::string> patterns;  // held buttons, one pattern per pass in turn
    std::string screen;                 // the screen flag after each pass
    std::string frame;                  // checked at the run's last pass, or "-"
    std::vector<StylusEvent> events;
};

struct Replay {
    std::vector<PassRun> runs;
    std::map<std::string, std::string> hashes;
};

// Returns "" on success, otherwise a message for the first malformed line; replay then still holds
// the lines read before it.
std::string parse(const char *path, Replay &replay)
{
    std::ifstream in(path);
    if (!in)
        return std::string("cannot read ") + path;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        number++;
        // Everything from the first '#' goes, so lines printed by QC_WRITE_FRAMES with their "#
        // pass N" tail can be read back as they are.
        std::string::size_type hash_mark = text.find('#');
        if (hash_mark != std::string::npos)
            text.erase(hash_mark);
        std::istringstream words(text);
        std::string first;
        if (!(words >> first))
            continue;
        std::string where = "line " + std::to_string(number) + ": ";
        if (first == "hash") {
            std::string name, value;
            if (!(words >> name >> value))
                return where + "hash NAME VALUE";
            // A name given twice keeps its last value.
            replay.hashes[name] = value;
            continue;
        }
        PassRun run;
        run.line = number;
        // atoi gives 0 for a word that is no number, so the check for fewer than one pass also
        // turns away misspelt keywords.
        run.passes = atoi(first.c_str());
        std::string buttons;
        if (run.passes < 1 || !(words >> buttons >> run.screen >> run.frame))
            return where + "PASSES BUTTONS SCREEN FRAME [STYLUS...]";
        std::istringstream alternatives(buttons);
        std::string pattern;
        // A word read by >> has at least one character, so either a pattern is stored or the line
        // is refused. The modulo by patterns.size() in the test relies on that.
        while (std::getline(alternatives, pattern, '/')) {
            if (pattern.size() != 8)
                return where + "buttons are eight of " + PAD_LETTERS + " or '-'";
            // Each letter is accepted only in its own place: "L-------" holds Left, while
            // "-L------" is an error.
            for (int i = 0; i < 8; i++) {
                if (pattern[i] != '-' && pattern[i] != PAD_LETTERS[i])
                    return where + "buttons are eight of " + PAD_LETTERS + " or '-'";
            }
            run.patterns.push_back(pattern);
        }
        // Shared by all events of the line, so a quit may carry old coordinates; each kind
        // overwrites the ones it uses.
        StylusEvent event;
        while (words >> event.kind) {
            if (event.kind == "move") {
                if (!(words >> event.x1 >> event.y1))
                    return where + "move X Y";
            } else if (event.kind == "stroke") {
                if (!(words >> event.x1 >> event.y1 >> event.x2 >> event.y2))
                    return where + "stroke X1 Y1 X2 Y2";
            } else if (event.kind != "quit") {
                return where + "unknown stylus event " + event.kind;
            }
            run.events.push_back(event);
        }
        replay.runs.push_back(run);
    }
    return "";
}

// FNV-1a over the visible bytes of each pixel row.
std::string frame_hash(SDL_Surface *surface)
{
    uint64_t h = 14695981039346656037ull;
    // Rows are pitch bytes apart, which may include padding; hashing that would make equal
    // pictures differ.
    const int row_bytes = surface->w * surface->format->BytesPerPixel;
    for (int y = 0; y < surface->h; y++) {
        const Uint8 *row = static_cast<const Uint8 *>(surface->pixels) + y * surface->pitch;
        for (int i = 0; i < row_bytes; i++) {
            h ^= row[i];
            h *= 1099511628211ull;
        }
    }
    char text[24];
    // Zero-padded to 16 digits, because the hash is compared as text with the recording.
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// ---- a small PNG writer: 8-bit RGB, stored (uncompressed) deflate blocks

uint32_t crc32_of(const std::vector<Uint8> &bytes, size_t from)
{
    // The usual byte-wise table for the reflected CRC-32 that PNG prescribes, rebuilt on each
    // call.
    uint32_t table[256];
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); i++)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG's integers and zlib's checksum need: 320 becomes 00 00 01
// 40.
void put32(std::vector<Uint8> &out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<Uint8>(v >> shift));
}

void chunk(std::vector<Uint8> &png, const char *type, const std::vector<Uint8> &data)
{
    put32(png, static_cast<uint32_t>(data.size()));
    // Taken after the length field, since a chunk's CRC covers its type and data but not its
    // length.
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32_of(png, start));
}

bool write_png(SDL_Surface *surface, const std::string &path)
{
    const int w = surface->w, h = surface->h;
    std::vector<Uint8> raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < w; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(getpixel(surface, x, y), surface->format, &r, &g, &b);
            raw.push_back(r);
            raw.push_back(g);
            raw.push_back(b);
        }
    }
    std::vector<Uint8> z = {0x78, 0x01};
    // A stored block holds at most 65535 bytes. A 320x240 frame has 240 * (1 + 960) = 230640 raw
    // bytes, giving three full blocks and one of 34035.
    for (size_t at = 0; at < raw.size();) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        // Bit 0 marks the last block and the zero type bits mean stored. The rest of the byte is
        // padding, so the length starts on a byte boundary.
        z.push_back(at + n == raw.size() ? 1 : 0);
        // Length and then its complement, both low byte first, unlike put32: 34035 (0x84F3) is
        // written as F3 84 0C 7B.
        z.push_back(static_cast<Uint8>(n));
        z.push_back(static_cast<Uint8>(n >> 8));
        z.push_back(static_cast<Uint8>(~n));
        z.push_back(static_cast<Uint8>(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    }
    // Adler-32 of the uncompressed bytes, filter bytes included, which ends the zlib stream.
    uint32_t a = 1, b = 0;
    for (Uint8 byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);

    std::vector<Uint8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<Uint8> header;
    put32(header, w);
    put32(header, h);
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose comes first in the expression so that the file is closed even after a short write,
    // and a failed flush counts as failure too.
    return fclose(file) == 0 && ok;
}

// The fixture's srand(1) and game_start before the test give the recording the same block sequence
// on every run.
class ReplayTest : public GameTest {};

TEST_F(ReplayTest, AWholeGamePlaysThroughTheRealLoop)
{
    Replay replay;
    std::string problem = parse(REPLAY, replay);
    ASSERT_EQ(problem, "");
    ASSERT_FALSE(replay.runs.empty());
    const char *frames_dir = getenv("QC_WRITE_FRAMES");

    int pass_number = 0;
    int checked = 0;
    for (const PassRun &run : replay.runs) {
        for (int p = 0; p < run.passes; p++) {
            pass_number++;
            SCOPED_TRACE(::testing::Message() << "line " << run.line << ", pass " << pass_number);
            bool quit_pushed = false;
            for (const StylusEvent &e : run.events) {
                // Pushed on the run's first pass only; game_pass is expected to return 1 for that
                // pass and 0 for the others.
                if (e.kind == "quit" && p == 0) {
                    SDL_Event quit = {};
                    quit.type = SDL_QUIT;
                    SDL_PushEvent(&quit);
                    quit_pushed = true;
                } else if (e.kind == "move" && p == 0) {
                    push_motion(e.x1, e.y1);
                } else if (e.kind == "stroke") {
                    // The stroke is spread so that the last pass reaches its end: from x 10 to 50
                    // in 5 passes gives 10, 20, 30, 40, 50. With a single pass only the start is
                    // reported.
                    int steps = run.passes > 1 ? run.passes - 1 : 1;
                    push_motion(e.x1 + (e.x2 - e.x1) * p / steps, e.y1 + (e.y2 - e.y1) * p / steps);
                }
            }
            // Patterns repeat in turn: two patterns over five passes run 0, 1, 0, 1, 0, which can
            // press a button repeatedly within one run.
            const std::string &pattern = run.patterns[p % run.patterns.size()];
            bool held[8];
            for (int i = 0; i < 8; i++)
                held[i] = pattern[i] != '-';
            hold_keys(held);

            // Stylus events and keys have to be in place by now, as this pass samples them.
            int quit = game_pass(game);

            ASSERT_EQ(quit, quit_pushed ? 1 : 0);
            ASSERT_EQ(screen_of(game), run.screen);
        }
        if (run.frame == "-")
            continue;
        checked++;
        std::string seen = frame_hash(screen);
        if (frames_dir) {
            std::string path = std::string(frames_dir) + "/" + run.frame + ".png";
            EXPECT_TRUE(write_png(screen, path)) << path;
            // Printed in the recording's own hash syntax, so the output can replace its hash
            // lines.
            printf("hash %-14s %s  # pass %d\n", run.frame.c_str(), seen.c_str(), pass_number);
        }
        auto expected = replay.hashes.find(run.frame);
        // A missing or differing hash does not stop the test, so one run reports every frame that
        // is off.
        if (expected == replay.hashes.end())
            ADD_FAILURE() << "line " << run.line << ": no hash for frame " << run.frame << ", seen " << seen;
        else
            EXPECT_EQ(seen, expected->second) << "frame " << run.frame << " (line " << run.line << ")";
    }
    // Catches a recorded hash that no run checks, which would otherwise go unnoticed.
    EXPECT_EQ(checked, static_cast<int>(replay.hashes.size()));
    // the game ended where the recording says: back on the menu, scores cleared
    EXPECT_EQ(game.points1, 0);
    EXPECT_EQ(game.points2, 0);
}

}  // namespace
