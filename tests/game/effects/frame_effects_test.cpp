/*
 * Checks that RemoveFrameEffects drops the coronas hung on a frame and the wheels owned by it, and
 * leaves the entries of other frames alone. The one test calls it first while the corona and
 * skidmark singletons do not exist, then sets up the particles, puts one entry for each of two
 * owners in both lists, and removes frame by frame, reading the list counts after each call.
 */
#include "game/effects/frame_effects.h"

#include "effects_fixture.h"
#include "game/effects/coronas.h"
#include "game/effects/skidmarks.h"

namespace {

class FrameEffectsTest : public EffectsTest {};

TEST_F(FrameEffectsTest, AnOwnerTakesItsCoronasAndWheelsAlongAndNothingElse) {
    // Without the singletons there is nothing to remove.
    EXPECT_EQ(RemoveFrameEffects(nullptr), 1);
    RwFrame* owner = RwFrameCreate();
    RwFrame* eye = RwFrameCreate();
    RwFrame* other = RwFrameCreate();
    RwFrameAddChild(owner, eye);
    EXPECT_EQ(RemoveFrameEffects(eye), 1);

    SetupParticles(&scene_);
    ASSERT_NE(gCoronas, nullptr);
    ASSERT_NE(gSkidmarks, nullptr);
    auto* coronas = static_cast<Coronas*>(gCoronas);
    auto* skid = static_cast<Skidmarks*>(gSkidmarks);
    const uint8_t red[4] = {255, 0, 0, 255};
    int32_t flag = 1, skidding = 0, kind = 0, material = 0;
    ASSERT_EQ(coronas->AddCorona(eye, &flag, red, 8, &flag), 1);
    ASSERT_EQ(coronas->AddCorona(other, &flag, red, 0, nullptr), 1);
    // This wheel sits on eye but belongs to owner, so removing each frame in turn shows which of
    // the two decides.
    ASSERT_EQ(skid->AddSegment(eye, owner, &skidding, &kind, &material), 1);
    ASSERT_EQ(skid->AddSegment(other, other, &skidding, &kind, &material), 1);

    // A creature's eye frame goes: its corona goes, the wheel of its owner stays.
    EXPECT_EQ(RemoveFrameEffects(eye), 1);
    ASSERT_EQ(coronas->mainList.count, 1);
    EXPECT_EQ(coronas->mainList.data[0]->frame, other);
    EXPECT_EQ(skid->wheels.count, 2);
    // The owner's frame goes: its wheels go.
    EXPECT_EQ(RemoveFrameEffects(owner), 1);
    ASSERT_EQ(skid->wheels.count, 1);
    EXPECT_EQ(skid->wheels.data[0]->owner, other);
    // The remaining corona and wheel still point at other, so the lists go before the frames do.
    ShutdownParticles();
    RwFrameDestroyHierarchy(owner);
    RwFrameDestroy(other);
}

}  // namespace
