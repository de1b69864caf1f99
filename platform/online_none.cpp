// The builds without the online layer (Windows for now, the handheld and the
// cross-built trees): --host and --join are refused with the reason.
#include "online_link.h"

#include <cstdio>

namespace {

// Gives both ways of hosting and the join one answer: the reason in the caller's buffer, cut to
// why_size, and a null link, on which start_online prints it and exits with ONLINE_REFUSED_STATUS.
OnlineLink *refuse(char *why, int why_size)
{
    snprintf(why, why_size, "this build of quarryclash has no online play");
    return 0;
}

}  // namespace

OnlineLink *online_host(const char *, char *why, int why_size)
{
    return refuse(why, why_size);
}

OnlineLink *online_host_open(const char *, char *why, int why_size)
{
    return refuse(why, why_size);
}

int online_hosting(OnlineLink *)
{
    return 0;
}

void online_room_code(OnlineLink *, char *code, int size)
{
    // With a size of 0 there is no room even for the terminator.
    if (size > 0)
        code[0] = 0;
}

void online_host_picture(OnlineLink *, const unsigned short *, int) {}

void online_host_input(OnlineLink *, OnlineInput *input)
{
    // With guest_in 0, guest_owns is false for every pad entry.
    input->guest_in = 0;
    input->buttons = 0;
    input->pointer_seen = 0;
    input->x = 0;
    input->y = 0;
}

int online_host_title(OnlineLink *, char *, int)
{
    // 0 keeps update_title from reading its title buffer, which stays unfilled here.
    return 0;
}

OnlineLink *online_join(const char *, const char *, char *why, int why_size)
{
    return refuse(why, why_size);
}

int online_guest_picture(OnlineLink *, unsigned short *)
{
    return 0;
}

void online_guest_input(OnlineLink *, int, int, int, int, int) {}

int online_guest_title(OnlineLink *, char *, int)
{
    return 0;
}

int online_guest_ended(OnlineLink *, char *, int)
{
    return 1;
}

// online_leave calls this even when no link was made.
void online_close(OnlineLink *) {}
