#include "escape_kernels.h"
#include "expected_escape.h"
#include "kernels_under_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using escape_special_detail::escape_with;
using escape_special_detail::kernel;
using escape_special_detail::kernels_under_test;

// Through every path of every kernel under test: the single pass for short
// input, the plain copy when nothing is special and the two passes.  Lengths
// run past each path's limit, with no, every and every 7th byte special, at
// each position of the first one.  The bytes must match the model, and a
// result that does not fit in the string itself must be allocated at exactly
// its size and the terminating zero, which its capacity shows.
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
                    ASSERT_EQ(out.capacity(), std::max(out.size(), inline_capacity))
                        << k->name << ", length " << n << ", every " << every;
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
    if (out != expected_escape(input) || out.capacity() > out.size() + out.size() / 16 + 64) {
        return ::testing::AssertionFailure()
            << k.name << ", " << start << " of " << first << " then " << more << ": size "
            << out.size() << ", capacity " << out.capacity();
    }
    return ::testing::AssertionSuccess();
}

// Past short_limit the result is allocated with room estimated from the
// input's first kilobyte.  A clean start then dense text runs the room out,
// at every point of each kernel's loops; a dense start then clean text
// leaves too much room, which must be given back.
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

}
