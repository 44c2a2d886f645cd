/*
 * Lets level code call other game systems through g_LevelLink, a table of function pointers,
 * without depending on them directly. Each wrapper tests its entry first; when it is unset, the
 * call does nothing or answers a neutral value such as 0 or null. Several wrappers also refuse
 * null arguments before forwarding. A caller therefore cannot tell an absent system from one that
 * answered 0 or null.
 */
#include "game/level/level_link.h"

#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"

// The wrappers read the table at the moment of the call, so an entry that is filled or cleared
// takes effect with the next call.
LevelLink g_LevelLink;

void LevelLinkStartSunFlare() {
    if (g_LevelLink.startSunFlare) g_LevelLink.startSunFlare();
}

int LevelLinkAddWorldCorona(RwAtomic* atomic, const char* userData, int32_t* visible, const char* name) {
    return g_LevelLink.addWorldCorona ? g_LevelLink.addWorldCorona(atomic, userData, visible, name) : 0;
}

// A null emitter gives 0, the same answer as an unset entry.
int LevelLinkAddEmitter(const LevelEmitter* emitter) {
    return g_LevelLink.addEmitter && emitter ? g_LevelLink.addEmitter(emitter) : 0;
}

// A null name is dropped here, but a null frame is passed on, so the entry has to cope with one.
void LevelLinkAttachNamedEmitters(const char* name, RwFrame* frame) {
    if (g_LevelLink.attachNamedEmitters && name) g_LevelLink.attachNamedEmitters(name, frame);
}

// Answers the position itself when there is no probe or it reports failure. The position is read
// before any test, so it must not be null.
RwV3d LevelLinkProbeGround(const RwV3d* position) {
    RwV3d ground = *position;
    // Copied again on failure because the probe may have written to ground before giving up.
    if (g_LevelLink.probeGround && !g_LevelLink.probeGround(position, &ground)) ground = *position;
    return ground;
}

void LevelLinkRemoveObjectDecals(RwClump* clump) {
    if (g_LevelLink.removeObjectDecals && clump) g_LevelLink.removeObjectDecals(clump);
}

// Null can mean no entry or no object under control, so callers must test the result.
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

RwRaster* LevelLinkBlobRaster() { return g_LevelLink.blobRaster ? g_LevelLink.blobRaster() : nullptr; }

// Hands out a pointer to the state rather than a copy; test it for null before use.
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

// Takes the entry as an argument, so one null test serves all loaders of this signature. The
// object build hands it table entries one after another and ignores the answer.
int LevelLinkLoad(LevelObjectLoader loader, SCENE* scene, const char* folder) {
    return loader ? loader(scene, folder) : 0;
}

// Same guard for creature loaders, which take a third argument; it is fixed at 1 here.
int LevelLinkLoadCreatures(LevelCreatureLoader loader, SCENE* scene, const char* folder) {
    return loader ? loader(scene, folder, 1) : 0;
}

void LevelLinkGoToLevel(float dt, int32_t level) {
    if (g_LevelLink.goToLevel) g_LevelLink.goToLevel(dt, level);
}

int32_t LevelLinkOnHitEvent(int32_t id) { return g_LevelLink.onHitEvent ? g_LevelLink.onHitEvent(id) : 0; }

// Null text is ignored, so it cannot be used to clear a line; pass an empty string for that
// purpose if the entry accepts one.
void LevelLinkSetHudMessage(int32_t line, const char* text) {
    if (g_LevelLink.setHudMessage && text) g_LevelLink.setHudMessage(line, text);
}

void LevelLinkShowHudMessage(float seconds) {
    if (g_LevelLink.showHudMessage) g_LevelLink.showHudMessage(seconds);
}

void LevelLinkSetDockIndex(int32_t index) {
    if (g_LevelLink.setDockIndex) g_LevelLink.setDockIndex(index);
}

void LevelLinkFoundKey(const char* name, int32_t show) {
    if (g_LevelLink.foundKey && name) g_LevelLink.foundKey(name, show);
}

void LevelLinkStartSequence(int32_t sequence) {
    if (g_LevelLink.startSequence) g_LevelLink.startSequence(sequence);
}

void LevelLinkShowMissionText(int32_t id) {
    if (g_LevelLink.showMissionText) g_LevelLink.showMissionText(id);
}

void LevelLinkSetWinchFound() {
    if (g_LevelLink.setWinchFound) g_LevelLink.setWinchFound();
}

void LevelLinkPlayPlayerVoice(int32_t index) {
    if (g_LevelLink.playPlayerVoice) g_LevelLink.playPlayerVoice(index);
}

void LevelLinkPlayerOnPickup(int32_t kind) {
    if (g_LevelLink.playerOnPickup) g_LevelLink.playerOnPickup(kind);
}

void LevelLinkPlayerSetHasLighter() {
    if (g_LevelLink.playerSetHasLighter) g_LevelLink.playerSetHasLighter();
}

void LevelLinkPlayerSelectWeapon(int32_t slot, int32_t flag) {
    if (g_LevelLink.playerSelectWeapon) g_LevelLink.playerSelectWeapon(slot, flag);
}

// Answers 0 when unset, which reads as no request. Clearing is a separate call,
// LevelLinkClearPlayerUseRequest.
int32_t LevelLinkPlayerUseRequest() { return g_LevelLink.playerUseRequest ? g_LevelLink.playerUseRequest() : 0; }

void LevelLinkClearPlayerUseRequest() {
    if (g_LevelLink.clearPlayerUseRequest) g_LevelLink.clearPlayerUseRequest();
}

void LevelLinkSetPlayerNearLadder(int32_t on) {
    if (g_LevelLink.setPlayerNearLadder) g_LevelLink.setPlayerNearLadder(on);
}

int32_t LevelLinkPlayerLiftFlag() { return g_LevelLink.playerLiftFlag ? g_LevelLink.playerLiftFlag() : 0; }

int32_t LevelLinkKeyFound(int32_t index) { return g_LevelLink.keyFound ? g_LevelLink.keyFound(index) : 0; }

// Gives the address of the value so that callers can change it as well as read it. It is null
// without an entry and must be tested before it is dereferenced.
int32_t* LevelLinkChallengeActive() { return g_LevelLink.challengeActive ? g_LevelLink.challengeActive() : nullptr; }

int32_t* LevelLinkBreakCount() { return g_LevelLink.breakCount ? g_LevelLink.breakCount() : nullptr; }

void LevelLinkPlayModeSound(const char* name) {
    if (g_LevelLink.playModeSound && name) g_LevelLink.playModeSound(name);
}

void LevelLinkSpawnEffect16(const RwMatrix* matrix, float value, int32_t system) {
    if (g_LevelLink.spawnEffect16 && matrix) g_LevelLink.spawnEffect16(matrix, value, system);
}

void LevelLinkShowCatapult(OBJECT* vehicle, int32_t on) {
    if (g_LevelLink.showCatapult && vehicle) g_LevelLink.showCatapult(vehicle, on);
}

OBJECT* LevelLinkTowingVehicle() { return g_LevelLink.towingVehicle ? g_LevelLink.towingVehicle() : nullptr; }

// Frame and colour are required, while owner and data go through untested and may reach the entry
// as null.
int LevelLinkAddCorona(RwFrame* frame, int32_t* owner, const RwRGBA* colour, int32_t type, void* data) {
    return g_LevelLink.addCorona && frame && colour ? g_LevelLink.addCorona(frame, owner, colour, type, data) : 0;
}

// Without an entry the count is 0, so a loop over the definitions simply does not run.
int32_t LevelLinkParticleDefCount() { return g_LevelLink.particleDefCount ? g_LevelLink.particleDefCount() : 0; }

// The index is not checked here; position and colour must both be given or nothing is spawned.
void LevelLinkSpawnParticleDef(int32_t index, const RwV3d* position, float scale, const RwRGBA* colour) {
    if (g_LevelLink.spawnParticleDef && position && colour)
        g_LevelLink.spawnParticleDef(index, position, scale, colour);
}

// Passes a null frame on to the entry, unlike LevelLinkRemoveCoronasOfFrame, which drops it.
void LevelLinkRemoveEmittersOfFrame(RwFrame* frame) {
    if (g_LevelLink.removeEmittersOfFrame) g_LevelLink.removeEmittersOfFrame(frame);
}

float* LevelLinkNearestCamDistance() {
    return g_LevelLink.nearestCamDistance ? g_LevelLink.nearestCamDistance() : nullptr;
}

// Two levels can be null: the address when the entry is unset, and the object pointer stored
// there. Callers need to test both.
OBJECT** LevelLinkCurrentSecurityCam() {
    return g_LevelLink.currentSecurityCam ? g_LevelLink.currentSecurityCam() : nullptr;
}

int32_t LevelLinkJustReset() { return g_LevelLink.justReset ? g_LevelLink.justReset() : 0; }

int32_t LevelLinkGadgetOn() { return g_LevelLink.gadgetOn ? g_LevelLink.gadgetOn() : 0; }

void LevelLinkHidePlayer(int32_t hide) {
    if (g_LevelLink.hidePlayer) g_LevelLink.hidePlayer(hide);
}

Actor* LevelLinkLabTubeActor(int32_t index) {
    return g_LevelLink.labTubeActor ? g_LevelLink.labTubeActor(index) : nullptr;
}

void LevelLinkClearCreatureLists() {
    if (g_LevelLink.clearCreatureLists) g_LevelLink.clearCreatureLists();
}

void LevelLinkRemoveCoronasOfFrame(RwFrame* frame) {
    if (g_LevelLink.removeCoronasOfFrame && frame) g_LevelLink.removeCoronasOfFrame(frame);
}
// --- props2 ---
void LevelLinkRemoveClumpEffects(RwClump* clump) {
    // Leaves before the walk when nothing could be removed, which spares visiting all the atomics.
    if (!clump || !g_LevelLink.removeEmittersOfFrame) return;
    // The lambda captures nothing, so it converts to the plain function pointer the engine
    // expects. It returns the atomic because a null answer would end the walk early.
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void*) -> RwAtomic* {
            LevelLinkRemoveEmittersOfFrame(RwAtomicGetFrame(atomic));
            return atomic;
        },
        nullptr);
    // The clump's own frame is handled separately, as the atomics may sit on child frames and the
    // walk would then miss emitters on the root.
    LevelLinkRemoveEmittersOfFrame(RwClumpGetFrame(clump));
}

// Another address that callers may write through; null without an entry.
int32_t* LevelLinkJailCellWord() { return g_LevelLink.jailCellWord ? g_LevelLink.jailCellWord() : nullptr; }
