// The public function alone, so that these tests can run against the shared
// library too.

#include "escape_special.h"

#include "expected_escape.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#if defined(ESCAPE_SPECIAL_SHARED_TEST)
#include <dlfcn.h>
#endif

namespace {

TEST(escape_special, examples)
{
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"1+1=2", "1\\+1=2"},
        {"a.b", "a\\.b"},
        {"[x]", "\\[x\\]"},
        {"(a+)?", "\\(a\\+\\)\\?"},
        {"{1,2}", "\\{1,2\\}"},
        {"*.*", "\\*\\.\\*"},
        {"a|b", "a\\|b"},
        {"x@y&z", "x\\@y\\&z"},
        {"^a$", "^a\\$"},
        {"\\d", "\\d"},
        {"\\.", "\\\\."},
        {"a-b=c,d/e", "a-b=c,d/e"},
        {"a b\t\n", "a b\t\n"},
        {"!\"#%',:;<=>_`~", "!\"#%',:;<=>_`~"},
        {"..", "\\.\\."},
        {"\xC3\xA9.", "\xC3\xA9\\."},
        {"[](){}$+?|.*@&", "\\[\\]\\(\\)\\{\\}\\$\\+\\?\\|\\.\\*\\@\\&"},
        {"%s%n%x", "%s%n%x"},
        {"a\0b.", "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_special(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(escape_special, every_byte_alone_and_between_others)
{
    for (unsigned b = 1; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        const std::string alone(1, c);
        const std::string escaped = expected_special(static_cast<unsigned char>(b))
            ? std::string{'\\', c}
            : alone;
        EXPECT_EQ(escape_special(alone.c_str()), escaped) << "byte " << b;
        EXPECT_EQ(escape_special(("x" + alone + "y").c_str()), "x" + escaped + "y")
            << "byte " << b;
    }
}

TEST(escape_special, escaping_twice_adds_one_backslash_per_special)
{
    std::string all;
    for (unsigned b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string once = escape_special(all.c_str());
    EXPECT_EQ(once.size(), all.size() + 14);
    const std::string twice = escape_special(once.c_str());
    EXPECT_EQ(twice.size(), once.size() + 14);
    EXPECT_EQ(twice.find('\0'), std::string::npos);
}

// A zero-terminated input of `mib` MiB that costs no memory: one MiB of
// bytes mapped again and again, its first and last MiB from files of their
// own, then a page of zeros.
class mapped_input {
public:
    mapped_input(const std::string& first, const std::string& middle, const std::string& last,
                 std::size_t mib)
        : size_(mib * mib_bytes + static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
    {
        void* base = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                          -1, 0);
        if (base == MAP_FAILED) {
            return;
        }
        base_ = static_cast<char*>(base);
        const int files[] = {file_of(first), file_of(middle), file_of(last)};
        bool mapped = files[0] >= 0 && files[1] >= 0 && files[2] >= 0;
        for (std::size_t m = 0; m < mib && mapped; ++m) {
            const int file = files[m == 0 ? 0 : m + 1 == mib ? 2 : 1];
            mapped = mmap(base_ + m * mib_bytes, mib_bytes, PROT_READ, MAP_SHARED | MAP_FIXED,
                          file, 0) != MAP_FAILED;
        }
        mapped = mapped && mmap(base_ + mib * mib_bytes, size_ - mib * mib_bytes, PROT_READ,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
        for (const int file : files) {
            if (file >= 0) {
                close(file);
            }
        }
        ok_ = mapped;
    }
    mapped_input(const mapped_input&) = delete;
    mapped_input& operator=(const mapped_input&) = delete;
    ~mapped_input()
    {
        if (base_ != nullptr) {
            munmap(base_, size_);
        }
    }

    bool ok() const { return ok_; }
    const char* c_str() const { return base_; }

private:
    static constexpr std::size_t mib_bytes = 1 << 20;

    // A file holding `pattern` repeated over one MiB, or -1.
    static int file_of(const std::string& pattern)
    {
        const int file = memfd_create("input", 0);
        std::string bytes;
        while (bytes.size() < mib_bytes) {
            bytes += pattern;
        }
        if (file >= 0 && write(file, bytes.data(), mib_bytes) != static_cast<ssize_t>(mib_bytes)) {
            close(file);
            return -1;
        }
        return file;
    }

    std::size_t size_;
    char* base_ = nullptr;
    bool ok_ = false;
};

// On a 32-bit machine a string holds up to 2 GiB, so a result can be
// longer than any string: that must be std::bad_alloc, as the header
// promises, never a length_error or a string whose size wrapped around.
// An input longer than a string; one that only its result outgrows, whose
// guessed room is more than a string holds, so that it is counted first;
// and one whose end promises a result that fits, escaped until the room
// runs out.  A machine that gives a process too few addresses to map an
// input, as MIPS does, skips it.
TEST(escape_special, result_longer_than_any_string_is_bad_alloc)
{
    if (sizeof(std::size_t) > 4) {
        GTEST_SKIP() << "no input can be as long as a string here";
    }
    const struct {
        const char* first;
        const char* middle;
        const char* last;
        std::size_t mib;
    } cases[] = {
        {".", ".", ".", 2125},
        {".", ".", ".", 1062},
        {".", ".", "a", 1062},
    };
    std::size_t mapped = 0;
    for (const auto& c : cases) {
        const mapped_input input(c.first, c.middle, c.last, c.mib);
        if (!input.ok()) {
            std::printf("could not map %zu MiB, too much for this machine\n", c.mib);
            continue;
        }
        ++mapped;
        EXPECT_THROW(escape_special(input.c_str()), std::bad_alloc)
            << c.mib << " MiB of " << c.first << c.middle << c.last;
    }
    if (mapped == 0) {
        GTEST_SKIP() << "this machine could map none of the inputs";
    }
}

#if defined(ESCAPE_SPECIAL_SHARED_TEST)
// Built against the shared library, these tests must reach it, not a copy of
// the escaper linked into the test.
TEST(escape_special, comes_from_the_shared_library)
{
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&escape_special), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libescape_special.so.1"), std::string::npos)
        << info.dli_fname;
}
#endif

}
