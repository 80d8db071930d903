#pragma once
// A value behind its own mutex that can be poisoned: when a fault (an
// exception other than CommandError or an allocation failure) escapes while
// the lock is held, later lockers are refused instead of seeing half-updated
// data.
#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "app/command_error.h"

namespace ondrix {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    void poison() { owner_->poisoned_ = true; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner) : owner_(owner), lock_(owner->mutex_) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
  };

  // Throws CommandError(kPoisonedLock) when the value was poisoned.
  Lock lock() {
    Lock l(this);
    if (poisoned_) throw CommandError(kPoisonedLock);
    return l;
  }

  bool poisoned() const { return poisoned_; }

  // Runs fn(value) under the lock; a fault escaping fn poisons the value, an
  // allocation failure becomes CommandError(kOutOfMemory).
  template <class F>
  decltype(auto) with(F&& fn) {
    Lock l = lock();
    try {
      return std::forward<F>(fn)(*l);
    } catch (const CommandError&) {
      throw;
    } catch (const std::bad_alloc&) {
      // Running out of memory is a refusal of this one request (a file too
      // large, say), not a sign of half-updated data.
      throw CommandError(kOutOfMemory);
    } catch (...) {
      l.poison();
      throw;
    }
  }

 private:
  std::mutex mutex_;
  T value_{};
  std::atomic<bool> poisoned_{false};
};

}  // namespace ondrix
