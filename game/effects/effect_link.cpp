/*
 * Forwards the effects' questions about the game mode to the function pointers in g_EffectLink.
 * Each pointer is tested at every call, so the table may be filled late or in part.
 */
#include "game/effects/effect_link.h"

EffectLink g_EffectLink;
float gBloodAmount = 1.0f;

OBJECT* EffectLinkControlledObject() {
    return g_EffectLink.controlledObject ? g_EffectLink.controlledObject() : nullptr;
}

int32_t EffectLinkReticleIcon(OBJECT* controlled) {
    return g_EffectLink.reticleIcon && controlled ? g_EffectLink.reticleIcon(controlled) : EFFECT_NO_ICON;
}

int32_t EffectLinkAimRayHitsCreature() {
    return g_EffectLink.aimRayHitsCreature ? g_EffectLink.aimRayHitsCreature() : 0;
}

RwFrame* EffectLinkMuzzleFrame() { return g_EffectLink.muzzleFrame ? g_EffectLink.muzzleFrame() : nullptr; }

// A null object is passed on to the entry here, while EffectLinkVelocity answers zero for it.
RwV3d EffectLinkForceAccumulator(OBJECT* object) {
    return g_EffectLink.forceAccumulator ? g_EffectLink.forceAccumulator(object) : RwV3d{0.0f, 0.0f, 0.0f};
}

RwV3d EffectLinkVelocity(OBJECT* object) {
    return g_EffectLink.velocity && object ? g_EffectLink.velocity(object) : RwV3d{0.0f, 0.0f, 0.0f};
}
