// The scene of the front-end modes: a camera on the screen with the 2D layer and no
// level. The splash screen owns one while it runs; the start menu and its panels share
// g_MenuScene. Both are made and freed through one pair of calls, so that the level code's
// scene with no level takes the place of the screen camera made here without touching
// the menus.
#pragma once

class SCENE;

// The scene of the start menu and its panels, or null.
extern SCENE* g_MenuScene;

// How a front-end scene is made and freed. Create returns a scene whose game camera and
// 2D camera are set and whose 2D layer is active, or null; Destroy frees what Create made.
struct MenuSceneCalls {
    SCENE* (*create)() = nullptr;
    void (*destroy)(SCENE* scene) = nullptr;
};

// Set at start-up; while either call is null the screen camera below is used.
extern MenuSceneCalls g_MenuSceneCalls;

// A front-end scene, or null (logged).
SCENE* CreateMenuScene();
// Frees a scene made by CreateMenuScene; null does nothing.
void DestroyMenuScene(SCENE* scene);

// The stand-in: a SCENE holding one camera on the screen (frame buffer and depth buffer
// of the screen size), used as game and 2D camera, and the manager's 2D layer on it.
SCENE* CreateScreenScene();
void DestroyScreenScene(SCENE* scene);
