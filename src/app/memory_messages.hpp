// What both console programs say when memory runs out: "not enough memory (N
// bytes asked for)", for every allocation of the process. The library's own
// buffers throw with their size already; for everything else (the lists and
// containers of the standard library, on any thread) the programs replace the
// global operator new with one that does the same.
#pragma once

#include <new>

namespace sivotka {

// "not enough memory (N bytes asked for)", or "not enough memory" when the
// exception does not carry the size (a std::bad_alloc thrown by hand).
const char* memory_message(const std::bad_alloc& e) noexcept;

}  // namespace sivotka
