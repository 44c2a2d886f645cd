/*
 * Defines the published pointer, null until a camera sets it.
 */
#include "game/level/props/security_cam_loop.h"

SecurityCamLoop* g_SecurityCamLoop = nullptr;
