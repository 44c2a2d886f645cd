// Proxy atomics of physics volumes: a convex hull sampled from a kit volume's surface,
// built into a flat or smooth shaded geometry and coloured.
#pragma once

#include <cstdint>

struct RwAtomic;
struct RwRGBA;
struct RwpVolume;

// Most sample directions the hull takes (the direction rings give 58).
constexpr int VOLUME_DIRECTION_COUNT = 60;

// The volume's hull as a new atomic without a frame, or null. With useTransform the
// volume's own transform places the samples.
RwAtomic* CreateVolumeAtomic(const RwpVolume* volume, int32_t useTransform);
// Every material of the atomic's geometry takes the colour and the surface properties
// ambient 1.0, specular 1.0, diffuse 0.5. Answers the atomic.
RwAtomic* SetAtomicMaterialColor(RwAtomic* atomic, const RwRGBA* colour);
// The sample directions (built on first use): count is set to the number stored.
const float (*VolumeDirections(int* count))[3];
