// Test helper: ".met" font metrics text in its three formats, and texture pages for
// bitmap fonts written as PNG images with the engine's own writer.
#pragma once

#include <string>
#include <vector>

#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"

// A glyph rectangle of a "METRICS1" font: code, then x0, y0, x1, y1 in pixels.
struct MetRect {
    int code, x0, y0, x1, y1;
};

// An outline glyph of a "METRICS3" font: its character (UTF-8) and path commands.
struct MetOutline {
    std::string character;
    std::vector<std::string> commands;
};

// A page of a "METRICS2" font: texture (and mask) name, baseline and characters.
struct MetPage {
    std::string texture, mask;
    int baseline;
    std::vector<std::string> lines;
};

inline std::string MetUtf8(unsigned code) {
    std::string out;
    if (code < 0x80) {
        out += (char)code;
    } else if (code < 0x800) {
        out += (char)(0xC0 | code >> 6);
        out += (char)(0x80 | (code & 0x3F));
    } else {
        out += (char)(0xE0 | code >> 12);
        out += (char)(0x80 | (code >> 6 & 0x3F));
        out += (char)(0x80 | (code & 0x3F));
    }
    return out;
}

inline std::string MetMetrics1(const std::string& texture, int baseline, const std::vector<MetRect>& rects,
                               const std::string& mask = "") {
    std::string out =
        "METRICS1\n" + texture + (mask.empty() ? "" : " " + mask) + "\n" + std::to_string(baseline) + "\n";
    for (const MetRect& r : rects)
        out += std::to_string(r.code) + " " + std::to_string(r.x0) + " " + std::to_string(r.y0) + " " +
               std::to_string(r.x1) + " " + std::to_string(r.y1) + "\n";
    return out;
}

inline std::string MetMetrics2(const std::vector<MetPage>& pages) {
    std::string out = "METRICS2\n";
    for (const MetPage& p : pages) {
        out += p.texture + (p.mask.empty() ? "" : " " + p.mask) + "\n" + std::to_string(p.baseline) + "\n";
        for (const std::string& line : p.lines)
            out += line + "\n";
    }
    return out;
}

inline std::string MetMetrics3(const std::vector<MetOutline>& glyphs, const std::string& title = "test outlines") {
    std::string out = "METRICS3\n" + title + "\n";
    for (const MetOutline& g : glyphs) {
        out += "c" + g.character + "\nbegin\n";
        for (const std::string& c : g.commands)
            out += c + "\n";
        out += "end\n";
    }
    return out;
}

// Writes a w x h page, transparent black, with the given rectangles opaque white.
inline bool MetWriteGlyphPage(const std::string& path, int w, int h, const std::vector<MetRect>& rects) {
    RwImage* image = RwImageCreate(w, h, 32);
    if (image == nullptr || RwImageAllocatePixels(image) == nullptr) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            RwRGBA c = {0, 0, 0, 0};
            for (const MetRect& r : rects)
                if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) c = {255, 255, 255, 255};
            reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = c;
        }
    const bool ok = RwImageWritePNG(image, path.c_str()) != nullptr;
    RwImageDestroy(image);
    return ok;
}

// Writes a "METRICS2" page of cells: separator-coloured (magenta) lines at the given
// columns, and in column 0 at the top of every band of rowHeight rows; the cells'
// insides white.
inline bool MetWriteCellPage(const std::string& path, int w, int h, int rowHeight, const std::vector<int>& columns) {
    RwImage* image = RwImageCreate(w, h, 32);
    if (image == nullptr || RwImageAllocatePixels(image) == nullptr) return false;
    const RwRGBA separator = {255, 0, 255, 255}, inside = {255, 255, 255, 255}, outside = {0, 0, 0, 0};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            RwRGBA c = outside;
            bool line = x == 0 && y % rowHeight == 0;
            for (int col : columns)
                line = line || x == col;
            if (line)
                c = separator;
            else if (x < columns.back())
                c = inside;
            reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = c;
        }
    const bool ok = RwImageWritePNG(image, path.c_str()) != nullptr;
    RwImageDestroy(image);
    return ok;
}
