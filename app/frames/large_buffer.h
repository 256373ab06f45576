// Frame-sized buffers that are not cleared on allocation: whoever fills them touches every page
// first, on the threads that convert the frame, and the kernel backs them with huge pages where
// it can (far fewer page faults for a 1080p frame's tens of megabytes).
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "platform/memory.h"

namespace glmapp {

// bytes in whole huge pages (the platform's large blocks), released with ReleaseLarge and the
// same size. Throws std::bad_alloc.
inline void* AllocateLarge(size_t bytes) {
    void* memory = platform::AllocateLargeBlock(bytes);
    if (!memory) throw std::bad_alloc();
    return memory;
}

inline void ReleaseLarge(void* memory, size_t bytes) noexcept { platform::FreeLargeBlock(memory, bytes); }

template <typename T>
class LargeBuffer {
public:
    LargeBuffer() = default;
    explicit LargeBuffer(size_t count) { Allocate(count); }
    ~LargeBuffer() { ReleaseLarge(data_, count_ * sizeof(T)); }
    LargeBuffer(LargeBuffer&& other) noexcept : data_(other.data_), count_(other.count_) {
        other.data_ = nullptr;
        other.count_ = 0;
    }
    LargeBuffer& operator=(LargeBuffer&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        return *this;
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    // count values of undefined content (the previous ones are released). Throws
    // std::bad_alloc.
    void Allocate(size_t count) {
        ReleaseLarge(data_, count_ * sizeof(T));
        data_ = nullptr;
        count_ = 0;
        if (count == 0) return;
        data_ = static_cast<T*>(AllocateLarge(count * sizeof(T)));
        count_ = count;
    }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    T* data_ = nullptr;
    size_t count_ = 0;
};

}  // namespace glmapp
