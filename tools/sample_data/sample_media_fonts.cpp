// The font list and its bitmap fonts: "METRICS1" metrics over one glyph page each, the
// glyphs of ASCII 32 to 126 rasterised from DejaVu Sans. The two-layer slots get a second
// font of the same cells that holds only a ring around each glyph, drawn in black over
// the coloured layer as its outline.
#include <algorithm>
#include <cstdio>

#include "support/met_writer.h"
#include "tools/sample_data/sample_media_local.h"

namespace sample_media {

namespace {

constexpr int kFirstCode = 32;
constexpr int kLastCode = 126;
// Clear pixels around each glyph inside its cell (room for the ring) and between cells
// (the glyph rectangles' texture coordinates reach half a texel past their edges).
constexpr int kCellMargin = 1;
constexpr int kCellGap = 1;
constexpr int kPageWidth = 256;
constexpr int kSlotCount = 10;

struct FontFile {
    const char* name;
    int pixelSize;
    bool ring;  // the outline layer of a two-layer slot
};

constexpr FontFile kFontFiles[] = {
    {"sans14", 14, false}, {"sans18", 18, false}, {"sans18o", 18, true}, {"sans24", 24, false}, {"sans24o", 24, true},
};

// The file of each slot. Slots 5 and 7 are drawn as black layers over slots 6 and 8, so
// they hold the rings of those fonts.
constexpr const char* kSlotFiles[kSlotCount] = {"sans14",  "sans18", "sans24",  "sans14", "sans18",
                                                "sans24o", "sans24", "sans18o", "sans18", "sans14"};

int NextPowerOfTwo(int n) {
    int p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// The glyph's coverage laid into its cell, clipped to it.
std::vector<uint8_t> CellCoverage(const Glyph& glyph, int width, int height, int baselineRow) {
    std::vector<uint8_t> cell((size_t)width * (size_t)height, 0);
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x) {
            const int cx = kCellMargin + glyph.left + x, cy = baselineRow - glyph.top + y;
            if (cx >= 0 && cy >= 0 && cx < width && cy < height)
                cell[(size_t)cy * (size_t)width + (size_t)cx] =
                    glyph.coverage[(size_t)y * (size_t)glyph.width + (size_t)x];
        }
    return cell;
}

// The coverage grown by one pixel in every direction, less the glyph itself.
std::vector<uint8_t> Ring(const std::vector<uint8_t>& cell, int width, int height) {
    std::vector<uint8_t> ring(cell.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int grown = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height)
                        grown = std::max(grown, (int)cell[(size_t)ny * (size_t)width + (size_t)nx]);
                }
            const size_t at = (size_t)y * (size_t)width + (size_t)x;
            ring[at] = (uint8_t)std::max(0, grown - (int)cell[at]);
        }
    return ring;
}

bool WriteFont(const MediaTree& tree, const FontFile& file) {
    Typeface face;
    if (!face.Open(kSansFile, file.pixelSize)) return false;
    const int cellHeight = face.Ascent() + face.Descent() + 2 * kCellMargin;
    const int baselineRow = kCellMargin + face.Ascent();
    struct Placed {
        Glyph glyph;
        MetRect rect;
    };
    std::vector<Placed> placed;
    int x = 0, y = 0;
    for (int code = kFirstCode; code <= kLastCode; ++code) {
        Placed p;
        if (!face.Render(code, &p.glyph)) return MediaFail(std::string("font ") + file.name + ": a glyph");
        const int cellWidth = p.glyph.advance + 2 * kCellMargin;
        if (x + cellWidth > kPageWidth) {
            x = 0;
            y += cellHeight + kCellGap;
        }
        p.rect = {code, x, y, x + cellWidth, y + cellHeight};
        x += cellWidth + kCellGap;
        placed.push_back(std::move(p));
    }
    Canvas page(kPageWidth, NextPowerOfTwo(y + cellHeight + kCellGap));
    std::vector<MetRect> rects;
    for (const Placed& p : placed) {
        const int w = p.rect.x1 - p.rect.x0, h = p.rect.y1 - p.rect.y0;
        std::vector<uint8_t> cell = CellCoverage(p.glyph, w, h, baselineRow);
        if (file.ring) cell = Ring(cell, w, h);
        // White glyphs: the brush they are drawn with gives the colour.
        for (int cy = 0; cy < h; ++cy)
            for (int cx = 0; cx < w; ++cx)
                page.Set(p.rect.x0 + cx, p.rect.y0 + cy, {255, 255, 255, cell[(size_t)cy * (size_t)w + (size_t)cx]});
        rects.push_back(p.rect);
    }
    const std::string base = std::string("Data/Textures/Fonts/") + file.name;
    return page.WritePNG(tree, base + ".png") &&
           MediaWriteFile(tree, base + ".met", MetMetrics1(file.name, kCellMargin + face.Descent(), rects));
}

}  // namespace

bool WriteFonts(const MediaTree& tree) {
    for (const FontFile& file : kFontFiles)
        if (!WriteFont(tree, file)) return false;
    std::string list;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        char section[96];
        std::snprintf(section, sizeof(section), "[Font%i]\nFile=%s\nSpace=0.0\n", slot, kSlotFiles[slot]);
        list += section;
    }
    return MediaWriteFile(tree, "Data/Fonts.ini", list);
}

}  // namespace sample_media
