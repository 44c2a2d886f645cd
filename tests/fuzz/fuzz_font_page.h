// Shared set-up of the font fuzz targets: the engine on the Direct3D 9 driver with the
// texture module, the Win32 file system mounted as "C", PNG images, the 2D layer opened
// without a camera (reading and measuring only), and a scratch folder of this process
// holding a 32 x 32 page image "page.png" (a grid of 13-row cells), so that a font read
// there gets as far as its glyphs.
#pragma once

#include <sys/stat.h>

#include <string>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_device.h"
#include "fuzz/fuzz_files.h"

RwBool RwTextureModuleRegister(void);

namespace fuzz {

constexpr int kFontPageSide = 32;
constexpr int kFontCellRows = 13;

// The drive form of a host path ("/tmp/x" -> "C:\tmp\x").
inline std::string FontDrivePath(const std::string& host) {
    std::string windows = "C:";
    for (char c : host)
        windows += c == '/' ? '\\' : c;
    return windows;
}

inline bool WriteFontPage(const std::string& folderHost) {
    RwImage* image = RwImageCreate(kFontPageSide, kFontPageSide, 32);
    if (image == nullptr || RwImageAllocatePixels(image) == nullptr) return false;
    for (int y = 0; y < kFontPageSide; ++y)
        for (int x = 0; x < kFontPageSide; ++x) {
            const bool line = (x == 0 && y % kFontCellRows == 0) || x == 8 || x == 20 || x == kFontPageSide - 1;
            const RwRGBA c = line ? RwRGBA{255, 0, 255, 255} : RwRGBA{255, 255, 255, 255};
            reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = c;
        }
    const bool ok = RwImageWritePNG(image, FontDrivePath(folderHost + "/page.png").c_str()) != nullptr;
    RwImageDestroy(image);
    return ok;
}

// Starts all of it with the scratch folder named `scratch`; its host path goes to
// folderHost. False when a step fails.
inline bool StartFontEngine(const char* scratch, std::string* folderHost) {
    RwD3D9InstallDriver();
    if (!RwTextureModuleRegister() || !RwEngineInit(nullptr, 0, 0x10000)) return false;
    static void* window = nullptr;
    if (!RwEngineOpen(&window) || !RwEngineSetVideoMode(0) || !RwEngineStart()) return false;
    if (!RwFileSystemManagerOpen(4)) return false;
    RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
    if (fs == nullptr || !RwFileSystemManagerRegister(fs)) return false;
    RwFileSystemManagerSetDefault(fs);
    RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG);
    *folderHost = ScratchHost(scratch);
    mkdir(folderHost->c_str(), 0700);
    if (!WriteFontPage(*folderHost)) return false;
    Rw2dOpen(nullptr);
    return Rw2dFontSetPath(FontDrivePath(*folderHost + "/").c_str()) != nullptr;
}

}  // namespace fuzz
