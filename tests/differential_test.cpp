// Every kernel this CPU runs, and the modelled AVX-512 kernel, against the
// scalar loop: on every pattern of special bytes that a 16-byte quarter of
// a block can hold, which is what picks a kernel's table entries, and on
// seeded random inputs of every shape.

#include "kernel.h"
#include "scalar.h"
#include "expected_escape.h"
#include "kernels_under_test.h"
#include "placed_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using escape_special_detail::count_scalar;
using escape_special_detail::escape_scalar;
using escape_special_detail::escape_with;
using escape_special_detail::escaped_prefix;
using escape_special_detail::kernel;
using escape_special_detail::kernels_under_test;
using escape_special_detail::short_limit;
using escape_special_detail::short_path;

const char specials[] = "[](){}$+?|.*@&";

// The bytes that are not special but look most like it to a lookup: those
// that share their low or high nibble, or their low six bits, with a special
// byte, and every byte from 0x80 on.
const std::vector<char> near_misses = [] {
    std::vector<char> bytes;
    for (unsigned b = 1; b < 256; ++b) {
        if (expected_special(static_cast<unsigned char>(b))) {
            continue;
        }
        bool near = b >= 0x80;
        for (const char s : std::string(specials)) {
            const auto c = static_cast<unsigned char>(s);
            near = near || (b & 15) == (c & 15u) || b >> 4 == c >> 4u || (b & 63) == (c & 63u);
        }
        if (near) {
            bytes.push_back(static_cast<char>(b));
        }
    }
    return bytes;
}();

// splitmix64: a good spread of bits from any seed, the same everywhere.
class random_bits {
public:
    explicit random_bits(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform enough in [0, n) for the small n used here.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

private:
    std::uint64_t state_;
};

std::string oracle(const unsigned char* in, std::size_t n, std::size_t room)
{
    std::string out(room, '\0');
    out.resize(escape_scalar(in, n, out.data(), room).written);
    return out;
}

// The pattern in the 16-byte quarter `quarter` of the 64-byte block
// `block`, bit j marking byte j special.  As the blocks run through 65,536,
// each quarter meets every pattern once: the block's number times an odd
// number, plus a constant, is a different pattern for each block.  So each
// pattern also meets many different neighbours.
unsigned pattern_of(std::size_t quarter, std::size_t block)
{
    static constexpr unsigned multiplier[] = {1, 40503, 52429, 7919};
    static constexpr unsigned offset[] = {0, 12345, 777, 31337};
    return static_cast<unsigned>(block * multiplier[quarter] + offset[quarter]) & 0xFFFF;
}

constexpr std::size_t pattern_blocks = 1 << 16;

// 65,536 blocks of 64 bytes, each quarter holding its pattern: special
// bytes where it says, near misses elsewhere.
const std::string& every_pattern()
{
    static const std::string bytes = [] {
        std::string s(64 * pattern_blocks, 'a');
        random_bits r(1);
        for (std::size_t block = 0; block < pattern_blocks; ++block) {
            for (std::size_t quarter = 0; quarter < 4; ++quarter) {
                const unsigned pattern = pattern_of(quarter, block);
                for (std::size_t j = 0; j < 16; ++j) {
                    const std::uint64_t bits = r.next();
                    s[64 * block + 16 * quarter + j] =
                        (pattern >> j & 1) != 0 ? specials[bits % 14]
                                                : near_misses[bits % near_misses.size()];
                }
            }
        }
        return s;
    }();
    return bytes;
}

// Where `got` first differs from `want`, as the block and quarter of the
// input whose escape it falls in.
std::string first_difference(const std::string& input, const std::string& want,
                             const std::string& got)
{
    std::size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at]) {
        ++at;
    }
    // The input byte whose escape holds output byte `at`.
    std::size_t in = 0;
    for (std::size_t out = 0; in < input.size(); ++in) {
        out += expected_special(static_cast<unsigned char>(input[in])) ? 2 : 1;
        if (out > at) {
            break;
        }
    }
    const std::size_t block = in / 64 % pattern_blocks;
    const std::size_t quarter = in % 64 / 16;
    char where[160];
    std::snprintf(where, sizeof where,
                  "output byte %zu of %zu (%zu written), input byte %zu: block %zu, quarter %zu, "
                  "pattern 0x%04X",
                  at, want.size(), got.size(), in, block, quarter, pattern_of(quarter, block));
    return where;
}

// The kernels that the scalar loop is checked against: all but itself.
std::vector<const kernel*> kernels_but_scalar()
{
    std::vector<const kernel*> kernels = kernels_under_test();
    std::erase_if(kernels, [](const kernel* k) { return k->escape == escape_scalar; });
    return kernels;
}

// Every pattern, in every quarter, through each kernel's long loop, from
// several offsets, with exactly the room the escape needs and with room to
// spare.
TEST(kernels, every_pattern_in_the_long_loop)
{
    const std::string& bytes = every_pattern();
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t specials_in = count_scalar(data, bytes.size());
    const std::string want = oracle(data, bytes.size(), bytes.size() + specials_in);
    for (const kernel* k : kernels_but_scalar()) {
        for (const std::size_t offset : {0, 1, 7}) {
            const placed_input in(bytes, offset);
            ASSERT_EQ(k->count(in.data(), in.size()), specials_in) << k->name;
            const std::size_t room = offset == 0 ? want.size() : 2 * in.size();
            std::string got(room, '\0');
            const escaped_prefix done = k->escape(in.data(), in.size(), got.data(), room);
            got.resize(done.written);
            ASSERT_EQ(done.read, in.size()) << k->name << ", offset " << offset;
            ASSERT_TRUE(got == want)
                << k->name << ", offset " << offset << ": " << first_difference(bytes, want, got);
        }
    }
}

// Every pattern, in every quarter, through each short path, in inputs of
// one block and of two, which take different paths, from every offset in
// turn.
TEST(kernels, every_pattern_in_the_short_path)
{
    static_assert(2 * 64 <= short_limit);
    const std::string& bytes = every_pattern();
    for (const kernel* k : kernels_but_scalar()) {
        if (k->escape_short == nullptr) {
            continue;
        }
        for (std::size_t block = 0; block < pattern_blocks; ++block) {
            std::string input = bytes.substr(64 * block, 64);
            for (const std::size_t n : {64, 128}) {
                if (n == 128) {
                    input.append(bytes, 64 * ((block + pattern_blocks / 2) % pattern_blocks), 64);
                }
                const placed_input in(input, block % 64);
                const std::string want = oracle(in.data(), n, 2 * n);
                const std::string got = short_path(*k, in.data(), n);
                ASSERT_TRUE(got == want) << k->name << ", " << n << " bytes: "
                                         << first_difference(input, want, got)
                                         << " (block numbers from " << block << ")";
            }
        }
    }
}

// The seed and the number of random inputs for each kernel, which the
// environment may change for a longer run: ESCAPE_SPECIAL_TEST_SEED and
// ESCAPE_SPECIAL_TEST_INPUTS.
std::uint64_t from_environment(const char* name, std::uint64_t otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 0) : otherwise;
}

// A random input: its length mostly within the short paths and the first
// rounds of the loops, sometimes up to a few KiB; its special bytes at any
// density from none to all, alone or in runs; its other bytes letters, near
// misses, any byte but zero, or UTF-8.
std::string random_input(random_bits& r)
{
    const std::size_t lengths[] = {24, 161, 161, 520, 1100, 4200};
    const std::size_t length = r.below(lengths[r.below(6)]);
    // One byte in 2^shift special, or none.
    const unsigned shift = static_cast<unsigned>(r.below(10));
    const std::size_t filler = r.below(4);
    const bool runs = r.below(3) == 0;
    std::string s;
    bool special_run = false;
    std::size_t run_left = 0;
    while (s.size() < length) {
        const std::uint64_t bits = r.next();
        if (runs && run_left-- == 0) {
            special_run = !special_run && shift < 9;
            run_left = r.below(r.below(2) == 0 ? 8 : 100);
        }
        const bool special =
            runs ? special_run : shift < 9 && (bits >> 32 & ((1u << shift) - 1)) == 0;
        if (special) {
            s += specials[bits % 14];
            continue;
        }
        switch (filler) {
        case 0: s += static_cast<char>('a' + bits % 26); break;
        case 1: s += near_misses[bits % near_misses.size()]; break;
        case 2: s += static_cast<char>(1 + bits % 255); break;
        default: s += bits % 3 == 0 ? "\xE2\x82\xAC" : bits % 3 == 1 ? "\xC3\xA9" : "e"; break;
        }
    }
    s.resize(length);
    return s;
}

// What went wrong with one input, for the failure message: the seed that
// makes it again, the kernel and the input itself.
std::string describe(std::uint64_t seed, std::size_t index, const kernel& k, const std::string& s,
                     const char* where)
{
    std::string text = "seed " + std::to_string(seed) + ", input " + std::to_string(index) +
                       ", " + k.name + ", " + std::to_string(s.size()) + " bytes " + where + ":";
    for (std::size_t i = 0; i < s.size() && i < 256; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(s[i]));
        text += hex;
    }
    return text + (s.size() > 256 ? " ..." : "");
}

// Each kernel against the scalar loop on the same seeded random inputs:
// its count; its loop with all the room it needs and with less, where it
// must stop where the scalar loop does; its short path; and, on the input
// terminated, its own strlen and the whole call.  Half the inputs lie on
// the heap at any offset, ending where their allocation ends; the other
// half end, terminator and all, at the end of a page that nothing may
// read past.
TEST(kernels, random_inputs_against_the_scalar_loop)
{
    const std::uint64_t seed = from_environment("ESCAPE_SPECIAL_TEST_SEED", 20261214);
    const std::uint64_t inputs = from_environment("ESCAPE_SPECIAL_TEST_INPUTS", 3000);
    std::printf("random inputs: seed %llu, %llu for each kernel\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(inputs));
    const guarded_pages pages(4200 + 1);
    ASSERT_TRUE(pages.ok());
    for (const kernel* k : kernels_under_test()) {
        random_bits r(seed);
        for (std::size_t index = 0; index < inputs; ++index) {
            const std::string s = random_input(r);
            const std::size_t n = s.size();
            const std::size_t offset = r.below(64);
            const bool at_page_end = r.below(2) == 0;
            const placed_input heap(s + '\0', offset);
            char* const page_end = pages.end() - (n + 1);
            if (at_page_end) {
                std::memcpy(page_end, s.c_str(), n + 1);
            }
            const char* const terminated = at_page_end ? page_end : heap.c_str();
            const auto* const in = reinterpret_cast<const unsigned char*>(terminated);
            const std::size_t size = n + count_scalar(in, n);
            const std::string want = oracle(in, n, size);

            ASSERT_EQ(k->count(in, n), size - n) << describe(seed, index, *k, s, "count");
            std::string got(size, '\0');
            escaped_prefix done = k->escape(in, n, got.data(), size);
            got.resize(done.written);
            ASSERT_TRUE(done.read == n && got == want) << describe(seed, index, *k, s, "loop");

            const std::size_t room = r.below(size + 1);
            got.assign(room, '\0');
            done = k->escape(in, n, got.data(), room);
            got.resize(done.written);
            ASSERT_EQ(got, oracle(in, n, room))
                << describe(seed, index, *k, s, ("room " + std::to_string(room)).c_str());

            if (k->escape_short != nullptr && n <= short_limit) {
                ASSERT_TRUE(short_path(*k, in, n) == want)
                    << describe(seed, index, *k, s, "short path");
            }
            if (k->length != nullptr) {
                ASSERT_EQ(k->length(terminated), n) << describe(seed, index, *k, s, "strlen");
            }
            const std::string call = escape_with(*k, terminated);
            ASSERT_TRUE(call == want) << describe(seed, index, *k, s, "whole call");
            ASSERT_LE(call.capacity(), n <= short_limit
                                           ? std::max(call.size(), std::string().capacity())
                                           : call.size() + call.size() / 16 + 64)
                << describe(seed, index, *k, s, "capacity");
        }
    }
}

}
