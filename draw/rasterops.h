// Drawing primitives: pixel access, shapes, boolean bitmaps, text and the
// rectangle overlap test. Depends on SDL and SDL_ttf only.
//
// Every primitive takes the target surface first and the colour last; the
// colour is a pixel value already in the surface's format and is stored as is.
// Mind the rectangle argument orders, which differ on purpose:
//   putfilledrect            (x, y, height, width)
//   putemptyrect, printarea, scanarea   (x, y, width, height)
//   rectcollision            two (x, y, width, height) rectangles
#ifndef QUARRYCLASH_RASTEROPS_H
#define QUARRYCLASH_RASTEROPS_H

#include <SDL.h>
#include <SDL_ttf.h>

// Pixel access on surfaces of 1 to 4 bytes per pixel. Neither locks. A
// coordinate off the surface reads as 0 and writes nothing.
Uint32 getpixel(SDL_Surface *surface, int x, int y);
void putpixel(SDL_Surface *surface, int x, int y, unsigned int pixel);

// Lock or unlock only when SDL demands a lock for the surface.
void screenlock(SDL_Surface *surface);
void screenunlock(SDL_Surface *surface);

void putfilledrect(SDL_Surface *surface, int x, int y, int height, int width, unsigned int pixel);
void putemptyrect(SDL_Surface *surface, int x, int y, int width, int height, unsigned int pixel);
void putline(SDL_Surface *surface, int x1, int y1, int x2, int y2, unsigned int pixel);
void putemptycirc(SDL_Surface *surface, int cx, int cy, int r, unsigned int pixel);
void putfilledcirc(SDL_Surface *surface, int cx, int cy, int r, unsigned int pixel);

// Column-first arrays: cells[i][j] belongs to the pixel (x + i, y + j).
// printarea locks the surface around its drawing when SDL demands it, and
// draws nothing if that lock fails.
void scanarea(SDL_Surface *surface, int x, int y, int width, int height, unsigned int **cells);
void printarea(SDL_Surface *surface, int x, int y, int width, int height, bool **cells,
               unsigned int pixel);

// Black, solid (not anti-aliased) text with its top-left corner at (x, y).
void drawtext(SDL_Surface *surface, TTF_Font *font, const char *text, int x, int y);

// Strict overlap of two (x, y, width, height) rectangles: touching is no hit.
bool rectcollision(int x1, int y1, int width1, int height1, int x2, int y2, int width2,
                   int height2);

#endif
