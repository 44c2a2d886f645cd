// The fixed-function light path of the Direct3D 9 pipelines: every engine light
// carries a device light index and its attenuation coefficients (plugin 0x505);
// the lighting callbacks set up the global and local lights an object needs and
// RwD3D9EnableLights enables them on the device, disabling only those of the
// object drawn before that the new object does not use.
#pragma once

#include "engine/core/rw_types.h"
#include "engine/world/rw_light.h"

struct RwAtomic;
struct RwWorldSector;

#define rwID_D3D9LIGHTPLUGIN 0x505

// The light extension: the device light index (-1 until the light is first set
// up) and the attenuation coefficients (constant, linear and quadratic) that
// are divided by the radius and its square for the device.
struct RwD3D9LightExtension {
    RwInt32 index;
    RwReal constantAttenuation;
    RwReal linearAttenuation;
    RwReal quadraticAttenuation;
};
static_assert(sizeof(RwD3D9LightExtension) == 16, "four words");

RwBool RwD3D9LightPluginAttach(void);
// The light's extension; null before the plugin is attached.
RwD3D9LightExtension* RwD3D9LightGetExtension(RwLight* light);

// Called at atomic-pipeline creation and destruction.
RwBool RwD3D9LightsOpen(void);
void RwD3D9LightsClose(void);

// Sets up the current world's global lights whose flags meet the mask:
// directional lights as device lights, the others summed into the ambient
// colour. False when none was found (the ambient colour is then black).
RwBool RwD3D9EnableGlobalLights(RwUInt32 flags);
// The same with directional lights left out unless directional is true (an atomic
// without normals); the lights left out do not count as found.
RwBool RwD3D9SetGlobalLights(RwUInt32 flags, RwBool directional);
RwBool RwD3D9SetDirectionalLight(RwLight* light);
// Point, spot and soft-spot lights; false (nothing set) for a radius of 0 or
// another light type.
RwBool RwD3D9SetLocalLight(RwLight* light);
// Enables the lights set up since the last call (at most the device's maximum,
// the first ones kept), disables those of the previous call that are not among
// them and turns device lighting on; with enable false only turns it off.
void RwD3D9EnableLights(RwBool enable, RwUInt32 objectType);

// The local lights that reach an object, found through the world's sector ties. Each
// walk takes a new light stamp, so that a light tied to several of the object's sectors
// is met once; only lights whose flags meet the mask are met (and stamped).
typedef void (*RwD3D9LocalLightCallBack)(RwLight* light, void* data);
// The lights of the sectors the atomic touches whose radius reaches its world bounding
// sphere.
void RwD3D9AtomicForAllLocalLights(RwAtomic* atomic, RwUInt32 flags, RwD3D9LocalLightCallBack callBack, void* data);
// The lights tied to the sector (not range-tested).
void RwD3D9WorldSectorForAllLocalLights(RwWorldSector* sector, RwUInt32 flags, RwD3D9LocalLightCallBack callBack,
                                        void* data);

// The number of device light indices handed out so far, and the number of
// indices set up for the next RwD3D9EnableLights (for tests).
RwInt32 RwD3D9LightIndicesInUse(void);
RwInt32 RwD3D9LightQueuedCount(void);
