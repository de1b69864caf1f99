// Stand-ins for a few SDL functions, shared by the draw_* test programs.
// Include it in exactly one file per program: it defines the functions.
//
// Why they are replaced:
//  - SDL_UpdateRect: every putpixel asks SDL to refresh its pixel, and the
//    request leaves no trace on an off-screen surface; the stand-in records
//    each call (surface, x, y, w, h), which also gives the plot order.
//  - SDL_LockSurface / SDL_UnlockSurface: to count the calls, and because a
//    lock never fails under the dummy driver; the test can make it refuse.
//    They also keep count of the locks held on each surface: sdl12-compat
//    never sets a surface's own `locked` field, so it cannot tell whether an
//    update was asked for under the lock.
// All of them pass through to libSDL's own functions unless refused.
// Also here: GuardedSurface, a real SDL surface over a buffer of our own whose
// stray writes can be seen.
#ifndef QUARRYCLASH_DRAW_PROBE_H
#define QUARRYCLASH_DRAW_PROBE_H

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace draw_probe {

struct Update {
    SDL_Surface *surface;
    Sint32 x, y;
    Uint32 w, h;
    int locked;  // the locks held on the surface at the time (see held)
};

struct Probe {
    bool recording = false;
    std::vector<Update> updates;
    bool refuse_lock = false;
    int locks = 0;
    int unlocks = 0;
};

// Locks granted and not yet released, per surface, counted by the stand-ins
// below whether or not a recording runs.
inline std::map<SDL_Surface *, int> &held()
{
    static std::map<SDL_Surface *, int> h;
    return h;
}

inline Probe &probe()
{
    static Probe p;
    return p;
}

// Starts a fresh record of updates and lock calls; stops when it goes.
struct Recording {
    Recording() { probe() = Probe(); probe().recording = true; }
    ~Recording() { probe() = Probe(); }
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    const std::vector<Update> &updates() const { return probe().updates; }

    // The plotted points, in order; every update must be one pixel of `on`.
    std::vector<std::pair<int, int>> points(SDL_Surface *on) const
    {
        std::vector<std::pair<int, int>> out;
        for (const Update &u : probe().updates) {
            EXPECT_EQ(u.surface, on);
            EXPECT_EQ(u.w, 1u);
            EXPECT_EQ(u.h, 1u);
            out.emplace_back(u.x, u.y);
        }
        return out;
    }

    std::set<std::pair<int, int>> pixel_set(SDL_Surface *on) const
    {
        std::vector<std::pair<int, int>> p = points(on);
        return std::set<std::pair<int, int>>(p.begin(), p.end());
    }
};

// Makes a real surface claim a depth that not every SDL 1.2 creates:
// sdl12-compat refuses 0 and 40 bits ("Unknown pixel format") and widens 1
// and 4 bits to 8, where the real SDL takes them all. The true format fields
// and pitch are put back when it goes, before SDL frees the surface.
class ClaimedDepth {
public:
    ClaimedDepth(SDL_Surface *s, int bits, int claimed_pitch)
        : surface(s), bits(s->format->BitsPerPixel), bytes(s->format->BytesPerPixel),
          pitch(s->pitch)
    {
        s->format->BitsPerPixel = static_cast<Uint8>(bits);
        s->format->BytesPerPixel = static_cast<Uint8>((bits + 7) / 8);
        s->pitch = static_cast<Uint16>(claimed_pitch);
    }
    ~ClaimedDepth()
    {
        surface->format->BitsPerPixel = bits;
        surface->format->BytesPerPixel = bytes;
        surface->pitch = pitch;
    }
    ClaimedDepth(const ClaimedDepth &) = delete;
    ClaimedDepth &operator=(const ClaimedDepth &) = delete;

private:
    SDL_Surface *surface;
    Uint8 bits, bytes;
    Uint16 pitch;
};

// A surface over our own buffer, with a pitch wider than its row (and odd, so
// rows are not word-aligned) and guard bytes before and after the pixel
// memory, all filled with non-zero bytes: any byte written off the pixels,
// into a row's padding or past either end shows in changed(). A depth that is
// none of 1 to 4 bytes per pixel is a 4-byte surface claiming it (above), so
// that every SDL 1.2 gives the same case.
class GuardedSurface {
public:
    static constexpr int guard = 64;

    GuardedSurface(int width, int height, int bytes_per_pixel, int extra_pitch = 3)
        : pitch(width * (real_depth(bytes_per_pixel) ? bytes_per_pixel : 5) + extra_pitch),
          buffer(guard + height * pitch + guard)
    {
        for (size_t k = 0; k < buffer.size(); k++) {
            buffer[k] = static_cast<Uint8>((k * 37 + 11) % 255 + 1);
        }
        Uint32 r = 0, g = 0, b = 0;
        if (bytes_per_pixel == 2) {
            r = 0xF800; g = 0x07E0; b = 0x001F;
        } else if (bytes_per_pixel == 3 || bytes_per_pixel == 4) {
            r = 0xFF0000; g = 0x00FF00; b = 0x0000FF;
        }
        const int made = real_depth(bytes_per_pixel) ? bytes_per_pixel : 4;
        surface = SDL_CreateRGBSurfaceFrom(buffer.data() + guard, width, height, made * 8, pitch,
                                           r, g, b, 0);
        if (surface != nullptr && made != bytes_per_pixel) {
            claim.reset(new ClaimedDepth(surface, bytes_per_pixel * 8, pitch));
        }
        mark();
    }
    ~GuardedSurface()
    {
        claim.reset();
        SDL_FreeSurface(surface);
    }
    GuardedSurface(const GuardedSurface &) = delete;
    GuardedSurface &operator=(const GuardedSurface &) = delete;

    SDL_Surface *get() const { return surface; }
    Uint8 *pixels() { return buffer.data() + guard; }

    void mark() { snapshot = buffer; }

    // Offsets from the first pixel byte (negative: in the guard before) of
    // the bytes that differ from the last mark().
    std::vector<long> changed() const
    {
        std::vector<long> out;
        for (size_t k = 0; k < buffer.size(); k++) {
            if (buffer[k] != snapshot[k]) {
                out.push_back(static_cast<long>(k) - guard);
            }
        }
        return out;
    }

    const int pitch;

private:
    static bool real_depth(int bytes_per_pixel) { return bytes_per_pixel >= 1 && bytes_per_pixel <= 4; }

    std::vector<Uint8> buffer;
    std::vector<Uint8> snapshot;
    SDL_Surface *surface = nullptr;
    std::unique_ptr<ClaimedDepth> claim;
};

template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace draw_probe

extern "C" void SDL_UpdateRect(SDL_Surface *screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h)
{
    draw_probe::Probe &p = draw_probe::probe();
    if (p.recording) {
        p.updates.push_back({screen, x, y, w, h, draw_probe::held()[screen]});
    }
    static auto next = draw_probe::real<void (*)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32)>(
        "SDL_UpdateRect");
    next(screen, x, y, w, h);
}

// SDL locks and unlocks internally too (decoding an RLE surface fills it,
// which locks and unlocks it once more): only calls made from outside SDL's
// own lock and unlock are counted or refused.
namespace draw_probe {
inline int &lock_depth()
{
    static int depth = 0;
    return depth;
}
}  // namespace draw_probe

extern "C" int SDL_LockSurface(SDL_Surface *surface)
{
    int &depth = draw_probe::lock_depth();
    draw_probe::Probe &p = draw_probe::probe();
    if (depth == 0) {
        if (p.recording) {
            p.locks++;
        }
        if (p.refuse_lock) {
            SDL_SetError("video memory is busy");
            return -1;
        }
    }
    static auto next = draw_probe::real<int (*)(SDL_Surface *)>("SDL_LockSurface");
    depth++;
    int result = next(surface);
    depth--;
    if (depth == 0 && result == 0) {
        draw_probe::held()[surface]++;
    }
    return result;
}

extern "C" void SDL_UnlockSurface(SDL_Surface *surface)
{
    int &depth = draw_probe::lock_depth();
    draw_probe::Probe &p = draw_probe::probe();
    if (depth == 0 && p.recording) {
        p.unlocks++;
    }
    if (depth == 0 && draw_probe::held()[surface] > 0) {
        draw_probe::held()[surface]--;
    }
    static auto next = draw_probe::real<void (*)(SDL_Surface *)>("SDL_UnlockSurface");
    depth++;
    next(surface);
    depth--;
}

#endif
