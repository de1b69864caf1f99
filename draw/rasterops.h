// The game's drawing: single pixels, outlines and fills, bitmaps, text, and
// the hit test, on any SDL surface (in the game always tmp_screen). SDL and
// SDL_ttf only.
//
// Colours are pixel values already mapped for the target surface: nothing
// here converts them. Easy to trip over: the filled rectangle alone takes its
// height before its width; every other call with a size takes width first.
#ifndef QUARRYCLASH_RASTEROPS_H
#define QUARRYCLASH_RASTEROPS_H

#include <SDL.h>
#include <SDL_ttf.h>

// Any depth SDL offers. No locking here, that is the caller's business.
// Off the surface a write is dropped, update included, and a read gives 0;
// a surface whose bytes cannot be addressed (packed 1- and 4-bit ones, an
// RLE one while unlocked) takes no stores and reads 0, yet every write on it
// is still followed by its one-pixel SDL_UpdateRect.
Uint32 getpixel(SDL_Surface *surface, int x, int y);
void putpixel(SDL_Surface *surface, int x, int y, unsigned int pixel);

// Both do nothing on a surface SDL lets us write without a lock.
void screenlock(SDL_Surface *surface);
void screenunlock(SDL_Surface *surface);

void putfilledrect(SDL_Surface *surface, int x, int y, int height, int width, unsigned int pixel);
void putemptyrect(SDL_Surface *surface, int x, int y, int width, int height, unsigned int pixel);
void putline(SDL_Surface *surface, int x1, int y1, int x2, int y2, unsigned int pixel);
void putemptycirc(SDL_Surface *surface, int cx, int cy, int r, unsigned int pixel);
void putfilledcirc(SDL_Surface *surface, int cx, int cy, int r, unsigned int pixel);

// The arrays are indexed [column][row], as the game's character grids are,
// relative to (x, y). printarea takes the lock itself and, if SDL refuses
// it, leaves the surface alone.
void scanarea(SDL_Surface *surface, int x, int y, int width, int height, unsigned int **cells);
void printarea(SDL_Surface *surface, int x, int y, int width, int height, bool **cells,
               unsigned int pixel);

// Always black and never anti-aliased; (x, y) is where the rendered text's
// top-left corner lands.
void drawtext(SDL_Surface *surface, TTF_Font *font, const char *text, int x, int y);

// Overlap of two (x, y, width, height) boxes by strict comparisons of their
// edges: boxes that merely touch miss, and an empty box can still hit.
bool rectcollision(int x1, int y1, int width1, int height1, int x2, int y2, int width2,
                   int height2);

#endif
