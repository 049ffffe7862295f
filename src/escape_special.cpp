// The call: the input's length, the kernel's short path or its loop, and
// the string the result is returned in.

#include "escape_special.h"

#include "kernel.h"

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

// Escapes in one pass, with no count, into room for the input, a sixteenth
// of it in special bytes and 64 more: within the capacity the header allows
// for any result, since no result is shorter than its input.  Only where
// the room runs out are the rest counted and the result moved once into a
// string of exactly its size.  Kept out of escape_with, whose short path
// would otherwise save and restore the registers this needs.
[[gnu::noinline]] std::string escape_long(const kernel& k, const unsigned char* in,
                                          std::size_t n)
{
    // Room for more than any string holds, only for an input of hundreds of
    // megabytes on a 32-bit machine, is counted instead, so that a result
    // too long fails before anything is allocated.
    std::size_t room = size_or_throw(n, n / 16 + 64);
    if (room > std::string().max_size()) {
        room = size_or_throw(n, k.count(in, n));
    }
    std::string out;
    escaped_prefix done{};
    overwrite(out, room, [&](char* p) {
        done = k.escape(in, n, p, room);
        return done.written;
    });
    if (done.read == n) {
        return out;
    }
    const std::size_t rest = n - done.read;
    const std::size_t size =
        size_or_throw(size_or_throw(done.written, rest), k.count(in + done.read, rest));
    std::string exact;
    overwrite(exact, size, [&](char* p) {
        std::memcpy(p, out.data(), done.written);
        k.escape(in + done.read, rest, p + done.written, size - done.written);
        return size;
    });
    return exact;
}

}

// escape_special as kernel `k` does it: up to short_limit bytes onto the
// stack, by the kernel's short path where it has one, then copied into a
// string constructed at exactly their size; a longer input by escape_long.
std::string escape_with(const kernel& k, const char* input)
{
    const auto* in = reinterpret_cast<const unsigned char*>(input);
    const std::size_t n = k.length != nullptr ? k.length(input) : std::strlen(input);
    if (n > short_limit) {
        return escape_long(k, in, n);
    }
    char escaped[short_room];
    const std::size_t size = k.escape_short != nullptr ? k.escape_short(in, n, escaped)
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
