#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace vexlam {

// std::allocator, except that value-initialising an element (construction
// without arguments) writes nothing: the storage keeps what the system gave
// it until the element is written. Only for element types whose objects any
// storage may hold (implicit-lifetime types: arithmetic values, aggregates
// of them) and only where every element is written before it is read.
template <typename T>
struct UnwrittenAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UnwrittenAllocator<U>;
  };

  UnwrittenAllocator() noexcept = default;
  template <typename U>
  UnwrittenAllocator(const UnwrittenAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U*) noexcept {}
  template <typename U, typename A, typename... Rest>
  void construct(U* p, A&& a, Rest&&... rest) {
    std::construct_at(p, std::forward<A>(a), std::forward<Rest>(rest)...);
  }
};

// A vector whose elements can be allocated without being written, so that
// the threads of a parallel region, not the allocating thread, give each page
// its first write. resize() value-initialises the added elements as
// std::vector does; resize_unwritten() leaves them unwritten, and so do
// emplace_back() and emplace() without arguments: the caller must write
// every such element before anything reads it.
template <typename T>
class FirstTouchVector : public std::vector<T, UnwrittenAllocator<T>> {
  using Base = std::vector<T, UnwrittenAllocator<T>>;

 public:
  void resize(std::size_t n) {
    const std::size_t old = this->size();
    Base::resize(n);
    if (n > old) std::fill(this->begin() + static_cast<std::ptrdiff_t>(old), this->end(), T{});
  }
  void resize(std::size_t n, const T& value) { Base::resize(n, value); }

  // Sizes the vector to n; the elements added hold no values yet.
  void resize_unwritten(std::size_t n) { Base::resize(n); }

  // Element-wise comparison with a plain vector of the same values.
  friend bool operator==(const FirstTouchVector& a, const std::vector<T>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
};

}  // namespace vexlam
