/*
 * Runs the laboratory boss of level 6, from loading his models, sounds and path to the fight and
 * the walk that follows. Create builds everything once, then Update steps him each frame: he waits
 * until he sees what the player controls, fights through UpdateFight while phase is below
 * LAB_BOSS_PHASE_DONE, and follows the spline through UpdateWalk while walking is set. The switch
 * and arm records sit in the shared target lists, so damage reaches him as changed health that the
 * next Update reads. A door watches elevatorDown by address. The functions at the end reach the
 * current boss through g_DNA and do nothing without one.
 */
#include "game/creatures/dna.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/log.h"
#include "app/manager.h"
#include "app/sound/sound_record.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_spline.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/creatures/goat.h"
#include "game/creatures/talking_character.h"
#include "game/effects/effect_index.h"
#include "game/effects/effect_system.h"
#include "game/effects/particle_emitter.h"
#include "game/level/actor.h"
#include "game/level/load_clump.h"
#include "game/level/props/door.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/props/shadow_manager.h"
#include "game/level/scene.h"
#include "game/level/vec3.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/level/level_index.h"
#include "platform/crt/crt.h"

BW_DEFINE_TYPE(DNA, "DNA", nullptr, OBJECT::StaticType());

namespace {

// The position in this table is the animation's index. A missing entry would compile and leave a
// null name at the end, while one too many is a compile error.
const char* const DNA_ANIMS[DNA_ANIM_COUNT] = {
    "idle.anm",     "collapse.anm", "dance.anm", "dancepoint.anm", "dancetalking.anm", "idletalkpoint.anm",
    "lookdown.anm", "lookup.anm",   "walk.anm",  "working.anm",    "beenshot.anm"};
constexpr const char* DNA_MODEL = "base.dff";
constexpr const char* PATH_FILE = "spline.spl";
constexpr const char* RAGDOLL_FILE = "Ragdoll.rws";
constexpr const char* HEAD_NAME = "dnahead";
constexpr const char* BACK_DOOR = "bigdoor4";
constexpr int32_t LAB_LEVEL = 6;
constexpr int32_t SEQUENCE_LAB_BOSS = 14;
constexpr int32_t SEQUENCE_LAB_EXPLODES = 15;
// The boss's target kind is the object's kind when Create runs (the loader sets 70 after).
constexpr int32_t PROP_TARGET_KIND = 0;
// Only this weapon row breaks the elevator switch at once.
constexpr int32_t SWITCH_WEAPON_ROW = 7;
// Below zero, so the switch passes the broken test of UpdateFight (health at 0 or less) and no
// longer the damaged one (health above 0).
constexpr float SWITCH_BROKEN = -1.0f;
constexpr float SWITCH_MESSAGE_SECONDS = 6.0f;
constexpr float ELEVATOR_SINK_SPEED = 1.5f;
constexpr float COUNTDOWN_SECONDS = 120.0f;
constexpr int8_t RESTART_LINE = 4;
// Headings: at the start and when the walk stops at 10.0 (+z) and 20.0 (+x).
constexpr float HEADING_MINUS_X = 270.0f;
constexpr float HEADING_PLUS_Z = 0.0f;
constexpr float HEADING_PLUS_X = 90.0f;
constexpr float STOP_FACING_Z = 10.0f;
constexpr float STOP_FACING_X = 20.0f;
// lift = LIFT_BASE - size x LIFT_SHARE.
constexpr float LIFT_BASE = 0.1f;
constexpr float LIFT_SHARE = 0.5f;
// The tubes 0 to 2 animate faster than the fourth.
constexpr float TUBE_RATE = 1.5f;
constexpr int32_t TURNING_TUBE = 3;
constexpr float TAUNT_DISTANCE_SCALE = 2.0f;
constexpr float STEP_DISTANCE_SCALE = 1.0f;
constexpr float LINE_DISTANCE_SCALE = 3.0f;
// The blood of the bleeding: three colours, a height up to 2 units.
constexpr int32_t BLOOD_SYSTEM = 30;
constexpr EffectRGBA BLOOD_COLOURS[] = {{255, 0, 0, 255}, {65, 192, 0, 255}, {92, 0, 0, 255}};
constexpr float BLOOD_RAISE_STEP = 0.02f;
// The laboratory lights after a restore.
constexpr uint8_t RESTORED_LAB_GREY = 128;
// The trigger models: two ramps read and dropped, three arms kept.
constexpr int32_t RAMP_TRIGGERS = 2;
constexpr uint8_t ATOMIC_COLLIDE_ONLY = ACTOR_ATOMIC_COLLIDE;
constexpr uint8_t ATOMIC_RENDER_AND_COLLIDE = ACTOR_ATOMIC_RENDER_COLLIDE;
constexpr RwV3d WORLD_UP = {0.0f, 1.0f, 0.0f};
// The end of the path in spline units.
constexpr float PATH_END = 1.0f;

// "<folder><file>", with a separator between them when the folder has none at its end.
void JoinPath(char* out, size_t size, const char* folder, const char* file) {
    const size_t n = std::strlen(folder);
    const bool separated = n > 0 && (folder[n - 1] == '\\' || folder[n - 1] == '/');
    // An empty folder counts as having no separator and gives "\file". A path too long for the
    // buffer is cut, but still ends in a zero.
    std::snprintf(out, size, "%s%s%s", folder, separated ? "" : "\\", file);
}

// Reads the world matrix, not the local one, so the result holds for a frame with a parent.
// Without a frame it is the world origin, which a caller can't tell from a real position.
RwV3d FramePosition(RwFrame* frame) { return frame ? RwFrameGetLTM(frame)->pos : RwV3d{0.0f, 0.0f, 0.0f}; }

RwFrame* ClumpFrame(RwClump* clump) { return clump ? RwClumpGetFrame(clump) : nullptr; }

void SetClumpAtomicFlags(RwClump* clump, uint8_t flags) {
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) -> RwAtomic* {
            // Replaces the whole flag byte, so whatever the model file had set is lost.
            RwAtomicSetFlags(atomic, *static_cast<uint8_t*>(data));
            return atomic;
        },
        &flags);
}

// A model of the boss's folder put into the scene's world; null (logged) when missing.
RwClump* LoadIntoWorld(const SCENE* scene, const char* folder, const char* file) {
    char path[1100];
    JoinPath(path, sizeof(path), folder, file);
    RwClump* clump = LoadClump(path, 0, 0);
    if (!clump) {
        Log("couldn't load %s", path);
        return nullptr;
    }
    // Without a world the model is still returned and owned by the caller. DropModel copes with
    // that, since it asks the clump for its world.
    if (scene && scene->world) RwWorldAddClump(scene->world, clump);
    return clump;
}

// A model out of its world and destroyed.
void DropModel(RwClump** clump) {
    // The caller's pointer is cleared at the end, so a second drop of the same model does nothing.
    if (!*clump) return;
    if (RwWorld* world = RwClumpGetWorld(*clump)) RwWorldRemoveClump(world, *clump);
    RwClumpDestroy(*clump);
    *clump = nullptr;
}

void PlayOnFrame(SoundRecord* sound, RwFrame* frame) {
    if (!g_SoundSystem || !sound) return;
    if (frame)
        g_SoundSystem->PlayAttached(sound, frame);
    else
        g_SoundSystem->Play(sound, 0);
}

// A null sound counts as silent. UpdateFight relies on this when CurrentLine has no sound to give.
int32_t Playing(SoundRecord* sound) { return g_SoundSystem && sound && g_SoundSystem->IsPlaying(sound) ? 1 : 0; }

// The sound belongs to the game mode. The boss plays and stops it, but his destructor must not
// free it.
SoundRecord* LiftSound() { return g_GameMode ? g_GameMode->liftLoopSound : nullptr; }

void StartCountdown() {
    // The running check makes repeated calls harmless: UpdateWalk calls this each frame past the
    // elevator, and without the check the 120 seconds would start over every time.
    if (g_GameMode && !g_GameMode->countdownRunning) g_GameMode->StartTimer(COUNTDOWN_SECONDS);
}

// The line test of the sight check against world atomics that carry a physics body.
struct SightQuery {
    RwIntersection line;
    int32_t blocked;
};

RwIntersection* SightTriangleCB(RwIntersection* intersection, RwCollTriangle*, RwReal distance, void* data) {
    auto* query = static_cast<SightQuery*>(data);
    // Only a hit short of the end of the line blocks the view. The test goes on after a hit, and
    // the flag makes SightAtomicCB pass over the atomics that follow.
    if (distance < 1.0f) query->blocked = 1;
    return intersection;
}

RwIntersection* SightAtomicCB(RwIntersection* intersection, RwWorldSector*, RwAtomic* atomic, RwReal, void* data) {
    auto* query = static_cast<SightQuery*>(data);
    // An atomic without a physics body doesn't hide the player, however solid it looks.
    if (query->blocked || !RwpAtomicGetBody(atomic)) return intersection;
    // Each atomic is tested with its own copy, so the line in the query stays as CanSeePlayer
    // built it.
    RwIntersection line = query->line;
    RwAtomicForAllIntersections(atomic, &line, SightTriangleCB, query);
    return intersection;
}

}  // namespace

DNA::DNA(SCENE* owner) : OBJECT(owner) {
    clump = nullptr;
    frame = nullptr;
}

DNA::~DNA() {
    // Nothing of the effects keeps the boss's model, frame or words once he is gone.
    if (actor && actor->clump) {
        // The effects are detached while the clump and its frame still exist, so this has to come
        // before TalkFreeActor below.
        StopBurning(actor->clump);
        RemoveEmittersOfFrame(RwClumpGetFrame(actor->clump));
        ShadowRemoveClump(actor->clump);
    }
    if (path) {
        RwSplineDestroy(path);
        path = nullptr;
    }
    TalkFreeActor(this, &actor);
    for (Actor*& tube : tubes) {
        if (!tube) continue;
        tube->RemoveFromWorld();
        delete tube;
        tube = nullptr;
    }
    for (SoundRecord*& sound : lines)
        TalkFreeSound(&sound);
    for (SoundRecord** sound : {&tauntSound, &groanSound, &defeatSound, &typingSound, &footstepSound})
        TalkFreeSound(sound);
    // The switch and the arms leave the target lists, the door stops watching the word,
    // and the models the boss put into the world go with him (a world does not free them).
    RemoveTargetEverywhere(&switchTarget);
    for (TargetRecord& arm : armTargets)
        RemoveTargetEverywhere(&arm);
    // The trigger points at a member of this object and would dangle once he is freed.
    for (int i = 0; i < g_Doors.count; ++i)
        if (g_Doors.data[i] && g_Doors.data[i]->trigger == &elevatorDown) g_Doors.data[i]->trigger = nullptr;
    // The records left the target lists above, and only now are their clumps freed. The other way
    // round, a listed record would point at a destroyed model.
    DropModel(&bullseye);
    DropModel(&elevator);
    for (TargetRecord& arm : armTargets)
        DropModel(&arm.clump);
    alive = 0;
    // Cleared only if it still names this boss, so the end of an old one doesn't unregister a
    // newer one.
    if (g_DNA == this) g_DNA = nullptr;
    Log("Destroyed DNA Object %i", listIndex);
}

void DNA::SetUpTarget(TargetRecord* record, RwClump* model, float health) {
    *record = TargetRecord{};
    record->clump = model;
    record->health = record->startHealth = record->maxHealth = health;
    record->targetKind = PROP_TARGET_KIND;
    // Minus one matches no weapon row, so a switch that nothing has hit can't pass for one hit by
    // SWITCH_WEAPON_ROW.
    record->lastWeapon = -1;
    record->owner = this;
    // The list gets a pointer to a record inside this object, so the record must stay where it is
    // until the destructor takes it out.
    g_PropTargets.Add(&record);
}

// Returns 0 without a path, an actor or the trigger models, and leaves the half-built boss for
// CreateDNA to discard. Missing tubes, switch, elevator, ragdoll or talking head don't stop it;
// the steps that use them test for them or go without.
int32_t DNA::Create(const char* modelFolder, const char* modelName) {
    elevatorDown = 0;
    bleeding = 0;
    if (!modelFolder) return 0;
    std::snprintf(folder, sizeof(folder), "%s", modelFolder);
    std::snprintf(name, sizeof(name), "%s", modelName ? modelName : DNA_MODEL);

    // The path he walks.
    char file[1100];
    JoinPath(file, sizeof(file), modelFolder, PATH_FILE);
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, file);
    if (!stream) {
        Log("No stream");
        return 0;
    }
    RwSpline* read = RwStreamFindChunk(stream, rwCHUNKSPLINE, nullptr, nullptr) ? RwSplineStreamRead(stream) : nullptr;
    RwStreamClose(stream, nullptr);
    if (!read) return 0;
    // The number of points becomes the divisor in PlaceOnPath, so an empty path is refused here.
    if (RwSplineGetNumControlPoints(read) < 1) {
        Log("DNA path has no points %s", file);
        RwSplineDestroy(read);
        return 0;
    }
    // Stored only after the checks. Up to here the failing branch frees the spline itself, from
    // here on the destructor does.
    path = read;
    pathTime = 0.0f;
    // Path times are counted in control points, and dividing by this number turns them into the
    // spline's 0 to 1.
    pathPoints = static_cast<float>(RwSplineGetNumControlPoints(path));
    AddToUpdateList(1);

    // The boss himself: his model becomes the object's.
    actor = TalkBuildActor(scene, modelFolder, name, DNA_ANIMS, DNA_ANIM_COUNT, "Actor");
    if (!actor || !actor->clump || !RwClumpGetFrame(actor->clump)) {
        Log("No Clump");
        return 0;
    }
    clump = actor->clump;
    frame = RwClumpGetFrame(clump);

    LoadTubes(modelFolder);
    LoadSwitchAndElevator(modelFolder);

    target = TargetRecord{};
    target.clump = clump;
    target.health = target.startHealth = target.maxHealth = DNA_HEALTH;
    target.targetKind = kind;
    target.owner = this;
    target.ownerBlock = &visible;
    TargetRecord* record = &target;
    g_CreatureTargets.Add(&record);
    ResetBox(&bbox);
    GrowBoxOverClump(clump, &bbox);
    if (BoxHasPoints(&bbox)) {
        extents[0] = bbox.sup.x - bbox.inf.x;
        extents[1] = bbox.sup.y - bbox.inf.y;
        extents[2] = bbox.sup.z - bbox.inf.z;
    } else {
        extents[0] = extents[1] = extents[2] = 0.0f;
    }
    size = std::max({extents[0], extents[1], extents[2]});
    collidable = visible = enabled = 1;
    // Taken from the largest side: a model 2 units tall and narrower than that gives 0.1 - 2 x 0.5
    // = -0.9, and an empty box gives 0.1. PlaceAtStart and PlaceOnPath add it to the height of the
    // path, so it must be known before he is placed.
    lift = LIFT_BASE - size * LIFT_SHARE;

    if (!actor->AddRagdoll(RAGDOLL_FILE, 0)) Log("Could not add ragdoll %s", RAGDOLL_FILE);
    if (!actor->AddTalkingHead(HEAD_NAME)) Log("Could not add talking head %s", HEAD_NAME);
    Log("Prepping Object");
    PlaceAtStart();
    AddVehicleShadow(clump, &visible, 1.0f);
    LoadSounds();
    TalkPlayLooping(actor, DNA_ANIM_IDLE);
    actor->AddToWorld();
    actor->Show(1);
    actor->SetActive(1);

    if (!LoadTriggerModels(modelFolder)) return 0;
    // The door gets the address of the flag, not its value, and so notices when UpdateFight raises
    // it. The destructor must take the address back.
    DOOR::AssignTriggerByName(BACK_DOOR, &elevatorDown);
    return 1;
}

void DNA::LoadTubes(const char* modelFolder) {
    char file[64];
    char anim[64];
    for (int32_t i = 0; i < LAB_BOSS_TUBES; ++i) {
        Actor* tube = new (std::nothrow) Actor(scene);
        if (!tube) {
            Log("Could not allocate TubesActor[i]");
            continue;
        }
        // Stored before the model is loaded, so a tube whose loading fails is still freed by the
        // destructor. A tube in the array may therefore have no clump, which UpdateFight checks.
        tubes[i] = tube;
        std::snprintf(file, sizeof(file), "tube%i.dff", i);
        if (!tube->Load(modelFolder, file)) {
            Log("Could not Create Actor %s %s", modelFolder, file);
            continue;
        }
        std::snprintf(anim, sizeof(anim), "tube%i.anm", i);
        if (!tube->AddAnim(anim)) {
            Log("Could not add %s %s", modelFolder, anim);
            continue;
        }
        // The tube takes its first animation and is then frozen on the first frame, its closed
        // state until UpdateFight releases it. Respawn repeats these steps.
        tube->PlayAnim(0);
        tube->AddToWorld();
        tube->Show(0);
        tube->HoldFirstFrame();
    }
    Log("DNATUBE");
}

void DNA::LoadSwitchAndElevator(const char* modelFolder) {
    bullseye = LoadIntoWorld(scene, modelFolder, "bullseye.dff");
    if (bullseye) {
        Log("Loaded Bullsye");
        SetClumpAtomicFlags(bullseye, ATOMIC_RENDER_AND_COLLIDE);
        SetUpTarget(&switchTarget, bullseye, DNA_SWITCH_HEALTH);
    }
    elevator = LoadIntoWorld(scene, modelFolder, "HydralicElevator.dff");
    if (elevator) {
        SetClumpAtomicFlags(elevator, ATOMIC_RENDER_AND_COLLIDE);
        // The height in the model file is the bottom of the ride: UpdateFight lowers the elevator
        // to it and no further.
        elevatorRest = FramePosition(ClumpFrame(elevator));
    }
}

int32_t DNA::LoadTriggerModels(const char* modelFolder) {
    char file[64];
    for (int32_t i = 0; i < RAMP_TRIGGERS; ++i) {
        std::snprintf(file, sizeof(file), "ramptrigger%i.dff", i);
        RwClump* ramp = LoadIntoWorld(scene, modelFolder, file);
        // The ramp isn't kept, yet a missing one makes Create fail.
        if (!ramp) return 0;
        DropModel(&ramp);
    }
    for (int32_t i = 0; i < LAB_BOSS_ARMS; ++i) {
        std::snprintf(file, sizeof(file), "triggerarm%i.dff", i);
        RwClump* arm = LoadIntoWorld(scene, modelFolder, file);
        if (!arm) return 0;
        // Switches the whole arm off first, then gives collision back to the first atomic alone,
        // so the arm can be hit but isn't drawn.
        SetClumpAtomicFlags(arm, 0);
        if (RwAtomic* first = GetFirstAtomic(arm)) RwAtomicSetFlags(first, ATOMIC_COLLIDE_ONLY);
        // Kept for the reach test of the use action in UpdateFight, which doesn't ask the model
        // again.
        armPos[i] = FramePosition(ClumpFrame(arm));
        SetUpTarget(&armTargets[i], arm, DNA_ARM_HEALTH);
    }
    return 1;
}

void DNA::LoadSounds() {
    tauntSound = TalkLoadPositional("events\\dnataunt.smx", TAUNT_DISTANCE_SCALE);
    defeatSound = TalkLoadPositional("events\\dnadef.smx", TAUNT_DISTANCE_SCALE);
    groanSound = TalkLoadPositional("events\\dnagroan.smx", TAUNT_DISTANCE_SCALE);
    typingSound = TalkLoadPositional("typing.wav", STEP_DISTANCE_SCALE);
    footstepSound = TalkLoadPositional("footsteps.wav", STEP_DISTANCE_SCALE);
    char lineName[64];
    for (int32_t i = 0; i < LAB_BOSS_VOICES; ++i) {
        // A line that is already loaded is kept, since loading over it would leak the old sound.
        if (lines[i]) continue;
        std::snprintf(lineName, sizeof(lineName), "dnaevents\\dna%i.wav", i);
        lines[i] = TalkLoadPositional(lineName, LINE_DISTANCE_SCALE);
    }
}

void DNA::PlaceAtStart() {
    if (!frame || !path) return;
    RwMatrix m = {};
    RwSplineEvaluateMatrix(path, rwSPLINEPATHSMOOTH, 0.0f, &WORLD_UP, &m);
    RwMatrixUpdate(&m);
    // Holds the bare start of the path. The lift and the heading are added afterwards, and
    // savedMatrix gets the result with both.
    startMatrix = m;
    m.pos.y += lift;
    SetMatrixHeading(&m, HEADING_MINUS_X);
    *RwFrameGetMatrix(frame) = m;
    FrameMatrixChanged(frame);
    savedMatrix = m;
}

void DNA::PlaceOnPath(float time) {
    if (!frame || !path || !(pathPoints > 0.0f)) return;
    // A path shorter than the walk's times ends him at its last point, keeping his heading
    // (a looped path would otherwise carry him round to its start).
    const float at = std::min(time / pathPoints, PATH_END);
    // He looks one control point ahead. On a path of 10 points, time 5 places him at 0.5 and aims
    // him at 0.6. Time 12 is held at 1.0 and the look-ahead is set to the same point, so there is
    // no direction to turn to.
    float ahead = (time + 1.0f) / pathPoints;
    if (ahead > PATH_END) ahead -= PATH_END;
    ahead = at < PATH_END ? std::min(ahead, PATH_END) : at;
    RwMatrix here = {};
    RwMatrix next = {};
    RwSplineEvaluateMatrix(path, rwSPLINEPATHSMOOTH, at, &WORLD_UP, &here);
    RwSplineEvaluateMatrix(path, rwSPLINEPATHSMOOTH, ahead, &WORLD_UP, &next);
    RwMatrix* m = RwFrameGetMatrix(frame);
    const RwV3d along = Vec3Sub(next.pos, here.pos);
    const float heading = HeadingOfDirection(&along, HeadingOfMatrix(m));
    m->pos = here.pos;
    m->pos.y += lift;
    SetMatrixHeading(m, heading);
    FrameMatrixChanged(frame);
}

void DNA::Face(float heading) {
    if (!frame) return;
    SetMatrixHeading(RwFrameGetMatrix(frame), heading);
    FrameMatrixChanged(frame);
}

int32_t DNA::CanSeePlayer() const {
    OBJECT* controlled = TalkControlled();
    if (!frame || !controlled || !controlled->frame) return 0;
    const RwMatrix* eye = RwFrameGetLTM(frame);
    // The line starts ahead of his frame by its facing axis and one unit up, not at the frame's
    // own position.
    const RwV3d start = Vec3Add(Vec3Add(eye->pos, eye->at), WORLD_UP);
    const RwV3d end = FramePosition(controlled->frame);
    const RwV3d span = Vec3Sub(end, start);
    // The squared length stands for a free line: a smaller result from ProbeLine means something
    // lies between the two. The second test below covers the world's atomics.
    const float seed = Vec3Dot(span, span);
    if (ProbeLine(CreatureCollisionWorld(scene), &start, &end, seed, nullptr) < seed) return 0;
    if (scene && scene->world) {
        SightQuery query = {};
        query.line.type = rwINTERSECTLINE;
        query.line.t.line.start = start;
        query.line.t.line.end = end;
        RwIntersection line = query.line;
        RwWorldForAllAtomicIntersections(scene->world, &line, SightAtomicCB, &query);
        if (query.blocked) return 0;
    }
    return 1;
}

int32_t DNA::Update(float dt) {
    // On another level, or without an actor, nothing runs at all, not even the animation.
    if (g_LevelIndex != LAB_LEVEL || !actor) return 1;
    // 1. Waiting: nothing breaks the arms or the switch before the fight.
    if (!triggered) {
        // Both values are refilled each frame, so damage done while he waits is gone by the time
        // the fight starts and sets off no message or explosion.
        for (TargetRecord& arm : armTargets)
            arm.health = arm.startHealth = DNA_ARM_HEALTH;
        switchTarget.health = switchTarget.startHealth = DNA_SWITCH_HEALTH;
        if (CanSeePlayer()) {
            // Stays set until Respawn clears it, so losing sight of the player doesn't stop the
            // fight.
            triggered = 1;
            if (g_GameMode) g_GameMode->StartSequence(SEQUENCE_LAB_BOSS);
            phase = 0;
            Face(HEADING_MINUS_X);
        }
    }
    // 2. The fight.
    if (triggered && phase < LAB_BOSS_PHASE_DONE && !CreatureSequenceRunning()) UpdateFight(dt);
    // 3. The scripted walk, or 4. facing the player.
    if (walking && triggered) {
        UpdateWalk(dt);
    } else if (!CreatureSequenceRunning()) {
        // Also runs while he waits and during the fight. It is held back while a sequence runs, so
        // it doesn't turn him away from the heading the script needs.
        if (OBJECT* controlled = TalkControlled(); controlled && controlled->frame && frame) {
            const RwV3d toward = Vec3Sub(FramePosition(controlled->frame), FramePosition(frame));
            Face(HeadingOfDirection(&toward, HeadingOfMatrix(RwFrameGetMatrix(frame))));
        }
    }
    // 5. Hurt: a taunt.
    if (target.health < target.startHealth) {
        // Brought level with the health, so each loss taunts once: falling from 100 to 90 taunts
        // in this frame, and in the next both are 90.
        target.startHealth = target.health;
        PlayOnFrame(tauntSound, BossFrame());
    }
    // 6. His head talks while one of his sounds plays.
    if (Playing(groanSound) || Playing(tauntSound) || Playing(defeatSound) || Playing(CurrentLine()))
        actor->StartTalking();
    else
        actor->StopTalking();
    // 7. Animation.
    actor->Update(dt);
    for (int32_t i = 0; i < LAB_BOSS_TUBES; ++i)
        if (tubes[i]) tubes[i]->Update(i == TURNING_TUBE ? dt : dt * TUBE_RATE);
    // 8. Blood.
    if (bleeding) Bleed();
    return 1;
}

RwFrame* DNA::BossFrame() const { return actor && actor->clump ? RwClumpGetFrame(actor->clump) : nullptr; }

// Null when the index is out of range. The callers take that as silence, so no separate check is
// needed once the lines have run out.
SoundRecord* DNA::CurrentLine() const { return line >= 0 && line < LAB_BOSS_VOICES ? lines[line] : nullptr; }

void DNA::UpdateFight(float dt) {
    // a. The switch: only the one weapon breaks it; the others tell the player so.
    if (bullseye && switchTarget.health < switchTarget.startHealth && switchTarget.health > 0.0f) {
        if (switchTarget.lastWeapon == SWITCH_WEAPON_ROW) {
            switchTarget.health = SWITCH_BROKEN;
        } else if (g_GameMode) {
            g_GameMode->SetHudMessage(0, "That weapon isn't powerful enough");
            g_GameMode->SetHudMessage(1, "To deactivate the elevator switch");
            g_GameMode->SetHudMessage(2, "");
            g_GameMode->ShowHudMessage(SWITCH_MESSAGE_SECONDS);
        }
    }
    // Levels the two values each frame, so the message above appears once per hit and not for as
    // long as the switch is damaged.
    switchTarget.startHealth = switchTarget.health;
    // b. A broken switch brings the elevator down; down, the goat is free and the back
    // door opens. Without an elevator model it counts as down at once.
    if (bullseye && switchTarget.health <= 0.0f && !elevatorDown) {
        // This local is the elevator's frame and hides the member lift, his height offset, inside
        // the block. UpdateWalk and Restart use the name the same way.
        RwFrame* lift = ClumpFrame(elevator);
        RwMatrix* m = lift ? RwFrameGetMatrix(lift) : nullptr;
        if (m && m->pos.y > elevatorRest.y) {
            // Sinks 1.5 units a second, 0.03 in a frame of 0.02 seconds. The clamp lands it
            // exactly on the rest height, so the test above fails in the next frame and the other
            // branch runs.
            m->pos.y = std::max(elevatorRest.y, m->pos.y - dt * ELEVATOR_SINK_SPEED);
            FrameMatrixChanged(lift);
            if (g_SoundSystem && LiftSound()) g_SoundSystem->PlayAt(LiftSound(), &m->pos);
        } else {
            // The goat is free and rides along in the vehicles from now on.
            ReleaseVelmira();
            if (g_GameMode) g_GameMode->goatPassenger = g_GameMode->companionPresent = 1;
            // Raised once the elevator is down. It keeps this branch from running again, so the
            // goat is released once per fight until Respawn clears the flag.
            elevatorDown = 1;
            if (g_SoundSystem) g_SoundSystem->Stop(LiftSound());
        }
    }
    // c. A broken arm ends the fight in the explosion.
    for (const TargetRecord& arm : armTargets) {
        if (arm.clump && arm.health <= 0.0f) {
            // With the phase at its end Update no longer calls this method, so the broken arm
            // can't start the sequence again in the next frame.
            phase = LAB_BOSS_PHASE_DONE;
            if (g_GameMode) g_GameMode->StartSequence(SEQUENCE_LAB_EXPLODES);
            return;
        }
    }
    // d. The fourth tube stands on end, its up axis away from his facing.
    if (tubes[TURNING_TUBE] && tubes[TURNING_TUBE]->clump && frame) {
        RwFrame* tubeFrame = RwClumpGetFrame(tubes[TURNING_TUBE]->clump);
        RwMatrix* m = RwFrameGetMatrix(tubeFrame);
        const RwV3d bossAt = RwFrameGetLTM(frame)->at;
        // Builds the axes from his facing. If he faces (0, 0, 1), at is (0, 1, 0), up is (0, 0,
        // -1) and right, their cross product, is (1, 0, 0). The position is left alone.
        m->at = WORLD_UP;
        m->up = Vec3Scaled(bossAt, -1.0f);
        m->right = Vec3Cross(m->up, m->at);
        RwMatrixUpdate(m);
        FrameMatrixChanged(tubeFrame);
    }
    // e. The use action at an arm releases its tube, once.
    PLAYER* player = TalkPlayer();
    OBJECT* controlled = TalkControlled();
    if (player && player->useHeld && controlled && controlled->frame) {
        const RwV3d at = FramePosition(controlled->frame);
        int32_t chosen = -1;
        // With several arms in reach the one with the highest index wins, because later matches
        // overwrite earlier ones.
        for (int32_t i = 0; i < LAB_BOSS_ARMS; ++i)
            if (armTargets[i].clump && TalkHorizontalDistance(at, armPos[i]) < DNA_ARM_REACH) chosen = i;
        // The use action is held over many frames. The released flag makes an arm count once,
        // however long it is held.
        if (chosen >= 0 && !released[chosen]) {
            released[chosen] = 1;
            if (Actor* tube = tubes[chosen]) {
                tube->PlayForward();
                tube->PlayReverse(1);
                tube->HoldFirstFrame();
            }
            // Each newly released arm moves the fight one phase on, and at LAB_BOSS_PHASE_DONE
            // Update stops calling this method.
            ++phase;
            // Cuts off what he is saying, so the defeat sound isn't spoken over. Step f then stays
            // quiet until that sound has ended.
            if (g_SoundSystem) g_SoundSystem->Stop(CurrentLine());
            PlayOnFrame(defeatSound, frame);
        }
    }
    // f. The next line once he is silent, dancing and pointing while he speaks.
    if (!Playing(groanSound) && !Playing(tauntSound) && !Playing(defeatSound) && !Playing(CurrentLine())) {
        // The index goes up before the sound plays, so from 0 the first line heard is number 1. It
        // stops at LAB_BOSS_LAST_VOICE, which isn't played here, and he says no more.
        if (line < LAB_BOSS_LAST_VOICE) {
            ++line;
            if (line < LAB_BOSS_LAST_VOICE) PlayOnFrame(CurrentLine(), BossFrame());
        }
        // Tested first, because starting the animation again in every silent frame would hold it
        // at its beginning.
        if (actor->currentAnimIndex != DNA_ANIM_DANCE_POINT) {
            actor->PlayAnim(DNA_ANIM_DANCE_POINT);
            actor->AddToWorld();
            actor->Show(0);
            actor->SetActive(1);
            actor->SetLoop(1);
        }
    }
}

void DNA::UpdateWalk(float dt) {
    // Places him at the current time before the time moves on, so the stop test below judges the
    // position just shown.
    PlaceOnPath(pathTime);
    if (stopTime <= pathTime) {
        // The exact comparison works because 10 and 20 have exact float values. Any other stop
        // time leaves him with the heading of the path.
        if (stopTime == STOP_FACING_Z) Face(HEADING_PLUS_Z);
        if (stopTime == STOP_FACING_X) Face(HEADING_PLUS_X);
        walking = 0;
        if (CreatureSequenceRunning()) g_GameMode->EndSequenceStep();
    }
    // Still runs in the frame in which he stops, so the time ends slightly past the stop.
    pathTime += dt * DNA_PATH_SPEED;
    RwFrame* lift = ClumpFrame(elevator);
    if (pathTime > DNA_ELEVATOR_FROM && pathTime <= DNA_ELEVATOR_TO) {
        if (lift && frame) {
            RwMatrix* m = RwFrameGetMatrix(lift);
            // The elevator takes its height from him: the path carries him, and the platform is
            // moved along under his feet.
            m->pos.y = FramePosition(frame).y;
            FrameMatrixChanged(lift);
            if (g_SoundSystem && LiftSound()) g_SoundSystem->PlayAt(LiftSound(), &m->pos);
        }
        if (g_SoundSystem) g_SoundSystem->Stop(footstepSound);
    } else if (pathTime > DNA_ELEVATOR_TO) {
        if (g_SoundSystem) g_SoundSystem->Stop(LiftSound());
        StartCountdown();
    }
}

void DNA::Bleed() {
    const EffectRGBA colour = BLOOD_COLOURS[crt_rand() % 3];
    // Each part is a whole number from -50 to 49. BloodSpurtDirection then brings the result to
    // length 1, so only the direction matters.
    RwV3d direction = {static_cast<float>(crt_rand() % 100 - 50), static_cast<float>(crt_rand() % 100 - 50),
                       static_cast<float>(crt_rand() % 100 - 50)};
    direction = BloodSpurtDirection(direction);
    RwV3d position = FramePosition(BossFrame());
    // Draws 0 to 99 steps of 0.02, which raises the spurt by 0 to 1.98.
    position.y += static_cast<float>(crt_rand() % 100) * BLOOD_RAISE_STEP;
    SpawnEffect7(&direction, &position, BLOOD_SYSTEM, 1.0f, &colour, 1.0f);
}

// Puts him at DNA_RESTART_TIME on the path with the countdown running, the elevator at his height
// and the tubes at their end. Respawn, in contrast, goes back to before the fight.
void DNA::Restart() {
    walking = 0;
    bleeding = 0;
    pathTime = DNA_RESTART_TIME;
    StartCountdown();
    PlaceOnPath(pathTime);
    if (RwFrame* lift = ClumpFrame(elevator); lift && frame) {
        RwFrameGetMatrix(lift)->pos.y = FramePosition(frame).y;
        FrameMatrixChanged(lift);
    }
    if (g_SoundSystem) {
        g_SoundSystem->Stop(LiftSound());
        g_SoundSystem->Stop(footstepSound);
        g_SoundSystem->Stop(typingSound);
        // Must come before line changes below, because CurrentLine looks the sound up by that
        // index and would stop the wrong one.
        g_SoundSystem->Stop(CurrentLine());
    }
    line = RESTART_LINE;
    StartCountdown();
    for (Actor* tube : tubes) {
        if (!tube) continue;
        tube->PlayAnim(0);
        tube->AddToWorld();
        tube->Show(0);
        tube->SetActive(1);
        // The last frame is the released state, the opposite of the first frame that Respawn and
        // LoadTubes hold.
        tube->HoldLastFrame();
        tube->SetAnimPosition(1.0f);
    }
}

void DNA::Respawn() {
    if (actor && actor->clump) StopBurning(actor->clump);
    for (int32_t i = 0; i < LAB_BOSS_ARMS; ++i) {
        armTargets[i].health = armTargets[i].startHealth = DNA_ARM_HEALTH;
        armTargets[i].destroyed = 0;
        // A tube released before the restart can be released again: the fight is won
        // only with all three.
        released[i] = 0;
    }
    elevatorDown = 0;
    bleeding = 0;
    walking = 0;
    stopTime = 0.0f;
    pathTime = 0.0f;
    // Sends Update back to waiting. There the switch is refilled each frame, and the phase returns
    // to 0 when he sees the player, so neither needs resetting here.
    triggered = 0;
    target.destroyed = 0;
    target.hitOrigin = target.hitVector = RwV3d{0.0f, 0.0f, 0.0f};
    target.hitState[0] = target.hitState[1] = 0;
    target.health = target.startHealth = DNA_HEALTH;
    for (Actor* tube : tubes) {
        if (!tube) continue;
        tube->PlayAnim(0);
        tube->AddToWorld();
        tube->Show(0);
        tube->HoldFirstFrame();
    }
    // Moves him back to the start of the path. Only setting pathTime to 0 wouldn't move him, since
    // Update reads it only while he walks.
    PlaceAtStart();
    if (actor) {
        TalkPlayLooping(actor, DNA_ANIM_IDLE);
        actor->AddToWorld();
        actor->Show(1);
        actor->SetActive(1);
    }
    bleeding = 0;
    SetLabColour(RESTORED_LAB_GREY, RESTORED_LAB_GREY, RESTORED_LAB_GREY);
    line = 0;
}

int CreateDNA(SCENE* scene, const char* folder, int32_t) {
    char modelFolder[1100];
    std::snprintf(modelFolder, sizeof(modelFolder), "%s\\dna\\", folder ? folder : "");
    DNA* boss = new (std::nothrow) DNA(scene);
    if (!boss) {
        Log("Could not allocate DNA");
        return 0;
    }
    g_DNA = boss;
    if (!boss->Create(modelFolder, DNA_MODEL)) {
        // Create may have failed halfway, so the boss is discarded and the global cleared.
        // Otherwise the restart functions below would reach him.
        DiscardCreature(boss);
        g_DNA = nullptr;
        return 0;
    }
    boss->kind = OBJECT_KIND_LAB_CREATURE;
    return 1;
}

// Dividing by the length needs one above zero. For example, (30, 0, -40) has length 50 and becomes
// (0.6, 0, -0.8).
RwV3d BloodSpurtDirection(const RwV3d& drawn) {
    // Three zeros have no direction: that spurt goes straight up.
    return Vec3Length(drawn) > 0.0f ? Vec3Unit(drawn) : WORLD_UP;
}

// Null while there is no boss, so a caller has to test the result.
LabBoss* LabBossRecord() { return g_DNA ? static_cast<DNA*>(g_DNA) : nullptr; }

void RestartLabBoss() {
    if (g_DNA) static_cast<DNA*>(g_DNA)->Restart();
}

void RespawnLabBoss() {
    if (g_DNA) static_cast<DNA*>(g_DNA)->Respawn();
}
