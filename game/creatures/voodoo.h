// VOODOO: the voodoo character in the town. She idles, and when the player comes close she
// speaks one of five lines through a second, talking model, at most one line every 15
// seconds, and the player may answer.
#pragma once

#include <cstdint>

#include "game/level/object.h"

class Actor;
struct SoundRecord;

constexpr int32_t VOODOO_VOICES = 5;
constexpr float VOODOO_REACH = 5.0f;           // the player this near (height ignored)
constexpr float VOODOO_LINE_COOLDOWN = 15.0f;  // seconds between two lines
constexpr float VOODOO_ANSWER_DELAY = 5.0f;    // the player's answer follows after this
constexpr int32_t VOODOO_ANSWER_FIRST = 36;    // the player's answers: voices 36 to 44
constexpr int32_t VOODOO_ANSWERS = 9;

class VOODOO : public OBJECT {
public:
    Actor* actor = nullptr;
    Actor* talkActor = nullptr;
    SoundRecord* voices[VOODOO_VOICES] = {};
    float voiceLengths[VOODOO_VOICES] = {2.2f, 0.9f, 1.6f, 2.8f, 1.0f};
    float talkTimer = -1.0f;

    explicit VOODOO(SCENE* scene);
    ~VOODOO() override;

    BW_DECLARE_TYPE();

    int32_t Update(float dt) override;
    using OBJECT::Create;
    // (actor folder, placement model, name (unused)): 1, or 0 with nothing left behind.
    virtual int32_t Create(const char* actorFolder, const char* modelPath, const char* name);

private:
    void Speak();
    void StopSpeaking();
};

// The player's answer after previous: 36 + draw % 9, drawn again (draw is called) while it
// equals previous.
int32_t VoodooAnswer(int32_t previous, int (*draw)());
