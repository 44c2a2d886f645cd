// Stand-ins for the game layers in the application core's tests: a scene, a level object
// and a game mode with the fields the core reads, and a guard that connects them through
// the core's game-link table (and empties it again). The application tests link no game
// library, so the scene class here is the only SCENE in their binaries.
#pragma once

#include "app/game_link.h"
#include "app/interaction_mode.h"

class SCENE : public SceneLink {};

struct StubObject : ObjectLink {};

class StubGameMode : public InteractionMode, public GameModeLink {
public:
    using InteractionMode::InteractionMode;
};

// While alive, the core sees `current` (which may change) as the running game mode.
class GameStubGuard {
public:
    GameStubGuard() {
        saved_ = g_GameLink;
        g_GameLink.gameMode = []() -> InteractionMode* { return current; };
        g_GameLink.gameModeFields = [](InteractionMode* mode) -> GameModeLink* {
            return static_cast<StubGameMode*>(mode);
        };
        g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
    }
    ~GameStubGuard() {
        g_GameLink = saved_;
        current = nullptr;
    }
    GameStubGuard(const GameStubGuard&) = delete;
    GameStubGuard& operator=(const GameStubGuard&) = delete;

    static inline StubGameMode* current = nullptr;

private:
    GameLink saved_;
};
