// Little-endian fields in and out of a message. A Reader never reads past
// its end: a field beyond it reads as 0 and clears ok, so a decoder checks
// ok (or done) once after all its reads.
#ifndef QUARRYCLASH_ONLINE_WIRE_H
#define QUARRYCLASH_ONLINE_WIRE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qc_online {

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool ok = true;

    bool have(size_t n)
    {
        if (!ok || size - at < n) {
            ok = false;
            return false;
        }
        return true;
    }
    uint8_t u8()
    {
        return have(1) ? data[at++] : 0;
    }
    uint16_t u16()
    {
        if (!have(2))
            return 0;
        uint16_t v = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
        at += 2;
        return v;
    }
    uint32_t u32()
    {
        if (!have(4))
            return 0;
        uint32_t v = static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
                     static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
        at += 4;
        return v;
    }
    void bytes(void *out, size_t n)
    {
        if (have(n)) {
            memcpy(out, data + at, n);
            at += n;
        } else {
            memset(out, 0, n);
        }
    }
    // every field read and nothing left over
    bool done() const
    {
        return ok && at == size;
    }
};

inline void put_u8(std::vector<uint8_t> &out, uint8_t v)
{
    out.push_back(v);
}

inline void put_u16(std::vector<uint8_t> &out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put_u32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put_bytes(std::vector<uint8_t> &out, const void *data, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    out.insert(out.end(), p, p + n);
}

}  // namespace qc_online

#endif
