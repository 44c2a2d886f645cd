/*
 * Checks how the game mode turns device events and actions into calls on the player, car, truck
 * and swamp boat. Recording subclasses append their calls to one shared list, and the tests
 * compare that list, joined into a string, with the text they expect. Most tests enter at OnAction
 * through the fixture's Act, which empties the list first; those that compare calls after a key or
 * joystick event empty it themselves. Where an action leaves no note, the tests read fields of the
 * player or game mode instead. The list and the game's globals are shared state, so two of these
 * tests cannot run at once in one process.
 */
#include "game/play/gamemode_input.h"
#include "game/play/play_link.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/input/input_event.h"
#include "app/manager.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/scene.h"
#include "game/play/action_ids.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/vehicles/truck.h"
#include "support/log_capture.h"
#include "support/scoped.h"

namespace {

constexpr uint8_t kDown = INPUT_STATE_DOWN;
constexpr uint8_t kUp = INPUT_STATE_RELEASED;
constexpr float kInputNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInputInf = std::numeric_limits<float>::infinity();

// Every call a recording object receives, as "Name value" lines.
std::vector<std::string> g_inputCalls;

// Used for calls without a number. The expected strings depend on this exact text, so renaming a
// note means changing the tables below.
void Note(const char* op) { g_inputCalls.emplace_back(op); }
void Note(const char* op, float v) {
    char line[64];
    std::snprintf(line, sizeof(line), "%s %g", op, static_cast<double>(v));
    g_inputCalls.emplace_back(line);
}

// A player that notes every setter it receives and then does what the player does.
class InputRecordingPlayer : public PLAYER {
public:
    InputRecordingPlayer() : PLAYER(nullptr) {}
    // The note is made before forwarding, so if a PLAYER setter calls another overridden setter,
    // the inner note follows the outer one. Keep this order in new overrides, as the tests compare
    // the whole sequence.
    void Move(float v) override {
        Note("Move", v);
        PLAYER::Move(v);
    }
    void StopMove() override {
        Note("StopMove");
        PLAYER::StopMove();
    }
    void MoveAxis(float v) override {
        Note("MoveAxis", v);
        PLAYER::MoveAxis(v);
    }
    void MoveBack(float v) override {
        Note("MoveBack", v);
        PLAYER::MoveBack(v);
    }
    void StopMoveBack() override {
        Note("StopMoveBack");
        PLAYER::StopMoveBack();
    }
    void Turn(float v) override {
        Note("Turn", v);
        PLAYER::Turn(v);
    }
    void StopTurn() override {
        Note("StopTurn");
        PLAYER::StopTurn();
    }
    void Strafe(float v) override {
        Note("Strafe", v);
        PLAYER::Strafe(v);
    }
    void StopStrafe() override {
        Note("StopStrafe");
        PLAYER::StopStrafe();
    }
    void LookPitch(float v) override {
        Note("LookPitch", v);
        PLAYER::LookPitch(v);
    }
    // Noted but not forwarded, like the light, start point, fire and drink overrides further down.
    // These actions leave the player's state alone, and a test can only see that the call was
    // made.
    void EmptyControl() override { Note("EmptyControl"); }
    void LookYaw(float v) override {
        Note("LookYaw", v);
        PLAYER::LookYaw(v);
    }
    void ResetLookYaw() override {
        Note("ResetLookYaw");
        PLAYER::ResetLookYaw();
    }
    void TurnAxis(float v) override {
        Note("TurnAxis", v);
        PLAYER::TurnAxis(v);
    }
    void PitchAxis(float v) override {
        Note("PitchAxis", v);
        PLAYER::PitchAxis(v);
    }
    void ChargeJump() override {
        Note("ChargeJump");
        PLAYER::ChargeJump();
    }
    void Jump() override {
        Note("Jump");
        PLAYER::Jump();
    }
    void ToggleLight() override { Note("ToggleLight"); }
    void NextStartPoint() override { Note("NextStartPoint"); }
    // The slot is noted before PLAYER decides, so a refused selection still appears in the list.
    // An accepted one can change the real player state, which is why some tests set currentSlot by
    // hand.
    int32_t SelectWeapon(int32_t slot, int32_t immediate) override {
        Note("SelectWeapon", static_cast<float>(slot));
        return PLAYER::SelectWeapon(slot, immediate);
    }
    // The noted number tells the two fire actions apart: 0 for the main one, 1 for the alternate
    // one. The fixed result of 1 reports success without firing anything.
    int32_t FirePressed(int32_t alt) override {
        Note("FirePressed", static_cast<float>(alt));
        return 1;
    }
    int32_t FireReleased() override {
        Note("FireReleased");
        return 1;
    }
    int32_t Drink() override {
        Note("Drink");
        return 1;
    }
};

// The vehicle setters, noted.
template <class Base>
class InputRecordingVehicle : public Base {
public:
    // The overrides below never forward to Base, so the vehicle's own state stays as it was and
    // only the routing is tested. One template serves both vehicle types, which works only while
    // each Base declares all of these as virtual with the same signatures.
    InputRecordingVehicle() : Base(nullptr) {}
    void Throttle(float v) override { Note("Throttle", v); }
    void ReleaseThrottle() override { Note("ReleaseThrottle"); }
    void ThrottleAxis(float v) override { Note("ThrottleAxis", v); }
    void Reverse(float v) override { Note("Reverse", v); }
    void ReleaseReverse() override { Note("ReleaseReverse"); }
    void Handbrake(float v) override { Note("Handbrake", v); }
    void ReleaseHandbrake() override { Note("ReleaseHandbrake"); }
    void BrakeAxis(float v) override { Note("BrakeAxis", v); }
    void Steer(float v) override { Note("Steer", v); }
    void ReleaseSteer() override { Note("ReleaseSteer"); }
    void SteerAxis(float v) override { Note("SteerAxis", v); }
    void Boost() override { Note("Boost"); }
};

// A car or, with its kind changed, a truck.
class InputRecordingCar : public InputRecordingVehicle<TRUCK> {
public:
    // The object is a TRUCK by type but starts as a car by kind. The handlers go by kind, so a
    // test can switch the same object to truck behaviour by assigning that one field.
    InputRecordingCar() { kind = OBJECT_KIND_CAR; }
    int32_t Recover() override {
        Note("Recover");
        return 1;
    }
    int32_t ResetToStartPoint(int32_t i) override {
        Note("ResetToStartPoint", static_cast<float>(i));
        return 1;
    }
    void FireCatapult() override { Note("FireCatapult"); }
    void ReleaseFire() override { Note("ReleaseFire"); }
};

// Has its own start-point overrides because the boat's differ from the car's in name and
// arguments. Only the first argument of NextStartPoint is noted.
class InputRecordingBoat : public InputRecordingVehicle<SWAMPBOAT> {
public:
    void ResetToStart(int32_t i) override { Note("ResetToStart", static_cast<float>(i)); }
    int32_t NextStartPoint(int32_t d, int32_t, int32_t) override {
        Note("NextStartPoint", static_cast<float>(d));
        return 1;
    }
};

// A game mode that notes the mission operations the actions call.
class InputRecordingGameMode : public GAMEMODE {
public:
    InputRecordingGameMode() : GAMEMODE(nullptr, 0, 10) {}
    // No level is loaded and g_LevelIndex does not change, so a test that follows several warps
    // must set the index itself before each one.
    int32_t GoToLevel(float, int32_t level) override {
        Note("GoToLevel", static_cast<float>(level));
        return 1;
    }
    int32_t RestartFromSavePoint() override {
        Note("RestartFromSavePoint");
        return 1;
    }
};

// Holds one player, one car, one boat and the game mode that drives them, wired together afresh
// for each test. SetUp puts the player in control, so a vehicle test only has to change
// gm.controlled, and for the boat gm.swampBoat as well.
class GameModeInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_inputCalls.clear();
        // The handlers look bindings up through this global. With all three device tables emptied
        // below, a key or button does nothing until the test binds it.
        g_Keymapper = &keys;
        for (KeyBinding& b : keys.keyboard)
            b = {ACTION_NONE, 1.0f};
        for (KeyBinding& b : keys.mouse)
            b = {ACTION_NONE, 1.0f};
        for (KeyBinding& b : keys.joystick)
            b = {ACTION_NONE, 1.0f};
        g_Manager = nullptr;
        g_CameraManager = nullptr;
        g_LevelIndex = 0;
        g_InfiniteSupplies = 0;
        g_KeySequenceModifier = g_KeySequenceFirst = g_KeySequenceSecond = g_KeySequenceThird = 0;
        g_PlayLink = PlayLink{};
        // The only link function given a body here. It notes the pause panel being shown, not
        // hidden, with the died flag as its number: "ShowPause 1" after a death, "ShowPause 0" for
        // an ordinary pause.
        g_PlayLink.showPanel = [](InteractionMode*, int32_t id, int32_t on, SCENE*, int32_t died) -> int {
            if (id == PANEL_PAUSE && on) Note("ShowPause", static_cast<float>(died));
            return 1;
        };
        // One frame at 60 frames a second. The rate checks rely on it: 60 calls add up to one
        // second.
        player.stepTime = 1.0f / 60.0f;
        player.onGround = 1;
        player.currentSlot = 0;
        // Slot 0 is the one weapon the player starts with, so wheel and fists tests have a slot to
        // fall back on. Tests add others by setting owned or loaded themselves.
        player.weapons[0].owned = player.weapons[0].loaded = 1;
        gm.player = &player;
        gm.controlled = &player;
        gm.infoHint = 1;  // past the first-action gate unless a test arms it
        gm.pausePanel = &gm;
        gm.vehicles[0] = &car;
    }
    void TearDown() override { g_inputCalls.clear(); }

    // One action through the game mode, as the device slots pass it on.
    int32_t Act(int32_t action, uint8_t state, float value = 1.0f) {
        // Clearing here means Calls() after Act shows that single action. The value goes in both
        // as the mapped value and as the raw one, and the key table is bypassed.
        g_inputCalls.clear();
        KeymapResult r{action, value, value};
        return gm.OnAction(&r, state, value, value);
    }
    // Joins the notes in call order with ", ", so one comparison checks which setters ran, their
    // order, their values and that nothing else was called. An empty string means no noted call.
    std::string Calls() const {
        std::string all;
        for (const std::string& c : g_inputCalls)
            all += (all.empty() ? "" : ", ") + c;
        return all;
    }

    // These members are built before SetUp overwrites the globals, so they capture the earlier
    // values. Being declared first, they are also destroyed last, after the player, vehicles and
    // game mode below.
    ScopedValue<Keymapper*> savedKeymapper{g_Keymapper};
    ScopedValue<MANAGER*> savedManager{g_Manager};
    ScopedValue<CamFunctions*> savedCameras{g_CameraManager};
    ScopedValue<int32_t> savedLevel{g_LevelIndex};
    ScopedValue<int32_t> savedSupplies{g_InfiniteSupplies};
    ScopedValue<int32_t> savedSeq0{g_KeySequenceModifier}, savedSeq1{g_KeySequenceFirst};
    ScopedValue<int32_t> savedSeq2{g_KeySequenceSecond}, savedSeq3{g_KeySequenceThird};
    ScopedValue<PlayLink> savedCalls{g_PlayLink};
    Keymapper keys;
    InputRecordingPlayer player;
    InputRecordingCar car;
    InputRecordingBoat boat;
    InputRecordingGameMode gm;
};

// One table row: the input to Act, the expected call list and the expected return of OnAction. The
// two expectations are independent, since an action can be accepted with 1 and still call no
// setter, as a press of the light key does.
struct ActionCase {
    int32_t action;
    uint8_t state;
    float value;
    const char* calls;
    int32_t result;
};

TEST_F(GameModeInputTest, PlayerActionsCallTheirSetters) {
    // The axis rows fix the scale and sign for the player: turn is multiplied by 0.1 (-4 gives
    // -0.4), move by -0.001 (100 gives -0.1) and pitch by -10 (2 gives -20). A move axis of 0
    // calls nothing and returns 0. Weapon keys start at slot 2 and skip 9, so the seventh key
    // gives 8 and the eighth gives 10.
    const ActionCase cases[] = {
        {ACTION_FORWARD, kDown, 1, "Move 1", 1},
        {ACTION_FORWARD, kUp, 1, "StopMove", 1},
        {ACTION_BACK, kDown, 1, "MoveBack -1, Move -1", 1},
        {ACTION_BACK, kUp, 1, "StopMoveBack, StopMove", 1},
        {ACTION_LEFT, kDown, 1, "Turn 1", 1},
        {ACTION_LEFT, kUp, 1, "StopTurn", 1},
        {ACTION_RIGHT, kDown, 1, "Turn -1", 1},
        {ACTION_STRAFE_LEFT, kDown, 1, "Strafe 1", 1},
        {ACTION_STRAFE_RIGHT, kDown, 1, "Strafe -1", 1},
        {ACTION_STRAFE_RIGHT, kUp, 1, "StopStrafe", 1},
        {ACTION_TURN_AXIS, kDown, -4, "TurnAxis -0.4", 1},
        {ACTION_MOVE_AXIS, kDown, 100, "MoveAxis -0.1", 1},
        {ACTION_MOVE_AXIS, kDown, -100, "MoveAxis 0.1", 1},
        {ACTION_MOVE_AXIS, kDown, 0, "", 0},
        {ACTION_LOOK_UP, kDown, 1, "LookPitch 1", 1},
        {ACTION_LOOK_UP, kUp, 1, "EmptyControl", 1},
        {ACTION_LOOK_DOWN, kDown, 1, "LookPitch -1", 1},
        {ACTION_LOOK_LEFT, kDown, 1, "LookYaw 1", 1},
        {ACTION_LOOK_RIGHT, kDown, 1, "LookYaw -1", 1},
        {ACTION_LOOK_RIGHT, kUp, 1, "ResetLookYaw", 1},
        {ACTION_PITCH_AXIS, kDown, 2, "PitchAxis -20", 1},
        {ACTION_JUMP, kDown, 1, "ChargeJump", 1},
        {ACTION_JUMP, kUp, 1, "Jump", 1},
        {ACTION_LIGHT, kDown, 1, "", 1},
        {ACTION_LIGHT, kUp, 1, "ToggleLight", 1},
        {ACTION_FIRE, kDown, 1, "FirePressed 0", 1},
        {ACTION_FIRE, kUp, 1, "FireReleased", 1},
        {ACTION_ALT_FIRE, kDown, 1, "FirePressed 1", 1},
        {ACTION_DRINK, kUp, 1, "Drink", 1},
        {ACTION_WEAPON_FIRST, kUp, 1, "SelectWeapon 2", 1},
        {ACTION_WEAPON_FIRST + 6, kUp, 1, "SelectWeapon 8", 1},
        {ACTION_WEAPON_FIRST + 7, kUp, 1, "SelectWeapon 10", 1},
        {ACTION_WEAPON_LAST, kUp, 1, "SelectWeapon 12", 1},
        {ACTION_NEXT_START, kUp, 1, "NextStartPoint", 1},
        {2, kDown, 1, "", 0},
        {ACTION_CYCLE_VEHICLE, kUp, 1, "", 0},
    };
    for (const ActionCase& c : cases) {
        // The weapon rows run the real SelectWeapon, so the slot is put back to keep one row from
        // affecting the next.
        player.currentSlot = 0;
        EXPECT_EQ(Act(c.action, c.state, c.value), c.result) << "action " << c.action;
        EXPECT_EQ(Calls(), c.calls) << "action " << c.action << " state " << int(c.state);
    }
}

TEST_F(GameModeInputTest, PlayerFlagActions) {
    Act(ACTION_RUN, kDown);
    EXPECT_EQ(player.running, 1u);
    Act(ACTION_RUN, kUp);
    EXPECT_EQ(player.running, 0u);
    Act(ACTION_RUN_TOGGLE, kUp);
    EXPECT_EQ(player.running, 1u) << "the toggle switches on release";

    Act(ACTION_STRAFE_MODIFIER, kDown);
    EXPECT_EQ(player.strafeModifier, 1u);
    // The same key gives "Turn 1" without the modifier. Releasing the modifier must also clear the
    // strafe value, or the player would keep sliding after the mode has ended.
    EXPECT_EQ(Act(ACTION_LEFT, kDown), 1);
    EXPECT_EQ(Calls(), "Strafe 1") << "left strafes while the modifier is held";
    Act(ACTION_STRAFE_MODIFIER, kUp);
    EXPECT_EQ(player.strafeModifier, 0u);
    EXPECT_EQ(player.controls.strafe, 0.0f);

    player.pitch = 30.0f;
    Act(ACTION_CENTRE_VIEW, kDown);
    EXPECT_EQ(player.pitch, 30.0f);
    // Centring also acts on release: the press leaves the pitch at 30 and the release sets it to
    // 0.
    Act(ACTION_CENTRE_VIEW, kUp);
    EXPECT_EQ(player.pitch, 0.0f);

    Act(ACTION_USE, kDown);
    EXPECT_EQ(player.useHeld, 1u);
    Act(ACTION_USE, kUp);
    EXPECT_EQ(player.useHeld, 0u);
}

TEST_F(GameModeInputTest, FistsKeyTogglesBetweenTheFirstTwoSlots) {
    // From slot 0 the key goes to slot 1 if that is owned and otherwise does nothing. From slot 1
    // it goes back to 0. From another slot, such as 5, it prefers slot 1 and falls back to 0.
    const struct {
        int32_t current;
        int32_t secondOwned;
        const char* calls;
    } cases[] = {{1, 1, "SelectWeapon 0"},
                 {0, 1, "SelectWeapon 1"},
                 {0, 0, ""},
                 {5, 1, "SelectWeapon 1"},
                 {5, 0, "SelectWeapon 0"}};
    for (const auto& c : cases) {
        player.currentSlot = c.current;
        player.weapons[1].owned = c.secondOwned;
        Act(ACTION_FISTS, kUp);
        EXPECT_EQ(Calls(), c.calls) << "in hand " << c.current;
    }
    player.drinking = 1;
    Act(ACTION_FISTS, kUp);
    Act(ACTION_WEAPON_FIRST, kUp);
    EXPECT_EQ(Calls(), "") << "no weapon change while drinking";
}

TEST_F(GameModeInputTest, GhostChallengeAllowsWalkingButNotRunningOrJumping) {
    gm.challengeActive = 1;
    gm.challengeKind = CHALLENGE_GHOSTS;
    // Walking is allowed when no challenge runs or when the running one is the ghost challenge. A
    // refused action returns 0 and calls nothing, while an allowed one returns 1.
    for (int32_t a : {ACTION_FORWARD, ACTION_BACK, ACTION_STRAFE_LEFT, ACTION_USE})
        EXPECT_EQ(Act(a, kDown), 1) << a;
    for (int32_t a : {ACTION_RUN, ACTION_JUMP, ACTION_STRAFE_MODIFIER, ACTION_RUN_TOGGLE}) {
        EXPECT_EQ(Act(a, kDown), 0) << a;
        EXPECT_EQ(Calls(), "") << a;
    }
    // After the ghosts, running and jumping stay refused until another challenge.
    gm.challengeActive = 0;
    // Only the active flag was cleared; the kind still says ghosts. Running and jumping test the
    // kind as well as the flag, so they stay refused until the kind changes two lines below.
    EXPECT_EQ(Act(ACTION_JUMP, kDown), 0);
    EXPECT_EQ(Act(ACTION_RUN, kDown), 0);
    gm.challengeKind = 1;
    EXPECT_EQ(Act(ACTION_JUMP, kDown), 1);
    // Another challenge running: no walking and no running.
    gm.challengeActive = 1;
    EXPECT_EQ(Act(ACTION_FORWARD, kDown), 0);
    EXPECT_EQ(Act(ACTION_RUN, kDown), 0);
    EXPECT_EQ(Act(ACTION_LEFT, kDown), 1) << "turning has no condition";
}

TEST_F(GameModeInputTest, FirstActionWaitsForTheGround) {
    // Re-arms the gate that SetUp leaves open. While it is armed and the player is in the air, an
    // action returns 0 and the gate stays armed; the first action on the ground opens it and marks
    // the hint as pending.
    gm.infoHint = 0;
    g_LevelIndex = 3;
    player.onGround = 0;
    EXPECT_EQ(Act(ACTION_FORWARD, kDown), 0);
    EXPECT_EQ(gm.infoHint, 0);
    player.onGround = 1;
    player.idleDelay = 10.0f;
    EXPECT_EQ(Act(ACTION_FORWARD, kDown), 1);
    EXPECT_EQ(gm.infoHint, 1);
    EXPECT_EQ(gm.infoHintPending, 1);
    EXPECT_EQ(player.idleTimer, 10.0f) << "an action restarts the weapon idle timer";
    player.onGround = 0;
    EXPECT_EQ(Act(ACTION_FORWARD, kDown), 1) << "once passed, the gate stays open";
}

TEST_F(GameModeInputTest, CarAndTruckActionsCallTheirSetters) {
    gm.controlled = &car;
    car.nextStart = 2;
    // The strafe keys steer just like the turn keys, and both the strafe modifier and jump work
    // the handbrake. The move axis splits by sign into two setters that each get a positive
    // amount: 100 gives "BrakeAxis 0.1" and -100 gives "ThrottleAxis 0.1". Fire is accepted in a
    // car without effect, whereas looking up is not handled and returns 0.
    const ActionCase cases[] = {
        {ACTION_FORWARD, kDown, 1, "Throttle 1", 1},
        {ACTION_FORWARD, kUp, 1, "ReleaseThrottle", 1},
        {ACTION_BACK, kDown, 1, "Reverse 1", 1},
        {ACTION_BACK, kUp, 1, "ReleaseReverse", 1},
        {ACTION_LEFT, kDown, 1, "Steer 1", 1},
        {ACTION_STRAFE_LEFT, kDown, 1, "Steer 1", 1},
        {ACTION_RIGHT, kDown, 1, "Steer -1", 1},
        {ACTION_STRAFE_RIGHT, kUp, 1, "ReleaseSteer", 1},
        {ACTION_STRAFE_MODIFIER, kDown, 1, "Handbrake 1", 1},
        {ACTION_JUMP, kUp, 1, "ReleaseHandbrake", 1},
        {ACTION_TURN_AXIS, kDown, 100, "SteerAxis -0.1", 1},
        {ACTION_MOVE_AXIS, kDown, 100, "BrakeAxis 0.1", 1},
        {ACTION_MOVE_AXIS, kDown, -100, "ThrottleAxis 0.1", 1},
        {ACTION_DRINK, kUp, 1, "Boost", 1},
        {ACTION_RECOVER, kUp, 1, "Recover", 1},
        {ACTION_NEXT_START, kUp, 1, "ResetToStartPoint 2", 1},
        {ACTION_FIRE, kDown, 1, "", 1},
        {ACTION_LOOK_UP, kDown, 1, "", 0},
    };
    for (const ActionCase& c : cases) {
        EXPECT_EQ(Act(c.action, c.state, c.value), c.result) << "action " << c.action;
        EXPECT_EQ(Calls(), c.calls) << "action " << c.action << " state " << int(c.state);
    }
    // Same object, new kind: fire now works the catapult on press and release, where the car row
    // above expects no call.
    car.kind = OBJECT_KIND_TRUCK;
    Act(ACTION_FIRE, kDown);
    EXPECT_EQ(Calls(), "FireCatapult");
    Act(ACTION_FIRE, kUp);
    EXPECT_EQ(Calls(), "ReleaseFire");
}

TEST_F(GameModeInputTest, BoatActionsCallTheirSetters) {
    gm.controlled = &boat;
    gm.swampBoat = &boat;
    // Steering and throttle match the car, but fire and drink are not handled and return 0. Both
    // start-point actions pass -1 instead of a stored index.
    const ActionCase cases[] = {
        {ACTION_FORWARD, kDown, 1, "Throttle 1", 1},
        {ACTION_BACK, kDown, 1, "Reverse 1", 1},
        {ACTION_BACK, kUp, 1, "ReleaseReverse", 1},
        {ACTION_LEFT, kDown, 1, "Steer 1", 1},
        {ACTION_STRAFE_RIGHT, kDown, 1, "Steer -1", 1},
        {ACTION_JUMP, kDown, 1, "Handbrake 1", 1},
        {ACTION_TURN_AXIS, kDown, -100, "SteerAxis 0.1", 1},
        {ACTION_MOVE_AXIS, kDown, -100, "ThrottleAxis 0.1", 1},
        {ACTION_RECOVER, kUp, 1, "ResetToStart -1", 1},
        {ACTION_NEXT_START, kUp, 1, "NextStartPoint -1", 1},
        {ACTION_DRINK, kUp, 1, "", 0},
        {ACTION_FIRE, kDown, 1, "", 0},
    };
    for (const ActionCase& c : cases) {
        EXPECT_EQ(Act(c.action, c.state, c.value), c.result) << "action " << c.action;
        EXPECT_EQ(Calls(), c.calls) << "action " << c.action << " state " << int(c.state);
    }
}

TEST_F(GameModeInputTest, FireWithAWheelPickedNameSelectsAndDoesNotFire) {
    player.weapons[3].owned = 1;
    gm.lastWheel = 0;
    // The argument is a wheel position, not a step: 120 is above the last position of 0, so the
    // search goes upwards. Slots 1 and 2 are not owned, so it stops at 3 and shows that name for 1
    // second without switching yet.
    gm.PickWeaponByWheel(120);
    EXPECT_EQ(gm.weaponNameSlot, 3);
    EXPECT_FLOAT_EQ(gm.weaponNameTime, 1.0f);
    EXPECT_EQ(gm.lastWheel, 120);
    EXPECT_EQ(Act(ACTION_FIRE, kDown), 1);
    EXPECT_EQ(Calls(), "SelectWeapon 3");
    // Clearing the time ends the pick. While it is above 0, a fire press means "take the named
    // weapon"; once it is 0, the press fires again.
    EXPECT_EQ(gm.weaponNameTime, 0.0f);
    // Slot 3 has no model here, so the selection is refused; stand in for the finished switch.
    player.currentSlot = 3;
    Act(ACTION_FIRE, kDown);
    EXPECT_EQ(Calls(), "FirePressed 0") << "the next press fires";
    // Turning the wheel back walks down and wraps below 0 to 10 and on.
    gm.PickWeaponByWheel(0);
    // The position fell from 120 to 0, so the search goes down from 3. Slots 2 and 1 are not owned
    // and 0 is, so it stops there before any wrap is needed.
    EXPECT_EQ(gm.weaponNameSlot, 0);
}

TEST_F(GameModeInputTest, WheelSkipsTheLighterSlotsWithoutTheLighter) {
    player.weapons[8].owned = 1;
    player.weapons[9].owned = 1;  // the jug: never picked by the wheel
    player.hasLighter = 0;
    // Going up from 0, slot 8 is passed over for want of the lighter and 9 because it is the jug,
    // so the search comes all the way round to 0.
    gm.PickWeaponByWheel(1);
    EXPECT_EQ(gm.weaponNameSlot, 0) << "back on the fists it started from";
    gm.weaponNameTime = 0.0f;
    player.hasLighter = 1;
    gm.PickWeaponByWheel(2);
    EXPECT_EQ(gm.weaponNameSlot, 8);

    // Nothing owned at all: the tries run out; loaded weapons count with infinite supplies.
    gm.weaponNameTime = 0.0f;
    // Slot 9 is still owned here, yet the search finds nothing, so the jug does not count even as
    // a last resort. Slot 4 is loaded but not owned, which is not enough until infinite supplies
    // are on.
    player.weapons[0].owned = player.weapons[8].owned = 0;
    player.weapons[4].loaded = 1;
    gm.PickWeaponByWheel(3);
    // An ordinary pick shows its name for 1 second, so the 5 is what tells a failed search from a
    // successful one.
    EXPECT_FLOAT_EQ(gm.weaponNameTime, 5.0f);
    gm.weaponNameTime = 0.0f;
    g_InfiniteSupplies = 1;
    gm.PickWeaponByWheel(4);
    EXPECT_EQ(gm.weaponNameSlot, 4);
}

TEST_F(GameModeInputTest, WarpGoesAlongTheLevelChain) {
    // Pairs of current level and expected target. The chain runs 3, 5, 6, 7, 8 and back to 3;
    // levels 0 and 4 lie outside it and lead in at 3.
    const int32_t chain[][2] = {{3, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 3}, {0, 3}, {4, 3}};
    for (const auto& step : chain) {
        g_LevelIndex = step[0];
        Act(ACTION_WARP, kDown);
        EXPECT_EQ(Calls(), "") << "warps on release";
        Act(ACTION_WARP, kUp);
        EXPECT_EQ(Calls(), "GoToLevel " + std::to_string(step[1])) << "from level " << step[0];
    }
}

TEST_F(GameModeInputTest, AnyPressEndsTheDeathSequence) {
    gm.currentSequence = SEQUENCE_DEATH;
    // The release returns 1 although it does nothing: during the sequence the input counts as
    // taken. Only a press ends it, so letting go of a key held at the moment of death does not
    // skip the scene.
    EXPECT_EQ(Act(ACTION_FORWARD, kUp), 1);
    EXPECT_EQ(gm.currentSequence, SEQUENCE_DEATH) << "a release does not end it";
    EXPECT_EQ(Act(ACTION_FORWARD, kDown), 1);
    EXPECT_EQ(Calls(), "ShowPause 1") << "the death form of the pause panel, and no step";
    EXPECT_EQ(gm.currentSequence, SEQUENCE_NONE);
    EXPECT_EQ(gm.gamePaused, 1);
    EXPECT_EQ(Act(ACTION_FORWARD, kDown), 1);
    EXPECT_EQ(Calls(), "") << "paused: nothing reaches the player";
}

TEST_F(GameModeInputTest, SequencesAndBlockedControlHoldTheActions) {
    gm.currentSequence = SEQUENCE_TRIGGER_ZONE;
    // While the guard is above 0 the sequence cannot be skipped. At 0 a fire release restarts from
    // the save point, but a movement key is still held back.
    gm.sequenceSkipGuard = 1.0f;
    Act(ACTION_FIRE, kUp);
    EXPECT_EQ(Calls(), "") << "not skippable yet";
    gm.sequenceSkipGuard = 0.0f;
    Act(ACTION_FORWARD, kDown);
    EXPECT_EQ(Calls(), "");
    Act(ACTION_FIRE, kUp);
    EXPECT_EQ(Calls(), "RestartFromSavePoint");

    gm.currentSequence = SEQUENCE_NONE;
    gm.controlBlocked = 1;
    // Blocked control returns 1 without calling a setter, so the event counts as taken. This
    // differs from a refused action, which returns 0.
    EXPECT_EQ(Act(ACTION_FORWARD, kDown), 1);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(Act(ACTION_PAUSE, kUp), 1);
    EXPECT_EQ(Calls(), "ShowPause 0") << "pause works with blocked control";
    EXPECT_EQ(gm.gamePaused, 1);
}

TEST_F(GameModeInputTest, JumpKeyActionFeedsSpaceBackOnce) {
    // The button is bound to the feedback action and the space key to the real jump. The press
    // therefore passes through the game mode twice: first as the button, then as a space key event
    // that is looked up in the keyboard table.
    keys.Bind(INPUT_DEVICE_JOYSTICK, 0, ACTION_JUMP_KEY, 1.0f, 0);
    keys.Bind(INPUT_DEVICE_KEYBOARD, KEY_SPACE, ACTION_JUMP, 1.0f, 0);
    g_inputCalls.clear();
    EXPECT_EQ(gm.OnJoystick(0, kDown, 1.0f, 0.0f), 1);
    EXPECT_EQ(Calls(), "ChargeJump") << "the button acts as the space key";

    // The space key bound to the feedback action itself: one level, then it stops.
    keys.Bind(INPUT_DEVICE_KEYBOARD, KEY_SPACE, ACTION_JUMP_KEY, 1.0f, 0);
    g_inputCalls.clear();
    // Space now leads back to itself, which would recurse without end if the depth were not
    // limited. The counter must return to 0 afterwards, or later feedback would be refused.
    EXPECT_EQ(gm.OnKey(KEY_SPACE, kDown), 1);
    EXPECT_EQ(gm.OnKey(KEY_SPACE, kUp), 1);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(gm.keyFeedbackDepth, 0);
}

TEST_F(GameModeInputTest, BrokenValuesAndForeignEventsReachNoSetter) {
    keys.Bind(INPUT_DEVICE_JOYSTICK, 1, ACTION_TURN_AXIS, 1.0f, 0);
    keys.Bind(INPUT_DEVICE_JOYSTICK, 2, ACTION_PITCH_AXIS, 1.0f, 0);
    g_inputCalls.clear();
    // The bad number is tried in each of the two axis values in turn, because either one alone
    // must be enough to drop the event. The return is still 1.
    for (float bad : {kInputNaN, kInputInf, -kInputInf}) {
        EXPECT_EQ(gm.OnJoystick(1, kDown, bad, 0.0f), 1);
        EXPECT_EQ(gm.OnJoystick(1, kDown, 0.0f, bad), 1);
    }
    EXPECT_EQ(Calls(), "") << "non-finite axis values are dropped";

    // A huge axis value scaled by the handler stays a number: full deflection.
    EXPECT_EQ(gm.OnJoystick(2, kDown, 1e38f, 0.0f), 1);
    ASSERT_EQ(g_inputCalls.size(), 1u);
    EXPECT_EQ(g_inputCalls[0], "PitchAxis -3.40282e+38");
    EXPECT_TRUE(std::isfinite(player.pitch));
    gm.controlled = &car;
    g_inputCalls.clear();
    gm.OnJoystick(1, kDown, kInputNaN, 0.0f);
    EXPECT_EQ(Calls(), "");

    // Unbound codes, codes beyond a device's table and other devices: swallowed.
    g_inputCalls.clear();
    EXPECT_EQ(gm.OnJoystick(40, kDown, 1.0f, 1.0f), 1);
    EXPECT_EQ(gm.OnJoystick(200, kDown, 1.0f, 1.0f), 1);
    EXPECT_EQ(gm.OnMouse(200, kDown, 1.0f, 1.0f), 1);
    // Marks the mode as active so that inactivity cannot be the reason why the event below calls
    // nothing.
    gm.flags |= InteractionMode::FLAG_ACTIVE;
    gm.HandleEvent(INPUT_DEVICE_OTHER, 1, kDown, 1.0f, 1.0f);
    EXPECT_EQ(Calls(), "");
}

TEST_F(GameModeInputTest, KeyDatBindingsDriveTheHandlers) {
    LogCapture log;
    MANAGER manager;
    // Points the system folder at the log capture's folder, so that the key file is written and
    // read there. The manager is local to the test while g_Manager keeps its address afterwards,
    // so TearDown must not use that global.
    std::snprintf(manager.systemFolder, sizeof(manager.systemFolder), "%s", log.folder().c_str());
    g_Manager = &manager;
    constexpr uint8_t kW = 0x11, kShift = 0x2A, kF = 0x21, kU = 0x16, kP = 0x19;
    // A second key table, separate from the fixture's. The handlers read only keys, which has no
    // bindings yet, so the bindings can reach them only through Save and Load.
    Keymapper saved;
    saved.SetAllDefaults();
    for (int code = 0; code < KEYMAP_KEYBOARD_SIZE; ++code)
        saved.keyboard[code] = {0, 1.0f};
    saved.Bind(INPUT_DEVICE_KEYBOARD, kW, ACTION_FORWARD, 1.0f, 0);
    saved.Bind(INPUT_DEVICE_KEYBOARD, kShift, ACTION_JUMP, 1.0f, 0);
    saved.Bind(INPUT_DEVICE_KEYBOARD, kF, ACTION_FIRE, 1.0f, 0);
    saved.Bind(INPUT_DEVICE_KEYBOARD, kU, ACTION_USE, 1.0f, 0);
    saved.Bind(INPUT_DEVICE_KEYBOARD, kP, ACTION_PAUSE, 1.0f, 0);
    saved.Bind(INPUT_DEVICE_KEYBOARD, KEY_SPACE, ACTION_JUMP_KEY, 1.0f, 0);
    ASSERT_EQ(saved.Save(INPUT_DEVICE_KEYBOARD), 1);
    ASSERT_EQ(keys.Load(INPUT_DEVICE_KEYBOARD), 1);

    const struct {
        uint8_t key;
        uint8_t state;
        const char* calls;
    } presses[] = {
        {kW, kDown, "Move 1"},        {kW, kUp, "StopMove"}, {kShift, kDown, "ChargeJump"}, {kShift, kUp, "Jump"},
        {kF, kDown, "FirePressed 0"}, {kU, kDown, ""},       {KEY_SPACE, kDown, ""},        {kP, kUp, "ShowPause 0"},
    };
    for (const auto& p : presses) {
        g_inputCalls.clear();
        EXPECT_EQ(gm.OnKey(p.key, p.state), 1) << int(p.key);
        EXPECT_EQ(Calls(), p.calls) << "key " << int(p.key);
    }
    EXPECT_EQ(player.useHeld, 1u);
    EXPECT_EQ(gm.gamePaused, 1);
}

TEST_F(GameModeInputTest, HiddenKeySequenceTogglesSupplies) {
    player.weapons[3].loaded = 1;
    player.weapons[10].loaded = 1;
    player.weapons[10].CurrentClip = 1;
    ScopedValue<WeaponDef[WEAPON_COUNT]> defs{g_WeaponDefs};
    g_WeaponDefs[3].NumClips = 4;
    g_WeaponDefs[10].NumClips = 2;
    // The sequence keys count on release, while the modifier counts as held from its press until
    // its own release.
    auto release = [this](uint8_t key) { gm.OnKey(key, kUp); };
    // Without the modifier nothing counts; a stray key in between does not reset.
    release(KEY_SEQUENCE_FIRST);
    EXPECT_EQ(g_KeySequenceFirst, 0);
    gm.OnKey(KEY_SEQUENCE_MODIFIER_RIGHT, kDown);
    // The second key counts only after the first, so this release is ignored and the sequence can
    // still be started properly on the next line.
    release(KEY_SEQUENCE_SECOND);
    EXPECT_EQ(g_KeySequenceSecond, 0) << "the second before the first";
    release(KEY_SEQUENCE_FIRST);
    release(0x30);
    release(KEY_SEQUENCE_SECOND);
    release(KEY_SEQUENCE_THIRD);
    EXPECT_EQ(g_KeySequenceFirst + g_KeySequenceSecond + g_KeySequenceThird, 0) << "cleared on completion";
    EXPECT_EQ(player.invulnerable, 1u);
    EXPECT_EQ(g_InfiniteSupplies, 1);
    EXPECT_EQ(player.hasLighter, 1u);
    EXPECT_EQ(player.weapons[3].owned, 1);
    EXPECT_EQ(player.weapons[3].Clips, 10);
    // Slot 3 gets a full clip, the 4 from its definition, along with 10 clips. Slot 10 is counted
    // differently: its 21 matches the 1 it already had plus 10 times its clip size of 2.
    EXPECT_EQ(player.weapons[3].CurrentClip, 4);
    EXPECT_EQ(player.weapons[10].CurrentClip, 21);
    EXPECT_EQ(player.weapons[5].owned, 0) << "a weapon that did not load stays unowned";
    gm.OnKey(KEY_SEQUENCE_MODIFIER_RIGHT, kUp);
    EXPECT_EQ(g_KeySequenceModifier, 0);
    // The left modifier works as well as the right one. Completing the sequence again switches
    // invulnerability and infinite supplies off.
    gm.OnKey(KEY_SEQUENCE_MODIFIER_LEFT, kDown);
    for (uint8_t k : {KEY_SEQUENCE_FIRST, KEY_SEQUENCE_SECOND, KEY_SEQUENCE_THIRD})
        release(k);
    EXPECT_EQ(player.invulnerable, 0u) << "a second time switches back";
    EXPECT_EQ(g_InfiniteSupplies, 0);
}

// The setters the handlers reach, with the cases players notice.
TEST_F(GameModeInputTest, PlayerSetterLimitsAndRates) {
    const struct {
        float in;
        float stored;
        bool bit;
    } turns[] = {{0.05f, 0.0f, false}, {-0.06f, -0.06f, true}};
    for (const auto& t : turns) {
        // Naming PLAYER:: calls the base setter directly, past the recording override, so these
        // checks concern what the setter stores and not what was noted.
        player.PLAYER::TurnAxis(t.in);
        EXPECT_FLOAT_EQ(player.controls.turnAxis, t.stored) << t.in;
        EXPECT_EQ((player.controls.flags & CF_TURN_AXIS) != 0, t.bit) << t.in;
    }

    // Looking: 45 degrees a second, up to 60 whatever the frame time.
    for (int i = 0; i < 60; ++i)
        player.PLAYER::LookPitch(1.0f);
    // 60 calls of 45 / 60 degrees make 45. The next 60 would reach 90 and are stopped at 60. The
    // small tolerance allows for the rounding of 60 float additions.
    EXPECT_NEAR(player.pitch, 45.0f, 1e-3f);
    for (int i = 0; i < 60; ++i)
        player.PLAYER::LookPitch(1.0f);
    EXPECT_FLOAT_EQ(player.pitch, 60.0f);
    player.stepTime = 100.0f;
    // A step of 100 seconds would move the view by 4500 degrees, so this shows that the lower
    // limit holds even after one very long frame.
    player.PLAYER::LookPitch(-1.0f);
    EXPECT_FLOAT_EQ(player.pitch, -60.0f);
    player.PLAYER::PitchAxis(1e30f);
    EXPECT_FLOAT_EQ(player.pitch, 60.0f);
    player.PLAYER::ResetLookYaw();
    EXPECT_FLOAT_EQ(player.pitch, 60.0f) << "resetting the look yaw leaves the pitch";

    // A one-frame jump tap on the ground jumps at 5; released in the air it is cancelled.
    player.stepTime = 1.0f / 60.0f;
    player.PLAYER::ChargeJump();
    player.PLAYER::Jump();
    EXPECT_FLOAT_EQ(player.controls.jumpCharge, 5.0f);
    EXPECT_EQ(player.controls.jumpRequest, 1u);
    player.onGround = 0;
    player.PLAYER::ChargeJump();
    player.PLAYER::Jump();
    // The jump on the ground left a charge of 5 and a pending request. Both must be wiped here, or
    // a jump released in the air would still be carried out.
    EXPECT_EQ(player.controls.jumpCharge, 0.0f);
    EXPECT_EQ(player.controls.jumpRequest, 0u);
}

}  // namespace

// In the free camera forward and back also step the camera, on foot and driving alike;
// in any other camera mode they leave it alone.
TEST_F(GameModeInputTest, FreeCameraStepsWithForwardAndBack) {
    CamFunctions cameras;
    g_CameraManager = &cameras;
    auto scene = std::make_unique<SCENE>();
    gm.scene = scene.get();
    scene->cameraMode = SCENE::CAMERA_MODE_FREE;
    Act(ACTION_FORWARD, kDown);
    Act(ACTION_FORWARD, kUp);
    // Each step is 0.15, and it is taken on release as well as on press, so one tap of the key
    // moves the camera by 0.3. Back takes the same step in the other direction, giving 0.15 again
    // after its press.
    EXPECT_FLOAT_EQ(cameras.freeForward, 0.3f) << "press and release each step";
    EXPECT_NE(Calls().find("StopMove"), std::string::npos) << "the player still moves as usual";
    Act(ACTION_BACK, kDown);
    EXPECT_FLOAT_EQ(cameras.freeForward, 0.15f);
    gm.controlled = &car;
    Act(ACTION_FORWARD, kDown);
    EXPECT_FLOAT_EQ(cameras.freeForward, 0.3f) << "driving too";
    Act(ACTION_LEFT, kDown);
    EXPECT_FLOAT_EQ(cameras.freeForward, 0.3f);
    scene->cameraMode = SCENE::CAMERA_MODE_MANAGED;
    Act(ACTION_FORWARD, kDown);
    EXPECT_FLOAT_EQ(cameras.freeForward, 0.3f) << "only the free camera steps";
    // The scene belongs to this test and is destroyed when the body ends, while the game mode
    // lives on until the fixture goes. Dropping the pointer keeps the game mode from reaching a
    // dead scene.
    gm.scene = nullptr;
}
