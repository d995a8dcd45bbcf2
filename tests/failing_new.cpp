// Loaded with LD_PRELOAD (natively) or linked in (the browser build): every
// array allocation of FAILING_NEW_BYTES bytes fails, as if the memory had run
// out; all others go through as usual.
#include <cstdlib>
#include <new>

namespace {
bool ShouldFail(std::size_t size) {
  const char* bytes = std::getenv("FAILING_NEW_BYTES");
  return bytes && std::strtoull(bytes, nullptr, 10) == size;
}
void* Allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  return p;
}
}  // namespace

#ifdef __EMSCRIPTEN__
// The browser build has its own array operators (src/osservatore_pagina.cpp, which
// tells the page about each block); they take their memory from here.
extern "C" void* velmorast_prendi_memoria(std::size_t size) {
  return ShouldFail(size) ? nullptr : Allocate(size);
}
#else
void* operator new[](std::size_t size) {
  void* p = ShouldFail(size) ? nullptr : Allocate(size);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return ShouldFail(size) ? nullptr : Allocate(size);
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
