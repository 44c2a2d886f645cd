/*
 * Loads ten font slots from an ini file and draws strings through the 2D toolkit. The TEXT_MANAGER
 * constructor settles the list path, then builds the FONT objects, which read that path.
 * DisplayText asks Place for a height and an anchor, then sends one or more layers through
 * ShowLayer, which looks up brushes in g_Manager. The manager deletes its FONT objects and its
 * caret raster, while the engine fonts they point to are left to the toolkit.
 */
#include "app/ui/text_manager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/ui/text_anchor.h"
#include "engine/core/rw_raster.h"
#include "engine/d3d9/d3d9_2d.h"
#include "engine/d3d9/d3d9_2d_font.h"
#include "platform/win32/win32.h"

char g_FontListPath[260];

namespace {

constexpr int kBlackBrush = 1;
constexpr float kShadowOffset = 2.0f;

// g_FontListPath = the absolute "..\Data" folder + "\Fonts.ini"; the current folder is
// put back. Empty when there is no such folder, so that every font reads as missing.
void BuildFontListPath() {
    // Cleared first, so each early return below leaves the path empty.
    g_FontListPath[0] = '\0';
    char saved[260];
    const DWORD savedLength = GetCurrentDirectoryA(sizeof(saved), saved);
    // A result of 0 means failure, and one as large as the buffer means the folder did not fit.
    // The current folder is not changed then, as there would be no way back.
    if (savedLength == 0 || savedLength >= sizeof(saved)) {
        return;
    }
    if (!SetCurrentDirectoryA("..\\Data")) {
        return;
    }
    char data[260];
    const DWORD length = GetCurrentDirectoryA(sizeof(data), data);
    // The old folder is restored before the length is tested, so a failed query cannot leave the
    // process in the Data folder.
    SetCurrentDirectoryA(saved);
    if (length == 0 || length >= sizeof(data) ||
        std::snprintf(g_FontListPath, sizeof(g_FontListPath), "%s\\Fonts.ini", data) >=
            static_cast<int>(sizeof(g_FontListPath))) {
        g_FontListPath[0] = '\0';
    }
}

Rw2dBrush* ColourBrush(int colour) {
    if (g_Manager == nullptr || colour < 0 || colour >= MANAGER::BRUSH_COUNT) {
        return nullptr;
    }
    return g_Manager->brushes[colour];
}

// One layer: every layer starts from its own copy of the anchor, since bitmap text moves
// the anchor on to the end of the string.
void ShowLayer(Rw2dFont* font, const char* text, float height, RwV2d anchor, int colour) {
    Rw2dBrush* brush = ColourBrush(colour);
    if (font && brush) {
        Rw2dFontShow(font, text, height, &anchor, brush);
    }
}

}  // namespace

FONT::FONT(int index_) : font(nullptr), index(index_), space(0.0f) {
    fileName[0] = '\0';
    Load(index_);
}

FONT::~FONT() {
    fileName[0] = '\0';
    index = 0;
}

int FONT::Load(int index_) {
    char section[16];
    std::snprintf(section, sizeof(section), "Font%i", index_);
    // At most 255 characters of the name are kept, although fileName is larger.
    GetPrivateProfileStringA(section, "File", "", fileName, 256, g_FontListPath);
    // An empty name names no font (it would otherwise find a file called ".met").
    font = fileName[0] ? Rw2dFontRead(fileName) : nullptr;
    if (font == nullptr) {
        Log("No Font %s", fileName);
        return 0;
    }
    char value[16];
    GetPrivateProfileStringA(section, "Space", "0.0f", value, sizeof(value), g_FontListPath);
    // strtof stops at the first character that does not fit, so "0.0f" reads as 0 and plain words
    // also give 0. It does accept "inf" and "nan", which the next test catches.
    space = std::strtof(value, nullptr);
    // A gap that is no finite number would place every later character nowhere.
    if (!std::isfinite(space)) {
        LogError("ERROR::FONT:[%s] Space=%s in %s is no usable number, using 0", section, value, g_FontListPath);
        space = 0.0f;
    }
    Rw2dFontSetGap(font, space);
    Log("FONT::Loaded Font %s", fileName);
    return 1;
}

TEXT_MANAGER::TEXT_MANAGER(SCENE* owner_) : owner(owner_), caret(nullptr), fonts() {
    // Must come before the loop below, because each FONT reads g_FontListPath while it is
    // constructed.
    BuildFontListPath();
    const char* textures = g_Manager ? g_Manager->texturesFolder : "";
    char name[300];
    char mask[300];
    std::snprintf(name, sizeof(name), "%s\\Fonts\\Carrot.bmp", textures);
    std::snprintf(mask, sizeof(mask), "%s\\Fonts\\CarrotA.bmp", textures);
    caret = RwRasterReadMaskedImage(name, mask);
    for (int i = 0; i < FONT_COUNT; ++i) {
        fonts[i] = new FONT(i);
    }
}

TEXT_MANAGER::~TEXT_MANAGER() {
    if (caret) {
        RwRasterDestroy(caret);
        caret = nullptr;
    }
    for (FONT*& slot : fonts) {
        delete slot;
        slot = nullptr;
    }
}

Rw2dFont* TEXT_MANAGER::SlotFont(int font) {
    if (font < 0 || font >= FONT_COUNT) {
        font = 0;
    }
    // Only a slot without a FONT object is loaded here. A FONT whose file could not be read still
    // fills its slot, so the read is not tried again on every draw.
    if (fonts[font] == nullptr) {
        fonts[font] = new FONT(font);
    }
    return fonts[font]->font;
}

bool TEXT_MANAGER::Place(int x, int y, const char* text, int font, uint32_t flags, float* height, RwV2d* anchor) {
    Rw2dFont* engineFont = SlotFont(font);
    if (engineFont == nullptr || g_Manager == nullptr) {
        return false;
    }
    const float h = Rw2dFontGetHeight(engineFont) * g_Manager->screenScaleY;
    // The string is measured only when an alignment flag needs its width; otherwise, or with null
    // text, the width counts as 0.
    const float width =
        (flags & (TEXT_FLAG_RIGHT | TEXT_FLAG_CENTRE)) && text ? Rw2dFontGetStringWidth(engineFont, text, h) : 0.0f;
    *height = h;
    *anchor = TextAnchor(x, y, h, width, flags, g_Manager->screenHeight);
    return true;
}

void TEXT_MANAGER::DisplayText(int x, int y, const char* text, int font, int colour, uint32_t flags, int shadow,
                               float angle) {
    // Place corrects a bad slot only for itself, so it is repeated here: the slot number is used
    // again below to index fonts and to pick the layered slots.
    if (font < 0 || font >= FONT_COUNT) {
        font = 0;
    }
    float h = 0.0f;
    RwV2d anchor = {0.0f, 0.0f};
    // Success also means that SlotFont has filled this slot, which is why fonts[font] can be used
    // directly further down.
    if (!Place(x, y, text, font, angle == 0.0f ? flags : 0u, &h, &anchor)) {
        Log("ERROR::TEXT_MANAGER:DisplayText: Could not load Font");
        return;
    }
    if (text == nullptr) {
        return;
    }
    const bool turned = angle != 0.0f;
    if (turned) {
        // The text pivots at (x, y): the layers are drawn from the origin of a turned space.
        Rw2dCTMPush();
        Rw2dCTMSetIdentity();
        Rw2dCTMTranslate(anchor.x, anchor.y);
        Rw2dCTMRotate(angle);
        anchor = {0.0f, 0.0f};
    }
    Rw2dFont* engineFont = fonts[font]->font;
    // These slots ignore the shadow argument. Both layers use the height and anchor worked out
    // from the slot's own font, so they stay aligned even if the two fonts differ in height.
    if (font == 5 || font == 7) {
        ShowLayer(SlotFont(font + 1), text, h, anchor, colour);
        ShowLayer(engineFont, text, h, anchor, kBlackBrush);
    } else {
        if (shadow != -1) {
            const RwV2d offsets[4] = {{kShadowOffset, kShadowOffset},
                                      {-kShadowOffset, -kShadowOffset},
                                      {kShadowOffset, -kShadowOffset},
                                      {-kShadowOffset, kShadowOffset}};
            for (const RwV2d& offset : offsets) {
                ShowLayer(engineFont, text, h, {anchor.x + offset.x, anchor.y + offset.y}, shadow);
            }
        }
        ShowLayer(engineFont, text, h, anchor, colour);
    }
    // Balances the push above; without it, later 2D drawing would stay turned.
    if (turned) {
        Rw2dCTMPop();
    }
}

void TEXT_MANAGER::DisplayNumber(int x, int y, int value, int font, int colour, uint32_t flags, int shadow) {
    // The longest int, -2147483648, takes 11 characters and a terminator, so it fits.
    char text[16];
    std::snprintf(text, sizeof(text), "%d", value);
    DisplayText(x, y, text, font, colour, flags, shadow, 0.0f);
}
