// The camera manager's full-screen fades: one coloured, optionally textured quad over the
// frame buffer whose opacity follows a countdown, and the "death" texture of the red
// damage flash.
#include <cmath>

#include "app/log.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_im2d.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "game/level/camera/cam_functions.h"

namespace {

constexpr float GREEN_TINT_ALPHA = 0.1f;
constexpr float FULL_ALPHA = 255.0f;
// The damage flash shows the texture from 0.5 - k to 0.5 + k, k = (1 - strength) x 2.5.
constexpr float FLASH_CENTRE = 0.5f;
constexpr float FLASH_SPREAD = 2.5f;

struct FadeColour {
    uint8_t r, g, b;
};
// Indexed directly by fade type, so the row order must match the type values and a new type needs
// its own row. StartFade's range check keeps the index inside the table.
constexpr FadeColour FADE_COLOURS[] = {{0, 0, 0},   {0, 0, 0},       {0, 0, 0},      {255, 0, 0},
                                       {0, 255, 0}, {255, 255, 255}, {255, 255, 255}};

// The device takes each state value as a pointer-sized argument, hence the widening cast. Without
// an engine or a device function the call does nothing.
void SetState(RwRenderState state, RwUInt32 value) {
    if (RwEngineInstance && RwEngineInstance->dOpenDevice.fpRenderStateSet)
        RwEngineInstance->dOpenDevice.fpRenderStateSet(state, reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

void SetRasterState(RwRaster* raster) {
    if (RwEngineInstance && RwEngineInstance->dOpenDevice.fpRenderStateSet)
        RwEngineInstance->dOpenDevice.fpRenderStateSet(rwRENDERSTATETEXTURERASTER, raster);
}

}  // namespace

int32_t CamFunctions::ResetFade() {
    fadeType = FADE_NONE;
    fadeAutoReset = 0;
    timedFlags[0] = timedFlags[1] = 0;
    return 1;
}

// The running fade is cancelled first, so an invalid type returns 0 and leaves no fade at all. For
// the damage flash, duration also serves as strength: it sets the starting opacity and the size of
// the texture.
int32_t CamFunctions::StartFade(int32_t type, float duration, int32_t autoReset) {
    ResetFade();
    if (type < FADE_IN_FROM_BLACK || type > FADE_IN_FROM_WHITE) return 0;
    fadeType = type;
    fadeDuration = duration;
    timer = duration;
    fadeAutoReset = autoReset;
    fadeColour[0] = FADE_COLOURS[type].r;
    fadeColour[1] = FADE_COLOURS[type].g;
    fadeColour[2] = FADE_COLOURS[type].b;
    return 1;
}

// The timer stops at 0. Without autoReset the fade then holds its end state, so a fade to black
// stays black; with it, the fade is removed and the picture shows again.
int32_t CamFunctions::UpdateFade(float dt) {
    timer -= dt;
    if (timer < 0.0f) {
        timer = 0.0f;
        if (fadeAutoReset) ResetFade();
    }
    return 1;
}

uint8_t CamFunctions::FadeAlpha() const {
    float a = 0.0f;
    // A duration of 0 is a fade that has already run its course.
    const float part = fadeDuration > 0.0f ? timer / fadeDuration : 0.0f;
    switch (fadeType) {
    case FADE_IN_FROM_BLACK:
    case FADE_IN_FROM_WHITE: a = timer < 0.0f ? 0.0f : part; break;
    case FADE_OUT_TO_BLACK:
    case FADE_OUT_TO_WHITE: a = timer < 0.0f ? 1.0f : 1.0f - part; break;
    case FADE_DAMAGE_FLASH: a = timer < 0.0f ? 0.0f : timer; break;
    case FADE_GREEN_TINT: a = GREEN_TINT_ALPHA; break;
    default: return 0;
    }
    // Written as a negated comparison so that a NaN also ends up as 0 instead of reaching the
    // integer cast.
    if (!(a > 0.0f)) return 0;
    if (a > 1.0f) a = 1.0f;
    return static_cast<uint8_t>(a * FULL_ALPHA);
}

int32_t CamFunctions::BuildFadeQuad(RwIm2DVertex (&quad)[4], float width, float height, float screenZ,
                                    float recipW) const {
    if (fadeType == FADE_NONE) return 0;
    float u0 = 0.0f, u1 = 1.0f;
    if (fadeType == FADE_DAMAGE_FLASH) {
        // A strength of 1 gives k = 0, stretching the texture's centre point over the whole
        // screen. A strength of 0.8 gives 0.5 and shows the texture exactly once, and 0.6 gives 1,
        // a range from -0.5 to 1.5 that relies on the clamp addressing set in RenderFade.
        const float k = (1.0f - fadeDuration) * FLASH_SPREAD;
        u0 = FLASH_CENTRE - k;
        u1 = FLASH_CENTRE + k;
    }
    // Packed with alpha in the top byte, then red, green and blue: black at half opacity is
    // 0x7F000000.
    const RwUInt32 colour = (static_cast<RwUInt32>(FadeAlpha()) << 24) | (static_cast<RwUInt32>(fadeColour[0]) << 16) |
                            (static_cast<RwUInt32>(fadeColour[1]) << 8) | fadeColour[2];
    // A strip: top left, bottom left, top right, bottom right.
    const float xs[4] = {-1.0f, -1.0f, width, width};
    const float ys[4] = {-1.0f, height, -1.0f, height};
    const float us[4] = {u0, u0, u1, u1};
    const float vs[4] = {u0, u1, u0, u1};
    for (int i = 0; i < 4; ++i)
        quad[i] = RwIm2DVertex{xs[i], ys[i], screenZ, recipW, colour, us[i], vs[i]};
    return 1;
}

int32_t CamFunctions::RenderFade() {
    if (fadeType == FADE_NONE || !overlayCamera || !overlayCamera->frameBuffer || !RwEngineInstance) return 0;
    const RwRaster* target = overlayCamera->frameBuffer;
    // The quad needs the reciprocal of this distance, so a near plane of zero or less is replaced
    // by 1 to keep the division valid.
    const float nearPlane = overlayCamera->nearPlane > 0.0f ? overlayCamera->nearPlane : 1.0f;
    RwIm2DVertex quad[4];
    if (!BuildFadeQuad(quad, static_cast<float>(target->width), static_cast<float>(target->height),
                       RwEngineInstance->dOpenDevice.zBufferNear, 1.0f / nearPlane))
        return 0;
    // The quad must cover whatever is already drawn, so depth testing is off, and its opacity only
    // takes effect with vertex alpha on.
    SetState(rwRENDERSTATEZTESTENABLE, 0);
    SetState(rwRENDERSTATEVERTEXALPHAENABLE, 1);
    SetState(rwRENDERSTATETEXTUREFILTER, static_cast<RwUInt32>(rwFILTERLINEAR));
    SetState(rwRENDERSTATETEXTUREADDRESS, static_cast<RwUInt32>(rwTEXTUREADDRESSCLAMP));
    SetRasterState(fadeType == FADE_DAMAGE_FLASH ? deathRaster : nullptr);
    if (RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive)
        RwEngineInstance->dOpenDevice.fpIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
    // Unbinds the death texture so that it is not left selected for later drawing; the other
    // states set above stay as they are.
    SetRasterState(nullptr);
    return 1;
}

// The image path is changed even when the texture is already loaded, and stays changed afterwards.
// A loaded texture is reused, so repeated calls take no further references.
int32_t CamFunctions::LoadDeathTexture(const char* folder) {
    if (folder) RwImageSetPath(folder);
    if (deathTexture) return 1;
    deathTexture = RwTextureRead("death", nullptr);
    if (!deathTexture) {
        Log("Death texture not loaded");
        deathRaster = nullptr;
        return 0;
    }
    // A texture read into the current dictionary belongs to the dictionary too: hold a
    // reference of our own, so that a scene destroying its dictionaries leaves ours alive.
    if (RwTextureGetDictionary(deathTexture)) RwTextureAddRef(deathTexture);
    // The raster belongs to the texture and is only cached here, so the two pointers must be set
    // and cleared together.
    deathRaster = RwTextureGetRaster(deathTexture);
    if (!deathRaster) {
        RwTextureDestroy(deathTexture);
        deathTexture = nullptr;
        Log("Death texture not loaded");
        return 0;
    }
    return 1;
}

// Gives back the manager's own reference. Nulling both pointers makes a second call harmless, lets
// LoadDeathTexture load again, and leaves a damage flash still in progress drawing plain red.
int32_t CamFunctions::FreeTextures() {
    if (deathTexture) RwTextureDestroy(deathTexture);
    deathTexture = nullptr;
    deathRaster = nullptr;
    return 1;
}
