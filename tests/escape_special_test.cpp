#include "kernel.h"
#include "scalar.h"
#include "expected_escape.h"
#include "kernels_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using escape_special_detail::escape_with;
using escape_special_detail::kernel;
using escape_special_detail::kernels_under_test;

// The most capacity a result of `size` bytes may have, as the header says.
std::size_t capacity_limit(std::size_t size)
{
    return size + size / 16 + 64;
}

// Through every path of every kernel under test: the single pass for short
// input, the plain copy when nothing is special, the room given without a
// count and the count where it runs out.  Lengths run past each path's
// limit, with no, every and every 7th byte special, at each position of the
// first one.  The bytes must match the model; a result of up to 128 bytes
// that does not fit in the string itself must be allocated at exactly its
// size and the terminating zero, which its capacity shows, and a longer one
// within the header's bound.
TEST(escape_special, every_path_of_every_kernel)
{
    const std::size_t inline_capacity = std::string().capacity();
    for (const kernel* k : kernels_under_test()) {
        for (const std::size_t every : {0, 1, 7}) {
            for (std::size_t n = 0; n <= 300; ++n) {
                for (std::size_t first = 0; first < (every == 7 ? 7 : 1); ++first) {
                    std::string input(n, 'a');
                    for (std::size_t i = 0; i < n; ++i) {
                        if (every != 0 && i % every == first) {
                            input[i] = "[.&"[i % 3];
                        }
                    }
                    const std::string out = escape_with(*k, input.c_str());
                    ASSERT_EQ(out, expected_escape(input)) << k->name << ", length " << n << ", every " << every
                                         << " from " << first;
                    if (n <= 128) {
                        ASSERT_EQ(out.capacity(), std::max(out.size(), inline_capacity))
                            << k->name << ", length " << n << ", every " << every;
                    } else {
                        ASSERT_LE(out.capacity(), capacity_limit(out.size()))
                            << k->name << ", length " << n << ", every " << every;
                    }
                }
            }
        }
    }
}

// `start` bytes of `first`, then `more` bytes that are special where
// `first` is not and the other way round, escaped by kernel `k`: the bytes
// must be exact and the capacity within size + size / 16 + 64.
::testing::AssertionResult escapes_within_capacity(const kernel& k, std::size_t start,
                                                   char first, std::size_t more)
{
    const std::string input =
        std::string(start, first) + std::string(more, first == 'a' ? '&' : 'a');
    const std::string out = escape_with(k, input.c_str());
    if (out != expected_escape(input) || out.capacity() > capacity_limit(out.size())) {
        return ::testing::AssertionFailure()
            << k.name << ", " << start << " of " << first << " then " << more << ": size "
            << out.size() << ", capacity " << out.capacity();
    }
    return ::testing::AssertionSuccess();
}

// Past short_limit the result gets room for a sixteenth of the input in
// special bytes, unless its first kilobyte is denser.  A clean start then
// dense text runs the room out, at every point of each kernel's loops; a
// dense start then clean text must not keep more room than the header
// allows.
TEST(escape_special, room_that_runs_out_or_is_too_generous)
{
    for (const kernel* k : kernels_under_test()) {
        for (const char first : {'a', '.'}) {
            for (const std::size_t start : {129, 1024, 1100, 4096}) {
                for (std::size_t more = 0; more <= 300; ++more) {
                    ASSERT_TRUE(escapes_within_capacity(*k, start, first, more));
                }
            }
            // Long enough that the spare room, n / 32, is far more than the
            // limit's 64 bytes.
            for (const std::size_t start : {1024, 5000}) {
                ASSERT_TRUE(escapes_within_capacity(*k, start, first, 200000 - start));
            }
        }
    }
}

// A longer input gets room for n / 16 + 64 special bytes without a count.
// With exactly that many the result fills the room; with one more the room
// runs out on the last byte, and the rest is counted.  The special bytes
// lie as late as they can, so that the start stays as clean as possible, or
// evenly.  Then starts at the edges of what is sampled: the first 256 bytes
// a thirty-second special or one byte more, the first kilobyte a sixteenth
// or one byte more, or all of it, with clean or dense text after it.  Every
// path must give the exact bytes, within the header's bound.
TEST(escape_special, room_used_up_exactly_or_one_byte_short)
{
    const auto place = [](std::size_t n, std::size_t specials, int how) {
        std::string input(n, 'a');
        for (std::size_t j = 0; j < specials; ++j) {
            const std::size_t at = how == 0 ? n - 1 - j : j * n / specials;
            input[at] = "[.&"[j % 3];
        }
        return input;
    };
    const auto expect_exact = [](const kernel& k, const std::string& input) {
        const std::string out = escape_with(k, input.c_str());
        ASSERT_EQ(out, expected_escape(input)) << k.name << ", length " << input.size();
        ASSERT_LE(out.capacity(), capacity_limit(out.size()))
            << k.name << ", length " << input.size();
    };
    for (const kernel* k : kernels_under_test()) {
        for (const std::size_t n : {129, 130, 200, 1023, 1024, 1025, 1100, 2047, 4096, 5000}) {
            const std::size_t spare = n / 16 + 64;
            for (const std::size_t specials : {spare - 1, spare, spare + 1}) {
                for (const int how : {0, 1}) {
                    expect_exact(*k, place(n, specials, how));
                }
            }
        }
        const struct {
            std::size_t in_256;
            std::size_t in_1024;
        } starts[] = {{8, 8}, {9, 9}, {9, 64}, {9, 65}, {256, 1024}};
        for (const auto& start : starts) {
            const std::string first =
                place(256, start.in_256, 1) + place(768, start.in_1024 - start.in_256, 1);
            for (const std::size_t n : {1025, 1100, 3000, 40000}) {
                for (const char rest : {'a', '.'}) {
                    expect_exact(*k, first + std::string(n - 1024, rest));
                }
            }
        }
    }
}

}
