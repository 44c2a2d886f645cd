// What the game and the engine take from the C runtime with a behaviour fixed by us:
// the random generator whose sequence stored files depend on, number parsing and
// formatting in the "C" locale whatever the process locale, and a quicksort whose tie
// order is the same on every machine.
#pragma once

#include <cstdarg>
#include <cstddef>

#define CRT_RAND_MAX 32767

// state = state * 214013 + 2531011 (mod 2^32); result (state >> 16) & 0x7FFF.
// One state for the process (the game is single-threaded). The initial seed is 1.
void crt_srand(unsigned int seed);
int crt_rand(void);

// Decimal point '.', whatever LC_NUMERIC says. "1.0f" reads as 1.0 (parsing stops at
// the 'f'), "" and text without a number as 0.
double crt_atof(const char* text);
double crt_strtod(const char* text, char** end);
// Leading decimal integer (blanks and sign allowed), clamped to the int range.
int crt_atoi(const char* text);

// printf formatting in the "C" locale; the result is always terminated when size > 0
// (a longer text is cut). Returns what vsnprintf returns.
int crt_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int crt_vsnprintf(char* buffer, size_t size, const char* format, va_list args);

// An unstable quicksort with a fixed algorithm (median-of-three pivot, insertion sort
// for short runs), so the order of equal elements is the same on every machine and
// with every C library.
void crt_qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
