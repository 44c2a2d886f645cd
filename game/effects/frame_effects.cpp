/*
 * Takes an owner's frame out of the emitters, coronas and skid marks in turn; the latter two are
 * skipped while their system is absent.
 */
#include "game/effects/frame_effects.h"

#include "game/effects/coronas.h"
#include "game/effects/effect_index.h"
#include "game/effects/particle_emitter.h"
#include "game/effects/skidmarks.h"

int RemoveFrameEffects(RwFrame* frame) {
    if (!frame) return 1;
    RemoveEmittersOfFrame(frame);
    if (gCoronas) static_cast<Coronas*>(gCoronas)->RemoveFrame(frame);
    if (gSkidmarks) static_cast<Skidmarks*>(gSkidmarks)->RemoveOwner(frame);
    return 1;
}
