// The engine's table of string functions (RwGlobals) and its own five.
#pragma once

#include <cstdarg>

#include "engine/core/rw_types.h"

struct RwStringFunctions {
    int (*vecSprintf)(RwChar* buffer, const RwChar* format, ...);
    int (*vecVsprintf)(RwChar* buffer, const RwChar* format, va_list args);
    RwChar* (*vecStrcpy)(RwChar* dst, const RwChar* src);
    RwChar* (*vecStrncpy)(RwChar* dst, const RwChar* src, size_t n);
    RwChar* (*vecStrcat)(RwChar* dst, const RwChar* src);
    RwChar* (*vecStrncat)(RwChar* dst, const RwChar* src, size_t n);
    RwChar* (*vecStrrchr)(const RwChar* s, int c);
    RwChar* (*vecStrchr)(const RwChar* s, int c);
    RwChar* (*vecStrstr)(const RwChar* s, const RwChar* sub);
    int (*vecStrcmp)(const RwChar* a, const RwChar* b);
    int (*vecStrncmp)(const RwChar* a, const RwChar* b, size_t n);
    int (*vecStricmp)(const RwChar* a, const RwChar* b);
    size_t (*vecStrlen)(const RwChar* s);
    RwChar* (*vecStrUpr)(RwChar* s);
    RwChar* (*vecStrLwr)(RwChar* s);
    RwChar* (*vecStrtok)(RwChar* s, const RwChar* delimiters);
    int (*vecSscanf)(const RwChar* s, const RwChar* format, ...);
};

// Case-insensitive compare folding only 'A'-'Z'; 0 when either string is null.
int RwStringCompareNoCase(const RwChar* a, const RwChar* b);
// In-place case conversion of 'a'-'z' / 'A'-'Z'; returns s (null stays null).
RwChar* RwStringToUpper(RwChar* s);
RwChar* RwStringToLower(RwChar* s);
// First / last position of c in s, or null; asking for 0 finds the terminator.
RwChar* RwStringFindChar(const RwChar* s, int c);
RwChar* RwStringFindLastChar(const RwChar* s, int c);

// Fills the table with the C library's functions and the engine's own five.
void RwStringFunctionsSetDefault(RwStringFunctions* funcs);
