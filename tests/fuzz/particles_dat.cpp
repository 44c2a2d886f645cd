// Fuzz target: Particles.dat. Each input is written as the file in a scratch folder made
// the current folder, read with ReadParticleDefs, and every definition then spawns,
// updates and draws once (bound to a frame, between two frames, along a segment), with
// the drawing calls going nowhere. The file is read anew for every key, so inputs are
// capped at a size whose reading stays quick.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/rw_frame.h"
#include "fuzz_engine.h"
#include "fuzz_files.h"
#include "game/effects/effect_draw.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_setup.h"
#include "platform/win32/win32.h"

namespace {

constexpr size_t kMaxInput = 4096;

EffectDraw NoDrawing() {
    EffectDraw draw = {};
    draw.setState = [](RwRenderState, void*) { return true; };
    draw.getState = [](RwRenderState, void*) { return true; };
    draw.transform = [](RwIm3DVertex*, RwUInt32, RwMatrix*, RwUInt32) -> void* { return nullptr; };
    draw.renderIndexed = [](RwPrimitiveType, RwUInt16*, RwInt32) -> RwBool { return 1; };
    draw.render = [](RwPrimitiveType) -> RwBool { return 1; };
    draw.end = []() -> RwBool { return 1; };
    draw.render2D = [](RwPrimitiveType, RwIm2DVertex*, RwInt32) -> RwBool { return 1; };
    return draw;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    fuzz::Setup();
    static const std::string folder = fuzz::ScratchHost("particles");
    static const bool made = mkdir(folder.c_str(), 0700) == 0 || true;
    (void)made;
    // The reader looks in the current folder; the fuzzer's own relative paths need the
    // folder back afterwards.
    char saved[1024];
    if (GetCurrentDirectoryA(sizeof(saved), saved) == 0) return 0;
    SetCurrentDirectoryA(fuzz::ScratchWindows("particles").c_str());
    fuzz::WriteFile(folder + "/Particles.dat", data, size);
    g_EffectDraw = NoDrawing();
    static RwFrame* near = RwFrameCreate();
    static RwFrame* far = RwFrameCreate();

    ReadParticleDefs();
    gParticleFrameTime = 1.0f / 60.0f;
    for (int i = 0; i < gParticleDefs.count; ++i) {
        ParticleDef* def = gParticleDefs.data[i];
        def->frame = near;
        def->secondFrame = far;
        def->viewFrame = far;
        def->segmentStart = {0.0f, 0.0f, 0.0f};
        def->segmentEnd = {3.0f, 1.0f, 0.0f};
        ParticleDefSpawn(i);
        ParticleDefUpdate(i);
        ParticleDefRender(i);
    }
    DestroyParticleDefs();
    SetCurrentDirectoryA(saved);
    return 0;
}
