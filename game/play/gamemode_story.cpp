// The story sequences 5 to 15: the two gun rides on the sheriff's jeep, the player double,
// the jail, the entry into the laboratory, the fight with the laboratory boss and the
// explosion that ends the laboratory level. Each has start work, continuous work, entry
// work for its steps and end work; the step timeline itself is gamemode_sequences.cpp's.
#include <cstdio>
#include <cstdlib>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_clump.h"
#include "game/effects/effect_index.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/props/door.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/lab_boss.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/sequence_actors.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/truck.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "platform/crt/crt.h"

namespace {

// The values are the sequence numbers themselves: the start, continuous, entry and end work all
// switch on them, and the end work also indexes sequences[] with them. A renumbering here has to
// go together with the sequence table. Sequences 9, 11 and 12 have start work only; in the other
// three switches they fall to the default.
enum StorySequence : int32_t {
    SEQ_RIDE_START = 5,
    SEQ_RIDE_END = 6,
    SEQ_WINCH_RIDE = 7,
    SEQ_SECOND_RIDE_END = 8,
    SEQ_DOUBLE_A = 9,
    SEQ_JAIL = 10,
    SEQ_DOUBLE_B = 11,
    SEQ_DOUBLE_C = 12,
    SEQ_LAB_ENTRY = 13,
    SEQ_LAB_BOSS = 14,
    SEQ_LAB_EXPLODES = 15,
};

// Indices into vehicles[], and the same numbers go into vehicleIndex. Slot 1 is always read
// through AsCar, while slot 0 is cast to TRUCK only after its kind has been checked.
constexpr int32_t SLOT_TRUCK = 0;
constexpr int32_t SLOT_JEEPB = 1;

// Save points the rides write.
constexpr int32_t SP_FIRST_RIDE = 5;
constexpr int32_t SP_AFTER_FIRST_RIDE = 6;
constexpr int32_t SP_SECOND_RIDE = 8;
constexpr int32_t SP_AFTER_SECOND_RIDE = 9;
constexpr int32_t SP_JAIL = 11;

// Cameras.
constexpr int32_t CAMERA_RIDE_CLOSE = 1;
constexpr int32_t CAMERA_RIDE_WIDE = 42;
constexpr int32_t CAMERA_LAB_PLAYER = 41;
constexpr int32_t CAMERA_FLAG = 100;
constexpr int32_t CAMERA_EXPLOSION = 54;

// Animations.
constexpr int32_t ANIM_JEEP_IN = 2;
constexpr int32_t ANIM_JEEP_OUT = 3;
constexpr int32_t ANIM_SHERIFF_LOOK = 0;
constexpr int32_t ANIM_SHERIFF_LEFT = 1;
constexpr int32_t ANIM_SHERIFF_TALK = 3;
constexpr int32_t ANIM_DOUBLE = 0;
constexpr int32_t ANIM_BOSS_IDLE = 0;
constexpr int32_t ANIM_BOSS_LOOP = 2;
constexpr int32_t ANIM_BOSS_STAND = 6;
constexpr int32_t ANIM_BOSS_TURN = 7;
constexpr int32_t ANIM_BOSS_WALK = 8;
constexpr int32_t ANIM_BOSS_TYPE = 9;

// Sheriff's and event voice lines.
constexpr int32_t SHERIFF_RIDE_ASK = 4;
constexpr int32_t SHERIFF_RIDE_OFF = 14;
constexpr int32_t SHERIFF_CLIMB = 17;
constexpr int32_t SHERIFF_RIDE_DONE = 11;
constexpr int32_t SHERIFF_WINCH = 7;
constexpr int32_t SHERIFF_TOW = 9;
constexpr int32_t SHERIFF_CATAPULT = 12;
constexpr int32_t EVENT_JAIL = 0;
constexpr int32_t EVENT_LOCKED = 1;

// The rides.
constexpr int32_t WEAPON_SLOT_RIDE = 16;
constexpr int32_t CHALLENGE_RIDE_TALLY = 10;
// A ride is won at this count or above: 5 kills win, 4 do not.
constexpr int32_t RIDE_WIN_KILLS = 5;
constexpr float RIDE_RESULT_SECONDS = 5.0f;
constexpr float KILL_TAUNT_PAUSE = 15.0f;
constexpr float JEEP_SIDE = 2.0f;
constexpr float JEEP_STAND_DOWN = 0.5f;
constexpr float GUN_IN_ALONG = 1.5f;
constexpr float GUN_OUT_ALONG = 1.0f;
constexpr float GUN_DOWN = -0.5f;
constexpr float GUNNER_MODEL = -0.75f;
constexpr float STEP_BACK = 0.75f;
// Rates are multiplied by the frame's dt, so the total turn depends on the step's length and not
// on the frame rate: 2 seconds at 27.5 turn the player 55 degrees.
constexpr float RIDE_END_TURN_RATE = 27.5f;  // degrees a second
constexpr float JAIL_TURN_RATE = 36.0f;
constexpr float VIEW_WIDTH = 0.5f;
constexpr float RIDE_END_VIEW_WIDTH = 0.35f;
constexpr float WINCH_VIEW_WIDTH = 0.22f;
constexpr int32_t JEEP_PARK_POINT = 4;
constexpr int32_t PLAYER_WINCH_POINT = 8;
constexpr int32_t PLAYER_TOW_POINT = 9;
constexpr float WINCH_STEP_BACK = 3.0f;
constexpr float TOW_WALK = 15.0f;
constexpr float TOW_VALUE = 4.0f;
// A position relative to the jeep's driverRoot, because SeatSheriff makes the sheriff's frame a
// child of that frame.
constexpr RwV3d SHERIFF_SEAT = {-0.2f, 0.0f, 0.0f};

// The jail.
constexpr int32_t TITLE_ESCAPE_JAIL = 12;
constexpr float JAIL_VOICE_DELAY = 12.0f;
constexpr int32_t PAUSE_DIED = 1;

// The laboratory.
constexpr float DOUBLE_BEHIND = -1.5f;
constexpr float BOSS_DOUBLE_BEHIND = -1.0f;
constexpr float EXPLOSION_DOUBLE_BEHIND = -1.25f;
constexpr float FADE_SECONDS = 2.0f;
constexpr float LAB_MESSAGE_SECONDS = 5.0f;
constexpr float BOSS_MESSAGE_SECONDS = 6.0f;
constexpr float LAB_COUNTDOWN = 120.0f;
constexpr float SONG_SCALE = 0.5f;
constexpr int32_t LAB_SONG = 2;
constexpr float BOSS_LOOK_RAISE = 2.0f;
constexpr float BOSS_CAMERA_STEP = 0.05f;
constexpr int32_t BOSS_FINAL_STEP = 13;
// The boss's last step starts to bleed and flash after this time. A flash in BOSS_FLASHES with an
// earlier time would not show before it, since the whole branch waits for this mark.
constexpr float BOSS_SPARK_AFTER = 5.0f;
constexpr float BOSS_FLASH_LENGTH = 0.2f;
constexpr int32_t LAB_COLOUR_DEF = 22;
// The end work's split on boss->phase. It has to agree with WHITE_FADE_PROGRESS: with 2 the
// explosion fades to white and the game ends on the pause panel, with 3 it fades to black and play
// goes on.
constexpr int32_t BOSS_ESCAPE_PROGRESS = 2;  // above it the boss escaped
constexpr int32_t WHITE_FADE_PROGRESS = 3;   // below it the explosion fades to white
// The explosion's times within its step.
constexpr float EXPLOSION_GROAN_AFTER = 1.2f;
constexpr float EXPLOSION_MACHINE_AT = 1.0f;
constexpr float EXPLOSION_SPARKS_AFTER = 5.0f;
constexpr float EXPLOSION_FADE_AT = 9.0f;
constexpr int32_t EXPLOSION_SPARKS = 4;
constexpr int32_t SYSTEM_BURNING = 29;
constexpr int32_t SYSTEM_SMOKE_PUFF = 24;
constexpr float SPARK_RAISE_STEP = 0.02f;
// The boss's bleeding emitters.
constexpr int32_t EMITTER_BLEEDING = 30;
constexpr float BLEED_SECONDS = 15.0f;
constexpr float BLEED_KIND_TAG = -666.0f;

struct Colour {
    uint8_t r, g, b;
};
constexpr Colour LAB_RED = {255, 0, 0};
constexpr Colour LAB_MAGENTA = {255, 0, 255};
constexpr Colour LAB_YELLOW = {255, 255, 0};
constexpr Colour LAB_BLUE = {0, 0, 255};
constexpr Colour LAB_GREEN = {0, 255, 0};
// BleedBoss picks an entry with a random number modulo 3, so adding or removing a colour means
// changing that 3 too.
constexpr Colour BLEED_COLOURS[] = {{127, 0, 0}, {32, 96, 0}, {32, 0, 32}};

// The flashes of the boss's last step: from `at` for BOSS_FLASH_LENGTH seconds.
struct Flash {
    float at;
    Colour colour;
};
// The flashes must not overlap, as each frame sets the colour of whichever window it lies in.
// Between two windows nothing is written, so red set at 5.1 is still the colour at 5.5 and gives
// way to magenta just after 6.0.
constexpr Flash BOSS_FLASHES[] = {
    {5.0f, LAB_RED}, {6.0f, LAB_MAGENTA}, {7.0f, LAB_YELLOW}, {8.0f, LAB_BLUE}, {9.0f, LAB_GREEN}};

// Whole seconds the explosion's step passes that make the boss bleed, burn or fade.
constexpr float BLEED_TIMES[] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
constexpr float BURN_TIMES[] = {9.0f, 10.0f, 11.0f};

// The world position of a frame, taken from its LTM. A null frame gives the origin, so callers
// that need no check get a point at 0, 0, 0 when the actor is absent.
RwV3d PositionOf(RwFrame* frame) { return frame ? RwFrameGetLTM(frame)->pos : RwV3d{0.0f, 0.0f, 0.0f}; }

// The step time passed the mark in this frame.
bool Passes(float before, float now, float mark) { return before <= mark && mark < now; }

// An index outside the table plays nothing, so a voice number without a sound is not an error.
void PlayVoice(SoundRecord* const* lines, int32_t count, int32_t index) {
    if (index >= 0 && index < count) PlaySequenceSound(lines[index]);
}

// With a frame the sound is attached to it; without one it is still played, but not tied to any
// place. Callers can therefore pass ActorFrame of an actor that may be absent.
void PlayAtFrame(SoundRecord* record, RwFrame* frame) {
    if (!g_SoundSystem || !record) return;
    if (frame)
        g_SoundSystem->PlayAttached(record, frame);
    else
        g_SoundSystem->Play(record, 0);
}

void StopSound(SoundRecord* record) {
    if (g_SoundSystem && record) g_SoundSystem->Stop(record);
}

// Every fade of the story sequences takes the same two seconds; only the type and the reset
// behaviour differ.
void StartFade(int32_t type, int32_t autoReset) {
    if (g_CameraManager) g_CameraManager->StartFade(type, FADE_SECONDS, autoReset);
}

void CancelFades() {
    if (g_CameraManager) g_CameraManager->ResetFade();
}

Actor* BossActor(const LabBoss* boss) { return boss ? boss->actor : nullptr; }

void SetLabLights(Colour c) { SetLabColour(c.r, c.g, c.b); }

// One more voice line of the boss, the index staying at the last line.
void NextBossVoice(LabBoss* boss) {
    if (!boss) return;
    // The index goes up before the sound plays, so boss->line names the line played last. The
    // start of the boss fight plays the current line without moving it, and steps 2, 6, 10 and 13
    // each call this for the following one. Once the last line has been reached, further calls are
    // silent.
    if (boss->line < LAB_BOSS_LAST_VOICE) {
        ++boss->line;
        PlayAtFrame(boss->lines[boss->line], ActorFrame(boss->actor));
    } else {
        boss->line = LAB_BOSS_LAST_VOICE;
    }
}

// A bleeding emitter on the boss, following its frame while the boss lives.
void BleedBoss(LabBoss* boss) {
    RwFrame* frame = ActorFrame(BossActor(boss));
    ParticleEmitter* e = NewParticleEmitter();
    if (!e) return;
    const Colour c = BLEED_COLOURS[crt_rand() % 3];
    e->type = EMITTER_BLEEDING;
    e->timer = BLEED_SECONDS;
    e->colour = {c.r, c.g, c.b, 0};
    // Each axis gets a whole number from -50 to 49, and normalising leaves only the direction: 30,
    // -40, 0 has length 50 and becomes 0.6, -0.8, 0.
    const RwV3d raw = {static_cast<float>(crt_rand() % 100 - 50), static_cast<float>(crt_rand() % 100 - 50),
                       static_cast<float>(crt_rand() % 100 - 50)};
    RwV3dNormalize(&e->direction, &raw);
    // The height above the frame's origin varies from 1.0 to 1.99; a random 50 gives 1.5.
    e->offset = {0.0f, 1.0f + static_cast<float>(crt_rand() % 100) * 0.01f, 0.0f};
    // The result is not used. The call is there for its effect, which is to bring the frame's
    // world matrix up to date before the emitter starts to use the frame.
    if (frame) RwFrameGetLTM(frame);
    e->frame = frame;
    // The emitter gets the address of the flag, not its value, so that it can notice the boss's
    // death. The LabBoss must therefore stay in memory as long as the emitter does, and boss must
    // not be null here; both callers' paths leave early without one.
    e->ownerFlag = &boss->alive;
    e->kindTag = BLEED_KIND_TAG;
    e->systemEmitter = 1;
    AddParticleEmitter(e, 0);
}

}  // namespace

// The particle definition whose colour the laboratory lights take: number 22, or the last.
void SetLabColour(uint8_t red, uint8_t green, uint8_t blue) {
    // With 30 definitions the index is 22, with 10 it is 9, and with none the function leaves
    // before indexing.
    const int32_t count = gParticleDefs.count;
    if (count <= 0) return;
    ParticleDef* def = gParticleDefs.data[count > LAB_COLOUR_DEF ? LAB_COLOUR_DEF : count - 1];
    if (!def) return;
    def->startColour.red = red;
    def->startColour.green = green;
    def->startColour.blue = blue;
    // The whole colour is copied after its three channels are set, so a particle keeps one colour
    // from start to end. The copy also carries over the start colour's alpha, which this function
    // does not set.
    def->endColour = def->startColour;
}

// ---------------------------------------------------------------------------------------
// Shared parts.

void GAMEMODE::EndSequenceStep() {
    // The clock jumps to the step's end, so the steps after it start on time and keep
    // their lengths; the step lists stay as built.
    if (const SequenceStep* step = CurrentSequenceStep(currentStep)) sequenceTime = step->start + step->length;
}

// Called when the player takes the gun at the start of either ride, so that the counts cover that
// ride alone.
void GAMEMODE::ClearRideCounters() {
    for (int32_t& counter : missionCounters)
        counter = 0;
    // Slot 3 does not restart from zero but holds the profile's kill total at the start of the
    // ride. It has to be written after the loop, which would otherwise wipe it.
    missionCounters[3] = g_Profile.mutantsKilled;
}

// Turns the ride's count into a result and shows it for five seconds. challengeCount itself stays
// as it is; the start work of the next ride sets it back to zero.
void GAMEMODE::RideResult() {
    challengeWon = challengeCount >= RIDE_WIN_KILLS ? 1 : 0;
    challengeResultShown = 1;
    challengeResultTime = RIDE_RESULT_SECONDS;
    challengeTally = 0;
}

// Places the sheriff in the jeep as a child of driverRoot, so that he moves with it from then on.
// If the jeep, its driverRoot or his own frame is absent, nothing changes, and sheriffOnJeep keeps
// its old value. holdLast chooses which end of the animation he is held on.
void GAMEMODE::SeatSheriff(int32_t anim, int32_t holdLast) {
    VEHICLE* jeep = vehicles[SLOT_JEEPB];
    RwFrame* frame = ActorFrame(sheriffActor);
    if (!jeep || !jeep->driverRoot || !frame) return;
    sheriffActor->AddToWorld();
    sheriffActor->Show(1);
    sheriffActor->SetActive(1);
    sheriffActor->PlayAnim(anim);
    if (holdLast)
        sheriffActor->HoldLastFrame();
    else
        sheriffActor->HoldFirstFrame();
    // Written straight into the local matrix, which is read relative to the parent. It only means
    // a seat position once the frame hangs under driverRoot, and it needs the dirty mark below to
    // reach the world matrix.
    RwFrameGetMatrix(frame)->pos = SHERIFF_SEAT;
    // A frame can have only one parent, so it leaves the old one before joining the new. When the
    // sheriff is already seated, as on a second call, the link is left alone.
    if (RwFrameGetParent(frame) != jeep->driverRoot) {
        if (RwFrameGetParent(frame)) RwFrameRemoveChild(frame);
        RwFrameAddChild(jeep->driverRoot, frame);
    }
    RwFrameMarkDirty(frame);
    sheriffOnJeep = 1;
}

// Puts the jeep's actor at the gun, displaced by along and height. A negative anim means placement
// only: the running animation is not restarted and no step is touched, which lets the continuous
// work call this every frame. Otherwise the actor is also stored in the given step and the
// animation is played to its last frame.
void GAMEMODE::PutJeepActorOnGun(float along, float height, int32_t anim, int32_t step) {
    CAR* jeep = AsCar(vehicles[SLOT_JEEPB]);
    if (!jeepActor || !jeep) return;
    // The gun's own attachment frame is preferred; a jeep without one falls back to its seat
    // frame.
    SeatPlacement(jeepActor, jeep->gunAttach ? jeep->gunAttach : VehicleSeatFrame(jeep), along, height);
    if (anim < 0) {
        HideAtomicByName(jeepActor->clump, "tobrin_gun");
        return;
    }
    // The step remembers the actor because the end work hides whichever actor the sequence's last
    // step holds.
    if (SequenceStep* s = CurrentSequenceStep(step)) s->actor = jeepActor;
    PlayActor(jeepActor, anim, ActorPlay::HOLD_LAST);
    HideAtomicByName(jeepActor->clump, "tobrin_gun");
}

void GAMEMODE::StandAtGunnerSeat() {
    StandAtJeepGun(player, AsCar(vehicles[SLOT_JEEPB]));
    ModelPlacement(player, GUNNER_MODEL);
}

// A negative previousSlot means that no slot was saved, and the profile's slot is used instead: 3
// selects slot 3, -1 selects g_Profile.weaponSlot.
void GAMEMODE::SelectSavedWeapon() {
    if (!player) return;
    player->SelectWeapon(player->previousSlot >= 0 ? player->previousSlot : g_Profile.weaponSlot, 1);
}

void GAMEMODE::TurnPlayer(float degrees) {
    if (!player || !player->frame) return;
    RwMatrix m = *RwFrameGetMatrix(player->frame);
    const RwV3d position = m.pos;
    // The axis is copied because the rotation rewrites the matrix that holds it.
    const RwV3d up = m.up;
    // Combining after the existing matrix also swings its position around the world origin.
    // Putting the saved position back leaves a turn on the spot.
    RwMatrixRotate(&m, &up, degrees, rwCOMBINEPOST);
    m.pos = position;
    player->SetTransform(&m);
}

// Turns a matrix towards the jeep's world position. The direction depends on the position already
// in the matrix, so callers write that first and turn afterwards. Without a jeep the matrix stays
// as it was.
void GAMEMODE::FaceJeep(RwMatrix* matrix) {
    VEHICLE* jeep = vehicles[SLOT_JEEPB];
    if (!jeep || !jeep->frame) return;
    const RwV3d target = RwFrameGetLTM(jeep->frame)->pos;
    FaceTowards(matrix, &target);
}

// Moves the view width in a straight line from 0.5 to the camera manager's default over one step.
// With a default of 0.35, the width is 0.5 at the start, 0.425 halfway and 0.35 at the end.
// Without a manager both ends are 0.5 and the width does not move. The length check also guards
// the division.
void GAMEMODE::EaseViewWidth(float stepTime, float stepLength) {
    if (!scene || stepLength <= 0.0f) return;
    const float target = g_CameraManager ? g_CameraManager->defaultViewWidth : VIEW_WIDTH;
    const float width = (VIEW_WIDTH - target) * (1.0f - stepTime / stepLength) + target;
    SetCameraViewWindow(scene->camera, width, 1.0f);
}

// Works for the player on foot and for a vehicle under control. An object that is neither is left
// visible. ShowControlled undoes it by the same rules, provided the same object is still in
// control.
void GAMEMODE::HideControlled() {
    OBJECT* object = Controlled();
    if (!object) return;
    if (object == player)
        player->Hide();
    else if (VEHICLE* vehicle = AsVehicle(object))
        vehicle->Hide();
}

void GAMEMODE::ShowControlled() {
    OBJECT* object = Controlled();
    if (!object) return;
    if (object == player)
        player->Show();
    else if (VEHICLE* vehicle = AsVehicle(object))
        vehicle->Show();
}

// ---------------------------------------------------------------------------------------
// Start work.

int32_t GAMEMODE::StartStorySequence(int32_t n) {
    // Any of these may be null, and the cases test them before reading through them. An absent
    // jeep or boss skips its own part of the work, while the rest of the start goes on.
    CAR* jeep = AsCar(vehicles[SLOT_JEEPB]);
    LabBoss* boss = PlayLinkLabBoss();
    Actor* bossActor = BossActor(boss);
    switch (n) {
    case SEQ_RIDE_START:
        vehicleIndex = SLOT_JEEPB;
        g_Profile.savePoint = SP_FIRST_RIDE;
        if (player && player->frame && jeep && jeep->frame) {
            const RwMatrix* j = RwFrameGetLTM(jeep->frame);
            RwMatrix standing = *RwFrameGetMatrix(player->frame);
            // Two units along the jeep's right axis: for a jeep at 10, 0, 5 with right 1, 0, 0 the
            // player stands at 12, 0, 5. The player's own matrix supplies the rest until FaceJeep
            // turns it.
            standing.pos = {j->pos.x + JEEP_SIDE * j->right.x, j->pos.y + JEEP_SIDE * j->right.y,
                            j->pos.z + JEEP_SIDE * j->right.z};
            FaceJeep(&standing);
            // Lowered only after the turn, so the facing is worked out from the jeep's height and
            // not from half a unit below it.
            standing.pos.y -= JEEP_STAND_DOWN;
            player->SetTransform(&standing);
        }
        if (sheriffActor) {
            sheriffActor->PlayAnim(ANIM_SHERIFF_TALK);
            sheriffActor->HoldLastFrame();
        }
        PlayVoice(sheriffVoices, SHERIFF_VOICE_SOUNDS, SHERIFF_RIDE_ASK);
        challengeKind = CHALLENGE_RIDE_TALLY;
        challengeCount = 0;
        if (jeep) {
            jeep->engineRunning = 1;
            jeep->Show();
        }
        // Remembers the weapon in hand before the ride gun replaces it, so that SelectSavedWeapon
        // can bring it back when the ride ends. A slot saved earlier is not overwritten.
        if (player && player->previousSlot < 0) player->previousSlot = player->currentSlot;
        SaveProfile();
        SelectCamera(CAMERA_RIDE_CLOSE);
        return 1;
    case SEQ_RIDE_END:
    case SEQ_SECOND_RIDE_END:
        if (jeep) {
            jeep->Handbrake(1.0f);
            jeep->drivetrain.stopped = 1;
        }
        if (jeepActor && jeep) {
            jeep->Show();
            // The first ride's end starts at height 0, but its continuous work then places the
            // actor again at -0.5 on every frame of step 0. The second ride's end has no such work
            // and needs -0.5 from the start.
            PutJeepActorOnGun(GUN_OUT_ALONG, n == SEQ_RIDE_END ? 0.0f : GUN_DOWN, ANIM_JEEP_OUT, 0);
        }
        missionFlagA = 0;
        SelectSavedWeapon();
        if (player) {
            // Cleared after the weapon selection, so that no switch is left waiting, whether it is
            // an older one or one left by the selection itself.
            player->switchPending = 0;
            player->pendingSlot = -1;
            player->Hide();
        }
        cameraTarget = jeep ? jeep->clump : cameraTarget;
        SelectCamera(CAMERA_RIDE_WIDE);
        // This is the width that EaseViewWidth heads for during step 1.
        if (g_CameraManager) g_CameraManager->defaultViewWidth = RIDE_END_VIEW_WIDTH;
        if (jeep) jeep->engineRunning = 1;
        if (n == SEQ_SECOND_RIDE_END) {
            PlayVoice(sheriffVoices, SHERIFF_VOICE_SOUNDS, SHERIFF_TOW);
            SeatSheriff(ANIM_SHERIFF_LOOK, 1);
            SelectCamera(CAMERA_RIDE_WIDE);
        }
        return 1;
    case SEQ_WINCH_RIDE:
        if (g_CameraManager) g_CameraManager->defaultViewWidth = WINCH_VIEW_WIDTH;
        if (player) {
            player->SetTransform(&player->startPoints[PLAYER_WINCH_POINT]);
            controlled = player;
        }
        if (jeep) {
            jeep->Show();
            jeep->ResetToStartPoint(JEEP_PARK_POINT);
        }
        if (player && player->frame) {
            RwMatrix m = *RwFrameGetMatrix(player->frame);
            // Moves the player off the start point set above: one unit along its right axis and
            // three back along its at axis. From the origin with right 1, 0, 0 and at 0, 0, 1 this
            // gives 1, 0, -3. The start point has to be applied first, since this builds on its
            // matrix.
            m.pos = {m.pos.x + m.right.x - WINCH_STEP_BACK * m.at.x, m.pos.y + m.right.y - WINCH_STEP_BACK * m.at.y,
                     m.pos.z + m.right.z - WINCH_STEP_BACK * m.at.z};
            player->SetTransform(&m);
        }
        SeatSheriff(ANIM_SHERIFF_LOOK, 0);
        if (jeep) {
            jeep->Show();
            jeep->engineRunning = 1;
        }
        g_Profile.savePoint = SP_SECOND_RIDE;
        SaveProfile();
        // The door is given the address of barnDoorTrigger and not a value, so the member must
        // stay in place while the door uses it. Raising it on the next line is what signals the
        // door.
        DOOR::AssignTriggerByName("doorbarnright0", &barnDoorTrigger);
        barnDoorTrigger = 1;
        challengeKind = CHALLENGE_RIDE_TALLY;
        challengeCount = 0;
        SelectCamera(CAMERA_RIDE_CLOSE);
        return 1;
    case SEQ_DOUBLE_A:
    case SEQ_DOUBLE_B:
    case SEQ_DOUBLE_C:
    case SEQ_LAB_ENTRY: {
        // The double takes its place from whatever is under control, be it the player or a
        // vehicle.
        RwFrame* beside = Controlled() ? Controlled()->frame : nullptr;
        HideControlled();
        // Needed as well as HideControlled, which hides only the vehicle when one is being driven.
        if (player) player->Hide();
        if (playerActor) {
            BesidePlacement(playerActor, beside, DOUBLE_BEHIND);
            cameraTarget = playerActor->clump;
            PlayActor(playerActor, ANIM_DOUBLE, ActorPlay::LOOP);
        }
        StartFade(FADE_IN_FROM_BLACK, 0);
        // Sequences 11 and 12 report 1, while 9 and 13 report 0 although they did the same work.
        // Numbers without a case report 0 too.
        return n == SEQ_DOUBLE_B || n == SEQ_DOUBLE_C ? 1 : 0;
    }
    case SEQ_JAIL: {
        MANAGER* m = g_Manager;
        char folder[1100];
        // For level 3 this gives the levels folder followed by \Level3\Objects\Jail\. snprintf
        // cuts a path that is too long to fit the buffer instead of writing past it, and without a
        // manager the path begins at the backslash.
        std::snprintf(folder, sizeof(folder), "%s\\Level%i\\Objects\\Jail\\", m ? m->levelsFolder : "", g_LevelIndex);
        PlayLinkLoad(g_PlayLink.createDeputies, scene, folder, 0);
        PlayVoice(eventSounds, EVENT_SOUNDS, EVENT_JAIL);
        missionFlagG = 0;
        killTauntCooldown = KILL_TAUNT_PAUSE;
        g_Profile.savePoint = SP_JAIL;
        SaveProfile();
        ShowMissionText(TITLE_ESCAPE_JAIL);
        PlayVoice(eventSounds, EVENT_SOUNDS, EVENT_JAIL);
        voiceReady = 0;
        voiceTimer = JAIL_VOICE_DELAY;
        killTauntCooldown = KILL_TAUNT_PAUSE;
        BlockControl();
        SelectCamera(CAMERA_RIDE_CLOSE);
        return 1;
    }
    case SEQ_LAB_BOSS: {
        ClearProjectiles();
        if (bossActor) {
            if (RwFrame* frame = ActorFrame(bossActor)) RwFrameMarkDirty(frame);
            cameraTarget = bossActor->clump;
            PlayActor(bossActor, ANIM_BOSS_LOOP, ActorPlay::LOOP);
        }
        RwFrame* beside = Controlled() ? Controlled()->frame : nullptr;
        if (player) player->Hide();
        BesidePlacement(playerActor, beside, BOSS_DOUBLE_BEHIND);
        PlayActor(playerActor, ANIM_DOUBLE, ActorPlay::LOOP);
        // The index is checked on both sides because it is used here as it stands, without the
        // step forward that NextBossVoice makes.
        if (boss && boss->line >= 0 && boss->line < LAB_BOSS_VOICES)
            PlayAtFrame(boss->lines[boss->line], ActorFrame(bossActor));
        if (g_SoundSystem) {
            g_SoundSystem->StopMusic();
            if (g_Manager && g_Manager->songs[LAB_SONG])
                g_SoundSystem->ScaleVolume(g_Manager->songs[LAB_SONG], SONG_SCALE);
        }
        // The target goes to the double while the laboratory player camera is placed, then returns
        // to the boss before step camera 0 is chosen. The sequence thus opens with the boss as its
        // target.
        if (playerActor) cameraTarget = playerActor->clump;
        SelectCamera(CAMERA_LAB_PLAYER);
        if (scene && beside) scene->UpdateCamera(RwFrameGetLTM(beside), nullptr, 1.0f, 1, 0);
        SelectCamera(CAMERA_FLAG);
        if (bossActor) cameraTarget = bossActor->clump;
        SelectStepCamera(0);
        if (RwFrame* frame = ActorFrame(bossActor); scene && frame)
            scene->UpdateCamera(RwFrameGetLTM(frame), nullptr, BOSS_CAMERA_STEP, 1, -1);
        if (g_CameraManager) {
            // The first look point is the double, the second a spot two units above the boss's
            // origin. An absent actor puts its point at the world origin, raised by two in the
            // boss's case.
            g_CameraManager->lookPoints[0] = PositionOf(ActorFrame(playerActor));
            RwV3d raised = PositionOf(ActorFrame(bossActor));
            raised.y += BOSS_LOOK_RAISE;
            g_CameraManager->lookPoints[1] = raised;
        }
        return 1;
    }
    case SEQ_LAB_EXPLODES:
        if (playerActor) {
            RwFrame* beside = Controlled() ? Controlled()->frame : nullptr;
            HideControlled();
            BesidePlacement(playerActor, beside, EXPLOSION_DOUBLE_BEHIND);
            cameraTarget = playerActor->clump;
            playerActor->PlayForward();
            PlayActor(playerActor, ANIM_DOUBLE, ActorPlay::HOLD_LAST);
        }
        if (player) player->Hide();
        // Stops the laboratory countdown, which the end of the boss sequence starts, so it does
        // not run on during the explosion.
        StopTimer();
        if (g_SoundSystem) g_SoundSystem->StopMusic();
        if (boss && boss->line >= 0 && boss->line < LAB_BOSS_VOICES)
            PlayAtFrame(boss->lines[boss->line], ActorFrame(bossActor));
        if (bossActor) cameraTarget = bossActor->clump;
        SelectStepCamera(0);
        if (boss && boss->tubes[LAB_BOSS_MACHINE_TUBE]) {
            // The tube runs backwards from here until the continuous work turns it forward one
            // second into a step.
            boss->tubes[LAB_BOSS_MACHINE_TUBE]->PlayReverse(1);
            boss->tubes[LAB_BOSS_MACHINE_TUBE]->HoldFirstFrame();
        }
        return 1;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------------------
// Continuous work.

void GAMEMODE::StorySequenceFrame(int32_t n, float dt) {
    const SequenceStep* step = CurrentSequenceStep(currentStep);
    if (!step) return;
    // t is the time within the current step and p the same time one frame earlier. On a step's
    // first frame p can be negative: at 12.03 in a step that starts at 12, a dt of 0.05 gives t
    // 0.03 and p -0.02.
    const float t = sequenceTime - step->start;
    const float p = t - dt;
    LabBoss* boss = PlayLinkLabBoss();
    switch (n) {
    case SEQ_RIDE_END:
    case SEQ_SECOND_RIDE_END:
        // Repeated each frame of step 0 to keep the actor at the gun. The -1 leaves the
        // climbing-out animation, begun by the start work, running.
        if (n == SEQ_RIDE_END && currentStep == 0) PutJeepActorOnGun(GUN_OUT_ALONG, GUN_DOWN, -1, 0);
        if (currentStep == 1) EaseViewWidth(t, step->length);
        if (n == SEQ_RIDE_END && (currentStep == 1 || currentStep == 2)) TurnPlayer(RIDE_END_TURN_RATE * dt);
        // The facing is worked out anew on each frame because the jeep is sent on its tow ride at
        // step 1 and the direction to it changes.
        if (n == SEQ_SECOND_RIDE_END && currentStep >= 1 && player && player->frame) {
            RwMatrix m = *RwFrameGetMatrix(player->frame);
            FaceJeep(&m);
            player->SetTransform(&m);
        }
        break;
    case SEQ_JAIL:
        if (currentStep == 0) TurnPlayer(JAIL_TURN_RATE * dt);
        break;
    case SEQ_LAB_BOSS:
        if (!boss) break;
        // Bleeding is on only in step 13 after its first five seconds. The other branch switches
        // it off on every other frame of the sequence, so a value set elsewhere does not last.
        if (currentStep == BOSS_FINAL_STEP && t > BOSS_SPARK_AFTER) {
            PlayAtFrame(boss->groanSound, ActorFrame(boss->actor));
            boss->bleeding = 1;
            for (const Flash& flash : BOSS_FLASHES) {
                if (t > flash.at && t < flash.at + BOSS_FLASH_LENGTH) SetLabLights(flash.colour);
            }
        } else {
            boss->bleeding = 0;
        }
        break;
    // No step number is tested here. The times count from the start of whichever step is current,
    // so a mark can fire again in a later step that lasts long enough to reach it.
    case SEQ_LAB_EXPLODES: {
        if (!boss) break;
        Actor* bossActor = boss->actor;
        RwFrame* bossFrame = ActorFrame(bossActor);
        if (t > EXPLOSION_GROAN_AFTER) {
            StopSound(boss->lines[LAB_BOSS_LAST_VOICE]);
            PlayAtFrame(boss->groanSound, bossFrame);
            // The outer block runs on every frame past 1.2 seconds. This test limits the animation
            // to the frame that crosses the mark, for example from 1.19 to 1.21, since starting it
            // each frame would keep it from advancing.
            if (p <= EXPLOSION_GROAN_AFTER && bossActor) {
                bossActor->SetActive(1);
                bossActor->PlayAnim(ANIM_BOSS_LOOP);
                bossActor->SetLoop(1);
            }
        }
        // Cleared first and raised again further down, so the flag ends the frame at 1 only after
        // five seconds.
        boss->bleeding = 0;
        if (Passes(p, t, EXPLOSION_MACHINE_AT)) {
            if (boss->tubes[LAB_BOSS_MACHINE_TUBE]) {
                boss->tubes[LAB_BOSS_MACHINE_TUBE]->PlayForward();
                boss->tubes[LAB_BOSS_MACHINE_TUBE]->HoldFirstFrame();
            }
            SelectCamera(CAMERA_EXPLOSION);
        }
        // Each mark adds one emitter, at seconds 1 to 7. With a timer of 15 seconds each, they
        // overlap, and the bleeding grows denser as the step goes on.
        for (float mark : BLEED_TIMES) {
            if (Passes(p, t, mark)) BleedBoss(boss);
        }
        for (float mark : BURN_TIMES) {
            // The three bursts come at 9, 10 and 11 seconds, which is also the span of the
            // two-second fade that starts at 9.
            if (!Passes(p, t, mark)) continue;
            if (g_SoundSystem && explosionSound) {
                RwV3d at = PositionOf(bossFrame);
                g_SoundSystem->PlayAt(explosionSound, &at);
            }
            if (bossActor && bossActor->clump) SpawnEffect11(bossActor->clump, nullptr, SYSTEM_BURNING, &boss->alive);
        }
        if (t > EXPLOSION_SPARKS_AFTER) {
            boss->bleeding = 1;
            const RwV3d base = PositionOf(bossFrame);
            for (int32_t i = 0; i < EXPLOSION_SPARKS; ++i) {
                RwV3d at = base;
                // Spreads the four puffs of a frame over a height of 0 to 1.98 above the boss's
                // origin; a random 50 raises one by 1.0.
                at.y += static_cast<float>(crt_rand() % 100) * SPARK_RAISE_STEP;
                SpawnEffect14(&at, SYSTEM_SMOKE_PUFF);
            }
        }
        // A phase of 2 or less fades to white and 3 or more to black, the same split by which the
        // end work chooses between the pause panel and further play.
        if (Passes(p, t, EXPLOSION_FADE_AT))
            StartFade(boss->phase < WHITE_FADE_PROGRESS ? FADE_OUT_TO_WHITE : FADE_OUT_TO_BLACK, 0);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------------------------------
// Entry work of a new step.

void GAMEMODE::StorySequenceEntry(int32_t n, int32_t stepIndex) {
    CAR* jeep = AsCar(vehicles[SLOT_JEEPB]);
    LabBoss* boss = PlayLinkLabBoss();
    Actor* bossActor = BossActor(boss);
    switch (n) {
    case SEQ_RIDE_START:
        if (stepIndex == 1) {
            SelectStepCamera(1);
            if (sheriffActor) {
                sheriffActor->PlayAnim(ANIM_SHERIFF_TALK);
                sheriffActor->HoldLastFrame();
            }
        } else if (stepIndex == 2) {
            if (jeepActor) {
                OBJECT* object = Controlled();
                cameraTarget = object ? object->clump : cameraTarget;
                PutJeepActorOnGun(GUN_IN_ALONG, GUN_DOWN, ANIM_JEEP_IN, 2);
                PlayVoice(sheriffVoices, SHERIFF_VOICE_SOUNDS, SHERIFF_CLIMB);
                if (sheriffActor) {
                    sheriffActor->PlayAnim(ANIM_SHERIFF_TALK);
                    sheriffActor->HoldLastFrame();
                }
            }
            // The jeep's actor climbs onto the gun in the player's place. The player returns in
            // the end work, already standing at the gunner's seat.
            if (player) player->Hide();
            if (jeep) cameraTarget = jeep->clump;
            SelectCamera(CAMERA_RIDE_WIDE);
        }
        break;
    case SEQ_RIDE_END:
    case SEQ_SECOND_RIDE_END:
        if (stepIndex == 1 && n == SEQ_RIDE_END) {
            if (g_SoundSystem) g_SoundSystem->PauseRadio();
            if (jeepActor) jeepActor->Hide();
            if (player && player->frame && jeep && jeep->frame) {
                const RwMatrix* j = RwFrameGetLTM(jeep->frame);
                RwMatrix standing = *RwFrameGetMatrix(player->frame);
                // Here the drop of half a unit follows the jeep's own up axis, so the spot stays
                // right beside a tilted jeep. The start work lowers the player along world y
                // instead.
                standing.pos = {j->pos.x + JEEP_SIDE * j->right.x - JEEP_STAND_DOWN * j->up.x,
                                j->pos.y + JEEP_SIDE * j->right.y - JEEP_STAND_DOWN * j->up.y,
                                j->pos.z + JEEP_SIDE * j->right.z - JEEP_STAND_DOWN * j->up.z};
                // The player keeps facing the jeep as it steps back from it.
                FaceJeep(&standing);
                // The step back runs along the at axis that FaceJeep has just set, so it cannot
                // come before the turn.
                standing.pos = {standing.pos.x - STEP_BACK * standing.at.x, standing.pos.y - STEP_BACK * standing.at.y,
                                standing.pos.z - STEP_BACK * standing.at.z};
                player->SetTransform(&standing);
            }
            if (jeep) cameraTarget = jeep->clump;
            SelectCamera(CAMERA_RIDE_CLOSE);
            if (player) player->Show();
            if (jeep) {
                jeep->ReleaseThrottle();
                jeep->drivetrain.stopped = 1;
            }
            if (player) player->SelectWeapon(g_Profile.weaponSlot, 1);
            // Puts the window at the width from which EaseViewWidth starts, so the easing of this
            // step begins without a jump.
            if (scene) SetCameraViewWindow(scene->camera, VIEW_WIDTH, 1.0f);
            // Control and the camera's target pass to the player, replacing the jeep chosen as
            // target a few lines above.
            controlled = player;
            cameraTarget = player ? player->clump : nullptr;
            RideResult();
            PlayVoice(sheriffVoices, SHERIFF_VOICE_SOUNDS, SHERIFF_RIDE_DONE);
            SeatSheriff(ANIM_SHERIFF_TALK, 0);
        } else if (stepIndex == 1) {
            if (playerActor) playerActor->Hide();
            if (player) {
                player->SetTransform(&player->startPoints[PLAYER_TOW_POINT]);
                RwMatrix m = *RwFrameGetMatrix(player->frame);
                // Fifteen units forward from start point 9, along the direction the point faces.
                // The turn to the jeep comes afterwards, as it would change the axis used for the
                // walk.
                m.pos = {m.pos.x + TOW_WALK * m.at.x, m.pos.y + TOW_WALK * m.at.y, m.pos.z + TOW_WALK * m.at.z};
                FaceJeep(&m);
                player->SetTransform(&m);
            }
            SelectSavedWeapon();
            SetJeepRide(jeep, JEEP_RIDE_TOW, TOW_VALUE);
            SelectCamera(CAMERA_RIDE_CLOSE);
            if (player) player->Show();
            RideResult();
        } else if (stepIndex == 3 && n == SEQ_RIDE_END) {
            if (scene) SetCameraViewWindow(scene->camera, VIEW_WIDTH, 1.0f);
        } else if (stepIndex == 3) {
            // The truck's catapult shot sounds at the jeep.
            OBJECT* truck = vehicles[SLOT_TRUCK];
            // The kind is tested before the cast, because only a TRUCK has a catapultWeapon to
            // read.
            if (truck && truck->kind == OBJECT_KIND_TRUCK && jeep) {
                const PlayerWeapon* arm = static_cast<TRUCK*>(truck)->catapultWeapon;
                if (arm) PlayAtFrame(arm->shootSound, jeep->frame);
            }
            PlayVoice(sheriffVoices, SHERIFF_VOICE_SOUNDS, SHERIFF_CATAPULT);
        } else if (stepIndex == 4 && n == SEQ_SECOND_RIDE_END) {
            SetJeepRide(jeep, JEEP_RIDE_TOW_RETURN, 1.0f);
        }
        break;
    case SEQ_WINCH_RIDE:
        if (stepIndex != 1) break;
        if (jeepActor) {
            OBJECT* object = Controlled();
            cameraTarget = object ? object->clump : cameraTarget;
            PutJeepActorOnGun(GUN_IN_ALONG, GUN_DOWN, ANIM_JEEP_IN, 1);
        }
        PlayVoice(sheriffVoices, SHERIFF_VOICE_SOUNDS, SHERIFF_WINCH);
        if (player) player->Hide();
        if (jeep) {
            cameraTarget = jeep->clump;
            jeep->Show();
        }
        SelectCamera(CAMERA_RIDE_WIDE);
        break;
    case SEQ_JAIL:
        if (stepIndex != 1) break;
        jailFlag = 0;
        PlayVoice(eventSounds, EVENT_SOUNDS, EVENT_LOCKED);
        ProfileJailFlag() = 1;
        // Both waits start over, so the 12 and 15 seconds count from this step and not from the
        // start of the sequence.
        voiceTimer = JAIL_VOICE_DELAY;
        killTauntCooldown = KILL_TAUNT_PAUSE;
        break;
    case SEQ_LAB_ENTRY:
        if (stepIndex == 1) {
            if (playerActor) {
                playerActor->SetActive(1);
                playerActor->PlayAnim(ANIM_DOUBLE);
                playerActor->HoldLastFrame();
            }
            // Drops the fade-in begun by the start work, in case it is still running when the
            // camera changes. Step 2 starts a fade to black, and the end work fades in again.
            CancelFades();
            SelectStepCamera(1);
        } else if (stepIndex == 2) {
            StartFade(FADE_OUT_TO_BLACK, 0);
        }
        break;
    case SEQ_LAB_BOSS:
        if (!boss) break;
        // The boss repeats a round of four steps: typing at 2, 6 and 10, turning at 3, 7 and 11,
        // walking at 4, 8 and 12, standing at 5 and 9. The third round goes from its walk straight
        // to the final step, and step 14 fades out. Sounds are started in one step and stopped in
        // the following one, so steps cannot be reordered alone.
        switch (stepIndex) {
        case 1:
            if (bossActor) {
                bossActor->PlayAnim(ANIM_BOSS_STAND);
                bossActor->HoldLastFrame();
            }
            SelectStepCamera(1);
            break;
        case 2:
        case 6:
        case 10:
            if (bossActor) {
                PlayActor(bossActor, ANIM_BOSS_IDLE, ActorPlay::HOLD_LAST);
                bossActor->PlayAnim(ANIM_BOSS_TYPE);
            }
            PlayAtFrame(boss->typingSound, ActorFrame(bossActor));
            CancelFades();
            SelectStepCamera(stepIndex);
            // Typing step 6 sets no colour, so the blue of step 2 stays until step 10 turns the
            // lights green.
            if (stepIndex == 2) SetLabLights(LAB_BLUE);
            if (stepIndex == 10) SetLabLights(LAB_GREEN);
            NextBossVoice(boss);
            break;
        case 3:
        case 7:
        case 11:
            StopSound(boss->typingSound);
            if (bossActor) {
                bossActor->PlayAnim(ANIM_BOSS_TURN);
                bossActor->HoldLastFrame();
            }
            SelectCamera(CAMERA_FLAG);
            break;
        case 4:
        case 8:
            if (bossActor) bossActor->PlayAnim(ANIM_BOSS_WALK);
            PlayAtFrame(boss->footstepSound, ActorFrame(bossActor));
            // Of these steps only the final one lowers the flag again; 5 and 9 just silence the
            // footsteps. stopTime goes up with each walk: 10 at step 4, 20 at step 8 and 39 at
            // step 12.
            boss->walking = 1;
            boss->stopTime = stepIndex == 4 ? 10.0f : 20.0f;
            break;
        case 5:
        case 9:
            StopSound(boss->footstepSound);
            if (bossActor) {
                bossActor->PlayAnim(ANIM_BOSS_STAND);
                bossActor->HoldLastFrame();
            }
            SelectStepCamera(stepIndex);
            break;
        case 12:
            if (bossActor) {
                bossActor->PlayAnim(ANIM_BOSS_IDLE);
                bossActor->PlayReverse(1);
                bossActor->HoldFirstFrame();
                bossActor->AddToWorld();
                bossActor->Show(0);
                bossActor->PlayAnim(ANIM_BOSS_WALK);
            }
            PlayAtFrame(boss->footstepSound, ActorFrame(bossActor));
            boss->walking = 1;
            boss->stopTime = 39.0f;
            SelectStepCamera(12);
            break;
        case BOSS_FINAL_STEP:
            // The last of the four voice advances. The explosion sequence later plays whichever
            // line the index has reached.
            NextBossVoice(boss);
            if (bossActor) {
                PlayActor(bossActor, ANIM_BOSS_IDLE, ActorPlay::HOLD_LAST);
                bossActor->PlayAnim(ANIM_BOSS_LOOP);
            }
            boss->walking = 0;
            break;
        case BOSS_FINAL_STEP + 1: StartFade(FADE_OUT_TO_BLACK, 0); break;
        default: break;
        }
        break;
    case SEQ_LAB_EXPLODES:
        if (stepIndex != 2 || !boss) break;
        // The continuous work makes the same tube and camera change one second into a step. Doing
        // it on entry as well puts both in place even if step 1 ended before that mark.
        if (boss->tubes[LAB_BOSS_MACHINE_TUBE]) {
            boss->tubes[LAB_BOSS_MACHINE_TUBE]->PlayForward();
            boss->tubes[LAB_BOSS_MACHINE_TUBE]->HoldFirstFrame();
        }
        boss->bleeding = 0;
        SelectCamera(CAMERA_EXPLOSION);
        break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------
// End work.

void GAMEMODE::StorySequenceEnd(int32_t n) {
    CAR* jeep = AsCar(vehicles[SLOT_JEEPB]);
    LabBoss* boss = PlayLinkLabBoss();
    Actor* bossActor = BossActor(boss);
    const Sequence& sequence = sequences[n];
    // May be null, which is why it is tested before its actor is read.
    const SequenceStep* last = sequence.StepAt(sequence.stepCount - 1);
    switch (n) {
    case SEQ_RIDE_START:
    case SEQ_WINCH_RIDE:
        if (n == SEQ_RIDE_START && sheriffActor) {
            sheriffActor->PlayAnim(ANIM_SHERIFF_LOOK);
            sheriffActor->HoldLastFrame();
        }
        ReleaseControl();
        if (last && last->actor) last->actor->Hide();
        if (jeepActor) jeepActor->Hide();
        controlled = player;
        if (player) {
            if (n == SEQ_RIDE_START) {
                // The first ride draws the gun through SelectWeapon. The second writes the slot
                // directly and starts the gun's breathing loop itself, if the gun has an actor and
                // that animation.
                player->SelectWeapon(WEAPON_SLOT_RIDE, 1);
            } else {
                player->currentSlot = WEAPON_SLOT_RIDE;
                PlayerWeapon& gun = player->weapons[WEAPON_SLOT_RIDE];
                if (gun.actor && gun.breathe.index >= 0) PlayActor(gun.actor, gun.breathe.index, ActorPlay::LOOP);
            }
            player->weapons[WEAPON_SLOT_RIDE].active = 1;
        }
        // Placed while the player is still hidden, so the move from the old spot to the gun is not
        // seen.
        StandAtGunnerSeat();
        if (player) player->drawPending = 0;
        SetJeepRide(jeep, n == SEQ_RIDE_START ? JEEP_RIDE_FIRST : JEEP_RIDE_SECOND, 1.0f);
        if (jeep) {
            if (n == SEQ_WINCH_RIDE) {
                // Only the second ride sets the jeep going here, with full throttle and the brake
                // off.
                jeep->Throttle(1.0f);
                jeep->ReleaseBrake();
            }
            jeep->drivetrain.stopped = 0;
        }
        ClearRideCounters();
        // Stays 1 while the player rides at the gun; the sequences that end the rides set it back
        // to 0.
        missionFlagA = 1;
        if (player) player->Show();
        if (g_SoundSystem) g_SoundSystem->ResumeRadio();
        g_RideAlong = 1;
        // Each ride starts with the jeep at full health, whatever damage it took before.
        if (jeep) jeep->target.health = jeep->target.maxHealth;
        // What follows belongs to the first ride only: the request to load the farm, the save
        // point, the challenge and the sheriff's animation and line. The second ride set its save
        // point and challenge in its start work.
        if (n == SEQ_WINCH_RIDE) break;
        vehicleIndex = SLOT_JEEPB;
        if (jeep) jeep->Show();
        loadFarmRequest = 1;
        g_Profile.savePoint = SP_FIRST_RIDE;
        challengeKind = CHALLENGE_RIDE_TALLY;
        challengeCount = 0;
        if (sheriffActor) {
            sheriffActor->PlayAnim(ANIM_SHERIFF_LEFT);
            sheriffActor->SetLoop(1);
        }
        PlayVoice(sheriffVoices, SHERIFF_VOICE_SOUNDS, SHERIFF_RIDE_OFF);
        killTauntCooldown = KILL_TAUNT_PAUSE;
        break;
    case SEQ_RIDE_END:
        if (g_SoundSystem) g_SoundSystem->PauseRadio();
        ReleaseControl();
        if (OBJECT* object = Controlled()) cameraTarget = object->clump;
        if (jeep) jeep->ResetToStartPoint(JEEP_PARK_POINT);
        g_Profile.savePoint = SP_AFTER_FIRST_RIDE;
        SaveProfile();
        break;
    case SEQ_SECOND_RIDE_END:
        if (g_SoundSystem) g_SoundSystem->PauseRadio();
        // Step 1 left the window at the narrower default width; this restores 0.5 before the
        // player gets control back.
        if (scene) SetCameraViewWindow(scene->camera, VIEW_WIDTH, 1.0f);
        ReleaseControl();
        if (last && last->actor) last->actor->Hide();
        if (jeepActor) jeepActor->Hide();
        controlled = player;
        cameraTarget = player ? player->clump : nullptr;
        missionFlagA = 0;
        // From here the truck is the current vehicle, and the profile is saved before the next
        // level part is requested.
        vehicleIndex = SLOT_TRUCK;
        if (jeep) jeep->drivetrain.stopped = 0;
        g_Profile.savePoint = SP_AFTER_SECOND_RIDE;
        SaveProfile();
        loadNukePlantRequest = 1;
        break;
    case SEQ_LAB_ENTRY:
        if (playerActor) playerActor->Hide();
        if (player) {
            player->Show();
            player->SelectWeapon(g_Profile.weaponSlot, 1);
        }
        StartFade(FADE_IN_FROM_BLACK, 1);
        if (OBJECT* object = Controlled()) cameraTarget = object->clump;
        SetHudMessage(0, "Enter the Lab");
        SetHudMessage(1, "Stop the Mad Scientist!");
        SetHudMessage(2, "");
        ShowHudMessage(LAB_MESSAGE_SECONDS);
        break;
    case SEQ_LAB_BOSS:
        if (player) player->Show();
        if (playerActor) playerActor->Hide();
        StartFade(FADE_IN_FROM_BLACK, 1);
        if (boss) StopSound(boss->groanSound);
        if (bossActor) {
            bossActor->PlayAnim(ANIM_BOSS_LOOP);
            bossActor->SetLoop(1);
        }
        if (OBJECT* object = Controlled()) cameraTarget = object->clump;
        SetHudMessage(0, "Use Dynamite on the Elevator Bullseye to release Velmira");
        SetHudMessage(1, "Once Velmira is free exit thru the back door");
        SetHudMessage(2, "Before time runs out");
        ShowHudMessage(BOSS_MESSAGE_SECONDS);
        // A countdown that is already running keeps its remaining time; only without one does the
        // player get the full 120 seconds.
        if (!countdownRunning) StartTimer(LAB_COUNTDOWN);
        break;
    case SEQ_LAB_EXPLODES:
        if (bossActor) bossActor->Hide();
        ShowControlled();
        if (OBJECT* object = Controlled()) cameraTarget = object->clump;
        // Phase 3 or more means the boss got away: play continues with the elevator down and the
        // timer stopped. Any lower phase ends the game on the pause panel. An absent boss takes
        // that second path too.
        if (boss && boss->phase > BOSS_ESCAPE_PROGRESS) {
            StartFade(FADE_IN_FROM_BLACK, 0);
            if (g_SoundSystem) g_SoundSystem->StopAll();
            boss->elevatorDown = 1;
            SetHudMessage(0, "Exit Through Rear Lab Door");
            SetHudMessage(1, "Head to Floor 6");
            SetHudMessage(2, "");
            ShowHudMessage(BOSS_MESSAGE_SECONDS);
            StopTimer();
        } else {
            // The sequence is closed and the game paused before the panel opens, and PAUSE_DIED
            // tells the panel why it is shown.
            currentSequence = -1;
            gamePaused = 1;
            if (g_SoundSystem) g_SoundSystem->StopAll();
            if (pausePanel) PlayLinkShowPanel(pausePanel, PANEL_PAUSE, 1, scene, PAUSE_DIED);
        }
        break;
    default: break;
    }
}
