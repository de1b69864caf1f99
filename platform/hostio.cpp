#include "hostio.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>

// fcntl for the standard streams at start-up, unistd for those and for the
// handheld's hand-over (MinGW has unistd.h too, for chdir and execl)
#ifndef _WIN32
#include <fcntl.h>
#endif
#include <unistd.h>

// The desktop programs own a window of their own (Linux, Windows): it is sized
// to the screen, resized, taken to full screen, and fed by gamepads. The web
// page shows the same program on a canvas that the page itself scales and
// that takes its gamepads from the browser, so there none of that applies.
#if !defined(QC_HANDHELD) && !defined(__EMSCRIPTEN__)
#define QC_OWN_WINDOW 1
#endif
// Online play (--host, --join) is the desktop programs' and the page's.
#ifndef QC_HANDHELD
#define QC_ONLINE_PLAY 1
#include <cstring>

#include "online_link.h"
#endif

#ifdef QC_HANDHELD
#ifndef QC_MENU_DIR
#define QC_MENU_DIR "/usr/gp2x"
#endif
#endif

#ifdef QC_OWN_TERMINATE_HANDLER
#include <cxxabi.h>
#include <exception>
#include <typeinfo>
#endif

SDL_Surface *screen;
SDL_Surface *tmp_screen;
SDL_Joystick *joy;
Uint8 *keys;
Uint8 pad[PAD_SIZE];
MouseState mouse;
ImageSlot image[IMAGE_SLOTS];

namespace {

#ifdef QC_HANDHELD
// The Wiz's controls arrive as joystick buttons; listed in PAD_ order.
const int button_of[8] = {2, 6, 0, 4, 12, 13, 14, 15};
const Uint8 BUTTON_MENU = 8;

Uint8 source_down(int entry)
{
    if (!joy)
        return 0;
    return SDL_JoystickGetButton(joy, button_of[entry]) ? 1 : 0;
}
#else
const SDLKey key_of[8] = {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN, SDLK_s, SDLK_c, SDLK_x, SDLK_d};

#ifdef QC_OWN_WINDOW
bool gamepad_holds(int entry);
#endif
#ifdef QC_ONLINE_PLAY

// ---- online play ------------------------------------------------------------

// With --host, a guest in the room plays player 2: its buttons stand for
// player 2's three, and its pointer is the stylus while player 2's pad is up.
// The host's own pointer is kept apart in host_mouse, so that neither
// pointer reaches what is the other's. With --join the program shows the
// host's picture and sends the guest's controls (run_guest).
struct Online {
    OnlineLink *link;  // null: no online play
    bool host;
    int pad_shown;  // the pad the coming pass draws: 0 none, 1 or 2
    OnlineInput guest;  // the guest's controls for this pass
    MouseState host_mouse;
    bool pointer_inside;  // the guest's pointer is over its window
};
Online online;

// The guest's bit for each of player 2's entries (X down, Y up and the
// confirm of pad 2, B fire); 0 for the rest.
int guest_bit(int entry)
{
    switch (entry) {
    case PAD_X:
        return 1;
    case PAD_Y:
        return 2;
    case PAD_B:
        return 4;
    default:
        return 0;
    }
}

// X is also player 1's confirm: on player 1's pad it stays the host's, so
// that the host ends its own drawing (the guest's X would end it for them).
bool guest_owns(int entry)
{
    return online.link && online.host && online.guest.guest_in && guest_bit(entry) &&
           !(entry == PAD_X && online.pad_shown == 1);
}
#endif

Uint8 source_down(int entry)
{
#ifdef QC_ONLINE_PLAY
    if (guest_owns(entry))
        return (online.guest.buttons & guest_bit(entry)) ? 1 : 0;
#endif
    if (keys[key_of[entry]])
        return 1;
#ifdef QC_OWN_WINDOW
    return gamepad_holds(entry) ? 1 : 0;
#else
    return 0;
#endif
}
#endif

bool valid_slot(int slot)
{
    return slot >= 0 && slot < IMAGE_SLOTS;
}

// Started with a standard stream closed (a launcher's ">&- 2>&-"), the next
// file opened takes its number: X's connection on 2 gets the joystick line
// written into its protocol, and the game stalls in SDL_Flip or SDL_Quit.
// /dev/null on every closed one of 0, 1 and 2 keeps those numbers taken.
void keep_standard_streams_open()
{
#ifndef _WIN32
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1) {
            int opened = open("/dev/null", O_RDWR);
            if (opened > 2)
                close(opened);
        }
    }
#endif
}

#ifdef QC_ONLINE_PLAY
// ---- the command line -------------------------------------------------------

const int GAME_W = 320;
const int GAME_H = 240;
#ifdef QC_OWN_WINDOW
// past this a window would not fit any screen made yet
const int MAX_SCALE = 32;
const char *const USAGE =
    "usage: quarryclash [--scale K] [--fullscreen] [--host URL [--open] | --join URL CODE|any] [--help]";
#else
// a page sizes its canvas itself
const char *const USAGE = "usage: quarryclash [--host URL [--open] | --join URL CODE|any] [--help]";
#endif

int arg_count;
char **arg_values;

struct Options {
    int scale;  // 0: the largest that fits the screen
    bool fullscreen;
    const char *host_url;  // --host: play online, player 2 from a guest
    bool open;             // --open: the host's room is anyone's (a quick match's)
    const char *join_url;  // --join: be that guest, in the room of join_code
    const char *join_code;
};

// sysexits.h's EX_USAGE, which MinGW lacks
const int EXIT_USAGE = 64;

void refuse_arguments(const char *what, const char *arg)
{
    fprintf(stderr, "quarryclash: %s '%s'; %s\n", what, arg, USAGE);
    exit(EXIT_USAGE);
}

#ifdef QC_OWN_WINDOW
// A whole number from 1 to MAX_SCALE, nothing before or after it.
int scale_from(const char *text)
{
    int value = 0;
    if (!*text)
        return 0;
    for (const char *c = text; *c; c++) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + (*c - '0');
        if (value > MAX_SCALE)
            return 0;
    }
    return value;
}
#endif

// Read before SDL starts, so that a bad argument opens no window.
Options read_arguments()
{
    Options options;
    options.scale = 0;
    options.fullscreen = false;
    options.host_url = 0;
    options.open = false;
    options.join_url = 0;
    options.join_code = 0;
#ifdef _WIN32
    // SDLmain calls SDL_main itself; the C runtime keeps the same words
    if (!arg_values) {
        arg_count = __argc;
        arg_values = __argv;
    }
#endif
    for (int i = 1; i < arg_count && arg_values; i++) {
        const char *arg = arg_values[i];
        if (!arg)
            break;
        if (strcmp(arg, "--help") == 0) {
            printf("%s\n"
#ifdef QC_OWN_WINDOW
                   "  --scale K     each game pixel as K x K pixels of the screen, K from 1 to %d\n"
                   "                (1: the original 320x240 window; by default the largest that\n"
                   "                fits nine tenths of the screen)\n"
                   "  --fullscreen  start in full screen; Alt+Return or F11 switches at any time\n"
#endif
                   "  --host URL    play player 1 online: open a room at the relay URL\n"
                   "                (ws://HOST:PORT/relay or wss://...), print its code and\n"
                   "                let the guest who joins it play player 2\n"
                   "  --open        with --host: let anyone who asks for a quick match join\n"
                   "  --join URL CODE  play player 2 in the room CODE of the relay URL\n"
                   "  --join URL any   a quick match: join whoever waits longest, else open\n"
                   "                a room and wait for a player\n"
                   "  --help        show this and quit\n",
                   USAGE
#ifdef QC_OWN_WINDOW
                   , MAX_SCALE
#endif
                   );
            exit(0);
#ifdef QC_OWN_WINDOW
        } else if (strcmp(arg, "--fullscreen") == 0) {
            options.fullscreen = true;
#endif
        } else if (strcmp(arg, "--host") == 0) {
            if (i + 1 >= arg_count || !arg_values[i + 1])
                refuse_arguments("a URL is missing after", arg);
            options.host_url = arg_values[++i];
        } else if (strcmp(arg, "--open") == 0) {
            options.open = true;
        } else if (strcmp(arg, "--join") == 0) {
            if (i + 2 >= arg_count || !arg_values[i + 1] || !arg_values[i + 2])
                refuse_arguments("a URL and a room code must follow", arg);
            options.join_url = arg_values[++i];
            options.join_code = arg_values[++i];
#ifdef QC_OWN_WINDOW
        } else if (strcmp(arg, "--scale") == 0 || strncmp(arg, "--scale=", 8) == 0) {
            const char *value = arg[7] == '=' ? arg + 8 : (i + 1 < arg_count ? arg_values[++i] : 0);
            if (!value)
                refuse_arguments("a value is missing after", arg);
            options.scale = scale_from(value);
            if (!options.scale)
                refuse_arguments("--scale takes a whole number from 1 to 32, not", value);
#endif
        } else {
            refuse_arguments("unknown argument", arg);
        }
    }
    if (options.host_url && options.join_url)
        refuse_arguments("one program cannot both host and join:", "--host");
    if (options.open && !options.host_url)
        refuse_arguments("only a host opens its room:", "--open");
    return options;
}

#endif

#ifdef QC_OWN_WINDOW
// ---- gamepads ---------------------------------------------------------------

// Buttons by where they sit, in the order SDL 1.2 numbers them for the
// common pads on Linux and Windows: 0 bottom, 1 right, 2 left, 3 top, 7 Start.
// They stand for the handheld's buttons at the same places (bottom X, right
// B, left A, top Y) and its Menu, which quits. sdl12-compat's game-controller
// mode (SDL12COMPAT_USE_GAME_CONTROLLERS) numbers every pad in SDL2's
// controller order instead: the face buttons stay, Start is 6 and the d-pad
// is buttons 11 to 14 (up, down, left, right) where otherwise it is hat 0.
const int MAX_PADS = 8;
const int FACE_OF[4] = {2, 1, 0, 3};  // for A, B, X and Y, in that order
const int START_RAW = 7;
const int START_CONTROLLER = 6;
const int DPAD_CONTROLLER = 11;
// half the stick's travel, as the web page's gamepads
const Sint16 DEAD_ZONE = 16384;

struct Gamepads {
    SDL_Joystick *stick[MAX_PADS];
    int count;
    bool controller_order;
};
Gamepads gamepads;

bool sdl12_compat()
{
    const SDL_version *v = SDL_Linked_Version();
    return v && v->major == 1 && v->minor == 2 && v->patch >= 50;
}

bool env_true(const char *name)
{
    const char *v = getenv(name);
    return v && *v && strcmp(v, "0") != 0 && strcmp(v, "false") != 0;
}

// Joystick 0 is `joy`, opened and reported as before; every other one SDL
// knows is opened too, and all of them feed the pad.
void open_gamepads()
{
    gamepads.count = 0;
    gamepads.controller_order = sdl12_compat() && env_true("SDL12COMPAT_USE_GAME_CONTROLLERS");
    if (joy)
        gamepads.stick[gamepads.count++] = joy;
    int known = SDL_NumJoysticks();
    for (int i = 1; i < known && gamepads.count < MAX_PADS; i++) {
        SDL_Joystick *stick = SDL_JoystickOpen(i);
        if (stick)
            gamepads.stick[gamepads.count++] = stick;
    }
}

bool button(SDL_Joystick *stick, int number)
{
    return number < SDL_JoystickNumButtons(stick) && SDL_JoystickGetButton(stick, number);
}

bool one_pad_holds(SDL_Joystick *stick, int entry)
{
    if (entry >= PAD_A)
        return button(stick, FACE_OF[entry - PAD_A]);
    Uint8 hat = SDL_JoystickNumHats(stick) > 0 ? SDL_JoystickGetHat(stick, 0) : 0;
    Sint16 x = 0, y = 0;
    if (SDL_JoystickNumAxes(stick) >= 2) {
        x = SDL_JoystickGetAxis(stick, 0);
        y = SDL_JoystickGetAxis(stick, 1);
    }
    int d = gamepads.controller_order ? DPAD_CONTROLLER : -1;
    switch (entry) {
    case PAD_LEFT:
        return (hat & SDL_HAT_LEFT) || x < -DEAD_ZONE || (d >= 0 && button(stick, d + 2));
    case PAD_RIGHT:
        return (hat & SDL_HAT_RIGHT) || x > DEAD_ZONE || (d >= 0 && button(stick, d + 3));
    case PAD_UP:
        return (hat & SDL_HAT_UP) || y < -DEAD_ZONE || (d >= 0 && button(stick, d));
    default:
        return (hat & SDL_HAT_DOWN) || y > DEAD_ZONE || (d >= 0 && button(stick, d + 1));
    }
}

bool gamepad_holds(int entry)
{
    for (int i = 0; i < gamepads.count; i++)
        if (one_pad_holds(gamepads.stick[i], entry))
            return true;
    return false;
}

// Only a pad of ours: an event that names none of them quits nothing.
bool start_button(int which, int number)
{
    if (number != (gamepads.controller_order ? START_CONTROLLER : START_RAW))
        return false;
    for (int i = 0; i < gamepads.count; i++)
        if (SDL_JoystickIndex(gamepads.stick[i]) == which)
            return true;
    return false;
}

// ---- the window -------------------------------------------------------------

const Uint32 ORIGINAL_FLAGS = SDL_SWSURFACE | SDL_DOUBLEBUF;
const Uint32 WINDOW_FLAGS = SDL_SWSURFACE | SDL_RESIZABLE;
const Uint32 FULL_FLAGS = SDL_SWSURFACE | SDL_FULLSCREEN;
// The picture is compared with what the display shows in tiles: most of a
// frame is the last one again, and only what changed is enlarged and sent.
const int TILE = 16;
const int TILES_X = GAME_W / TILE;
const int TILES_Y = GAME_H / TILE;

struct View {
    int desktop_w, desktop_h;  // 0 when SDL does not know
    int k, left, top;          // game pixel (x, y) is the k x k block at left + kx, top + ky
    bool full;
    bool screenless;           // the dummy driver: no screen to fill or to fit
    int window_w, window_h;    // the window to go back to from full screen
    Uint32 window_flags;
    bool repaint;              // the whole display, border and all, at the next present
    // After a switch SDL itself moves the pointer (to the screen's centre
    // going full screen, and the window that comes back reports where the
    // pointer is; Wine reports it more than once, as its window moves): the
    // positions reported in the passes right after it are none of the
    // player's, and the last of them counts only once the pointer has moved
    // off it.
    bool settling, settle_seen;
    int settle_passes;
    int settle_x, settle_y;
    Uint32 lut[65536];         // RGB565 to the display's format, where it differs
    bool lut_for_display;
    Uint16 shown[GAME_W * GAME_H];
};
View view;

int halved_down(int n)
{
    return n >= 0 ? n / 2 : -((1 - n) / 2);
}

int divided_down(int n, int d)
{
    return n >= 0 ? n / d : -((d - 1 - n) / d);
}

// At start: the largest k whose window takes at most nine tenths of the
// screen each way.
int fitting_scale(int w, int h)
{
    int k = 1;
    while (k < MAX_SCALE && GAME_W * (k + 1) * 10 <= w * 9 && GAME_H * (k + 1) * 10 <= h * 9)
        k++;
    return k;
}

int default_scale()
{
    // sdl12-compat enlarges the window itself when asked: ours stays 1 then
    if (sdl12_compat() && getenv("SDL12COMPAT_WINDOW_SCALING") && *getenv("SDL12COMPAT_WINDOW_SCALING"))
        return 1;
    // a driver without a screen makes its size up (sdl12-compat's says
    // 1024x768)
    if (view.screenless)
        return 1;
    return fitting_scale(view.desktop_w, view.desktop_h);
}

bool rgb565(const SDL_PixelFormat *f)
{
    return f->BytesPerPixel == 2 && f->Rmask == 0xF800 && f->Gmask == 0x07E0 && f->Bmask == 0x001F;
}

// Where the picture goes on a display of this size, and a full repaint.
void lay_out()
{
    int k = screen->w / GAME_W < screen->h / GAME_H ? screen->w / GAME_W : screen->h / GAME_H;
    view.k = k < 1 ? 1 : k;
    view.left = halved_down(screen->w - GAME_W * view.k);
    view.top = halved_down(screen->h - GAME_H * view.k);
    view.repaint = true;
    view.lut_for_display = false;
    if (!rgb565(screen->format)) {
        for (int p = 0; p < 65536; p++)
            view.lut[p] = SDL_MapRGB(screen->format, Uint8((p >> 11) << 3), Uint8(((p >> 5) & 0x3F) << 2),
                                     Uint8((p & 0x1F) << 3));
        view.lut_for_display = true;
    }
}

// (no display yet is the original one too: the tests sample input without)
bool plain_window()
{
    return !screen || (screen->w == GAME_W && screen->h == GAME_H);
}

// SDL 1.2 grabs the input in full screen whatever the game asks, and a
// hidden pointer with the input grabbed is its relative mode: on Windows
// and on sdl12-compat the position then drifts from where the pointer is,
// or stops coming. In full screen SDL's pointer is therefore shown, but as
// a cursor with no pixels; the window hides it as the game always has.
void hide_pointer(bool full)
{
    static SDL_Cursor *blank;
    static SDL_Cursor *standard;
    if (full) {
        if (!blank) {
            static Uint8 none[8];
            standard = SDL_GetCursor();
            blank = SDL_CreateCursor(none, none, 8, 8, 0, 0);
        }
        if (blank) {
            SDL_SetCursor(blank);
            SDL_ShowCursor(SDL_ENABLE);
        }
    } else {
        SDL_ShowCursor(SDL_DISABLE);
        if (blank && standard)
            SDL_SetCursor(standard);
    }
}

SDL_Surface *set_mode(int w, int h, Uint32 flags)
{
    SDL_Surface *made = SDL_SetVideoMode(w, h, 16, flags);
    if (made) {
        screen = made;
        view.full = (flags & SDL_FULLSCREEN) != 0;
        hide_pointer(view.full);
        if (!view.full) {
            view.window_w = w;
            view.window_h = h;
            view.window_flags = flags;
        }
        lay_out();
    }
    return made;
}

void no_display()
{
    fprintf(stderr, "Couldn't set 320x240x16 video mode: %s\n", SDL_GetError());
    exit(2);
}

SDL_Surface *set_full()
{
    int w = view.desktop_w > 0 ? view.desktop_w : GAME_W * view.k;
    int h = view.desktop_h > 0 ? view.desktop_h : GAME_H * view.k;
    return set_mode(w, h, FULL_FLAGS);
}

// about a fifth of a second of passes
const int SETTLE_PASSES = 30;

void start_settling()
{
    view.settling = true;
    view.settle_seen = false;
    view.settle_passes = SETTLE_PASSES;
}

// The first mode: full screen, or a window of k; the original window when
// SDL refuses those.
void open_display(const Options &options)
{
    char driver[32];
    view.screenless = !SDL_VideoDriverName(driver, sizeof driver) || strcmp(driver, "dummy") == 0;
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    view.desktop_w = info ? info->current_w : 0;
    view.desktop_h = info ? info->current_h : 0;
    int k = options.scale ? options.scale : default_scale();
    view.k = k;
    view.window_w = GAME_W * k;
    view.window_h = GAME_H * k;
    view.window_flags = k == 1 ? ORIGINAL_FLAGS : WINDOW_FLAGS;
    screen = 0;
    if (options.fullscreen)
        set_full();
    if (!screen && k > 1)
        set_mode(GAME_W * k, GAME_H * k, WINDOW_FLAGS);
    if (!screen)
        set_mode(GAME_W, GAME_H, ORIGINAL_FLAGS);
    if (screen && view.full) {
        // SDL moves the pointer into a full screen at start too
        start_settling();
        // leaving full screen brings back the window of k
        view.window_w = GAME_W * k;
        view.window_h = GAME_H * k;
        view.window_flags = k == 1 ? ORIGINAL_FLAGS : WINDOW_FLAGS;
    }
}

void toggle_full_screen()
{
    if (view.screenless || !screen)
        return;
    int w = view.window_w, h = view.window_h;
    Uint32 flags = view.window_flags;
    if (view.full ? !set_mode(w, h, flags) : !set_full()) {
        // SDL may have let go of the old mode: the window again, or nothing
        if (!set_mode(w, h, flags))
            no_display();
    }
    start_settling();
    // sdl12-compat grabs the input in full screen and keeps the grab after
    // it; with the pointer hidden, a grab is SDL 1.2's relative mode, in
    // which the pointer's position stops coming. The game never grabs.
    SDL_WM_GrabInput(SDL_GRAB_OFF);
}

void resize_window(int w, int h)
{
    // (the original window is not resizable: no such request comes for it)
    if (view.full || !(view.window_flags & SDL_RESIZABLE) || w <= 0 || h <= 0 ||
        (w == screen->w && h == screen->h))
        return;
    int old_w = screen->w, old_h = screen->h;
    Uint32 flags = view.window_flags;
    if (!set_mode(w, h, flags) && !set_mode(old_w, old_h, flags))
        no_display();
}

// Window pixel to game pixel; false over the border, and for the position
// SDL reports after a switch until the pointer leaves it.
bool game_pixel(int wx, int wy, Sint32 &x, Sint32 &y)
{
    if (view.settling) {
        if (!view.settle_seen || view.settle_passes > 0 || (wx == view.settle_x && wy == view.settle_y)) {
            view.settle_seen = true;
            view.settle_x = wx;
            view.settle_y = wy;
            return false;
        }
        view.settling = false;
    }
    int gx = divided_down(wx - view.left, view.k);
    int gy = divided_down(wy - view.top, view.k);
    if (gx < 0 || gx >= GAME_W || gy < 0 || gy >= GAME_H)
        return false;
    x = gx;
    y = gy;
    return true;
}

void put_display_pixel(Uint8 *at, Uint32 value, int bytes)
{
    switch (bytes) {
    case 1:
        *at = Uint8(value);
        break;
    case 2:
        *reinterpret_cast<Uint16 *>(at) = Uint16(value);
        break;
    case 3:
        memcpy(at, &value, 3);  // little-endian hosts only, as every target is
        break;
    default:
        *reinterpret_cast<Uint32 *>(at) = value;
        break;
    }
}

// Enlarges game pixels [gx, gx + gw) x [gy, gy + gh) onto the display,
// clipped to it: one row of blocks is written, then copied k - 1 times.
void stretch_own(int gx, int gy, int gw, int gh)
{
    const int k = view.k, bytes = screen->format->BytesPerPixel;
    int x0 = view.left + gx * k, x1 = x0 + gw * k;
    if (x0 < 0)
        x0 = 0;
    if (x1 > screen->w)
        x1 = screen->w;
    if (x0 >= x1)
        return;
    Uint8 *display = static_cast<Uint8 *>(screen->pixels);
    for (int y = gy; y < gy + gh; y++) {
        const Uint16 *src = reinterpret_cast<const Uint16 *>(static_cast<Uint8 *>(tmp_screen->pixels) +
                                                             y * tmp_screen->pitch);
        Uint8 *first = 0;
        for (int dy = 0; dy < k; dy++) {
            int sy = view.top + y * k + dy;
            if (sy < 0 || sy >= screen->h)
                continue;
            Uint8 *row = display + sy * screen->pitch + x0 * bytes;
            if (first) {
                memcpy(row, first, size_t(x1 - x0) * bytes);
                continue;
            }
            first = row;
            for (int sx = x0; sx < x1; sx++) {
                Uint16 p = src[divided_down(sx - view.left, k)];
                Uint8 *at = row + (sx - x0) * bytes;
                if (view.lut_for_display)
                    put_display_pixel(at, view.lut[p], bytes);
                else
                    *reinterpret_cast<Uint16 *>(at) = p;
            }
        }
    }
}

bool power_of_two(int n)
{
    return (n & (n - 1)) == 0;
}

// SDL's own nearest-pixel stretch steps through the source in 16.16 fixed
// point, exact only when k divides 65536; and it copies pixels as they are,
// so the formats must be the same. Otherwise, or outside the display, ours.
void stretch(int gx, int gy, int gw, int gh)
{
    SDL_Rect src = {Sint16(gx), Sint16(gy), Uint16(gw), Uint16(gh)};
    SDL_Rect dst = {Sint16(view.left + gx * view.k), Sint16(view.top + gy * view.k), Uint16(gw * view.k),
                    Uint16(gh * view.k)};
    bool inside = view.left + gx * view.k >= 0 && view.top + gy * view.k >= 0 &&
                  view.left + (gx + gw) * view.k <= screen->w && view.top + (gy + gh) * view.k <= screen->h;
    if (inside && power_of_two(view.k) && !view.lut_for_display && SDL_SoftStretch(tmp_screen, &src, screen, &dst) == 0)
        return;
    stretch_own(gx, gy, gw, gh);
}

bool tile_shown(int tx, int ty)
{
    for (int y = ty * TILE; y < (ty + 1) * TILE; y++) {
        const Uint8 *row = static_cast<Uint8 *>(tmp_screen->pixels) + y * tmp_screen->pitch + tx * TILE * 2;
        if (memcmp(row, &view.shown[y * GAME_W + tx * TILE], TILE * 2) != 0)
            return false;
    }
    return true;
}

void remember_tiles(int tx0, int tx1, int ty)
{
    for (int y = ty * TILE; y < (ty + 1) * TILE; y++) {
        const Uint8 *row = static_cast<Uint8 *>(tmp_screen->pixels) + y * tmp_screen->pitch + tx0 * TILE * 2;
        memcpy(&view.shown[y * GAME_W + tx0 * TILE], row, size_t(tx1 - tx0) * TILE * 2);
    }
}

// The display's rectangle of game tiles [tx0, tx1) in row ty, clipped.
bool display_rect(int tx0, int tx1, int ty, SDL_Rect &r)
{
    int x0 = view.left + tx0 * TILE * view.k, x1 = view.left + tx1 * TILE * view.k;
    int y0 = view.top + ty * TILE * view.k, y1 = y0 + TILE * view.k;
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > screen->w ? screen->w : x1;
    y1 = y1 > screen->h ? screen->h : y1;
    if (x0 >= x1 || y0 >= y1)
        return false;
    r.x = Sint16(x0);
    r.y = Sint16(y0);
    r.w = Uint16(x1 - x0);
    r.h = Uint16(y1 - y0);
    return true;
}

// The scaled present: the tiles that differ from what the display shows are
// enlarged and sent as runs along each row, so an unchanged frame costs a
// comparison of 150 KB and no update at all.
void present_scaled()
{
    if (view.repaint)
        SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 0, 0, 0));
    SDL_Rect rects[TILES_X * TILES_Y];
    int count = 0;
    if (SDL_MUSTLOCK(tmp_screen))
        SDL_LockSurface(tmp_screen);
    if (SDL_MUSTLOCK(screen))
        SDL_LockSurface(screen);
    for (int ty = 0; ty < TILES_Y; ty++) {
        int tx = 0;
        while (tx < TILES_X) {
            if (!view.repaint && tile_shown(tx, ty)) {
                tx++;
                continue;
            }
            int run = tx + 1;
            while (run < TILES_X && (view.repaint || !tile_shown(run, ty)))
                run++;
            remember_tiles(tx, run, ty);
            stretch(tx * TILE, ty * TILE, (run - tx) * TILE, TILE);
            if (display_rect(tx, run, ty, rects[count]))
                count++;
            tx = run;
        }
    }
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    if (SDL_MUSTLOCK(tmp_screen))
        SDL_UnlockSurface(tmp_screen);
    // Nothing changed, nothing sent: sdl12-compat presents its whole window
    // through SDL2's renderer at every update, even an empty one.
    if (view.repaint) {
        view.repaint = false;
        SDL_Flip(screen);
    } else if (count) {
        SDL_UpdateRects(screen, count, rects);
    }
}
#endif

// SDL's unsigned 16-bit event position, widened as it is, in game pixels.
bool pointer_at(Uint16 wx, Uint16 wy, Sint32 &x, Sint32 &y)
{
#ifdef QC_OWN_WINDOW
    if (!plain_window() || view.settling)
        return game_pixel(wx, wy, x, y);
#endif
    x = wx;
    y = wy;
    return true;
}

#ifdef QC_ONLINE_PLAY
// The relay is asked before SDL starts, so that a refusal opens no window.
void start_online(const Options &options)
{
    char why[512];
    if (options.host_url) {
        // two direct calls: the page's build (Asyncify) follows no function
        // pointer to the sleeps of the link's start
        if (options.open)
            online.link = online_host_open(options.host_url, why, sizeof why);
        else
            online.link = online_host(options.host_url, why, sizeof why);
        online.host = true;
    } else if (options.join_url) {
        // a quick match that found nobody hosts a room of its own
        online.link = online_join(options.join_url, options.join_code, why, sizeof why);
        online.host = online.link && online_hosting(online.link);
    } else {
        return;
    }
    if (!online.link) {
        fprintf(stderr, "quarryclash: %s\n", why);
        exit(ONLINE_REFUSED_STATUS);
    }
}

void update_title()
{
    char title[128];
    if (online.host && online_host_title(online.link, title, sizeof title))
        SDL_WM_SetCaption(title, "Quarry Clash");
}

// After every present: the frame the host's window shows goes to its guest.
void send_picture()
{
    if (online.link && online.host)
        online_host_picture(online.link, static_cast<const unsigned short *>(tmp_screen->pixels), tmp_screen->pitch);
}

// The guest does not run the game: it shows the host's latest picture in
// the same window (scaled as the game's would be) and sends its controls of
// player 2 once a frame. Control+C or closing the window leaves the room;
// the host plays on.
void run_guest()
{
    static Uint16 picture[GAME_W * GAME_H];
    char text[512], code[64];
    online_room_code(online.link, code, sizeof code);
    snprintf(text, sizeof text, "Quarry Clash - guest in room %s", code);
    SDL_WM_SetCaption(text, "Quarry Clash");
    SDL_FillRect(tmp_screen, NULL, 0);
    for (;;) {
        int quit = wzUpdateInput();
        int buttons = (pad[PAD_X] ? 1 : 0) | (pad[PAD_Y] ? 2 : 0) | (pad[PAD_B] ? 4 : 0);
        int down = (SDL_GetMouseState(0, 0) & SDL_BUTTON(1)) ? 1 : 0;
        online_guest_input(online.link, buttons, online.pointer_inside ? 1 : 0, down, mouse.x, mouse.y);
        if (online_guest_picture(online.link, picture)) {
            for (int y = 0; y < GAME_H; y++)
                memcpy(static_cast<Uint8 *>(tmp_screen->pixels) + y * tmp_screen->pitch, &picture[y * GAME_W],
                       GAME_W * 2);
        }
        wzUpdateScreen();
        if (quit)
            exit(0);
        if (online_guest_ended(online.link, text, sizeof text)) {
            fprintf(stderr, "quarryclash: %s\n", text);
            exit(0);
        }
        SDL_Delay(5);
    }
}
#endif

}  // namespace

void wzPlayerPadShown(int player)
{
#ifdef QC_ONLINE_PLAY
    online.pad_shown = player;
#else
    (void)player;
#endif
}

void wzSetArguments(int argc, char **argv)
{
#ifdef QC_ONLINE_PLAY
    arg_count = argc;
    arg_values = argv;
#else
    (void)argc;
    (void)argv;
#endif
}

void wzInit()
{
    keep_standard_streams_open();
#ifdef QC_ONLINE_PLAY
    Options options = read_arguments();
    start_online(options);
#endif
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
        exit(1);
    }
    atexit(Terminate);

    SDL_ShowCursor(SDL_DISABLE);

#ifdef QC_OWN_WINDOW
    open_display(options);
#else
    screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE | SDL_DOUBLEBUF);
#endif
    if (!screen) {
        fprintf(stderr, "Couldn't set 320x240x16 video mode: %s\n", SDL_GetError());
        exit(2);
    }

    tmp_screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!tmp_screen) {
        // every frame is drawn into it: without it there is no game
        fprintf(stderr, "Couldn't create 320x240x16 surface: %s\n", SDL_GetError());
        exit(2);
    }

    joy = SDL_JoystickOpen(0);
    if (!joy)
        fprintf(stderr, "Couldn't open joystick 0: %s\n", SDL_GetError());
#ifdef QC_OWN_WINDOW
    open_gamepads();
#endif

    TTF_Init();
#ifdef QC_ONLINE_PLAY
    if (online.link && online.host)
        update_title();
    if (online.link && !online.host)
        run_guest();
#endif
}

void wzUpdateScreen()
{
#ifdef QC_OWN_WINDOW
    // the original window keeps the original present
    if (!plain_window()) {
        present_scaled();
        send_picture();
        return;
    }
#endif
    SDL_BlitSurface(tmp_screen, NULL, screen, NULL);
    SDL_Flip(screen);
#ifdef QC_ONLINE_PLAY
    send_picture();
#endif
}

#ifdef QC_HANDHELD
// The Wiz has no shell to fall back to, so its menu program takes over this
// process. SDL_Quit comes first because nothing of ours runs after a
// successful execl; if execl fails, the exit just carries on.
void Terminate()
{
    SDL_Quit();
    int ignored = chdir(QC_MENU_DIR);
    (void)ignored;
    execl(QC_MENU_DIR "/gp2xmenu", QC_MENU_DIR "/gp2xmenu", (char *)0);
}
#else
void Terminate()
{
#ifdef QC_ONLINE_PLAY
    // a guest that leaves says so; the relay tells a host's guest
    online_close(online.link);
    online.link = 0;
#endif
    SDL_Quit();
}
#endif

int wzUpdateInput()
{
    int quit = 0;
    keys = SDL_GetKeyState(NULL);
#ifdef QC_ONLINE_PLAY
    bool hosting = online.link && online.host;
    if (hosting) {
        online_host_input(online.link, &online.guest);
        update_title();
        mouse = online.host_mouse;
    }
#endif

    // Presses first: they need the held flags of the previous call, which the
    // second loop overwrites.
    for (int i = 0; i < 8; i++)
        pad[i + PAD_PRESSED] = (source_down(i) && !pad[i]) ? 1 : 0;
    for (int i = 0; i < 8; i++)
        pad[i] = source_down(i);

    mouse.released = 0;
    mouse.pressed = 0;

#ifdef QC_OWN_WINDOW
    // a switch or a new size is made once the queue is empty
    bool toggle = false;
    int resize_w = 0, resize_h = 0;
#endif
    Sint32 x = 0, y = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_c && (event.key.keysym.mod & KMOD_CTRL))
                quit = 1;
#ifdef QC_OWN_WINDOW
            if (event.key.keysym.sym == SDLK_F11 ||
                ((event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) &&
                 (event.key.keysym.mod & KMOD_ALT)))
                toggle = !toggle;
#endif
            break;
        case SDL_MOUSEMOTION:
            // counted as a touch even with no button down: the game follows
            // the position only
            if (!pointer_at(event.motion.x, event.motion.y, x, y)) {
#ifdef QC_ONLINE_PLAY
                online.pointer_inside = false;
#endif
                break;
            }
#ifdef QC_ONLINE_PLAY
            online.pointer_inside = true;
#endif
            mouse.x = x;
            mouse.y = y;
            mouse.held = 1;
            mouse.pressed = 0;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT && pointer_at(event.button.x, event.button.y, x, y)) {
                mouse.pressed = mouse.held ? 0 : 1;
                mouse.held = 1;
                mouse.x = x;
                mouse.y = y;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && pointer_at(event.button.x, event.button.y, x, y)) {
                mouse.x = x;
                mouse.y = y;
                mouse.released = 1;
                mouse.held = 0;
            }
            break;
#ifdef QC_ONLINE_PLAY
        case SDL_ACTIVEEVENT:
            if (event.active.state & SDL_APPMOUSEFOCUS)
                online.pointer_inside = event.active.gain != 0;
            break;
#endif
#ifdef QC_OWN_WINDOW
        case SDL_VIDEORESIZE:
            resize_w = event.resize.w;
            resize_h = event.resize.h;
            break;
        case SDL_JOYBUTTONDOWN:
            if (start_button(event.jbutton.which, event.jbutton.button))
                quit = 1;
            break;
#endif
#ifdef QC_HANDHELD
        case SDL_JOYBUTTONDOWN:
            if (event.jbutton.button == BUTTON_MENU)
                quit = 1;
            break;
#endif
        case SDL_QUIT:
            quit = 1;
            break;
        default:
            break;
        }
    }
#ifdef QC_ONLINE_PLAY
    if (hosting) {
        online.host_mouse = mouse;
        if (online.guest.guest_in && online.pad_shown == 2) {
            mouse.x = online.guest.x;
            mouse.y = online.guest.y;
            mouse.held = online.guest.pointer_seen ? 1 : 0;
            mouse.pressed = 0;
            mouse.released = 0;
        }
    }
#endif
#ifdef QC_OWN_WINDOW
    if (view.settle_passes > 0)
        view.settle_passes--;
    if (resize_w)
        resize_window(resize_w, resize_h);
    if (toggle)
        toggle_full_screen();
#endif
    return quit;
}

int wzLoadImage(int slot, const char *path)
{
    // without a video mode there is no display format, and SDL's conversion
    // would read through its missing video device
    if (!valid_slot(slot) || !path || !SDL_GetVideoSurface())
        return 0;
    SDL_Surface *loaded = IMG_Load(path);
    if (!loaded)
        return 0;
    // convert before letting go of the old image, so that a failed
    // conversion leaves the slot as it was
    SDL_Surface *converted = SDL_DisplayFormatAlpha(loaded);
    SDL_FreeSurface(loaded);
    if (!converted)
        return 0;
    if (image[slot].surface)
        SDL_FreeSurface(image[slot].surface);
    image[slot].surface = converted;
    return 1;
}

void wzDisplayImage(int slot, int x, int y)
{
    if (!valid_slot(slot) || !image[slot].surface)
        return;
    SDL_Surface *img = image[slot].surface;
    SDL_Rect dst = {Sint16(x), Sint16(y), Uint16(img->w), Uint16(img->h)};
    SDL_BlitSurface(img, NULL, tmp_screen, &dst);
}

void wzDisplayImagePart(int slot, int x, int y, int width, int height, int src_x, int src_y)
{
    if (!valid_slot(slot) || !image[slot].surface)
        return;
    SDL_Rect src = {Sint16(src_x), Sint16(src_y), Uint16(width), Uint16(height)};
    SDL_Rect dst = {Sint16(x), Sint16(y), Uint16(width), Uint16(height)};
    SDL_BlitSurface(image[slot].surface, &src, tmp_screen, &dst);
}

#ifdef QC_OWN_TERMINATE_HANDLER
// The handheld program carries its own copy of the C++ runtime (the device's
// is too old), and the runtime's default terminate handler alone drags its
// name demangler into the link, just to pretty-print the type of an exception
// nobody caught: about 47 KB of a 90 KB program. The game throws nothing; all
// that could end here is a failed allocation. This handler gives the same
// report with the type's name left mangled ("St9bad_alloc"), then aborts as
// the runtime's does. Defining it here keeps the runtime's one out.
namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    // a second terminate from inside this one (say, a failing what())
    static bool entered = false;
    if (entered) {
        fputs("terminate called recursively\n", stderr);
        abort();
    }
    entered = true;

    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type) {
        fputs("terminate called without an active exception\n", stderr);
        abort();
    }
    fprintf(stderr, "terminate called after throwing an instance of '%s'\n", type->name());
    try {
        throw;
    } catch (const std::exception &e) {
        fprintf(stderr, "  what():  %s\n", e.what());
    } catch (...) {
    }
    abort();
}

}  // namespace __gnu_cxx
#endif
