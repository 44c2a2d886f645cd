// Shared pieces of the sample media writers: where files go, an RGBA canvas written
// through the engine's PNG writer, glyphs of a system font rasterised with FreeType, and
// one writer per kind of media.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/rw_rgba.h"

namespace sample_media {

// The fonts drawn from: DejaVu Sans of the system's font package.
inline constexpr const char* kSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kSansBoldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The data tree being written, by files named relative to its root with '/'.
class MediaTree {
public:
    explicit MediaTree(const std::string& absoluteRoot) : root_(absoluteRoot) {}
    // The host path of a file; its folder is made.
    std::string Host(const std::string& relative) const;
    // The drive form of the same path ("C:\...") for the engine's writers.
    std::string Drive(const std::string& relative) const;

private:
    std::string root_;
};

// Reports a file that could not be made and returns false.
bool MediaFail(const std::string& what);
// Writes a text or binary file whole.
bool MediaWriteFile(const MediaTree& tree, const std::string& relative, const std::string& bytes);

// A picture in memory, rows from the top, straight (not premultiplied) alpha.
class Canvas {
public:
    Canvas(int width, int height, RwRGBA fill = {0, 0, 0, 0});
    int Width() const { return width_; }
    int Height() const { return height_; }
    RwRGBA Get(int x, int y) const { return pixels_[(size_t)y * (size_t)width_ + (size_t)x]; }
    void Set(int x, int y, RwRGBA colour);
    // Lays colour over the pixel with its alpha scaled by coverage (0..255); outside
    // pixels are ignored.
    void Blend(int x, int y, RwRGBA colour, int coverage = 255);
    // Rectangles take their left, top corner inclusive and right, bottom exclusive.
    void FillRect(int x0, int y0, int x1, int y1, RwRGBA colour);
    void Gradient(int x0, int y0, int x1, int y1, RwRGBA top, RwRGBA bottom);
    void Border(int x0, int y0, int x1, int y1, int thickness, RwRGBA colour);
    // A filled triangle, its edges smoothed by 4 x 4 samples a pixel.
    void Triangle(float ax, float ay, float bx, float by, float cx, float cy, RwRGBA colour);
    // Writes the picture as a 32-bit PNG through the engine's image writer.
    bool WritePNG(const MediaTree& tree, const std::string& relative) const;

private:
    int width_, height_;
    std::vector<RwRGBA> pixels_;
};

// One glyph's coverage and where it sits from the pen on the baseline.
struct Glyph {
    int left = 0, top = 0;  // offset of the bitmap's top-left corner: right of and above the pen
    int width = 0, height = 0;
    int advance = 0;  // whole pixels
    std::vector<uint8_t> coverage;
};

// A font face at one pixel size.
class Typeface {
public:
    Typeface();
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    bool Open(const char* file, int pixelSize);
    // Whole pixel rows above and below the baseline that every glyph stays within.
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    bool Render(int code, Glyph* out) const;
    int TextWidth(const std::string& text) const;
    // Draws text with its pen starting at x on the baseline y.
    void Draw(Canvas* canvas, const std::string& text, int x, int baseline, RwRGBA colour) const;
    // Draws text centred in the rectangle.
    void DrawCentred(Canvas* canvas, const std::string& text, int x0, int y0, int x1, int y1, RwRGBA colour) const;

private:
    struct Face;
    std::unique_ptr<Face> face_;
    int ascent_ = 0, descent_ = 0;
};

bool WriteFonts(const MediaTree& tree);
bool WriteArt(const MediaTree& tree);
bool WriteSounds(const MediaTree& tree);
bool WriteVideos(const MediaTree& tree);

}  // namespace sample_media
