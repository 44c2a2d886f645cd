/*
 * Puts one goat or chicken on each spline path it finds. SewerPathFound draws the kind and sets it
 * before Create, which reads the path, places the mutant on it and counts it as living. Roam then
 * moves pathPoint along the path, while the other overrides settle target, speed and what follows
 * a butt. The shared living count is kept by comparing the dead flag before and after the base
 * class's Update and Respawn.
 */
#include "game/creatures/sewermutant.h"

#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_spline.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/weapons/shot_query.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"

BW_DEFINE_TYPE(SEWERMUTANT, "SEWERMUTANT", nullptr, CharacterControl::StaticType());

int32_t g_SewerMutantCount = 0;

namespace {

// A slot's position is its animation index, so the repeated names have to stay: dropping one would
// shift the slots after it.
constexpr const char* GOAT_ANIMS[MUTANT_ANIM_COUNT] = {"walk.anm",  "Idle0.anm", "Attack.anm",
                                                       "Idle0.anm", "Death.anm", "Death.anm"};
// A chicken shows its walk cycle whatever the AI asks for.
constexpr const char* CHICKEN_ANIMS[MUTANT_ANIM_COUNT] = {"walk.anm", "walk.anm", "walk.anm",
                                                          "walk.anm", "walk.anm", "walk.anm"};
constexpr const char* RAGDOLL_FILE = "ragdoll.rws";
constexpr uint8_t EYE_RED = 192;

// Goat and chicken share every value except the death rule and the animation table. The values are
// positional, in the order of MutantVariant's members. All four hunting distances are 200, so
// there is no wider distance for keeping an engagement than for starting one.
constexpr MutantVariant Variant(MutantDeathRule death, const char* const* anims) {
    return {"SEWERMUTANT",
            SEWERMUTANT_HEALTH,
            SEWERMUTANT_GATE_DISTANCE,
            0,
            SEWERMUTANT_HUNT,
            SEWERMUTANT_HUNT,
            SEWERMUTANT_HUNT,
            SEWERMUTANT_HUNT,
            0,
            MUTANT_BUTT_REACH,
            MUTANT_STOP_DISTANCE,
            0,
            1,
            MUTANT_BUTT_FACING,
            MUTANT_BUTT_DAMAGE,
            MUTANT_BUTT_PUSH,
            0,
            0,
            1,
            0,
            death,
            MUTANT_COUNT_CHALLENGE_FIRST,
            MUTANT_RAM_RUN_OVER,
            SEWERMUTANT_RAM_VEHICLE_SHARE,
            anims,
            EYE_RED,
            0,
            MUTANT_DROVE_OFF_IGNORE,
            1,
            1,
            0};
}

// The sewer mutant's capsule: a box 2.0 wide, radius 1.0, raised by 1.5.
constexpr float BOX_WIDTH = 2.0f;
constexpr float BOX_HEIGHT = 1.0f;
constexpr float BOX_DEPTH = 1.0f;
const CapsuleShape SEWER_CAPSULE = {BOX_WIDTH, BOX_HEIGHT, 0.5f, 1.0f, 0.5f, 1.5f, 500.0f, 10.0f};
constexpr float FRICTION = 0.2f;
constexpr RwRGBA PATH_COLOUR = {0, 255, 255, 255};

}  // namespace

const MutantVariant SEWERMUTANT_GOAT_VARIANT = Variant(MUTANT_DEATH_POSE_IN_WORLD_DARK, GOAT_ANIMS);
const MutantVariant SEWERMUTANT_CHICKEN_VARIANT = Variant(MUTANT_DEATH_RAGDOLL, CHICKEN_ANIMS);

// Starts as a goat; SetChicken can change that before Create.
SEWERMUTANT::SEWERMUTANT(SCENE* owner) : MutantKind(owner, &SEWERMUTANT_GOAT_VARIANT) {}

SEWERMUTANT::~SEWERMUTANT() {
    // A living one destroyed leaves the count.
    if (actor && !dead && g_SewerMutantCount > 0) --g_SewerMutantCount;
    if (path) {
        RwSplineDestroy(path);
        path = nullptr;
    }
    RemoveFromClassList(g_SewerMutants, static_cast<OBJECT*>(this));
}

// Call it before Create, which uses the flag to decide on the ragdoll. The variant pointer changes
// with the flag so that the two agree.
void SEWERMUTANT::SetChicken(uint32_t isChicken) {
    chicken = isChicken ? 1 : 0;
    variant = chicken ? &SEWERMUTANT_CHICKEN_VARIANT : &SEWERMUTANT_GOAT_VARIANT;
}

// Wraps the start into the path: 9 on a path of 12 points stays 9, on a path of 4 it becomes 1. A
// negative start counts as 0, and a path without points gives 0 because fmod by zero would give
// NaN.
float SewerMutantStart(int32_t startPoint, float points) {
    if (!(points > 0.0f)) return 0.0f;
    return std::fmod(static_cast<float>(startPoint < 0 ? 0 : startPoint), points);
}

// The matrix argument is ignored, because the placement comes from the path at the start point.
// The path is therefore read first, and without one there is no mutant.
int32_t SEWERMUTANT::Create(const char* modelFolder, const char* pathFile, int32_t index, int32_t startPoint,
                            const RwMatrix*) {
    Log("Load SPline %s", pathFile ? pathFile : "");
    path = ReadCreaturePath(pathFile, "SEWERMUTANT");
    if (!path) return 0;
    hasPath = 1;
    pathPoints = static_cast<float>(RwSplineGetNumControlPoints(path));
    pathPoint = SewerMutantStart(startPoint, pathPoints);
    RwMatrix placement = {};
    CreaturePathMatrix(path, pathPoint, pathPoints, &placement);
    // On failure the path stays with the object, and the destructor destroys it.
    if (!MutantKind::Create(modelFolder, pathFile, index, startPoint, &placement)) return 0;
    if (chicken && !actor->AddRagdoll(RAGDOLL_FILE, 0)) Log("Could not add ragdoll %s%s", modelFolder, RAGDOLL_FILE);
    // Counted last, so a failed Create adds nothing. A missing ragdoll is only logged and does not
    // fail the mutant.
    ++g_SewerMutantCount;
    return 1;
}

// Unlike the road mutant's, this capsule takes no account of the object's scale.
int32_t SEWERMUTANT::CreatePhysics() {
    if (!CreateCreatureCapsule(this, &SEWER_CAPSULE)) return 0;
    bbox.inf = {-BOX_WIDTH * 0.5f, -BOX_HEIGHT * 0.5f, -BOX_DEPTH * 0.5f};
    bbox.sup = {BOX_WIDTH * 0.5f, BOX_HEIGHT * 0.5f, BOX_DEPTH * 0.5f};
    extents[2] = BOX_DEPTH;
    RwpVolumeSetFriction(&volume, FRICTION);
    return 1;
}

int32_t SEWERMUTANT::Update(float dt) {
    if (!enabled) {
        StopMove();
        return 1;
    }
    // Taken before the base step, so a death is counted once, in the update where dead goes from 0
    // to 1.
    const uint32_t wasDead = dead;
    MutantKind::Update(dt);
    // Every death leaves the count, a run-over too.
    if (!wasDead && dead && g_SewerMutantCount > 0) --g_SewerMutantCount;
    return 1;
}

int32_t SEWERMUTANT::Destroy() {
    MutantKind::Destroy();
    CreatureDestroy(this, nullptr, &path);
    // With the flag cleared, Roam falls back to the base class's roaming.
    hasPath = 0;
    return 1;
}

void SEWERMUTANT::Respawn() {
    const uint32_t wasDead = dead;
    MutantKind::Respawn();
    // Only a change from dead to alive adds one; respawning a living mutant leaves the count
    // alone.
    if (wasDead && !dead) ++g_SewerMutantCount;
}

void SEWERMUTANT::FindTarget() {
    // Always the player himself, on foot or driving.
    prey = g_GameMode ? g_GameMode->player : nullptr;
}

// Follows the path if there is one. AdvanceCreaturePath moves pathPoint on and returns the point
// to head for.
void SEWERMUTANT::Roam(float dt) {
    if (!hasPath || !path || !frame) {
        MutantKind::Roam(dt);
        return;
    }
    RwV3d body = RwFrameGetMatrix(frame)->pos;
    if (this->body) {
        // The physics body's position is preferred for the path progress; the frame's position
        // serves when there is no body.
        if (const RwpMatrix* kit = RwpObjectGetBodyMatrix(this->body, 0)) body = {kit->pos.x, kit->pos.y, kit->pos.z};
    }
    const RwV3d goal = AdvanceCreaturePath(path, &pathPoint, pathPoints, &body, SEWERMUTANT_PATH_REACH, 0);
    const RwV3d here = RwFrameGetMatrix(frame)->pos;
    RwV3d to = {goal.x - here.x, goal.y - here.y, goal.z - here.z};
    // A point counts as reached at 2.2, well before this 1.0, so the goal normally moves on before
    // the mutant would stop.
    if (std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z) > SEWERMUTANT_PATH_STOP) {
        Move(1.0f);
    } else {
        StopMove();
    }
    // Cleared only after the distance test: height counts for stopping but not for the heading.
    to.y = 0.0f;
    TurnAxis(HeadingOfDirection(&to, targetHeading));
}

float SEWERMUTANT::DriveFactor() const {
    return g_GameMode && g_GameMode->challengeActive ? SEWERMUTANT_CHALLENGE_DRIVE : 1.0f;
}

void SEWERMUTANT::OnButt(OBJECT* victim) {
    // On the ground it leaps at its victim.
    if (onGround) {
        controls.jumpCharge = SEWERMUTANT_LEAP_CHARGE;
        controls.jumpRequest = 1;
    }
    // A victim without health left ends the engagement. The victory flag makes sure the idle
    // animation is started once, not again with further butts.
    if (victim && victim->target.health <= 0.0f) {
        engaged = wasEngaged = 0;
        if (!victory) {
            victory = 1;
            PlayLooping(MUTANT_ANIM_IDLE2);
        }
    }
}

int32_t SEWERMUTANT::Render(void*) {
    DrawPath();
    return 1;
}

void SEWERMUTANT::DrawPath() {
    if (path) DebugDrawPolyline(path, PATH_COLOUR);
}

namespace {

struct SewerLoad {
    SCENE* scene;
    // Carried from file to file during one scan.
    int32_t start;
};

void SewerPathFound(const char* path, const char*, void* data) {
    auto* load = static_cast<SewerLoad*>(data);
    auto* mutant = new SEWERMUTANT(load->scene);
    // Remainders 0 to 4 give a goat and 5 to 9 a chicken, about half each.
    const bool goat = crt_rand() % 10 < 5;
    mutant->soundRow = goat ? MUTANT_SOUND_GOAT : SEWERMUTANT_SOUND_CHICKEN;
    mutant->SetChicken(goat ? 0 : 1);
    char modelFolder[1024];
    std::snprintf(modelFolder, sizeof(modelFolder), "%s\\%s\\", g_Manager ? g_Manager->modelsFolder : "",
                  goat ? "Goat" : "Chicken");
    // The matrix is null because Create takes the placement from the path.
    if (!mutant->Create(modelFolder, path, 0, SEWERMUTANT_START_STEP * load->start, nullptr)) {
        DiscardCreature(mutant);
        return;
    }
    mutant->kind = OBJECT_KIND_MONSTER;
    OBJECT* object = mutant;
    g_SewerMutants.Add(&object);
    // Successive mutants start at points 0, 3, 6, 9 and then 0 again. A path that failed returned
    // earlier, so the next one takes over its start.
    load->start = load->start >= SEWERMUTANT_START_MOST ? 0 : load->start + 1;
}

}  // namespace

int CreateSewerMutants(SCENE* scene, const char* folder, int32_t clearList) {
    if (clearList) {
        g_SewerMutants.Free();
        // Reset after the list is freed, so the count starts from zero whatever freeing did to it.
        g_SewerMutantCount = 0;
    }
    Log("Loading SewerMutants");
    SewerLoad load = {scene, 0};
    return ScanCreatureFolder("CreateSewerMutants", folder, "BrokenBridge", "*.spl", SewerPathFound, &load) > 0 ? 1 : 0;
}

int32_t SewerMutantCount() { return g_SewerMutantCount; }
