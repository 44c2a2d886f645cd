// ALARM: a wall alarm with a housing, a lamp that blinks while it rings and a siren. Every
// alarm of the level rings while the level's alarm is raised and falls silent for good
// once the alarm trigger is disabled.
#pragma once

#include <cstdint>

#include "game/level/object.h"

struct SoundRecord;

constexpr int32_t OBJECT_KIND_ALARM = 72;
// The siren stops after this many seconds of ringing; the lamp keeps blinking.
constexpr float ALARM_SIREN_SECONDS = 20.0f;
// The lamp toggles once per this many seconds.
constexpr float ALARM_BLINK_SECONDS = 1.0f;
constexpr int32_t ALARM_LAMP_UNSET = -1;
constexpr int32_t ALARM_LAMP_OFF = 0;
constexpr int32_t ALARM_LAMP_ON = 1;

class ALARM : public OBJECT {
public:
    RwClump* lampOffClump;  // "alarm0.dff"
    RwClump* lampOnClump;   // "alarm1.dff"; the housing ("base.dff") is the object's clump
    float blinkTimer;
    int32_t lampState;
    int32_t ringing;
    float ringingTime;  // seconds since the siren started
    SoundRecord* siren;

    explicit ALARM(SCENE* scene);
    ~ALARM() override;

    BW_DECLARE_TYPE();

    int32_t Create(const char* folder) override;
    int32_t Update(float dt) override;
    virtual int32_t SetRinging(int32_t on);

private:
    void ShowClump(RwClump* model, bool show);
};

// The level's alarm is raised (security cameras, guards, a bad loop) and the alarm
// trigger is disabled (a good loop): both cleared by CreateALARMs.
extern int32_t g_AlarmRaised;
extern int32_t g_AlarmDisabled;

// One alarm per folder of "<objects>Alarms\". 1.
int CreateALARMs(SCENE* scene, const char* folder);
