/* e2e_cover_window X Y W H MS: puts a window of another program over the
 * screen's rectangle (X, Y, W, H) for MS milliseconds, then takes it away,
 * as a dialog or a menu of the desktop would. The window is white and
 * override-redirect, so that it stands on top with or without a window
 * manager; it is on the screen (mapped and drawn) before the time starts, and
 * gone (unmapped, the server has done it) when the program returns: whatever
 * it covered has been handed back to its owner as exposed. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int number(const char *text, long *out)
{
    char *end;
    *out = strtol(text, &end, 10);
    return *text && !*end;
}

int main(int argc, char **argv)
{
    long v[5];
    int i;
    if (argc != 6) {
        fprintf(stderr, "usage: e2e_cover_window X Y W H MS\n");
        return 2;
    }
    for (i = 0; i < 5; i++) {
        /* a position may be negative; a size must be positive, a time not negative */
        if (!number(argv[i + 1], &v[i]) || (i >= 2 && i < 4 && v[i] <= 0) || (i == 4 && v[i] < 0)) {
            fprintf(stderr, "e2e_cover_window: '%s' is not a usable number\n", argv[i + 1]);
            return 2;
        }
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "e2e_cover_window: no X display\n");
        return 2;
    }
    int s = DefaultScreen(d);
    XSetWindowAttributes a;
    a.override_redirect = True;
    a.background_pixel = WhitePixel(d, s);
    a.event_mask = ExposureMask | StructureNotifyMask;
    Window w = XCreateWindow(d, RootWindow(d, s), (int)v[0], (int)v[1], (unsigned)v[2], (unsigned)v[3], 0,
                             CopyFromParent, InputOutput, CopyFromParent,
                             CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(d, w);
    /* drawn: its first expose has come (the server paints the background) */
    XEvent e;
    do {
        XNextEvent(d, &e);
    } while (e.type != Expose);
    XSync(d, False);
    struct timespec hold = {v[4] / 1000, (v[4] % 1000) * 1000000L};
    nanosleep(&hold, NULL);
    XUnmapWindow(d, w);
    XDestroyWindow(d, w);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
