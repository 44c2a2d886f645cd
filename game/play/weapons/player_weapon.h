// PlayerWeapon: one weapon instance. The PLAYER holds one per weapon type, and every armed
// non-player shooter fills one for its own weapon; the firing and projectile code read it.
#pragma once

#include <cstdint>

#include "engine/core/rw_math.h"
#include "game/play/weapons/weapon_def.h"

class Actor;
class SCENE;
struct RwAnimAnimation;
struct RwAtomic;
struct RwClump;
struct RwFrame;
struct SoundRecord;
struct TargetRecord;

constexpr int32_t WEAPON_BOLT_COUNT = 8;
constexpr int32_t WEAPON_BUTTON_COUNT = 4;
// The index of an animation role whose file is missing.
constexpr int32_t WEAPON_ANIM_NONE = -3;

// One animation role: the animation and its index in the actor's list.
struct WeaponAnim {
    RwAnimAnimation* anim;
    int32_t index;
};

struct PlayerWeapon {
    Actor* actor;  // the weapon model, owned; null when it failed
    int32_t active;
    int32_t Clips;        // spare clips
    int32_t CurrentClip;  // rounds in the loaded clip
    char name[WEAPON_NAME_SIZE];
    int32_t owned;
    int32_t loaded;
    RwFrame* eyeFrame;
    RwFrame* muzzleFrame;
    RwFrame* muzzleFrame2;  // second barrel, or null
    float shootDistance;
    int32_t hasTracer;
    SoundRecord* shootSound;
    SoundRecord* shootSound1;
    SoundRecord* reloadSound;
    SoundRecord* shellSound;
    WeaponAnim idle, idle2;
    WeaponAnim fire, fire2, fire3, fire4;
    WeaponAnim reload, reload2;
    WeaponAnim stow, draw, stow2, draw2;
    WeaponAnim breathe;
    WeaponAnim eject, eject2;
    WeaponAnim button[WEAPON_BUTTON_COUNT];
    int32_t type;
    SCENE* scene;
    RwAtomic* heldAtomic;
    RwFrame* heldFrame;
    RwFrame* boltFrames[WEAPON_BOLT_COUNT];
    RwFrame* boltFreeFrames[WEAPON_BOLT_COUNT];
    RwAtomic* boltAtomics[WEAPON_BOLT_COUNT];
    int32_t boltFired[WEAPON_BOLT_COUNT];
    int32_t nextBolt;
    RwFrame* needleFrame;
    RwFrame* needleFreeFrame;
    // Firing.
    RwClump* ownerClump;  // non-player shooters: their own clump
    int32_t headshot;
    float flameTimer;
    // Projectiles: the aim the shooter set and what the catapult carries.
    int32_t aimed;
    RwV3d aimDirection;
    RwV3d aimPoint;
    RwClump* carriedClump;
    TargetRecord* carriedTarget;
    // --- player2 ---
    float damageScale;   // 1.0; 3.0 for a power blow of the fists or bat
    int32_t ejectCount;  // rifle shots since the last long eject
    uint32_t thrown;     // a thrown weapon has left the hand
};

// Moonshine and ammunition are not used up (a hidden key sequence toggles it).
extern int32_t g_InfiniteSupplies;
