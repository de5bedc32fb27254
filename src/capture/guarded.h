#pragma once

#include <mutex>
#include <utility>

namespace korvane {

// A value that is reachable only while its lock is held: through withLock(), which runs a
// function on it under the lock and returns what the function returns, or through lock(),
// a handle that holds the lock for as long as it lives. Whatever has to be prepared for the
// value (an encoded line, a copy of samples) is best made before, so the lock stays short.
template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) withLock(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }
  template <class F>
  decltype(auto) withLock(F&& f) const {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

  template <class V>
  class Locked {
   public:
    V* operator->() const { return value_; }
    V& operator*() const { return *value_; }

   private:
    friend class Guarded;
    Locked(std::mutex& mutex, V& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    V* value_;
  };

  Locked<T> lock() { return Locked<T>(mutex_, value_); }
  Locked<const T> lock() const { return Locked<const T>(mutex_, value_); }

  // A copy of the value, taken under the lock.
  T copy() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};

}  // namespace korvane
