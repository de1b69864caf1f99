// All the game's contact with SDL's set-up, display and input, and its only
// globals. hostio.cpp serves both targets: QC_HANDHELD swaps in the Wiz's
// buttons and exit handler. The desktop programs add jobs of their own, each
// in a file beside it (desktop.h): those that own a window (not the web page)
// size it to the screen, enlarge the 320x240 picture, go full screen and take
// gamepads; all of them read the command line and play online. The game sees
// none of that: it draws into tmp_screen and reads the pointer in its own
// pixels.
#ifndef QUARRYCLASH_HOSTIO_H
#define QUARRYCLASH_HOSTIO_H

#include <SDL.h>

enum {
    PAD_LEFT = 0,
    PAD_RIGHT = 1,
    PAD_UP = 2,
    PAD_DOWN = 3,
    PAD_A = 4,
    PAD_B = 5,
    PAD_X = 6,
    PAD_Y = 7,
    // pad[b] says held; pad[b + PAD_PRESSED] is set only in the sample where
    // b went down. Slots 8..15 are never used.
    PAD_PRESSED = 16,
    PAD_SIZE = 24
};

// Touch screen or mouse. Only x and y matter to the game; held is also set by a
// plain motion, so it does not mean a button is down.
struct MouseState {
    Uint8 held;
    Uint8 released;
    Uint8 pressed;
    Sint32 x;
    Sint32 y;
};

enum { IMAGE_SLOTS = 1024 };

struct ImageSlot {
    SDL_Surface *surface;
};

extern SDL_Surface *screen;      // the display; only wzUpdateScreen writes to it
extern SDL_Surface *tmp_screen;  // draw here, RGB565 whatever the display is
extern SDL_Joystick *joy;        // null without a joystick: check before use
extern Uint8 *keys;              // SDL's own array; null until the first wzUpdateInput
extern Uint8 pad[PAD_SIZE];
extern MouseState mouse;
extern ImageSlot image[IMAGE_SLOTS];

// The desktop program's command line, handed over before SDL_main (Windows
// reads the C runtime's own copy); wzInit reads it and ends the process on a
// bad argument, before any window opens.
void wzSetArguments(int argc, char **argv);
void wzInit();
void wzUpdateScreen();
void Terminate();

// Once per pass, no more: presses are found against the previous call, so a
// second call in the same pass would swallow them. Returns 1 if a quit came
// in since the last call.
int wzUpdateInput();

// Called by the game at the start of each pass, before wzUpdateInput: the
// pad that pass draws (0 none, 1 player 1's, 2 player 2's). Only an online
// host looks at it, to give player 2's pad to its guest's pointer and player
// 1's X to its own keyboard; it changes nothing else.
void wzPlayerPadShown(int player);

int wzLoadImage(int slot, const char *path);
void wzDisplayImage(int slot, int x, int y);
void wzDisplayImagePart(int slot, int x, int y, int width, int height, int src_x, int src_y);

#endif
