#include "tools/sample_data/sample_chickens.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/plugins/particles/rw_particles.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "tests/support/model_kit.h"
#include "tests/support/spline_writer.h"
#include "tests/support/temp_tree.h"

namespace {

// The first level's terrain relief (the level's own value) and the height of the path
// points above the ground: a chicken drops from there onto it.
constexpr float kRelief = 6.0f;
constexpr float kLift = 1.0f;
constexpr RwRGBA kShell = {240, 232, 210, 255};

bool WriteLoop(const std::string& path, const char* name, const RwV3d& centre, float radius) {
    std::vector<RwV3d> points;
    for (int i = 0; i < SAMPLE_CHICKEN_PATH_POINTS; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / SAMPLE_CHICKEN_PATH_POINTS;
        const float x = centre.x + radius * std::sin(a);
        const float z = centre.z + radius * std::cos(a);
        points.push_back({x, TerrainHeight(x, z, kRelief) + kLift, z});
    }
    return WriteFileWithFolders(path, SplineFile(name, rwSPLINETYPECLOSEDLOOPBSPLINE, points));
}

// A particle property table of the standard sizes.
RwParticlePropertyTable* Table(const std::vector<RwUInt32>& ids, RwInt32 (*size)(RwUInt32)) {
    std::vector<RwInt32> sizes;
    for (RwUInt32 id : ids)
        sizes.push_back(size(id));
    return RwParticlePropertyTableCreate(static_cast<RwInt32>(ids.size()), ids.data(), sizes.data());
}

// The egg's shimmer: a few pale specks rising slowly from the emitter atomic's frame, one
// every half second, each for a second. False when the emitter could not be made.
bool AddShimmer(RwAtomic* atomic) {
    RwParticlePropertyTable* et =
        Table({rwPRTEMITTERSTANDARD, rwPRTEMITTERPTANK}, RwParticleStandardEmitterPropertySize);
    RwParticlePropertyTable* pt = Table({rwPRTPARTICLESTANDARD, rwPRTPARTICLEPOSITION, rwPRTPARTICLEVELOCITY},
                                        RwParticleStandardParticlePropertySize);
    RwParticleEmitterClass* ec = RwParticleEmitterClassCreate();
    RwParticleClass* pc = RwParticleClassCreate();
    RwParticleEmitter* e = nullptr;
    if (et && pt && ec && pc) {
        RwParticleEmitterClassSetPropTab(ec, et);
        RwParticleEmitterClassSetCallBack(ec, 1, RwParticleStandardEmitterCallBacks());
        RwParticleClassSetPropTab(pc, pt);
        RwParticleClassSetCallBack(pc, 1, RwParticleStandardParticleCallBacks());
        e = RwParticleEmitterCreate(ec);
        if (e) RwParticleEmitterSetParticleClass(e, pc, 4);
    }
    if (ec) RwParticleEmitterClassDestroy(ec);
    if (pc) RwParticleClassDestroy(pc);
    if (et) RwParticlePropertyTableDestroy(et);
    if (pt) RwParticlePropertyTableDestroy(pt);
    if (!e) return false;
    // Every byte set here: the same file on every run.
    std::memset(e->data, 0, static_cast<size_t>(e->emtClass->dataSize));
    auto* s = static_cast<RwPrtStdEmitter*>(RwParticleEmitterGetProperty(e, rwPRTEMITTERSTANDARD));
    s->maxPrt = 4;
    s->emtSize = {0.1f, 0.05f, 0.1f};
    s->emtEmitGap = 0.5f;
    s->emtPrtEmit = 1;
    s->prtInitVel = 0.2f;
    s->prtLife = 1.0f;
    s->prtInitDir = {0.0f, 1.0f, 0.0f};
    s->prtSize = {0.04f, 0.04f};
    s->prtColor = {255, 250, 220, 160};
    s->prtUV[1] = {1.0f, 1.0f};
    RwParticleAtomicAddEmitter(atomic, e);
    return true;
}

// The egg: a pale shell box on the model's root, standing on its origin, and a small
// emitter atomic on the shell's top.
bool WriteEgg(const std::string& path) {
    RwClump* egg = RwClumpCreate();
    if (!egg) return false;
    RwFrame* root = MakeFrameAt(nullptr, {0.0f, 0.0f, 0.0f});
    RwClumpSetFrame(egg, root);
    RwGeometry* shell = MakeBoxGeometry({0.12f, 0.16f, 0.12f}, {0.0f, 0.16f, 0.0f}, kShell);
    AddAtomic(egg, root, shell);
    RwGeometryDestroy(shell);
    RwFrame* top = MakeFrameAt(root, {0.0f, 0.32f, 0.0f});
    RwGeometry* speck = MakeBoxGeometry({0.01f, 0.01f, 0.01f}, {0.0f, 0.0f, 0.0f}, kShell);
    RwAtomic* shimmer = AddAtomic(egg, top, speck);
    RwGeometryDestroy(speck);
    if (!shimmer || !AddShimmer(shimmer)) {
        RwClumpDestroy(egg);
        return false;
    }
    return WriteModelFile(path, egg);
}

}  // namespace

bool WriteChickenSampleData(const std::string& modelsFolder, const std::string& levelFolder) {
    return WriteEgg(modelsFolder + "/Egg/Egg.dff") &&
           WriteLoop(levelFolder + "/Objects/Chickens/yard.spl", "yard", SAMPLE_CHICKEN_YARD_CENTRE,
                     SAMPLE_CHICKEN_YARD_RADIUS) &&
           WriteLoop(levelFolder + "/Objects/Farm/Chickens/coop.spl", "coop", SAMPLE_CHICKEN_COOP_CENTRE,
                     SAMPLE_CHICKEN_YARD_RADIUS);
}
