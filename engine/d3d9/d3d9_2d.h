// The 2D toolkit: vector shapes drawn over the 3D scene as immediate-mode 3D
// triangles at a fixed depth in front of a camera, inside that camera's update.
// Paths are outlines of lines and cubic curves grouped in sub-paths; brushes hold
// corner colours, corner texture coordinates, a texture and a line width; the
// device maps 2D space onto the camera under a stack of transformation matrices.
//
// 2D space: x to the right, y upwards. Before a viewport is set the origin is the
// bottom-left corner of the view and one unit is the view's shorter side;
// Rw2dDeviceSetViewport (0, 0, w, h) makes one unit one pixel.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"

struct RwCamera;
struct RwGrowArray;
struct RwTexture;

// A point of a path. The normal is the unit normal of the segment ending here
// (turned a quarter clockwise from the direction of travel), replaced by the join
// vector at joints so that offsetting by w gives a mitred corner.
struct Rw2dPathPoint {
    RwUInt32 kind;  // rw2dPATHMOVE, rw2dPATHLINE or rw2dPATHCURVE
    RwReal x, y;
    RwReal nx, ny;
    RwReal length;  // outline length from the sub-path's first point
};

enum : RwUInt32 {
    rw2dPATHMOVE = 0,
    rw2dPATHLINE = 1,
    rw2dPATHCURVE = 2,  // three in a row: first control, second control, end
};

// One sub-path record; the path handle is the chain's first record.
struct Rw2dPath {
    union {
        RwGrowArray* grow;     // while locked
        Rw2dPathPoint* plain;  // while unlocked: exactly count points
    } points;
    RwInt32 count;  // -1 while locked
    RwUInt32 closed;
    RwUInt32 flat;  // 1 while the sub-path holds no curve points
    Rw2dPath* next;
    Rw2dPath* current;  // first record only: where editing acts
};

// Colour and texture coordinate channels of one brush edge.
struct Rw2dBrushEdge {
    RwReal r, g, b, a, u, v;
};

enum : RwUInt32 {
    rw2dBRUSHVARYCOLOUR = 1,  // the corner colours differ
    rw2dBRUSHSTROKEUV = 2,    // stroke writes texture coordinates
};

struct Rw2dBrush {
    Rw2dBrushEdge topBase;      // corner 3 (top-left)
    Rw2dBrushEdge topDelta;     // corner 2 minus corner 3
    Rw2dBrushEdge bottomBase;   // corner 0 (bottom-left)
    Rw2dBrushEdge bottomDelta;  // corner 1 minus corner 0
    RwUInt8 colour[4];          // corner 3's r, g, b, a
    RwUInt32 flags;
    RwTexture* texture;  // one reference held
    RwReal halfWidth;
    RwInt32 refCount;
};

// The toolkit.
RwBool Rw2dOpen(RwCamera* camera);
void Rw2dClose(void);

// The device.
RwBool Rw2dDeviceSetCamera(RwCamera* camera);
RwCamera* Rw2dDeviceGetCamera(void);
RwBool Rw2dDeviceSetViewport(RwReal x, RwReal y, RwReal w, RwReal h);
RwBool Rw2dSetLayerDepth(RwReal depth);
RwReal Rw2dGetLayerDepth(void);

// The current transformation matrix stack (32 entries).
constexpr RwInt32 rw2dCTMSTACKSIZE = 32;
RwBool Rw2dCTMPush(void);
RwBool Rw2dCTMPop(void);
RwBool Rw2dCTMSetIdentity(void);
RwBool Rw2dCTMTranslate(RwReal x, RwReal y);
RwBool Rw2dCTMScale(RwReal x, RwReal y);
RwBool Rw2dCTMRotate(RwReal degrees);
// The top matrix of the stack (read only).
const RwMatrix* Rw2dCTMGetTop(void);
// The matrix from 2D (z = layer depth) to world space; the device's own, valid
// until the next call. Null without a camera.
RwMatrix* Rw2dCTMGetCombinedMatrix(void);

// Paths.
Rw2dPath* Rw2dPathCreate(void);
RwBool Rw2dPathDestroy(Rw2dPath* path);
Rw2dPath* Rw2dPathLock(Rw2dPath* path);
Rw2dPath* Rw2dPathUnlock(Rw2dPath* path);
Rw2dPath* Rw2dPathEmpty(Rw2dPath* path);
Rw2dPath* Rw2dPathMoveto(Rw2dPath* path, RwReal x, RwReal y);
Rw2dPath* Rw2dPathLineto(Rw2dPath* path, RwReal x, RwReal y);
Rw2dPath* Rw2dPathCurveto(Rw2dPath* path, RwReal x1, RwReal y1, RwReal x2, RwReal y2, RwReal x3, RwReal y3);
Rw2dPath* Rw2dPathClose(Rw2dPath* path);
Rw2dPath* Rw2dPathRect(Rw2dPath* path, RwReal x, RwReal y, RwReal w, RwReal h);
Rw2dPath* Rw2dPathOval(Rw2dPath* path, RwReal x, RwReal y, RwReal w, RwReal h);
Rw2dPath* Rw2dPathFill(Rw2dPath* path, Rw2dBrush* brush);
Rw2dPath* Rw2dPathStroke(Rw2dPath* path, Rw2dBrush* brush);
// The points of one sub-path record in either state; count through *count.
Rw2dPathPoint* Rw2dPathGetPoints(const Rw2dPath* subPath, RwInt32* count);

// Brushes.
Rw2dBrush* Rw2dBrushCreate(void);
RwBool Rw2dBrushDestroy(Rw2dBrush* brush);
Rw2dBrush* Rw2dBrushSetRGBA(Rw2dBrush* brush, const RwRGBA* c0, const RwRGBA* c1, const RwRGBA* c2, const RwRGBA* c3);
Rw2dBrush* Rw2dBrushSetUV(Rw2dBrush* brush, const RwV2d* uv0, const RwV2d* uv1, const RwV2d* uv2, const RwV2d* uv3);
Rw2dBrush* Rw2dBrushSetTexture(Rw2dBrush* brush, RwTexture* texture);
