// The call: the input's length, the kernel's short path or its loop, and
// the string the result is returned in.

#include "escape_special.h"

#include "kernel.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace escape_special_detail {

namespace {

// Makes `out` `room` bytes long, then as long as fill(out.data()) returns,
// which writes at most `room` bytes; where the library allows, without
// zeroing them first.  From an empty string, a room over twice the
// string's own buffer is allocated at exactly its size.
template <class Fill>
void overwrite(std::string& out, std::size_t room, Fill fill)
{
#if defined(__cpp_lib_string_resize_and_overwrite)
    out.resize_and_overwrite(room, [&](char* p, std::size_t) { return fill(p); });
#else
    out.resize(room);
    out.resize(fill(out.data()));
#endif
}

// base + extra, without wrapping.  A result longer than any string is a
// lack of memory, as the header says: on a 32-bit machine a string holds
// under 2 GiB, so an input of half that may have a result too long for it.
std::size_t size_or_throw(std::size_t base, std::size_t extra)
{
    if (base > std::string().max_size() || extra > std::string().max_size() - base) {
        throw std::bad_alloc();
    }
    return base + extra;
}

// The call's thresholds, each for one reason.
//
// Up to short_limit (kernel.h), a kernel's short path takes the input, and
// the result is exactly its size, as the header promises.
//
// Up to stack_limit, the input is escaped onto the stack and copied into a
// string of exactly its size: no room can run out, and a copy this short
// costs less than counting first.
constexpr std::size_t stack_limit = 1024;
//
// A longer input is escaped in one pass into room guessed from its last
// `sample` bytes, which are counted, and the rest is not: the end of a text
// says more of what comes before it than its start, which is often a block
// of markup or a licence.  The result is at least the input and the counted
// bytes long, so room for those and a sixteenth of the rest, with 64 bytes
// to spare, is within the capacity the header allows.  Where the end is
// denser than that, its last kilobyte is counted and the rest gets room at
// its density, with a sixty-fourth of the input to spare.
constexpr std::size_t sample = 256;

static_assert(2 * stack_limit >= short_room && stack_limit >= 4 * sample);

// The most capacity a result of `size` bytes may have, as the header says.
constexpr std::size_t capacity_limit(std::size_t size)
{
    return size + size / 16 + 64;
}

// Where the guess was wrong, the room running out or left too large, the
// rest is counted and the result moved once into a string of exactly its
// size.  Kept out of escape_with, whose short path would otherwise save
// and restore the registers this needs.
[[gnu::noinline]] std::string escape_long(const kernel& k, const unsigned char* in,
                                          std::size_t n)
{
    std::size_t tail_size = sample;
    std::size_t tail = k.count(in + n - tail_size, tail_size);
    if (tail * 16 > tail_size) {
        // Dense: a longer sample, for a closer guess.
        tail_size = 4 * sample;
        tail = k.count(in + n - tail_size, tail_size);
    }
    const std::size_t rest = n - tail_size;
    const std::size_t spare =
        tail * 16 > tail_size
            ? rest / tail_size * tail + rest % tail_size * tail / tail_size + n / 64 + 32
            : rest / 16 + 64;
    // Never more than twice the input, which no result outgrows, and which
    // cannot wrap, since n is at most a string's size, under a quarter of
    // all sizes.
    std::size_t room = size_or_throw(n, 0) + std::min(tail + spare, n);
    // Room for more than any string holds, only for an input of a gigabyte
    // or more on a 32-bit machine, is counted exactly instead, so that a
    // result too long fails before anything is allocated, and one that
    // fits is tried.
    if (room > std::string().max_size()) {
        room = size_or_throw(n, k.count(in, n));
    }
    std::string out;
    escaped_prefix done{};
    overwrite(out, room, [&](char* p) {
        done = k.escape(in, n, p, room);
        return done.written;
    });
    if (done.read == n && room <= capacity_limit(done.written)) {
        return out;
    }
    const std::size_t left = n - done.read;
    const std::size_t size =
        size_or_throw(size_or_throw(done.written, left), k.count(in + done.read, left));
    std::string exact;
    overwrite(exact, size, [&](char* p) {
        std::memcpy(p, out.data(), done.written);
        k.escape(in + done.read, left, p + done.written, size - done.written);
        return size;
    });
    return exact;
}

}

// escape_special as kernel `k` does it.
std::string escape_with(const kernel& k, const char* input)
{
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    const std::size_t n = k.length != nullptr ? k.length(input) : std::strlen(input);
    if (n > stack_limit) {
        return escape_long(k, in, n);
    }
    char escaped[2 * stack_limit];
    const std::size_t size = n <= short_limit && k.escape_short != nullptr
                                 ? k.escape_short(in, n, escaped)
                                 : k.escape(in, n, escaped, 2 * n).written;
    return std::string(escaped, size);
}

}

std::string escape_special(const char* input)
{
    using namespace escape_special_detail;
    // Held here as well, so that a short call pays no function call for it.
    static const kernel& k = best_kernel();
    return escape_with(k, input);
}
