#include "rasterops.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Every frame is built from single-pixel plots, each followed by its own
// SDL_UpdateRect, and that call is most of the cost. Ours is the work around
// it, kept small: a shape reads the surface's fields once (Target), not once
// a pixel, and the filled rectangle on a 16-bit surface, which clears every
// frame of the game, has a loop of its own. None of it may change which
// bytes are written, which updates are asked for, or in what order: the
// draw_* tests and the replay's frame hashes hold it to that.
//
// GNU C++98, for the handheld's gcc 4.x toolchains: SDL's own integer types,
// NULL, no 64-bit arithmetic, and only pragmas such a compiler knows.

// gcc 8 learnt to unroll a loop on request; an older one would warn about
// the unknown pragma, and it needs none to be correct.
#if defined(__GNUC__) && __GNUC__ >= 8
#define QC_UNROLL(n) _Pragma(QC_UNROLL_TEXT(GCC unroll n))
#define QC_UNROLL_TEXT(text) #text
#else
#define QC_UNROLL(n)
#endif

namespace {

// What plotting on one surface needs, read before a shape starts. Drawing
// does not change these fields; only a lock can (an RLE surface gets pixel
// memory while it is locked), so take a Target after locking, never before.
struct Target {
    SDL_Surface *surface;
    // null when the pixels cannot be addressed byte-wise: a 1- or 4-bit
    // surface still says one byte per pixel but packs several into a byte,
    // and an RLE-encoded one has no pixel memory while unlocked. Such
    // surfaces get their updates and no stores.
    Uint8 *pixels;
    int pitch;
    int bytes;
    int w;
    int h;
};

Target target_of(SDL_Surface *surface)
{
    Target t;
    t.surface = surface;
    const bool addressable = surface->pixels != NULL && surface->format->BitsPerPixel >= 8;
    t.pixels = addressable ? static_cast<Uint8 *>(surface->pixels) : NULL;
    t.pitch = surface->pitch;
    t.bytes = surface->format->BytesPerPixel;
    t.w = surface->w;
    t.h = surface->h;
    return t;
}

// The one check that keeps every shape inside the pixel memory, whatever
// coordinates it computes.
inline bool on_surface(const Target &t, int x, int y)
{
    return x >= 0 && y >= 0 && x < t.w && y < t.h;
}

inline Uint8 *address(const Target &t, int x, int y)
{
    return t.pixels + static_cast<ptrdiff_t>(y) * t.pitch + static_cast<ptrdiff_t>(x) * t.bytes;
}

// size_t holds an address on every target we build for (C++98 has no
// uintptr_t), and only its low bits are looked at.
inline bool aligned(const void *p, size_t alignment)
{
    return (reinterpret_cast<size_t>(p) & (alignment - 1)) == 0;
}

inline bool even_address(const void *p)
{
    return aligned(p, 2);
}

// Any pitch is allowed, so a 2- or 4-byte pixel may sit at an odd address.
// ARMv5 cannot store a halfword or a word there, and memcpy to an address the
// compiler cannot prove aligned becomes a real call. So: one plain store where
// the address is aligned (the sanitizer build checks that it is), the
// byte-wise copy elsewhere; either writes the same bytes in machine order.
inline void store(Uint8 *p, int bytes, unsigned int pixel)
{
    switch (bytes) {
    case 1:
        *p = static_cast<Uint8>(pixel);
        break;
    case 2: {
        const Uint16 word = static_cast<Uint16>(pixel);
        if (even_address(p))
            *reinterpret_cast<Uint16 *>(p) = word;
        else
            memcpy(p, &word, sizeof word);
        break;
    }
    case 3:
        // little-endian order on both targets, whatever the machine
        p[0] = static_cast<Uint8>(pixel);
        p[1] = static_cast<Uint8>(pixel >> 8);
        p[2] = static_cast<Uint8>(pixel >> 16);
        break;
    case 4: {
        const Uint32 word = pixel;
        if (aligned(p, 4))
            *reinterpret_cast<Uint32 *>(p) = word;
        else
            memcpy(p, &word, sizeof word);
        break;
    }
    default:
        // depths SDL may report but no pixel layout exists for
        break;
    }
}

// putpixel on a Target. Off the surface there is neither a store nor an
// update; on it the update comes even when nothing could be stored. Kept out
// of line: the outlines and bitmaps plot a few hundred pixels a frame, where
// a call costs little, and inlined at every plot of a circle it would take
// kilobytes of the handheld's small instruction cache.
__attribute__((noinline)) void plot(const Target &t, int x, int y, unsigned int pixel)
{
    if (!on_surface(t, x, y))
        return;
    if (t.pixels)
        store(address(t, x, y), t.bytes, pixel);
    SDL_UpdateRect(t.surface, x, y, 1, 1);
}

// The end of the run [start, start + size) cut at limit, for size > 0 and
// limit >= 0, without forming a sum that can overflow: start + size near
// INT_MAX is a sum a caller may well ask for. A run that starts at or past
// the limit gives the limit, which leaves it empty.
inline int clipped_end(int start, int size, int limit)
{
    if (start >= limit)
        return limit;
    if (start < 0)  // a negative start and a positive size cannot overflow
        return start + size < limit ? start + size : limit;
    return size < limit - start ? start + size : limit;
}

// Whether the lock SDL demands, if any, is held now.
bool lock_for_writing(SDL_Surface *surface)
{
    if (!SDL_MUSTLOCK(surface))
        return true;
    if (SDL_LockSurface(surface) < 0) {
        fprintf(stderr, "Can't lock screen: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

typedef void (*UpdateRectFn)(SDL_Surface *, Sint32, Sint32, Uint32, Uint32);

// SDL_UpdateRect itself, to be called through a register. A call by name
// goes through the dynamic linker's stub every time, 3 more instructions a
// pixel on ARM, and the clear makes 76,800 of them. The volatile
// read keeps the compiler from folding the pointer back into a call by name.
// (In position-dependent code the address is the stub itself, and nothing
// is gained or lost: the device route, whose gcc 4.x makes no PIE, compiles
// this file as position-independent code for that reason.) A stand-in that
// a test defines still wins: the address is resolved like any other
// reference to the name.
//
// A page's WebAssembly is one module linked statically: no stub to skip, no
// stand-in, and a call through a pointer there is the costly kind (a table
// look-up with its checks). There the plain name, which the link-time
// optimisation across the game and SDL (ports/web/port.cmake) can inline
// into the fill loop, down to SDL's few compares for an off-screen surface.
inline UpdateRectFn update_rect()
{
#ifdef __EMSCRIPTEN__
    return SDL_UpdateRect;
#else
    UpdateRectFn volatile resolved = SDL_UpdateRect;
    return resolved;
#endif
}

// The filled rectangle on a 16-bit surface whose pixels all sit at even
// addresses, already clipped: the game's clear (76,800 plots a frame) and the
// pad's cells. The update call is the floor of each plot, so the loop keeps
// everything it needs across the calls in callee-saved registers (hence a
// function of its own, with no other live values) and is unrolled so that
// its own count, compare and branch fade. Each pixel is still stored just
// before its own update, column by column, each from the top.
__attribute__((noinline)) void fill16(SDL_Surface *surface, UpdateRectFn update, Uint8 *column,
                                      ptrdiff_t pitch, Uint16 word, int left, int right, int top,
                                      int bottom)
{
    for (int x = left; x < right; x++, column += 2) {
        Uint8 *p = column;
        QC_UNROLL(16)
        for (int y = top; y < bottom; y++) {
            *reinterpret_cast<Uint16 *>(p) = word;
            p += pitch;
            update(surface, x, y, 1, 1);
        }
    }
}

void line(const Target &t, int x1, int y1, int x2, int y2, unsigned int pixel)
{
    const int sx = x2 > x1 ? 1 : -1;
    const int sy = y2 > y1 ? 1 : -1;
    const int ax = 2 * abs(x2 - x1);
    const int ay = 2 * abs(y2 - y1);
    int x = x1;
    int y = y1;
    plot(t, x, y, pixel);
    // With the error exactly 0 the minor axis steps only if the major one
    // counts up. That asymmetry is what makes A-to-B and B-to-A plot the very
    // same pixels: easy to "simplify" away.
    if (ax >= ay) {
        int e = ay - ax / 2;
        while (x != x2) {
            if (e > 0 || (e == 0 && sx == 1)) {
                y += sy;
                e -= ax;
            }
            x += sx;
            e += ay;
            plot(t, x, y, pixel);
        }
    } else {
        int e = ax - ay / 2;
        while (y != y2) {
            if (e > 0 || (e == 0 && sy == 1)) {
                x += sx;
                e -= ay;
            }
            y += sy;
            e += ax;
            plot(t, x, y, pixel);
        }
    }
}

// Midpoint circle. The order of the plots (the four axis points, then one
// point in each octant per step) is part of what the tests pin down.
void ring(const Target &t, int cx, int cy, int r, unsigned int pixel)
{
    plot(t, cx, cy + r, pixel);
    plot(t, cx, cy - r, pixel);
    plot(t, cx + r, cy, pixel);
    plot(t, cx - r, cy, pixel);

    int f = 1 - r;
    int dx = 1;
    int dy = -2 * r;
    int x = 0;
    int y = r;
    while (x < y) {
        if (f >= 0) {
            y--;
            dy += 2;
            f += dy;
        }
        x++;
        dx += 2;
        f += dx;
        plot(t, cx + x, cy + y, pixel);
        plot(t, cx - x, cy + y, pixel);
        plot(t, cx + x, cy - y, pixel);
        plot(t, cx - x, cy - y, pixel);
        plot(t, cx + y, cy + x, pixel);
        plot(t, cx - y, cy + x, pixel);
        plot(t, cx + y, cy - x, pixel);
        plot(t, cx - y, cy - x, pixel);
    }
}

}  // namespace

Uint32 getpixel(SDL_Surface *surface, int x, int y)
{
    const Target t = target_of(surface);
    if (!on_surface(t, x, y) || !t.pixels)
        return 0;
    const Uint8 *p = address(t, x, y);
    switch (t.bytes) {
    case 1:
        return *p;
    case 2: {
        Uint16 word;
        memcpy(&word, p, sizeof word);
        return word;
    }
    case 3:
        return p[0] | p[1] << 8 | static_cast<Uint32>(p[2]) << 16;
    case 4: {
        Uint32 word;
        memcpy(&word, p, sizeof word);
        return word;
    }
    default:
        return 0;
    }
}

void putpixel(SDL_Surface *surface, int x, int y, unsigned int pixel)
{
    plot(target_of(surface), x, y, pixel);
}

void screenlock(SDL_Surface *surface)
{
    lock_for_writing(surface);
}

void screenunlock(SDL_Surface *surface)
{
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
}

void putfilledrect(SDL_Surface *surface, int x, int y, int height, int width, unsigned int pixel)
{
    if (width <= 0 || height <= 0)
        return;
    const Target t = target_of(surface);
    // Clipped up front: a plot off the surface does nothing at all, not even
    // an update, so skipping those plots leaves the order of the others as it
    // was.
    const int left = x < 0 ? 0 : x;
    const int top = y < 0 ? 0 : y;
    const int right = clipped_end(x, width, t.w);
    const int bottom = clipped_end(y, height, t.h);
    if (left >= right || top >= bottom)
        return;
    if (t.pixels && t.bytes == 2 && even_address(t.pixels) && t.pitch % 2 == 0) {
        fill16(surface, update_rect(), address(t, left, top), t.pitch, static_cast<Uint16>(pixel), left,
               right, top, bottom);
        return;
    }
    for (int column = left; column < right; column++) {
        for (int row = top; row < bottom; row++)
            plot(t, column, row, pixel);
    }
}

void putemptyrect(SDL_Surface *surface, int x, int y, int width, int height, unsigned int pixel)
{
    const Target t = target_of(surface);
    // Edges run from corner to corner inclusive, so the outline is one pixel
    // wider and taller than the arguments, and each corner is plotted twice.
    line(t, x, y, x + width, y, pixel);
    line(t, x, y, x, y + height, pixel);
    line(t, x + width, y, x + width, y + height, pixel);
    line(t, x, y + height, x + width, y + height, pixel);
}

void putline(SDL_Surface *surface, int x1, int y1, int x2, int y2, unsigned int pixel)
{
    line(target_of(surface), x1, y1, x2, y2, pixel);
}

void putemptycirc(SDL_Surface *surface, int cx, int cy, int r, unsigned int pixel)
{
    ring(target_of(surface), cx, cy, r, pixel);
}

void putfilledcirc(SDL_Surface *surface, int cx, int cy, int r, unsigned int pixel)
{
    const Target t = target_of(surface);
    // Rings 0 to r - 1 only; midpoint rings leave a few gaps between them,
    // which keep their old colour (the menu's selected mark shows them).
    for (int i = 0; i < r; i++)
        ring(t, cx, cy, i, pixel);
}

void scanarea(SDL_Surface *surface, int x, int y, int width, int height, unsigned int **cells)
{
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++)
            cells[i][j] = getpixel(surface, x + i, y + j);
    }
}

void printarea(SDL_Surface *surface, int x, int y, int width, int height, bool **cells,
               unsigned int pixel)
{
    // Unlike the shapes this one locks. A refused lock means no drawing at
    // all; the unlock after it is harmless, SDL ignores an unheld lock.
    if (lock_for_writing(surface)) {
        const Target t = target_of(surface);
        for (int i = 0; i < width; i++) {
            for (int j = 0; j < height; j++) {
                if (cells[i][j])
                    plot(t, x + i, y + j, pixel);
            }
        }
    }
    screenunlock(surface);
}

void drawtext(SDL_Surface *surface, TTF_Font *font, const char *text, int x, int y)
{
    SDL_Color black = {0, 0, 0, 0};
    SDL_Surface *rendered = TTF_RenderText_Solid(font, text, black);
    // Only the position is set: the blit takes its size from the source.
    // TTF hands back NULL for an empty string, and SDL's blit and free both
    // accept NULL and do nothing with it.
    SDL_Rect where = {};
    where.x = static_cast<Sint16>(x);
    where.y = static_cast<Sint16>(y);
    SDL_UpperBlit(rendered, NULL, surface, &where);
    SDL_FreeSurface(rendered);
}

bool rectcollision(int x1, int y1, int width1, int height1, int x2, int y2, int width2,
                   int height2)
{
    return x1 < x2 + width2 && x2 < x1 + width1 && y1 < y2 + height2 && y2 < y1 + height1;
}
