/*
 * Holds the helpers that talking characters share. LoadTalkers scans a folder, and TalkerFound
 * makes and creates one object per file through the loader's callbacks. A create callback goes
 * through TalkReadPlacement, TalkBuildActor, TalkTakeActor and TalkFinishCreate in that order,
 * with TalkFreeActor to undo a failure. The remaining helpers wrap sounds, animations, weapons and
 * the game mode, and do nothing or return a neutral value when the object behind them is absent.
 */
#include "game/creatures/talking_character.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_clump.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/level/object.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"

namespace {

// Lowers A to Z only and cuts to fit: "ABCDE" into 4 bytes gives "abc". Null gives an empty
// string. The size must be at least 1, since the terminator is written in any case.
void LowerInto(char* out, size_t size, const char* in) {
    size_t i = 0;
    for (; in && in[i] && i + 1 < size; ++i) {
        const char c = in[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    out[i] = '\0';
}

// What the loader's scan hands on to each file.
struct TalkScan {
    SCENE* scene;
    const TalkLoader* loader;
    int32_t created;
};

void TalkerFound(const char* path, const char*, void* data) {
    auto* scan = static_cast<TalkScan*>(data);
    const TalkLoader& l = *scan->loader;
    OBJECT* object = l.make(scan->scene);
    if (!object) return;
    char actorFolder[1024];
    std::snprintf(actorFolder, sizeof(actorFolder), "%s\\%s\\", g_Manager ? g_Manager->modelsFolder : "",
                  l.actorFolder);
    // Discarded before the instance pointer is set, so that pointer never receives an object whose
    // creation failed.
    if (!l.create(object, actorFolder, path, l.name)) {
        DiscardCreature(object);
        return;
    }
    object->kind = OBJECT_KIND_HUMAN;
    // With several files the last one created stays registered.
    if (l.instance) *l.instance = object;
    // Runs after kind and instance are set, so the callback can rely on both.
    if (l.created) l.created(object);
    ++scan->created;
}

}  // namespace

int32_t TalkReadPlacement(OBJECT* object, const char* actorFolder, const char* modelPath, const char* className,
                          RwMatrix* placement) {
    if (!object || !modelPath) return 0;
    // The name field takes the actor folder, and the folder field takes the lower-cased model
    // path. Both are filled even if reading the placement then fails.
    std::snprintf(object->name, sizeof(object->name), "%s", actorFolder ? actorFolder : "");
    LowerInto(object->folder, sizeof(object->folder), modelPath);
    float extents[3] = {};
    if (!ReadPlacement(modelPath, placement, extents)) return 0;
    Log("Creating %s", className);
    return 1;
}

// The caller owns the result. A failed load or animation is only logged and the actor is still
// returned, so TalkTakeActor is the step that catches a missing clump. The position in anims is
// the index later given to PlayAnim.
Actor* TalkBuildActor(SCENE* scene, const char* folder, const char* file, const char* const* anims, int32_t count,
                      const char* what) {
    char images[300];
    std::snprintf(images, sizeof(images), "%s\\", g_Manager ? g_Manager->texturesFolder : "");
    // Set before Load so that textures are looked up in this folder; the path is global and stays
    // set afterwards.
    RwImageSetPath(images);
    Actor* actor = new (std::nothrow) Actor(scene);
    if (!actor) {
        Log("Could not allocate %s %s", what, folder);
        return nullptr;
    }
    if (!actor->Load(folder, file)) Log("Could not Create Actor %s", folder);
    for (int32_t i = 0; i < count; ++i) {
        if (!actor->AddAnim(anims[i])) Log("Could not add Actor %s", folder);
    }
    return actor;
}

void TalkDropOntoGround(const SCENE* scene, RwMatrix* matrix) {
    const RwV3d top = {matrix->pos.x, matrix->pos.y + TALK_GROUND_ABOVE, matrix->pos.z};
    const RwV3d bottom = {matrix->pos.x, matrix->pos.y - TALK_GROUND_BELOW, matrix->pos.z};
    NearestTriangle ground = {};
    // The seed doubles as the "no hit" value: only a smaller result means ground was found.
    // Otherwise the height stays as placed.
    if (ProbeLine(CreatureCollisionWorld(scene), &top, &bottom, TALK_GROUND_SEED, &ground) < TALK_GROUND_SEED) {
        matrix->pos.y = ground.point.y;
    }
}

// The checks come before any change, so a 0 leaves the object untouched. On success the object
// only borrows the clump and frame; the actor still owns them.
int32_t TalkTakeActor(OBJECT* object, Actor* actor, const RwMatrix* placement) {
    if (!actor || !actor->clump || !RwClumpGetFrame(actor->clump)) {
        Log("No Clump");
        return 0;
    }
    object->clump = actor->clump;
    object->frame = RwClumpGetFrame(actor->clump);
    RwMatrix matrix = *placement;
    TalkDropOntoGround(object->scene, &matrix);
    RwMatrixUpdate(&matrix);
    *RwFrameGetMatrix(object->frame) = matrix;
    // The matrix was written straight into the frame, so the frame has to be told that it changed.
    FrameMatrixChanged(object->frame);
    // Both copies hold the grounded position, not the marker's original height.
    object->startMatrix = matrix;
    object->savedMatrix = matrix;
    return 1;
}

// Call it last, once the actor is attached, because it puts the object on the update list.
void TalkFinishCreate(OBJECT* object, const char* modelPath) {
    object->enabled = 1;
    object->AddToUpdateList(1);
    Log("Created Animate Point Object %s", modelPath);
}

// May be called twice, as a failed Create followed by the destructor does: the second call finds a
// null actor. The object's pointers are cleared even when there was no actor.
void TalkFreeActor(OBJECT* object, Actor** actor) {
    if (actor && *actor) {
        (*actor)->RemoveFromWorld();
        delete *actor;
        *actor = nullptr;
    }
    // The actor owned the model: the object must not free it again.
    if (object) {
        object->clump = nullptr;
        object->frame = nullptr;
    }
}

void TalkLogDestroyed(const OBJECT* object) { Log("Destroyed Animate Object %i", object ? object->listIndex : -1); }

SoundRecord* TalkLoadPositional(const char* name, float distanceScale) {
    if (!g_SoundSystem || !name) return nullptr;
    char buffer[260];
    // Names longer than 259 characters are cut.
    std::snprintf(buffer, sizeof(buffer), "%s", name);
    SoundRecord* record = g_SoundSystem->LoadPositionalSound(buffer);
    if (record) record->distanceScale = distanceScale;
    return record;
}

SoundRecord* TalkLoadPlain(const char* name, int32_t category) {
    if (!g_SoundSystem || !name) return nullptr;
    char buffer[260];
    std::snprintf(buffer, sizeof(buffer), "%s", name);
    return g_SoundSystem->LoadSound(buffer, category, nullptr);
}

// The caller's pointer is cleared even without a sound system, so it cannot be used again later.
void TalkFreeSound(SoundRecord** sound) {
    if (!sound) return;
    if (*sound && g_SoundSystem) g_SoundSystem->DestroySound(*sound);
    *sound = nullptr;
}

void TalkRestartAt(SoundRecord* sound, const RwV3d* point) {
    if (!sound || !g_SoundSystem || !point) return;
    RwV3d at = *point;
    g_SoundSystem->RestartAt(sound, &at);
}

void TalkRestart(SoundRecord* sound) {
    if (sound && g_SoundSystem) g_SoundSystem->Restart(sound, 0);
}

void TalkPlay(SoundRecord* sound) {
    if (sound && g_SoundSystem) g_SoundSystem->Play(sound, 0);
}

void TalkPlayAt(SoundRecord* sound, const RwV3d* point) {
    if (!sound || !g_SoundSystem || !point) return;
    // A sound already playing is left to go on, so this can be called repeatedly without
    // restarting it, unlike TalkRestartAt.
    if (g_SoundSystem->IsPlaying(sound)) return;
    RwV3d at = *point;
    g_SoundSystem->PlayAt(sound, &at);
}

void TalkStop(SoundRecord* sound) {
    if (sound && g_SoundSystem) g_SoundSystem->Stop(sound);
}

void TalkPlayLooping(Actor* actor, int32_t anim) {
    if (!actor) return;
    actor->PlayAnim(anim);
    actor->SetLoop(1);
}

void TalkPlayHeld(Actor* actor, int32_t anim) {
    if (!actor) return;
    actor->PlayAnim(anim);
    actor->HoldLastFrame();
}

// Jumps to the end at 1.0, runs backwards from there and stops on the first frame.
void TalkPlayReversed(Actor* actor, int32_t anim) {
    if (!actor) return;
    actor->PlayAnim(anim);
    actor->SetAnimPosition(1.0f);
    actor->PlayReverse(1);
    actor->HoldFirstFrame();
}

// Goes with TalkPlayHeld: 1 needs this animation to be the current one and held on its last frame,
// so it gives 0 once another has taken over.
int32_t TalkAnimFinished(const Actor* actor, int32_t anim) {
    return actor && actor->currentAnimIndex == anim && actor->heldLast ? 1 : 0;
}

int LoadTalkers(SCENE* scene, const char* folder, const TalkLoader& loader) {
    Log("%s", loader.logLine);
    // Cleared before the scan, so a level without this character leaves no pointer from the
    // previous one.
    if (loader.instance) *loader.instance = nullptr;
    TalkScan scan = {scene, &loader, 0};
    const int32_t files = ScanCreatureFolder(loader.loader, folder, loader.subfolder, "*.dff", TalkerFound, &scan);
    // Counts files found, not characters created: a file whose creation failed still gives 1.
    return files > 0 ? 1 : 0;
}

// Gives out at most one entry per call, in order. With times 1 and 3 and a clock at 3.5, three
// calls return 0, 1 and -1. A clock exactly on a time does not trigger it yet. With falling set,
// the clock counts down and has to drop below the time.
int32_t TalkTimeline::Next(const float* times, int32_t count, float clock, int32_t falling) {
    if (cursor < 0 || cursor >= count) return -1;
    const float t = times[cursor];
    if (falling ? !(clock < t) : !(clock > t)) return -1;
    return cursor++;
}

GAMEMODE* TalkMode() { return g_GameMode; }

PLAYER* TalkPlayer() { return g_GameMode ? g_GameMode->player : nullptr; }

OBJECT* TalkControlled() { return g_GameMode ? g_GameMode->Controlled() : nullptr; }

int32_t TalkPlayerDown() {
    const PLAYER* player = TalkPlayer();
    return player && (player->dying || player->dead) ? 1 : 0;
}

// Without an object or frame this is the origin, which callers cannot tell from a real position
// there.
RwV3d TalkPosition(const OBJECT* object) {
    return object && object->frame ? RwFrameGetMatrix(object->frame)->pos : RwV3d{0.0f, 0.0f, 0.0f};
}

RwV3d TalkCameraPosition(const OBJECT* object) {
    const SCENE* scene = object ? object->scene : nullptr;
    if (scene && scene->camera && RwCameraGetFrame(scene->camera)) {
        return RwFrameGetWorldMatrix(RwCameraGetFrame(scene->camera))->pos;
    }
    // Without a camera the object's own position stands in, so its distance to the "camera" is 0.
    return TalkPosition(object);
}

// Height is left out: (0, 9, 0) and (3, 0, 4) are 5 apart.
float TalkHorizontalDistance(const RwV3d& a, const RwV3d& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

PlayerWeapon* TalkWeapon(PLAYER* player, int32_t slot) {
    // The slot is checked before it indexes the array; the result points into the player, so it is
    // only good while the player exists.
    return player && ValidWeaponSlot(slot) ? &player->weapons[slot] : nullptr;
}

void TalkPutAway(PlayerWeapon* weapon) {
    if (!weapon || !weapon->actor) return;
    weapon->actor->SetActive(0);
    weapon->actor->RemoveFromWorld();
    weapon->actor->Hide();
}

// Reverses TalkPutAway: back into the world, shown, then active.
void TalkTakeOut(PlayerWeapon* weapon) {
    if (!weapon || !weapon->actor) return;
    weapon->actor->AddToWorld();
    weapon->actor->Show(0);
    weapon->actor->SetActive(1);
}

// Returns the previous value so that a caller can put it back later.
int32_t TalkAmbient(int32_t on) {
    GAMEMODE* mode = TalkMode();
    if (!mode) return 0;
    const int32_t was = mode->townVoicesLoaded;
    mode->townVoicesLoaded = on;
    return was;
}

void TalkPlayerVoice(int32_t line) {
    GAMEMODE* mode = TalkMode();
    // The range check protects the voices array; a line outside it is silently ignored.
    if (mode && line >= 0 && line < PLAYER_VOICE_SOUNDS) TalkPlay(mode->voices[line]);
}
