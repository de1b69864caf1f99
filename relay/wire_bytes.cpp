// A file of its own: linux/tcp.h, which has the byte count, and glibc's
// netinet/tcp.h (reached through libwebsockets.h) cannot be included together.
#include "wire_bytes.h"

#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <netinet/in.h>

#include <cstddef>
#include <cstring>

namespace qc_relay {

bool tcp_bytes_received(int fd, uint64_t &bytes)
{
    tcp_info info;
    memset(&info, 0, sizeof info);
    socklen_t size = sizeof info;
    if (fd < 0 || getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
        size < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received)
        return false;
    // what the kernel holds unread is not yet the relay's work
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) != 0 || unread < 0)
        unread = 0;
    bytes = info.tcpi_bytes_received - static_cast<uint64_t>(unread);
    return true;
}

}  // namespace qc_relay
