#pragma once

#include <memory>
#include <new>
#include <utility>

namespace ct {

// Leaves the new elements of a vector as they are, rather than clearing them: a vector of a
// million elements that threads then write each once has its pages first touched by those
// threads, not by one thread clearing them all beforehand. For element types with no initializers
// of their own; an element made with arguments is made as usual.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <typename U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace ct
