// Fuzz target: the font list "Fonts.ini". Each input is written as the list; its first slots
// are read as the text manager reads them, against a scratch folder that holds one small
// font "font" (a 32 x 32 page of two glyphs). A font that is read has a finite gap and
// measures a string to a finite width; it is destroyed again, so every input starts alike.
#include <sys/stat.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/ui/text_manager.h"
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

constexpr size_t kMaxInput = 8192;
constexpr int kSlots = 4;
const char kFont[] = "METRICS1\npage\n0\n65 0 0 8 13\n66 8 0 20 13\n";

std::string folderHost;

void Check(bool ok) {
    if (!ok) abort();
}

bool StartEngine() {
    if (!fuzz::StartFontEngine("fonts", &folderHost)) return false;
    fuzz::WriteFile(folderHost + "/font.met", reinterpret_cast<const uint8_t*>(kFont), sizeof(kFont) - 1);
    std::snprintf(g_FontListPath, sizeof(g_FontListPath), "%s", fuzz::FontDrivePath(folderHost + "/Fonts.ini").c_str());
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartEngine();
    if (!started) abort();
    if (size > kMaxInput) return 0;
    fuzz::WriteFile(folderHost + "/Fonts.ini", data, size);
    for (int slot = 0; slot < kSlots; ++slot) {
        FONT font(slot);
        Check(std::strlen(font.fileName) < sizeof(font.fileName));
        if (!font.font) continue;
        Check(std::isfinite(font.space));
        const char text[] = {'A', 'B', 'A', 0};
        Check(std::isfinite(Rw2dFontGetStringWidth(font.font, text, 10.0f)));
        Rw2dFontDestroy(font.font);
    }
    RwError ignored;
    RwErrorGet(&ignored);
    return 0;
}
