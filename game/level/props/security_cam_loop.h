// What the player's recording gadget reads and writes of a security camera: the actor
// whose looping animation sweeps the camera, the judged loop and whether a loop was
// uploaded. The cameras keep one each and publish the one drawn nearest to the player.
#pragma once

#include <cstdint>

class Actor;

// loopState values: no loop (also while one is recorded), a good loop, a bad loop.
constexpr int8_t CAMERA_LOOP_NONE = 0;
constexpr int8_t CAMERA_LOOP_GOOD = 1;
constexpr int8_t CAMERA_LOOP_BAD = -1;

struct SecurityCamLoop {
    Actor* sweepActor = nullptr;
    int8_t loopState = CAMERA_LOOP_NONE;
    uint32_t loopUploaded = 0;  // stays set once a loop was uploaded
};

// The loop record of the camera drawn nearest to the player in the last drawn frame; the
// cameras set it while they are drawn and null it when they are destroyed. Unlike the game
// mode's securityCam it is not cleared at the start of a frame.
extern SecurityCamLoop* g_SecurityCamLoop;
