/*
    SDL - Simple DirectMedia Layer
    Video driver for a 2D canvas of a web page (WebAssembly, Emscripten).
*/
#include "SDL_config.h"

#ifndef _SDL_canvasvideo_h
#define _SDL_canvasvideo_h

#include "../SDL_sysvideo.h"

/* Hidden "this" pointer for the video functions */
#define _THIS	SDL_VideoDevice *this

/* Private display data: the screen's pixels live in SDL's memory; the
   canvas gets a copy of each updated rectangle */
struct SDL_PrivateVideoData {
	int w, h;
	void *buffer;
};

/* The page's events, queued by the canvas's listeners until SDL pumps */
extern void CANVAS_PumpEvents(_THIS);
extern void CANVAS_InitOSKeymap(_THIS);

#endif /* _SDL_canvasvideo_h */
