// A fire system of its own in row EFFECT_BURNING of gEffectSystems for a test (the rows
// before it empty), so that owners can be set burning and their leaving checked; the
// table the test found is put back at the end.
#pragma once

#include "app/pointer_array.h"
#include "game/effects/burning_effect.h"
#include "game/effects/effect_index.h"

class ScopedBurningRow {
public:
    explicit ScopedBurningRow(SCENE* scene) : burning_(scene) {
        saved_.MoveFrom(&gEffectSystems);
        for (int i = 0; i < EFFECT_BURNING; ++i) {
            EffectSystem* none = nullptr;
            gEffectSystems.Add(&none);
        }
        EffectSystem* fire = &burning_;
        gEffectSystems.Add(&fire);
    }
    ~ScopedBurningRow() {
        gEffectSystems.Free();
        gEffectSystems.MoveFrom(&saved_);
    }
    ScopedBurningRow(const ScopedBurningRow&) = delete;
    ScopedBurningRow& operator=(const ScopedBurningRow&) = delete;

    BurningEffect& fire() { return burning_; }
    // The fire entries still holding the clump.
    int EntriesOf(const RwClump* clump) const {
        int n = 0;
        for (int i = 0; i < burning_.particles.count; ++i)
            if (BurningEntryClump(burning_.particles.data[i]) == clump) ++n;
        return n;
    }

private:
    BurningEffect burning_;
    PointerArray<EffectSystem*> saved_;
};
