// Mission start, restart, level change and the results of the child panels, in their
// first form: the mission starts with the player on the save point's start placement.
#include "app/player_profile.h"
#include "game/play/gamemode.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"

namespace {

// Results the pause panel reports.
constexpr int PAUSE_CONTINUE = 4;
constexpr int PAUSE_QUIT = 5;
constexpr int PAUSE_RESTART = 10;

}  // namespace

int GAMEMODE::StartGame(int32_t) {
    if (player) player->GoToStartPoint(player->startIndex);
    return 1;
}

int GAMEMODE::RestartFromSavePoint() {
    ResetState();
    return ReloadLevel();
}

int GAMEMODE::GoToLevel(float, int32_t level) {
    if (level < 0 || level >= GAME_LEVEL_COUNT) return 0;
    g_NextLevel = level;
    levelChangePending = 1;
    return 1;
}

int GAMEMODE::ReloadLevel() {
    levelChangeReady = levelChangePending = levelChangeBar = 0;
    Deactivate();
    ResetState();
    return OnActivate() ? MODE_RESULT_COMMAND : MODE_RESULT_POP;
}

int GAMEMODE::ProcessCommand(int childId, int childResult) {
    if (childId != PANEL_PAUSE) return MODE_RESULT_CONTINUE;
    switch (childResult) {
    case PAUSE_CONTINUE:
        PlayLinkShowPanel(pausePanel, PANEL_PAUSE, 0, scene, 0);
        gamePaused = 0;
        break;
    case PAUSE_QUIT:
        PlayLinkShowPanel(pausePanel, PANEL_PAUSE, 0, scene, 0);
        quitRequested = 1;
        break;
    case PAUSE_RESTART:
        PlayLinkShowPanel(pausePanel, PANEL_PAUSE, 0, scene, 0);
        gamePaused = 0;
        StartGame(g_Profile.savePoint);
        break;
    default: break;
    }
    return MODE_RESULT_CONTINUE;
}
