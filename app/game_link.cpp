/*
 * Holds the table of calls into the game layers and wraps some in null checks, so an empty entry
 * or missing mode gives null.
 */
#include "app/game_link.h"

GameLink g_GameLink;
int g_SceneRenderActive = 0;

InteractionMode* GameLinkGameMode() { return g_GameLink.gameMode ? g_GameLink.gameMode() : nullptr; }

GameModeLink* GameLinkGameModeFields() {
    InteractionMode* mode = GameLinkGameMode();
    return mode && g_GameLink.gameModeFields ? g_GameLink.gameModeFields(mode) : nullptr;
}

SceneLink* GameLinkScene(SCENE* scene) {
    return scene && g_GameLink.sceneFields ? g_GameLink.sceneFields(scene) : nullptr;
}
