/*
 * Answers for ZANNA and BOONDER by casting the global creature pointers to their classes, with a
 * null pointer read as a level without that character.
 */
#include "game/creatures/creature_loaders.h"

#include "game/creatures/boonder.h"
#include "game/creatures/creature.h"
#include "game/creatures/zanna.h"
#include "game/play/gamemode_input.h"

int32_t ZannaExists() { return g_Zanna ? 1 : 0; }

void ZannaStartScene(int32_t mode) {
    if (g_Zanna) static_cast<ZANNA*>(g_Zanna)->StartScene(mode);
}

int32_t TalkingCharacter() {
    if (g_Zanna && static_cast<const ZANNA*>(g_Zanna)->sceneRunning) return TALKING_ZANNA;
    // Tested second, so a running ZANNA scene hides a pending BOONDER request.
    if (g_Boonder && static_cast<const BOONDER*>(g_Boonder)->talkRequested) return TALKING_BOONDER;
    return TALKING_NONE;
}

void ResetTalkingCharacter(int32_t who) {
    if (who == TALKING_ZANNA && g_Zanna) static_cast<ZANNA*>(g_Zanna)->Reset();
    if (who == TALKING_BOONDER && g_Boonder) static_cast<BOONDER*>(g_Boonder)->Reset();
}
