// The ragdoll definition reader: chunk rwCHUNKRAGDOLLDEF holds a struct chunk whose payload
// is a stream of tagged records describing the physics kit's bodies, joints, body-pair
// mask and the hierarchy bone of each body.
#pragma once

#include "engine/core/rw_types.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_volume.h"

struct RwStream;

enum : RwUInt32 {
    rwCHUNKRAGDOLLDEF = 0x909,
};

// Record types: bits 0-15 of a record's tag; bits 16-31 are its variant.
enum RwPhysTag : RwUInt32 {
    rwPHYSTAGU16 = 1,
    rwPHYSTAGU32 = 3,
    rwPHYSTAGU32ARRAY = 4,
    rwPHYSTAGREAL = 5,
    rwPHYSTAGV3D = 6,
    rwPHYSTAGQUAT = 7,
    rwPHYSTAGMATRIX = 8,
    rwPHYSTAGGROUP = 9,
    rwPHYSTAGVOLUME = 11,
    rwPHYSTAGHULLDATA = 20,
    rwPHYSTAGCHILDLIST = 21,
    rwPHYSTAGVOLUMEINSTANCE = 23,
    rwPHYSTAGBODY = 24,
    rwPHYSTAGLIMITS = 25,
    rwPHYSTAGAXISLIMIT = 26,
    rwPHYSTAGJOINT = 27,
    rwPHYSTAGMASK = 28,
    rwPHYSTAGGRID = 29,
    rwPHYSTAGCUSTOM = 31,
};

struct RwPhysTaggedReader {
    RwStream* stream;
    RwUInt32 bytesRead;
    RwUInt32 custom;  // 1 when custom volume kinds may be looked up
};

void RwPhysReaderInit(RwPhysTaggedReader* reader, RwStream* stream, RwUInt32 custom);

// Each reader takes one record into its destination and answers 1, or 0 on a failed read,
// an unexpected record, a count that differs from the expected one or an unknown kind.
RwInt32 RwPhysVolumeReadTagged(RwpVolume* volume, RwPhysTaggedReader* reader);
RwInt32 RwPhysVolumeInstanceReadTagged(RwpVolume* volume, RwPhysTaggedReader* reader);
RwInt32 RwRagdollDefReadTagged(RwPhysTaggedReader* reader, RwRagdollDef** definition);

// With the stream inside the definition chunk: finds its struct chunk and reads the
// definition. Null on any failure, with nothing left allocated.
RwRagdollDef* RwRagdollDefStreamRead(RwStream* stream);
