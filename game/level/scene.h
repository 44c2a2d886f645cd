// SCENE: the level container. Only the fields the application core reads are here so
// far; the level code builds the class out.
#pragma once

struct RwCamera;

class SCENE {
public:
    // The game camera: its frame-buffer raster is the render target the MANAGER presents,
    // and its frame is the sound listener when the controlled object is not the player.
    RwCamera* camera = nullptr;
    // The 2D camera, sharing the game camera's frame buffer.
    RwCamera* camera2d = nullptr;

    virtual ~SCENE() = default;
};

// 1 while the scene's game-camera update is open, 0 when a scene is created.
inline int g_SceneRenderActive = 0;
