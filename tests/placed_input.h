#ifndef PLACED_INPUT_H
#define PLACED_INPUT_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string>

// Input bytes at `offset` from a 64-byte boundary that end exactly where
// their allocation ends, so that a sanitizer sees any read past the end.
class placed_input {
public:
    placed_input(const std::string& bytes, std::size_t offset)
        : base_(static_cast<unsigned char*>(
              ::operator new(offset + bytes.size(), std::align_val_t{64})))
        , data_(base_ + offset)
        , size_(bytes.size())
    {
        std::memcpy(data_, bytes.data(), size_);
    }
    placed_input(const placed_input&) = delete;
    placed_input& operator=(const placed_input&) = delete;
    ~placed_input() { ::operator delete(base_, std::align_val_t{64}); }

    const unsigned char* data() const { return data_; }
    const char* c_str() const { return reinterpret_cast<const char*>(data_); }
    std::size_t size() const { return size_; }

private:
    unsigned char* base_;
    unsigned char* data_;
    std::size_t size_;
};

// Pages that can be written, with a page on either side that cannot be
// touched at all, so that a read past either end faults even where no
// sanitizer runs, as under qemu.
class guarded_pages {
public:
    explicit guarded_pages(std::size_t bytes)
        : page_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)))
        , size_((bytes + page_ - 1) / page_ * page_)
    {
        void* const map = mmap(nullptr, size_ + 2 * page_, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED) {
            return;
        }
        map_ = static_cast<char*>(map);
        if (mprotect(map_, page_, PROT_NONE) != 0 ||
            mprotect(map_ + page_ + size_, page_, PROT_NONE) != 0) {
            munmap(map_, size_ + 2 * page_);
            map_ = nullptr;
        }
    }
    guarded_pages(const guarded_pages&) = delete;
    guarded_pages& operator=(const guarded_pages&) = delete;
    ~guarded_pages()
    {
        if (map_ != nullptr) {
            munmap(map_, size_ + 2 * page_);
        }
    }

    bool ok() const { return map_ != nullptr; }
    std::size_t page() const { return page_; }
    char* begin() const { return map_ + page_; }
    char* end() const { return map_ + page_ + size_; }

private:
    std::size_t page_;
    std::size_t size_;
    char* map_ = nullptr;
};

#endif
