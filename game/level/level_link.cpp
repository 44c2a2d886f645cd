#include "game/level/level_link.h"

LevelLink g_LevelLink;

void LevelLinkStartSunFlare() {
    if (g_LevelLink.startSunFlare) g_LevelLink.startSunFlare();
}

int LevelLinkAddWorldCorona(RwAtomic* atomic, const char* userData, int32_t* visible, const char* name) {
    return g_LevelLink.addWorldCorona ? g_LevelLink.addWorldCorona(atomic, userData, visible, name) : 0;
}

int LevelLinkAddEmitter(const LevelEmitter* emitter) {
    return g_LevelLink.addEmitter && emitter ? g_LevelLink.addEmitter(emitter) : 0;
}

void LevelLinkAttachNamedEmitters(const char* name, RwFrame* frame) {
    if (g_LevelLink.attachNamedEmitters && name) g_LevelLink.attachNamedEmitters(name, frame);
}

RwV3d LevelLinkProbeGround(const RwV3d* position) {
    RwV3d ground = *position;
    if (g_LevelLink.probeGround && !g_LevelLink.probeGround(position, &ground)) ground = *position;
    return ground;
}

void LevelLinkRemoveObjectDecals(RwClump* clump) {
    if (g_LevelLink.removeObjectDecals && clump) g_LevelLink.removeObjectDecals(clump);
}

OBJECT* LevelLinkControlledObject() { return g_LevelLink.controlledObject ? g_LevelLink.controlledObject() : nullptr; }

OBJECT* LevelLinkPlayer() { return g_LevelLink.player ? g_LevelLink.player() : nullptr; }

int32_t LevelLinkDebugFreeView() { return g_LevelLink.debugFreeView ? g_LevelLink.debugFreeView() : 0; }

void LevelLinkRemoveEmittersOfType(int32_t type) {
    if (g_LevelLink.removeEmittersOfType) g_LevelLink.removeEmittersOfType(type);
}

void LevelLinkSetupEffects(SCENE* scene) {
    if (g_LevelLink.setupEffects) g_LevelLink.setupEffects(scene);
}

void LevelLinkUpdateEffects(float dt) {
    if (g_LevelLink.updateEffects) g_LevelLink.updateEffects(dt);
}

void LevelLinkRenderDecals() {
    if (g_LevelLink.renderDecals) g_LevelLink.renderDecals();
}

void LevelLinkRenderParticles() {
    if (g_LevelLink.renderParticles) g_LevelLink.renderParticles();
}

void LevelLinkShutdownEffects() {
    if (g_LevelLink.shutdownEffects) g_LevelLink.shutdownEffects();
}

LevelWeatherState* LevelLinkWeatherState() { return g_LevelLink.weatherState ? g_LevelLink.weatherState() : nullptr; }

void LevelLinkDestroyWeapons() {
    if (g_LevelLink.destroyWeapons) g_LevelLink.destroyWeapons();
}

void LevelLinkStartFade(int32_t kind, float seconds) {
    if (g_LevelLink.startFade) g_LevelLink.startFade(kind, seconds);
}

OBJECT* LevelLinkCreatePickupAt(SCENE* scene, RwAtomic* atomic, int32_t kind) {
    return g_LevelLink.createPickupAt && atomic ? g_LevelLink.createPickupAt(scene, atomic, kind) : nullptr;
}

int LevelLinkLoad(LevelObjectLoader loader, SCENE* scene, const char* folder) {
    return loader ? loader(scene, folder) : 0;
}

int LevelLinkLoadCreatures(LevelCreatureLoader loader, SCENE* scene, const char* folder) {
    return loader ? loader(scene, folder, 1) : 0;
}
