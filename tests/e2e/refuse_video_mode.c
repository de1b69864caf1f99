/* Preloaded into the game to make the display refuse its video mode, which a
 * real X server never does for a 320x240 window. It names the mode it was
 * asked for in SDL's error text, so the game's message shows both. */
#include <SDL.h>

#include <stdio.h>

SDL_Surface *SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    char why[160];
    snprintf(why, sizeof why, "refused by the test stand-in for %dx%dx%d, flags 0x%08x", width, height, bpp,
             (unsigned)flags);
    SDL_SetError("%s", why);
    return NULL;
}
