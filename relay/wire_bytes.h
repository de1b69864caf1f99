// What the relay has read from a TCP socket so far, in all, by the kernel's
// count: the measure of the frames libwebsockets handles without telling
// the relay (pings).
#ifndef QUARRYCLASH_RELAY_WIRE_BYTES_H
#define QUARRYCLASH_RELAY_WIRE_BYTES_H

#include <cstdint>

namespace qc_relay {

// False where the socket or the kernel cannot say.
bool tcp_bytes_received(int fd, uint64_t &bytes);

}  // namespace qc_relay

#endif
