// Fonts of the 2D toolkit: ".met" metrics files read along the font search path,
// bitmap glyphs on up to four texture pages and outline glyphs as paths, measured
// and drawn under the toolkit's current transformation.
#include "engine/d3d9/d3d9_2d_font.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_grow_array.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_local.h"

namespace {

// Reads fonts from metrics files and draws strings with them. Rw2dFontRead hands the name to the
// current reader; the standard one finds the file on the search path and passes it by its heading
// to one of three format readers, which add glyphs and finish with the code map. Codes below 128
// are looked up in the font's index, higher ones in that map. Rw2dFontShow then calls the font's
// render function, which walks the string under a pushed transformation. Reading uses one scratch
// table of codes in the module, so only one font can be read at a time.
constexpr RwInt32 kLineSize = 256;  // 255 characters and the terminator
constexpr RwInt32 kQuads = 64;
constexpr RwInt32 kMaxGlyphs = 32767;  // glyph indices are 16-bit
constexpr RwInt32 kCodeLimit = 65536;

struct FontModule {
    RwFreeList* pool = nullptr;
    RwChar* path = nullptr;
    size_t pathCapacity = 0;
    RwUInt16 quadIndices[kQuads * 6];
    RwTexDictionary* dictionary = nullptr;
    Rw2dFontReadFunction reader = nullptr;
    RwInt32* codes = nullptr;  // character code per glyph while reading (-1: none)
    RwInt32 codeCapacity = 0;
};
FontModule fonts;

// Only records the error; each caller decides whether to skip the line or give up the font.
void BadFile(void) { RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD); }

// Reads one line; a carriage return before the line feed is dropped.
RwChar* ReadLine(RwChar* line, RwFile* file) {
    // Dropping the carriage return lets the readers compare whole lines such as "begin" plus line
    // feed, whichever line ending the file uses.
    if (RwFgets(line, kLineSize, file) == nullptr) return nullptr;
    const size_t n = strlen(line);
    if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
        line[n - 2] = '\n';
        line[n - 1] = '\0';
    }
    return line;
}

Rw2dGlyph* GlyphAt(const Rw2dFont* font, RwInt32 i) {
    return static_cast<Rw2dGlyph*>(RwGrowArrayGetEntry(font->glyphs, (RwUInt32)i));
}

// AddGlyph writes no entry for codes below 128 and relies on finding -1 there. Entries left from
// an earlier font would put false characters into the next font's map.
void ResetCodes(void) {
    for (RwInt32 i = 0; i < fonts.codeCapacity; ++i)
        fonts.codes[i] = -1;
}

// Appends a zeroed glyph for code; null for a code out of range or no room.
Rw2dGlyph* AddGlyph(Rw2dFont* font, RwInt32 code) {
    if (code < 0 || code >= kCodeLimit || font->glyphCount >= kMaxGlyphs) {
        BadFile();
        return nullptr;
    }
    const RwInt32 index = font->glyphCount;
    // glyphCount grows by one at a time, so one step of 32 is enough: index 0 makes room for 32
    // codes, index 32 for 64.
    if (index >= fonts.codeCapacity) {
        const RwInt32 capacity = fonts.codeCapacity + 32;
        auto* grown = static_cast<RwInt32*>(RwRealloc(fonts.codes, sizeof(RwInt32) * (size_t)capacity, rw2dMEMORYHINT));
        if (grown == nullptr) return nullptr;
        for (RwInt32 i = fonts.codeCapacity; i < capacity; ++i)
            grown[i] = -1;
        fonts.codes = grown;
        fonts.codeCapacity = capacity;
    }
    auto* glyph = static_cast<Rw2dGlyph*>(RwGrowArrayNewEntry(font->glyphs, rw2dMEMORYHINT));
    if (glyph == nullptr) return nullptr;
    memset(glyph, 0, sizeof(*glyph));
    // A code that appears twice leads to its later glyph, here and in Rw2dFontBuildCodeMap; the
    // earlier glyph stays in the array unreached.
    if (code < 128) {
        font->index[code] = (RwInt16)index;
    } else {
        // One glyph of 128 or above switches the whole font to two-byte strings, see NextCode.
        font->flags |= rw2dFONTWIDECHARS;
        fonts.codes[index] = code;
    }
    // Counted only once the entry exists, so a failed call leaves the font as it was.
    ++font->glyphCount;
    return glyph;
}

// Decodes one UTF-8 character at text; its length through *used. -1 for an
// invalid lead byte, a code of 65536 or more, or a sequence cut short.
RwInt32 DecodeUtf8(const RwUInt8* text, size_t available, size_t* used) {
    const RwUInt8 lead = text[0];
    size_t n;
    RwInt32 code;
    if (lead < 0x80) {
        n = 1, code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        n = 2, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, code = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        n = 5, code = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        n = 6, code = lead & 0x01;
    } else {
        return -1;
    }
    if (n > available) return -1;
    for (size_t i = 1; i < n; ++i) {
        code = (code << 6) | (text[i] & 0x3F);
        // Tested after each byte, so that five- and six-byte forms stop before the shifts can
        // overflow.
        if (code >= kCodeLimit) return -1;
    }
    *used = n;
    return code;
}

// The font search path's folders in order.
template <typename Fn>
RwBool ForEachFolder(Fn&& fn) {
    const char* p = fonts.path ? fonts.path : "";
    while (true) {
        const char* end = strchr(p, ';');
        const std::string folder(p, end ? (size_t)(end - p) : strlen(p));
        if (!folder.empty() && fn(folder)) return TRUE;
        if (end == nullptr) return FALSE;
        p = end + 1;
    }
}

// Reads a page texture from the font search path into the font dictionary.
RwTexture* ReadPage(const RwChar* name, const RwChar* mask) {
    // Copied into a string because the image path is about to be replaced. The path and the
    // current dictionary are global settings, and both are put back after the read, also when it
    // fails.
    const std::string oldPath = RwImageGetPath() ? RwImageGetPath() : "";
    RwTexDictionary* oldDict = RwTexDictionaryGetCurrent();
    RwImageSetPath(fonts.path ? fonts.path : "");
    RwTexDictionarySetCurrent(fonts.dictionary);
    RwTexture* texture = RwTextureRead(name, mask);
    RwTexDictionarySetCurrent(oldDict);
    RwImageSetPath(oldPath.c_str());
    return texture;
}

// The words of a texture line: 1 or 2, or 0 when it holds neither.
int TextureWords(const RwChar* line, RwChar* name, RwChar* mask) {
    name[0] = mask[0] = '\0';
    const int words = sscanf(line, "%255s %255s", name, mask);
    // sscanf returns a negative number for a blank line, which counts as no words here. A single
    // word leaves mask empty.
    return words < 1 ? 0 : words;
}

// Reader of a "METRICS2" page's characters: UTF-8 text over as many lines as it
// takes, a line longer than the buffer continued where it was cut.
struct CellText {
    RwFile* file = nullptr;
    RwChar text[kLineSize * 2] = {};
    size_t pos = 0, len = 0;
    RwBool ended = FALSE;

    RwBool Refill(RwBool keepRest) {
        size_t rest = keepRest ? len - pos : 0;
        // Unread bytes move to the front, so that a character cut in two by the line buffer
        // becomes whole again once the next piece is appended.
        memmove(text, text + pos, rest);
        pos = 0;
        len = rest;
        if (RwFgets(text + len, kLineSize, file) == nullptr) return FALSE;
        len += strlen(text + len);
        return TRUE;
    }
    // The next character: its code, -1 at the end of the file, -2 for bad text.
    RwInt32 Next() {
        // Line ends are not characters of the page; skipping them lets the text run over several
        // lines.
        while (pos >= len || text[pos] == '\n' || text[pos] == '\r') {
            if (pos < len) {
                ++pos;
                continue;
            }
            if (!Refill(FALSE)) return -1;
        }
        size_t used = 0;
        RwInt32 code = DecodeUtf8(reinterpret_cast<const RwUInt8*>(text + pos), len - pos, &used);
        // Text without a final line feed was cut by the buffer, so the failure may only mean that
        // the rest of the character is still in the file. It is joined on and decoded once more.
        if (code == -1 && len > 0 && text[len - 1] != '\n' && Refill(TRUE))
            code = DecodeUtf8(reinterpret_cast<const RwUInt8*>(text + pos), len - pos, &used);
        if (code < 0) return -2;
        pos += used;
        return code;
    }
};

// Returns the four bytes as one number, which is only good for testing two pixels for equality.
// The image must be 32 bits deep and x, y inside it.
RwUInt32 PixelAt(const RwImage* image, RwInt32 x, RwInt32 y) {
    RwUInt32 v;
    memcpy(&v, image->cpPixels + (size_t)y * (size_t)image->stride + (size_t)x * 4, 4);
    return v;
}

void DestroyGlyphPaths(Rw2dFont* font) {
    for (RwInt32 i = 0; i < (RwInt32)RwGrowArrayGetCount(font->glyphs); ++i) {
        Rw2dGlyph* g = GlyphAt(font, i);
        if (g->outline) Rw2dPathDestroy(g->outline);
        g->outline = nullptr;
    }
}

// The code of the next character of a string, advancing it; 0 at its end.
RwInt32 NextCode(const Rw2dFont* font, const RwChar*& s) {
    // In a wide font each character is two bytes, low byte first, and the string ends with two
    // zero bytes: 0x41 0x00 is code 65. Strings for such a font must be in this form even if they
    // hold only ASCII.
    if (font->flags & rw2dFONTWIDECHARS) {
        const auto* u = reinterpret_cast<const RwUInt8*>(s);
        const RwInt32 code = u[0] | (u[1] << 8);
        if (code) s += 2;
        return code;
    }
    const RwInt32 code = (RwUInt8)*s;
    if (code) ++s;
    return code;
}

// Removes the sub-paths holding a single point; the path left, or null.
Rw2dPath* DropLonePoints(Rw2dPath* path) {
    Rw2dPath* head = path;
    // link points at whatever pointer leads to the current record, so removing the first record
    // needs no special case.
    Rw2dPath** link = &head;
    while (*link) {
        Rw2dPath* r = *link;
        RwInt32 n = 0;
        Rw2dPathGetPoints(r, &n);
        if (n == 1) {
            *link = r->next;
            // Cut off from the chain first, so that the destroy call is given this record alone
            // and not those after it.
            r->next = nullptr;
            Rw2dPathDestroy(r);
        } else {
            link = &r->next;
        }
    }
    // Only the first record's current is used, and the first record may have just been removed.
    if (head) head->current = head;
    return head;
}

void FreeFontCallBack(void* entry, void*) { Rw2dFontDestroy(static_cast<Rw2dFont*>(entry)); }

}  // namespace

RwBool Rw2dFontModuleOpen(void) {
    fonts.pool = RwFreeListCreateAndPreallocate(sizeof(Rw2dFont), 8, 4, 1, nullptr, rw2dMEMORYHINT);
    if (fonts.pool == nullptr) return FALSE;
    fonts.dictionary = RwTexDictionaryCreate();
    // Rw2dFontModuleClose copes with a partly opened module, so it also serves to undo a failed
    // opening.
    if (fonts.dictionary == nullptr || Rw2dFontSetPath("fonts\\") == nullptr) {
        Rw2dFontModuleClose();
        return FALSE;
    }
    for (RwInt32 k = 0; k < kQuads; ++k) {
        const RwUInt16 b = (RwUInt16)(4 * k);
        // Vertices come as bottom-left, top-left, bottom-right, top-right; the quad is split into
        // two triangles along the diagonal from bottom-left to top-right. Quad 1 uses 4, 6, 7 and
        // 4, 7, 5.
        const RwUInt16 quad[6] = {b, (RwUInt16)(b + 2), (RwUInt16)(b + 3), b, (RwUInt16)(b + 3), (RwUInt16)(b + 1)};
        memcpy(&fonts.quadIndices[k * 6], quad, sizeof(quad));
    }
    fonts.reader = Rw2dFontReadMetrics;
    return TRUE;
}

void Rw2dFontModuleClose(void) {
    if (fonts.pool) {
        // Fonts still in use go first: Rw2dFontDestroy needs the pool, and the fonts hold
        // references to textures kept in the dictionary destroyed below.
        RwFreeListForAllUsed(fonts.pool, FreeFontCallBack, nullptr);
        RwFreeListDestroy(fonts.pool);
    }
    fonts.pool = nullptr;
    if (fonts.dictionary) RwTexDictionaryDestroy(fonts.dictionary);
    fonts.dictionary = nullptr;
    RwFree(fonts.codes);
    fonts.codes = nullptr;
    fonts.codeCapacity = 0;
    RwFree(fonts.path);
    fonts.path = nullptr;
    fonts.pathCapacity = 0;
}

const RwChar* Rw2dFontSetPath(const RwChar* path) {
    if (path == nullptr) return nullptr;
    const size_t need = strlen(path) + 1;
    // The buffer only grows, so setting a shorter path reuses it. On failure the old path stays
    // set.
    if (need > fonts.pathCapacity) {
        auto* grown = static_cast<RwChar*>(RwRealloc(fonts.path, need, rw2dMEMORYHINT));
        if (grown == nullptr) return nullptr;
        fonts.path = grown;
        fonts.pathCapacity = need;
    }
    memcpy(fonts.path, path, need);
    return path;
}

const RwChar* Rw2dFontGetPath(void) { return fonts.path; }

Rw2dFontReadFunction Rw2dFontSetReader(Rw2dFontReadFunction reader) {
    // Null brings back the standard reader, so there is a reader to call after this.
    fonts.reader = reader ? reader : Rw2dFontReadMetrics;
    return fonts.reader;
}

Rw2dFont* Rw2dFontCreate(void) {
    if (fonts.pool == nullptr) return nullptr;
    auto* font = static_cast<Rw2dFont*>(RwFreeListAlloc(fonts.pool, rw2dMEMORYHINT));
    if (font == nullptr) return nullptr;
    // Zeroed before anything can fail, so that Rw2dFontDestroy finds null for pages and map that
    // were never set.
    memset(font, 0, sizeof(*font));
    font->glyphs = RwGrowArrayCreate(sizeof(Rw2dGlyph), rw2dMEMORYHINT);
    if (font->glyphs == nullptr) {
        RwFreeListFree(fonts.pool, font);
        return nullptr;
    }
    font->type = rw2dFONTOUTLINE;
    font->height = 1.0f;
    // Glyph 0 is a real glyph, so zero cannot mark a missing character; -1 does.
    for (RwInt16& i : font->index)
        i = -1;
    font->render = Rw2dFontShowBitmap;
    return font;
}

RwBool Rw2dFontDestroy(Rw2dFont* font) {
    if (font == nullptr || fonts.pool == nullptr) return FALSE;
    // The outlines are reached through the glyph array, so they must go before it does.
    DestroyGlyphPaths(font);
    RwGrowArrayDestroy(font->glyphs);
    RwFree(font->map);
    // The font holds the page references; a glyph's page pointer is only borrowed from here.
    for (RwTexture*& page : font->pages) {
        if (page) RwTextureDestroy(page);
        page = nullptr;
    }
    RwFreeListFree(fonts.pool, font);
    return TRUE;
}

Rw2dFont* Rw2dFontRead(const RwChar* name) {
    if (name == nullptr || fonts.reader == nullptr) return nullptr;
    return fonts.reader(name);
}

// Returns the finished font or null. The format readers return null on failure without destroying
// the font, so that is done once, here, after the file is closed.
Rw2dFont* Rw2dFontReadMetrics(const RwChar* name) {
    Rw2dFont* font = Rw2dFontCreate();
    if (font == nullptr) return nullptr;
    RwFile* file = nullptr;
    // The first folder in which the file opens wins. If there is none, the font is dropped without
    // an error being raised.
    ForEachFolder([&](const std::string& folder) {
        file = RwFopen((folder + name + ".met").c_str(), "r");
        return file != nullptr;
    });
    if (file == nullptr) {
        Rw2dFontDestroy(font);
        return nullptr;
    }
    RwChar line[kLineSize];
    RwChar nameBuffer[kLineSize * 2];
    Rw2dFont* result = nullptr;
    if (ReadLine(line, file)) {
        if (strcmp(line, "METRICS1\n") == 0)
            result = Rw2dFontReadMetrics1(font, nameBuffer, file, line);
        else if (strcmp(line, "METRICS2\n") == 0)
            result = Rw2dFontReadMetrics2(font, nameBuffer, file, line);
        else if (strcmp(line, "METRICS3\n") == 0)
            result = Rw2dFontReadMetrics3(font, nameBuffer, file, line);
        else
            BadFile();
    } else {
        BadFile();
    }
    RwFclose(file);
    // Runs after success and failure alike, since a broken file may have left codes behind.
    ResetCodes();
    if (result == nullptr) Rw2dFontDestroy(font);
    return result;
}

// Builds a table from character code to glyph index that spans the lowest to the highest code of
// 128 or above. Codes 233 and 8364 alone make 8132 entries, all but two of them -1. It reads the
// module's scratch codes, so it must run before ResetCodes.
Rw2dFont* Rw2dFontBuildCodeMap(Rw2dFont* font) {
    RwInt32 lo = kCodeLimit, hi = -1;
    for (RwInt32 i = 0; i < font->glyphCount && i < fonts.codeCapacity; ++i) {
        const RwInt32 c = fonts.codes[i];
        if (c < 0) continue;
        lo = c < lo ? c : lo;
        hi = c > hi ? c : hi;
    }
    RwFree(font->map);
    font->map = nullptr;
    font->mapFirst = font->mapCount = 0;
    // No high codes: lookups then rest on the index alone, and an empty map is no failure.
    if (hi < 0) return font;
    const RwInt32 count = hi - lo + 1;
    font->map = static_cast<RwInt16*>(RwMalloc(sizeof(RwInt16) * (size_t)count, rw2dMEMORYHINT));
    // mapCount is still 0 here, so the font never claims a map it does not have.
    if (font->map == nullptr) return nullptr;
    for (RwInt32 i = 0; i < count; ++i)
        font->map[i] = -1;
    for (RwInt32 i = 0; i < font->glyphCount && i < fonts.codeCapacity; ++i)
        if (fonts.codes[i] >= 0) font->map[fonts.codes[i] - lo] = (RwInt16)i;
    font->mapFirst = lo;
    font->mapCount = count;
    return font;
}

// Reads the format with one page and one rectangle per character in pixels. A missing or blank
// texture line yields a font without glyphs, while a page that cannot be read or a missing
// baseline fails the font.
Rw2dFont* Rw2dFontReadMetrics1(Rw2dFont* font, RwChar* name, RwFile* file, RwChar* line) {
    font->type = rw2dFONTBITMAP;
    font->gap = 0.0f;
    RwChar texture[kLineSize], mask[kLineSize];
    if (!ReadLine(line, file) || TextureWords(line, texture, mask) == 0) return font;
    // With no mask named, a file called "m" plus the texture name is used if a search folder has
    // one: "face.png" looks for "mface.png".
    if (mask[0] == '\0') {
        const std::string candidate = std::string("m") + texture;
        if (ForEachFolder([&](const std::string& folder) { return RwFexist((folder + candidate).c_str()); }))
            snprintf(mask, sizeof(mask), "%s", candidate.c_str());
    }
    snprintf(name, kLineSize * 2, "%s", texture);
    RwTexture* page = ReadPage(name, mask[0] ? mask : nullptr);
    if (page == nullptr) return nullptr;
    // Stored before anything else can fail, so that destroying the font also releases the page.
    font->pages[0] = page;
    const RwRaster* raster = RwTextureGetRaster(page);
    const RwInt32 w = raster->width, h = raster->height;
    int baseline = 0;
    if (!ReadLine(line, file) || sscanf(line, "%d", &baseline) != 1) {
        BadFile();
        return nullptr;
    }
    RwInt32 lastHeight = 0;
    while (ReadLine(line, file)) {
        int code, x0, y0, x1, y1;
        // The %i format also takes hexadecimal, so a code may be written as 65 or 0x41. Lines
        // without five numbers are passed over.
        if (sscanf(line, "%i %i %i %i %i", &code, &x0, &y0, &x1, &y1) != 5) continue;
        // A code out of range, or a rectangle that is empty in height, inside out
        // or off the page, has no meaning: the line is recorded as broken and
        // skipped, and the rest of the font stands.
        if (code < 0 || code >= kCodeLimit || y1 <= y0 || x1 < x0 || x0 < 0 || y0 < 0 || x1 > w || y1 > h) {
            BadFile();
            continue;
        }
        Rw2dGlyph* g = AddGlyph(font, code);
        if (g == nullptr) return nullptr;
        g->page = page;
        g->pageNumber = 0;
        g->leftU = ((RwReal)x0 + 0.5f) / (RwReal)w;
        g->topV = ((RwReal)y0 + 0.5f) / (RwReal)h;
        g->rightU = ((RwReal)x1 + 0.5f) / (RwReal)w;
        g->bottomV = ((RwReal)y1 + 0.5f) / (RwReal)h;
        // Advances are in units of the character's height: a rectangle 16 wide and 32 high gives
        // 0.5. Drawing scales them by the requested height.
        g->advance = (RwReal)(x1 - x0) / (RwReal)(y1 - y0);
        lastHeight = y1 - y0;
    }
    // The last accepted rectangle sets the height for the whole font, and the baseline, given in
    // pixels, becomes a fraction of it. Without glyphs the defaults stay and no division by zero
    // occurs.
    if (lastHeight > 0) {
        font->height = (RwReal)lastHeight;
        font->baseline = (RwReal)baseline / (RwReal)lastHeight;
    }
    return Rw2dFontBuildCodeMap(font);
}

// Reads up to four pages whose character cells are marked in the picture itself. For each page the
// file gives the texture, the baseline and the characters in the order of the cells. The texture
// is read back into an image to find the marks.
Rw2dFont* Rw2dFontReadMetrics2(Rw2dFont* font, RwChar* name, RwFile* file, RwChar* line) {
    font->type = rw2dFONTBITMAP;
    font->gap = 0.0f;
    RwImage* image = nullptr;
    Rw2dFont* result = font;
    CellText cells;
    cells.file = file;
    RwChar texture[kLineSize], mask[kLineSize];
    for (RwInt32 p = 0; p < 4 && result; ++p) {
        // A missing or blank texture line simply ends the list of pages.
        if (!ReadLine(line, file) || TextureWords(line, texture, mask) == 0) break;
        snprintf(name, kLineSize * 2, "%s", texture);
        RwTexture* page = ReadPage(name, mask[0] ? mask : nullptr);
        if (page == nullptr) {
            result = nullptr;
            break;
        }
        font->pages[p] = page;
        RwRaster* raster = RwTextureGetRaster(page);
        const RwInt32 w = raster->width, h = raster->height;
        // The image is kept from page to page and made anew only when the size changes.
        if (image && (image->width != w || image->height != h)) {
            RwImageDestroy(image);
            image = nullptr;
        }
        if (image == nullptr) {
            image = RwImageCreate(w, h, 32);
            if (image && !RwImageAllocatePixels(image)) {
                RwImageDestroy(image);
                image = nullptr;
            }
        }
        int baseline = 0;
        if (image == nullptr || !RwImageSetFromRaster(image, raster) || !ReadLine(line, file) ||
            sscanf(line, "%d", &baseline) != 1) {
            BadFile();
            result = nullptr;
            break;
        }
        // The top-left pixel defines the separator colour. Its next appearance down the first
        // column gives the row height r, which is then used for the whole page.
        const RwUInt32 separator = PixelAt(image, 0, 0);
        RwInt32 r = 1;
        while (r < h && PixelAt(image, 0, r) != separator)
            ++r;
        // Cells need a border of three pixels to hold anything.
        if (r >= h || r <= 3) {
            BadFile();
            result = nullptr;
            break;
        }
        // Drops what is left of the previous page's last text line; the next page's characters
        // start on a fresh line.
        cells.pos = cells.len = 0;
        RwBool textEnded = FALSE;
        for (RwInt32 y = 0; y < h && !textEnded && result; y += r) {
            RwInt32 s = 0;
            for (RwInt32 c = 1; c < w; ++c) {
                if (PixelAt(image, c, y) != separator) continue;
                // Two separators side by side mark the end of a row's cells.
                if (c == s + 1) break;
                // A character is taken only after a cell has been found, so the text and the
                // picture advance together.
                const RwInt32 code = cells.Next();
                if (code == -1) {
                    textEnded = TRUE;
                    break;
                }
                Rw2dGlyph* g = code == -2 ? nullptr : AddGlyph(font, code);
                if (g == nullptr) {
                    BadFile();
                    result = nullptr;
                    break;
                }
                g->page = page;
                g->pageNumber = (RwUInt8)p;
                // A cell loses three pixels to its border in each direction. With s = 0, c = 19
                // and r = 35, u runs from 2.5 to 18.5 texels, 16 wide, and the advance is 16 / 32
                // = 0.5.
                g->leftU = ((RwReal)s + 2.5f) / (RwReal)w;
                g->topV = ((RwReal)y + 2.5f) / (RwReal)h;
                g->rightU = ((RwReal)c - 0.5f) / (RwReal)w;
                g->bottomV = ((RwReal)(y + r) - 0.5f) / (RwReal)h;
                g->advance = (RwReal)(c - s - 3) / (RwReal)(r - 3);
                s = c;
            }
        }
        // Set again for each page, so the last page read decides for the whole font.
        font->height = (RwReal)(r - 3);
        font->baseline = (RwReal)baseline / (RwReal)(r - 3);
        // The file has no more text, hence no further page to look for.
        if (textEnded) break;
    }
    // The failures inside the loop break out to here, so the image is freed on those paths too.
    if (image) RwImageDestroy(image);
    return result ? Rw2dFontBuildCodeMap(font) : nullptr;
}

// Reads outline glyphs. The loop has three states: waiting for a character line (code below 0),
// waiting for "begin" (code known, no path), and collecting path commands until "end" stores the
// glyph and returns to the first state.
Rw2dFont* Rw2dFontReadMetrics3(Rw2dFont* font, RwChar* name, RwFile* file, RwChar* line) {
    font->type = rw2dFONTOUTLINE;
    font->height = 1.0f;
    font->baseline = 0.0f;
    font->gap = 0.0f;
    font->render = Rw2dFontShowOutline;
    if (!ReadLine(line, file) || sscanf(line, "%255[^\n]", name) != 1) return font;
    RwInt32 code = -1;
    Rw2dPath* path = nullptr;
    RwReal advance = 0.0f;
    while (ReadLine(line, file)) {
        if (path == nullptr && code < 0) {
            size_t used = 0;
            const size_t n = strlen(line);
            // The character follows one leading byte of its line. In this state a blank line is
            // too short to hold one and fails the whole font.
            code = n >= 2 ? DecodeUtf8(reinterpret_cast<const RwUInt8*>(line + 1), n - 1, &used) : -1;
            if (code < 0) {
                BadFile();
                return nullptr;
            }
            continue;
        }
        if (path == nullptr) {
            if (strcmp(line, "begin\n") == 0) {
                path = Rw2dPathCreate();
                if (path == nullptr) return nullptr;
                advance = 0.0f;
            }
            continue;
        }
        float v[6];
        if (sscanf(line, "moveto %f %f", &v[0], &v[1]) == 2) {
            Rw2dPathMoveto(path, v[0], v[1]);
            // The last point's x becomes the glyph's advance. A closing "moveto 0.6 0" therefore
            // sets the width to 0.6 and leaves a lone point, which DropLonePoints removes.
            advance = v[0];
        } else if (sscanf(line, "lineto %f %f", &v[0], &v[1]) == 2) {
            Rw2dPathLineto(path, v[0], v[1]);
            advance = v[0];
        } else if (sscanf(line, "curveto %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
            Rw2dPathCurveto(path, v[0], v[1], v[2], v[3], v[4], v[5]);
            advance = v[0];
        } else if (strncmp(line, "closepath", 9) == 0) {
            Rw2dPathClose(path);
        } else if (strcmp(line, "end\n") == 0) {
            Rw2dGlyph* g = AddGlyph(font, code);
            if (g == nullptr) {
                // No glyph owns the path yet, so destroying the font would not free it.
                Rw2dPathDestroy(path);
                return nullptr;
            }
            g->outline = Rw2dPathUnlock(DropLonePoints(path));
            g->advance = advance;
            path = nullptr;
            // Both path and code must be reset, or the next character line would be taken for
            // something else.
            code = -1;
        }
    }
    if (path) {
        // The file ended inside a glyph.
        Rw2dPathDestroy(path);
        BadFile();
        return nullptr;
    }
    return Rw2dFontBuildCodeMap(font);
}

Rw2dFont* Rw2dFontSetGap(Rw2dFont* font, RwReal gap) {
    if (font) font->gap = gap;
    return font;
}

// Returns null for a character the font lacks; callers skip it. With no map, mapCount is 0 and the
// range test fails for any high code. font must not be null.
const Rw2dGlyph* Rw2dFontGetGlyph(const Rw2dFont* font, RwInt32 code) {
    RwInt32 index = -1;
    if (code >= 0 && code < 128)
        index = font->index[code];
    else if (code >= font->mapFirst && code < font->mapFirst + font->mapCount)
        index = font->map[code - font->mapFirst];
    if (index < 0 || index >= font->glyphCount) return nullptr;
    return GlyphAt(font, index);
}

// Gives the height at which a bitmap glyph keeps its own size on screen: the 2D length of one
// pixel times the font's height. A 32-pixel font gives 32 with one unit per pixel, and 16 under a
// further scaling by 2.
RwReal Rw2dFontGetHeight(const Rw2dFont* font) {
    if (font == nullptr) return 0.0f;
    const Rw2dDeviceState& d = rw2dDevice;
    if (d.camera == nullptr || d.rasterHeight <= 0.0f) return font->height;
    Rw2dDeviceUpdateMatrix();
    const RwReal depth = d.camera->projectionType == rwPARALLEL ? 1.0f : d.layerDepth;
    const RwV3d up = {0.0f, d.viewWindowY2 / d.rasterHeight * depth, 0.0f};
    RwV3d py;
    RwV3dTransformVector(&py, &up, &d.fromCamera);
    return RwSqrt(py.x * py.x + py.y * py.y + py.z * py.z) * font->height;
}

RwReal Rw2dFontGetStringWidth(const Rw2dFont* font, const RwChar* string, RwReal height) {
    if (font == nullptr || string == nullptr) return 0.0f;
    RwReal width = 0.0f;
    for (RwInt32 code; (code = NextCode(font, string)) != 0;)
        if (const Rw2dGlyph* g = Rw2dFontGetGlyph(font, code)) width += g->advance + font->gap;
    return width * height;
}

Rw2dFont* Rw2dFontShow(Rw2dFont* font, const RwChar* string, RwReal height, RwV2d* anchor, Rw2dBrush* brush) {
    if (font == nullptr || string == nullptr || anchor == nullptr || brush == nullptr || font->render == nullptr)
        return nullptr;
    return font->render(font, string, height, anchor, brush);
}

namespace {

// Transformation of a string: from its anchor, scaled to its height, baseline at 0.
void PushStringTransform(const Rw2dFont* font, RwReal height, const RwV2d* anchor) {
    Rw2dCTMPush();
    Rw2dCTMTranslate(anchor->x, anchor->y);
    Rw2dCTMScale(height, height);
    Rw2dCTMTranslate(0.0f, -font->baseline);
}

struct QuadBatch {
    RwMatrix* matrix;
    RwInt32 quads = 0;
    void Draw() {
        if (quads == 0) return;
        if (RwIm3DTransform(rw2dDevice.vertices, (RwUInt32)(4 * quads), matrix, rwIM3DVERTEXUV | rwIM3DNOCLIP)) {
            RwIm3DRenderIndexedPrimitive(rwPRIMTYPETRILIST, fonts.quadIndices, 6 * quads);
            RwIm3DEnd();
        }
        // Reset even if the transform failed, so the next quad starts at the front of the buffer
        // again.
        quads = 0;
    }
};

}  // namespace

// Draws the string as textured quads in the shared vertex buffer and moves the anchor's x to where
// the next string should start. Brush colours run across the whole string, not each glyph.
Rw2dFont* Rw2dFontShowBitmap(Rw2dFont* font, const RwChar* string, RwReal height, RwV2d* anchor, Rw2dBrush* brush) {
    if (rw2dDevice.vertices == nullptr) return font;
    RwMatrix* m = nullptr;
    PushStringTransform(font, height, anchor);
    // Fetched after the push, so that it includes the string's own placement.
    m = Rw2dCTMGetCombinedMatrix();
    if (m == nullptr) {
        Rw2dCTMPop();
        return font;
    }
    const RwReal z = rw2dDevice.layerDepth;
    // Measured at height 1 to match the pen's units, and before the loop moves the string pointer
    // on.
    const RwReal total = Rw2dFontGetStringWidth(font, string, 1.0f);
    const RwReal invTotal = total > 0.0f ? 1.0f / total : 0.0f;
    const RwBool vary = (brush->flags & rw2dBRUSHVARYCOLOUR) != 0;
    const RwUInt32 packed = (RwUInt32)brush->colour[3] << 24 | (RwUInt32)brush->colour[0] << 16 |
                            (RwUInt32)brush->colour[1] << 8 | brush->colour[2];
    auto edge = [&](const Rw2dBrushEdge& base, const Rw2dBrushEdge& delta, RwReal t) {
        return vary ? Rw2dPackColour(base.r + delta.r * t, base.g + delta.g * t, base.b + delta.b * t,
                                     base.a + delta.a * t)
                    : packed;
    };
    QuadBatch batch{m};
    const RwTexture* inUse = nullptr;
    // A glyph's page may be null, the same as inUse at the start. Without this flag the texture
    // states would then never be set.
    RwBool first = TRUE;
    RwReal pen = 0.0f;
    for (RwInt32 code; (code = NextCode(font, string)) != 0;) {
        const Rw2dGlyph* g = Rw2dFontGetGlyph(font, code);
        if (g == nullptr) continue;
        if (first || g->page != inUse || batch.quads == kQuads) {
            // The waiting quads belong to the previous page, so they must be drawn before the
            // texture changes.
            batch.Draw();
            if (first || g->page != inUse) {
                inUse = g->page;
                first = FALSE;
                Rw2dSetTextureStates(inUse ? RwTextureGetRaster(inUse) : nullptr,
                                     inUse ? RwTextureGetFilterMode(inUse) : 0, -1);
            }
        }
        const RwReal a = g->advance;
        // Fractions of the string's width at the glyph's left and right sides. With a total of 2,
        // a glyph of advance 0.5 at pen 1 blends from 0.5 to 0.75.
        const RwReal tl = pen * invTotal, tr = (pen + a) * invTotal;
        RwIm3DVertex* v = &rw2dDevice.vertices[4 * batch.quads];
        const struct {
            RwReal x, y, u, v;
            RwUInt32 colour;
        } corners[4] = {
            {pen, 0.0f, g->leftU, g->bottomV, edge(brush->bottomBase, brush->bottomDelta, tl)},
            {pen, 1.0f, g->leftU, g->topV, edge(brush->topBase, brush->topDelta, tl)},
            {pen + a, 0.0f, g->rightU, g->bottomV, edge(brush->bottomBase, brush->bottomDelta, tr)},
            {pen + a, 1.0f, g->rightU, g->topV, edge(brush->topBase, brush->topDelta, tr)},
        };
        for (int i = 0; i < 4; ++i) {
            RwIm3DVertexSetPos(&v[i], corners[i].x, corners[i].y, z);
            RwIm3DVertexSetNormal(&v[i], 0.0f, 0.0f, 0.0f);
            v[i].colour = corners[i].colour;
            v[i].u = corners[i].u;
            v[i].v = corners[i].v;
        }
        ++batch.quads;
        pen += font->gap + a;
    }
    batch.Draw();
    // The pen is in units of the height, the anchor in the caller's space.
    anchor->x += pen * height;
    Rw2dCTMPop();
    return font;
}

Rw2dFont* Rw2dFontShowOutline(Rw2dFont* font, const RwChar* string, RwReal height, RwV2d* anchor, Rw2dBrush* brush) {
    PushStringTransform(font, height, anchor);
    for (RwInt32 code; (code = NextCode(font, string)) != 0;) {
        const Rw2dGlyph* g = Rw2dFontGetGlyph(font, code);
        if (g == nullptr || g->page != nullptr) continue;
        if (g->outline) Rw2dPathStroke(g->outline, brush);
        // Moves the origin itself, in units of the height, instead of keeping a pen. The single
        // pop at the end undoes all of these steps.
        Rw2dCTMTranslate(font->gap + g->advance, 0.0f);
    }
    Rw2dCTMPop();
    return font;
}
