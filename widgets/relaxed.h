// A 32-bit value that other threads read or change whole, without ordering.
//
// The widget records and the pointer state are shared by the UI thread and the worker threads,
// which only ever read or write single values and then ask for a repaint; a stale value costs
// one frame. This wrapper keeps plain value syntax while making every access atomic.
#pragma once

#include <atomic>

template <class T> class relaxed {
  public:
    relaxed(T v = T{}) : v_(v) {}
    relaxed(const relaxed&) = delete;
    relaxed& operator=(const relaxed&) = delete;

    operator T() const { return v_.load(std::memory_order_relaxed); }
    T load() const { return v_.load(std::memory_order_relaxed); }
    relaxed& operator=(T v) {
        v_.store(v, std::memory_order_relaxed);
        return *this;
    }
    T operator++(int) { return v_.fetch_add(1, std::memory_order_relaxed); }
    T operator--(int) { return v_.fetch_sub(1, std::memory_order_relaxed); }
    relaxed& operator+=(T d) {
        v_.fetch_add(d, std::memory_order_relaxed);
        return *this;
    }
    relaxed& operator-=(T d) {
        v_.fetch_sub(d, std::memory_order_relaxed);
        return *this;
    }
    // Lowers a positive value by one; a value stored meanwhile by another thread is never
    // overwritten by a stale decrement. Returns the new value, or -1 when it was not positive.
    T decrement_if_positive() {
        T cur = v_.load(std::memory_order_relaxed);
        while (cur > 0) {
            if (v_.compare_exchange_weak(cur, cur - 1, std::memory_order_relaxed))
                return cur - 1;
        }
        return -1;
    }

  private:
    std::atomic<T> v_;
};
