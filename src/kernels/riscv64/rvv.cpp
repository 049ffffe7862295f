#include "kernel.h"

// RVV 1.0, for riscv64 CPUs with the vector extension, where the compiler
// has its intrinsics and builds a function for it alone: clang 19 and GCC
// 14 on.
#if defined(__riscv) && __riscv_xlen == 64 && __has_include(<riscv_vector.h>) && \
    ((defined(__clang__) && __clang_major__ >= 19) || (!defined(__clang__) && __GNUC__ >= 14))

#include "scalar.h"
#include "special_set.h"

#include <riscv_vector.h>
#include <sys/auxv.h>

#include <cstddef>
#include <cstdint>

namespace escape_special_detail {

namespace {

// Debian's riscv64 baseline, rv64gc, has no vector unit, so only these
// functions are built for one.  Every loop is written for any VLEN: a
// register holds vlmax bytes, 16 or more.  Each instruction works on one
// register (LMUL 1) or, widening, makes two from one.
#define ESCAPE_RVV __attribute__((target("arch=+v")))
#define ESCAPE_RVV_INLINE __attribute__((target("arch=+v"), always_inline)) inline

// Two lookups of sixteen entries, which fit a register at any VLEN: by the
// low nibble, a bit for each high nibble that makes a special byte with it;
// by the high nibble, that high nibble's bit.  A byte is special when the
// two share a bit.
struct nibble_bits {
    alignas(16) unsigned char by_low[16];
    alignas(16) unsigned char by_high[16];
};

constexpr nibble_bits nibbles = [] {
    nibble_bits t{};
    unsigned bits = 0;
    for (unsigned high = 0; high < 16; ++high) {
        for (unsigned low = 0; low < 16; ++low) {
            if (special_table[high << 4 | low] == 0) {
                continue;
            }
            if (t.by_high[high] == 0) {
                t.by_high[high] = static_cast<unsigned char>(1u << bits++);
            }
            t.by_low[low] |= t.by_high[high];
        }
    }
    return t;
}();

static_assert([] {
    for (unsigned byte = 0; byte < 256; ++byte) {
        const bool shared = (nibbles.by_low[byte & 15] & nibbles.by_high[byte >> 4]) != 0;
        if (shared != (special_table[byte] != 0)) {
            return false;
        }
    }
    return true;
}(), "the special bytes span more than eight high nibbles");

ESCAPE_RVV_INLINE vbool8_t special_in(vuint8m1_t v, vuint8m1_t by_low, vuint8m1_t by_high,
                                      std::size_t vl)
{
    const vuint8m1_t low = __riscv_vrgather_vv_u8m1(by_low, __riscv_vand_vx_u8m1(v, 15, vl), vl);
    const vuint8m1_t high =
        __riscv_vrgather_vv_u8m1(by_high, __riscv_vsrl_vx_u8m1(v, 4, vl), vl);
    return __riscv_vmsne_vx_u8m1_b8(__riscv_vand_vv_u8m1(low, high, vl), 0, vl);
}

// Stores n bytes of the escaped pairs in `pairs`, 2j holding a backslash
// or 0 and 2j + 1 the input byte, keeping every input byte and only the
// backslashes.  Returns how many it kept.
ESCAPE_RVV_INLINE std::size_t store_kept(char* out, vuint8m1_t pairs, vbool8_t odd,
                                         std::size_t n)
{
    const vbool8_t keep =
        __riscv_vmor_mm_b8(__riscv_vmsne_vx_u8m1_b8(pairs, 0, n), odd, n);
    const std::size_t kept = __riscv_vcpop_m_b8(keep, n);
    __riscv_vse8_v_u8m1(reinterpret_cast<unsigned char*>(out),
                        __riscv_vcompress_vm_u8m1(pairs, keep, n), kept);
    return kept;
}

// Escapes the vl bytes `v` read from `in`, whose special bytes are marked
// in `special`, into exactly their escaped length at `out`, and returns it.
ESCAPE_RVV_INLINE std::size_t escape_block(const unsigned char* in, vuint8m1_t v,
                                           vbool8_t special, std::size_t vl, std::size_t vlmax,
                                           vbool8_t odd, char* out)
{
    const std::size_t specials = __riscv_vcpop_m_b8(special, vl);
    auto* const bytes = reinterpret_cast<unsigned char*>(out);
    if (specials == 0) {
        __riscv_vse8_v_u8m1(bytes, v, vl);
        return vl;
    }
    if (specials == 1) {
        // The block, then the block again from p one byte further on,
        // behind a backslash, which costs less than the compress below.
        const auto p = static_cast<std::size_t>(__riscv_vfirst_m_b8(special, vl));
        __riscv_vse8_v_u8m1(bytes, v, vl);
        bytes[p] = escape_byte;
        __riscv_vse8_v_u8m1(bytes + p + 1, __riscv_vle8_v_u8m1(in + p, vl - p), vl - p);
        return vl + 1;
    }
    // Each byte widened into a pair behind its backslash, or behind 0
    // where it needs none, which a compress leaves out; each register of
    // pairs holds half the block.
    const vuint8m1_t escapes = __riscv_vmerge_vxm_u8m1(__riscv_vmv_v_x_u8m1(0, vl),
                                                       escape_byte, special, vl);
    // escape + 256 * byte, as escape + byte + 255 * byte.
    const vuint8m2_t pairs = __riscv_vreinterpret_v_u16m2_u8m2(
        __riscv_vwmaccu_vx_u16m2(__riscv_vwaddu_vv_u16m2(escapes, v, vl), 255, v, vl));
    const vuint8m1_t first = __riscv_vget_v_u8m2_u8m1(pairs, 0);
    const vuint8m1_t second = __riscv_vget_v_u8m2_u8m1(pairs, 1);
    const std::size_t in_first = vl < vlmax / 2 ? vl : vlmax / 2;
    if (specials == vl) {
        __riscv_vse8_v_u8m1(bytes, first, 2 * in_first);
        if (vl > in_first) {
            __riscv_vse8_v_u8m1(bytes + 2 * in_first, second, 2 * (vl - in_first));
        }
        return 2 * vl;
    }
    const std::size_t kept = store_kept(out, first, odd, 2 * in_first);
    if (vl > in_first) {
        store_kept(out + kept, second, odd, 2 * (vl - in_first));
    }
    return vl + specials;
}

ESCAPE_RVV std::size_t count_rvv(const unsigned char* in, std::size_t n)
{
    const vuint8m1_t by_low = __riscv_vle8_v_u8m1(nibbles.by_low, 16);
    const vuint8m1_t by_high = __riscv_vle8_v_u8m1(nibbles.by_high, 16);
    std::size_t count = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t vl = __riscv_vsetvl_e8m1(n - i);
        const vuint8m1_t v = __riscv_vle8_v_u8m1(in + i, vl);
        count += __riscv_vcpop_m_b8(special_in(v, by_low, by_high, vl), vl);
        i += vl;
    }
    return count;
}

ESCAPE_RVV escaped_prefix escape_rvv(const unsigned char* in, std::size_t n, char* out,
                                     std::size_t room)
{
    const std::size_t vlmax = __riscv_vsetvlmax_e8m1();
    const vuint8m1_t by_low = __riscv_vle8_v_u8m1(nibbles.by_low, 16);
    const vuint8m1_t by_high = __riscv_vle8_v_u8m1(nibbles.by_high, 16);
    const vbool8_t odd = __riscv_vmsne_vx_u8m1_b8(
        __riscv_vand_vx_u8m1(__riscv_vid_v_u8m1(vlmax), 1, vlmax), 0, vlmax);
    std::size_t i = 0;
    std::size_t o = 0;
    // Two registers a round, stored whole when neither holds a special
    // byte; four would cost more on file paths.  As many rounds as the
    // input and the room allow, whatever the bytes; counted again when they
    // are used up.
    const std::size_t step = 2 * vlmax;
    for (;;) {
        const std::size_t input_rounds = (n - i) / step;
        const std::size_t room_rounds = (room - o) / (2 * step);
        std::size_t rounds = input_rounds < room_rounds ? input_rounds : room_rounds;
        if (rounds == 0) {
            break;
        }
        for (; rounds != 0; --rounds, i += step) {
            const vuint8m1_t a = __riscv_vle8_v_u8m1(in + i, vlmax);
            const vuint8m1_t b = __riscv_vle8_v_u8m1(in + i + vlmax, vlmax);
            const vbool8_t in_a = special_in(a, by_low, by_high, vlmax);
            const vbool8_t in_b = special_in(b, by_low, by_high, vlmax);
            if (__riscv_vfirst_m_b8(__riscv_vmor_mm_b8(in_a, in_b, vlmax), vlmax) < 0) {
                __riscv_vse8_v_u8m1(reinterpret_cast<unsigned char*>(out + o), a, vlmax);
                __riscv_vse8_v_u8m1(reinterpret_cast<unsigned char*>(out + o + vlmax), b, vlmax);
                o += step;
                continue;
            }
            o += escape_block(in + i, a, in_a, vlmax, vlmax, odd, out + o);
            o += escape_block(in + i + vlmax, b, in_b, vlmax, vlmax, odd, out + o);
        }
    }
    // Then a register at a time, as much as is left that surely fits.
    for (;;) {
        const std::size_t fits = (room - o) / 2;
        const std::size_t vl = __riscv_vsetvl_e8m1(n - i < fits ? n - i : fits);
        if (vl == 0) {
            break;
        }
        const vuint8m1_t v = __riscv_vle8_v_u8m1(in + i, vl);
        o += escape_block(in + i, v, special_in(v, by_low, by_high, vl), vl, vlmax, odd, out + o);
        i += vl;
    }
    return escaped_prefix{i, o} + escape_scalar(in + i, n - i, out + o, room - o);
}

ESCAPE_RVV_INLINE long first_zero(vuint8m1_t v, std::size_t vl)
{
    return __riscv_vfirst_m_b8(__riscv_vmseq_vx_u8m1_b8(v, 0, vl), vl);
}

// Up to an aligned group of four registers with loads that stop short of a
// page that faults, then a group at a time, which never crosses a page (at
// most 512 bytes at VLEN 1024).  A zero in any of the four is a zero in
// their least bytes.
ESCAPE_RVV std::size_t length_rvv(const char* input)
{
    const std::size_t vlmax = __riscv_vsetvlmax_e8m1();
    const std::size_t group = 4 * vlmax;
    const auto* const start = reinterpret_cast<const unsigned char*>(input);
    const unsigned char* p = start;
    for (;;) {
        const std::size_t to_group = -reinterpret_cast<std::uintptr_t>(p) & (group - 1);
        if (to_group == 0) {
            break;
        }
        std::size_t vl = __riscv_vsetvl_e8m1(to_group);
        const vuint8m1_t v = __riscv_vle8ff_v_u8m1(p, &vl, vl);
        const long zero = first_zero(v, vl);
        if (zero >= 0) {
            return static_cast<std::size_t>(p + zero - start);
        }
        p += vl;
    }
    for (;; p += group) {
        const vuint8m1_t least = __riscv_vminu_vv_u8m1(
            __riscv_vminu_vv_u8m1(__riscv_vle8_v_u8m1(p, vlmax),
                                  __riscv_vle8_v_u8m1(p + vlmax, vlmax), vlmax),
            __riscv_vminu_vv_u8m1(__riscv_vle8_v_u8m1(p + 2 * vlmax, vlmax),
                                  __riscv_vle8_v_u8m1(p + 3 * vlmax, vlmax), vlmax),
            vlmax);
        if (first_zero(least, vlmax) >= 0) {
            break;
        }
    }
    for (;; p += vlmax) {
        const long zero = first_zero(__riscv_vle8_v_u8m1(p, vlmax), vlmax);
        if (zero >= 0) {
            return static_cast<std::size_t>(p + zero - start);
        }
    }
}

// Debian's riscv64 baseline, rv64gc, lacks the vector extension; Linux
// sets its letter's bit where the CPU has it and saves its registers.
bool rvv_supported()
{
    return (getauxval(AT_HWCAP) & (1UL << ('V' - 'A'))) != 0;
}

}

extern const kernel rvv_kernel{
    .name = "rvv",
    .supported = rvv_supported,
    .count = count_rvv,
    .escape = escape_rvv,
    .length = length_rvv,
};

}

#else

namespace escape_special_detail {
extern const kernel rvv_kernel{.name = "rvv"};
}

#endif
