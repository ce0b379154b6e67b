// Memory for the sieve's buffers. A buffer that cannot be had ends the sieve
// with an exception, never the process: the caller decides what to tell whom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace sivotka {

// Thrown when a buffer cannot be allocated; a std::bad_alloc, so callers that
// know nothing of the sieve catch it as such. The text is built when thrown,
// in the exception itself, because there may be no memory left for a string.
struct OutOfMemory : std::bad_alloc {
  explicit OutOfMemory(std::size_t asked_for) noexcept;
  const char* what() const noexcept override { return text; }
  std::size_t bytes;
  char text[64];  // "not enough memory (N bytes asked for)"
};

// Never returns null; throws OutOfMemory.
void* allocate_bytes(std::size_t bytes);
// The same at an address that is a multiple of alignment, a power of two;
// bytes must be a multiple of it. Freed with free_bytes.
void* allocate_aligned(std::size_t bytes, std::size_t alignment);
void free_bytes(void* p) noexcept;

struct FreeBytes {
  void operator()(void* p) const noexcept { free_bytes(p); }
};

// An array of plain values that frees itself. Its elements are not
// initialized: every buffer of the sieve is filled before it is read.
template <typename T>
using Buffer = std::unique_ptr<T[], FreeBytes>;

// count elements of T; throws OutOfMemory, also when count · sizeof(T) does
// not fit a size_t (a 32-bit program asked for more than its address space).
template <typename T>
Buffer<T> allocate_buffer(std::uint64_t count) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  constexpr std::uint64_t most = SIZE_MAX / sizeof(T);
  if (count > most) throw OutOfMemory(SIZE_MAX);
  return Buffer<T>(static_cast<T*>(allocate_bytes(static_cast<std::size_t>(count) * sizeof(T))));
}

}  // namespace sivotka
