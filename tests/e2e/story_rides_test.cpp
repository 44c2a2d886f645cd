// The story's gun rides on the first level, chapter by chapter: a saved player at each save
// point from the sheriff's jeep to the end of the second ride is loaded from the start menu,
// an input script plays the step to the next save point, and the profile the game saved
// holds it.
#include <gtest/gtest.h>

#include <string>

#include "e2e/story_chapter.h"

namespace {

// The barn door's key in the game's key table ("doorbarn0").
constexpr int kBarnKey = 1;

std::string Walk(int frames) {
    return "+5 key " + std::to_string(kChapterKeyForward) + " down\n+" + std::to_string(frames) + " key " +
           std::to_string(kChapterKeyForward) + " up\n";
}

// Walks forward for the frames, pressing use every tenth frame on the way.
std::string WalkUsing(int frames) {
    std::string script = "+5 key " + std::to_string(kChapterKeyForward) + " down\n";
    for (int at = 10; at <= frames; at += 10)
        script += "+10 tap " + std::to_string(kChapterKeyUse) + "\n";
    return script + "+1 key " + std::to_string(kChapterKeyForward) + " up\n";
}

class StoryRides : public StoryChapter {};

// Save point 4: the player walks from his start to the sheriff's jeep and uses it; the
// first ride's scene starts (save point 5, saved at its start) and hands control back with
// the player at the jeep's gun.
TEST_F(StoryRides, UsingTheSheriffsJeepStartsTheFirstRide) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(4, WalkUsing(320) + "wait \"CONTROL RELEASED\" 700\n"));
    // The ride loads the farm's creatures once the scene hands control back.
    ExpectChapterEnds(5, {"DM_Data.StartIndex=4", "Starting Game", "CONTROL BLOCKED", "Saving Profile", "Profile Saved",
                          "CONTROL RELEASED", "Loading Chickens"});
}

// Save point 5: the jeep drives its track to the end with the player at its gun; when it
// stands, the ride's end scene starts and the game saves save point 6. (The scene itself
// runs ten seconds; the chapter ends as it begins.)
TEST_F(StoryRides, TheFirstRideReachesTheEndOfItsTrack) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(5, "wait \"CONTROL BLOCKED\" 900\n"));
    ExpectChapterEnds(6,
                      {"DM_Data.StartIndex=5", "Starting Game", "CONTROL BLOCKED", "Saving Profile", "Profile Saved"});
}

// Save point 6: the player picks up the barn's key on his way and the barn door opens as
// he comes to it (save point 7).
TEST_F(StoryRides, TheBarnKeyOpensTheBarnDoor) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(6, Walk(90)));
    ExpectChapterEnds(7, {"DM_Data.StartIndex=6", "Starting Game", "Saving Profile", "Profile Saved"});
}

// Save point 7: the player walks onto the winch; the second ride's scene starts (save
// point 8, saved at its start), opens the barn door and seats the player at the gun.
TEST_F(StoryRides, TheWinchStartsTheSecondRide) {
    // The barn's key was found on the way to this save point.
    ASSERT_NO_FATAL_FAILURE(PlayChapter(7, Walk(120) + "wait \"CONTROL RELEASED\" 400\n",
                                        [](PlayerProfile& p) { p.keysFound[kBarnKey] = 1; }));
    ExpectChapterEnds(8, {"DM_Data.StartIndex=7", "Starting Game", "CONTROL BLOCKED", "Saving Profile", "Profile Saved",
                          "Assign Door Trigger doorbarnright0", "CONTROL RELEASED"});
}

// Save point 8: the jeep drives its second track back to its end with the player at the
// gun; when it stands, the ride's end scene starts, the game saves save point 9 and the
// plant's guards load. (The scene runs 28 seconds; the chapter ends as it begins.)
TEST_F(StoryRides, TheSecondRideReachesTheEndOfItsTrack) {
    ASSERT_NO_FATAL_FAILURE(PlayChapter(8, "wait \"CONTROL BLOCKED\" 900\n"));
    ExpectChapterEnds(9, {"DM_Data.StartIndex=8", "Starting Game", "CONTROL BLOCKED", "Profile Saved", "Loading Guards",
                          "GUARD Created"});
}

}  // namespace
