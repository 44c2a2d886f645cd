// PICKUPS: the collectable items of a level (weapons, keys, maps and clues, moonshine,
// jerky, the winch, the truck's catapult), placed from the level's pickup folders or
// dropped at run time (weapons, keycards). Touching one hands its kind to the player.
#pragma once

#include <cstdint>

#include "engine/core/rw_rgba.h"
#include "game/level/object.h"

constexpr int32_t OBJECT_KIND_PICKUPS = 40;

// Pickup kinds with effects of their own.
constexpr int32_t PICKUP_KIND_CLUE = 0;
constexpr int32_t PICKUP_KIND_KEY = 1;
constexpr int32_t PICKUP_KIND_KEYCARD = 2;
constexpr int32_t PICKUP_KIND_MOONSHINE = 4;
constexpr int32_t PICKUP_KIND_LIGHTER = 6;
constexpr int32_t PICKUP_KIND_WINCH = 17;
constexpr int32_t PICKUP_KIND_CATAPULT = 18;
constexpr int32_t PICKUP_KIND_GAME_RIFLE = 19;

constexpr float PICKUP_NEAR_CAMERA = 50.0f;
constexpr float PICKUP_GLOW_RANGE = 200.0f;
constexpr float PICKUP_GLOW_SCALE = 5.0f;
constexpr int32_t PICKUP_GLOW_DEF = 19;
constexpr float PICKUP_BOX_MARGIN = 1.0f;
constexpr int32_t PICKUP_MAP_FLAGS = 5;
constexpr float PICKUP_MESSAGE_SECONDS = 5.0f;
constexpr int32_t MANSION_KEY_EVENT = 107;
constexpr int32_t WINCH_SEQUENCE = 7;
constexpr int32_t MOONSHINE_SAVE_POINT = 3;
constexpr int32_t MOONSHINE_MISSION_TEXT = 5;
constexpr int32_t GAME_RIFLE_SLOT = 3;
// The catapult folder is loaded only before this save point.
constexpr int32_t CATAPULT_LAST_SAVE_POINT = 10;

// One row of the keyword table: the first keyword found in a source names the item.
struct PickupKeyword {
    const char* keyword;
    const char* model;
    int32_t kind;
    RwRGBA glow;
};

// The row of the first keyword the source holds, or null.
const PickupKeyword* FindPickupKeyword(const char* source);
// The glow colour of a kind (the keycard's for kind 2, red for a kind no row has).
RwRGBA PickupGlowColour(int32_t kind);

class PICKUPS : public OBJECT {
public:
    int32_t PickupKind;
    int32_t shared;           // 1 when the pickup wraps an atomic it does not own
    RwAtomic* wrappedAtomic;  // a dropped weapon's atomic, else null
    int32_t reserved;
    int32_t mapNumber;  // 1..4 for a map whose item name holds that digit, else 0
    RootModel* model;   // the shared model the pickup is a clone of, or null

    explicit PICKUPS(SCENE* scene);
    ~PICKUPS() override;

    BW_DECLARE_TYPE();

    using OBJECT::CreateFromModel;
    // A placed pickup at the placement clump stored at the path; an absent item name
    // means the keyword source. 1, or 0 when it cannot be made.
    virtual int32_t CreateFromModel(const char* path, const char* keywordSource, const char* itemName);
    virtual int32_t CreateKeyCard(const RwMatrix* matrix, int32_t kind);
    virtual int32_t CreateAt(RwAtomic* atomic, int32_t kind);
    int32_t Update(float dt) override;
    void Respawn() override;

    // Collects the pickup when its item name is the name, in any case: 1, else 0.
    int32_t CollectIfNamed(const char* itemName, int32_t show);

    static void CollectByName(const char* itemName);
    static void RemoveByName(const char* itemName);
    static void SpawnKey(const char* itemName);

private:
    void LeaveWorld();
    void EnterWorld();
    int32_t InWorld() const;
    void Collect(OBJECT* controlled);
    void BoxAroundModel(RwClump* model, int32_t addPosition);
};

extern PointerArray<PICKUPS*> g_Pickups;

// Creates the placed pickups of the object folder's pickup folders. 1.
int CreatePickups(SCENE* scene, const char* objectFolder);
