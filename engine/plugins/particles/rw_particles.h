// Particle emitters on atomics: property tables (which properties, in which order and
// size, make up an emitter's or a particle's data), emitter and particle classes with
// lists of callbacks run at fixed points of update, render, creation and streaming,
// emitters with their particle batches, and the standard callbacks: random emission
// from a box, gravity, animated size, colour, rotation and texture coordinates, and
// output of every live particle into a particle tank.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"
#include "engine/world/rw_geometry.h"  // RwTexCoords

struct RwAtomic;
struct RwStream;
struct RwTexture;

enum : RwUInt32 {
    rwID_PARTICLESTANDARDPLUGIN = 0x130,
    rwCHUNKPARTICLECLASSDATA = 0x25,
};

// Version written in the header word of an atomic's emitter data.
constexpr RwUInt32 rwPARTICLESTREAMVERSION = 3;
// Bounds on what a file may ask for: particles per batch, maximum particles of an
// emitter's tank, properties of one table, and bytes of one property.
constexpr RwInt32 rwPARTICLEMAXBATCH = 65536;
constexpr RwInt32 rwPARTICLEMAXPARTICLES = 1 << 20;
constexpr RwInt32 rwPARTICLEMAXPROPERTIES = 64;
constexpr RwInt32 rwPARTICLEMAXPROPERTYSIZE = 1 << 16;

// Emitter flags.
enum : RwUInt32 {
    rwEMITTERFLAGALIVE = 0x1,
    rwEMITTERFLAGACTIVE = 0x2,
    rwEMITTERFLAGPTANK = 0x4,
    rwEMITTERFLAGEMIT = 0x8,
    rwEMITTERFLAGUPDATE = 0x10,
    rwEMITTERFLAGUPDATEPARTICLE = 0x20,
    rwEMITTERFLAGRENDER = 0x40,
    rwEMITTERFLAGRENDERPARTICLE = 0x80,
    rwEMITTERFLAGSTREAMREAD = 0x200,
};

// Emitter property ids of the standard plugin.
enum : RwUInt32 {
    rwPRTEMITTERSTANDARD = 1,
    rwPRTEMITTERCOLOR = 2,
    rwPRTEMITTERTEXCOORDS = 3,
    rwPRTEMITTER2DROTATE = 4,
    rwPRTEMITTERSIZE = 5,
    rwPRTEMITTERPTANK = 6,
    rwPRTEMITTERMATRIX = 8,
};
// Particle property ids of the standard plugin.
enum : RwUInt32 {
    rwPRTPARTICLESTANDARD = 0,
    rwPRTPARTICLEPOSITION = 1,
    rwPRTPARTICLECOLOR = 2,
    rwPRTPARTICLETEXCOORDS = 3,
    rwPRTPARTICLE2DROTATE = 4,
    rwPRTPARTICLESIZE = 5,
    rwPRTPARTICLEVELOCITY = 6,
    rwPRTPARTICLEMATRIX = 7,
};

// Tank property update-mask bit: animate the tank's constant rotation.
constexpr RwUInt32 rwPRTUPDATEMASKCNSROTATE = 0x20000;

// Emitter property records as they lie in an emitter's data. Every field is 32 bits;
// slots that the file layout gives to pointers are kept as unused words, the pointers
// themselves live in the emitter header.
struct RwPrtStdEmitter {
    RwUInt32 seed;
    RwInt32 maxPrt;
    RwReal currTime;
    RwUInt32 unused;
    RwV3d force;
    RwV3d emtPos;
    RwV3d emtSize;
    RwReal emtEmitGap;
    RwReal emtEmitGapBias;
    RwReal emtPrevEmitTime;
    RwReal emtEmitTime;
    RwInt32 emtPrtEmit;
    RwInt32 emtPrtEmitBias;
    RwReal prtInitVel;
    RwReal prtInitVelBias;
    RwReal prtLife;
    RwReal prtLifeBias;
    RwV3d prtInitDir;
    RwV3d prtInitDirBias;
    RwV2d prtSize;
    RwRGBA prtColor;
    RwReal rotationSpeed;
    RwTexCoords prtUV[2];
    RwUInt8 further[16];
    RwUInt32 textureSlot;
    RwUInt32 ltmSlot;
};
static_assert(sizeof(RwPrtStdEmitter) == 172, "the standard emitter property is 172 bytes");

struct RwPrtEmitterColor {
    RwReal start[4], startBias[4], end[4], endBias[4];
};
struct RwPrtEmitterTexCoords {
    // Pair A then pair B: u, v, u spread, v spread, end u, end v, end u spread, end v spread.
    RwReal pair[2][8];
};
struct RwPrtEmitter2DRotate {
    RwReal start, startBias, end, endBias;
};
struct RwPrtEmitterSize {
    RwV2d start, startBias, end, endBias;
};
struct RwPrtEmitterPTank {
    RwUInt32 dataFlags;
    RwUInt32 platFlags;
    RwInt32 numPrt;  // particles written this update
    RwInt32 maxPrt;  // tank capacity
    RwUInt32 updateFlags;
    RwUInt32 emitFlags;
    RwUInt32 tankSlot, readSlot, writeSlot, strideSlot;
    RwUInt32 srcBlend;
    RwUInt32 dstBlend;
    RwUInt32 vertexAlphaBlend;
};
static_assert(sizeof(RwPrtEmitterPTank) == 52, "the tank property is 52 bytes");
struct RwPrtEmitterMatrix {
    RwMatrix matrix;
    RwV3d facing, facingBias, up, upBias;
    RwUInt32 flags;
};
static_assert(sizeof(RwPrtEmitterMatrix) == 116, "the matrix property is 116 bytes");

struct RwPrtStdParticle {
    RwUInt32 unused;
    RwReal currTime;
    RwReal endTime;
    RwReal invEndTime;
};
struct RwPrtParticleColor {
    RwReal start[4], delta[4];
};
struct RwPrtParticleTexCoords {
    RwReal start[4], delta[4];  // u, v of pair A then pair B
};
struct RwPrtParticle2DRotate {
    RwReal start, delta;
};
struct RwPrtParticleSize {
    RwV2d start, delta, current;
};

// File-layout sizes of the standard properties.
RwInt32 RwParticleStandardEmitterPropertySize(RwUInt32 id);
RwInt32 RwParticleStandardParticlePropertySize(RwUInt32 id);

struct RwParticleLink {
    RwParticleLink* next;
    RwParticleLink* prev;
};

struct RwParticlePropertyTable {
    RwParticleLink link;  // first: the plugin's circular list of tables
    RwUInt32 key;
    RwInt32 refCount;
    RwInt32 numProps;
    RwUInt32* ids;
    RwInt32* offsets;  // numProps + 1 entries; the last is the total data size
    RwInt32* sizes;    // declared sizes rounded up to 4
    RwInt32* declaredSizes;
    // Offsets of the standard ids 0-15 and of the ids 0x1000000-0x100000F, -1 when absent.
    RwInt32 stdOffsets[16];
    RwInt32 advOffsets[16];
};

struct RwParticleEmitter;
struct RwParticleBatch;

typedef RwParticleEmitter* (*RwParticleEmitterCallBack)(RwAtomic* atomic, RwParticleEmitter* emitter, void* data);
typedef RwParticleBatch* (*RwParticleCallBack)(RwParticleEmitter* emitter, RwParticleBatch* batch, void* data);

enum RwParticleEmitterCallBackSlot : RwInt32 {
    rwEMITTERCALLBACKEMIT = 0,
    rwEMITTERCALLBACKPREUPDATE = 1,
    rwEMITTERCALLBACKPOSTUPDATE = 2,
    rwEMITTERCALLBACKPRERENDER = 3,
    rwEMITTERCALLBACKPOSTRENDER = 4,
    rwEMITTERCALLBACKCREATE = 5,
    rwEMITTERCALLBACKDESTROY = 6,
    rwEMITTERCALLBACKSTREAMREAD = 7,
    rwEMITTERCALLBACKSTREAMWRITE = 8,
    rwEMITTERCALLBACKSTREAMGETSIZE = 9,
    rwEMITTERCALLBACKCLONE = 10,
    rwEMITTERCALLBACKMAX = 11,
};
enum RwParticleCallBackSlot : RwInt32 {
    rwPARTICLECALLBACKUPDATE = 0,
    rwPARTICLECALLBACKRENDER = 1,
    rwPARTICLECALLBACKCREATE = 2,
    rwPARTICLECALLBACKDESTROY = 3,
    rwPARTICLECALLBACKMAX = 7,
};

struct RwParticleEmitterCallBackArray {
    RwParticleEmitterCallBack slot[rwEMITTERCALLBACKMAX];
};
struct RwParticleCallBackArray {
    RwParticleCallBack slot[rwPARTICLECALLBACKMAX];
};

struct RwParticleEmitterClass {
    RwParticleLink link;
    RwUInt32 id;
    RwInt32 refCount;
    RwInt32 dataSize;
    RwParticlePropertyTable* table;
    RwInt32 numCallBackSets;
    RwParticleEmitterCallBackArray* callBacks;
};

struct RwParticleClass {
    RwParticleLink link;
    RwUInt32 id;
    RwInt32 refCount;
    RwInt32 dataSize;
    RwParticlePropertyTable* table;
    RwInt32 numCallBackSets;
    RwParticleCallBackArray* callBacks;
};

struct RwParticleBatch {
    RwParticleBatch* next;
    RwParticleClass* prtClass;
    RwInt32 numPrt;
    RwInt32 maxPrt;
    RwInt32 newPrtIdx;  // first particle of the last emission, -1 after an update
    RwInt32 offset;     // of the particle data from the batch
};

// Tank clusters in ascending flag-bit order: position, colour, size, matrix, normal,
// 2D rotation, vertex colours, two and four texture coordinates.
constexpr RwInt32 rwPRTTANKCLUSTERS = 9;

struct RwParticleEmitter {
    RwParticleLink link;  // the atomic's emitters, most recent first
    RwUInt32 flags;
    RwAtomic* atomic;
    RwParticleEmitterClass* emtClass;
    RwInt32 numPrt;
    RwInt32 prtPerBatch;
    RwParticleClass* prtClass;
    RwParticleBatch* freeBatches;
    RwParticleBatch* liveBatches;
    RwReal radiusSq;
    RwReal radius;
    // What the file layout keeps in pointer slots of the properties.
    RwTexture* texture;                    // standard property
    RwBool ownsTexture;                    // the emitter holds a reference (read or cloned)
    const RwMatrix* ltm;                   // standard property: the atomic's frame world matrix
    RwAtomic* tank;                        // tank property
    RwUInt8* tankRead[rwPRTTANKCLUSTERS];  // by cluster bit
    RwUInt8* tankWrite[rwPRTTANKCLUSTERS];
    RwInt32 tankStride[rwPRTTANKCLUSTERS];
    RwInt32 tankRecords;             // records the read pointers have passed since the lock
    RwParticleEmitter* trailTarget;  // trail property of the advanced emitters
    RwUInt8* data;                   // the emitter class's data, 16-byte aligned
};

// The plugin.
RwBool RwParticlePluginAttach(void);
RwBool RwParticleAtomicHasEmitters(const RwAtomic* atomic);
RwParticleEmitter* RwParticleAtomicGetEmitter(const RwAtomic* atomic);
RwAtomic* RwParticleAtomicAddEmitter(RwAtomic* atomic, RwParticleEmitter* emitter);
RwAtomic* RwParticleAtomicUpdate(RwAtomic* atomic, const RwReal* dt);
RwAtomic* RwParticleAtomicRenderCallBack(RwAtomic* atomic);
// Calls fn for every emitter of the atomic, oldest first; stops at the first null.
RwAtomic* RwParticleAtomicForAllEmitters(RwAtomic* atomic, RwParticleEmitterCallBack fn, void* data);

typedef RwParticleEmitterClass* (*RwParticleEmitterClassSetupCallBack)(RwParticleEmitterClass* emitterClass);
typedef RwParticleClass* (*RwParticleClassSetupCallBack)(RwParticleClass* particleClass);
typedef RwParticlePropertyTable* (*RwParticlePropertyTableCallBack)(RwParticlePropertyTable* table);
void RwParticleSetEmitterClassSetupCallback(RwParticleEmitterClassSetupCallBack callBack);
void RwParticleSetParticleClassSetupCallback(RwParticleClassSetupCallBack callBack);
void RwParticleSetPropertyTableReadCallback(RwParticlePropertyTableCallBack callBack);
void RwParticleSetPropertyTableDestroyCallback(RwParticlePropertyTableCallBack callBack);
// The version of the stream being read (for the stream callbacks).
RwUInt32 RwParticleStreamVersion(void);

// Property tables. Sizes are the declared (file-layout) sizes.
RwParticlePropertyTable* RwParticlePropertyTableCreate(RwInt32 numProps, const RwUInt32* ids, const RwInt32* sizes);
RwBool RwParticlePropertyTableDestroy(RwParticlePropertyTable* table);
RwParticlePropertyTable* RwParticlePropertyTableGetProperties(RwParticlePropertyTable* table, RwInt32* numProps,
                                                              const RwUInt32** ids, const RwInt32** offsets,
                                                              const RwInt32** sizes);
RwInt32 RwParticlePropertyTableGetPropertyIndex(const RwParticlePropertyTable* table, RwUInt32 id);
RwInt32 RwParticlePropertyTableGetOffset(const RwParticlePropertyTable* table, RwUInt32 id);
// Recomputes the aligned sizes and offsets from the declared sizes.
void RwParticlePropertyTableUpdate(RwParticlePropertyTable* table);
RwUInt32 RwParticlePropertyTableMakeKey(RwInt32 numProps, const RwUInt32* ids);

// Classes.
RwParticleEmitterClass* RwParticleEmitterClassCreate(void);
RwBool RwParticleEmitterClassDestroy(RwParticleEmitterClass* emitterClass);
RwParticleEmitterClass* RwParticleEmitterClassSetCallBack(RwParticleEmitterClass* emitterClass, RwInt32 count,
                                                          const RwParticleEmitterCallBackArray* sets);
RwParticleEmitterClass* RwParticleEmitterClassSetPropTab(RwParticleEmitterClass* emitterClass,
                                                         RwParticlePropertyTable* table);
RwParticleEmitterClass* RwParticleEmitterClassFind(RwUInt32 id);
RwParticleEmitterClass* RwParticleEmitterClassFindByTable(const RwParticlePropertyTable* table);
RwParticleClass* RwParticleClassCreate(void);
RwBool RwParticleClassDestroy(RwParticleClass* particleClass);
RwParticleClass* RwParticleClassSetCallBack(RwParticleClass* particleClass, RwInt32 count,
                                            const RwParticleCallBackArray* sets);
RwParticleClass* RwParticleClassSetPropTab(RwParticleClass* particleClass, RwParticlePropertyTable* table);
RwParticleClass* RwParticleClassFind(RwUInt32 id);
RwParticleClass* RwParticleClassFindByTable(const RwParticlePropertyTable* table);
// The standard callback sets the default class setups give.
const RwParticleEmitterCallBackArray* RwParticleStandardEmitterCallBacks(void);
const RwParticleCallBackArray* RwParticleStandardParticleCallBacks(void);

// Emitters.
RwParticleEmitter* RwParticleEmitterCreate(RwParticleEmitterClass* emitterClass);
RwBool RwParticleEmitterDestroy(RwParticleEmitter* emitter);
RwParticleEmitter* RwParticleEmitterSetParticleClass(RwParticleEmitter* emitter, RwParticleClass* particleClass,
                                                     RwInt32 perBatch);
RwParticleEmitter* RwParticleEmitterUpdate(RwAtomic* atomic, RwParticleEmitter* emitter, const RwReal* dt);
RwParticleEmitter* RwParticleEmitterRender(RwAtomic* atomic, RwParticleEmitter* emitter, void* data);
RwParticleEmitter* RwParticleEmitterSetupTank(RwParticleEmitter* emitter);
// Locks the emitter's tank for writing and points the cluster pointers at its data.
RwParticleEmitter* RwParticleEmitterLockTank(RwParticleEmitter* emitter);
// A property's data in an emitter, a batch's particle data; null when absent.
void* RwParticleEmitterGetProperty(const RwParticleEmitter* emitter, RwUInt32 id);
inline RwUInt8* RwParticleBatchGetData(RwParticleBatch* batch) {
    return reinterpret_cast<RwUInt8*>(batch) + batch->offset;
}
// The next random number of an emitter's generator: the seed steps and r in [0, 1).
RwReal RwParticleRandom(RwUInt32* seed);
