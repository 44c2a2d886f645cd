/*
 * Pins down the C runtime replacements whose exact results matter: the random sequence, number
 * parsing and printing, and the order in which sorting leaves equal keys. The random generator
 * also feeds the sort test, with a fixed seed so that each run sorts the same data. The number
 * checks run once in the starting locale and again under a comma-decimal one if the machine has
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <vector>

#include "platform/crt/crt.h"

namespace {

TEST(CrtRand, KnownSequence) {
    // Seed 1 (the start state too): state 1*214013+2531011 = 2745024 -> 41, and so on.
    crt_srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int e : expected)
        EXPECT_EQ(crt_rand(), e);
    // Worked by hand for seed 12345: 12345*214013+2531011 = 2644521496; >> 16 = 40352; & 0x7FFF = 7584.
    crt_srand(12345);
    EXPECT_EQ(crt_rand(), 7584);
    crt_srand(0);
    // From state 0 only the increment remains: 2531011 >> 16 = 38.
    EXPECT_EQ(crt_rand(), 38);
    for (int i = 0; i < 1000; ++i) {
        int v = crt_rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, CRT_RAND_MAX);
    }
}

TEST(CrtNumbers, ParsingIgnoresTheSuffixAndTheLocale) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"1.0f", 1.0}, {"0.2f", 0.2}, {"-0.3f", -0.3},   {"  0.5", 0.5},
                 {"", 0.0},     {"abc", 0.0},  {"2560.0", 2560.0}};
    // Shared by both locale passes; the argument only labels failures.
    auto check = [&](const char* where) {
        for (const Case& c : cases)
            EXPECT_DOUBLE_EQ(crt_atof(c.text), c.value) << c.text << " " << where;
        char* end = nullptr;
        EXPECT_DOUBLE_EQ(crt_strtod("0.75x", &end), 0.75);
        // The end pointer stops at the first character that is not part of the number.
        EXPECT_STREQ(end, "x");
        char buf[32];
        crt_snprintf(buf, sizeof buf, "%.4f", 0.5);
        EXPECT_STREQ(buf, "0.5000") << where;
    };
    check("C locale");

    // A locale whose decimal separator is a comma, when the machine has one.
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "nl_NL.UTF-8"};
    const char* found = nullptr;
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    std::string old = setlocale(LC_NUMERIC, nullptr);
    for (const char* n : names)
        if (setlocale(LC_NUMERIC, n)) {
            found = n;
            break;
        }
    // A failed setlocale changes nothing, so there is nothing to restore before skipping.
    if (!found) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_NE(atof("0.5"), 0.5) << "the C library itself follows the locale";
    check(found);
    // The locale belongs to the whole process, so later tests would otherwise inherit it.
    setlocale(LC_NUMERIC, old.c_str());
}

TEST(CrtNumbers, Atoi) {
    EXPECT_EQ(crt_atoi(" 42abc"), 42);
    EXPECT_EQ(crt_atoi("-7"), -7);
    EXPECT_EQ(crt_atoi("x"), 0);
    // Values too large for an int stop at the largest one instead of wrapping.
    EXPECT_EQ(crt_atoi("99999999999"), 2147483647);
    EXPECT_EQ(crt_atoi(nullptr), 0);
}

// The id records the starting position, which makes lost records and the order of ties visible.
struct Rec {
    int key;
    int id;
};
int ByKey(const void* a, const void* b) {
    int x = static_cast<const Rec*>(a)->key, y = static_cast<const Rec*>(b)->key;
    // Compares instead of subtracting, since a difference of two ints can overflow.
    return x < y ? -1 : x > y ? 1 : 0;
}

TEST(CrtSort, SortsAndKeepsAFixedTieOrder) {
    // Sorted output for many sizes, with many ties.
    crt_srand(7);
    // Includes the empty and one-element arrays, and sizes on both sides of 8.
    for (int n : {0, 1, 2, 3, 7, 8, 9, 16, 100, 1000}) {
        std::vector<Rec> v(n);
        for (int i = 0; i < n; ++i)
            v[i] = Rec{crt_rand() % 10, i};
        crt_qsort(v.data(), v.size(), sizeof(Rec), ByKey);
        for (int i = 1; i < n; ++i)
            ASSERT_LE(v[i - 1].key, v[i].key) << "n=" << n;
        std::vector<int> ids;
        for (const Rec& r : v)
            ids.push_back(r.id);
        // Sorted ids must read 0 to n-1, which shows that no record was lost or duplicated while
        // moving.
        std::sort(ids.begin(), ids.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(ids[i], i) << "a permutation";
    }
    // The tie order is part of the contract (it decides which records come first in
    // stored and simulated results): this permutation must never change.
    std::vector<Rec> v;
    const int keys[] = {3, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 3};
    for (int i = 0; i < 12; ++i)
        v.push_back(Rec{keys[i], i});
    crt_qsort(v.data(), v.size(), sizeof(Rec), ByKey);
    std::vector<int> ids;
    for (const Rec& r : v)
        ids.push_back(r.id);
    // The sort is not stable: key 1 sits at positions 1, 4, 7 and 10 but comes out as 1, 4, 10, 7.
    // Replacing the algorithm, even with a stable sort, would break this.
    EXPECT_EQ(ids, (std::vector<int>{1, 4, 10, 7, 9, 3, 6, 11, 5, 8, 0, 2}));
}

}  // namespace
