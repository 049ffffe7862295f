#ifndef ESCAPE_SPECIAL_KERNEL_H
#define ESCAPE_SPECIAL_KERNEL_H

// What every way of escaping provides, and the registry of them.

#include <cstddef>
#include <span>
#include <string>

namespace escape_special_detail {

// How far an escape got: `read` bytes of the input escaped into `written`
// bytes of output.
struct escaped_prefix {
    std::size_t read;
    std::size_t written;
};

// The longest input a short path takes, and the room it may write to.
inline constexpr std::size_t short_limit = 128;
inline constexpr std::size_t short_room = 2 * short_limit + 64;

// One way of escaping, for the CPUs that `supported` accepts (all that run
// this build where it is null).  A kernel built for another machine has a
// name and nothing else.
//
// `count` returns the number of special bytes in in[0, n).
//
// `escape` escapes in[0, n) into out[0, room) as far as it fits: it stops
// before the first byte whose escaped form would not fit in the room left,
// and says how far it got.  It writes nothing outside out[0, room) and
// reads nothing outside in[0, n).
//
// `escape_short`, where a kernel has one, escapes in[0, n) for n up to
// short_limit in a single pass into out[0, short_room), and returns the
// escaped length; it may write stray bytes past them, and read past
// in[0, n) within its page, whose bytes it leaves out.
//
// `length`, where a kernel has one, is strlen, for machines whose C library
// has only a slow one.  It reads whole aligned blocks, which never cross a
// page, or loads that stop short of a page that faults, and so may read
// past the terminator within the last of them.
struct kernel {
    const char* name;
    bool (*supported)() = nullptr;
    std::size_t (*count)(const unsigned char* in, std::size_t n) = nullptr;
    escaped_prefix (*escape)(const unsigned char* in, std::size_t n, char* out,
                             std::size_t room) = nullptr;
    std::size_t (*escape_short)(const unsigned char* in, std::size_t n, char* out) = nullptr;
    std::size_t (*length)(const char* input) = nullptr;

    bool built() const { return escape != nullptr; }
};

// Every kernel, built for this machine or not, in the order a CPU that runs
// several should prefer them, the scalar loop first and the fastest last.
std::span<const kernel* const> registered_kernels();

// The built kernels that this CPU runs, in the same order.
std::span<const kernel* const> supported_kernels();

// The last of supported_kernels(), chosen once.
const kernel& best_kernel();

// escape_special as kernel `k` does it.  Defined beside escape_special, so
// that it is built with the library's own options whoever calls it.
std::string escape_with(const kernel& k, const char* input);

}

#endif
