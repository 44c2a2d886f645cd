#include "app/game_layers.h"

#include <new>

#include "app/game_link.h"
#include "game/creatures/animal.h"
#include "game/creatures/zombie.h"
#include "game/effects/coronas.h"
#include "game/effects/decal_manager.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_link.h"
#include "game/effects/hydrant_spray_effect.h"
#include "game/effects/frame_effects.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/effects/particle_setup.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_link.h"
#include "game/level/object.h"
#include "game/level/props/breakable.h"
#include "game/level/props/broken_truck.h"
#include "game/level/props/door.h"
#include "game/level/props/elevator.h"
#include "game/level/props/ladder.h"
#include "game/level/props/link_trigger.h"
#include "game/level/props/pickups.h"
#include "game/level/props/scenery_loaders.h"
#include "game/level/props/point_object.h"
#include "game/level/props/trigger.h"
#include "game/level/scene.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/creatures/croc.h"
#include "game/creatures/dna.h"
#include "game/creatures/dragonfly.h"
#include "game/creatures/guard.h"
#include "game/creatures/mutant.h"
#include "game/creatures/roadmutant.h"
#include "game/creatures/sewermutant.h"
#include "game/menus/confirm.h"
#include "game/menus/dev_page.h"
#include "game/menus/garage.h"
#include "game/menus/info.h"
#include "game/menus/load_game.h"
#include "game/menus/options.h"
#include "game/menus/pause.h"
#include "game/menus/menu_scene.h"
#include "game/menus/splash.h"
#include "game/play/gamemode.h"
#include "game/play/gamemode_input.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/truck.h"
#include "game/play/vehicles/vehicle.h"
#include "game/play/weapons/firing.h"
#include "game/play/weapons/weapon_calls.h"
#include "game/play/weapons/weapon_def.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"

namespace {

// The scene whose particles run: the per-frame update of the link carries only the step.
SCENE* s_effectsScene = nullptr;

// The level layer's calls upward: each layer fills its entries of g_LevelLink here as it
// is built (the effects and the props so far; none of player, vehicles or creatures yet); the
// objects-created hook is an empty function.
void ConnectLevelLayer() {
    g_LevelLink = LevelLink{};
    g_LevelLink.setupEffects = [](SCENE* scene) {
        s_effectsScene = scene;
        SetupParticles(scene);
        CreateDecals(scene);
    };
    g_LevelLink.updateEffects = [](float dt) {
        UpdateParticles(s_effectsScene, dt);
        UpdateDecals(dt);
    };
    g_LevelLink.renderDecals = [] { RenderDecals(); };
    g_LevelLink.renderParticles = [] { RenderParticles(); };
    g_LevelLink.shutdownEffects = [] {
        ShutdownParticles();
        DestroyDecals();
        s_effectsScene = nullptr;
    };
    g_LevelLink.probeGround = [](const RwV3d* position, RwV3d* ground) -> int {
        RwV3d point = *position;
        *ground = *EffectProbeGround(&point);
        return 1;
    };
    g_LevelLink.removeObjectDecals = RemoveObjectDecals;
    // The scene's shadows: the blob atlas is the particle setup's first texture set.
    g_LevelLink.blobRaster = []() -> RwRaster* { return gPartiSetRasters[0]; };
    // The storm's lightning flash: the camera manager's fade, ending when it has run.
    g_LevelLink.startFade = [](int32_t kind, float seconds) {
        if (g_CameraManager) g_CameraManager->StartFade(kind, seconds, 1);
    };
    // --- particles ---
    // The emitters and particle definitions; the effects see the controlled object through
    // the level layer's answer, and the game mode fills the rest of g_EffectLink.
    g_LevelLink.addEmitter = AddLevelEmitter;
    g_LevelLink.attachNamedEmitters = AttachNamedEmitters;
    // --- fx55 ---
    g_LevelLink.addWorldCorona = [](RwAtomic* atomic, const char* userData, int32_t* visible, const char* name) {
        return gCoronas ? static_cast<Coronas*>(gCoronas)->AddWorldCorona(atomic, visible, userData, name) : 0;
    };
    g_LevelLink.removeEmittersOfType = [](int32_t type) { RemoveEmittersOfType(type); };
    g_LevelLink.removeEmittersOfFrame = [](RwFrame* frame) { RemoveFrameEffects(frame); };
    g_LevelLink.particleDefCount = []() -> int32_t { return gParticleDefs.count; };
    g_LevelLink.spawnParticleDef = [](int32_t index, const RwV3d* position, float scale, const RwRGBA* colour) {
        ParticleDefSpawnAt(index, position, scale, colour, nullptr);
    };
    // --- fxdebris ---
    g_LevelLink.hydrantColourTransition = [](const RwRGBA* colour, float seconds) {
        StartHydrantColourTransition(nullptr, colour, seconds);
    };
    // --- props2 ---
    // Free coronas on frames: the creatures' eyes and the pickups' glows.
    g_LevelLink.addCorona = [](RwFrame* frame, int32_t* owner, const RwRGBA* colour, int32_t cell, void* hide) {
        const uint8_t bytes[4] = {colour->red, colour->green, colour->blue, colour->alpha};
        return gCoronas
                   ? static_cast<Coronas*>(gCoronas)->AddCorona(frame, owner, bytes, cell, static_cast<int32_t*>(hide))
                   : 0;
    };
    g_LevelLink.jailCellWord = []() -> int32_t* { return g_GameMode ? &g_GameMode->jailCellWord : nullptr; };
    g_LevelLink.cellDoorOpened = []() {
        if (g_GameMode) g_GameMode->jailFlag = 1;
    };
    g_EffectLink = EffectLink{};
    g_EffectLink.controlledObject = LevelLinkControlledObject;
    // --- fxfire ---
    // The level's "sun" object starts the sun's flare; the beams follow the muzzle of the
    // weapon the controlled PLAYER holds (none while a vehicle is under control).
    g_LevelLink.startSunFlare = [] {
        if (gSunFlare) gSunFlare->Command22();
    };
    g_EffectLink.muzzleFrame = []() -> RwFrame* {
        OBJECT* controlled = LevelLinkControlledObject();
        PLAYER* player = FindPlayer();
        if (!controlled || controlled != player || player->kind != EFFECT_KIND_PLAYER) return nullptr;
        if (player->currentSlot < 0 || player->currentSlot >= WEAPON_COUNT) return nullptr;
        return player->weapons[player->currentSlot].muzzleFrame;
    };
    // The props.
    g_LevelLink.createPickups = CreatePickups;
    g_LevelLink.createPointObjects = CreatePointObjects;
    g_LevelLink.createDoorObjects = CreateDoorObjects;
    g_LevelLink.createLadderObjects = CreateLADDERObjects;
    g_LevelLink.createElevators = CreateElevators;
    g_LevelLink.createBreakables = CreateBREAKABLEs;
    g_LevelLink.createBrokenTrucks = CreateBrokenTrucks;
    g_LevelLink.createTriggerObjects = CreateTriggerObjects;
    g_LevelLink.createLinkTriggers = CreateLinkTriggers;
    // The weapons: the scene's teardown frees the weapon table's images and shared models.
    g_LevelLink.destroyWeapons = [] { DestroyWeapons(); };
    SetObjectsCreatedHook([](SCENE*, const char*) {});
    // The player.
    g_LevelLink.playerUseRequest = []() -> int32_t {
        PLAYER* player = FindPlayer();
        return player ? static_cast<int32_t>(player->useHeld) : 0;
    };
    g_LevelLink.clearPlayerUseRequest = [] {
        if (PLAYER* player = FindPlayer()) player->useHeld = 0;
    };
    g_LevelLink.setPlayerNearLadder = [](int32_t on) {
        if (PLAYER* player = FindPlayer()) player->onLadder = on ? 1 : 0;
    };
    g_LevelLink.playerLiftFlag = []() -> int32_t {
        PLAYER* player = FindPlayer();
        return player ? static_cast<int32_t>(player->hasKeyCard) : 0;
    };
    // The player's pickups, lighter and weapon selection.
    g_LevelLink.playerOnPickup = [](int32_t kind) {
        if (PLAYER* player = FindPlayer()) player->OnPickup(kind);
    };
    g_LevelLink.playerSetHasLighter = [] {
        if (PLAYER* player = FindPlayer()) player->hasLighter = 1;
    };
    g_LevelLink.playerSelectWeapon = [](int32_t slot, int32_t flag) {
        if (PLAYER* player = FindPlayer()) player->SelectWeapon(slot, flag);
    };
}

// The game mode's entries: its answers to the level layer, and its own calls upward into
// the creatures and the in-game panels.
void ConnectGameMode() {
    g_LevelLink.controlledObject = []() -> OBJECT* { return g_GameMode ? g_GameMode->Controlled() : nullptr; };
    g_LevelLink.player = []() -> OBJECT* { return g_GameMode ? g_GameMode->player : nullptr; };
    g_LevelLink.goToLevel = [](float dt, int32_t level) {
        if (g_GameMode) g_GameMode->GoToLevel(dt, level);
    };
    g_LevelLink.onHitEvent = [](int32_t id) -> int32_t { return g_GameMode ? g_GameMode->OnHitEvent(id) : 0; };
    g_LevelLink.setHudMessage = [](int32_t line, const char* text) {
        if (g_GameMode) g_GameMode->SetHudMessage(line, text);
    };
    g_LevelLink.showHudMessage = [](float seconds) {
        if (g_GameMode) g_GameMode->ShowHudMessage(seconds);
    };
    g_LevelLink.setDockIndex = [](int32_t index) {
        if (g_GameMode) g_GameMode->dockIndex = index;
    };
    g_LevelLink.foundKey = [](const char* name, int32_t show) {
        if (g_GameMode) g_GameMode->FoundKey(name, show);
    };
    g_LevelLink.startSequence = [](int32_t index) {
        if (g_GameMode) g_GameMode->StartSequence(index);
    };
    g_LevelLink.showMissionText = [](int32_t id) {
        if (g_GameMode) g_GameMode->ShowMissionText(id);
    };
    g_LevelLink.setWinchFound = [] {
        if (g_GameMode) g_GameMode->winchCollected = 1;
    };
    g_LevelLink.keyFound = [](int32_t index) -> int32_t {
        return g_GameMode && index >= 0 && index < GAME_KEY_COUNT ? g_GameMode->keys.entries[index].found : 0;
    };
    g_LevelLink.challengeActive = []() -> int32_t* { return g_GameMode ? &g_GameMode->challengeActive : nullptr; };
    g_LevelLink.breakCount = []() -> int32_t* { return g_GameMode ? &g_GameMode->challengeCount : nullptr; };
    g_LevelLink.towingVehicle = []() -> OBJECT* { return g_GameMode ? g_GameMode->vehicles[1] : nullptr; };
    g_LevelLink.weatherState = []() -> LevelWeatherState* {
        static LevelWeatherState state;
        if (!g_GameMode) return nullptr;
        state.thunderCountdown = &g_GameMode->thunderCountdown;
        state.rainSound = g_GameMode->rainSound;
        state.thunderSound = g_GameMode->thunderSound;
        return &state;
    };
    // The creatures: the zombies, and loaders that create nothing yet, in both tables.
    g_LevelLink.createTownsfolk = CreateTownsfolk;
    g_LevelLink.createDogs = CreateDogs;
    g_LevelLink.createGrubwells = CreateGrubwells;
    g_LevelLink.createChickens = CreateChickens;
    g_LevelLink.createMutants = CreateMutants;
    g_LevelLink.createMutantPacks = CreateMutantPacks;
    g_LevelLink.createRoadMutants = CreateRoadMutants;
    g_LevelLink.createCrocs = CreateCrocs;
    g_LevelLink.createZombies = CreateZombies;
    g_LevelLink.createAnimals = CreateAnimals;
    g_LevelLink.createHerds = CreateHerds;
    g_LevelLink.createSewerMutants = CreateSewerMutants;
    g_LevelLink.createConfederates = CreateConfederates;
    g_LevelLink.createCerebrus = [](SCENE* scene, const char* folder) { return CreateCerebrus(scene, folder, 0); };
    g_LevelLink.createDragonflys = CreateDragonflys;
    g_PlayLink = PlayLink{};
    g_PlayLink.createGuards = CreateGuards;
    g_PlayLink.createDeputies = CreateDeputies;
    g_PlayLink.createOrvane = CreateOrvane;
    g_PlayLink.createBoonder = CreateBoonder;
    g_PlayLink.createBoonderIdle = CreateBoonderIdle;
    g_PlayLink.createZanna = CreateZanna;
    g_PlayLink.createTownsfolk = CreateTownsfolk;
    g_PlayLink.createDogs = CreateDogs;
    g_PlayLink.createCerebrus = CreateCerebrus;
    g_PlayLink.createGoat = CreateGoat;
    g_PlayLink.createVoodoo = CreateVoodoo;
    g_PlayLink.createGrubwells = CreateGrubwells;
    g_PlayLink.createChickens = CreateChickens;
    g_PlayLink.createZombies = CreateZombies;
    g_PlayLink.createMutants = CreateMutants;
    g_PlayLink.createSewerMutants = CreateSewerMutants;
    g_PlayLink.createConfederates = CreateConfederates;
    g_PlayLink.createDNA = CreateDNA;
    g_PlayLink.createVelmira = CreateVelmira;
    g_PlayLink.sewerMutantCount = SewerMutantCount;
    g_PlayLink.guardsAllDown = GUARD::AllDown;
    g_PlayLink.elevatorGuardsDown = GUARD::ElevatorGuardsDown;
    g_PlayLink.zannaExists = ZannaExists;
    // The talking characters: the woman's scenes, and the conversation in progress.
    g_PlayLink.zannaGiveTruckKey = ZannaStartScene;
    g_PlayLink.talkingCharacter = TalkingCharacter;
    g_PlayLink.resetTalkingCharacter = ResetTalkingCharacter;
    // The in-game panels.
    g_PlayLink.createPanel = [](MANAGER* manager, int32_t id) -> InteractionMode* {
        switch (id) {
        case PANEL_PAUSE: return new (std::nothrow) PAUSE(manager, id, 1);
        case PANEL_INFO: return new (std::nothrow) INFO(manager, id, 1);
        case PANEL_CONFIRM: return new (std::nothrow) CONFIRM(manager, id, 1);
        case PANEL_LOADGAME: return new (std::nothrow) LOADGAME(manager, id, 1);
        case PANEL_OPTIONS: return new (std::nothrow) OPTIONS(manager, id, 1);
        // --- dev ---
        case PANEL_GARAGE: return new (std::nothrow) GARAGE(manager, id, 1);
        // --- devpages ---
        default: return CreateDeveloperPage(manager, id);
        }
    };
    // The panels' own arguments: the pause panel's death form, the map at its default place,
    // the confirm panel's offer; load game and options at their default places.
    g_PlayLink.showPanel = [](InteractionMode* panel, int32_t id, int32_t on, SCENE* scene, int32_t arg) -> int {
        switch (id) {
        case PANEL_PAUSE: return static_cast<PAUSE*>(panel)->OnActivate(on, scene, 0, 0, arg, 0);
        case PANEL_INFO: return static_cast<INFO*>(panel)->OnActivate(on, scene, -1, 0);
        case PANEL_CONFIRM: return static_cast<CONFIRM*>(panel)->OnActivate(on, scene, arg);
        case PANEL_LOADGAME: return static_cast<LOADGAME*>(panel)->OnActivate(on, scene, -1, -1);
        case PANEL_OPTIONS: return static_cast<OPTIONS*>(panel)->OnActivate(on, scene, -1, -1);
        // --- dev ---
        case PANEL_GARAGE: return static_cast<GARAGE*>(panel)->OnActivate(on, scene, 0, 0);
        // --- devpages ---
        default: return ShowDeveloperPage(panel, id, on, scene);
        }
    };
    g_PlayLink.panelShown = [](InteractionMode* panel, int32_t id) -> int32_t {
        switch (id) {
        case PANEL_PAUSE: return static_cast<PAUSE*>(panel)->shown;
        case PANEL_INFO: return static_cast<INFO*>(panel)->shown;
        case PANEL_OPTIONS: return static_cast<OPTIONS*>(panel)->shown;
        default: return 0;
        }
    };
    // --- labboss ---
    // The laboratory boss: its record for the sequences, the skip and the save-point restore.
    g_PlayLink.labBoss = LabBossRecord;
    g_PlayLink.restartLabBoss = RestartLabBoss;
    g_PlayLink.respawnLabBoss = RespawnLabBoss;
    g_LevelLink.labTubeActor = [](int32_t index) -> Actor* {
        LabBoss* boss = LabBossRecord();
        return boss && index >= 0 && index < LAB_BOSS_TUBES ? boss->tubes[index] : nullptr;
    };
    g_LevelLink.clearCreatureLists = ClearCreatureLists;
    // --- handover ---
    // The catapult pickup fits the catapult to the truck under control.
    g_LevelLink.showCatapult = [](OBJECT* vehicle, int32_t on) {
        if (vehicle && vehicle->kind == OBJECT_KIND_TRUCK) static_cast<TRUCK*>(vehicle)->ShowCatapult(on);
    };
    // --- swamp ---
    // The cross-hair of the controlled object's weapon: the PLAYER's weapon in hand or the
    // TRUCK's catapult, locked while its aim ray rests on a creature.
    g_EffectLink.reticleIcon = [](OBJECT* controlled) -> int32_t {
        if (controlled->kind == OBJECT_KIND_TRUCK) {
            const PlayerWeapon* catapult = static_cast<TRUCK*>(controlled)->catapultWeapon;
            return catapult ? catapult->type : EFFECT_NO_ICON;
        }
        PLAYER* player = FindPlayer();
        if (controlled != player || player->currentSlot < 0 || player->currentSlot >= WEAPON_COUNT)
            return EFFECT_NO_ICON;
        return player->weapons[player->currentSlot].type;
    };
    g_EffectLink.aimRayHitsCreature = AimRayHitsCreature;
    // --- effects ---
    // The velocity of an object's physics body: a car's chassis, else the object's own body.
    g_EffectLink.velocity = [](OBJECT* object) -> RwV3d {
        const RwpBody* body = object->body;
        if (object->GetType()->IsKindOf(CAR::StaticType())) {
            const RwpCar* car = static_cast<CAR*>(object)->physicsCar;
            body = car ? car->body : nullptr;
        }
        if (!body) return {0.0f, 0.0f, 0.0f};
        return {body->linearVelocity.x, body->linearVelocity.y, body->linearVelocity.z};
    };
    // The push the PLAYER gathered for its body's step; the vehicles gather none.
    g_EffectLink.forceAccumulator = [](OBJECT* object) -> RwV3d {
        if (!object || !object->GetType()->IsKindOf(PLAYER::StaticType())) return {0.0f, 0.0f, 0.0f};
        return static_cast<PLAYER*>(object)->force;
    };
}

}  // namespace

void ConnectGameLayers() {
    g_GameLink.gameMode = []() -> InteractionMode* { return g_GameMode; };
    g_GameLink.gameModeFields = [](InteractionMode* mode) -> GameModeLink* { return static_cast<GAMEMODE*>(mode); };
    g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
    g_GameLink.deleteGameMode = [] {
        // A game mode still holding its level (the program closes during play) tears the
        // level down first: its destructor leaves that to Deactivate.
        if (g_GameMode && g_GameMode->scene) g_GameMode->Deactivate();
        delete g_GameMode;
        g_GameMode = nullptr;
    };
    g_GameLink.createSplash = [](MANAGER* manager) -> InteractionMode* {
        return new (std::nothrow) SPLASH(manager, 0, InteractionMode::FLAG_ACTIVE);
    };
    // The front end's scenes are the level layer's scene with no level: an empty world, the
    // cameras and the 2D layer, without physics, effects, lights, objects or loading bar.
    g_MenuSceneCalls.create = []() -> SCENE* {
        SCENE* scene = new (std::nothrow) SCENE();
        if (scene && !scene->Create(nullptr, 0, 0, 0, 0, 0, 0, 0)) {
            delete scene;
            return nullptr;
        }
        return scene;
    };
    g_MenuSceneCalls.destroy = [](SCENE* scene) { delete scene; };
    // The player's and the game mode's share of a profile save.
    g_GameLink.copyLiveState = [](PlayerProfile* profile) -> int {
        PLAYER* player = g_GameMode ? FindPlayer() : nullptr;
        if (!player) return 0;
        player->CopyToProfile(profile);
        // The keys found so far: a reload sets the key table from these.
        static_assert(GAME_KEY_COUNT == sizeof(profile->keysFound) / sizeof(profile->keysFound[0]));
        for (int32_t i = 0; i < GAME_KEY_COUNT; ++i)
            profile->keysFound[i] = g_GameMode->keys.entries[i].found;
        return 1;
    };
    g_GameLink.createCameraManager = CreateCameraManager;
    g_GameLink.destroyCameraManager = DestroyCameraManager;
    ConnectLevelLayer();
    ConnectGameMode();
    // --- hud ---
    // A quick kill may bring a taunt from the player character.
    g_WeaponCalls.killTaunt = [] {
        if (g_GameMode) g_GameMode->KillTaunt();
    };
    // --- scenery ---
    // The scenery props' loaders, and the game mode's side of the security cameras.
    g_LevelLink.createProceduralObjects = CreateProceduralObjects;
    g_LevelLink.createCoronaObjects = CreateCoronaObjects;
    g_LevelLink.createAnimateObjects = CreateAnimateObjects;
    g_LevelLink.createSmokerObjects = CreateSmokerObjects;
    g_LevelLink.createDynamicObjects = CreateDYNAMICOBJECTs;
    g_LevelLink.createCorns = CreateCORNs;
    g_LevelLink.createSecurityCams = CreateSecurityCams;
    g_LevelLink.createAlarms = CreateALARMs;
    g_PlayLink.createANIMTESTERs = [](SCENE* scene, const char* folder, int32_t) {
        return CreateANIMTESTERs(scene, folder);
    };
    g_LevelLink.nearestCamDistance = []() -> float* { return g_GameMode ? &g_GameMode->securityCamDistance : nullptr; };
    g_LevelLink.currentSecurityCam = []() -> OBJECT** { return g_GameMode ? &g_GameMode->securityCam : nullptr; };
    g_LevelLink.justReset = []() -> int32_t { return g_GameMode ? g_GameMode->flushInputRequest : 0; };
    g_LevelLink.gadgetOn = []() -> int32_t {
        PLAYER* player = g_GameMode ? FindPlayer() : nullptr;
        return player ? player->gadgetOn : 0;
    };
    g_LevelLink.hidePlayer = [](int32_t hide) {
        PLAYER* player = g_GameMode ? FindPlayer() : nullptr;
        if (!player) return;
        if (hide)
            player->Hide();
        else
            player->Show();
    };
    g_LevelLink.removeCoronasOfFrame = [](RwFrame* frame) {
        if (gCoronas) static_cast<Coronas*>(gCoronas)->RemoveFrame(frame);
    };
}
