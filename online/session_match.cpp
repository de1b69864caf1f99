// A session's part in open rooms and the quick match (online/match.h): the
// hello, the relay's first answer, which decides whether a quick match hosts
// or joins, and the line that a change of the room brings.
#include "match.h"
#include "session.h"

namespace qc_online {

bool session_begin_match(Session &s, bool host, bool open, const char *url, const char *code, Url &parsed,
                         std::string &why)
{
    // a quick match starts as a host does, without a code: the relay's
    // answer gives it its role
    bool quick = !host && is_quick_match_word(code);
    if (!session_begin(s, host || quick, url, code, parsed, why))
        return false;
    s.looking = quick;
    s.open_room = open || quick;
    return true;
}

const char *session_match_state(const Session &s)
{
    // the same words as the title's: the open room's two of its own sit in
    // session.cpp's table with the others
    return session_words(s);
}

Bytes session_match_hello(const Session &s)
{
    if (s.looking)
        return encode(QuickHello());
    if (!s.host) {
        // a guest given its room comes back to it by its code
        JoinHello j;
        j.code = s.code;
        return encode(j);
    }
    HostHello h;
    h.reclaim = s.have_code;
    h.code = s.code;
    h.ticket = s.ticket;
    return encode_open(h);
}

bool session_take_role(Session &s, const uint8_t *data, size_t size)
{
    MatchedMessage matched;
    RoomMessage room;
    if (decode(data, size, room)) {
        // no open room waited: this one is ours, and we host it (the room
        // message itself is a host's, handled as any)
        s.looking = false;
        s.host = true;
        return false;
    }
    if (!decode(data, size, matched))
        return true;  // nothing else comes before the answer: dropped
    s.looking = false;
    s.host = false;
    s.code = matched.code;
    s.have_code = true;
    return true;  // "joined" follows, as for any guest
}

void session_match_say(const Session &s, uint8_t type, Reply &reply)
{
    // the room once, when it is new (not again after a reconnection)
    bool host_news = s.host && ((type == kRoom && reply.print_room) || type == kGuestIn || type == kGuestOut);
    if (host_news || (!s.host && type == kJoined))
        reply.say = session_match_state(s);
}

}  // namespace qc_online
