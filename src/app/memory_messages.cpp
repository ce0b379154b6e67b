#include "app/memory_messages.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sivotka {

namespace {

// A std::bad_alloc that tells how much was asked for. Its text is made when
// it is thrown, inside the exception, since no memory may be left for a string.
struct SizedBadAlloc : std::bad_alloc {
  explicit SizedBadAlloc(std::size_t asked_for) noexcept {
    std::snprintf(text, sizeof text, "not enough memory (%zu bytes asked for)", asked_for);
  }
  const char* what() const noexcept override { return text; }
  char text[64];
};

constexpr char prefix[] = "not enough memory (";

}  // namespace

const char* memory_message(const std::bad_alloc& e) noexcept {
  const char* what = e.what();
  return std::strncmp(what, prefix, sizeof prefix - 1) == 0 ? what : "not enough memory";
}

}  // namespace sivotka

// The replaceable allocation functions of the program. malloc and free, as the
// standard library's own versions use; the array, nothrow and sized forms
// that are not replaced here call these.
void* operator new(std::size_t bytes) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw sivotka::SizedBadAlloc(bytes);
  return p;
}

void* operator new(std::size_t bytes, std::align_val_t alignment) {
  const auto a = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = bytes == 0 ? a : (bytes + a - 1) / a * a;
  void* p = std::aligned_alloc(a, rounded);
  if (p == nullptr) throw sivotka::SizedBadAlloc(bytes);
  return p;
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
