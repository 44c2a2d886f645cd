// Saving the developer pages' tuning files into a temporary folder: weapons.dat with its
// 32 rows (26 keys each) and Particles.dat with 33 definitions (26 keys each), as a page
// does when it hides after a slider moved. The goal is under 50 ms each.

#include <benchmark/benchmark.h>

#include <new>

#include "game/effects/particle_def.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/win32/win32.h"
#include "support/temp_tree.h"

namespace {

constexpr int kParticleDefs = 33;

// Makes a temporary folder the current one (Weapons\ inside it), restoring the old one.
class TuningFolder {
public:
    TuningFolder() {
        GetCurrentDirectoryA(sizeof(previous_), previous_);
        tree_.MakeDir("Weapons");
        ok_ = SetCurrentDirectoryA(WindowsPath(tree_.host()).c_str()) != FALSE;
    }
    ~TuningFolder() { SetCurrentDirectoryA(previous_); }
    bool ok() const { return ok_; }

private:
    TempTree tree_;
    char previous_[1024] = {};
    bool ok_ = false;
};

void BM_SaveWeapons(benchmark::State& state) {
    TuningFolder folder;
    if (!folder.ok()) {
        state.SkipWithError("the temporary folder could not be made current");
        return;
    }
    for (int32_t type = 0; type < WEAPON_COUNT; ++type) {
        g_WeaponDefs[type].NumClips = type;
        g_WeaponDefs[type].Damage = static_cast<float>(type) * 1.5f;
    }
    for (auto _ : state)
        if (!SaveWeapons()) state.SkipWithError("weapons.dat could not be written");
    state.counters["rows"] = WEAPON_COUNT;
}
BENCHMARK(BM_SaveWeapons)->Unit(benchmark::kMillisecond);

void BM_WriteParticleDefsBatched(benchmark::State& state) {
    TuningFolder folder;
    if (!folder.ok()) {
        state.SkipWithError("the temporary folder could not be made current");
        return;
    }
    for (int i = 0; i < kParticleDefs; ++i) {
        auto* def = new (std::nothrow) ParticleDef{};
        if (!def || !gParticleDefs.Add(&def)) {
            delete def;
            state.SkipWithError("no memory for the definitions");
            return;
        }
        def->intensity = static_cast<float>(i);
        def->spawnNumber = static_cast<int8_t>(i % 8);
    }
    for (auto _ : state)
        if (!WriteParticleDefs()) state.SkipWithError("Particles.dat could not be written");
    for (int i = 0; i < gParticleDefs.count; ++i)
        delete gParticleDefs.data[i];
    gParticleDefs.count = 0;
    state.counters["definitions"] = kParticleDefs;
}
BENCHMARK(BM_WriteParticleDefsBatched)->Unit(benchmark::kMillisecond);

}  // namespace
