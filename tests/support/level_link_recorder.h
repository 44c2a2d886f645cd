// A recording stand-in for the level layer's link to the game layers above it: while the
// guard lives, every loader and effect call through g_LevelLink is written to calls() as
// its name with the folder (or tag) it was given, the emitters asked for are kept, and the
// old table comes back at the end. The game-mode entries record their calls the same way
// (the argument as text in folder) and answer from state(): the controlled object, the
// player, the towing car and the game event's result are set by the test.
#pragma once

#include <string>
#include <vector>

#include "game/level/level_link.h"

// Use one recorder at a time: the lists and the state are static and shared by all instances, so
// constructing a second one clears what the first has gathered. They are static because the
// table's entries capture nothing and can't reach an instance.
class LevelLinkRecorder {
public:
    // One recorded call. The text in folder is empty for calls that record no argument.
    struct Call {
        std::string name;
        std::string folder;
    };

    // What the stand-in game mode answers, and the fields it keeps.
    struct State {
        // The object pointers are only handed back, never owned or followed here, so the test must
        // keep the objects alive while the code under test may use them.
        OBJECT* controlled = nullptr;
        OBJECT* player = nullptr;
        OBJECT* towing = nullptr;
        // Returned for every hit event, whatever its id.
        int32_t hitResult = 0;
        int32_t dockIndex = 0;
        int32_t particleDefs = 0;
        int32_t useRequest = 0;
        int32_t nearLadder = 0;
        int32_t liftFlag = 0;
        // Indexed by key number; the bound in the keyFound entry must match this length.
        int32_t keysFound[32] = {};
        int32_t challengeActive = 0;
        int32_t breakCount = 0;
    };

    // saved_ is copied before the body runs, so it holds the table as it was. Recordings and
    // answers are then reset, so a test must set state() after constructing the recorder.
    LevelLinkRecorder() : saved_(g_LevelLink) {
        calls().clear();
        removedFrames().clear();
        emitters().clear();
        state() = State{};
        LevelLink& l = g_LevelLink;
        // Starts from a blank table so that no entry of the old one can still be reached through
        // an entry left unassigned below.
        l = LevelLink{};
        l.startSunFlare = [] { calls().push_back({"SunFlare", ""}); };
        l.addWorldCorona = [](RwAtomic*, const char* tag, int32_t*, const char*) {
            calls().push_back({"AddWorldCorona", tag});
            return 1;
        };
        // Stores a copy of the emitter, as the caller's may be gone when the test looks. It goes
        // to emitters() alone, so Names() doesn't show it.
        l.addEmitter = [](const LevelEmitter* e) {
            emitters().push_back(*e);
            return 1;
        };
        l.attachNamedEmitters = [](const char* name, RwFrame*) { calls().push_back({"AttachNamedEmitters", name}); };
        // Kept as a pointer in removedFrames() and not in calls(), so its order relative to the
        // other calls isn't recorded.
        l.removeEmittersOfFrame = [](RwFrame* frame) { removedFrames().push_back(frame); };
        l.removeObjectDecals = [](RwClump*) {
            calls().push_back({"RemoveObjectDecals", ""});
            return 1;
        };
        l.controlledObject = [] { return state().controlled; };
        l.player = [] { return state().player; };
        l.towingVehicle = [] { return state().towing; };
        // Only the level is recorded; the float is dropped.
        l.goToLevel = [](float, int32_t level) { Record("GoToLevel", level); };
        l.onHitEvent = [](int32_t id) {
            Record("OnHitEvent", id);
            return state().hitResult;
        };
        l.setHudMessage = [](int32_t, const char* text) { calls().push_back({"SetHudMessage", text}); };
        // The cast cuts off the fraction, so 2.9 seconds is recorded as "2".
        l.showHudMessage = [](float seconds) { Record("ShowHudMessage", static_cast<int32_t>(seconds)); };
        // Updates the state as well as the list, so a test can check the final value or the
        // sequence of calls.
        l.setDockIndex = [](int32_t index) {
            state().dockIndex = index;
            Record("SetDockIndex", index);
        };
        // Joins both arguments with a comma: name "red" with show 1 becomes "red,1".
        l.foundKey = [](const char* name, int32_t show) {
            calls().push_back({"FoundKey", std::string(name) + "," + std::to_string(show)});
        };
        l.startSequence = [](int32_t n) { Record("StartSequence", n); };
        l.showMissionText = [](int32_t id) { Record("ShowMissionText", id); };
        // The entry takes no argument; the 1 is a fixed value to give the record some text.
        l.setWinchFound = [] { Record("SetWinchFound", 1); };
        l.playPlayerVoice = [](int32_t index) { Record("PlayPlayerVoice", index); };
        l.playerOnPickup = [](int32_t kind) { Record("OnPickup", kind); };
        l.playerSetHasLighter = [] { Record("SetHasLighter", 1); };
        l.playerSelectWeapon = [](int32_t slot, int32_t) { Record("SelectWeapon", slot); };
        // Reading leaves the request set and records nothing. It stays set until the clearing
        // entry below is called or the test changes it.
        l.playerUseRequest = [] { return state().useRequest; };
        l.clearPlayerUseRequest = [] { state().useRequest = 0; };
        l.setPlayerNearLadder = [](int32_t on) { state().nearLadder = on; };
        l.playerLiftFlag = [] { return state().liftFlag; };
        // Indexes outside 0 to 31 answer 0 instead of reading past the array.
        l.keyFound = [](int32_t index) { return index >= 0 && index < 32 ? state().keysFound[index] : 0; };
        // Hands out the address of the shared field, so writes by the code under test show up in
        // state(). Resetting the state assigns in place, so the address stays valid.
        l.challengeActive = [] { return &state().challengeActive; };
        l.breakCount = [] { return &state().breakCount; };
        l.playModeSound = [](const char* name) { calls().push_back({"PlayModeSound", name}); };
        l.spawnEffect16 = [](const RwMatrix*, float, int32_t system) { Record("SpawnEffect16", system); };
        l.showCatapult = [](OBJECT*, int32_t on) { Record("ShowCatapult", on); };
        l.addCorona = [](RwFrame*, int32_t*, const RwRGBA*, int32_t type, void*) {
            Record("AddCorona", type);
            return 1;
        };
        l.particleDefCount = [] { return state().particleDefs; };
        l.spawnParticleDef = [](int32_t index, const RwV3d*, float, const RwRGBA*) {
            Record("SpawnParticleDef", index);
        };
        // The template number is the position in NAMES, so adding or moving a name there means
        // renumbering these entries. For example, Loader<4> records "CreateSmokerObjects".
        l.createProceduralObjects = Loader<0>;
        l.createPickups = Loader<1>;
        l.createCoronaObjects = Loader<2>;
        l.createAnimateObjects = Loader<3>;
        l.createSmokerObjects = Loader<4>;
        l.createPointObjects = Loader<5>;
        l.createDynamicObjects = Loader<6>;
        l.createDoorObjects = Loader<7>;
        l.createLadderObjects = Loader<8>;
        l.createElevators = Loader<9>;
        l.createBreakables = Loader<10>;
        l.createCorns = Loader<11>;
        l.createSecurityCams = Loader<12>;
        l.createAlarms = Loader<13>;
        l.createBrokenTrucks = Loader<14>;
        l.createTriggerObjects = Loader<15>;
        l.createLinkTriggers = Loader<16>;
        // Creature differs from Loader in the extra int parameter, which it ignores.
        l.createTownsfolk = Creature<17>;
        l.createDogs = Creature<18>;
        l.createGrubwells = Creature<19>;
        l.createChickens = Creature<20>;
        l.createMutants = Creature<21>;
        l.createRoadMutants = Creature<22>;
        l.createCrocs = Creature<23>;
        l.createDragonflys = Creature<24>;
        // Takes two ints, so neither template fits. Its name still occupies position 25 in NAMES,
        // which keeps the later numbers right.
        l.createZombies = [](SCENE*, const char* folder, int, int) {
            calls().push_back({"CreateZombies", folder});
            return 1;
        };
        l.createAnimals = Creature<26>;
        l.createHerds = Creature<27>;
        l.createMutantPacks = Creature<28>;
        l.createSewerMutants = Creature<29>;
        l.createCerebrus = Loader<30>;
        l.createConfederates = Creature<31>;
    }
    // Restores the table only; the recordings and the state remain readable until the next
    // recorder is constructed.
    ~LevelLinkRecorder() { g_LevelLink = saved_; }
    // A copy would put the saved table back a second time, when it is destroyed.
    LevelLinkRecorder(const LevelLinkRecorder&) = delete;
    LevelLinkRecorder& operator=(const LevelLinkRecorder&) = delete;

    // The list lives inside the function, so it is created on first use and the header needs no
    // separate definition.
    static std::vector<Call>& calls() {
        static std::vector<Call> list;
        return list;
    }
    static State& state() {
        static State s;
        return s;
    }
    // The recorded calls of one name, each with its argument text.
    static std::vector<std::string> Args(const std::string& name) {
        // Returns copies in call order, and an empty list if the name was never recorded. Names
        // are matched exactly, including capitals as in "CreateBREAKABLEs".
        std::vector<std::string> args;
        for (const Call& c : calls())
            if (c.name == name) args.push_back(c.folder);
        return args;
    }
    // The frames whose effects were removed, in order.
    static std::vector<RwFrame*>& removedFrames() {
        static std::vector<RwFrame*> list;
        return list;
    }
    static std::vector<LevelEmitter>& emitters() {
        static std::vector<LevelEmitter> list;
        return list;
    }
    // The names of the recorded calls, in order.
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const Call& c : calls())
            names.push_back(c.name);
        return names;
    }

private:
    // Turns the number into text so that all calls share one record type.
    static void Record(const char* name, int32_t value) { calls().push_back({name, std::to_string(value)}); }
    static constexpr const char* NAMES[] = {
        "CreateProceduralObjects", "CreatePickups",      "CreateCoronaObjects",  "CreateAnimateObjects",
        "CreateSmokerObjects",     "CreatePointObjects", "CreateDYNAMICOBJECTs", "CreateDoorObjects",
        "CreateLADDERObjects",     "CreateElevators",    "CreateBREAKABLEs",     "CreateCORNs",
        "CreateSecurityCams",      "CreateALARMs",       "CreateBrokenTrucks",   "CreateTriggerObjects",
        "CreateLinkTriggers",      "CreateTownsfolk",    "CreateDogs",           "CreateGrubwells",
        "CreateChickens",          "CreateMutants",      "CreateRoadMutants",    "CreateCrocs",
        "CreateDragonflys",        "CreateZombies",      "CreateAnimals",        "CreateHerds",
        "CreateMutantPacks",       "CreateSewerMutants", "CreateCerebrus",       "CreateConfederates"};
    template <int N>
    static int Loader(SCENE*, const char* folder) {
        // Returns 1 whatever the folder holds. The folder must not be null, because it is turned
        // into a std::string.
        calls().push_back({NAMES[N], folder});
        return 1;
    }
    template <int N>
    static int Creature(SCENE*, const char* folder, int) {
        calls().push_back({NAMES[N], folder});
        return 1;
    }
    LevelLink saved_;
};
