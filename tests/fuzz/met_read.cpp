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
#include "fuzz/fuzz_font_page.h"

namespace {

std::string folderHost;

bool StartEngine() { return fuzz::StartFontEngine("met", &folderHost); }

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
