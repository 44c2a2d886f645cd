// ANIMTEST: one character of the animation test bench of level 2. It stands on the ground,
// plays its animations one after another (or a base animation with a second one added on
// top), glows red in the eyes, and, shot down, goes limp with its head and gun flying off.
#pragma once

#include <cstdint>

#include "game/level/object.h"

class Actor;
struct RwpBody;
struct RwpRagdoll;
struct RwpVolume;

constexpr int32_t OBJECT_KIND_ANIMTEST = 43;
// Each animation plays this long (time in view) before the next one.
constexpr float ANIMTEST_ANIM_SECONDS = 5.0f;
// The first character's placement; each next one stands this much further along -z.
constexpr float ANIMTEST_START_HEIGHT = 1.85f;
constexpr float ANIMTEST_START_Z = -2.0f;
constexpr float ANIMTEST_SPACING = 2.0f;
constexpr float ANIMTEST_HEADING = 90.0f;
constexpr float ANIMTEST_HEALTH = 12.0f;
constexpr int32_t ANIMTEST_NO_BLEND = -1;

// A part of the character that a shot throws off as a loose body.
struct AnimTestPart {
    RwAtomic* atomic = nullptr;
    RwFrame* frame = nullptr;  // its own frame once loose
    RwpVolume* volume = nullptr;
    RwpBody* body = nullptr;
    int32_t loose = 0;
};

class ANIMTEST : public OBJECT {
public:
    Actor* actor;  // owns the model
    int32_t hasRagdoll;
    RwpRagdoll* ragdoll;  // the actor's
    AnimTestPart head;
    AnimTestPart gun;
    int32_t animIndex;
    int32_t animCount;
    float animTime;  // seconds since the current animation started, in view
    int32_t blendBase;

    explicit ANIMTEST(SCENE* scene);
    ~ANIMTEST() override;

    BW_DECLARE_TYPE();

    int32_t Destroy() override;
    int32_t Update(float dt) override;
    // One character from the folder (ending in a separator) at the placement. 1 or 0.
    virtual int32_t CreateANIMTESTER(char* characterFolder, const RwMatrix* matrix);
    // Lets the ragdoll take over the pose. 1.
    int32_t EnableRagdoll(int32_t on);

private:
    void PlaceOnGround();
    void LoadRagdoll(const char* characterFolder);
    void MakePartBody(AnimTestPart* part, const char* tag);
    void ThrowPart(AnimTestPart* part);
    void FreePart(AnimTestPart* part);
    void AddEyes();
};

// The characters of "<Models>\AnimTest\*". The folder argument is not used. 1.
int CreateANIMTESTERs(SCENE* scene, const char* folder);
