/*
 * Places mutants in threes at each marker and adapts the MutantKind behaviour to them.
 * CrossingFound sets a member's scale before Create, then its delay and crossing line, which Roam
 * uses to walk between startMatrix and crossGoal. The ride-along flag, read through MutantChase,
 * changes the target, drive, butt reach and walk animation together. The scale also runs through
 * capsule, frame, drive and reach, so a change to it touches all of them.
 */
#include "game/creatures/roadmutant.h"

#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/creatures/creature.h"
#include "game/level/actor.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/vehicle.h"
#include "platform/crt/crt.h"
#include "platform/physics/rwp_body.h"

BW_DEFINE_TYPE(ROADMUTANT, "ROADMUTANT", nullptr, CharacterControl::StaticType());

// The values are matched to MutantVariant's members by position, so the order here has to follow
// that struct.
const MutantVariant ROADMUTANT_VARIANT = {
    "ROADMUTANT",
    ROADMUTANT_HEALTH,
    MUTANT_GATE_DISTANCE,
    1,
    ROADMUTANT_ENGAGE,
    ROADMUTANT_KEEP_ENGAGED,
    ROADMUTANT_ENGAGE,
    ROADMUTANT_KEEP_ENGAGED,
    0,
    ROADMUTANT_BUTT_REACH,
    ROADMUTANT_STOP_DISTANCE,
    1,
    1,
    MUTANT_BUTT_FACING,
    ROADMUTANT_BUTT_DAMAGE,
    MUTANT_BUTT_PUSH,
    1,
    0,
    0,
    0,
    MUTANT_DEATH_POSE_IN_WORLD,
    MUTANT_COUNT_PLAYER_HIT_ONLY,
    MUTANT_RAM_HURT,
    MUTANT_RAM_VEHICLE_SHARE,
    nullptr,
    255,
    0,
    MUTANT_DROVE_OFF_RETARGET,
    0,
    0,
    0,
};

namespace {

constexpr int32_t JEEP_SLOT = 1;  // the game mode's vehicle 1
constexpr float LEADER_SCALE = 1.25f;
constexpr int32_t LEADER_SCALE_DRAWS = 50;
constexpr float MEMBER_SCALE = 1.0f;
constexpr int32_t MEMBER_SCALE_DRAWS = 25;
constexpr float SCALE_STEP = 0.01f;
constexpr float LEADER_LINE = 20.0f;
constexpr int32_t DELAY_DRAWS = 5;
constexpr float DELAY_SPREAD = 2.5f;
constexpr float MEMBER_DELAY[ROADMUTANT_GROUP] = {0.0f, 5.0f, 10.0f};
constexpr int32_t LINE_DRAWS = 10;
constexpr float LINE_SPREAD = 5.0f;
constexpr float MEMBER_LINE[ROADMUTANT_GROUP] = {LEADER_LINE, 15.0f, 25.0f};

// The road mutant's capsule: a box 2.0 wide, radius = scale, raised by 1.5 x scale.
constexpr float BOX_WIDTH = 2.0f;
constexpr float BOX_HEIGHT = 1.0f;
constexpr float BOX_DEPTH = 1.0f;
constexpr float MASS = 10.0f;
constexpr float HALF_LENGTH = 0.5f;
constexpr float RAISE = 1.5f;
constexpr float MOVE_FORCE = 5000.0f;
constexpr float JUMP_FORCE = 30.0f;
constexpr float FRICTION = 0.3f;

// Null without a game mode, and also when the slot is empty, so callers test the result.
const VEHICLE* Jeep() {
    const GAMEMODE* mode = g_GameMode;
    return mode ? mode->vehicles[JEEP_SLOT] : nullptr;
}

// A scale of zero or below reads as 1, so the result can be used as a divisor, as ButtInReach
// does.
float Scale(const OBJECT* object) { return object->scale > 0.0f ? object->scale : 1.0f; }

// A zero-length vector is left as it is, which avoids a division by zero.
void Normalise(RwV3d* v) {
    const float l = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (l > 0.0f) *v = {v->x / l, v->y / l, v->z / l};
}

}  // namespace

int32_t MutantChase() { return g_RideAlong ? 1 : 0; }

ROADMUTANT::ROADMUTANT(SCENE* owner) : MutantKind(owner, &ROADMUTANT_VARIANT) {}

ROADMUTANT::~ROADMUTANT() { RemoveFromClassList(g_RoadMutants, static_cast<OBJECT*>(this)); }

// Only the radius and the raise follow the scale: at 1.5 they are 1.5 and 2.25, while the box
// stays 2 by 1 by 1. The scale must therefore be set before this runs, and the capsule must exist
// before friction is set on its volume.
int32_t ROADMUTANT::CreatePhysics() {
    const float s = Scale(this);
    const CapsuleShape shape = {BOX_WIDTH, BOX_HEIGHT, MASS, s, HALF_LENGTH, RAISE * s, MOVE_FORCE, JUMP_FORCE};
    if (!CreateCreatureCapsule(this, &shape)) return 0;
    bbox.inf = {-BOX_WIDTH * 0.5f, -BOX_HEIGHT * 0.5f, -BOX_DEPTH * 0.5f};
    bbox.sup = {BOX_WIDTH * 0.5f, BOX_HEIGHT * 0.5f, BOX_DEPTH * 0.5f};
    extents[2] = BOX_DEPTH;
    RwpVolumeSetFriction(&volume, FRICTION);
    return 1;
}

// An at vector of length 1.5 is first brought back to 1 and then scaled to 1.5; without the
// normalising it would end at 2.25. Nothing happens while there is no frame.
void ROADMUTANT::Rescale() {
    if (!frame) return;
    // From orthonormal axes, so that a frame the motion step left alone is not scaled twice.
    RwMatrix m = *RwFrameGetMatrix(frame);
    Normalise(&m.right);
    Normalise(&m.up);
    Normalise(&m.at);
    SetMatrix(&m, Scale(this));
}

int32_t ROADMUTANT::Update(float dt) {
    if (!enabled) {
        StopMove();
        return 1;
    }
    MutantKind::Update(dt);
    // Has to come after the base step, which leaves the frame matrix unscaled.
    Rescale();
    return 1;
}

int32_t ROADMUTANT::Reflect() {
    if (CreatureReflect(this, actor)) {
        // The scale is restored before the actor steps, so the actor works from the scaled frame.
        // When CreatureReflect returns 0, both are skipped.
        Rescale();
        if (actor->active) actor->Update(stepTime);
    }
    return 1;
}

int32_t ROADMUTANT::Unreflect() {
    if (CreatureUnreflect(this, actor)) {
        Rescale();
        if (actor->active) actor->Update(stepTime);
    }
    return 1;
}

void ROADMUTANT::FindTarget() {
    // During the chase the jeep; a level without one keeps the ordinary choice.
    if (MutantChase() && Jeep()) {
        prey = const_cast<VEHICLE*>(Jeep());
        return;
    }
    ChooseNearestTarget();
}

// Returns before any Move call until the delay has run out, so a group sets off one after another.
// After that the walk never ends by itself: each arrival just swaps the two ends.
void ROADMUTANT::Roam(float dt) {
    if (startDelay > 0.0f) {
        startDelay -= dt;
        return;
    }
    Move(1.0f);
    const RwV3d here = RwFrameGetMatrix(frame)->pos;
    // Reads returning at each call, so the same expression gives the new end once the flag has
    // flipped.
    const auto goal = [&]() { return returning ? startMatrix.pos : crossGoal; };
    RwV3d to = {goal().x - here.x, 0.0f, goal().z - here.z};
    // Height is ignored, so an end that lies above or below the mutant on a slope can still be
    // reached.
    if (std::sqrt(to.x * to.x + to.z * to.z) < ROADMUTANT_GOAL_REACHED) {
        returning = returning ? 0 : 1;
        // Measured again towards the other end, so the mutant turns in this same update instead of
        // heading for the point it has just reached.
        to = {goal().x - here.x, 0.0f, goal().z - here.z};
    }
    TurnAxis(HeadingOfDirection(&to, targetHeading));
}

// The factors multiply. A mutant of scale 1.5 gets 1.5 x 5 = 7.5 in the chase, and 1.5 x 5 x 4 =
// 30 when the car is also on its way to either end of the track. The ride factor does not need the
// chase.
float ROADMUTANT::DriveFactor() const {
    float factor = Scale(this);
    if (MutantChase()) factor *= ROADMUTANT_CHASE_FACTOR;
    const VEHICLE* jeep = Jeep();
    // The vehicle in the slot need not be a CAR, so its type is checked before the cast below.
    if (scale > ROADMUTANT_RIDE_SCALE && jeep && jeep->GetType() && jeep->GetType()->IsKindOf(CAR::StaticType())) {
        const auto* car = static_cast<const CAR*>(jeep);
        if (car->toTrackEnd || car->toTrackStart) factor *= ROADMUTANT_RIDE_FACTOR;
    }
    return factor;
}

// In the chase the distance alone decides, out to 5.1 x scale, which is 7.65 at scale 1.5. Beyond
// that the ordinary test still applies. There a facing of 0.9 measured with an at vector of length
// 1.5 becomes 0.6.
int32_t ROADMUTANT::ButtInReach(float distance, float facing) const {
    const float s = Scale(this);
    if (MutantChase() && distance < ROADMUTANT_CHASE_BUTT_REACH * s) return 1;
    // The frame carries the scale: the facing is measured on the unit at vector.
    return MutantKind::ButtInReach(distance, facing / s);
}

float ROADMUTANT::WalkAnimRate() const {
    return MutantKind::WalkAnimRate() * (MutantChase() ? ROADMUTANT_CHASE_FACTOR : 1.0f);
}

// With draws from 0 up, member 1 waits 2.5 to 6.5 seconds and walks 10 to 19, and member 2 waits
// 7.5 to 11.5 and walks 20 to 29. The leader ignores its draws: no delay and a line of 20.
void RoadMutantLine(int32_t member, int32_t delayDraw, int32_t lineDraw, float* startDelay, float* crossDistance) {
    if (member <= 0) {
        *startDelay = 0.0f;
        *crossDistance = LEADER_LINE;
        return;
    }
    // A member number past the group uses the last table entry instead of reading beyond the
    // arrays.
    const int32_t m = member < ROADMUTANT_GROUP ? member : ROADMUTANT_GROUP - 1;
    *startDelay = static_cast<float>(delayDraw % DELAY_DRAWS) - DELAY_SPREAD + MEMBER_DELAY[m];
    *crossDistance = static_cast<float>(lineDraw % LINE_DRAWS) - LINE_SPREAD + MEMBER_LINE[m];
}

namespace {

void CrossingFound(const char* path, const char*, void* data) {
    auto* scene = static_cast<SCENE*>(data);
    RwMatrix marker = {};
    float extents[3] = {};
    if (!ReadPlacement(path, &marker, extents)) return;
    // One species for the whole group.
    const char* folderName = nullptr;
    // Drawn once outside the loop; the row picks the sounds and the folder name picks the model
    // for all three.
    const uint32_t row = MutantSpecies(crt_rand(), &folderName);
    char modelFolder[1024];
    std::snprintf(modelFolder, sizeof(modelFolder), "%s\\%s\\", g_Manager ? g_Manager->modelsFolder : "", folderName);
    const float sides[ROADMUTANT_GROUP] = {0.0f, -ROADMUTANT_FOLLOWER_OFFSET, ROADMUTANT_FOLLOWER_OFFSET};
    for (int32_t i = 0; i < ROADMUTANT_GROUP; ++i) {
        auto* mutant = new ROADMUTANT(scene);
        mutant->soundRow = row;
        RwMatrix m = marker;
        if (i == 0) {
            // Gives 1.25 to 1.74. A draw of 0 gives exactly 1.25, which is not above
            // ROADMUTANT_RIDE_SCALE, so that leader gets no ride factor.
            mutant->scale = LEADER_SCALE + static_cast<float>(crt_rand() % LEADER_SCALE_DRAWS) * SCALE_STEP;
        } else {
            const float back = -ROADMUTANT_FOLLOWER_OFFSET;
            // Offsets follow the marker's own axes: both followers stand 4 behind the leader, one
            // 4 to each side, about 5.7 away from it.
            m.pos = {marker.pos.x + marker.right.x * sides[i] + marker.at.x * back,
                     marker.pos.y + marker.right.y * sides[i] + marker.at.y * back,
                     marker.pos.z + marker.right.z * sides[i] + marker.at.z * back};
            // Gives 1.00 to 1.24, so a follower stays below the ride scale.
            mutant->scale = MEMBER_SCALE + static_cast<float>(crt_rand() % MEMBER_SCALE_DRAWS) * SCALE_STEP;
        }
        // The position was written directly into the matrix, so RenderWare has to be told before
        // the matrix is used.
        RwMatrixUpdate(&m);
        // A failure costs only this member; the others are still created.
        if (!mutant->Create(modelFolder, nullptr, 0, 0, &m)) {
            DiscardCreature(mutant);
            continue;
        }
        const int32_t delayDraw = i ? crt_rand() : 0;
        const int32_t lineDraw = i ? crt_rand() : 0;
        RoadMutantLine(i, delayDraw, lineDraw, &mutant->startDelay, &mutant->crossDistance);
        mutant->kind = OBJECT_KIND_MONSTER;
        // The line is measured from startMatrix, the same point Roam returns to, so both ends
        // belong together.
        const RwMatrix& home = mutant->startMatrix;
        mutant->crossGoal = {home.pos.x + home.at.x * mutant->crossDistance,
                             home.pos.y + home.at.y * mutant->crossDistance,
                             home.pos.z + home.at.z * mutant->crossDistance};
        OBJECT* object = mutant;
        g_RoadMutants.Add(&object);
    }
}

}  // namespace

// The result says whether the scan came back above zero, not how many mutants were created.
// Without clearList the new ones join those already in the list.
int CreateRoadMutants(SCENE* scene, const char* folder, int32_t clearList) {
    if (clearList) g_RoadMutants.Free();
    Log("Loading RoadMutants");
    return ScanCreatureFolder("CreateRoadMutants", folder, "AnimalCrossings", "*.dff", CrossingFound, scene) > 0 ? 1
                                                                                                                 : 0;
}
