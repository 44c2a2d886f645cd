/*
 * Runs an engine with the lighting extension and an empty current world, for tests that hand
 * lights and cameras to the Direct3D 9 code. Start saves the world that was current before
 * replacing it. MakeLight and MakeCamera record what they create, so that TearDown can free it
 * while the engine still runs and then put the saved world back. AddGlobal links a light by hand,
 * which is why DestroyLight unlinks it by hand.
 */
#include "tests/engine/world/d3d9/lit_device_fixture.h"

#include <cmath>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/world/d3d9/rw_d3d9_light.h"
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"
#include "engine/world/rw_world_objects.h"

namespace {

// The vector must not be zero, as its length is the divisor.
RwV3d Normalised(RwV3d v) {
    const RwReal n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

RwV3d Cross(RwV3d a, RwV3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

}  // namespace

RwMatrix LookAlong(RwV3d position, RwV3d at) {
    RwMatrix m = {};
    m.at = Normalised(at);
    // The helper must not be nearly parallel to at, or the cross product shrinks towards zero. For
    // at = (0, 0, 1) it is the y axis, giving right = (1, 0, 0) and up = (0, 1, 0); at = (0, 1, 0)
    // switches to the x axis.
    const RwV3d helper = std::fabs(m.at.y) < 0.9f ? RwV3d{0, 1, 0} : RwV3d{1, 0, 0};
    m.right = Normalised(Cross(helper, m.at));
    // Needs no normalising: at and right are already unit length and perpendicular.
    m.up = Cross(m.at, m.right);
    m.pos = position;
    m.flags = rwMATRIXTYPEORTHONORMAL;
    return m;
}

bool LitDevice::Start(const D3D9TestConfig& config) {
    // Must be in place before the driver opens the device.
    D3D9TestSetConfig(config);
    window = DriverTestWindow(kSize, kSize);
    if (window == nullptr) return false;
    RwD3D9InstallDriver();
    if (!RwEngineInit(nullptr, 0, 0x10000)) return false;
    if (!RwWorldPluginAttach() || !RwD3D9LightPluginAttach()) return false;
    openWindow_ = window;
    if (!RwEngineOpen(&openWindow_) || !RwEngineSetVideoMode(0) || !RwEngineStart()) return false;
    RwD3D9VSOpen();
    RwD3D9LightsOpen();
    const RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
    world = RwWorldCreate(&box);
    savedWorld_ = RwEngineInstance->curWorld;
    RwEngineInstance->curWorld = world;
    return world != nullptr;
}

void LitDevice::TearDown() {
    // Engine objects can be freed only while the engine runs; otherwise just the pointers are
    // dropped below.
    if (RwEngineInstance->engineStatus >= rwENGINESTATUSSTARTED) {
        // DestroyLight erases its light from lights_, which ends this loop and would invalidate an
        // iterator.
        while (!lights_.empty())
            DestroyLight(lights_.back());
        if (camera_ != nullptr) {
            RwFrame* frame = RwCameraGetFrame(camera_);
            RwRasterDestroy(camera_->frameBuffer);
            RwRasterDestroy(camera_->zBuffer);
            RwCameraSetFrame(camera_, nullptr);
            RwFrameDestroy(frame);
            RwCameraDestroy(camera_);
        }
        if (world != nullptr) RwWorldDestroy(world);
        RwEngineInstance->curWorld = savedWorld_;
        RwD3D9LightsClose();
        RwD3D9VSCacheFlush();
    }
    lights_.clear();
    camera_ = nullptr;
    world = nullptr;
    DriverTest::TearDown();
    if (window != nullptr) DestroyWindow(window);
    window = nullptr;
}

RwLight* LitDevice::MakeLight(RwUInt8 type, RwRGBAReal colour, RwReal radius, RwV3d position, RwV3d at) {
    RwLight* light = RwLightCreate(type);
    if (light == nullptr) return nullptr;
    lights_.push_back(light);
    RwLightSetColor(light, &colour);
    RwLightSetRadius(light, radius);
    RwFrame* frame = RwFrameCreate();
    *RwFrameGetMatrix(frame) = LookAlong(position, at);
    // The matrix was written directly, so the frame has to be told that it changed.
    RwFrameMarkDirty(frame);
    RwLightSetFrame(light, frame);
    return light;
}

void LitDevice::DestroyLight(RwLight* light) {
    std::erase(lights_, light);
    // A light still linked when freed would leave the world's list pointing at dead memory.
    if (rwLLLinkAttached(&light->inWorld)) rwLinkListRemoveLLLink(&light->inWorld);
    RwFrame* frame = RwLightGetFrame(light);
    RwLightSetFrame(light, nullptr);
    RwFrameDestroy(frame);
    RwLightDestroy(light);
}

void LitDevice::AddGlobal(RwLight* light) { rwLinkListAddLLLink(&world->directionalLightList, &light->inWorld); }

RwCamera* LitDevice::MakeCamera(RwReal nearPlane, RwReal farPlane, RwReal fogPlane) {
    RwCamera* camera = RwCameraCreate();
    if (camera == nullptr) return nullptr;
    // Recorded before the rasters are made, so TearDown frees the camera even when this answers
    // null. Only the latest camera is remembered, so a test should make just one.
    camera_ = camera;
    RwCameraSetFrame(camera, RwFrameCreate());
    // The camera's begin-update makes its world the current one.
    if (world != nullptr) RwWorldAddCamera(world, camera);
    camera->frameBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPECAMERA);
    camera->zBuffer = RwRasterCreate(kSize, kSize, 0, rwRASTERTYPEZBUFFER);
    // The window is the half-width at distance 1, and atan(1) is 45 degrees to each side.
    const RwV2d viewWindow = {1.0f, 1.0f};
    RwCameraSetViewWindow(camera, &viewWindow);
    RwCameraSetNearClipPlane(camera, nearPlane);
    RwCameraSetFarClipPlane(camera, farPlane);
    camera->fogPlane = fogPlane;
    return camera->frameBuffer != nullptr && camera->zBuffer != nullptr ? camera : nullptr;
}
