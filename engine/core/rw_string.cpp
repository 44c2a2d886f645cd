/*
 * Fills a table of string function pointers, taking the C library's versions where they fit and
 * supplying ASCII-only case handling and character searches itself. Callers reach the routines
 * through the table once RwStringFunctionsSetDefault has run. The routines keep no state of their
 * own.
 */
#include "engine/core/rw_string.h"

#include <cstdio>
#include <cstring>

int RwStringCompareNoCase(const RwChar* a, const RwChar* b) {
    if (a == nullptr || b == nullptr) return 0;
    for (;;) {
        // Going through unsigned char makes bytes above 0x7F compare greater than ASCII, whatever
        // the sign of RwChar.
        int ca = static_cast<unsigned char>(*a);
        int cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        // Equal zeros end the loop with 0. "abc" against "ABD" stops at the third character with
        // 'c' - 'd' = -1.
        if (ca != cb || ca == 0) return ca - cb;
        ++a;
        ++b;
    }
}

RwChar* RwStringToUpper(RwChar* s) {
    if (s == nullptr) return s;
    for (RwChar* p = s; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<RwChar>(*p - ('a' - 'A'));
    return s;
}

RwChar* RwStringToLower(RwChar* s) {
    if (s == nullptr) return s;
    for (RwChar* p = s; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<RwChar>(*p + ('a' - 'A'));
    return s;
}

RwChar* RwStringFindChar(const RwChar* s, int c) {
    const RwChar ch = static_cast<RwChar>(c);
    for (;; ++s) {
        // The match is tested before the terminator, so a search for 0 succeeds.
        if (*s == ch) return const_cast<RwChar*>(s);
        if (*s == 0) return nullptr;
    }
}

RwChar* RwStringFindLastChar(const RwChar* s, int c) {
    const RwChar ch = static_cast<RwChar>(c);
    const RwChar* found = nullptr;
    for (;; ++s) {
        if (*s == ch) found = s;
        if (*s == 0) return const_cast<RwChar*>(found);
    }
}

namespace {

// Gives strstr the exact signature vecStrstr needs, since the C++ overload for const input returns
// a const pointer.
RwChar* FindSubstring(const RwChar* s, const RwChar* sub) { return const_cast<RwChar*>(std::strstr(s, sub)); }

}  // namespace

void RwStringFunctionsSetDefault(RwStringFunctions* funcs) {
    funcs->vecSprintf = std::sprintf;
    funcs->vecVsprintf = std::vsprintf;
    funcs->vecStrcpy = std::strcpy;
    funcs->vecStrncpy = std::strncpy;
    funcs->vecStrcat = std::strcat;
    funcs->vecStrncat = std::strncat;
    funcs->vecStrrchr = RwStringFindLastChar;
    funcs->vecStrchr = RwStringFindChar;
    funcs->vecStrstr = FindSubstring;
    funcs->vecStrcmp = std::strcmp;
    funcs->vecStrncmp = std::strncmp;
    funcs->vecStricmp = RwStringCompareNoCase;
    funcs->vecStrlen = std::strlen;
    funcs->vecStrUpr = RwStringToUpper;
    funcs->vecStrLwr = RwStringToLower;
    funcs->vecStrtok = std::strtok;
    funcs->vecSscanf = std::sscanf;
}
