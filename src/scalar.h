#ifndef ESCAPE_SPECIAL_SCALAR_H
#define ESCAPE_SPECIAL_SCALAR_H

// The scalar loop: the reference that every kernel is tested against, and
// the tail that each hands its last bytes to.

#include "kernel.h"
#include "special_set.h"

#include <cstddef>

namespace escape_special_detail {

// A kernel's own progress followed by that of the scalar loop, which
// finished for it.
inline escaped_prefix operator+(escaped_prefix head, escaped_prefix tail)
{
    return {head.read + tail.read, head.written + tail.written};
}

inline std::size_t count_scalar(const unsigned char* in, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
        count += special_table[in[i]];
    }
    return count;
}

// Writes a backslash at every step and moves past it only for a special
// byte, so that the loop has no branch on the data but the one on the room.
// The stray backslash is always overwritten by the byte itself, and lands
// inside the room, which holds at least that byte.
inline escaped_prefix escape_scalar(const unsigned char* in, std::size_t n, char* out,
                                    std::size_t room)
{
    std::size_t i = 0;
    std::size_t o = 0;
    for (; i < n; ++i) {
        const unsigned char c = in[i];
        const std::size_t special = special_table[c];
        if (room - o <= special) {
            break;
        }
        out[o] = static_cast<char>(escape_byte);
        o += special;
        out[o++] = static_cast<char>(c);
    }
    return {i, o};
}

}

#endif
