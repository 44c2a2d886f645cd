// The game mode's actors: the player's doubles (on foot, at the wheel, in the boat, in
// the jeep), the sheriff who drives the jeep and the seated passenger. A model or an
// animation that does not load is logged and never stops the level load; a missing
// animation takes no index, so the later ones move down.
#include <cstdio>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "game/level/actor.h"
#include "game/level/level_index.h"
#include "game/play/gamemode.h"

namespace {

constexpr const char* PLAYER_ANM_ERROR = "Error loading player anm";

// A player double: allocated and loaded from the folder; a failed model leaves no actor.
Actor* LoadDouble(SCENE* scene, const char* folder, const char* model, const char* const* anims, int count) {
    Actor* actor = new (std::nothrow) Actor(scene);
    if (!actor) return nullptr;
    if (!actor->Load(folder, model)) {
        delete actor;
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        if (!actor->AddAnim(anims[i])) Log("%s", PLAYER_ANM_ERROR);
    }
    return actor;
}

// The sheriff and the passenger: a failed model keeps the actor (without a model; its
// users test for one) and its animations are still tried.
Actor* LoadCharacter(SCENE* scene, const char* folder, const char* model, const char* const* anims, int count,
                     const char* kind) {
    Actor* actor = new (std::nothrow) Actor(scene);
    if (!actor) {
        Log("Could not allocate %s %s", kind, folder);
        return nullptr;
    }
    if (!actor->Load(folder, model)) Log("Could not Create Actor %s", folder);
    for (int i = 0; i < count; ++i) {
        if (!actor->AddAnim(anims[i])) Log("Could not add Actor %s", folder);
    }
    return actor;
}

constexpr const char* PLAYER_ANIMS[] = {"death.anm"};
constexpr const char* DRIVER_ANIMS[] = {"truckstand.anm", "truckdrive.anm", "truckin.anm", "truckout.anm"};
constexpr const char* BOAT_ANIMS[] = {"swampboatdrive.anm", "swampboatmountleft.anm", "swampboatmountright.anm"};
constexpr const char* JEEP_ANIMS[] = {"jeepidle.anm", "jeepwave.anm", "jeepin.anm", "jeepout.anm"};
constexpr const char* SHERIFF_ANIMS[] = {"drivelook.anm", "driveleft.anm", "driveright.anm", "drivetalka.anm",
                                         "drivertalkb.anm"};
constexpr const char* PASSENGER_ANIMS[] = {"sit.anm"};

template <int N>
constexpr int Count(const char* const (&)[N]) {
    return N;
}

}  // namespace

int32_t GAMEMODE::LoadActors() {
    const char* models = g_Manager ? g_Manager->modelsFolder : "";
    char tobrin[1100], orvane[1100], velmira[1100];
    std::snprintf(tobrin, sizeof(tobrin), "%s\\Tobrin\\", models);
    std::snprintf(orvane, sizeof(orvane), "%s\\Orvane\\", models);
    std::snprintf(velmira, sizeof(velmira), "%s\\velmira\\", models);

    playerActor = LoadDouble(scene, tobrin, "base.dff", PLAYER_ANIMS, Count(PLAYER_ANIMS));
    driverActor = LoadDouble(scene, tobrin, "truckbase.dff", DRIVER_ANIMS, Count(DRIVER_ANIMS));
    boatDriverActor = LoadDouble(scene, tobrin, "swampboatbase.dff", BOAT_ANIMS, Count(BOAT_ANIMS));
    jeepActor = LoadDouble(scene, tobrin, "jeepbase.dff", JEEP_ANIMS, Count(JEEP_ANIMS));
    sheriffActor = LoadCharacter(scene, orvane, "drivebase.dff", SHERIFF_ANIMS, Count(SHERIFF_ANIMS), "DriveActor");
    passengerActor = LoadCharacter(scene, velmira, "base.dff", PASSENGER_ANIMS, Count(PASSENGER_ANIMS), "VelmiraActor");
    BuildSequences(g_LevelIndex);
    return 1;
}
