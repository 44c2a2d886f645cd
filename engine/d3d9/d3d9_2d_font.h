// Fonts of the 2D toolkit, read by name from ".met" text files along a search
// path: bitmap fonts ("METRICS1", "METRICS2") whose glyphs are rectangles of up
// to four texture pages drawn as textured quads, and outline fonts ("METRICS3")
// whose glyphs are paths stroked with the brush. Measured and drawn at any
// height under the toolkit's current transformation.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"

struct RwFile;
struct RwGrowArray;
struct RwTexture;
struct Rw2dBrush;
struct Rw2dPath;
struct Rw2dFont;

struct Rw2dGlyph {
    RwReal advance;  // width / font height: the advance at drawing height 1
    RwTexture* page;
    RwReal leftU, topV, rightU, bottomV;
    Rw2dPath* outline;  // outline fonts only (unlocked)
    RwUInt8 pageNumber;
};

enum : RwUInt32 {
    rw2dFONTBITMAP = 0,
    rw2dFONTOUTLINE = 1,
};
enum : RwUInt32 {
    rw2dFONTWIDECHARS = 2,  // codes of 128 or more: strings are 16-bit units
};

typedef Rw2dFont* (*Rw2dFontRenderFunction)(Rw2dFont* font, const RwChar* string, RwReal height, RwV2d* anchor,
                                            Rw2dBrush* brush);
typedef Rw2dFont* (*Rw2dFontReadFunction)(const RwChar* name);

struct Rw2dFont {
    RwUInt32 type;
    RwReal height;    // glyph height in pixels (bitmap fonts)
    RwReal baseline;  // fraction of the height below the baseline
    RwReal gap;       // extra advance per glyph, in units of the drawing height
    RwUInt32 flags;
    RwTexture* pages[4];
    RwInt16 index[128];  // glyph of codes 0..127, -1 for none
    RwInt32 mapFirst;
    RwInt32 mapCount;
    RwInt16* map;
    RwInt32 glyphCount;
    RwGrowArray* glyphs;  // of Rw2dGlyph
    Rw2dFontRenderFunction render;
};

// Public interface.
const RwChar* Rw2dFontSetPath(const RwChar* path);
const RwChar* Rw2dFontGetPath(void);
Rw2dFont* Rw2dFontRead(const RwChar* name);
RwBool Rw2dFontDestroy(Rw2dFont* font);
Rw2dFont* Rw2dFontSetGap(Rw2dFont* font, RwReal gap);
RwReal Rw2dFontGetHeight(const Rw2dFont* font);
RwReal Rw2dFontGetStringWidth(const Rw2dFont* font, const RwChar* string, RwReal height);
Rw2dFont* Rw2dFontShow(Rw2dFont* font, const RwChar* string, RwReal height, RwV2d* anchor, Rw2dBrush* brush);
// The glyph of a character code, or null.
const Rw2dGlyph* Rw2dFontGetGlyph(const Rw2dFont* font, RwInt32 code);

// Internal to the toolkit (exposed for tests).
Rw2dFont* Rw2dFontCreate(void);
Rw2dFont* Rw2dFontReadMetrics(const RwChar* name);
Rw2dFont* Rw2dFontReadMetrics1(Rw2dFont* font, RwChar* name, RwFile* file, RwChar* line);
Rw2dFont* Rw2dFontReadMetrics2(Rw2dFont* font, RwChar* name, RwFile* file, RwChar* line);
Rw2dFont* Rw2dFontReadMetrics3(Rw2dFont* font, RwChar* name, RwFile* file, RwChar* line);
Rw2dFont* Rw2dFontBuildCodeMap(Rw2dFont* font);
Rw2dFont* Rw2dFontShowBitmap(Rw2dFont* font, const RwChar* string, RwReal height, RwV2d* anchor, Rw2dBrush* brush);
Rw2dFont* Rw2dFontShowOutline(Rw2dFont* font, const RwChar* string, RwReal height, RwV2d* anchor, Rw2dBrush* brush);
Rw2dFontReadFunction Rw2dFontSetReader(Rw2dFontReadFunction reader);
RwBool Rw2dFontModuleOpen(void);
void Rw2dFontModuleClose(void);
