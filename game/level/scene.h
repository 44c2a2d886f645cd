// SCENE: the level container. Only the fields the application core reads are here so
// far (through SceneLink); the level code builds the class out.
#pragma once

#include "app/game_link.h"

class SCENE : public SceneLink {
public:
    virtual ~SCENE() = default;
};
