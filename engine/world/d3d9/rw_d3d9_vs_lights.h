// Light constants of generated vertex shaders: the shader lighting callback
// picks the lights that reach an atomic or a world sector and writes, from c4
// on, the ambient colour and the directional, point and spot light records in
// the layout the generator reads; the scaling helper applies a material's
// ambient and diffuse coefficients and uploads the block.
#pragma once

#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/world/d3d9/rw_d3d9_vs_generator.h"

struct RwLight;

// Lights of one kind in a shader, at most.
#define rwD3D9VSMAXLIGHTSPERKIND 15

// The lights an object is lit by, kind by kind, in list order.
struct RwD3D9VSLightSet {
    RwRGBAReal ambient;  // sum of the ambient lights (alpha unused)
    RwLight* directional[rwD3D9VSMAXLIGHTSPERKIND];
    RwUInt32 numDirectional;
    RwLight* point[rwD3D9VSMAXLIGHTSPERKIND];
    RwUInt32 numPoint;
    RwLight* spot[rwD3D9VSMAXLIGHTSPERKIND];  // spot and soft-spot lights
    RwUInt32 numSpot;
};

// Writes the constants of the object (an atomic for object type 1, else a
// world sector) from c4 on into constants (four floats a register; c4 first)
// and sets the descriptor's light counts; answers the end of what was
// written. The caller uploads it. Needs the shader world matrix of the object.
float* RwD3D9VSLightingCallBack(void* object, RwUInt32 objectType, float* constants, RwD3D9VSDesc* desc);

// Writes c4 (ambient colour and base alpha: 0 for prelit geometry, 1
// otherwise) and the light records of set into constants and sets the
// descriptor's light counts; answers the end.
float* RwD3D9VSWriteLightConstants(float* constants, RwD3D9VSDesc* desc, const RwD3D9VSLightSet* set, RwBool prelit);

// Uploads c4 and the light block the descriptor's counts describe, with the
// ambient colour multiplied by ambient and every light colour by diffuse; the
// buffer itself is left as it is.
void RwD3D9VSScaleLightConstants(const float* constants, RwD3D9VSDesc desc, RwReal ambient, RwReal diffuse);

// Cone constants (scale, bias) of a spot or soft-spot light: the shader's
// spot factor is min(1, max(0, cos(angle to the axis) x scale + bias)).
void RwD3D9VSSpotConeConstants(const RwLight* light, RwReal* scale, RwReal* bias);
