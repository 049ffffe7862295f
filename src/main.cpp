#include "escape_special.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Runs when operator new finds no memory, in place of throwing
// std::bad_alloc: throwing needs memory of its own, and when there is none
// the C++ runtime aborts.  Nothing has been written to standard output yet,
// since the result is written only once it is complete, and the one
// allocation that failed leaves no partial string behind.
[[noreturn]] void out_of_memory()
{
    static const char message[] = "escape-special: out of memory\n";
    std::fwrite(message, 1, sizeof message - 1, stderr);
    std::_Exit(1);
}

}

int main(int argc, char* argv[])
{
    std::set_new_handler(out_of_memory);
#if defined(__GLIBC__)
    // glibc would give a long argument's result a mapping of its own, with
    // a page fault for each page, and unmap it again on release: the
    // largest result, twice the longest argument, stays on the heap.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
    // A reader that has gone away is one more failed write: it must not
    // kill the process or change its exit status.
    std::signal(SIGPIPE, SIG_IGN);

    if (argc != 2) {
        std::fputs("usage: program STRING", stdout);
        return 0;
    }
    const std::string escaped = escape_special(argv[1]);
    std::fwrite(escaped.data(), 1, escaped.size(), stdout);
    return 0;
}
