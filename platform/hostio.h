// The platform layer: SDL start-up and shutdown, the display and the
// off-screen surface, per-frame input sampling and the image table.
// One source, two variants: the desktop (keyboard and mouse) and the GP2X Wiz
// handheld (joystick 0 buttons and touch screen), chosen by QC_HANDHELD.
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
    // pad[i + PAD_PRESSED] is 1 in the one frame in which button i went down
    PAD_PRESSED = 16,
    PAD_SIZE = 24
};

// The stylus (touch screen) or the mouse, as last reported.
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

extern SDL_Surface *screen;      // the display, 320x240x16
extern SDL_Surface *tmp_screen;  // the off-screen RGB565 surface all drawing goes to
extern SDL_Joystick *joy;        // joystick 0, or null
extern Uint8 *keys;              // SDL's keyboard state, set by wzUpdateInput
extern Uint8 pad[PAD_SIZE];
extern MouseState mouse;
extern ImageSlot image[IMAGE_SLOTS];

void wzInit();
void wzUpdateScreen();
void Terminate();

// Samples the eight buttons into pad, drains the event queue into mouse;
// returns 1 when a quit was requested during this call.
int wzUpdateInput();

int wzLoadImage(int slot, const char *path);
void wzDisplayImage(int slot, int x, int y);
void wzDisplayImagePart(int slot, int x, int y, int width, int height, int src_x, int src_y);

#endif
