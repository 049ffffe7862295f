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

// Through every path of every kernel under test: the short path, the
// kernel's loop onto the stack, the room guessed from both ends and the
// count where it runs out.  Lengths run past each path's limit, with no,
// every and every 7th byte special, at each position of the first one.  The bytes must match the model; a result of up to 128 bytes
// that does not fit in the string itself must be allocated at exactly its
// size and the terminating zero, which its capacity shows, and a longer one
// within the header's bound.
TEST(escape_special, every_path_of_every_kernel)
{
    const std::size_t inline_capacity = std::string().capacity();
    for (const kernel* k : kernels_under_test()) {
        for (const std::size_t every : {0, 1, 7}) {
            for (std::size_t n = 0; n <= 1100; n += n < 300 || n >= 1000 ? 1 : 100) {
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

// Past the stack's kilobyte, a clean start then dense text runs the room
// out, at every point of each kernel's loops, and a dense start then clean
// text must not keep more room than the header allows.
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

// An input of over a kilobyte has its last 256 bytes counted.  Where they
// are at most a sixteenth special, the rest gets room for a sixteenth of it
// and 64 more: with exactly that many special bytes before the last 256 the
// result fills the room, and with one more the room runs out on the last of
// them, or sooner where the start holds more.  Where the last 256 bytes
// hold one special byte more, the last kilobyte is counted and the rest
// gets room at its density: before the last 256 bytes the input is then
// clean, which leaves that room too large, as dense, or all special, which
// runs it out.  Every path must give the exact bytes, within the header's
// bound.
TEST(escape_special, room_guessed_from_the_end)
{
    constexpr std::size_t sample = 256;
    // `n` bytes, of which `head` in the first 256 are special, `middle` as
    // late as they can lie before the last 256, and `tail` in the last 256.
    const auto shaped = [](std::size_t n, std::size_t head, std::size_t middle,
                           std::size_t tail) {
        std::string input(n, 'a');
        for (std::size_t j = 0; j < head; ++j) {
            input[j * sample / head] = "[.&"[j % 3];
        }
        for (std::size_t j = 0; j < middle; ++j) {
            input[n - sample - 1 - j] = "(|*"[j % 3];
        }
        for (std::size_t j = 0; j < tail; ++j) {
            input[n - sample + j * sample / tail] = "$+?"[j % 3];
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
        for (const std::size_t n : {1025, 1100, 1300, 2047, 4096, 5000, 40000}) {
            const std::size_t rest = n - 2 * sample;
            const std::size_t spare = (n - sample) / 16 + 64;
            for (const std::size_t head : {0, 16, 17, 256}) {
                for (const std::size_t middle : {spare - 1, spare, spare + 1}) {
                    if (head + middle <= rest) {
                        expect_exact(*k, shaped(n, head, middle, 16));
                    }
                }
                for (const std::size_t middle : {std::size_t{0}, rest * 17 / 256, rest}) {
                    for (const std::size_t tail : {17, 64, 256}) {
                        expect_exact(*k, shaped(n, head, middle * tail / 256, tail));
                    }
                    expect_exact(*k, shaped(n, head, middle, 17));
                }
            }
        }
    }
}

}
