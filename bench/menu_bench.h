// Set-up the menu benchmarks share: the engine's file systems on the C: drive with PNG
// pictures, flat pictures for the widgets, and a bitmap font page with its metrics.
#pragma once

#include <string>
#include <vector>

#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "support/met_writer.h"
#include "support/temp_tree.h"

// Opens the engine's file-system manager with the C: drive as its default file system and
// registers PNG as an image format. *opened tells whether the manager was opened, for the
// caller's RwFileSystemManagerClose.
inline bool BenchFileSystemsOpen(bool* opened) {
    *opened = RwFileSystemManagerOpen(4);
    if (!*opened) return false;
    RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
    if (fs == nullptr || !RwFileSystemManagerRegister(fs)) return false;
    RwFileSystemManagerSetDefault(fs);
    RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG);
    return true;
}

// Writes a w x h PNG picture of `inside` framed by a two-pixel border of `border`.
inline bool BenchWritePicture(const std::string& path, int w, int h, RwRGBA inside, RwRGBA border) {
    RwImage* image = RwImageCreate(w, h, 32);
    if (image == nullptr || RwImageAllocatePixels(image) == nullptr) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2;
            reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = edge ? border : inside;
        }
    const bool ok = RwImageWritePNG(image, path.c_str()) != nullptr;
    RwImageDestroy(image);
    return ok;
}

// Writes a w x h PNG picture of one colour.
inline bool BenchWritePicture(const std::string& path, int w, int h, RwRGBA colour) {
    return BenchWritePicture(path, w, h, colour, colour);
}

// Writes a bitmap font of the printable ASCII characters in 8 x 12 cells, 32 to a row of a
// 256 x 64 page: the page at `page` (a Windows path) and, at `metrics` below the tree, its
// "METRICS1" metrics naming the page `texture`.
inline bool BenchWriteAsciiFont(const TempTree& tree, const std::string& page, const std::string& metrics,
                                const std::string& texture) {
    std::vector<MetRect> rects;
    for (int code = 32; code < 127; ++code) {
        const int cell = code - 32, x = cell % 32 * 8, y = cell / 32 * 12;
        rects.push_back({code, x, y, x + 7, y + 11});
    }
    if (!MetWriteGlyphPage(page, 256, 64, rects)) return false;
    tree.WriteFile(metrics, MetMetrics1(texture, 2, rects));
    return true;
}
