// PLAYER::CreateWeapons: a weapon instance built from the weapon's model folder.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/level/actor.h"
#include "game/level/env_map_frame.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/weapon_model.h"

namespace {

// The word the gadget's screen texture name contains.
constexpr const char* GADGET_SCREEN_WORD = "screen";

RwFrame* MakeFreeFrame() {
    RwFrame* frame = RwFrameCreate();
    if (frame) RwFrameSetIdentity(frame);
    return frame;
}

// Moves an atomic of the model onto a root frame of its own, so that the weapon code can
// place it apart from the model; the model's frame is kept for putting it back.
RwFrame* FreeAtomic(RwAtomic* atomic, RwFrame** modelFrame) {
    *modelFrame = RwAtomicGetFrame(atomic);
    RwFrame* free = MakeFreeFrame();
    if (free) RwAtomicSetFrame(atomic, free);
    return free;
}

void DestroyFreeFrame(RwFrame** frame) {
    if (*frame) RwFrameDestroy(*frame);
    *frame = nullptr;
}

// Takes the model away from a weapon that cannot be used: the actor with its clump, the
// frames the atomics were moved onto, and every pointer into them.
void UnloadWeaponModel(PlayerWeapon* weapon) {
    delete weapon->actor;
    weapon->actor = nullptr;
    for (int32_t i = 0; i < WEAPON_BOLT_COUNT; ++i) {
        DestroyFreeFrame(&weapon->boltFreeFrames[i]);
        weapon->boltFrames[i] = nullptr;
        weapon->boltAtomics[i] = nullptr;
    }
    DestroyFreeFrame(&weapon->needleFreeFrame);
    weapon->needleFrame = nullptr;
    weapon->heldAtomic = nullptr;
    weapon->heldFrame = nullptr;
    weapon->eyeFrame = nullptr;
    weapon->muzzleFrame = weapon->muzzleFrame2 = nullptr;
    weapon->loaded = 0;
    weapon->owned = 0;
}

void ReleaseGadgetScreen() {
    if (g_GadgetScreenTexture) RwTextureDestroy(g_GadgetScreenTexture);
    g_GadgetScreenTexture = nullptr;
    g_GadgetScreenMaterial = nullptr;
}

// Adds one animation file to the actor and fills the role: the animation and its index
// in the actor's list, or null and WEAPON_ANIM_NONE when the file did not load.
void LoadRole(Actor* actor, const char* file, WeaponAnim* role, WeaponAnim* twin = nullptr) {
    const int32_t index = actor->anims.count;
    if (actor->AddAnim(file)) {
        role->anim = actor->anims.data[index];
        role->index = index;
        if (twin) *twin = *role;
    }
}

void ClearRole(WeaponAnim* role) {
    role->anim = nullptr;
    role->index = WEAPON_ANIM_NONE;
}

SoundRecord* LoadWeaponSound(int32_t type, const char* base, const char* fallbackExtension) {
    if (!g_SoundSystem) return nullptr;
    char name[256];
    std::snprintf(name, sizeof(name), "weapon%i\\%s.wav", type, base);
    SoundRecord* sound = g_SoundSystem->LoadSound(name, SOUND_CATEGORY_WEAPON, nullptr);
    if (!sound && fallbackExtension) {
        std::snprintf(name, sizeof(name), "weapon%i\\%s%s", type, base, fallbackExtension);
        sound = g_SoundSystem->LoadSound(name, SOUND_CATEGORY_WEAPON, nullptr);
    }
    return sound;
}

// The gadget's screen: a camera-texture copy of the screen picture that the recording
// code draws into, and the needle on a frame of its own. 0 when the gadget cannot work.
int32_t SetUpGadget(PlayerWeapon* weapon, RwClump* clump) {
    MaterialSearch search = {nullptr, nullptr, GADGET_SCREEN_WORD, 0};
    RwClumpForAllAtomics(clump, FindScreenMaterialCB, &search);
    SCENE* scene = weapon->scene;
    if (!search.material || !search.texture || !scene || !scene->hasSecurityCams) {
        g_GadgetScreenTexture = nullptr;
        g_GadgetScreenMaterial = nullptr;
        return 0;
    }
    RwRaster* source = RwTextureGetRaster(search.texture);
    RwRaster* raster = source ? RwRasterCreate(source->width, source->height, 0, rwRASTERTYPECAMERATEXTURE) : nullptr;
    g_GadgetScreenTexture = raster ? RwTextureCreate(raster) : nullptr;
    if (!g_GadgetScreenTexture) {
        if (raster) RwRasterDestroy(raster);
        Log("Error rendering main texture raster to decal raster");
        return 0;
    }
    RwRasterPushContext(raster);
    if (!RwRasterRender(source, 0, 0)) Log("Error rendering main texture raster to decal raster");
    RwRasterPopContext();
    g_GadgetScreenMaterial = search.material;
    RwAtomic* needle = FindAtomicByName(clump, "needle");
    if (!needle) return 0;
    weapon->needleFreeFrame = FreeAtomic(needle, &weapon->needleFrame);
    return 1;
}

}  // namespace

int32_t PLAYER::CreateWeapons(PlayerWeapon* weapon) {
    // A new weapon set ends the hidden key sequence's infinite supplies.
    g_InfiniteSupplies = 0;
    if (!weapon) return 0;
    const int32_t type = weapon->type;
    const WeaponDef* row = WeaponDefAt(type);
    char base[1024];
    std::snprintf(base, sizeof(base), "%s\\Weapons\\", g_Manager ? g_Manager->modelsFolder : ".");
    std::memcpy(weapon->name, row->Name, sizeof(weapon->name));
    SCENE* scene = g_GameMode ? g_GameMode->scene : this->scene;

    // 2. The model.
    char folder[1100];
    std::snprintf(folder, sizeof(folder), "%sWeapon%i\\", base, type);
    weapon->actor = new (std::nothrow) Actor(scene);
    if (!weapon->actor || !weapon->actor->Load(folder, "Base.dff")) {
        Log("CreateWeapons: Could not load %sBase.dff", folder);
        UnloadWeaponModel(weapon);
        return 0;
    }
    Actor* actor = weapon->actor;
    RwClump* clump = actor->clump;

    // 3. Held objects.
    if (std::strstr(weapon->name, "crossbow")) {
        weapon->nextBolt = 0;
        for (int32_t i = 0; i < WEAPON_BOLT_COUNT; ++i) {
            char boltName[32];
            std::snprintf(boltName, sizeof(boltName), "Bolt0%i", i + 1);
            RwAtomic* bolt = FindAtomicByName(clump, boltName);
            weapon->boltAtomics[i] = bolt;
            weapon->boltFrames[i] = nullptr;
            weapon->boltFreeFrames[i] = bolt ? FreeAtomic(bolt, &weapon->boltFrames[i]) : nullptr;
            if (bolt) weapon->boltFired[i] = 0;
        }
    } else {
        const char* held = nullptr;
        if (std::strstr(weapon->name, "dynamite"))
            held = "dynamite";
        else if (std::strstr(weapon->name, "moonshine"))
            held = "Jug";
        else if (std::strstr(weapon->name, "porkchop"))
            held = "TreatBag";
        weapon->heldAtomic = held ? FindAtomicByName(clump, held) : nullptr;
        weapon->heldFrame = weapon->heldAtomic ? RwAtomicGetFrame(weapon->heldAtomic) : nullptr;
    }

    // 4. Roles, copies of the row and the clip counts.
    for (WeaponAnim* role : {&weapon->idle, &weapon->idle2, &weapon->fire, &weapon->fire2, &weapon->fire3,
                             &weapon->fire4, &weapon->reload, &weapon->reload2, &weapon->stow, &weapon->draw,
                             &weapon->stow2, &weapon->draw2, &weapon->breathe, &weapon->eject, &weapon->eject2})
        ClearRole(role);
    for (WeaponAnim& role : weapon->button)
        ClearRole(&role);
    weapon->shootDistance = row->ShootDistance;
    weapon->hasTracer = row->HasTracer;
    if (type == WEAPON_FISTS || type == WEAPON_BAT) {
        weapon->Clips = WEAPON_UNLIMITED_CLIPS;
        weapon->CurrentClip = WEAPON_UNLIMITED_ROUNDS;
    } else if (type == WEAPON_MOONSHINE || type == WEAPON_PASSENGER_GUN) {
        weapon->Clips = row->NumClips - 1;
        weapon->CurrentClip = row->AmmoPerClip;
    } else {
        weapon->Clips = 0;
        weapon->CurrentClip = 0;
    }
    weapon->active = 1;
    weapon->loaded = 1;
    weapon->owned = 0;
    weapon->scene = scene;

    // 5. Animation roles; each file that loads takes the next index.
    LoadRole(actor, "Idle.anm", &weapon->idle);
    LoadRole(actor, "Idle1.anm", &weapon->idle2);
    LoadRole(actor, "Fire.anm", &weapon->fire);
    LoadRole(actor, "Fire1.anm", &weapon->fire2);
    LoadRole(actor, "Fire2.anm", &weapon->fire3);
    LoadRole(actor, "Fire3.anm", &weapon->fire4);
    LoadRole(actor, "reload.anm", &weapon->reload);
    LoadRole(actor, "reload1.anm", &weapon->reload2);
    LoadRole(actor, "stow.anm", &weapon->stow, &weapon->draw);
    LoadRole(actor, "stow1.anm", &weapon->stow2, &weapon->draw2);
    LoadRole(actor, "breathe.anm", &weapon->breathe);
    LoadRole(actor, "eject.anm", &weapon->eject);
    LoadRole(actor, "eject1.anm", &weapon->eject2);

    // 6. The recording gadget.
    if (type == WEAPON_GADGET) {
        for (int32_t i = 0; i < WEAPON_BUTTON_COUNT; ++i) {
            char file[32];
            std::snprintf(file, sizeof(file), "button%i.anm", i + 1);
            LoadRole(actor, file, &weapon->button[i]);
        }
        if (!SetUpGadget(weapon, clump)) {
            Log("CreateWeapons: Weapon%i has no working screen", type);
            ReleaseGadgetScreen();
            UnloadWeaponModel(weapon);
            return 0;
        }
    }

    // 7. Sounds; a file that does not load leaves a null handle.
    weapon->shootSound = LoadWeaponSound(type, "shoot", ".smx");
    weapon->shootSound1 = LoadWeaponSound(type, "shoot1", ".smx");
    weapon->reloadSound = LoadWeaponSound(type, "reload", nullptr);
    weapon->shellSound = LoadWeaponSound(type, "shell", nullptr);

    // 8 and 9. Eye and muzzle: the camera and every shot read them, so a weapon without
    // them is not kept.
    RwAtomic* eyeBox = FindAtomicByName(clump, "EyeBox");
    RwFrame* eye = eyeBox && RwAtomicGetFrame(eyeBox) ? RwFrameCreate() : nullptr;
    RwAtomic* muzzle = FindAtomicByName(clump, type == WEAPON_BAT ? "BaseballBat" : "GunPoint0");
    if (!eye || !muzzle || !RwAtomicGetFrame(muzzle)) {
        Log("CreateWeapons: Weapon%i has no %s", type, !eye ? "EyeBox" : "muzzle");
        if (eye) RwFrameDestroy(eye);
        if (type == WEAPON_GADGET) ReleaseGadgetScreen();
        UnloadWeaponModel(weapon);
        return 0;
    }
    RwFrameSetIdentity(eye);
    RwMatrixUpdate(RwFrameGetMatrix(eye));
    RwFrameAddChild(RwAtomicGetFrame(eyeBox), eye);
    weapon->eyeFrame = eye;
    weapon->muzzleFrame = RwAtomicGetFrame(muzzle);
    RwAtomic* second = FindAtomicByName(clump, "GunPoint01");
    weapon->muzzleFrame2 = second ? RwAtomicGetFrame(second) : nullptr;

    // 10. Shiny parts reflect the scene's environment.
    RwClumpForAllAtomics(clump, SetAtomicEnvMapFrame, nullptr);
    return 1;
}
