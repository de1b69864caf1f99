// Online play from the platform layer's side, in the desktop programs and
// the page.
#include "desktop.h"
#include "hostio.h"
#include "online_link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace desktop {

namespace {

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
    char text[512];
    SDL_FillRect(tmp_screen, NULL, 0);
    for (;;) {
        if (online_guest_title(online.link, text, sizeof text))
            SDL_WM_SetCaption(text, "Quarry Clash");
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

}  // namespace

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

void online_started()
{
    if (online.link && online.host)
        update_title();
    if (online.link && !online.host)
        run_guest();
}

void online_pad_shown(int player)
{
    online.pad_shown = player;
}

int guest_button(int entry)
{
    if (!guest_owns(entry))
        return -1;
    return (online.guest.buttons & guest_bit(entry)) ? 1 : 0;
}

// The host's pointer is its own again for the events of this pass.
void online_input_begins()
{
    if (online.link && online.host) {
        online_host_input(online.link, &online.guest);
        update_title();
        mouse = online.host_mouse;
    }
}

void online_pointer_over(bool over)
{
    online.pointer_inside = over;
}

// The host's pointer is kept aside; while player 2's pad is up the game sees
// the guest's.
void online_input_ends()
{
    if (online.link && online.host) {
        online.host_mouse = mouse;
        if (online.guest.guest_in && online.pad_shown == 2) {
            mouse.x = online.guest.x;
            mouse.y = online.guest.y;
            mouse.held = online.guest.pointer_seen ? 1 : 0;
            mouse.pressed = 0;
            mouse.released = 0;
        }
    }
}

void online_frame_shown()
{
    send_picture();
}

void online_leave()
{
    // a guest that leaves says so; the relay tells a host's guest
    online_close(online.link);
    online.link = 0;
}

}  // namespace desktop
