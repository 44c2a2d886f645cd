// Shared set-up of the driver tests: a software device configuration, a window
// and an engine opened and started through the Direct3D 9 driver.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/rw_engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/core/rw_rgba.h"
#include "platform/d3d9/d3d9_testing.h"
#include "platform/win32/win32.h"

// A window of the given client size for the device; null when there is no video.
HWND DriverTestWindow(int width, int height);

// Engine init and open through the driver on the given window (null: no window).
bool DriverEngineOpen(HWND window);
// Init, open, select mode and start.
bool DriverEngineStart(HWND window, RwInt32 mode = 0);
// Closes and terminates the engine from any state.
void DriverEngineStop();

// While alive, engine allocations with the given memory hint fail; others go to the C library.
class ScopedFailingAllocation {
public:
    explicit ScopedFailingAllocation(RwUInt32 hint);
    ~ScopedFailingAllocation();
    ScopedFailingAllocation(const ScopedFailingAllocation&) = delete;
    ScopedFailingAllocation& operator=(const ScopedFailingAllocation&) = delete;

private:
    RwMemoryFunctions saved_;
};

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    IDirect3DDevice9* Device() const { return RwD3D9Globals.device; }
    HWND window = nullptr;
};

// A colour as "r,g,b,a", for readable failure messages.
inline std::string Str(const RwRGBA& c) {
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
           std::to_string(c.alpha);
}
