#include "game/creatures/creature_loaders.h"

#include "app/log.h"
#include "game/creatures/boonder.h"
#include "game/creatures/creature.h"
#include "game/creatures/zanna.h"
#include "game/play/gamemode_input.h"

namespace {

// Every creature class still to be built: its loader logs the folder and creates nothing.
int LoadNothing(const char* className, const char* folder) {
    Log("%s: no creatures created from %s", className, folder ? folder : "");
    return 1;
}

}  // namespace

#define BW_CREATURE_LOADER(Name, ClassName) \
    int Name(SCENE*, const char* folder, int32_t) { return LoadNothing(ClassName, folder); }

BW_CREATURE_LOADER(CreateCerebrus, "CEREBRUS")
BW_CREATURE_LOADER(CreateGoat, "GOAT")
BW_CREATURE_LOADER(CreateConfederates, "CONFEDERATE")
BW_CREATURE_LOADER(CreateVelmira, "VELMIRA")
BW_CREATURE_LOADER(CreateDogs, "DOG")
BW_CREATURE_LOADER(CreateChickens, "CHICKEN")

#undef BW_CREATURE_LOADER

int32_t ZannaExists() { return g_Zanna ? 1 : 0; }

void ZannaStartScene(int32_t mode) {
    if (g_Zanna) static_cast<ZANNA*>(g_Zanna)->StartScene(mode);
}

int32_t TalkingCharacter() {
    if (g_Zanna && static_cast<const ZANNA*>(g_Zanna)->sceneRunning) return TALKING_ZANNA;
    if (g_Boonder && static_cast<const BOONDER*>(g_Boonder)->talkRequested) return TALKING_BOONDER;
    return TALKING_NONE;
}

void ResetTalkingCharacter(int32_t who) {
    if (who == TALKING_ZANNA && g_Zanna) static_cast<ZANNA*>(g_Zanna)->Reset();
    if (who == TALKING_BOONDER && g_Boonder) static_cast<BOONDER*>(g_Boonder)->Reset();
}
