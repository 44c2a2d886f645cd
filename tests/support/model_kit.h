// Named builders of models, animations and level pieces for the tests and the sample data
// generator: boxes, named frames, actor and placement clumps, vehicles with their named
// wheels, skinned figures on a bone list with their animations, a terrain patch with relief
// and box buildings for worlds. Models are written with WriteClumpFile (clump_writer.h),
// worlds with WorldMeshBody (coll_fixture.h), animations with anim_writer.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "support/coll_fixture.h"

struct RwAtomic;
struct RwClump;
struct RwFrame;
struct RwGeometry;
struct RwTexture;

constexpr RwUInt8 kKitAtomicFlags = 0x05;  // collision test and render

// A texture of the given name without a raster, of the kind the running engine's materials
// hold (the texture module's own while it is open, else the stand-in), filtered linearly
// and wrapped; release it through RwMaterialGetTextureFunctions()->destroy.
RwTexture* MakeNamedTexture(const char* name);
// A texture of the given name on a 4 x 4 32-bit texture raster of its own (its pixels
// are not set): an engine texture, released with RwTextureDestroy.
RwTexture* MakeRasterTexture(const char* name);

// A box of the given half sizes about centre: 12 triangles facing out, normals, one UV set
// (each face 0..1), one material of the colour, textured with the named texture when given.
RwGeometry* MakeBoxGeometry(const RwV3d& half, const RwV3d& centre, RwRGBA colour, const char* texture = nullptr);

// A flat square of half size half about centre in the xz-plane, facing up (+y): 4 vertices,
// 2 triangles, normals, one UV set (0..1), one material of the colour.
RwGeometry* MakeQuadGeometry(float half, const RwV3d& centre, RwRGBA colour);

// A frame at position under parent (null: a root frame).
RwFrame* MakeFrameAt(RwFrame* parent, const RwV3d& position);

// Names a frame as the game finds the parts of a model: the first string of the frame's
// first user-data array, an array "name" of one string.
void NameFrame(RwFrame* frame, const char* name);
// Tags a frame with an array "name" of the strings (none: no user data is added).
void TagFrame(RwFrame* frame, const std::vector<std::string>& strings);
// That name, or "" when the frame has none.
std::string FrameName(RwFrame* frame);

// An atomic of the geometry on the frame, added to the clump (the atomic holds the
// geometry; the caller keeps its own reference).
RwAtomic* AddAtomic(RwClump* clump, RwFrame* frame, RwGeometry* geometry, RwUInt8 flags = kKitAtomicFlags);

// Writes the clump as a model file at a host path (folders made as needed) and destroys
// it; false when the clump is null or the file could not be written.
bool WriteModelFile(const std::string& path, RwClump* clump);

// A clump whose root frame carries a skeleton of one node (id 0), as every model that the
// game animates needs.
RwClump* MakeActorClump();

// A placement: one frame at position turned headingDegrees about y, nothing else.
RwClump* MakePlacementClump(const RwV3d& position, float headingDegrees);

// A part of a model: a box atomic on its own named frame under the root.
struct NamedPart {
    std::string name;
    RwV3d position;
    RwV3d half;
    RwRGBA colour;
};
// An actor clump holding the parts.
RwClump* MakePartsClump(const std::vector<NamedPart>& parts);
// A carried actor (a weapon in the hands): the root frame takes the placement the game
// gives the model, the skeleton sits on a frame below it with the animated parts below the
// skeleton, and the steady parts hang on the root, so that the animations move the
// animated parts and never the placement or the steady parts.
RwClump* MakeHeldPartsClump(const std::vector<NamedPart>& steady, const std::vector<NamedPart>& animated);

// A car: the root, the body "MainBody" and the wheels "TireLF", "TireRF", "TireLB",
// "TireRB" (left is -x, front is +z), then the extra parts. A wheel's radius is its
// atomic's bounding-sphere radius.
struct VehicleDesc {
    RwV3d bodyHalf = {0.9f, 0.45f, 2.1f};
    float bodyHeight = 0.95f;  // of the body's centre
    float wheelRadius = 0.45f;
    float track = 0.8f, wheelBase = 1.3f, wheelHeight = 0.35f;
    RwRGBA colour = {180, 40, 30, 255};
    std::vector<NamedPart> extras;
};
// A vehicle: the parts below a skeleton that hangs below the placement root
// (MakeHeldPartsClump without steady parts).
RwClump* MakeVehicleClump(const VehicleDesc& desc);
extern const char* const kWheelNames[4];

// A skinned figure: the root frame carries the skeleton and is bone 0; every other bone is
// a frame under its parent's, named and numbered (node id = BoneNodeId(index)). One skinned
// atomic on the root holds a box per bone, each vertex weighted wholly to its bone.
struct Bone {
    std::string name;
    int parent;    // index of an earlier bone; -1 only for bone 0
    RwV3d offset;  // joint position relative to the parent's joint
    RwV3d centre;  // the box's centre relative to the joint
    RwV3d half;    // the box's half sizes
};
inline RwInt32 BoneNodeId(int index) { return index + 1; }
// With placementRoot the clump's frame is a plain root that takes the game's placement and
// the skeleton hangs below it, so that the animations never move the model's placement.
RwClump* MakeSkinnedFigure(const std::vector<Bone>& bones, RwRGBA colour, bool placementRoot = false);

// An animation file of the figure: keys at keys + 1 even steps over the duration, each
// bone's rotation given by pose(bone, phase) and its translation its offset, bone 0 raised
// by lift(phase). A looping animation's last key repeats the first (phase 0); otherwise the
// phase runs from 0 to 1.
std::vector<RwUInt8> FigureAnimation(const std::vector<Bone>& bones, float duration, int keys,
                                     const std::function<RwQuat(int, float)>& pose,
                                     const std::function<float(float)>& lift = nullptr, bool loop = true);
// A rotation of degrees about a unit axis.
RwQuat AxisRotation(float x, float y, float z, float degrees);

// A grid of cellsX x cellsZ square cells from the corner (x0, z0), its corners at height (x, z),
// one UV unit per uvCells cells, prelit by slope, one material.
struct HeightFieldGrid {
    float x0, z0;
    int cellsX, cellsZ;
    float cellSize;
};
WorldMesh MakeHeightField(const HeightFieldGrid& grid, const std::function<float(float, float)>& height,
                          uint16_t material, float uvCells);
// A square terrain of cells x cells cells of cellSize centred on the origin, heights from
// TerrainHeight, one UV unit per uvCells cells, prelit by slope, one material.
WorldMesh MakeTerrainPatch(int cells, float cellSize, float relief, uint16_t material, float uvCells);
// The terrain's height at (x, z): gentle hills of the given relief, flat near the origin.
float TerrainHeight(float x, float z, float relief);

// A box building from inf to sup: four walls and a roof facing out (no floor), the walls
// with one material and the roof with another, one UV unit per 4 world units.
WorldMesh MakeBoxBuilding(const RwV3d& inf, const RwV3d& sup, uint16_t wallMaterial, uint16_t roofMaterial);
