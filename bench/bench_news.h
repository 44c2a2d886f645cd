// The C++ allocation counter of the benchmarks that report how many C++ allocations a frame
// makes ("news", as "blocks" counts the engine's in bench_memory.h): the global operator new
// counts every call. Include it from one file of a benchmark program only.
#pragma once

#include <cstdlib>
#include <new>

// C++ allocations since the benchmark last reset it.
inline long g_BenchNews = 0;

__attribute__((noinline)) void* operator new(std::size_t size) {
    ++g_BenchNews;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
