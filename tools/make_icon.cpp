// make_icon: draws the desktop icon with the game's own primitives, the way a
// battle looks: the two players' characters facing each other across a
// falling block, a shot in flight each way, in black on white inside a frame.
//
//   make_icon OUT.png     a 64x64 PNG
//
// Run at build time; the package installs what it writes.
#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rasterops.h"

namespace {

const int SIZE = 64;

// A character as its player might draw it on the pad, one pixel per cell,
// facing right; '#' is a set cell.
const char *const FIGURE[] = {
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
const int FIG_W = 15, FIG_H = 14;

// The figure as the column-first cells printarea takes, mirrored for the
// player on the right.
struct Cells {
    std::vector<bool *> pointers;
    bool storage[FIG_W][FIG_H];
    explicit Cells(bool mirrored)
    {
        for (int c = 0; c < FIG_W; c++) {
            for (int r = 0; r < FIG_H; r++) {
                storage[c][r] = FIGURE[r][mirrored ? FIG_W - 1 - c : c] == '#';
            }
        }
        for (int c = 0; c < FIG_W; c++) {
            pointers.push_back(storage[c]);
        }
    }
    bool **get() { return pointers.data(); }
};

bool write_png(const char *path, SDL_Surface *s)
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
    png_set_IHDR(png, info, SIZE, SIZE, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(SIZE * 3);
    for (int y = 0; y < SIZE; y++) {
        for (int x = 0; x < SIZE; x++) {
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUT.png\n");
        return 2;
    }
    // putpixel asks SDL to refresh each pixel: SDL needs a video device for
    // that, and the dummy one needs no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || !SDL_SetVideoMode(SIZE, SIZE, 16, SDL_SWSURFACE)) {
        std::fprintf(stderr, "make_icon: SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, SIZE, SIZE, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!s) {
        std::fprintf(stderr, "make_icon: SDL: %s\n", SDL_GetError());
        return 1;
    }
    const Uint32 white = SDL_MapRGB(s->format, 255, 255, 255);
    const Uint32 black = SDL_MapRGB(s->format, 0, 0, 0);

    putfilledrect(s, 0, 0, SIZE, SIZE, white);
    putemptyrect(s, 0, 0, SIZE - 1, SIZE - 1, black);
    Cells left(false), right(true);
    printarea(s, 3, 34, FIG_W, FIG_H, left.get(), black);
    printarea(s, SIZE - 3 - FIG_W, 14, FIG_W, FIG_H, right.get(), black);
    // a block on its way down the middle, and the shots either side of it
    putemptyrect(s, 27, 24, 10, 14, black);
    putemptycirc(s, 22, 43, 2, black);
    putemptycirc(s, 42, 23, 2, black);

    const bool ok = write_png(argv[1], s);
    SDL_FreeSurface(s);
    SDL_Quit();
    return ok ? 0 : 1;
}
