// Memory for the sieve's buffers. A buffer that cannot be had ends the run
// with an exception, never the process: the caller decides what to tell whom.
#pragma once

#include <cstddef>
#include <new>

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

}  // namespace sivotka
