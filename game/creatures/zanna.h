// ZANNA: the character in the trailer. She plays the opening scene of a new game (the
// phone call, the moonshine, the door of the trailer) and the closing scene of the game,
// each a timeline of animations, voices, a talking head and story steps on the game mode
// and the player.
#pragma once

#include <cstdint>

#include "game/creatures/talking_character.h"
#include "game/level/object.h"

class Actor;
struct SoundRecord;

constexpr int32_t ZANNA_VOICES = 5;
// The scenes StartScene plays.
constexpr uint8_t ZANNA_SCENE_OPENING = 0;
constexpr uint8_t ZANNA_SCENE_CLOSING = 1;

// Animation indices in the order Create adds them.
enum ZannaAnim : int32_t {
    ZANNA_ANIM_IDLE = 0,
    ZANNA_ANIM_TALK_START = 1,
    ZANNA_ANIM_TALK = 2,
    ZANNA_ANIM_TALK_END = 3,
};

class ZANNA : public OBJECT {
public:
    Actor* actor = nullptr;
    float sceneTime = 0.0f;
    uint32_t sceneRunning = 0;
    int32_t doorOpen = 0;  // the door "airstream" opens while it is set
    uint8_t mode = ZANNA_SCENE_OPENING;
    SoundRecord* voices[ZANNA_VOICES] = {};
    SoundRecord* drinkSound = nullptr;
    // The timelines' cursors, and whether the scene turned the ambient sounds off.
    TalkTimeline firstList;
    TalkTimeline secondList;
    uint32_t ambientTaken = 0;

    explicit ZANNA(SCENE* scene);
    ~ZANNA() override;

    BW_DECLARE_TYPE();

    int32_t Update(float dt) override;
    using OBJECT::Create;
    // (actor folder, placement model, name (unused)): 1, or 0 with nothing left behind.
    virtual int32_t Create(const char* actorFolder, const char* modelPath, const char* name);

    // Starts the opening (0) or the closing (1) scene; nothing while one runs.
    void StartScene(int32_t sceneMode);
    // Ends the scene at once and undoes what it did to the player, the door and the game.
    int32_t Reset() override;

private:
    void UpdateOpening();
    void UpdateClosing();
    int32_t FireOpening(int32_t event);
    void FireSecond(int32_t event);
    void FireClosing(int32_t event);
};
