// The filling of the application core's game-link table. The program's entry and the
// tests that run the whole program compile this file; it is the one place that knows the
// game layers.
#pragma once

// Points the entries of g_GameLink, and the level layer's g_LevelLink, at the game layers.
void ConnectGameLayers();
