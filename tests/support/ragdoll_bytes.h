// Ragdoll definition files (".rws", chunk 0x909) assembled record by record from the
// tagged layout: a sound humanoid of 11 bodies and 10 joints whose bones carry the ids 100
// to 110, with options that break one part of it. Used by the ragdoll tests, the actor
// tests and the sample data.
#pragma once

#include <cstring>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_types.h"
#include "engine/world/plugins/rw_ragdoll_def.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_volume.h"

namespace ragdoll_file {

// Little-endian record writer: each record is its u32 tag (type | variant << 16) and payload.
struct Records {
    std::vector<RwUInt8> bytes;
    void Raw32(RwUInt32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(RwUInt8(v >> (8 * i)));
    }
    void Raw16(RwUInt16 v) {
        bytes.push_back(RwUInt8(v));
        bytes.push_back(RwUInt8(v >> 8));
    }
    void RawReal(float f) {
        RwUInt32 bits;
        std::memcpy(&bits, &f, 4);
        Raw32(bits);
    }
    void Tag(RwUInt32 type, RwUInt32 variant = 0) { Raw32(type | variant << 16); }
    void U16(RwUInt16 v) { Tag(rwPHYSTAGU16), Raw16(v); }
    void U32(RwUInt32 v) { Tag(rwPHYSTAGU32), Raw32(v); }
    void U32Array(const std::vector<RwUInt32>& v) {
        Tag(rwPHYSTAGU32ARRAY);
        Raw32(RwUInt32(v.size()));
        for (RwUInt32 x : v)
            Raw32(x);
    }
    void Real(float f) { Tag(rwPHYSTAGREAL), RawReal(f); }
    void V3d(float x, float y, float z) {
        Tag(rwPHYSTAGV3D);
        RawReal(x), RawReal(y), RawReal(z);
    }
    void Quat(float x, float y, float z, float w) {
        Tag(rwPHYSTAGQUAT);
        RawReal(x), RawReal(y), RawReal(z), RawReal(w);
    }
    void Translation(float x, float y, float z) {
        Tag(rwPHYSTAGMATRIX);
        for (float f : {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, x, y, z})
            RawReal(f);
    }
};

// What a test changes in the otherwise sound humanoid file.
struct Options {
    RwUInt32 firstTag = rwPHYSTAGU16;
    RwUInt16 bodies = 11;
    RwUInt16 joints = 10;
    RwUInt32 headVariant = 1;  // the head's volume instance
    RwUInt32 armKind = rwpVOLUMECAPSULE;
    RwUInt16 thirdPairSecond = 3;
    RwUInt32 maskRows = 11, maskColumns = 11;
    RwUInt32 maskWords = 4;
    RwUInt32 boneIds = 11;
};

// A volume instance: the shape record of `kind`, a transform, radius, friction, restitution.
inline void Instance(Records& r, RwUInt32 kind, float radius, RwUInt32 variant = 0, RwUInt16 spare = 0,
                     RwUInt16 group = 0) {
    r.Tag(rwPHYSTAGVOLUMEINSTANCE, variant);
    r.Tag(rwPHYSTAGVOLUME);
    r.U32(kind);
    r.Tag(kind);
    if (kind == rwpVOLUMECAPSULE) r.Real(0.2f);
    if (kind == rwpVOLUMEBOX) r.V3d(0.2f, 0.1f, 0.15f);
    if (kind == rwPHYSTAGCUSTOM || kind == 30) r.U32(5);
    r.Translation(0, 0.05f, 0);
    r.Real(radius);
    r.Real(0.4f);
    r.Real(0.6f);
    if (variant == 1) r.U16(spare), r.U16(group);
}

inline std::vector<RwUInt8> Definition(const Options& o = Options{}) {
    Records r;
    r.Tag(o.firstTag), r.Raw16(1);
    r.U16(2);
    r.U16(o.bodies);
    r.U16(o.joints);
    for (int b = 0; b < o.bodies; ++b) {
        r.Tag(rwPHYSTAGBODY);
        if (b == 2)
            Instance(r, rwpVOLUMESPHERE, 0.3f, o.headVariant, 7, 3);
        else if (b == 0)
            Instance(r, rwpVOLUMEBOX, 0.01f);
        else
            Instance(r, b == 3 ? o.armKind : RwUInt32(rwpVOLUMECAPSULE), 0.08f);
        r.Real(0.5f + b);  // mass
        r.Tag(rwPHYSTAGGROUP);
        r.V3d(0.01f, 0.02f, 0.03f);
        r.Quat(0, 0, 0, 1);
        r.Real(0.02f);  // scalar inertia
        r.Real(0.1f);   // body parameters
        r.Real(0.5f);
        r.V3d(0, 0, 0);
        r.U32(b == 1 ? 2 : 0);
        r.V3d(0, 0.05f * b, 0);
    }
    for (int j = 0; j < o.joints; ++j) {
        r.Tag(rwPHYSTAGJOINT);
        r.U32(0x38);
        r.V3d(0.1f * j, 0.2f, 0);
        r.Quat(0, 0, 0, 1);
        r.V3d(0, -0.2f, 0);
        r.Quat(0, 0, 0, 1);
        r.U32(0x7);
        r.Tag(rwPHYSTAGLIMITS), r.Real(0.01f), r.Real(0.5f), r.Real(0.6f), r.Real(0.9f);  // a, c, d, b
        r.U32(0);
        r.Tag(rwPHYSTAGLIMITS), r.Real(0.02f), r.Real(0.1f), r.Real(0.2f), r.Real(0.3f);
        for (float base : {1.f, 3.f, 2.f})
            r.Tag(rwPHYSTAGAXISLIMIT), r.Real(base + 0.2f), r.Real(base + 0.3f), r.Real(base + 0.1f);  // q, r, p
        r.U32(0x100);
        for (float base : {4.f, 6.f, 5.f})
            r.Tag(rwPHYSTAGAXISLIMIT), r.Real(base + 0.2f), r.Real(base + 0.3f), r.Real(base + 0.1f);
    }
    for (int j = 0; j < o.joints; ++j) {
        const int row = j % rwpRAGDOLLMAXJOINTS;  // a file with too many joints repeats the table
        r.U16(rwpRagdollJointPairs[row][0]);
        r.U16(j == 2 ? o.thirdPairSecond : rwpRagdollJointPairs[row][1]);
    }
    r.Tag(rwPHYSTAGMASK);
    r.U32(o.maskRows);
    r.U32(o.maskColumns);
    r.U32Array(std::vector<RwUInt32>(o.maskWords, 0xFFFFFFFFu));
    r.U32(24);
    std::vector<RwUInt32> ids;
    for (RwUInt32 b = 0; b < o.boneIds; ++b)
        ids.push_back(100 + b);
    r.U32Array(ids);
    return r.bytes;
}

// The definition chunk around a payload, with its struct chunk's library version.
inline std::vector<RwUInt8> File(const std::vector<RwUInt8>& payload, RwUInt32 version = 0x36003) {
    Records r;
    r.Raw32(rwCHUNKRAGDOLLDEF), r.Raw32(RwUInt32(payload.size()) + 12), r.Raw32(RwChunkLibraryIdPack(0x36003, 0));
    r.Raw32(rwCHUNKSTRUCT), r.Raw32(RwUInt32(payload.size())), r.Raw32(RwChunkLibraryIdPack(version, 0));
    r.bytes.insert(r.bytes.end(), payload.begin(), payload.end());
    return r.bytes;
}

}  // namespace ragdoll_file
