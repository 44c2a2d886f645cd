// Shared set-up of the light and shader-constant tests: an engine started on
// the software device with the world modules and the light extension, a world
// made current, and lights on frames of their own that the fixture frees.
#pragma once

#include <vector>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_rgba.h"
#include "engine/world/d3d9/rw_d3d9_vs_generator.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world.h"
#include "tests/engine/d3d9/driver_fixture.h"
#include "tests/support/scoped.h"

class LitDevice : public DriverTest {
protected:
    static constexpr int kSize = 32;

    // Starts the engine on a kSize x kSize window with the given device and
    // makes an empty world current; false where no window can be made.
    bool Start(const D3D9TestConfig& config = D3D9TestDefaultConfig());
    void TearDown() override;

    // A light of the given type on a frame at position whose at-vector points
    // along at (normalised here).
    RwLight* MakeLight(RwUInt8 type, RwRGBAReal colour, RwReal radius, RwV3d position, RwV3d at = {0, 0, 1});
    // Destroys a light made by MakeLight, with its frame.
    void DestroyLight(RwLight* light);
    // Puts a light into the world's global-light list.
    void AddGlobal(RwLight* light);
    // A camera on the back buffer looking down +z from the origin with a
    // horizontal field of 90 degrees.
    RwCamera* MakeCamera(RwReal nearPlane, RwReal farPlane, RwReal fogPlane);

    RwWorld* world = nullptr;

private:
    HWND openWindow_ = nullptr;
    std::vector<RwLight*> lights_;
    RwCamera* camera_ = nullptr;
    RwWorld* savedWorld_ = nullptr;
    ScopedValue<RwD3D9VSGeneratorState> generator_{RwD3D9VSGenerator};
};

// An orthonormal matrix at position whose at-vector is along at.
RwMatrix LookAlong(RwV3d position, RwV3d at);
