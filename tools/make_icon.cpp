// make_icon: draws the game's icon with the game's own primitives, the way a
// battle looks: the two players' characters facing each other across a
// falling block, a shot in flight each way, in black on white inside a frame.
//
//   make_icon OUT.png [SIZE]            a SIZE x SIZE PNG, 16 to 512 (default 64)
//   make_icon OUT.png SIZE maskable     the same picture for a launcher that
//                                       crops icons to its own shape
//
// Every size is drawn for itself rather than scaled from one picture: line
// widths and the character's cells grow in whole pixels, and below 48 pixels
// a plainer character takes the place of the detailed one, which would be a
// blur of single pixels there. Run at build time; the releases ship what it
// writes.
#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rasterops.h"

namespace {

// A character as its player might draw it on the pad, one cell per row
// character, facing right; '#' is a set cell.
struct Figure {
    int w, h;
    int gun_row;  // the row the shots leave from
    const char *const *rows;
};
const char *const DETAILED[] = {
    "....####.......",
    "...######......",
    "...#.##.#......",
    "...######......",
    "....####.......",
    ".....##........",
    ".##########....",
    "###########....",
    "##.######.#####",
    "##.######.#####",
    "##.######......",
    "...######......",
    "...##..##......",
    "..###..###.....",
};
const char *const PLAIN[] = {
    ".##..",
    ".##..",
    "#####",
    ".##..",
    ".##..",
    "#..#.",
};
const Figure DETAILED_FIGURE = {15, 14, 8, DETAILED};
const Figure PLAIN_FIGURE = {5, 6, 2, PLAIN};

int at_least(int value, int floor) { return value > floor ? value : floor; }

// Draws the figure with its top left corner at (x, y), each cell a square of
// cell x cell pixels, mirrored for the player on the right.
void draw_figure(SDL_Surface *s, const Figure &f, int x, int y, int cell, bool mirrored, Uint32 colour)
{
    for (int c = 0; c < f.w; c++) {
        for (int r = 0; r < f.h; r++) {
            if (f.rows[r][mirrored ? f.w - 1 - c : c] == '#')
                putfilledrect(s, x + c * cell, y + r * cell, cell, cell, colour);
        }
    }
}

// The picture at one size: the 64-pixel layout's positions scaled, line
// widths and cells in whole pixels, and the shots and the block placed from
// where the figures really are, so that nothing runs into anything at the
// small sizes. putemptyrect draws one pixel wider and taller than asked.
void draw_icon(SDL_Surface *s, int size, Uint32 white, Uint32 black)
{
    const bool small = size < 64;
    const Figure &fig = small ? PLAIN_FIGURE : DETAILED_FIGURE;
    const int cell = small ? at_least(size / 16, 1) : size / 64;
    const int line = at_least(size / 64, 1);
    const int margin = line + size / 32;
    const int fig_w = fig.w * cell, fig_h = fig.h * cell;

    putfilledrect(s, 0, 0, size, size, white);
    for (int i = 0; i < line; i++)
        putemptyrect(s, i, i, size - 1 - 2 * i, size - 1 - 2 * i, black);

    // the left player low, the right one high, as they drift apart
    const int left_y = size * 34 / 64 + fig_h <= size - margin ? size * 34 / 64 : size - margin - fig_h;
    const int right_y = at_least(size * 14 / 64, margin);
    draw_figure(s, fig, margin, left_y, cell, false, black);
    draw_figure(s, fig, size - margin - fig_w, right_y, cell, true, black);

    // a shot in front of each gun; a 16-pixel icon has no room for them
    const int r = at_least(size / 32, 1);
    const int left_shot_y = left_y + fig.gun_row * cell + cell / 2;
    const int right_shot_y = right_y + fig.gun_row * cell + cell / 2;
    if (size >= 32) {
        for (int i = 0; i < line && r - i > 0; i++) {
            putemptycirc(s, margin + fig_w + 2 * r, left_shot_y, r - i, black);
            putemptycirc(s, size - 1 - margin - fig_w - 2 * r, right_shot_y, r - i, black);
        }
    }

    // a block on its way down the middle, between the two shots' rows
    const int block_w = size >= 32 ? size * 10 / 64 : 1;
    const int block_top = size >= 32 ? right_shot_y + r + 2 : right_y + fig_h / 2;
    const int block_bottom = size >= 32 ? left_shot_y - r - 2 : left_y + fig_h / 2 - 1;
    const int block_x = (size - 1 - block_w) / 2;
    for (int i = 0; i < line; i++)
        putemptyrect(s, block_x + i, block_top + i, block_w - 2 * i, block_bottom - block_top - 2 * i, black);
}

// A launcher may crop an icon to a circle (or any shape) that keeps at least
// the middle circle of 80% of its width: the framed picture goes there,
// whole, drawn at 9/16 of the size (its corners reach 0.398 of the width from
// the middle), on a white field that runs to the edges, so that whatever
// shape is cut out of it is filled.
bool draw_maskable(SDL_Surface *s, int size, Uint32 white, Uint32 black)
{
    const int inner = size * 9 / 16;
    SDL_Surface *picture = SDL_CreateRGBSurface(SDL_SWSURFACE, inner, inner, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!picture)
        return false;
    draw_icon(picture, inner, white, black);
    putfilledrect(s, 0, 0, size, size, white);
    SDL_Rect at = {static_cast<Sint16>((size - inner) / 2), static_cast<Sint16>((size - inner) / 2), 0, 0};
    // the same format on both sides, no colour key, no alpha: a plain copy
    const bool ok = SDL_BlitSurface(picture, nullptr, s, &at) == 0;
    SDL_FreeSurface(picture);
    return ok;
}

bool write_png(const char *path, SDL_Surface *s, int size)
{
    FILE *fp = std::fopen(path, "wb");
    if (!fp) {
        std::perror(path);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(fp);
        std::fprintf(stderr, "make_icon: cannot write %s\n", path);
        return false;
    }
    png_init_io(png, fp);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(size * 3);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            Uint8 r, g, b;
            SDL_GetRGB(getpixel(s, x, y), s->format, &r, &g, &b);
            row[x * 3 + 0] = r;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = b;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(fp) == 0;
}

}  // namespace

int main(int argc, char **argv)
{
    int size = 64;
    if (argc >= 3) {
        char *end = nullptr;
        const long n = std::strtol(argv[2], &end, 10);
        size = (*end == '\0' && n >= 16 && n <= 512) ? static_cast<int>(n) : 0;
    }
    const bool maskable = argc == 4 && std::strcmp(argv[3], "maskable") == 0;
    if (argc < 2 || argc > 4 || (argc == 4 && !maskable) || size == 0 || (maskable && size < 32)) {
        std::fprintf(stderr, "usage: make_icon OUT.png [SIZE [maskable]], SIZE from 16 to 512 (maskable: from 32)\n");
        return 2;
    }
    // putpixel asks SDL to refresh each pixel: SDL needs a video device for
    // that, and the dummy one needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || !SDL_SetVideoMode(size, size, 16, SDL_SWSURFACE)) {
        std::fprintf(stderr, "make_icon: SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, size, size, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!s) {
        std::fprintf(stderr, "make_icon: SDL: %s\n", SDL_GetError());
        return 1;
    }
    const Uint32 white = SDL_MapRGB(s->format, 255, 255, 255), black = SDL_MapRGB(s->format, 0, 0, 0);
    if (maskable) {
        if (!draw_maskable(s, size, white, black)) {
            std::fprintf(stderr, "make_icon: SDL: %s\n", SDL_GetError());
            SDL_FreeSurface(s);
            SDL_Quit();
            return 1;
        }
    } else {
        draw_icon(s, size, white, black);
    }

    const bool ok = write_png(argv[1], s, size);
    SDL_FreeSurface(s);
    SDL_Quit();
    return ok ? 0 : 1;
}
