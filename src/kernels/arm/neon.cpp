#include "kernel.h"

#if defined(__aarch64__)

#include "kernels/shuffle_tables.h"
#include "scalar.h"
#include "special_set.h"

#include <arm_neon.h>

#include <cstdint>

namespace escape_special_detail {

namespace {

// A loop of its own, not the 16-byte kernels' (blocks16.h): the masks here
// come from one narrowing shift, four bits a byte, and the 16-bit masks
// that the shared loop branches on take arm64 more instructions.

// Bytes that are not special come out 0; special ones come out 0xFF.  One
// four-register tbl looks up the low six bits: three instructions, where
// two lookups by the nibbles take five.
inline uint8x16_t classify(uint8x16x4_t table, uint8x16_t v)
{
    return vceqq_u8(vqtbl4q_u8(table, vandq_u8(v, vdupq_n_u8(63))), v);
}

inline uint8x16x4_t load_table()
{
    return vld1q_u8_x4(low_six_bits.entry);
}

// Four bits for each byte of a classified block, byte k in bits 4k to 4k + 3.
inline std::uint64_t nibble_mask(uint8x16_t special)
{
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(special), 4)), 0);
}

std::size_t count_neon(const unsigned char* in, std::size_t n)
{
    const uint8x16x4_t table = load_table();
    std::size_t count = 0;
    std::size_t i = 0;
    // Per-byte counters, four blocks a round, summed before any can pass
    // 255.
    while (n - i >= 64) {
        const std::size_t rounds = (n - i) / 64 < 63 ? (n - i) / 64 : 63;
        uint8x16_t sums = vdupq_n_u8(0);
        for (std::size_t r = 0; r < rounds; ++r, i += 64) {
            const uint8x16x4_t v = vld1q_u8_x4(in + i);
            const uint8x16_t a =
                vaddq_u8(classify(table, v.val[0]), classify(table, v.val[1]));
            const uint8x16_t b =
                vaddq_u8(classify(table, v.val[2]), classify(table, v.val[3]));
            // Each special byte added 0xFF, that is subtracted 1.
            sums = vsubq_u8(sums, vaddq_u8(a, b));
        }
        count += vaddlvq_u8(sums);
    }
    for (; n - i >= 16; i += 16) {
        count += vaddlvq_u8(vshrq_n_u8(classify(table, vld1q_u8(in + i)), 7));
    }
    return count + count_scalar(in + i, n - i);
}

// Escapes the 16 bytes `v` read from `in`, classified in `special`, with
// stores that may run past their escaped bytes, up to 32 bytes from `out`,
// and a reload of the input up to 31 bytes from `in`.  Returns where its
// escaped bytes end.
inline std::uint8_t* escape_block(const unsigned char* in, uint8x16_t v, uint8x16_t special,
                                const unsigned char* lengths, std::uint8_t* out)
{
    const std::uint64_t mask = nibble_mask(special);
    if (mask == 0) {
        vst1q_u8(out, v);
        return out + 16;
    }
    // One special byte, as in most blocks of prose that hold any, costs a
    // reload; two or more a spread, whatever their number.  One is tested
    // for before all, being the commoner.
    const std::uint64_t bits = mask & 0x8888888888888888ull;
    if ((bits & (bits - 1)) == 0) {
        // One special byte: a backslash at its place and the rest of the
        // block one byte further on, copied again from the input.
        const auto p = static_cast<std::size_t>(__builtin_ctzll(bits)) / 4;
        vst1q_u8(out, v);
        out[p] = escape_byte;
        vst1q_u8(out + p + 1, vld1q_u8(in + p));
        return out + 17;
    }
    if (mask == ~0ull) {
        // Every byte special: st2 interleaves the backslashes with them.
        vst2q_u8(out, (uint8x16x2_t{{vdupq_n_u8(escape_byte), v}}));
        return out + 32;
    }
    // More: each half beside eight backslashes, spread by its pattern.
    const uint8x16_t weighted = vandq_u8(special, vld1q_u8(mask_weights));
    const unsigned low = vaddv_u8(vget_low_u8(weighted));
    const unsigned high = vaddv_u8(vget_high_u8(weighted));
    const uint8x16_t backslashes = vdupq_n_u8(escape_byte);
    const uint8x16_t low_half = vreinterpretq_u8_u64(
        vzip1q_u64(vreinterpretq_u64_u8(v), vreinterpretq_u64_u8(backslashes)));
    const uint8x16_t high_half = vextq_u8(v, backslashes, 8);
    // Read before the stores, which could otherwise change them.
    const std::size_t low_length = lengths[low];
    const std::size_t length = low_length + lengths[high];
    vst1q_u8(out, vqtbl1q_u8(low_half, vld1q_u8(spread.pattern[low])));
    vst1q_u8(out + low_length, vqtbl1q_u8(high_half, vld1q_u8(spread.pattern[high])));
    return out + length;
}

// A block's farthest store ends 32 bytes from where the block starts: the
// reload behind a lone special byte at 15, or a spread high half 16 bytes
// on.  Stray bytes are overwritten by the blocks after it, or by the scalar
// loop at the end.  Each loop runs while the room left holds every store of
// its step, and the input every reload: up to 15 + 16 = 31 bytes from a
// block's start.
escaped_prefix escape_neon(const unsigned char* in, std::size_t n, char* out, std::size_t room)
{
    const uint8x16x4_t table = load_table();
    const unsigned char* lengths = spread.length;
    auto* to = reinterpret_cast<std::uint8_t*>(out);
    std::size_t i = 0;
    std::size_t o = 0;
    // Four blocks at a time, copied whole when none of them holds a special
    // byte, which in prose is about every other time.  As many rounds as
    // the input and the room allow, however the bytes go, counted again
    // when they are used up, and pointers rather than offsets.
    for (;;) {
        const std::size_t input_rounds = n - i >= 79 ? (n - i - 15) / 64 : 0;
        const std::size_t room_rounds = (room - o) / 128;
        std::size_t rounds = input_rounds < room_rounds ? input_rounds : room_rounds;
        if (rounds == 0) {
            break;
        }
        std::uint8_t* p = to + o;
        const unsigned char* from = in + i;
        for (; rounds != 0; --rounds, from += 64) {
            const uint8x16x4_t v = vld1q_u8_x4(from);
            const uint8x16_t s0 = classify(table, v.val[0]);
            const uint8x16_t s1 = classify(table, v.val[1]);
            const uint8x16_t s2 = classify(table, v.val[2]);
            const uint8x16_t s3 = classify(table, v.val[3]);
            if (nibble_mask(vorrq_u8(vorrq_u8(s0, s1), vorrq_u8(s2, s3))) == 0) {
                vst1q_u8_x4(p, v);
                p += 64;
                continue;
            }
            p = escape_block(from, v.val[0], s0, lengths, p);
            p = escape_block(from + 16, v.val[1], s1, lengths, p);
            p = escape_block(from + 32, v.val[2], s2, lengths, p);
            p = escape_block(from + 48, v.val[3], s3, lengths, p);
        }
        i = static_cast<std::size_t>(from - in);
        o = static_cast<std::size_t>(p - to);
    }
    for (; n - i >= 31 && room - o >= 32; i += 16) {
        const uint8x16_t v = vld1q_u8(in + i);
        o = static_cast<std::size_t>(escape_block(in + i, v, classify(table, v), lengths, to + o) - to);
    }
    return escaped_prefix{i, o} + escape_scalar(in + i, n - i, out + o, room - o);
}

}

// Advanced SIMD is part of every ARMv8-A CPU.
extern const kernel neon_kernel{.name = "neon", .count = count_neon, .escape = escape_neon};

}

#else

namespace escape_special_detail {
extern const kernel neon_kernel{.name = "neon"};
}

#endif
