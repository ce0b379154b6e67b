/*
 * Wraps the C allocator so that a failed request throws OutOfMemory instead of returning null.
 */
#include "engine/memory.hpp"

#include <cstdio>
#include <cstdlib>

namespace sivotka {

OutOfMemory::OutOfMemory(std::size_t asked_for) noexcept : bytes(asked_for), text{} {
  std::snprintf(text, sizeof text, "not enough memory (%zu bytes asked for)", asked_for);
}

void* allocate_bytes(std::size_t bytes) {
  // malloc(0) may return null, which would pass for a failure here.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw OutOfMemory(bytes);
  return p;
}

void* allocate_aligned(std::size_t bytes, std::size_t alignment) {
  // Zero becomes one alignment unit, still a multiple of it.
  void* p = std::aligned_alloc(alignment, bytes == 0 ? alignment : bytes);
  if (p == nullptr) throw OutOfMemory(bytes);
  return p;
}

void free_bytes(void* p) noexcept { std::free(p); }

}  // namespace sivotka
