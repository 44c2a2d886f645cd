// Engine started through the Direct3D 9 driver on a small software-device window with
// the world plugins and the Direct3D 9 world extensions attached, and small geometries
// for the instancing and pipeline tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world.h"
#include "platform/win32/win32.h"

class D3D9WorldTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the engine on a width x height window, with the further plugins attached
    // after the world's; false when there is no window here.
    bool Start(int width = 64, int height = 64, std::initializer_list<RwBool (*)(void)> plugins = {});
    IDirect3DDevice9* Device() const { return RwD3D9Globals.device; }
    HWND window = nullptr;
};

// A geometry of one quad (two triangles, vertices (0,0), (1,0), (0,1), (1,1) at z = 0)
// per morph target, one material of the given colour, with the format's arrays filled:
// normals (0, 0, 1), prelit colours, UV sets (u = x, v = y).
RwGeometry* MakeQuadGeometry(RwUInt32 format, RwInt32 numMorphTargets = 1, RwRGBA colour = {255, 255, 255, 255});
// An atomic of the geometry on a new frame at the origin (the atomic takes a reference).
RwAtomic* MakeAtomic(RwGeometry* geometry);
void DestroyAtomic(RwAtomic* atomic);
// Fills an empty sector of world with a unit quad centred on the z axis at z = 5 (two
// polygons, normals towards -z, green prelit colours) of one new material of the world,
// answered.
RwMaterial* MakeQuadSector(RwWorld* world, RwWorldSector* sector);
