// The relay's open rooms: rooms whose host let anyone in, in the order they
// opened, and the quick match that hands the oldest one to one guest. Nothing here is ever sent to anyone but
// the one guest a room is given to.
#ifndef QUARRYCLASH_RELAY_OPEN_ROOMS_H
#define QUARRYCLASH_RELAY_OPEN_ROOMS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace qc_relay {

struct OpenRooms {
    uint64_t next = 0;                              // the next room's place
    std::map<uint64_t, std::string> by_age;         // place -> room, oldest first
    std::unordered_map<std::string, uint64_t> place;  // room -> its place
    std::unordered_set<std::string> anyone;  // every open room, waiting or not
};

// An open room waits, at the back unless it waits already (then it keeps
// its place).
void open_rooms_add(OpenRooms &open, const std::string &room);
// It has its guest: out of the line (a room not in it changes nothing).
void open_rooms_remove(OpenRooms &open, const std::string &room);
// Its guest left: an open room waits again, at the back.
void open_rooms_guest_left(OpenRooms &open, const std::string &room);
// The room is gone.
void open_rooms_forget(OpenRooms &open, const std::string &room);

}  // namespace qc_relay

#endif
