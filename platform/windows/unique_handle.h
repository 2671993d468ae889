// The one owner of a kernel handle: closed when the owner goes, never by hand.
#pragma once

#include <windows.h>

#include <utility>

namespace platform {

class unique_handle {
  public:
    explicit unique_handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~unique_handle() { reset(); }
    unique_handle(unique_handle&& other) noexcept
        : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
    unique_handle& operator=(unique_handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;

    // Both the null handle and INVALID_HANDLE_VALUE mean none: Win32 calls return one or the
    // other.
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid())
            CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_;
};

} // namespace platform
