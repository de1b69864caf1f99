// The platform layer (hostio.h): start-up and shut-down, the present, the
// input of each pass and the image table, with the handheld's buttons and
// exit handler next to the desktop's. What only the desktop programs do is
// in the files of desktop.h.
#include "hostio.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>

// fcntl for the standard streams at start-up, unistd for those and for the
// handheld's hand-over (MinGW has unistd.h too, for chdir and execl)
#ifndef _WIN32
#include <fcntl.h>
#endif
#include <unistd.h>

// The desktop variant's window, gamepads, command line and online play each
// have a file of their own (desktop.h says which).
#ifdef QC_HANDHELD
#ifndef QC_MENU_DIR
#define QC_MENU_DIR "/usr/gp2x"
#endif
#else
#include "desktop.h"
#endif

#ifdef QC_OWN_TERMINATE_HANDLER
#include <cxxabi.h>
#include <exception>
#include <typeinfo>
#endif

SDL_Surface *screen;
SDL_Surface *tmp_screen;
SDL_Joystick *joy;
Uint8 *keys;
Uint8 pad[PAD_SIZE];
MouseState mouse;
ImageSlot image[IMAGE_SLOTS];

namespace {

#ifdef QC_HANDHELD
// The Wiz's controls arrive as joystick buttons; listed in PAD_ order.
const int button_of[8] = {2, 6, 0, 4, 12, 13, 14, 15};
const Uint8 BUTTON_MENU = 8;

Uint8 source_down(int entry)
{
    if (!joy)
        return 0;
    return SDL_JoystickGetButton(joy, button_of[entry]) ? 1 : 0;
}
#else
const SDLKey key_of[8] = {SDLK_LEFT, SDLK_RIGHT, SDLK_UP, SDLK_DOWN, SDLK_s, SDLK_c, SDLK_x, SDLK_d};

Uint8 source_down(int entry)
{
    int guest = desktop::guest_button(entry);
    if (guest >= 0)
        return Uint8(guest);
    if (keys[key_of[entry]])
        return 1;
    return desktop::gamepad_holds(entry) ? 1 : 0;
}
#endif

bool valid_slot(int slot)
{
    return slot >= 0 && slot < IMAGE_SLOTS;
}

// Started with a standard stream closed (a launcher's ">&- 2>&-"), the next
// file opened takes its number: X's connection on 2 gets the joystick line
// written into its protocol, and the game stalls in SDL_Flip or SDL_Quit.
// /dev/null on every closed one of 0, 1 and 2 keeps those numbers taken.
void keep_standard_streams_open()
{
#ifndef _WIN32
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) == -1) {
            int opened = open("/dev/null", O_RDWR);
            if (opened > 2)
                close(opened);
        }
    }
#endif
}

// SDL's unsigned 16-bit event position, widened as it is, in game pixels.
bool pointer_at(Uint16 wx, Uint16 wy, Sint32 &x, Sint32 &y)
{
#ifndef QC_HANDHELD
    return desktop::window_pointer(wx, wy, x, y);
#else
    x = wx;
    y = wy;
    return true;
#endif
}

}  // namespace

void wzPlayerPadShown(int player)
{
#ifndef QC_HANDHELD
    desktop::online_pad_shown(player);
#else
    (void)player;
#endif
}

void wzSetArguments(int argc, char **argv)
{
#ifndef QC_HANDHELD
    desktop::keep_arguments(argc, argv);
#else
    (void)argc;
    (void)argv;
#endif
}

void wzInit()
{
    keep_standard_streams_open();
#ifndef QC_HANDHELD
    desktop::Options options = desktop::read_arguments();
    desktop::start_online(options);
#endif
    if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) < 0) {
        fprintf(stderr, "Couldn't initialize SDL: %s\n", SDL_GetError());
        exit(1);
    }
    atexit(Terminate);

    SDL_ShowCursor(SDL_DISABLE);

#ifndef QC_HANDHELD
    if (!desktop::open_window(options))
#endif
        screen = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE | SDL_DOUBLEBUF);
    if (!screen) {
        fprintf(stderr, "Couldn't set 320x240x16 video mode: %s\n", SDL_GetError());
        exit(2);
    }

    tmp_screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 240, 16, 0xF800, 0x07E0, 0x001F, 0);
    if (!tmp_screen) {
        // every frame is drawn into it: without it there is no game
        fprintf(stderr, "Couldn't create 320x240x16 surface: %s\n", SDL_GetError());
        exit(2);
    }

    joy = SDL_JoystickOpen(0);
    if (!joy)
        fprintf(stderr, "Couldn't open joystick 0: %s\n", SDL_GetError());
#ifndef QC_HANDHELD
    desktop::open_gamepads();
#endif

    TTF_Init();
#ifndef QC_HANDHELD
    desktop::online_started();
#endif
}

void wzUpdateScreen()
{
#ifndef QC_HANDHELD
    if (desktop::present_window()) {
        desktop::online_frame_shown();
        return;
    }
#endif
    SDL_BlitSurface(tmp_screen, NULL, screen, NULL);
    SDL_Flip(screen);
#ifndef QC_HANDHELD
    desktop::online_frame_shown();
#endif
}

#ifdef QC_HANDHELD
// The Wiz has no shell to fall back to, so its menu program takes over this
// process. SDL_Quit comes first because nothing of ours runs after a
// successful execl; if execl fails, the exit just carries on.
void Terminate()
{
    SDL_Quit();
    int ignored = chdir(QC_MENU_DIR);
    (void)ignored;
    execl(QC_MENU_DIR "/gp2xmenu", QC_MENU_DIR "/gp2xmenu", (char *)0);
}
#else
void Terminate()
{
    desktop::online_leave();
    SDL_Quit();
}
#endif

int wzUpdateInput()
{
    int quit = 0;
    keys = SDL_GetKeyState(NULL);
#ifndef QC_HANDHELD
    desktop::online_input_begins();
#endif

    // Presses first: they need the held flags of the previous call, which the
    // second loop overwrites.
    for (int i = 0; i < 8; i++)
        pad[i + PAD_PRESSED] = (source_down(i) && !pad[i]) ? 1 : 0;
    for (int i = 0; i < 8; i++)
        pad[i] = source_down(i);

    mouse.released = 0;
    mouse.pressed = 0;

    Sint32 x = 0, y = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
#ifndef QC_HANDHELD
        desktop::window_event(event);
#endif
        switch (event.type) {
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_c && (event.key.keysym.mod & KMOD_CTRL))
                quit = 1;
            break;
        case SDL_MOUSEMOTION:
            // counted as a touch even with no button down: the game follows
            // the position only
            if (!pointer_at(event.motion.x, event.motion.y, x, y)) {
#ifndef QC_HANDHELD
                desktop::online_pointer_over(false);
#endif
                break;
            }
#ifndef QC_HANDHELD
            desktop::online_pointer_over(true);
#endif
            mouse.x = x;
            mouse.y = y;
            mouse.held = 1;
            mouse.pressed = 0;
            break;

        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT && pointer_at(event.button.x, event.button.y, x, y)) {
                mouse.pressed = mouse.held ? 0 : 1;
                mouse.held = 1;
                mouse.x = x;
                mouse.y = y;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && pointer_at(event.button.x, event.button.y, x, y)) {
                mouse.x = x;
                mouse.y = y;
                mouse.released = 1;
                mouse.held = 0;
            }
            break;
#ifndef QC_HANDHELD
        case SDL_ACTIVEEVENT:
            if (event.active.state & SDL_APPMOUSEFOCUS)
                desktop::online_pointer_over(event.active.gain != 0);
            break;
        case SDL_JOYBUTTONDOWN:
            if (desktop::start_button(event.jbutton.which, event.jbutton.button))
                quit = 1;
            break;
#else
        case SDL_JOYBUTTONDOWN:
            if (event.jbutton.button == BUTTON_MENU)
                quit = 1;
            break;
#endif
        case SDL_QUIT:
            quit = 1;
            break;
        default:
            break;
        }
    }
#ifndef QC_HANDHELD
    desktop::online_input_ends();
    desktop::window_input_ends();
#endif
    return quit;
}

int wzLoadImage(int slot, const char *path)
{
    // without a video mode there is no display format, and SDL's conversion
    // would read through its missing video device
    if (!valid_slot(slot) || !path || !SDL_GetVideoSurface())
        return 0;
    SDL_Surface *loaded = IMG_Load(path);
    if (!loaded)
        return 0;
    // convert before letting go of the old image, so that a failed
    // conversion leaves the slot as it was
    SDL_Surface *converted = SDL_DisplayFormatAlpha(loaded);
    SDL_FreeSurface(loaded);
    if (!converted)
        return 0;
    if (image[slot].surface)
        SDL_FreeSurface(image[slot].surface);
    image[slot].surface = converted;
    return 1;
}

void wzDisplayImage(int slot, int x, int y)
{
    if (!valid_slot(slot) || !image[slot].surface)
        return;
    SDL_Surface *img = image[slot].surface;
    SDL_Rect dst = {Sint16(x), Sint16(y), Uint16(img->w), Uint16(img->h)};
    SDL_BlitSurface(img, NULL, tmp_screen, &dst);
}

void wzDisplayImagePart(int slot, int x, int y, int width, int height, int src_x, int src_y)
{
    if (!valid_slot(slot) || !image[slot].surface)
        return;
    SDL_Rect src = {Sint16(src_x), Sint16(src_y), Uint16(width), Uint16(height)};
    SDL_Rect dst = {Sint16(x), Sint16(y), Uint16(width), Uint16(height)};
    SDL_BlitSurface(image[slot].surface, &src, tmp_screen, &dst);
}

#ifdef QC_OWN_TERMINATE_HANDLER
// The handheld program carries its own copy of the C++ runtime (the device's
// is too old), and the runtime's default terminate handler alone drags its
// name demangler into the link, just to pretty-print the type of an exception
// nobody caught: about 47 KB of a 90 KB program. The game throws nothing; all
// that could end here is a failed allocation. This handler gives the same
// report with the type's name left mangled ("St9bad_alloc"), then aborts as
// the runtime's does. Defining it here keeps the runtime's one out.
namespace __gnu_cxx {

void __verbose_terminate_handler()
{
    // a second terminate from inside this one (say, a failing what())
    static bool entered = false;
    if (entered) {
        fputs("terminate called recursively\n", stderr);
        abort();
    }
    entered = true;

    const std::type_info *type = abi::__cxa_current_exception_type();
    if (!type) {
        fputs("terminate called without an active exception\n", stderr);
        abort();
    }
    fprintf(stderr, "terminate called after throwing an instance of '%s'\n", type->name());
    try {
        throw;
    } catch (const std::exception &e) {
        fprintf(stderr, "  what():  %s\n", e.what());
    } catch (...) {
    }
    abort();
}

}  // namespace __gnu_cxx
#endif
