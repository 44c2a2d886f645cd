// Image helpers, and a started engine with the test device, the Win32 file system mounted as "C" and a
// temporary folder, for tests that read and write image files.
#pragma once

#include <string>

#include "engine/core/rw_image.h"
#include "support/temp_tree.h"
#include "support/test_device.h"

struct ImageFixtureEnv {
    ImageFixtureEnv();
    ~ImageFixtureEnv();
    ImageFixtureEnv(const ImageFixtureEnv&) = delete;
    ImageFixtureEnv& operator=(const ImageFixtureEnv&) = delete;

    // The engine path ("C:\...\name") of a file in the temporary folder.
    std::string Path(const std::string& name) const;
    // The host path of the same file.
    std::string HostPath(const std::string& name) const;
    // The folder as an image search-path entry ("C:\...\").
    std::string Folder() const;

    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;

    bool ok = false;
    TestEngine engine;
    TempTree tree;
};

// An image of the given size and depth with its pixels allocated, or null.
inline RwImage* MakeImage(RwInt32 w, RwInt32 h, RwInt32 depth) {
    RwImage* image = RwImageCreate(w, h, depth);
    if (image && !RwImageAllocatePixels(image)) return nullptr;
    return image;
}

// The first byte of a 32-bit image's pixel.
inline const RwUInt8* ImagePixel(const RwImage* image, int x, int y) {
    return image->cpPixels + y * image->stride + 4 * x;
}
