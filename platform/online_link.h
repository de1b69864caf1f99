// The desktop program's way online, as the platform layer sees it: a host
// that streams its picture and takes player 2's controls from a guest, and a
// guest that shows the host's picture and sends those controls. The link
// itself (WebSocket through the relay, its thread, the picture stream) is
// online/link.cpp, C++17, in the Linux and Windows desktop programs; every
// other build links platform/online_none.cpp, which refuses both with a
// clear reason. This
// header stays C++98 so that hostio.cpp compiles the same everywhere.
//
// Each call returns at once: the socket work runs on a thread of the link's
// own, which hands over under a lock, so a slow or dead network never holds
// up a pass of the game.
#ifndef QUARRYCLASH_ONLINE_LINK_H
#define QUARRYCLASH_ONLINE_LINK_H

struct OnlineLink;

// Player 2's controls as the guest last sent them (buttons: 1 down, 2 up and
// confirm, 4 fire), and whether a guest is in the room at all.
struct OnlineInput {
    int guest_in;
    int buttons;
    int pointer_seen;  // the guest's pointer has been over its picture
    int x, y;          // its last position there, inside 320 x 240
};

// The status of every refusal at start (an unreachable relay, a bad URL, an
// unknown code, a full room, another version).
enum { ONLINE_REFUSED_STATUS = 4 };

// Waits (at most some seconds) for the relay to open a room. Null on a
// refusal, with why filled in (one line, no newline).
OnlineLink *online_host(const char *url, char *why, int why_size);
// The same with a room that anyone may be given by a quick match.
OnlineLink *online_host_open(const char *url, char *why, int why_size);
// The room's code as people read it ("K7QM-4XPA").
void online_room_code(OnlineLink *link, char *code, int size);
// After every pass: the picture (320 x 240 RGB565, pitch in bytes). It is
// copied; the newest one wins.
void online_host_picture(OnlineLink *link, const unsigned short *pixels, int pitch);
void online_host_input(OnlineLink *link, OnlineInput *input);
// The window's title for the state of the moment; 1 when it changed since the
// last call.
int online_host_title(OnlineLink *link, char *title, int size);

// Waits for the relay to take the guest into the room of code. The code
// "any" asks for a quick match: the open room that has waited longest, else
// an open room of this program's own, which it then hosts (online_hosting).
OnlineLink *online_join(const char *url, const char *code, char *why, int why_size);
// 1 when the link hosts its room (after online_join "any" too).
int online_hosting(OnlineLink *link);
// 1 when a picture newer than the last one taken came (copied into pixels,
// 320 x 240, row by row).
int online_guest_picture(OnlineLink *link, unsigned short *pixels);
// Once a guest frame: the controls of the moment.
void online_guest_input(OnlineLink *link, int buttons, int pointer_in, int pointer_down, int x, int y);
// The guest window's title for the state of the moment; 1 when it changed.
int online_guest_title(OnlineLink *link, char *title, int size);
// 1 once the host has gone or the link gave up, with the line to print.
int online_guest_ended(OnlineLink *link, char *why, int size);

// Says goodbye (briefly) and lets go of everything; null is fine.
void online_close(OnlineLink *link);

#endif
