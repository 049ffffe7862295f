#include "escape_special.h"

#include "escape_kernels.h"

#include <cstring>
#include <new>

namespace escape_special_detail {

namespace {

// An input longer than sample_size whose first hint_size bytes are more
// than a thirty-second special has its first sample_size bytes counted,
// and, if they are more than a sixteenth special, gets room in proportion.
// Against a sixteenth in the first 256 bytes, Perl modules (8% special) in
// 16 KiB pieces, dense after a sparse start, escape at 0.32 of copy speed,
// not 0.30, with AVX-512, and file paths as fast.
constexpr std::size_t hint_size = 256;
constexpr std::size_t sample_size = 1024;

// The most capacity a result of `size` bytes may have, as the header says.
constexpr std::size_t capacity_limit(std::size_t size)
{
    return size + size / 16 + 64;
}

// The longest string there can be.  On a 32-bit machine it is under 2 GiB,
// so an input of half that may have a result too long for any string.
std::size_t max_size()
{
    return std::string().max_size();
}

// base + extra, for a base of at most max_size(), without wrapping.  A
// result longer than any string is a lack of memory, as the header says.
std::size_t size_or_throw(std::size_t base, std::size_t extra)
{
    if (extra > max_size() - base) {
        throw std::bad_alloc();
    }
    return base + extra;
}

// An input of up to short_limit bytes gets exactly the room it needs, as
// the header promises, from a count first, and one with nothing to escape
// is a plain copy.  A longer one gets room for a sixteenth of it in special
// bytes and 64 more, which is within capacity_limit of any result, since no
// result is shorter than its input: text of ordinary density, as prose and
// file paths always are, is escaped in that room in one pass, with no
// count, and the room is never too generous.  Only an input whose start is
// denser is sampled and gets room in proportion.  Where the room runs out,
// the rest is counted and the result moved once into a string of exactly
// its size; where a dense sample made it too generous, the result is copied
// to its size.  Against counting the first kilobyte of every input, prose
// of 256 bytes to 1 KiB escapes at 0.50 to 0.69 of copy speed, not 0.43 to
// 0.47, with AVX-512 (doc/performance.md).  Kept out of escape_with, whose
// short path would otherwise save and restore the registers this needs:
// 16-byte calls took 5% longer.
[[gnu::noinline]] std::string escape_long(const kernel& k, const unsigned char* in,
                                          std::size_t n)
{
    if (n > max_size()) {
        throw std::bad_alloc();
    }
    if (n <= short_limit) {
        const std::size_t specials = k.count(in, n);
        if (specials == 0) {
            return std::string(reinterpret_cast<const char*>(in), n);
        }
        return make_string(n + specials, [&](char* p) { k.escape(in, n, p, n + specials); });
    }
    // capacity_limit(n) cannot wrap, since n is at most max_size(), under
    // half of all sizes.
    std::size_t room = capacity_limit(n);
    const std::size_t hinted = n > sample_size ? k.count(in, hint_size) : 0;
    if (hinted * 32 > hint_size) {
        const std::size_t sampled = hinted + k.count(in + hint_size, sample_size - hint_size);
        if (sampled * 16 > sample_size) {
            // As dense as the sample, with n / 64 + 32 to spare.  With
            // n / 32 + 32, real text whose first kilobyte is 9% special and
            // the whole 4.7% was copied again to give room back.
            const std::size_t estimate = n / sample_size * sampled +
                                         n % sample_size * sampled / sample_size + n / 64 + 32;
            room = n + (estimate < n ? estimate : n);
        }
    }
    // Room for more than any string holds, only for an input of hundreds
    // of megabytes on a 32-bit machine, is counted whole instead, so that a
    // result too long fails before anything is allocated.
    if (room > max_size()) {
        room = size_or_throw(n, k.count(in, n));
    }
    escaped_prefix done{};
    std::string out = make_string_with_room(room, [&](char* p) {
        done = k.escape(in, n, p, room);
        return done.written;
    });
    if (done.read == n) {
        if (out.capacity() <= capacity_limit(out.size())) {
            return out;
        }
        return std::string(out);
    }
    const std::size_t rest = n - done.read;
    const std::size_t size =
        size_or_throw(size_or_throw(done.written, rest), k.count(in + done.read, rest));
    return make_string(size, [&](char* p) {
        std::memcpy(p, out.data(), done.written);
        k.escape(in + done.read, rest, p + done.written, size - done.written);
    });
}

// Inputs shorter than a vector block are escaped a byte at a time, straight
// into the string's own inline buffer, where most of their results fit;
// only a result too long for it is counted and allocated at its size.  Less
// than any kernel's short path costs to set up: mixed strings of 1 to 15
// bytes take 0.74 to 0.77 of that time with AVX-512.  Kept out of line,
// since inline it made longer calls slower (doc/performance.md).
constexpr std::size_t tiny_limit = 16;

[[gnu::noinline]] std::string escape_tiny(const unsigned char* in, std::size_t n)
{
    std::string out;
    const std::size_t inline_room = out.capacity();
    escaped_prefix done{};
    overwrite(out, inline_room, [&](char* p) {
        done = escape_scalar(in, n, p, inline_room);
        return done.written;
    });
    if (done.read < n) {
        const std::size_t rest = n - done.read;
        const std::size_t size = done.written + rest + count_scalar(in + done.read, rest);
        out = make_string(size, [&](char* p) {
            std::memcpy(p, out.data(), done.written);
            escape_scalar(in + done.read, rest, p + done.written, size - done.written);
        });
    }
    return out;
}

}

// A short input in one pass where the kernel can; escape_long otherwise.
std::string escape_with(const kernel& k, const char* input)
{
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    const std::size_t n = k.length != nullptr ? k.length(input) : std::strlen(input);
    if (n <= short_limit && k.escape_short != nullptr) {
        if (n < tiny_limit) {
            return escape_tiny(in, n);
        }
        return k.escape_short(in, n);
    }
    return escape_long(k, in, n);
}

}

std::string escape_special(const char* input)
{
    using namespace escape_special_detail;
    // Held here as well, so that a short call pays no function call for it.
    static const kernel& k = best_kernel();
    return escape_with(k, input);
}
