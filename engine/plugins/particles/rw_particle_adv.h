// Advanced emitters on top of the standard particle plugin: emission shapes (a list of
// points, a ring, a sphere), trails, key-framed colour, texture-coordinate and size
// animation over a particle's life and texture-coordinate flipbooks. Each kind is chosen
// by bits of a class id and reaches the emitters only through the class-setup and
// property-table hooks of the standard plugin.
#pragma once

#include "engine/core/rw_types.h"
#include "engine/plugins/particles/rw_particles.h"

enum : RwUInt32 {
    rwID_PARTICLEADVPLUGIN = 0x132,
};

// Property ids (emitter and particle sides share them).
enum : RwUInt32 {
    rwPRTADVPROPTRAIL = 0x1000001,
    rwPRTADVPROPCOLORKEYS = 0x1000002,
    rwPRTADVPROPTEXCOORDKEYS = 0x1000003,
    rwPRTADVPROPFLIPBOOK = 0x1000004,
    rwPRTADVPROPSIZEKEYS = 0x1000005,
    rwPRTADVPROPPOINTLIST = 0x1000006,
    rwPRTADVPROPRING = 0x1000007,
    rwPRTADVPROPSPHERE = 0x1000008,
};

// Class-id bits that select the kinds.
enum : RwUInt32 {
    rwPRTADVSHAPEMASK = 0xFF0000,
    rwPRTADVSHAPEPOINTLIST = 0x10000,
    rwPRTADVSHAPERING = 0x20000,
    rwPRTADVSHAPESPHERE = 0x30000,
    rwPRTADVTRAIL = 0x100,
    rwPRTADVKEYCOLOR = 0x200,
    rwPRTADVKEYTEXCOORDS = 0x400,
    rwPRTADVFLIPBOOK = 0x800,
    rwPRTADVKEYSIZE = 0x1000,
};

// Emitter property headers; their keys or points follow in the emitter's data.
struct RwPrtAdvPointList {
    RwUInt32 numPoints;
    RwUInt32 nextIndex;
    RwUInt32 useNormals;
    RwUInt32 random;
    RwUInt32 positionSlot, normalSlot;  // the arrays follow the header
};
struct RwPrtAdvRing {
    RwReal radius, radiusBias, height;
    RwUInt32 outward;
    RwReal coneAngle;
};
struct RwPrtAdvSphere {
    RwReal radius, radiusBias;
    RwUInt32 outward;
};
struct RwPrtAdvTrail {
    RwReal delay, delayBias, period, periodBias;
    RwUInt32 targetSlot;  // the target lives in the emitter header
};
struct RwPrtAdvKeys {
    RwUInt32 numKeys;
    RwUInt32 keySlot;
    RwUInt32 offsets[5];  // particle-side offsets (three for colour and size keys)
};
struct RwPrtAdvColorKey {
    RwReal time, timeBias, value[4], valueBias[4];
};
struct RwPrtAdvTexCoordKey {
    RwReal time, timeBias, a[2], aBias[2], b[2], bBias[2];
};
struct RwPrtAdvSizeKey {
    RwReal time, timeBias, value[2], valueBias[2];
};

// Header bytes before the keys or points of each variable-size property.
RwInt32 RwParticleAdvHeaderSize(RwUInt32 id);
// Keys or points an emitter property of the declared size holds; -1 when it cannot.
RwInt32 RwParticleAdvCapacity(RwUInt32 id, RwInt32 declaredSize);

// Registers the engine extension and installs the class-setup callbacks and the
// property-table hooks. Call after RwParticlePluginAttach.
RwBool RwParticleAdvPluginAttach(void);
// The class setups the plugin installs (also usable for classes made in code).
RwParticleEmitterClass* RwParticleAdvEmitterClassSetup(RwParticleEmitterClass* emitterClass);
RwParticleClass* RwParticleAdvParticleClassSetup(RwParticleClass* particleClass);
