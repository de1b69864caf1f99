/* e2e_wm_close WINDOW: asks a top-level window to close the way a window
 * manager does, with a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
 * A window manager only sends it to a window that lists WM_DELETE_WINDOW in
 * its WM_PROTOCOLS property, so a window that does not is reported (status 1). */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: e2e_wm_close WINDOW\n");
        return 2;
    }
    Window w = (Window)strtoul(argv[1], NULL, 0);
    Display *d = XOpenDisplay(NULL);
    if (!d || !w) {
        fprintf(stderr, "e2e_wm_close: no display or no window id '%s'\n", argv[1]);
        return 2;
    }
    Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);

    Atom *listed = NULL;
    int count = 0, offered = 0;
    if (XGetWMProtocols(d, w, &listed, &count)) {
        for (int i = 0; i < count; ++i)
            offered |= listed[i] == delete_window;
        XFree(listed);
    }
    if (!offered) {
        fprintf(stderr, "e2e_wm_close: window 0x%lx does not offer WM_DELETE_WINDOW\n", w);
        return 1;
    }

    XEvent e = {0};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)delete_window;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
