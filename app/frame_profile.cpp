/*
 * Holds the one profile that the timing spans add to.
 */
#include "app/frame_profile.h"

FrameProfile g_FrameProfile;
