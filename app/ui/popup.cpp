/*
 * Draws a rectangle that is either textured or filled and outlined in two colours. Both Create
 * functions go through Place, which drops the earlier resources and builds a path centred on the
 * origin; Render then moves that path to the stored centre. Whether brush is set decides the look:
 * with one the texture is drawn, without one the manager's shared user brush is coloured for the
 * box. The path, brush and texture belong to the box and are freed by Release.
 */
#include "app/ui/popup.h"

#include "app/manager.h"
#include "app/ui/widget_types.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_2d.h"

TypeRecord* POPUP::StaticType() { return PopupType(); }
TypeRecord* POPUP::GetType() const { return PopupType(); }

POPUP::POPUP(Type* owner_)
    : owner(owner_),
      visible(0),
      centreX(0.0f),
      centreY(0.0f),
      w(0.0f),
      h(0.0f),
      path(nullptr),
      outlineColour(),
      fillColour(),
      texture(nullptr),
      brush(nullptr) {}

POPUP::~POPUP() {
    Release();
    visible = 0;
}

// Each pointer is nulled once freed, so a repeated call does nothing. The brush goes before the
// texture it was given.
void POPUP::Release() {
    if (path) {
        Rw2dPathDestroy(path);
        path = nullptr;
    }
    if (brush) {
        Rw2dBrushDestroy(brush);
        brush = nullptr;
    }
    if (texture) {
        RwTextureDestroy(texture);
        texture = nullptr;
    }
}

bool POPUP::Place(int32_t x, int32_t y, int32_t width, int32_t height) {
    // A box made again replaces what the last one made.
    Release();
    const float screenHeight = g_Manager ? static_cast<float>(g_Manager->screenHeight) : 600.0f;
    w = static_cast<float>(width);
    h = static_cast<float>(height);
    centreX = static_cast<float>(x) + w / 2.0f;
    // Flips y from downwards to upwards. With a screen height of 600, y = 100 and a height of 50,
    // the centre is at 600 - 100 - 25 = 475.
    centreY = screenHeight - static_cast<float>(y) - h / 2.0f;
    path = Rw2dPathCreate();
    if (path == nullptr) {
        return false;
    }
    Rw2dPathRect(path, -w / 2.0f, -h / 2.0f, w, h);
    return true;
}

bool POPUP::CreateBox(int32_t x, int32_t y, int32_t width, int32_t height, RwRGBA outline, RwRGBA fill) {
    outlineColour = outline;
    fillColour = fill;
    return Place(x, y, width, height);
}

bool POPUP::CreateImageBox(int32_t x, int32_t y, int32_t width, int32_t height, const char* textureName) {
    if (!Place(x, y, width, height)) {
        return false;
    }
    texture = textureName ? RwTextureRead(textureName, nullptr) : nullptr;
    // A missing texture leaves the brush null too, so the one test below covers both failures.
    // Release then drops the path as well, and Render has nothing to draw.
    brush = texture ? Rw2dBrushCreate() : nullptr;
    if (brush == nullptr) {
        Release();
        return false;
    }
    RwTextureSetAddressingU(texture, rwTEXTUREADDRESSCLAMP);
    RwTextureSetAddressingV(texture, rwTEXTUREADDRESSCLAMP);
    Rw2dBrushSetTexture(brush, texture);
    // Corners run bottom-left, bottom-right, top-right, top-left; v = 1 at the bottom keeps the
    // picture upright.
    const RwV2d uv[4] = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    Rw2dBrushSetUV(brush, &uv[0], &uv[1], &uv[2], &uv[3]);
    return true;
}

bool POPUP::Render() {
    if (!visible || path == nullptr) {
        return true;
    }
    Rw2dBrush* user = g_Manager ? g_Manager->brushes[MANAGER::USER_BRUSH] : nullptr;
    // Past this test a null brush means user is set, and so g_Manager is too, which the colour
    // branch depends on.
    if (brush == nullptr && user == nullptr) {
        return true;
    }
    Rw2dCTMPush();
    Rw2dCTMSetIdentity();
    Rw2dCTMTranslate(centreX, centreY);
    if (brush) {
        Rw2dPathFill(path, brush);
    } else {
        // One brush serves both colours, so it is recoloured between the two calls; the outline
        // comes second to lie over the fill.
        g_Manager->SetUserBrush(&fillColour);
        Rw2dPathFill(path, user);
        g_Manager->SetUserBrush(&outlineColour);
        Rw2dPathStroke(path, user);
    }
    Rw2dCTMPop();
    return true;
}
