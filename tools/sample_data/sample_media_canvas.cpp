// The canvas that the art, font pages and cursors are drawn on, and glyphs rasterised
// with FreeType.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "tools/sample_data/sample_media_local.h"

namespace sample_media {

namespace {

constexpr int kOpaque = 255;
// Samples a pixel side when smoothing triangle edges.
constexpr int kSubSamples = 4;

// Steps from a at 0 to exactly b at span, truncating between: Mix(30, 10, 1, 63) is 30 - 20 / 63 =
// 30. The floor of 1 on span lets a gradient one row high divide, giving a.
uint8_t Mix(int a, int b, int at, int span) { return (uint8_t)(a + (b - a) * at / std::max(span, 1)); }

}  // namespace

Canvas::Canvas(int width, int height, RwRGBA fill)
    : width_(width), height_(height), pixels_((size_t)width * (size_t)height, fill) {}

// Replaces the pixel, alpha included, where Blend would mix with it.
void Canvas::Set(int x, int y, RwRGBA colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[(size_t)y * (size_t)width_ + (size_t)x] = colour;
}

// White at coverage 128 over opaque black gives sa = 128 and outA255 = 128 * 255 + 255 * 127 =
// 65025, so each channel becomes 128 and alpha stays 255.
void Canvas::Blend(int x, int y, RwRGBA colour, int coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || coverage <= 0) return;
    RwRGBA& dst = pixels_[(size_t)y * (size_t)width_ + (size_t)x];
    // "Over" with straight alpha, in integers scaled by 255 so that runs repeat exactly.
    const int sa = (colour.alpha * std::min(coverage, kOpaque) + kOpaque / 2) / kOpaque;
    const int da = dst.alpha;
    const int outA255 = sa * kOpaque + da * (kOpaque - sa);
    // Both layers are fully clear, and the channel division below would be by zero.
    if (outA255 == 0) {
        dst = {0, 0, 0, 0};
        return;
    }
    auto channel = [&](int c, int d) {
        return (uint8_t)((c * sa * kOpaque + d * da * (kOpaque - sa) + outA255 / 2) / outA255);
    };
    dst = {channel(colour.red, dst.red), channel(colour.green, dst.green), channel(colour.blue, dst.blue),
           (uint8_t)((outA255 + kOpaque / 2) / kOpaque)};
}

// Blends, so a translucent colour mixes with what is there; over clear pixels it is stored
// unchanged. The bounds are clamped first, and an empty or inverted rectangle draws nothing.
void Canvas::FillRect(int x0, int y0, int x1, int y1, RwRGBA colour) {
    for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x)
            Blend(x, y, colour);
}

void Canvas::Gradient(int x0, int y0, int x1, int y1, RwRGBA top, RwRGBA bottom) {
    // One less than the row count, so that the last row reaches the bottom colour exactly.
    const int span = y1 - y0 - 1;
    for (int y = y0; y < y1; ++y) {
        const int at = y - y0;
        const RwRGBA c = {Mix(top.red, bottom.red, at, span), Mix(top.green, bottom.green, at, span),
                          Mix(top.blue, bottom.blue, at, span), Mix(top.alpha, bottom.alpha, at, span)};
        FillRect(x0, y, x1, y + 1, c);
    }
}

void Canvas::Border(int x0, int y0, int x1, int y1, int thickness, RwRGBA colour) {
    FillRect(x0, y0, x1, y0 + thickness, colour);
    FillRect(x0, y1 - thickness, x1, y1, colour);
    // The sides leave out the rows of the top and bottom strips; otherwise a translucent colour
    // would be blended twice in the corners.
    FillRect(x0, y0 + thickness, x0 + thickness, y1 - thickness, colour);
    FillRect(x1 - thickness, y0 + thickness, x1, y1 - thickness, colour);
}

void Canvas::Triangle(float ax, float ay, float bx, float by, float cx, float cy, RwRGBA colour) {
    // Edge functions of either winding: a sample is inside when all three share a sign.
    auto edge = [](float px, float py, float qx, float qy, float x, float y) {
        return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    const int left = std::max(0, (int)std::floor(std::min({ax, bx, cx})));
    // The extra pixel makes the right bound exclusive while keeping the column that holds the
    // rightmost corner. Clipping to the canvas here saves sampling pixels that Blend would ignore.
    const int right = std::min(width_, (int)std::ceil(std::max({ax, bx, cx})) + 1);
    const int top = std::max(0, (int)std::floor(std::min({ay, by, cy})));
    const int bottom = std::min(height_, (int)std::ceil(std::max({ay, by, cy})) + 1);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            int inside = 0;
            for (int sy = 0; sy < kSubSamples; ++sy)
                for (int sx = 0; sx < kSubSamples; ++sx) {
                    const float px = (float)x + ((float)sx + 0.5f) / kSubSamples;
                    const float py = (float)y + ((float)sy + 0.5f) / kSubSamples;
                    const float e0 = edge(ax, ay, bx, by, px, py), e1 = edge(bx, by, cx, cy, px, py),
                                e2 = edge(cx, cy, ax, ay, px, py);
                    if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) ++inside;
                }
            // Eight of the 16 samples inside give 8 * 255 / 16 = 127, all 16 give full coverage,
            // and none makes Blend return at once.
            Blend(x, y, colour, inside * kOpaque / (kSubSamples * kSubSamples));
        }
}

bool Canvas::WritePNG(const MediaTree& tree, const std::string& relative) const {
    RwImage* image = RwImageCreate(width_, height_, 32);
    if (image == nullptr) return MediaFail(relative);
    bool ok = RwImageAllocatePixels(image) != nullptr;
    if (ok) {
        // Copied row by row because the image's stride is in bytes and may differ from the
        // canvas's packed rows.
        for (int y = 0; y < height_; ++y)
            std::copy_n(&pixels_[(size_t)y * (size_t)width_], width_,
                        reinterpret_cast<RwRGBA*>(image->cpPixels + (size_t)y * (size_t)image->stride));
        ok = RwImageWritePNG(image, tree.Drive(relative).c_str()) != nullptr;
    }
    RwImageDestroy(image);
    return ok || MediaFail(relative);
}

struct Typeface::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// The holder exists even before Open, so the other methods can test its handles without checking
// face_ itself. An unopened face draws nothing and measures 0, which serves for pictures without a
// label.
Typeface::Typeface() : face_(std::make_unique<Face>()) {}

Typeface::~Typeface() {
    // The face goes first, since closing the library also destroys the faces that belong to it.
    if (face_->face) FT_Done_Face(face_->face);
    if (face_->library) FT_Done_FreeType(face_->library);
}

// Each step needs the one before it, and the first failure ends the chain. Handles gained by then
// stay in face_ for the destructor to release. Call it once per object, as it overwrites both
// handles.
bool Typeface::Open(const char* file, int pixelSize) {
    if (FT_Init_FreeType(&face_->library) != 0 || FT_New_Face(face_->library, file, 0, &face_->face) != 0 ||
        FT_Set_Pixel_Sizes(face_->face, 0, (FT_UInt)pixelSize) != 0)
        return MediaFail(std::string("glyphs: cannot open the font ") + file);
    const FT_Size_Metrics& metrics = face_->face->size->metrics;
    // FreeType gives these in 64ths of a pixel, and adding 63 rounds up: 848 (13.25 pixels)
    // becomes 14. The descender is negative below the baseline, hence the sign change.
    ascent_ = (int)((metrics.ascender + 63) >> 6);
    descent_ = (int)((-metrics.descender + 63) >> 6);
    return true;
}

// Loading a character overwrites the face's single glyph slot, so the result is copied into out.
// On failure out keeps its former contents.
bool Typeface::Render(int code, Glyph* out) const {
    if (face_->face == nullptr || FT_Load_Char(face_->face, (FT_ULong)code, FT_LOAD_RENDER) != 0) return false;
    const FT_GlyphSlot slot = face_->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // A blank glyph such as the space has no rows, so its pixel mode doesn't matter.
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0) return false;
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    out->width = (int)bitmap.width;
    out->height = (int)bitmap.rows;
    // Rounded to the nearest whole pixel: 544 / 64 = 8.5 becomes 9. Font cells and text layout
    // both use this value.
    out->advance = (int)((slot->advance.x + 32) >> 6);
    out->coverage.assign((size_t)out->width * (size_t)out->height, 0);
    // Source rows are pitch bytes apart, which can exceed the width; the copy is packed.
    for (int y = 0; y < out->height; ++y)
        std::copy_n(bitmap.buffer + (ptrdiff_t)y * bitmap.pitch, out->width,
                    out->coverage.begin() + (ptrdiff_t)y * out->width);
    return true;
}

// Takes each byte as one character code and applies no kerning. Characters that fail to render add
// nothing, matching Draw, so centring agrees with what is drawn.
int Typeface::TextWidth(const std::string& text) const {
    int width = 0;
    Glyph glyph;
    for (unsigned char c : text)
        if (Render(c, &glyph)) width += glyph.advance;
    return width;
}

void Typeface::Draw(Canvas* canvas, const std::string& text, int x, int baseline, RwRGBA colour) const {
    Glyph glyph;
    for (unsigned char c : text) {
        if (!Render(c, &glyph)) continue;
        for (int y = 0; y < glyph.height; ++y)
            for (int gx = 0; gx < glyph.width; ++gx)
                canvas->Blend(x + glyph.left + gx, baseline - glyph.top + y, colour,
                              glyph.coverage[(size_t)y * (size_t)glyph.width + (size_t)gx]);
        // Moves the pen after each glyph; blank ones have no pixels but still advance it.
        x += glyph.advance;
    }
}

void Typeface::DrawCentred(Canvas* canvas, const std::string& text, int x0, int y0, int x1, int y1,
                           RwRGBA colour) const {
    const int x = x0 + (x1 - x0 - TextWidth(text)) / 2;
    // Centres the face's full ascent and descent, not the ink of this text, so labels in equal
    // boxes share a baseline. For rows 0 to 64 with ascent 25 and descent 7 the baseline is 41,
    // spanning 16 to 48. Text wider than the box spills over both sides, cut only at the canvas
    // edge.
    const int baseline = y0 + (y1 - y0 + ascent_ - descent_) / 2;
    Draw(canvas, text, x, baseline, colour);
}

}  // namespace sample_media
