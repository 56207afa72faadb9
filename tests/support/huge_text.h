// A text of some gigabytes that costs one mebibyte: the same shared page run is mapped over
// and over into one reserved range, and the last run ends the text with a 0 byte.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace vantor::test {

class HugeText {
public:
    // A text of at least `length` bytes of `letter` (rounded up to whole runs); check Ok().
    HugeText(size_t length, char letter) {
        runs_ = (length + kRun - 1) / kRun + 1;
        size_ = runs_ * kRun;
        void* range = ::mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) return;
        base_ = static_cast<char*>(range);
        const int letters = ::memfd_create("huge-text", 0), last = ::memfd_create("huge-text-end", 0);
        bool ok = letters >= 0 && last >= 0 && Fill(letters, letter, false) && Fill(last, letter, true);
        for (size_t i = 0; ok && i < runs_; ++i) {
            void* at = ::mmap(base_ + i * kRun, kRun, PROT_READ, MAP_SHARED | MAP_FIXED, i + 1 < runs_ ? letters : last,
                              0);
            ok = at != MAP_FAILED;
        }
        if (letters >= 0) ::close(letters);
        if (last >= 0) ::close(last);
        if (ok) length_ = size_ - 1;
    }
    ~HugeText() {
        if (base_) ::munmap(base_, size_);
    }
    HugeText(const HugeText&) = delete;
    HugeText& operator=(const HugeText&) = delete;

    bool Ok() const { return length_ > 0; }
    const char* Text() const { return base_; }
    size_t Length() const { return length_; }

private:
    static constexpr size_t kRun = size_t(1) << 20;

    static bool Fill(int fd, char letter, bool terminated) {
        static char run[kRun];
        std::memset(run, letter, kRun);
        if (terminated) run[kRun - 1] = 0;
        size_t done = 0;
        while (done < kRun) {
            ssize_t wrote = ::write(fd, run + done, kRun - done);
            if (wrote <= 0) return false;
            done += size_t(wrote);
        }
        return true;
    }

    char* base_ = nullptr;
    size_t runs_ = 0, size_ = 0, length_ = 0;
};

}  // namespace vantor::test
