// What hostio.cpp's desktop variant hands to the files beside it, one job a
// file. The handheld variant needs none of them and compiles hostio.cpp
// alone.
//
//   command_line.cpp  the arguments, read before SDL starts
//   window.cpp        the Linux and Windows programs' own window: its size
//                     and scale, full screen, the enlarged present and the
//                     pointer in game pixels
//   gamepads.cpp      the pads of those two programs
//   page.cpp          the web page's stand-in for the last two: the page
//                     scales the canvas and the browser owns the pads
//   online_play.cpp   --host and --join around the link of online_link.h
//
// Plain functions in a namespace of their own, so that no name of the game's
// can meet them; their state lives in each file.
#ifndef QUARRYCLASH_DESKTOP_H
#define QUARRYCLASH_DESKTOP_H

#include <SDL.h>

namespace desktop {

const int GAME_W = 320;
const int GAME_H = 240;
// past this a window would not fit any screen made yet
const int MAX_SCALE = 32;

// ---- command_line.cpp ------------------------------------------------------

struct Options {
    int scale;  // 0: the largest that fits the screen
    bool fullscreen;
    const char *host_url;  // --host: play online, player 2 from a guest
    bool open;             // --open: the host's room is anyone's (a quick match's)
    const char *join_url;  // --join: be that guest, in the room of join_code
    const char *join_code;
};

void keep_arguments(int argc, char **argv);
// Ends the process on a bad argument or --help, before any window opens.
Options read_arguments();

// ---- window.cpp, page.cpp --------------------------------------------------

// Sets screen (null if SDL refused every mode) and returns true; false
// leaves the plain 320x240 mode to hostio.cpp.
bool open_window(const Options &options);
// True when the window presented tmp_screen itself; false: the plain copy
// and flip.
bool present_window();
// The window's pixel in game pixels; false where the game has none (the
// border, SDL's own pointer moves after a switch).
bool window_pointer(Uint16 wx, Uint16 wy, Sint32 &x, Sint32 &y);
// Every event goes past the window first, which takes what is its own;
// window_input_ends carries out what it asked for once the queue is empty.
void window_event(const SDL_Event &event);
void window_input_ends();
// The library under the program is sdl12-compat (SDL 2 under an SDL 1.2
// face), not SDL 1.2 itself.
bool sdl12_compat();

// ---- gamepads.cpp, page.cpp ------------------------------------------------

void open_gamepads();
bool gamepad_holds(int entry);
// Start on one of our pads: a quit.
bool start_button(int which, int number);

// ---- online_play.cpp -------------------------------------------------------

// Asks the relay before SDL starts; ends the process on a refusal.
void start_online(const Options &options);
// Once SDL is up: the host's title; a guest stays in its own loop and never
// returns.
void online_started();
void online_pad_shown(int player);
// -1 when the entry is not the guest's; else whether the guest holds it.
int guest_button(int entry);
void online_input_begins();
void online_pointer_over(bool over);
void online_input_ends();
void online_frame_shown();
void online_leave();

}  // namespace desktop

#endif
