/* Prints the version of the SDL 1.2 that a program linked like the game
 * loads here, and the file it comes from: "1.2.15 /usr/lib/.../libSDL-1.2.so.0".
 * LD_LIBRARY_PATH decides which one that is; the rig checks that the game has
 * the same file mapped. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <SDL.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    const SDL_version *v = SDL_Linked_Version();
    Dl_info info;
    char path[PATH_MAX];
    if (!dladdr((void *)SDL_Linked_Version, &info) || !info.dli_fname
        || !realpath(info.dli_fname, path)) {
        fprintf(stderr, "sdl_version: cannot tell which file SDL_Linked_Version is in\n");
        return 1;
    }
    printf("%d.%d.%d %s\n", v->major, v->minor, v->patch, path);
    return 0;
}
