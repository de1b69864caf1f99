/*
    SDL - Simple DirectMedia Layer
    Configuration for WebAssembly in a web page, built with Emscripten's emcc
    by the game's ports/web/deps.sh (SDL's configure knows no such host).
*/

#ifndef _SDL_config_emscripten_h
#define _SDL_config_emscripten_h

#include "SDL_platform.h"

/* Emscripten's C library (musl) has everything SDL asks of a libc */
#include <stdarg.h>
#include <stdint.h>

#define SIZEOF_VOIDP 4
#define HAVE_LIBC 1
#define HAVE_SYS_TYPES_H 1
#define HAVE_STDIO_H 1
#define STDC_HEADERS 1
#define HAVE_STDLIB_H 1
#define HAVE_STDARG_H 1
#define HAVE_MALLOC_H 1
#define HAVE_MEMORY_H 1
#define HAVE_STRING_H 1
#define HAVE_STRINGS_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_STDINT_H 1
#define HAVE_CTYPE_H 1
#define HAVE_MATH_H 1
#define HAVE_SIGNAL_H 1
#define HAVE_MALLOC 1
#define HAVE_CALLOC 1
#define HAVE_REALLOC 1
#define HAVE_FREE 1
#define HAVE_GETENV 1
#define HAVE_PUTENV 1
#define HAVE_UNSETENV 1
#define HAVE_QSORT 1
#define HAVE_ABS 1
#define HAVE_BCOPY 1
#define HAVE_MEMSET 1
#define HAVE_MEMCPY 1
#define HAVE_MEMMOVE 1
#define HAVE_MEMCMP 1
#define HAVE_STRLEN 1
#define HAVE_STRDUP 1
#define HAVE_INDEX 1
#define HAVE_RINDEX 1
#define HAVE_STRCHR 1
#define HAVE_STRRCHR 1
#define HAVE_STRSTR 1
#define HAVE_STRTOL 1
#define HAVE_STRTOUL 1
#define HAVE_STRTOLL 1
#define HAVE_STRTOULL 1
#define HAVE_STRTOD 1
#define HAVE_ATOI 1
#define HAVE_ATOF 1
#define HAVE_STRCMP 1
#define HAVE_STRNCMP 1
#define HAVE_STRCASECMP 1
#define HAVE_STRNCASECMP 1
#define HAVE_SSCANF 1
#define HAVE_SNPRINTF 1
#define HAVE_VSNPRINTF 1
#define HAVE_SETJMP 1
#define HAVE_CLOCK_GETTIME 1

/* A page has one thread here (no SharedArrayBuffer asked for), no sound
   the game uses, no joystick and no CD: the stubs and dummies. Sound and
   joysticks still start (a program may ask SDL_Init for them and must not
   fail): the dummy sound driver without SDL_AUDIODRIVER, which a page
   cannot set, and no joystick to open */
#define SDL_AUDIO_DRIVER_DUMMY 1
#define SDL_AUDIO_DRIVER_DUMMY_ALWAYS 1
#define SDL_CDROM_DISABLED 1
#define SDL_JOYSTICK_DUMMY 1
#define SDL_LOADSO_DISABLED 1
#define SDL_THREADS_DISABLED 1

/* SDL_Delay hands the page back to the browser (src/timer/emscripten) */
#define SDL_TIMER_EMSCRIPTEN 1

/* The screen is a 2D canvas of the page (src/video/canvas); the dummy
   driver stays for SDL_VIDEODRIVER=dummy */
#define SDL_VIDEO_DRIVER_CANVAS 1
#define SDL_VIDEO_DRIVER_DUMMY 1

#endif /* _SDL_config_emscripten_h */
