/*
 * Runs a character who waits for the player, hands over a key and then gives a timed talk. Update
 * first settles whether he is in the world, then either waits for the player to come close or
 * advances the talk. GiveTruckKey only sets up the talk and raises talkRequested; the next Update
 * that gets that far starts the clock. As the clock falls, a timeline hands out events that
 * FireCountdown turns into voices and animations, and the camera view narrows with it. EndTalk and
 * Reset both close the talk and give back the view, the ambient sound and the player's control.
 */
#include "game/creatures/boonder.h"

#include <cstdio>

#include "app/log.h"
#include "app/player_profile.h"
#include "app/sound/sound_record.h"
#include "engine/core/rw_frame.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/props/pickups.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"

BW_DEFINE_TYPE(BOONDER, "BOONDER", nullptr, OBJECT::StaticType());

namespace {

// The order must match BoonderAnim, and the count below must match the number of names, since
// animations are picked by index.
const char* const BOONDER_ANIMS[] = {"idle.anm",         "BoonderTalk.anm", "talkend.anm",
                                     "scratchstart.anm", "scratchloop.anm", "scratchend.anm",
                                     "drinkstart.anm",   "drinkloop.anm",   "drinkend.anm"};
constexpr int32_t BOONDER_ANIM_COUNT = 9;
constexpr const char* TRUCK_KEY = "truckkey";
constexpr float BODY_DISTANCE_SCALE = 1.0f;
constexpr float MUMBLE_DISTANCE_SCALE = 0.5f;
constexpr float FACING_LIMIT = 0.5f;  // the player stands in front of him or beside him
constexpr float LOOK_UP = 10.0f;      // the player's look pitch rises by this at the talk start
constexpr int32_t KEY_START_POINT = 1;
constexpr int32_t KEY_SAVE_POINT = 1;
constexpr int32_t MISSION_TEXT_KEY = 2;
constexpr int32_t PLAYER_VOICE_AFTER_TALK = 35;
// The view narrows from a wide start to the zoom value over the last 18 seconds.
constexpr float VIEW_WIDE = 0.5f;
constexpr float VIEW_NARROWING_SECONDS = 18.0f;
constexpr float VIEW_SCALE = 1.0f;
constexpr float ZOOM_TALK = 0.2f;
constexpr float ZOOM_SECOND = 1.0f;

// The countdown, in the order the events fire as the clock falls.
enum CountdownEvent : int32_t {
    TALK_BEGIN = 0,  // 29.0
    TALK_END1,       // 19.0
    SCRATCH_START,   // 18.5
    SCRATCH_END,     // 17.5
    TALK_START2,     // 16.5
    TALK2,           // 16.0
    TALK_END2,       // 9.0
    DRINK_START,     // 8.5
    DRINK_END,       // 7.5
    TALK_START3,     // 6.5
    TALK3,           // 5.0
    TALK_END3,       // 1.0
    COUNTDOWN_EVENTS
};
const float COUNTDOWN_TIMES[COUNTDOWN_EVENTS] = {29.0f, 19.0f, 18.5f, 17.5f, 16.5f, 16.0f,
                                                 9.0f,  8.5f,  7.5f,  6.5f,  5.0f,  1.0f};

float Dot(const RwV3d& a, const RwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Reads the first camera mode value, which GiveTruckKey sets to the talk zoom; without a camera
// manager the same zoom is used directly.
float Zoom() { return g_CameraManager ? g_CameraManager->modeValues[0] : ZOOM_TALK; }

}  // namespace

BOONDER::BOONDER(SCENE* owner) : OBJECT(owner) {
    clump = nullptr;
    frame = nullptr;
    mass = TALK_MASS;
}

BOONDER::~BOONDER() {
    TalkFreeActor(this, &actor);
    // Taken by reference so that the address passed on is that of the member and not of a loop
    // copy.
    for (SoundRecord*& sound : bodySounds)
        TalkFreeSound(&sound);
    TalkFreeSound(&mumbleSound);
    // Both loaders name this pointer, so it is cleared only when it still points at this object
    // and not at another one.
    if (g_Boonder == this) g_Boonder = nullptr;
    TalkLogDestroyed(this);
}

// The actor is the last thing that can fail the create. The sounds come after it, so the failure
// path has only the actor to free, and a missing ragdoll is merely logged.
int32_t BOONDER::Create(const char* actorFolder, const char* modelPath, const char*, int32_t onlyAnimate) {
    animationOnly = onlyAnimate ? 1 : 0;
    RwMatrix placement = {};
    if (!TalkReadPlacement(this, actorFolder, modelPath, "BOONDER", &placement)) return 0;
    actor = TalkBuildActor(scene, actorFolder, "base.dff", BOONDER_ANIMS, BOONDER_ANIM_COUNT, "Actor");
    if (!TalkTakeActor(this, actor, &placement)) {
        TalkFreeActor(this, &actor);
        return 0;
    }
    char name[64];
    for (int32_t i = 0; i < 2; ++i) {
        std::snprintf(name, sizeof(name), "events\\boonderbody%i.wav", i);
        bodySounds[i] = TalkLoadPositional(name, BODY_DISTANCE_SCALE);
    }
    mumbleSound = TalkLoadPositional("events\\boonderrand0.wav", MUMBLE_DISTANCE_SCALE);
    if (!actor->AddRagdoll("ragdoll.rws", 1)) Log("Could not add ragdoll %sragdoll.rws", actorFolder);
    TalkPlayLooping(actor, BOONDER_ANIM_IDLE);
    // He comes into the world when the camera comes near (Update).
    actor->RemoveFromWorld();
    actor->Show(1);
    actor->SetActive(0);
    // Must agree with the removal just above: UpdateRange acts only when the camera crosses the
    // limit, and uses this flag to know which side he is on.
    inRange = 0;
    TalkFinishCreate(this, modelPath);
    return 1;
}

void BOONDER::UpdateRange() {
    if (!actor) return;
    const RwV3d camera = TalkCameraPosition(this);
    const RwV3d at = TalkPosition(this);
    const float dx = camera.x - at.x, dy = camera.y - at.y, dz = camera.z - at.z;
    // Compared squared, which avoids a square root. A camera 30 away in x and 40 in z gives 900 +
    // 1600 = 2500, which is not below 50 * 50, so he is out.
    const float distance2 = dx * dx + dy * dy + dz * dz;
    if (distance2 < BOONDER_RANGE * BOONDER_RANGE) {
        if (!inRange) {
            actor->AddToWorld();
            actor->SetActive(1);
            inRange = 1;
        }
    } else if (inRange) {
        actor->RemoveFromWorld();
        actor->SetActive(0);
        inRange = 0;
    }
}

int32_t BOONDER::Update(float dt) {
    UpdateRange();
    // This also pauses a talk under way: while the player is down or the camera is far off, the
    // clock stands still and no event fires.
    if (TalkPlayerDown() || !inRange || !actor) return 1;
    // The animation-only copy ends here, before the mumbling and the approach test, so it can
    // never hand over the key.
    if (animationOnly) {
        actor->Update(dt);
        return 1;
    }
    const RwV3d position = TalkPosition(this);
    if (!talkRequested) {
        OBJECT* controlled = TalkControlled();
        if (!talkDone && controlled && controlled->frame) {
            const RwV3d from = TalkPosition(controlled);
            // Points from the player to him, so it runs against his facing when the player is in
            // front. With a facing of length 1, a player 3 ahead gives -3 and one beside him 0,
            // which both pass, while 3 behind gives 3 and fails. The vector is not normalised, so
            // the limit is a distance and not a cosine.
            const RwV3d toMe = {position.x - from.x, position.y - from.y, position.z - from.z};
            if (TalkHorizontalDistance(from, position) < BOONDER_TALK_REACH &&
                Dot(RwFrameGetMatrix(frame)->at, toMe) < FACING_LIMIT) {
                GiveTruckKey();
                // The talk itself begins on a later Update, once the key, the player's new place
                // and the blocked control are set.
                return 1;
            }
        }
        TalkPlayAt(mumbleSound, &position);
        return 1;
    }

    TalkStop(mumbleSound);
    // Runs once per talk. Without the flag the clock would be refilled and the player's pitch
    // raised on every frame.
    if (!talkStarted) {
        ambientTaken = TalkAmbient(0) ? 1 : 0;
        talkTime = BOONDER_TALK_SECONDS;
        // There is no clip for starting to talk, so the end clip is played backwards.
        TalkPlayReversed(actor, BOONDER_ANIM_TALK_END);
        talkStarted = 1;
        if (PLAYER* player = TalkPlayer()) player->pitch += LOOK_UP;
    }
    // The clock runs until it is below 0: a clock landing exactly on 0 still ends the talk.
    if (talkTime >= 0.0f) talkTime -= dt;
    // One event a frame; a long frame delays the rest to the next frames.
    FireCountdown(countdown.Next(COUNTDOWN_TIMES, COUNTDOWN_EVENTS, talkTime, 1));
    if (talkTime >= 0.0f && scene) {
        const float c = Zoom();
        // With a zoom of 0.2 this gives 0.5 at 18 seconds, 0.35 at 9 and 0.2 at 0. The ratio is
        // not clamped, so at 30 seconds it gives 0.7.
        SetCameraViewWindow(scene->camera, c + (VIEW_WIDE - c) * talkTime / VIEW_NARROWING_SECONDS, VIEW_SCALE);
        viewNarrowed = 1;
    }
    // Both conditions are needed: events delayed by a long frame may still be waiting when the
    // clock runs out, and the talk stays open until they have fired.
    if (talkTime < 0.0f && countdown.Done(COUNTDOWN_EVENTS)) EndTalk();
    actor->Update(dt);
    return 1;
}

void BOONDER::FireCountdown(int32_t event) {
    const RwV3d position = TalkPosition(this);
    switch (event) {
    case TALK_BEGIN:
        TalkRestartAt(bodySounds[0], &position);
        TalkPlayLooping(actor, BOONDER_ANIM_TALK);
        break;
    case TALK_END1: TalkPlayHeld(actor, BOONDER_ANIM_TALK_END); break;
    case SCRATCH_START: TalkPlayHeld(actor, BOONDER_ANIM_SCRATCH_START); break;
    case SCRATCH_END: TalkPlayHeld(actor, BOONDER_ANIM_SCRATCH_END); break;
    case TALK_START2: TalkPlayReversed(actor, BOONDER_ANIM_TALK_END); break;
    case TALK2: TalkPlayLooping(actor, BOONDER_ANIM_TALK); break;
    case TALK_END2: TalkPlayHeld(actor, BOONDER_ANIM_TALK_END); break;
    case DRINK_START: TalkPlayHeld(actor, BOONDER_ANIM_DRINK_START); break;
    case DRINK_END: TalkPlayHeld(actor, BOONDER_ANIM_DRINK_END); break;
    case TALK_START3: TalkPlayReversed(actor, BOONDER_ANIM_TALK_END); break;
    case TALK3:
        TalkRestartAt(bodySounds[1], &position);
        TalkPlayLooping(actor, BOONDER_ANIM_TALK);
        break;
    case TALK_END3: TalkPlayHeld(actor, BOONDER_ANIM_TALK_END); break;
    default: break;
    }
}

// Undoes only what the flags say was changed and then clears them, so a second call, or one with
// no talk under way, changes nothing.
void BOONDER::RestoreView() {
    if (viewNarrowed && scene) SetCameraViewWindow(scene->camera, VIEW_WIDE, VIEW_SCALE);
    viewNarrowed = 0;
    if (ambientTaken) TalkAmbient(1);
    ambientTaken = 0;
}

void BOONDER::EndTalk() {
    // Given back here whether or not the talk took it. Clearing the flag keeps RestoreView from
    // doing it a second time.
    TalkAmbient(1);
    ambientTaken = 0;
    talkDone = 1;
    talkRequested = 0;
    TalkPlayLooping(actor, BOONDER_ANIM_IDLE);
    GAMEMODE* game = TalkMode();
    if (game) {
        game->ShowMissionText(MISSION_TEXT_KEY);
        game->ReleaseControl();
    }
    // Forces the restore even if no frame of this talk ever set the view.
    viewNarrowed = 1;
    RestoreView();
    g_Profile.savePoint = KEY_SAVE_POINT;
    if (game) {
        // Set only when the talk runs to its end; Reset leaves it alone.
        game->truckKeyTalk = 1;
        game->savePointReached = 1;
    }
    SaveProfile();
    TalkPlayerVoice(PLAYER_VOICE_AFTER_TALK);
}

void BOONDER::GiveTruckKey() {
    PICKUPS::SpawnKey(TRUCK_KEY);
    if (PLAYER* player = TalkPlayer()) player->SetTransform(&player->startPoints[KEY_START_POINT]);
    // Saved as soon as the key is handed over, so the save point holds even if the talk is cut
    // short. It must be set before SaveProfile to be part of what is saved.
    g_Profile.savePoint = KEY_SAVE_POINT;
    SaveProfile();
    if (GAMEMODE* game = TalkMode()) {
        game->BlockControl();
        game->savePointReached = 1;
    }
    talkRequested = 1;
    talkDone = 0;
    if (g_CameraManager) {
        // Zoom reads this value on each frame of the talk, so it is the width the view narrows to.
        g_CameraManager->modeValues[0] = ZOOM_TALK;
        g_CameraManager->modeValues[1] = ZOOM_SECOND;
    }
}

int32_t BOONDER::Reset() {
    TalkPlayLooping(actor, BOONDER_ANIM_IDLE);
    if (GAMEMODE* game = TalkMode()) game->ReleaseControl();
    // What a talk under way changed comes back.
    RestoreView();
    TalkStop(mumbleSound);
    talkRequested = 0;
    talkTime = 0.0f;
    // Marks the talk as done even if it never began, which keeps Update from starting one when the
    // player comes near.
    talkDone = 1;
    return 1;
}

int CreateBoonder(SCENE* scene, const char* folder, int32_t) {
    // The create callback may cast the object back to BOONDER because the callback before it made
    // it as one.
    static const TalkLoader loader = {
        "CreateBoonder",
        "Loading Men",
        "Boonder",
        "Boonder",
        "Boonder",
        [](SCENE* s) -> OBJECT* { return new BOONDER(s); },
        [](OBJECT* o, const char* actorFolder, const char* path, const char* name) -> int32_t {
            return static_cast<BOONDER*>(o)->Create(actorFolder, path, name, 0);
        },
        &g_Boonder,
        nullptr};
    return LoadTalkers(scene, folder, loader);
}

int CreateBoonderIdle(SCENE* scene, const char* folder, int32_t) {
    static const TalkLoader loader = {
        "CreateBoonder",
        "Loading Men",
        "Boonder",
        "Boonder",
        "Boonder",
        [](SCENE* s) -> OBJECT* { return new BOONDER(s); },
        [](OBJECT* o, const char* actorFolder, const char* path, const char* name) -> int32_t {
            // The final 1 is what sets this loader apart from CreateBoonder: it makes the
            // animation-only copy.
            return static_cast<BOONDER*>(o)->Create(actorFolder, path, name, 1);
        },
        &g_Boonder,
        nullptr};
    return LoadTalkers(scene, folder, loader);
}
