#ifndef ESCAPE_SPECIAL_BLOCKS16_H
#define ESCAPE_SPECIAL_BLOCKS16_H

// The loop of the kernels that take 16 bytes at a time: SSSE3, ARMv7 NEON,
// VSX and the s390x vector facility.  Each instantiates it with a struct of
// its instructions, whose constructor loads any constants they need once,
// before the loop:
//
//     vector                          a 16-byte register
//     load(in), store(out, v)         16 bytes at any address
//     classify(v)                     0xFF in each special byte, 0 elsewhere
//     mask(c)                         bit k set where byte k of c is set
//     blocks                          how many blocks a round of the loop
//                                     takes, as many as fit in registers
//     masks(c, m)                     for those blocks classified, whether
//                                     any byte is set, and if so their
//                                     masks in m
//     store_pairs(out, v)             32 bytes: a backslash before each byte
//     spread(out, v, mask)            v spread by the spread table, its low
//                                     eight bytes at out and its high eight
//                                     at out + spread.length[mask & 0xFF]
//     subtract(a, b)                  a - b in each byte
//     total(v)                        the sum of v's sixteen bytes
//
// A function can only be inlined into one built for the same instruction
// set, and a target is no template argument: so the kernel defines
// ESCAPE_BLOCKS16_TARGET to its target attribute before including this,
// and every function here is built with it, in a namespace of the kernel's
// file alone.

#include "kernels/shuffle_tables.h"
#include "scalar.h"

#include <cstddef>

#if !defined(ESCAPE_BLOCKS16_TARGET)
#error "define ESCAPE_BLOCKS16_TARGET to the kernel's target attribute first"
#endif

namespace escape_special_detail {

namespace {

// Escapes the 16 bytes `v` read from `in`, whose special bytes are marked in
// `mask`, with stores that may run past the escaped bytes, up to 32 bytes
// from `out`, and reloads of up to 31 bytes from `in`.  Returns how many
// escaped bytes there are.
template <class ops>
ESCAPE_BLOCKS16_TARGET inline std::size_t escape_block16(const ops& k, const unsigned char* in,
                                                         typename ops::vector v, unsigned mask,
                                                         char* out)
{
    // A branch for each kind of block, the commonest first.
    if (mask == 0) {
        k.store(out, v);
        return 16;
    }
    if (mask == 0xFFFF) {
        k.store_pairs(out, v);
        return 32;
    }
    if ((mask & (mask - 1)) == 0) {
        // One special byte, at p: the block, then the block again from p
        // one byte further on, behind a backslash.
        const auto p = static_cast<unsigned>(__builtin_ctz(mask));
        k.store(out, v);
        out[p] = static_cast<char>(escape_byte);
        k.store(out + p + 1, k.load(in + p));
        return 17;
    }
    k.spread(out, v, mask);
    return std::size_t{spread.length[mask & 0xFF]} + spread.length[mask >> 8];
}

// Counts the special bytes in per-byte counters, summed before any can
// pass 255.  classify gives 0xFF, that is -1, for each special byte, so the
// counters subtract.
template <class ops>
ESCAPE_BLOCKS16_TARGET std::size_t count_blocks16(const unsigned char* in, std::size_t n)
{
    const ops k;
    std::size_t count = 0;
    std::size_t i = 0;
    while (n - i >= 16) {
        const std::size_t rounds = (n - i) / 16 < 255 ? (n - i) / 16 : 255;
        typename ops::vector sums{};
        for (std::size_t r = 0; r < rounds; ++r, i += 16) {
            sums = k.subtract(sums, k.classify(k.load(in + i)));
        }
        count += k.total(sums);
    }
    return count + count_scalar(in + i, n - i);
}

template <class ops>
ESCAPE_BLOCKS16_TARGET escaped_prefix escape_blocks16(const unsigned char* in, std::size_t n,
                                                      char* out, std::size_t room)
{
    const ops k;
    std::size_t i = 0;
    std::size_t o = 0;
    // Several blocks at a time, stored whole when none holds a special
    // byte.  Each block reaches up to 32 bytes of output, and the last
    // block's reload up to 31 bytes of input past its start.  The stray
    // bytes past a block's escaped ones are overwritten by the blocks
    // after it.
    constexpr std::size_t blocks = ops::blocks;
    constexpr std::size_t step = 16 * blocks;
    // As many rounds as the input and the room allow, whatever the bytes,
    // counted again when they are used up, rather than both checked before
    // every round.
    for (;;) {
        const std::size_t input_rounds = n - i >= step + 15 ? (n - i - 15) / step : 0;
        const std::size_t room_rounds = (room - o) / (32 * blocks);
        std::size_t rounds = input_rounds < room_rounds ? input_rounds : room_rounds;
        if (rounds == 0) {
            break;
        }
        // A pointer, where an offset would be added to the output's base
        // again for every block.
        char* to = out + o;
        for (; rounds != 0; --rounds, i += step) {
            typename ops::vector v[blocks];
            typename ops::vector c[blocks];
            for (std::size_t b = 0; b < blocks; ++b) {
                v[b] = k.load(in + i + 16 * b);
                c[b] = k.classify(v[b]);
            }
            unsigned mask[blocks];
            if (!k.masks(c, mask)) {
                for (std::size_t b = 0; b < blocks; ++b) {
                    k.store(to + 16 * b, v[b]);
                }
                to += step;
                continue;
            }
            for (std::size_t b = 0; b < blocks; ++b) {
                to += escape_block16(k, in + i + 16 * b, v[b], mask[b], to);
            }
        }
        o = static_cast<std::size_t>(to - out);
    }
    for (; n - i >= 31 && room - o >= 32; i += 16) {
        const typename ops::vector v = k.load(in + i);
        o += escape_block16(k, in + i, v, k.mask(k.classify(v)), out + o);
    }
    return escaped_prefix{i, o} + escape_scalar(in + i, n - i, out + o, room - o);
}

}

}

#endif
