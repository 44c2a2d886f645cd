// A recording stand-in for the level layer's link to the game layers above it: while the
// guard lives, every loader and effect call through g_LevelLink is written to calls() as
// its name with the folder (or tag) it was given, the emitters asked for are kept, and the
// old table comes back at the end.
#pragma once

#include <string>
#include <vector>

#include "game/level/level_link.h"

class LevelLinkRecorder {
public:
    struct Call {
        std::string name;
        std::string folder;
    };

    LevelLinkRecorder() : saved_(g_LevelLink) {
        calls().clear();
        emitters().clear();
        LevelLink& l = g_LevelLink;
        l = LevelLink{};
        l.startSunFlare = [] { calls().push_back({"SunFlare", ""}); };
        l.addWorldCorona = [](RwAtomic*, const char* tag, int32_t*, const char*) {
            calls().push_back({"AddWorldCorona", tag});
            return 1;
        };
        l.addEmitter = [](const LevelEmitter* e) {
            emitters().push_back(*e);
            return 1;
        };
        l.attachNamedEmitters = [](const char* name, RwFrame*) { calls().push_back({"AttachNamedEmitters", name}); };
        l.removeObjectDecals = [](RwClump*) {
            calls().push_back({"RemoveObjectDecals", ""});
            return 1;
        };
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
        l.createTownsfolk = Creature<17>;
        l.createDogs = Creature<18>;
        l.createGrubwells = Creature<19>;
        l.createChickens = Creature<20>;
        l.createMutants = Creature<21>;
        l.createRoadMutants = Creature<22>;
        l.createCrocs = Creature<23>;
        l.createDragonflys = Creature<24>;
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
    ~LevelLinkRecorder() { g_LevelLink = saved_; }
    LevelLinkRecorder(const LevelLinkRecorder&) = delete;
    LevelLinkRecorder& operator=(const LevelLinkRecorder&) = delete;

    static std::vector<Call>& calls() {
        static std::vector<Call> list;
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
