#include "rasterops.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Off-surface coordinates are dropped here, so that no shape or bitmap can
// reach past the pixel memory, whatever it computes.
bool inside(const SDL_Surface *surface, int x, int y)
{
    return x >= 0 && y >= 0 && x < surface->w && y < surface->h;
}

// Whether a pixel's bytes can be reached at all. SDL says 1 byte per pixel
// for 1- and 4-bit surfaces too, but their rows are packed far tighter, so
// x * BytesPerPixel would run past the row; and an RLE-encoded surface has
// no pixel memory until it is locked.
bool addressable(const SDL_Surface *surface)
{
    return surface->pixels != nullptr && surface->format->BitsPerPixel >= 8;
}

Uint8 *pixel_address(SDL_Surface *surface, int x, int y)
{
    return static_cast<Uint8 *>(surface->pixels) + y * surface->pitch
           + x * surface->format->BytesPerPixel;
}

// Whether the pixels may be written now: no lock is needed, or it was taken.
bool lock_for_writing(SDL_Surface *surface)
{
    if (!SDL_MUSTLOCK(surface)) {
        return true;
    }
    if (SDL_LockSurface(surface) < 0) {
        fprintf(stderr, "Can't lock screen: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

}  // namespace

Uint32 getpixel(SDL_Surface *surface, int x, int y)
{
    if (!inside(surface, x, y) || !addressable(surface)) {
        return 0;
    }
    const Uint8 *p = pixel_address(surface, x, y);
    // Rows need not be aligned to the pixel size (any pitch is allowed), so
    // the wider words go through memcpy: same bytes, machine order.
    switch (surface->format->BytesPerPixel) {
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
    if (!inside(surface, x, y)) {
        return;
    }
    const int bytes = addressable(surface) ? surface->format->BytesPerPixel : 0;
    Uint8 *p = bytes ? pixel_address(surface, x, y) : nullptr;
    switch (bytes) {
    case 1:
        *p = static_cast<Uint8>(pixel);
        break;
    case 2: {
        Uint16 word = static_cast<Uint16>(pixel);
        memcpy(p, &word, sizeof word);
        break;
    }
    case 3:
        p[0] = static_cast<Uint8>(pixel);
        p[1] = static_cast<Uint8>(pixel >> 8);
        p[2] = static_cast<Uint8>(pixel >> 16);
        break;
    case 4: {
        Uint32 word = pixel;
        memcpy(p, &word, sizeof word);
        break;
    }
    default:
        break;
    }
    // Even when nothing could be stored.
    SDL_UpdateRect(surface, x, y, 1, 1);
}

void screenlock(SDL_Surface *surface)
{
    lock_for_writing(surface);
}

void screenunlock(SDL_Surface *surface)
{
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
}

void putfilledrect(SDL_Surface *surface, int x, int y, int height, int width, unsigned int pixel)
{
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            putpixel(surface, x + i, y + j, pixel);
        }
    }
}

void putemptyrect(SDL_Surface *surface, int x, int y, int width, int height, unsigned int pixel)
{
    // Both ends of every edge are drawn: each corner comes twice.
    putline(surface, x, y, x + width, y, pixel);
    putline(surface, x, y, x, y + height, pixel);
    putline(surface, x + width, y, x + width, y + height, pixel);
    putline(surface, x, y + height, x + width, y + height, pixel);
}

void putline(SDL_Surface *surface, int x1, int y1, int x2, int y2, unsigned int pixel)
{
    const int sx = x2 > x1 ? 1 : -1;
    const int sy = y2 > y1 ? 1 : -1;
    const int ax = 2 * abs(x2 - x1);
    const int ay = 2 * abs(y2 - y1);
    int x = x1;
    int y = y1;
    putpixel(surface, x, y, pixel);
    // On a tie the minor axis steps only while the major axis runs forwards:
    // that is what makes a line and its reverse cover the same pixels.
    if (ax >= ay) {
        int e = ay - ax / 2;
        while (x != x2) {
            if (e > 0 || (e == 0 && sx == 1)) {
                y += sy;
                e -= ax;
            }
            x += sx;
            e += ay;
            putpixel(surface, x, y, pixel);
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
            putpixel(surface, x, y, pixel);
        }
    }
}

void putemptycirc(SDL_Surface *surface, int cx, int cy, int r, unsigned int pixel)
{
    putpixel(surface, cx, cy + r, pixel);
    putpixel(surface, cx, cy - r, pixel);
    putpixel(surface, cx + r, cy, pixel);
    putpixel(surface, cx - r, cy, pixel);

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
        putpixel(surface, cx + x, cy + y, pixel);
        putpixel(surface, cx - x, cy + y, pixel);
        putpixel(surface, cx + x, cy - y, pixel);
        putpixel(surface, cx - x, cy - y, pixel);
        putpixel(surface, cx + y, cy + x, pixel);
        putpixel(surface, cx - y, cy + x, pixel);
        putpixel(surface, cx + y, cy - x, pixel);
        putpixel(surface, cx - y, cy - x, pixel);
    }
}

void putfilledcirc(SDL_Surface *surface, int cx, int cy, int r, unsigned int pixel)
{
    // Concentric rings of radius 0 to r - 1; the few pixels no ring reaches
    // keep their old value.
    for (int i = 0; i < r; i++) {
        putemptycirc(surface, cx, cy, i, pixel);
    }
}

void scanarea(SDL_Surface *surface, int x, int y, int width, int height, unsigned int **cells)
{
    for (int i = 0; i < width; i++) {
        for (int j = 0; j < height; j++) {
            cells[i][j] = getpixel(surface, x + i, y + j);
        }
    }
}

void printarea(SDL_Surface *surface, int x, int y, int width, int height, bool **cells,
               unsigned int pixel)
{
    // A surface that needs a lock and could not get one is left alone; the
    // unlock is harmless then, SDL ignores it.
    if (lock_for_writing(surface)) {
        for (int i = 0; i < width; i++) {
            for (int j = 0; j < height; j++) {
                if (cells[i][j]) {
                    putpixel(surface, x + i, y + j, pixel);
                }
            }
        }
    }
    screenunlock(surface);
}

void drawtext(SDL_Surface *surface, TTF_Font *font, const char *text, int x, int y)
{
    SDL_Color black = {0, 0, 0, 0};
    SDL_Surface *rendered = TTF_RenderText_Solid(font, text, black);
    // Only the position: the blit takes its size from the rendered text. An
    // empty text renders no surface, and the blit and free then do nothing.
    SDL_Rect where = {};
    where.x = static_cast<Sint16>(x);
    where.y = static_cast<Sint16>(y);
    SDL_UpperBlit(rendered, nullptr, surface, &where);
    SDL_FreeSurface(rendered);
}

bool rectcollision(int x1, int y1, int width1, int height1, int x2, int y2, int width2,
                   int height2)
{
    return x1 < x2 + width2 && x2 < x1 + width1 && y1 < y2 + height2 && y2 < y1 + height1;
}
