// Feeds outside bytes to the ".met" font reader: each input is written as a font file
// in a scratch folder of this process that also holds a 32 x 32 page image "page.png"
// (a grid of 13-row cells), so all three formats get as far as their glyphs. A font
// that is read is measured, then destroyed, so the leak checker sees what a failed
// read left behind.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_rgba.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_font.h"
#include "engine/d3d9/d3d9_device.h"
#include "fuzz/fuzz_files.h"

RwBool RwTextureModuleRegister(void);

namespace {

std::string folderHost;

bool WritePage() {
    RwImage* image = RwImageCreate(32, 32, 32);
    if (image == nullptr || RwImageAllocatePixels(image) == nullptr) return false;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool line = (x == 0 && y % 13 == 0) || x == 8 || x == 20 || x == 31;
            const RwRGBA c = line ? RwRGBA{255, 0, 255, 255} : RwRGBA{255, 255, 255, 255};
            reinterpret_cast<RwRGBA*>(image->cpPixels + y * image->stride)[x] = c;
        }
    std::string windows = "C:";
    for (char c : folderHost + "/page.png")
        windows += c == '/' ? '\\' : c;
    const bool ok = RwImageWritePNG(image, windows.c_str()) != nullptr;
    RwImageDestroy(image);
    return ok;
}

bool StartEngine() {
    RwD3D9InstallDriver();
    if (!RwTextureModuleRegister() || !RwEngineInit(nullptr, 0, 0x10000)) return false;
    static void* window = nullptr;
    if (!RwEngineOpen(&window) || !RwEngineSetVideoMode(0) || !RwEngineStart()) return false;
    if (!RwFileSystemManagerOpen(4)) return false;
    RwFileSystem* fs = RwWinFileSystemCreate(8, "C:", "C");
    if (fs == nullptr || !RwFileSystemManagerRegister(fs)) return false;
    RwFileSystemManagerSetDefault(fs);
    RwImageRegisterImageFormat("png", RwImageReadPNG, RwImageWritePNG);
    folderHost = fuzz::ScratchHost("met");
    mkdir(folderHost.c_str(), 0700);
    if (!WritePage()) return false;
    Rw2dOpen(nullptr);  // no camera: reading and measuring only
    std::string path = "C:";
    for (char c : folderHost + "/")
        path += c == '/' ? '\\' : c;
    return Rw2dFontSetPath(path.c_str()) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartEngine();
    if (!started || size > 1 << 16) return 0;
    fuzz::WriteFile(folderHost + "/font.met", data, size);
    if (Rw2dFont* font = Rw2dFontRead("font")) {
        const char text[] = {'A', 'B', 0x7F, 0, 0, 0};
        Rw2dFontGetStringWidth(font, text, 10.0f);
        Rw2dFontDestroy(font);
    }
    RwError ignored;
    RwErrorGet(&ignored);
    return 0;
}
