// The own window of the Linux and Windows programs. The game draws 320x240;
// here that picture is enlarged k times onto a window sized to the screen,
// centred with a black border in any other size the player drags it to, and
// taken to full screen and back. The pointer's window pixels are turned back
// into game pixels. A window of k = 1 is the original one and keeps the
// original present.
#include "desktop.h"
#include "hostio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace desktop {

namespace {

const Uint32 ORIGINAL_FLAGS = SDL_SWSURFACE | SDL_DOUBLEBUF;
const Uint32 WINDOW_FLAGS = SDL_SWSURFACE | SDL_RESIZABLE;
const Uint32 FULL_FLAGS = SDL_SWSURFACE | SDL_FULLSCREEN;
// The picture is compared with what the display shows in tiles: most of a
// frame is the last one again, and only what changed is enlarged and sent.
const int TILE = 16;
const int TILES_X = GAME_W / TILE;
const int TILES_Y = GAME_H / TILE;

// F11, and Return or the keypad's Enter with Alt, switch to full screen and
// back.
const int SWITCH_KEYS = 3;
const SDLKey SWITCH_KEY[SWITCH_KEYS] = {SDLK_F11, SDLK_RETURN, SDLK_KP_ENTER};

struct View {
    int desktop_w, desktop_h;  // 0 when SDL does not know
    int desktop_bpp;
    int k, left, top;          // game pixel (x, y) is the k x k block at left + kx, top + ky
    bool full;
    bool screenless;           // the dummy driver: no screen to fill or to fit
    int window_w, window_h;    // the window to go back to from full screen
    Uint32 window_flags;
    bool repaint;              // the whole display, border and all, at the next present
    // After a switch SDL itself moves the pointer (to the screen's centre
    // going full screen), and the window that comes back reports where the
    // pointer rests: none of those positions is the player's. Which ones
    // they are: switch_report.
    bool settling, settle_seen;
    int settle_passes;
    int settle_x, settle_y;
    Uint32 lut[65536];         // RGB565 to the display's format, where it differs
    bool lut_for_display;
    Uint16 shown[GAME_W * GAME_H];
    // asked for in this pass's events, made once the queue is empty
    bool toggle;
    int resize_w, resize_h;
    bool switch_down[SWITCH_KEYS];  // seen going down, not yet up
    // tiles enlarged into the display but not yet handed to SDL, a bit a
    // column (sdl12-compat's sends are paced: see send_waits)
    Uint32 unsent[TILES_Y];
    bool paced;
    Uint32 sent_at;  // SDL_GetTicks() when the last send ended
    float send_ms;   // what a send takes, on average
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

#ifdef _WIN32
// Windows goes full screen at the desktop's own depth. At 16 bits it would
// change the whole display's depth to show the mode, and under Wine such a
// display widens the picture by plain shifts (white as 0xF8FCF8) where the
// window, whose 16-bit picture GDI copies onto the desktop, shows white as
// 0xFFFFFF. At the desktop's depth the picture goes through our table
// instead, which widens as GDI does.
int full_depth()
{
    return view.desktop_bpp > 8 ? view.desktop_bpp : 16;
}

// 5 or 6 bits to 8 as GDI does: the top bits again below, so that the
// largest value is 0xFF.
Uint8 widened(int value, int bits)
{
    return Uint8((value << (8 - bits)) | (value >> (2 * bits - 8)));
}
#else
// SDL widens the 16-bit picture itself on X, with plain shifts: the table
// does the same.
int full_depth()
{
    return 16;
}

Uint8 widened(int value, int bits)
{
    return Uint8(value << (8 - bits));
}
#endif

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
            view.lut[p] = SDL_MapRGB(screen->format, widened(p >> 11, 5), widened((p >> 5) & 0x3F, 6),
                                     widened(p & 0x1F, 5));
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
    int depth = (flags & SDL_FULLSCREEN) ? full_depth() : 16;
    SDL_Surface *made = SDL_SetVideoMode(w, h, depth, flags);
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
    SDL_GetMouseState(&view.settle_x, &view.settle_y);
}

#ifdef _WIN32
// Windows (Wine, measured) moves the pointer to the screen's centre a
// moment after the switch, and its window that comes back moves on for a
// while, reporting the resting pointer at each new place. SDL 1.2 tells none
// of that from the player's moves: the positions of the first fifth of a
// second are taken for the system's, and the last of them until the pointer
// leaves it.
bool switch_report(int wx, int wy)
{
    if (!view.settle_seen || view.settle_passes > 0 || (wx == view.settle_x && wy == view.settle_y)) {
        view.settle_seen = true;
        view.settle_x = wx;
        view.settle_y = wy;
        return true;
    }
    return false;
}
#else
// On X, SDL has moved the pointer by the time the switch returns and knows
// where it left it (start_settling asks); what comes of the switch later is
// reported at that very place. The real SDL 1.2 sends no motion at all to
// where it believes the pointer already is, so after leaving full screen
// often nothing comes: a time of grace would swallow the player's first
// move, a tap of a touch screen or a pen being one single jump.
bool switch_report(int wx, int wy)
{
    return wx == view.settle_x && wy == view.settle_y;
}
#endif

bool switch_key(const SDL_keysym &key)
{
    return key.sym == SDLK_F11 || ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT));
}

void note_switch_key(SDLKey sym, bool down)
{
    for (int i = 0; i < SWITCH_KEYS; i++)
        if (sym == SWITCH_KEY[i])
            view.switch_down[i] = down;
}

// When the window gets the keyboard back (after a switch), the real SDL 1.2
// takes the keys' state afresh from X, with no event; a switch key that was
// down at that moment stays down for SDL once its release has gone to
// another window, or came before, and SDL then drops the next press of it as
// no change: a quick tap right after coming back did nothing. A switch key
// that SDL holds down but that this window never saw go down is let go
// again. (SDL 1.2 has no call for it: its state is the array SDL_GetKeyState
// gives.)
void forget_unseen_switch_keys()
{
    Uint8 *state = SDL_GetKeyState(0);
    for (int i = 0; i < SWITCH_KEYS; i++)
        if (state && state[SWITCH_KEY[i]] && !view.switch_down[i])
            state[SWITCH_KEY[i]] = 0;
}

// The first mode: full screen, or a window of k; the original window when
// SDL refuses those.
void open_display(const Options &options)
{
    char driver[32];
    view.paced = sdl12_compat();
    view.screenless = !SDL_VideoDriverName(driver, sizeof driver) || strcmp(driver, "dummy") == 0;
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    view.desktop_w = info ? info->current_w : 0;
    view.desktop_h = info ? info->current_h : 0;
    view.desktop_bpp = info && info->vfmt ? info->vfmt->BitsPerPixel : 0;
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
        if (switch_report(wx, wy))
            return false;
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

// sdl12-compat shows any update by drawing its whole window again through
// SDL2's renderer, whatever rectangles it was given. Without a graphics card
// (Xvfb, a virtual machine: Mesa draws on the processor) that costs 1 to 4 ms
// a frame at 1280x960 or 1920x1080, in every pass of the battle, and the
// game's pace is its passes. So there the enlarged tiles are handed to SDL
// only once the last send is old enough: sixteen times what a send costs,
// and never longer than 16 ms (a 60 Hz refresh), after which the next pass
// sends every tile enlarged meanwhile. Where sending is cheap (a graphics
// card) every frame still goes out at once. A game stopped between passes,
// as the tests step it frame by frame, finds the wait over at every pass:
// each pass's frame is on screen when the pass ends.
const int SEND_SHARE = 16;
const Uint32 LONGEST_WAIT_MS = 16;

bool send_waits()
{
    if (!view.paced)
        return false;
    Uint32 wait = Uint32(view.send_ms * SEND_SHARE);
    if (wait > LONGEST_WAIT_MS)
        wait = LONGEST_WAIT_MS;
    return SDL_GetTicks() - view.sent_at < wait;
}

// The unsent tiles as runs along each row.
void send_tiles()
{
    SDL_Rect rects[TILES_X * TILES_Y];
    int count = 0;
    for (int ty = 0; ty < TILES_Y; ty++) {
        int tx = 0;
        while (tx < TILES_X) {
            if (!(view.unsent[ty] & (1u << tx))) {
                tx++;
                continue;
            }
            int run = tx + 1;
            while (run < TILES_X && (view.unsent[ty] & (1u << run)))
                run++;
            if (display_rect(tx, run, ty, rects[count]))
                count++;
            tx = run;
        }
        view.unsent[ty] = 0;
    }
    // nothing changed, nothing sent: sdl12-compat would draw its whole
    // window again even for an empty update
    if (!count)
        return;
    Uint32 start = SDL_GetTicks();
    SDL_UpdateRects(screen, count, rects);
    if (!view.paced)
        return;
    // sdl12-compat leaves an update to be drawn in the next SDL_Delay: one
    // of 0 ms draws it now, so that its time is counted with the update's.
    // SDL_GetTicks counts whole milliseconds; the average of many sends
    // comes out right all the same.
    SDL_Delay(0);
    view.sent_at = SDL_GetTicks();
    view.send_ms += (float(view.sent_at - start) - view.send_ms) / 8;
}

// The scaled present: the tiles that differ from what the display holds are
// enlarged into it, and sent as runs along each row, so an unchanged frame
// costs a comparison of 150 KB and no update at all.
void present_scaled()
{
    if (view.repaint)
        SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 0, 0, 0));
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
            for (int t = tx; t < run; t++)
                view.unsent[ty] |= 1u << t;
            tx = run;
        }
    }
    if (SDL_MUSTLOCK(screen))
        SDL_UnlockSurface(screen);
    if (SDL_MUSTLOCK(tmp_screen))
        SDL_UnlockSurface(tmp_screen);
    if (view.repaint) {
        view.repaint = false;
        for (int ty = 0; ty < TILES_Y; ty++)
            view.unsent[ty] = 0;
        SDL_Flip(screen);
        view.sent_at = SDL_GetTicks();
    } else if (!send_waits()) {
        send_tiles();
    }
}

}  // namespace

bool open_window(const Options &options)
{
    // the game's name until online play names a room (left unset, X shows
    // no title at all and Windows "SDL_app")
    SDL_WM_SetCaption("Quarry Clash", "Quarry Clash");
    open_display(options);
    return true;
}

bool present_window()
{
    // the original window keeps the original present
    if (plain_window())
        return false;
    present_scaled();
    return true;
}

bool window_pointer(Uint16 wx, Uint16 wy, Sint32 &x, Sint32 &y)
{
    if (!plain_window() || view.settling)
        return game_pixel(wx, wy, x, y);
    x = wx;
    y = wy;
    return true;
}

void window_event(const SDL_Event &event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        if (switch_key(event.key.keysym))
            view.toggle = !view.toggle;
        note_switch_key(event.key.keysym.sym, true);
        break;
    case SDL_KEYUP:
        note_switch_key(event.key.keysym.sym, false);
        break;
    case SDL_VIDEORESIZE:
        view.resize_w = event.resize.w;
        view.resize_h = event.resize.h;
        break;
    case SDL_VIDEOEXPOSE:
        // What the system shows of the window is gone (covered, moved off
        // the screen): the present sends only changed tiles, and on a still
        // screen nothing would change.
        view.repaint = true;
        break;
    case SDL_ACTIVEEVENT:
        // back from an icon: the same, where the system sends no expose
        if ((event.active.state & SDL_APPACTIVE) && event.active.gain)
            view.repaint = true;
        break;
    default:
        break;
    }
}

void window_input_ends()
{
    bool toggle = view.toggle;
    int resize_w = view.resize_w, resize_h = view.resize_h;
    view.toggle = false;
    view.resize_w = 0;
    view.resize_h = 0;
    forget_unseen_switch_keys();
    if (view.settle_passes > 0)
        view.settle_passes--;
    if (resize_w)
        resize_window(resize_w, resize_h);
    if (toggle)
        toggle_full_screen();
}

bool sdl12_compat()
{
    const SDL_version *v = SDL_Linked_Version();
    return v && v->major == 1 && v->minor == 2 && v->patch >= 50;
}

}  // namespace desktop
