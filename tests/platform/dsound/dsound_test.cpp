/*
 * Checks that DirectSound objects share one audio output, counted by its users. Each successful
 * creation adds a user, and an object gives up its share when its own reference count reaches
 * zero. A failed creation must leave no user behind.
 */
#include "platform/dsound/dsound.h"

#include <gtest/gtest.h>

#include "platform/media/audio_device.h"

namespace {

// A made-up handle that belongs to no window; it only has to be non-null.
HWND FakeWindow() { return reinterpret_cast<HWND>(uintptr_t(0x1234)); }

TEST(DirectSound, CreateSharesOneOutputAndReleaseClosesIt) {
    LPDIRECTSOUND8 a = nullptr, b = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &a, nullptr), DS_OK) << "null output must open headless";
    ASSERT_EQ(DirectSoundCreate8(nullptr, &b, nullptr), DS_OK);
    EXPECT_EQ(AudioDeviceUsers(), 2) << "both objects hold the one shared output";
    EXPECT_EQ(a->SetCooperativeLevel(FakeWindow(), DSSCL_PRIORITY), DS_OK);
    EXPECT_EQ(a->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM) << "a window is required";
    EXPECT_EQ(a->AddRef(), 2u);
    EXPECT_EQ(a->Release(), 1u);
    EXPECT_EQ(a->Release(), 0u);
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(AudioDeviceUsers(), 0) << "last release closes the output";
}

TEST(DirectSound, ForcedFailureReportsNoDriver) {
    DirectSoundSetFailCreate(1);
    // Starts non-null so that the check after the call proves the pointer was overwritten.
    LPDIRECTSOUND8 ds = reinterpret_cast<LPDIRECTSOUND8>(uintptr_t(1));
    EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr) << "output pointer cleared on failure";
    DirectSoundSetFailCreate(0);
    EXPECT_EQ(AudioDeviceUsers(), 0);
    EXPECT_EQ(DirectSoundCreate8(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
}

}  // namespace
