/*
 * Gives the program C library replacements whose results do not depend on the process locale: a
 * seeded random generator, number parsing, formatting and a sort. Parsing and formatting share one
 * "C" locale object, so a decimal point stays a point under any user setting. The random state is
 * a single plain global, so the sequence depends on all callers together. The sort works in place
 * through the caller's compare function and does not keep equal elements in order.
 */
#include "platform/crt/crt.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

uint32_t g_randState = 1;

// The "C" locale, made once; strtod_l and uselocale take it whatever the process
// locale is.
locale_t CLocale() {
    // Created on first use and kept for the life of the process, so callers must not free it.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

}  // namespace

void crt_srand(unsigned int seed) { g_randState = seed; }

int crt_rand(void) {
    // The state wraps modulo 2 to the 32. From seed 1 it becomes 2745024, and bits 16 to 30 of
    // that give 41; results lie between 0 and 32767.
    g_randState = g_randState * 214013u + 2531011u;
    return (int)((g_randState >> 16) & 0x7FFF);
}

double crt_strtod(const char* text, char** end) {
    if (!text) {
        // The end pointer is set even for null text, so a caller that reads it does not meet an
        // uninitialised value.
        if (end) *end = nullptr;
        return 0.0;
    }
    return strtod_l(text, end, CLocale());
}

double crt_atof(const char* text) { return crt_strtod(text, nullptr); }

int crt_atoi(const char* text) {
    if (!text) return 0;
    // Parsed in 64 bits and then clamped, so "3000000000" gives 2147483647 and not a wrapped
    // negative number. Text without digits gives 0.
    long long v = strtoll(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

int crt_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    // uselocale switches the calling thread only; the old locale is put back before returning so
    // that the caller's setting survives.
    locale_t old = uselocale(CLocale());
    int n = vsnprintf(buffer, size, format, args);
    uselocale(old);
    // A failed format leaves an empty string, not unfinished text. Cut-off output is no failure:
    // the result is then the full length, which is size or more.
    if (n < 0 && buffer && size > 0) buffer[0] = '\0';
    return n;
}

int crt_snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = crt_vsnprintf(buffer, size, format, args);
    va_end(args);
    return n;
}

namespace {

struct SortContext {
    char* base;
    size_t size;
    int (*compare)(const void*, const void*);
    char* at(size_t i) const { return base + i * size; }
    int cmp(size_t a, size_t b) const { return compare(at(a), at(b)); }
    void swap(size_t a, size_t b) const {
        if (a == b) return;
        char* p = at(a);
        char* q = at(b);
        // Swapping byte by byte fits any element size and needs no temporary buffer.
        for (size_t k = 0; k < size; ++k) {
            char t = p[k];
            p[k] = q[k];
            q[k] = t;
        }
    }
};

// Insertion sort of [lo, hi] by adjacent swaps.
void InsertionSort(const SortContext& c, size_t lo, size_t hi) {
    // Both bounds are inclusive. Only a strictly greater left neighbour is swapped, so equal
    // elements stop the walk.
    for (size_t i = lo + 1; i <= hi; ++i)
        for (size_t j = i; j > lo && c.cmp(j - 1, j) > 0; --j)
            c.swap(j - 1, j);
}

}  // namespace

void crt_qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
    if (!base || count < 2 || size == 0 || !compare) return;
    SortContext c{(char*)base, size, compare};
    const size_t kShort = 8;
    // Explicit stack of ranges; the smaller side is pushed last and handled first, so
    // the stack stays within log2(count) entries.
    size_t stackLo[64], stackHi[64];
    int top = 0;
    stackLo[0] = 0;
    stackHi[0] = count - 1;
    top = 1;
    while (top > 0) {
        --top;
        size_t lo = stackLo[top], hi = stackHi[top];
        while (hi > lo) {
            if (hi - lo + 1 <= kShort) {
                InsertionSort(c, lo, hi);
                break;
            }
            // Median of three into lo: order lo, mid, hi, then move the median to lo.
            size_t mid = lo + (hi - lo) / 2;
            // With 9, 5, 7 at lo, mid and hi, the three swaps give 5, 7, 9, and the last one puts
            // the pivot 7 at lo.
            if (c.cmp(lo, mid) > 0) c.swap(lo, mid);
            if (c.cmp(lo, hi) > 0) c.swap(lo, hi);
            if (c.cmp(mid, hi) > 0) c.swap(mid, hi);
            c.swap(lo, mid);
            // Hoare partition around the pivot at lo.
            size_t i = lo, j = hi + 1;
            for (;;) {
                // Both scans stop at elements equal to the pivot, which keeps the halves balanced
                // when there are many duplicates. The downward scan needs no bound: at lo it
                // compares the pivot with itself.
                do {
                    ++i;
                } while (i <= hi && c.cmp(i, lo) < 0);
                do {
                    --j;
                } while (c.cmp(j, lo) > 0);
                if (i >= j) break;
                c.swap(i, j);
            }
            // j now stands on the last element not greater than the pivot, so this swap puts the
            // pivot into its final place and neither side includes it.
            c.swap(lo, j);
            // [lo, j-1] and [j+1, hi] remain.
            size_t leftLo = lo, leftHi = j > lo ? j - 1 : lo;
            size_t rightLo = j + 1, rightHi = hi;
            bool leftEmpty = j == lo;
            bool rightEmpty = j >= hi;
            size_t leftN = leftEmpty ? 0 : leftHi - leftLo + 1;
            size_t rightN = rightEmpty ? 0 : rightHi - rightLo + 1;
            // The larger side waits on the stack while the loop goes on with the smaller, which is
            // at most half the range.
            if (leftN > rightN) {
                if (!leftEmpty) {
                    stackLo[top] = leftLo;
                    stackHi[top] = leftHi;
                    ++top;
                }
                if (rightEmpty) break;
                lo = rightLo;
                hi = rightHi;
            } else {
                if (!rightEmpty) {
                    stackLo[top] = rightLo;
                    stackHi[top] = rightHi;
                    ++top;
                }
                if (leftEmpty) break;
                lo = leftLo;
                hi = leftHi;
            }
        }
    }
}
