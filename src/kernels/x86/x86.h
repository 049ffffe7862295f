#ifndef ESCAPE_SPECIAL_X86_H
#define ESCAPE_SPECIAL_X86_H

// What the x86 kernels share: the question of what the CPU supports, and
// loads of part of a block.

#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether the CPU and the OS support a feature, by glibc's name for it or
// the compiler's.  Built with g++ on glibc, glibc is asked: it ran CPUID
// and read XCR0 once at start-up, its tunables can mask a feature, and a
// CPUID instruction, which traps to the hypervisor in a virtual machine,
// would cost a short run more than the escaping.  glibc's header declares
// its functions with C's _Bool, which clang++ does not accept; a clang
// build asks the compiler's runtime, which also checks XCR0.
#if !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define ESCAPE_SPECIAL_X86_HAS(glibc_name, compiler_name) CPU_FEATURE_ACTIVE(glibc_name)
#else
#define ESCAPE_SPECIAL_X86_HAS(glibc_name, compiler_name) __builtin_cpu_supports(compiler_name)
#endif

namespace escape_special_detail {

// Byte shuffles for loading n bytes, fewer than a block, without reading
// past them.  For 16 <= n <= 32: the 16 bytes loaded from n - 16, moved
// down by 32 - n to follow the 16 before them, and zero after.  For
// 8 <= n < 16: of the words loaded from 0 and from n - 8, side by side, the
// first, then the second moved down by 16 - n, and zero after.  0x80 picks
// a zero.
struct move_table {
    alignas(16) unsigned char pattern[33][16];
};

inline constexpr move_table moves = [] {
    move_table t{};
    for (unsigned n = 8; n <= 32; ++n) {
        const unsigned half = n >= 16 ? 16 : 8;
        for (unsigned j = 0; j < 16; ++j) {
            const unsigned from = j + 2 * half - n;
            t.pattern[n][j] = static_cast<unsigned char>(
                n >= 16 ? (j + 16 < n ? from : 0x80) : (j < 8 ? j : j < n ? from : 0x80));
        }
    }
    return t;
}();

// The n (fewer than 8) bytes at `in` as a little-endian word, zero above
// them, from two loads of four that overlap or three of one; reads nothing
// beyond them.  Plain code, which the kernels inline.
inline std::uint64_t short_word(const unsigned char* in, std::size_t n)
{
    if (n >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, in, 4);
        std::memcpy(&last, in + n - 4, 4);
        return first | std::uint64_t{last} << (8 * (n - 4));
    }
    if (n > 0) {
        return std::uint64_t{in[0]} | std::uint64_t{in[n / 2]} << (8 * (n / 2)) |
               std::uint64_t{in[n - 1]} << (8 * (n - 1));
    }
    return 0;
}

}

#endif
