// BOONDER: the drinking companion at the trailer. When the player steps up to him he hands
// over the truck key in a 30-second talk (a countdown of animations and voices while the
// view narrows); afterwards, and in his animation-only copy in the town, he only idles and
// mumbles. He is in the world only while the game camera is near.
#pragma once

#include <cstdint>

#include "game/creatures/talking_character.h"
#include "game/level/object.h"

class Actor;
struct SoundRecord;

constexpr float BOONDER_RANGE = 50.0f;      // in the world only while the camera is nearer
constexpr float BOONDER_TALK_REACH = 5.0f;  // the player this near (height ignored) starts the talk
constexpr float BOONDER_TALK_SECONDS = 30.0f;

// Animation indices in the order Create adds them (4 and 7 are loaded, never played).
enum BoonderAnim : int32_t {
    BOONDER_ANIM_IDLE = 0,
    BOONDER_ANIM_TALK = 1,
    BOONDER_ANIM_TALK_END = 2,
    BOONDER_ANIM_SCRATCH_START = 3,
    BOONDER_ANIM_SCRATCH_LOOP = 4,
    BOONDER_ANIM_SCRATCH_END = 5,
    BOONDER_ANIM_DRINK_START = 6,
    BOONDER_ANIM_DRINK_LOOP = 7,
    BOONDER_ANIM_DRINK_END = 8,
};

class BOONDER : public OBJECT {
public:
    Actor* actor = nullptr;
    float talkTime = 0.0f;
    uint32_t talkRequested = 0;
    uint32_t talkStarted = 0;
    uint32_t talkDone = 0;
    SoundRecord* bodySounds[2] = {};
    SoundRecord* mumbleSound = nullptr;
    uint32_t animationOnly = 0;
    // Beside the record: the camera range, the countdown's cursor, and what the talk
    // changed that must come back (the ambient sounds, the view).
    uint32_t inRange = 0;
    TalkTimeline countdown;
    uint32_t ambientTaken = 0;
    uint32_t viewNarrowed = 0;

    explicit BOONDER(SCENE* scene);
    ~BOONDER() override;

    BW_DECLARE_TYPE();

    int32_t Update(float dt) override;
    using OBJECT::Create;
    // (actor folder, placement model, name (unused), animationOnly): 1, or 0 with nothing
    // left behind.
    virtual int32_t Create(const char* actorFolder, const char* modelPath, const char* name, int32_t onlyAnimate);

    // Starts the talk: the key, the player at start point 1, save point 1, control blocked.
    void GiveTruckKey();
    // Ends the talk at once; it never starts again.
    int32_t Reset() override;

private:
    void UpdateRange();
    void FireCountdown(int32_t event);
    void EndTalk();
    void RestoreView();
};
