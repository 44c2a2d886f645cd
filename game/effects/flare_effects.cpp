/*
 * Keeps the flares of the sun and the lighthouse and draws them in two passes. A start call builds
 * the row of screen elements and a single quad; after that each tracking call projects the light's
 * world point, tests it against the screen and the world, and works out flareIntensity from the
 * time since the light appeared or vanished. RenderOverlay draws what the last tracking call
 * placed, so tracking has to come before it in a frame. The global flags gSunFlareActive and
 * gLighthouseActive gate the tracking and are cleared when the effects are constructed.
 */
#include "game/effects/flare_effects.h"

#include <cmath>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/effects/effect_draw.h"
#include "game/effects/effect_index.h"
#include "game/level/vec3.h"
#include "game/effects/particle_setup.h"
#include "game/level/object.h"
#include "game/level/scene.h"

namespace {

// The disc's half side per unit of far clip distance: a far clip of 300 gives 48, so the disc is
// 96 wide. As the disc also stands at that distance, it covers the same part of the screen
// whatever the far clip is.
constexpr float DISC_PER_FAR_CLIP = 0.16f;
constexpr float MIN_DENSITY = 0.1f;
constexpr uint8_t SUN_DISC_CELL = 11;
constexpr uint8_t SUN_DISC_ALPHA = 255;
constexpr float HALF = 0.5f;

struct ElementRow {
    float size;
    float t;
    uint8_t red, green, blue, alpha;
};
// Element 0 is a glare far larger than the screen; the others are the ghosts between the
// light and the screen centre. Element 0's colour is the flare's own.
constexpr ElementRow ELEMENTS[FLARE_ELEMENT_COUNT] = {
    {1400.0f, 0.0f, 255, 212, 192, 62}, {45.0f, 0.1f, 255, 212, 192, 92},   {25.0f, 0.2f, 255, 212, 192, 92},
    {100.0f, 0.3f, 255, 212, 192, 92},  {25.0f, 0.365f, 255, 200, 164, 92}, {75.0f, 0.423f, 255, 164, 164, 92},
    {50.0f, 0.478f, 255, 164, 200, 92}, {125.0f, 0.57f, 255, 164, 255, 92},
};
constexpr uint8_t SUN_CELLS[FLARE_ELEMENT_COUNT] = {1, 6, 6, 6, 6, 6, 6, 6};
constexpr uint8_t LIGHTHOUSE_CELLS[FLARE_ELEMENT_COUNT] = {1, 11, 11, 11, 11, 11, 11, 11};
constexpr uint8_t SUN_GLARE[4] = {255, 212, 192, 62};
constexpr uint8_t LIGHTHOUSE_GLARE[4] = {255, 255, 255, 62};
constexpr EffectRGBA NEW_ELEMENT = {255, 212, 192, 92};

RwIntersection* StopAtFirstHit(RwIntersection*, RwWorldSector*, RwCollTriangle*, float, void* data) {
    *static_cast<int*>(data) = 1;
    // A null return ends the search, since one hit is enough to hide the light.
    return nullptr;
}

// True when the line meets a triangle of the world (stopping at the first).
bool LineBlocked(RwWorld* world, const RwV3d& from, const RwV3d& to) {
    if (!world) return false;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = from;
    line.t.line.end = to;
    int hit = 0;
    RwCollisionWorldForAllIntersections(world, &line, StopAtFirstHit, &hit);
    return hit != 0;
}

RwFrame* CameraFrame(const SCENE* scene) { return scene && scene->camera ? RwCameraGetFrame(scene->camera) : nullptr; }

// The scene's own distance wins when it is positive; otherwise the camera's far plane counts, or 0
// without a camera.
float FarClip(const SCENE* scene) {
    if (scene && scene->farClip > 0.0f) return scene->farClip;
    return scene && scene->camera ? scene->camera->farPlane : 0.0f;
}

// One screen corner clamped into 0..extent with its texture coordinate moved along.
void ClampCorner(float* x, float* u, float u0, float u1, float size, float extent) {
    // The texture coordinate moves by the share of the quad that is cut off. On a screen 640 wide,
    // a glare of 1400 centred at 320 starts at -380, so 380 / 1400 = 0.27 of the cell is skipped
    // on the left and the edge moves to 0; the right edge at 1020 loses the same share at the
    // other end. A quad wholly off one side ends up with zero width. size is a divisor and must
    // not be 0.
    if (*x < 0.0f) {
        *u = u0 + (u1 - u0) * (-*x / size);
        *x = 0.0f;
    } else if (*x > extent) {
        *u = u0 + (u1 - u0) * (1.0f - (*x - extent) / size);
        *x = extent;
    }
}

}  // namespace

RwFrame* SunFlareFrame() { return g_SunFrame; }

FlareEffect::FlareEffect(SCENE* owner) : EffectSystem(owner) {
    texture = gPartiSetTextures[0];
    raster = gPartiSetRasters[0];
}

FlareEffect::~FlareEffect() {
    // The array holds only pointers, so the elements have to be freed one by one before it.
    for (int i = flareElements.count - 1; i >= 0; --i)
        RwFree(flareElements.data[i]);
    flareElements.Free();
    FreeBuffers();
    texture = nullptr;
    raster = nullptr;
}

int FlareEffect::StartElements(const uint8_t cells[FLARE_ELEMENT_COUNT], const uint8_t glareColour[4]) {
    // A second start makes the row afresh.
    for (int i = flareElements.count - 1; i >= 0; --i)
        RwFree(flareElements.data[i]);
    flareElements.count = 0;
    for (int i = 0; i < elementCount && i < FLARE_ELEMENT_COUNT; ++i) {
        auto* element = static_cast<FlareElement*>(RwCalloc(1, sizeof(FlareElement), 0));
        if (!element) return 0;
        if (!flareElements.Add(&element)) {
            // The array did not take the pointer, so nothing else would free this element.
            RwFree(element);
            return 0;
        }
        element->red = NEW_ELEMENT.red, element->green = NEW_ELEMENT.green;
        element->blue = NEW_ELEMENT.blue, element->alpha = NEW_ELEMENT.alpha;
        const ElementRow& row = ELEMENTS[i];
        element->size = row.size;
        element->t = row.t;
        // The cell goes in first because the record is all that CopyAtlasCellUVs is given to find
        // the rectangle by.
        element->atlas.cell = cells[i];
        CopyAtlasCellUVs(&element->atlas);
        const bool glare = i == 0;
        element->red = glare ? glareColour[0] : row.red;
        element->green = glare ? glareColour[1] : row.green;
        element->blue = glare ? glareColour[2] : row.blue;
        element->alpha = glare ? glareColour[3] : row.alpha;
    }
    // flareClock starts at 1, so a light that is hidden from the beginning is already past the
    // fadeOut of 0.3 and does not show up fading out.
    lastVisible = 0.0f;
    if (scene && scene->camera) {
        farPlane = scene->camera->farPlane;
        nearPlane = scene->camera->nearPlane;
    }
    discSize = FarClip(scene) * DISC_PER_FAR_CLIP;
    drawCount = capacity = 1;
    // Render rewrites only positions and colours, so the texture coordinates written here have to
    // last. A failed allocation still returns 1; the sun's Render checks vertices itself.
    if (AllocBuffers(1)) {
        ForgetCellUVs();
        EffectWriteQuadCell(vertices, cell);
    }
    return 1;
}

bool FlareEffect::TrackPoint(const RwV3d& point, bool sunWorlds, int firstPlaced, float dt) {
    RwCamera* camera = scene ? scene->camera : nullptr;
    RwFrame* frame = CameraFrame(scene);
    const RwRaster* buffer = camera ? camera->frameBuffer : nullptr;
    // Leaving here keeps the last fade and placement and does not advance flareClock, so a fade
    // pauses while there is no camera.
    if (!camera || !frame || !buffer) return false;
    screenWidth = static_cast<uint16_t>(buffer->width);
    screenHeight = static_cast<uint16_t>(buffer->height);
    RwV3d view;
    RwV3dTransformPoints(&view, &point, 1, &camera->viewMatrix);
    farPlane = camera->farPlane;
    nearPlane = camera->nearPlane;
    const float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
    // The depth test comes before the projection so that the division by view.z is not done for
    // points behind the camera.
    bool visible = view.z > nearPlane && view.z < farPlane;
    float sx = 0.0f, sy = 0.0f;
    if (visible) {
        sx = w * view.x / view.z + static_cast<float>(buffer->nOffsetX);
        sy = h * view.y / view.z + static_cast<float>(buffer->nOffsetY);
        visible = sx >= 0.0f && sx <= w && sy >= 0.0f && sy <= h;
    }
    // The collision lines are the costly part, so they are cast only for a point that is already
    // on the screen.
    if (visible) {
        const RwV3d eye = RwFrameGetWorldMatrix(frame)->pos;
        RwWorld* main = scene->world;
        visible = !LineBlocked(main, eye, point);
        if (visible && sunWorlds)
            visible = !LineBlocked(scene->collisionWorld ? scene->collisionWorld : main, eye, point);
    }
    if (visible) {
        // Only the change from hidden to visible sets the start of the fade, so it begins at 0
        // again each time the light reappears.
        if (!wasVisible) visibleSince = flareClock;
        lastVisible = flareClock;
        const float e = flareClock - visibleSince;
        // With fadeIn at 0.5, a light visible for 0.2 has an intensity of 0.4.
        flareIntensity = e <= fadeIn ? e / fadeIn : 1.0f;
        flareActive = 1;
    } else {
        const float e = flareClock - lastVisible;
        if (e < fadeOut) {
            // With fadeOut at 0.3, a light hidden for 0.1 is still drawn at 0.67; from 0.3 on the
            // flare is inactive.
            flareIntensity = 1.0f - e / fadeOut;
            flareActive = 1;
        } else {
            flareIntensity = 0.0f;
            flareActive = 0;
        }
    }
    wasVisible = visible ? 1 : 0;
    if (flareActive) {
        for (int i = 0; i < flareElements.count; ++i) {
            FlareElement* element = flareElements.data[i];
            // The sun passes 1, which holds its glare at the screen centre; the lighthouse passes
            // 0, so its glare sits on the lamp.
            if (i < firstPlaced) {
                element->x = w * HALF;
                element->y = h * HALF;
                continue;
            }
            // With w = 640 and sx = 100, t = 0.1 gives 144, t = 0.5 gives the centre at 320 and t
            // = 1 the mirror point at 540.
            element->x = sx + element->t * (w - 2.0f * sx);
            element->y = sy + element->t * (h - 2.0f * sy);
        }
    }
    flareClock += dt;
    return true;
}

int FlareEffect::RenderOverlay() {
    if (!flareActive) return 1;
    uintptr_t source = 0, destination = 0;
    g_EffectDraw.getState(rwRENDERSTATESRCBLEND, &source);
    g_EffectDraw.getState(rwRENDERSTATEDESTBLEND, &destination);
    EffectSetState(rwRENDERSTATEZWRITEENABLE, EFFECT_STATE_OFF);
    // The quads lie over the finished picture, so the scene's depth must not hide them. The depth
    // and vertex alpha states are not saved; they are set to fixed values at the end.
    EffectSetState(rwRENDERSTATEZTESTENABLE, EFFECT_STATE_OFF);
    EffectSetState(rwRENDERSTATEVERTEXALPHAENABLE, EFFECT_STATE_ON);
    EffectSetState(rwRENDERSTATETEXTUREFILTER, EFFECT_FILTER_LINEAR);
    const float z = RwEngineInstance ? RwEngineInstance->dOpenDevice.zBufferNear : 0.0f;
    const float recipW = nearPlane > 0.0f ? 1.0f / nearPlane : 1.0f;
    const float w = screenWidth, h = screenHeight;
    // overlayFactor stays 1 for the sun and follows the beam for the lighthouse. An alpha of 92
    // with an intensity of 0.5 and a factor of 0.5 gives 23.
    const float factor = flareIntensity * overlayFactor;
    for (int i = 0; i < flareElements.count; ++i) {
        const FlareElement& e = *flareElements.data[i];
        EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster));
        const float half = e.size * HALF;
        float x0 = e.x - half, x1 = e.x + half, y0 = e.y - half, y1 = e.y + half;
        const AtlasCellRecord& uv = e.atlas;
        float u0 = uv.u0, u1 = uv.u1, v0 = uv.v0, v1 = uv.v1;
        if (e.size > 0.0f) {
            ClampCorner(&x0, &u0, uv.u0, uv.u1, e.size, w);
            ClampCorner(&x1, &u1, uv.u0, uv.u1, e.size, w);
            ClampCorner(&y0, &v0, uv.v0, uv.v1, e.size, h);
            ClampCorner(&y1, &v1, uv.v0, uv.v1, e.size, h);
        }
        const auto alpha = static_cast<uint8_t>(EffectTruncate(static_cast<float>(e.alpha) * factor));
        const uint32_t argb = EffectPackColour(alpha, e.red, e.green, e.blue);
        // The corners run round the rectangle, as a fan of two triangles needs; another order
        // would fold the quad.
        RwIm2DVertex fan[4] = {{x0, y0, z, recipW, argb, u0, v0},
                               {x0, y1, z, recipW, argb, u0, v1},
                               {x1, y1, z, recipW, argb, u1, v1},
                               {x1, y0, z, recipW, argb, u1, v0}};
        g_EffectDraw.render2D(rwPRIMTYPETRIFAN, fan, 4);
    }
    g_EffectDraw.setState(rwRENDERSTATESRCBLEND, reinterpret_cast<void*>(source));
    g_EffectDraw.setState(rwRENDERSTATEDESTBLEND, reinterpret_cast<void*>(destination));
    EffectSetState(rwRENDERSTATEVERTEXALPHAENABLE, EFFECT_STATE_OFF);
    EffectSetState(rwRENDERSTATEZWRITEENABLE, EFFECT_STATE_ON);
    EffectSetState(rwRENDERSTATEZTESTENABLE, EFFECT_STATE_ON);
    return 1;
}

// --- the sun ---

SunFlareEffect::SunFlareEffect(SCENE* owner) : FlareEffect(owner) {
    cell = SUN_DISC_CELL;
    colour = {255, 255, 255, 255};
    auxByte = SUN_DISC_ALPHA;
    gSunFlareActive = 0;
}

int SunFlareEffect::Command22() {
    // Set before the elements are made, so it stays 1 even when StartElements returns 0.
    gSunFlareActive = 1;
    return StartElements(SUN_CELLS, SUN_GLARE);
}

int SunFlareEffect::Track(const RwMatrix*, float dt) {
    RwFrame* sun = SunFlareFrame();
    // A sun that is gone or switched off leaves no flare standing on the screen.
    if (!gSunFlareActive || !sun) {
        flareActive = 0;
        return 1;
    }
    if (gParticleDensity < MIN_DENSITY) {
        flareActive = 0;
        return 0;
    }
    RwFrame* camera = CameraFrame(scene);
    if (!camera) return 1;
    // Only the direction of the sun's frame from the world origin counts. A frame at (0, 300, 400)
    // gives (0, 0.6, 0.8), which is then stretched to the far clip distance and added to the
    // camera's position, so walking never brings the sun nearer.
    const RwV3d direction = Vec3Unit(RwFrameGetWorldMatrix(sun)->pos);
    const float far = FarClip(scene);
    discSize = far * DISC_PER_FAR_CLIP;
    sunOffset = Vec3Scaled(direction, far);
    sunPosition = Vec3Add(RwFrameGetMatrix(camera)->pos, sunOffset);
    TrackPoint(sunPosition, true, 1, dt);
    return 1;
}

int SunFlareEffect::Render() {
    // flareActive is not asked: the disc is part of the 3D scene and is drawn also while the flare
    // is hidden.
    if (gParticleDensity < MIN_DENSITY || !gSunFlareActive || !SunFlareFrame() || !vertices) return 0;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster));
    const RwV3d& r = gBillboardRight[EFFECT_BILLBOARD_STILL];
    const RwV3d& u = gBillboardUp[EFFECT_BILLBOARD_STILL];
    const float s = discSize;
    // This corner order has to agree with the texture coordinates already stored in the four
    // vertices.
    const float signR[EFFECT_QUAD_VERTICES] = {1.0f, 1.0f, -1.0f, -1.0f};
    const float signU[EFFECT_QUAD_VERTICES] = {1.0f, -1.0f, -1.0f, 1.0f};
    const uint32_t argb = EffectPackColour(auxByte, colour.red, colour.green, colour.blue);
    for (int k = 0; k < EFFECT_QUAD_VERTICES; ++k) {
        const RwV3d corner = Vec3AddScaled(Vec3AddScaled(sunPosition, r, signR[k] * s), u, signU[k] * s);
        vertices[k].x = corner.x, vertices[k].y = corner.y, vertices[k].z = corner.z;
        vertices[k].colour = argb;
    }
    EffectDrawQuadBatch(vertices, indices, 1);
    return 1;
}

// --- the lighthouse ---

LighthouseFlareEffect::LighthouseFlareEffect(SCENE* owner) : FlareEffect(owner) {
    cell = 0;
    gLighthouseActive = 0;
}

int LighthouseFlareEffect::Start(RwAtomic* atomic) {
    RwFrame* frame = atomic ? RwAtomicGetFrame(atomic) : nullptr;
    RwClump* clump = atomic ? RwAtomicGetClump(atomic) : nullptr;
    RwFrame* clumpFrame = clump ? RwClumpGetFrame(clump) : frame;
    // Checked before any member changes, so a failed start leaves a running flare as it was.
    if (!frame || !clumpFrame) return 0;
    gLighthouseActive = 1;
    // The pointer is read again at each Track, so the frame must outlive the flare or be replaced
    // by another Start. Its turning moves the beam, while the position is read once from the
    // clump.
    lightFrame = frame;
    lighthousePosition = RwFrameGetWorldMatrix(clumpFrame)->pos;
    return StartElements(LIGHTHOUSE_CELLS, LIGHTHOUSE_GLARE);
}

int LighthouseFlareEffect::Track(const RwMatrix*, float dt) {
    if (!gLighthouseActive || !lightFrame) return 1;
    RwFrame* camera = CameraFrame(scene);
    if (!camera) return 1;
    drawPosition = lighthousePosition;
    const float facing = Vec3Dot(RwFrameGetWorldMatrix(lightFrame)->up, RwFrameGetMatrix(camera)->at);
    // A dot product of 0.5 draws the overlay at half strength; a beam turned against the view
    // gives 0, which makes the elements fully transparent.
    beamFactor = facing > 0.0f ? facing : 0.0f;
    overlayFactor = beamFactor;
    TrackPoint(drawPosition, false, 0, dt);
    return 1;
}
