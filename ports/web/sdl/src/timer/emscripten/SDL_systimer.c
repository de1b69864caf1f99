/*
    SDL - Simple DirectMedia Layer
    Timer for WebAssembly in a web page (Emscripten).

    A page cannot block: a loop that waits in SDL_Delay must give the browser
    its turn, or nothing is drawn and no input arrives. SDL_Delay therefore
    sleeps through emscripten_sleep, which needs the program linked with
    -sASYNCIFY: the call unwinds the stack to the browser and resumes after
    the time has passed, so a blocking main loop runs as written.

    A page may hold the program between two frames, for a test that plays
    it pass by pass or a measurement: while Module.frameLimit is a number
    and the canvas driver's Module.framesPresented has reached it, SDL_Delay
    keeps giving the page its turn before it sleeps. A game loop that ends
    each pass with a frame and a delay thus stops right after a frame, and
    that frame is on the canvas.

    There are no threads, so SDL's timer callbacks run from SDL_Delay's
    caller as in SDL's other single-threaded ports (SDL_ThreadedTimerCheck
    is not used; SDL_SetTimer is refused).
*/
#include "SDL_config.h"

#ifdef SDL_TIMER_EMSCRIPTEN

#include <emscripten.h>

#include "SDL_timer.h"
#include "../SDL_timer_c.h"

static double start_ms;

void SDL_StartTicks(void)
{
	start_ms = emscripten_get_now();
}

Uint32 SDL_GetTicks(void)
{
	return (Uint32)(emscripten_get_now() - start_ms);
}

/* (a held program's last frame goes onto the canvas at once: the canvas
   driver otherwise puts it there only before the browser's next paint, and
   the page holds the program to read the canvas) */
EM_JS(int, page_holds, (void), {
	var limit = Module['frameLimit'];
	if (typeof limit !== 'number' || (Module['framesPresented'] || 0) < limit) return 0;
	if (Module['canvasDriver']) Module['canvasDriver'].flush();
	return 1;
});

void SDL_Delay(Uint32 ms)
{
	while ( page_holds() ) {
		emscripten_sleep(1);
	}
	emscripten_sleep(ms);
}

int SDL_SYS_TimerInit(void)
{
	return(0);
}

void SDL_SYS_TimerQuit(void)
{
}

int SDL_SYS_StartTimer(void)
{
	SDL_SetError("Timers not implemented in a web page");
	return(-1);
}

void SDL_SYS_StopTimer(void)
{
}

#endif /* SDL_TIMER_EMSCRIPTEN */
