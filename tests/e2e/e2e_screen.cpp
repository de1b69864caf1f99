// e2e_screen: looks at the game's window on a real X server and compares what
// it shows with the frame the game should present, pixel by pixel in RGB565
// (r >> 3, g >> 2, b >> 3: what survives SDL's widening of the 16-bit frame on
// a 24-bit server).
//
// The expected frames are drawn with the game's own primitives and SDL_ttf
// into a 320x240 RGB565 surface, so the font renders exactly as in the game;
// the geometry (where the cells and characters must stand) is also checked on
// its own, without the primitives.
//
//   e2e_screen [options] check SCENE...     one look: 0 when it matches, 1 when not
//   e2e_screen [options] wait SCENE...      look again until it matches or --timeout
//   e2e_screen [options] scores             read both points lines of the battle
//   e2e_screen [options] grab FILE.ppm      save what the window shows
//   e2e_screen [options] draw FILE.ppm SCENE
//                                           save the frame the scene must be
//                                           (no window or X server: for
//                                           pictures that are no window's,
//                                           such as two web pages')
//
// Scenes:
//   menu X Y                 the main menu, cursor pixel at (X, Y)
//   info | credits           the text screens
//   victory 1|2              the victory screen naming player 1 or 2
//   pad1 CELLS | pad2 CELLS  a drawing pad with these cells set
//   blank                    the framed pad of the pass that hands over to player 2
//   battle Y1 Y2 CELLS1 CELLS2 P1 P2
//                            characters at (0, Y1) and (270, Y2), points P1 and P2;
//                            the blocks' lane (x 71..270) is not compared
// CELLS is "-" (none) or "c,r c,r ..." (column, row of a CharacterGrid).
//
// Options: --window ID (else $E2E_WINDOW), --timeout SECONDS (wait, scores),
// --save FILE.ppm (the look that matched), --out DIR and --name NAME (where a
// mismatch leaves NAME-got.ppm, NAME-expected.ppm and NAME-diff.ppm),
// --differ P1 P2 (scores: wait for a reading other than this one),
// --font PATH (default gfx/Vera.ttf), --quiet (no report on a mismatch),
// --scale N (the window shows the frame enlarged N times, as sdl12-compat's
// SDL12COMPAT_WINDOW_SCALING does: each N x N block must be one colour, and
// the frame scaled down by N is what is compared; default $E2E_SCALE, else 1),
// --origin X,Y (the picture's top left corner in the window, default
// $E2E_ORIGIN, else 0,0; every window pixel outside the picture must then
// be black).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rasterops.h"

namespace {

const int W = 320;
const int H = 240;
const int COLUMNS = 50;
const int ROWS = 30;
const Uint16 BLACK = 0x0000;
const Uint16 WHITE = 0xFFFF;

// The lane the falling blocks can reach: x from 71 up to 250 + 20.
const int LANE_LEFT = 71;
const int LANE_RIGHT = 270;

struct Frame {
    std::vector<Uint16> px;   // RGB565
    std::vector<Uint8> rgb;   // as the server holds it, for pictures
    int mixed = 0;            // blocks of a scaled window that are not one colour
    int border = 0;           // pixels around the picture that are not black
    Frame() : px(W * H, WHITE), rgb(W * H * 3, 0) {}
    Uint16 at(int x, int y) const { return px[y * W + x]; }
};

struct Grid {
    bool cells[COLUMNS][ROWS];
    Grid() { std::memset(cells, 0, sizeof cells); }
};

struct Scene {
    std::string kind;
    int cx = 0, cy = 0;      // menu cursor
    int winner = 1;
    Grid g1, g2;
    int y1 = 0, y2 = 0;
    int p1 = 0, p2 = 0;
    std::string text;        // as given, for messages
};

struct Fonts {
    TTF_Font *small = nullptr;
    TTF_Font *big = nullptr;
};

[[noreturn]] void die(const std::string &msg)
{
    std::fprintf(stderr, "e2e_screen: %s\n", msg.c_str());
    std::exit(2);
}

int to_int(const char *s, const char *what)
{
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(s, &end, 10);
    if (errno || end == s || *end)
        die(std::string("bad ") + what + ": '" + s + "'");
    return int(v);
}

Grid parse_cells(const std::string &list)
{
    Grid g;
    if (list == "-")
        return g;
    std::istringstream in(list);
    std::string item;
    while (in >> item) {
        int c = -1, r = -1;
        char comma = 0;
        std::istringstream one(item);
        if (!(one >> c >> comma >> r) || comma != ',' || c < 0 || c >= COLUMNS || r < 0 || r >= ROWS)
            die("bad cell '" + item + "' in '" + list + "'");
        g.cells[c][r] = true;
    }
    return g;
}

// Consumes one scene from args starting at i.
Scene parse_scene(const std::vector<std::string> &args, size_t &i)
{
    auto need = [&](size_t n) {
        if (i + n > args.size())
            die("scene '" + args[i] + "' needs " + std::to_string(n - 1) + " arguments");
    };
    Scene s;
    s.kind = args[i];
    size_t start = i;
    if (s.kind == "menu") {
        need(3);
        s.cx = to_int(args[i + 1].c_str(), "cursor x");
        s.cy = to_int(args[i + 2].c_str(), "cursor y");
        i += 3;
    } else if (s.kind == "info" || s.kind == "credits" || s.kind == "blank") {
        i += 1;
    } else if (s.kind == "victory") {
        need(2);
        s.winner = to_int(args[i + 1].c_str(), "winner");
        i += 2;
    } else if (s.kind == "pad1" || s.kind == "pad2") {
        need(2);
        s.g1 = parse_cells(args[i + 1]);
        i += 2;
    } else if (s.kind == "battle") {
        need(7);
        s.y1 = to_int(args[i + 1].c_str(), "player 1 y");
        s.y2 = to_int(args[i + 2].c_str(), "player 2 y");
        s.g1 = parse_cells(args[i + 3]);
        s.g2 = parse_cells(args[i + 4]);
        s.p1 = to_int(args[i + 5].c_str(), "player 1 points");
        s.p2 = to_int(args[i + 6].c_str(), "player 2 points");
        i += 7;
    } else {
        die("unknown scene '" + s.kind + "'");
    }
    for (size_t k = start; k < i; ++k)
        s.text += (k > start ? " " : "") + args[k];
    return s;
}

// ---- the expected frame, drawn as the game draws it -------------------------

void back_button(SDL_Surface *s, const Fonts &f)
{
    putemptyrect(s, 230, 200, 70, 30, BLACK);
    drawtext(s, f.small, "Back to", 242, 202);
    drawtext(s, f.small, "Menu", 247, 215);
}

struct Line {
    const char *text;
    int x, y;
};

void lines(SDL_Surface *s, TTF_Font *font, const std::vector<Line> &ls)
{
    for (const Line &l : ls)
        drawtext(s, font, l.text, l.x, l.y);
}

void pad_cells(SDL_Surface *s, const Grid &g)
{
    for (int c = 0; c < COLUMNS; ++c)
        for (int r = 0; r < ROWS; ++r)
            if (g.cells[c][r])
                putfilledrect(s, 6 * c + 11, 6 * r + 30, 6, 6, BLACK);
}

void character(SDL_Surface *s, int x, int y, const Grid &g)
{
    bool columns[COLUMNS][ROWS];
    bool *cols[COLUMNS];
    for (int c = 0; c < COLUMNS; ++c) {
        for (int r = 0; r < ROWS; ++r)
            columns[c][r] = g.cells[c][r];
        cols[c] = columns[c];
    }
    printarea(s, x, y, COLUMNS, ROWS, cols, BLACK);
}

void points_lines(SDL_Surface *s, TTF_Font *font, int p1, int p2)
{
    char buffer[100];
    std::snprintf(buffer, sizeof buffer, "Player 1: %d", p1);
    drawtext(s, font, buffer, 0, 0);
    std::snprintf(buffer, sizeof buffer, "Player 2: %d", p2);
    drawtext(s, font, buffer, 220, 0);
}

Frame render(const Scene &sc, const Fonts &f)
{
    SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, W, H, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!s)
        die(std::string("no surface: ") + SDL_GetError());
    putfilledrect(s, 0, 0, H, W, WHITE);
    if (sc.kind == "menu") {
        drawtext(s, f.big, "Quarry Clash!", 70, 20);
        putline(s, 70, 40, 235, 40, BLACK);
        lines(s, f.small, {{"Start Game", 100, 83}, {"Game Info", 100, 113}, {"Credits", 100, 143},
                           {"Quit", 100, 173}});
        for (int y : {90, 120, 150, 180})
            putemptycirc(s, 85, y, 5, BLACK);
        putpixel(s, sc.cx, sc.cy, BLACK);
    } else if (sc.kind == "info") {
        drawtext(s, f.big, "Game Infos", 90, 20);
        putline(s, 90, 40, 203, 40, BLACK);
        lines(s, f.small,
              {{"Hit Start Game twice and draw the Charakters", 15, 60},
               {"for Player one confirm with Button X.", 15, 75},
               {"Do the same for Player two, hit Y to start.", 15, 90},
               {"Use Up and Down to Move Player one,", 15, 120},
               {"X and Y are for Player two.", 15, 135},
               {"Shoot at the Blocks and each other with Left", 15, 165},
               {"and B.", 15, 180},
               {"First one with 1000 Points wins!", 15, 210}});
        back_button(s, f);
    } else if (sc.kind == "credits") {
        drawtext(s, f.big, "Credits", 107, 20);
        putline(s, 107, 40, 177, 40, BLACK);
        lines(s, f.small,
              {{"Idea:", 15, 70},
               {"Kaspar Veldt, Anselm Hubner", 45, 90},
               {"Syntax and Functiondesign:", 15, 120},
               {"Kaspar Veldt, Anselm Hubner", 45, 140},
               {"Coreprogramming:", 15, 170},
               {"Kaspar Veldt", 45, 190}});
        back_button(s, f);
    } else if (sc.kind == "victory") {
        drawtext(s, f.big, "Congratulations", 30, 20);
        drawtext(s, f.big, sc.winner == 1 ? "Player 1!" : "Player 2!", 200, 20);
        putline(s, 30, 40, 287, 40, BLACK);
        lines(s, f.small,
              {{"You destroyed in a long and intense battle", 15, 50},
               {"your lousy opponent!", 15, 70},
               {"Victory, all bases and all the shiny blocks", 15, 110},
               {"belong to you!", 15, 130},
               {"But be prepaired for the next fight...", 15, 170}});
        back_button(s, f);
    } else if (sc.kind == "pad1" || sc.kind == "pad2" || sc.kind == "blank") {
        putemptyrect(s, 10, 30, 295, 180, BLACK);
        if (sc.kind == "pad1")
            drawtext(s, f.small, "Blickrichtung -->", 100, 15);
        if (sc.kind == "pad2")
            drawtext(s, f.small, "<-- Blickrichtung", 100, 15);
        pad_cells(s, sc.g1);
    } else if (sc.kind == "battle") {
        character(s, 0, sc.y1, sc.g1);
        character(s, 270, sc.y2, sc.g2);
        points_lines(s, f.small, sc.p1, sc.p2);
    }
    Frame fr;
    SDL_LockSurface(s);
    for (int y = 0; y < H; ++y)
        std::memcpy(&fr.px[y * W], static_cast<Uint8 *>(s->pixels) + y * s->pitch, W * 2);
    SDL_UnlockSurface(s);
    SDL_FreeSurface(s);
    return fr;
}

bool compared(const Scene &sc, int x, int /*y*/)
{
    return !(sc.kind == "battle" && x >= LANE_LEFT && x <= LANE_RIGHT);
}

// ---- looking at the window --------------------------------------------------

bool x_error_seen = false;
int on_x_error(Display *, XErrorEvent *)
{
    x_error_seen = true;
    return 0;
}

int mask_shift(unsigned long mask)
{
    int s = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// One screenshot of the window, scaled down by `scale`; false when the window
// cannot be read.
struct Placement {
    int scale = 1;
    int x = 0, y = 0;        // the picture's corner in the window
    bool border = false;     // look at the whole window, the rest black
};

bool grab(Display *d, Window w, Frame &out, std::string &why, const Placement &at)
{
    const int scale = at.scale;
    x_error_seen = false;
    int win_w = at.x + W * scale, win_h = at.y + H * scale;
    if (at.border) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, w, &a)) {
            win_w = a.width;
            win_h = a.height;
        }
    }
    XImage *img = nullptr;
    if (win_w >= at.x + W * scale && win_h >= at.y + H * scale)
        img = XGetImage(d, w, 0, 0, unsigned(win_w), unsigned(win_h), AllPlanes, ZPixmap);
    XSync(d, False);
    if (!img || x_error_seen) {
        if (img)
            XDestroyImage(img);
        why = "cannot read window 0x" + [&] {
            char b[32];
            std::snprintf(b, sizeof b, "%lx", w);
            return std::string(b);
        }() + " (gone, unmapped or smaller than " + std::to_string(W * scale) + "x" +
              std::to_string(H * scale) + "?)";
        return false;
    }
    int rs = mask_shift(img->red_mask), gs = mask_shift(img->green_mask), bs = mask_shift(img->blue_mask);
    unsigned long rm = img->red_mask >> rs, gm = img->green_mask >> gs, bm = img->blue_mask >> bs;
    out.mixed = 0;
    out.border = 0;
    if (at.border)
        for (int y = 0; y < win_h; ++y)
            for (int x = 0; x < win_w; ++x)
                if ((x < at.x || x >= at.x + W * scale || y < at.y || y >= at.y + H * scale) &&
                    (XGetPixel(img, x, y) & (img->red_mask | img->green_mask | img->blue_mask)))
                    ++out.border;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int X0 = at.x + x * scale, Y0 = at.y + y * scale;
            unsigned long p = XGetPixel(img, X0, Y0);
            bool one_colour = true;
            for (int dy = 0; dy < scale && one_colour; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    if (XGetPixel(img, X0 + dx, Y0 + dy) != p) {
                        one_colour = false;
                        break;
                    }
            out.mixed += !one_colour;
            // scale each channel to 8 bits whatever the server's depth
            unsigned r = unsigned(((p >> rs) & rm) * 255 / (rm ? rm : 1));
            unsigned g = unsigned(((p >> gs) & gm) * 255 / (gm ? gm : 1));
            unsigned b = unsigned(((p >> bs) & bm) * 255 / (bm ? bm : 1));
            out.rgb[(y * W + x) * 3 + 0] = Uint8(r);
            out.rgb[(y * W + x) * 3 + 1] = Uint8(g);
            out.rgb[(y * W + x) * 3 + 2] = Uint8(b);
            out.px[y * W + x] = Uint16(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        }
    XDestroyImage(img);
    return true;
}

void widen(Uint16 p, Uint8 *rgb)
{
    rgb[0] = Uint8((p >> 11) << 3);
    rgb[1] = Uint8(((p >> 5) & 0x3F) << 2);
    rgb[2] = Uint8((p & 0x1F) << 3);
}

bool save_ppm(const std::string &path, const std::vector<Uint8> &rgb)
{
    FILE *fp = std::fopen(path.c_str(), "wb");
    if (!fp)
        return false;
    std::fprintf(fp, "P6\n%d %d\n255\n", W, H);
    bool ok = std::fwrite(rgb.data(), 1, rgb.size(), fp) == rgb.size();
    return std::fclose(fp) == 0 && ok;
}

std::vector<Uint8> rgb_of(const Frame &f)
{
    std::vector<Uint8> rgb(W * H * 3);
    for (int i = 0; i < W * H; ++i)
        widen(f.px[i], &rgb[i * 3]);
    return rgb;
}

// ---- comparing ---------------------------------------------------------------

struct Verdict {
    bool match = true;
    std::string report;
};

std::string hex4(Uint16 v)
{
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

// The geometry of the pads and the characters, checked without the primitives:
// a set cell is a black 6x6 square at (6c + 11, 6r + 30) on a pad; a
// character shows cell (c, r) at one pixel, (x + c, y + r).
std::string geometry_faults(const Scene &sc, const Frame &got, const Frame &want)
{
    std::ostringstream out;
    int faults = 0;
    auto fault = [&](const std::string &m) {
        if (faults++ < 8)
            out << "  " << m << "\n";
    };
    if (sc.kind == "pad1" || sc.kind == "pad2") {
        for (int c = 0; c < COLUMNS; ++c)
            for (int r = 0; r < ROWS; ++r) {
                int x0 = 6 * c + 11, y0 = 6 * r + 30;
                if (sc.g1.cells[c][r]) {
                    for (int dy = 0; dy < 6; ++dy)
                        for (int dx = 0; dx < 6; ++dx)
                            if (x0 + dx < W && got.at(x0 + dx, y0 + dy) != BLACK) {
                                fault("cell (" + std::to_string(c) + "," + std::to_string(r) +
                                      ") is set but pixel (" + std::to_string(x0 + dx) + "," +
                                      std::to_string(y0 + dy) + ") is not black");
                                dx = dy = 6;
                            }
                } else if (x0 + 2 < W && got.at(x0 + 2, y0 + 3) != WHITE) {
                    fault("cell (" + std::to_string(c) + "," + std::to_string(r) + ") is empty but pixel (" +
                          std::to_string(x0 + 2) + "," + std::to_string(y0 + 3) + ") is not white");
                }
            }
    } else if (sc.kind == "battle") {
        struct Who {
            int x, y;
            const Grid *g;
            const char *name;
        } who[2] = {{0, sc.y1, &sc.g1, "player 1"}, {270, sc.y2, &sc.g2, "player 2"}};
        for (const Who &p : who)
            for (int c = 0; c < COLUMNS; ++c)
                for (int r = 0; r < ROWS; ++r) {
                    int x = p.x + c, y = p.y + r;
                    if (x >= W || y >= H || !compared(sc, x, y))
                        continue;
                    bool set = p.g->cells[c][r];
                    // the points lines may cover an empty cell
                    if (set ? got.at(x, y) != BLACK : (got.at(x, y) != WHITE && want.at(x, y) != BLACK))
                        fault(std::string(p.name) + "'s cell (" + std::to_string(c) + "," + std::to_string(r) +
                              ") should be " + (set ? "black" : "white") + " at (" + std::to_string(x) + "," +
                              std::to_string(y) + ")");
                }
    }
    if (faults > 8)
        out << "  ... " << faults - 8 << " more\n";
    return faults ? out.str() : "";
}

Verdict compare(const Scene &sc, const Frame &got, const Frame &want)
{
    Verdict v;
    int diffs = 0, minx = W, miny = H, maxx = -1, maxy = -1;
    std::ostringstream samples;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!compared(sc, x, y) || got.at(x, y) == want.at(x, y))
                continue;
            if (diffs < 10)
                samples << "  (" << x << "," << y << ") shows " << hex4(got.at(x, y)) << ", expected "
                        << hex4(want.at(x, y)) << "\n";
            ++diffs;
            minx = std::min(minx, x);
            miny = std::min(miny, y);
            maxx = std::max(maxx, x);
            maxy = std::max(maxy, y);
        }
    std::string geo = geometry_faults(sc, got, want);
    std::ostringstream rep;
    if (got.mixed)
        rep << got.mixed << " blocks of the scaled window are not one colour (blurred, or not an exact enlargement)\n";
    if (got.border)
        rep << got.border << " pixels around the picture are not black\n";
    if (diffs) {
        rep << diffs << " pixels differ from '" << sc.text << "', within x " << minx << ".." << maxx << ", y "
            << miny << ".." << maxy << " (RGB565):\n"
            << samples.str();
        if (diffs > 10)
            rep << "  ...\n";
    }
    if (!geo.empty())
        rep << "cells out of place for '" << sc.text << "':\n" << geo;
    v.match = diffs == 0 && geo.empty() && got.mixed == 0 && got.border == 0;
    v.report = rep.str();
    return v;
}

void save_mismatch(const std::string &dir, const std::string &name, const Scene &sc, const Frame &got,
                   const Frame &want)
{
    std::vector<Uint8> diff(W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Uint8 *p = &diff[(y * W + x) * 3];
            if (!compared(sc, x, y)) {
                p[0] = p[1] = p[2] = 0x80;
            } else if (got.at(x, y) != want.at(x, y)) {
                p[0] = 0xFF;  // red: differs
                p[1] = p[2] = 0;
            } else {
                p[0] = p[1] = p[2] = got.at(x, y) == WHITE ? 0xFF : 0xC0;
            }
        }
    std::string base = dir + "/" + name;
    bool ok = save_ppm(base + "-got.ppm", got.rgb) && save_ppm(base + "-expected.ppm", rgb_of(want)) &&
              save_ppm(base + "-diff.ppm", diff);
    std::fprintf(stderr, "e2e_screen: %s %s-{got,expected,diff}.ppm\n", ok ? "saved" : "could not save",
                 base.c_str());
}

// ---- reading the points lines ----------------------------------------------

const int BAND_ROWS = 18;
const int SCORE_MIN = -5000;
const int SCORE_MAX = 5000;

struct ScoreReader {
    const Fonts &fonts;
    // candidate value -> the band as drawn, per player
    std::map<int, std::vector<Uint16>> cache[2];

    explicit ScoreReader(const Fonts &f) : fonts(f) {}

    const std::vector<Uint16> &band(int player, int value)
    {
        auto it = cache[player].find(value);
        if (it != cache[player].end())
            return it->second;
        SDL_Surface *s = SDL_CreateRGBSurface(SDL_SWSURFACE, W, BAND_ROWS, 16, 0xF800, 0x07E0, 0x001F, 0);
        putfilledrect(s, 0, 0, BAND_ROWS, W, WHITE);
        char buffer[100];
        std::snprintf(buffer, sizeof buffer, "Player %d: %d", player + 1, value);
        drawtext(s, fonts.small, buffer, player == 0 ? 0 : 220, 0);
        std::vector<Uint16> px(W * BAND_ROWS);
        for (int y = 0; y < BAND_ROWS; ++y)
            std::memcpy(&px[y * W], static_cast<Uint8 *>(s->pixels) + y * s->pitch, W * 2);
        SDL_FreeSurface(s);
        return cache[player][value] = px;
    }

    // The value whose line matches the frame exactly, if one does (a block or
    // a shot crossing the line spoils a look).
    // Values near the hint are tried first: points change little between looks.
    bool read(const Frame &f, int player, int hint, int &value)
    {
        int x0 = player == 0 ? 0 : 220, x1 = player == 0 ? 120 : W;
        hint -= hint % 10;
        for (int k = 0; k <= (SCORE_MAX - SCORE_MIN) / 5; ++k) {
            int v = hint + (k % 2 ? 10 : -10) * ((k + 1) / 2);
            if (v < SCORE_MIN || v > SCORE_MAX)
                continue;
            const std::vector<Uint16> &b = band(player, v);
            bool same = true;
            for (int y = 0; y < BAND_ROWS && same; ++y)
                for (int x = x0; x < x1; ++x)
                    if (b[y * W + x] != f.at(x, y)) {
                        same = false;
                        break;
                    }
            if (same) {
                value = v;
                return true;
            }
        }
        return false;
    }
};

double now_s()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string window_text = std::getenv("E2E_WINDOW") ? std::getenv("E2E_WINDOW") : "";
    double timeout = 10;
    Placement at;
    auto origin = [&](const std::string &text) {
        int x = -1, y = -1;
        char comma = 0;
        std::istringstream in(text);
        if (!(in >> x >> comma >> y) || comma != ',' || x < 0 || y < 0)
            die("bad origin '" + text + "' (X,Y)");
        at.x = x;
        at.y = y;
        at.border = true;
    };
    auto set_scale = [&](const std::string &text) {
        at.scale = to_int(text.c_str(), "scale");
        if (at.scale < 1 || at.scale > 8)
            die("--scale must be 1 to 8");
    };
    if (std::getenv("E2E_SCALE") && *std::getenv("E2E_SCALE"))
        set_scale(std::getenv("E2E_SCALE"));
    if (std::getenv("E2E_ORIGIN") && *std::getenv("E2E_ORIGIN"))
        origin(std::getenv("E2E_ORIGIN"));
    std::string save, out_dir = ".", name = "screen", font_path = "gfx/Vera.ttf";
    bool quiet = false;
    bool differ = false;
    int differ1 = 0, differ2 = 0;
    // options may stand anywhere; what is left is the command and its scene
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) != 0) {
            rest.push_back(args[i]);
            continue;
        }
        const std::string &o = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size())
                die(o + " needs a value");
            return args[++i];
        };
        if (o == "--window")
            window_text = value();
        else if (o == "--timeout")
            timeout = std::atof(value().c_str());
        else if (o == "--save")
            save = value();
        else if (o == "--out")
            out_dir = value();
        else if (o == "--name")
            name = value();
        else if (o == "--font")
            font_path = value();
        else if (o == "--scale")
            set_scale(value());
        else if (o == "--origin")
            origin(value());
        else if (o == "--quiet")
            quiet = true;
        else if (o == "--differ") {
            differ = true;
            differ1 = to_int(value().c_str(), "points");
            differ2 = to_int(value().c_str(), "points");
        } else
            die("unknown option " + o);
    }
    args = rest;
    size_t i = 0;
    if (i >= args.size())
        die("no command (check, wait, scores, grab, draw)");
    std::string command = args[i++];
    std::string draw_to;
    if (command == "draw") {
        if (i >= args.size())
            die("draw needs a file name");
        draw_to = args[i++];
    }

    Window window = 0;
    Display *d = nullptr;
    if (command != "draw") {
        if (window_text.empty())
            die("no window (--window ID or E2E_WINDOW)");
        window = Window(std::strtoul(window_text.c_str(), nullptr, 0));
        if (!window)
            die("bad window id '" + window_text + "'");
        d = XOpenDisplay(nullptr);
        if (!d)
            die(std::string("cannot open display ") + (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)"));
        XSetErrorHandler(on_x_error);
    }

    if (command == "grab") {
        if (i >= args.size())
            die("grab needs a file name");
        Frame f;
        std::string why;
        if (!grab(d, window, f, why, at))
            die(why);
        if (!save_ppm(args[i], f.rgb))
            die("cannot write " + args[i]);
        return 0;
    }

    // The renderer only needs surfaces and fonts; the dummy driver keeps SDL
    // off the X server the game is using.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) < 0 || TTF_Init() < 0)
        die(std::string("SDL: ") + SDL_GetError());
    Fonts fonts;
    fonts.small = TTF_OpenFont(font_path.c_str(), 12);
    fonts.big = TTF_OpenFont(font_path.c_str(), 20);
    if (!fonts.small || !fonts.big)
        die("cannot open font " + font_path + ": " + TTF_GetError());

    if (command == "scores") {
        ScoreReader reader(fonts);
        double end = now_s() + timeout;
        Frame f;
        int looks = 0, readable = 0, last1 = 0, last2 = 0;
        for (;;) {
            std::string why;
            if (!grab(d, window, f, why, at))
                die(why);
            ++looks;
            int v1 = 0, v2 = 0;
            if (reader.read(f, 0, differ1, v1) && reader.read(f, 1, differ2, v2)) {
                ++readable;
                last1 = v1;
                last2 = v2;
                if (!differ || v1 != differ1 || v2 != differ2) {
                    if (!save.empty() && !save_ppm(save, f.rgb))
                        die("cannot write " + save);
                    std::printf("%d %d\n", v1, v2);
                    return 0;
                }
            }
            if (now_s() > end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        if (quiet)
            return 1;
        if (readable)
            std::fprintf(stderr, "e2e_screen: the points stayed at %d and %d for %.1f s\n", last1, last2, timeout);
        else
            std::fprintf(stderr,
                         "e2e_screen: no readable 'Player 1: N' / 'Player 2: N' lines in %d looks over %.1f s\n",
                         looks, timeout);
        save_ppm(out_dir + "/" + name + "-got.ppm", f.rgb);
        std::fprintf(stderr, "e2e_screen: last look saved as %s/%s-got.ppm\n", out_dir.c_str(), name.c_str());
        return 1;
    }

    if (command != "check" && command != "wait" && command != "draw")
        die("unknown command " + command);
    std::vector<Scene> scenes;
    while (i < args.size())
        scenes.push_back(parse_scene(args, i));
    if (scenes.size() != 1)
        die("give exactly one scene");
    const Scene &scene = scenes[0];
    Frame want = render(scene, fonts);
    if (command == "draw") {
        if (!save_ppm(draw_to, rgb_of(want)))
            die("cannot write " + draw_to);
        return 0;
    }

    double end = now_s() + (command == "wait" ? timeout : 0);
    Frame got;
    Verdict v;
    for (;;) {
        std::string why;
        if (!grab(d, window, got, why, at)) {
            // Right after it is found, a loaded machine may still be mapping
            // or sizing the window: while waiting, that is "not yet".
            if (now_s() >= end)
                die(why);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            continue;
        }
        v = compare(scene, got, want);
        if (v.match) {
            if (!save.empty() && !save_ppm(save, got.rgb))
                die("cannot write " + save);
            return 0;
        }
        if (now_s() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    if (!quiet) {
        std::fprintf(stderr, "%s", v.report.c_str());
        save_mismatch(out_dir, name, scene, got, want);
    }
    return 1;
}
