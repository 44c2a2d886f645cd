// ANIMATEOBJECT: a model that loops its own animation without physics: a hierarchical
// animation (".anm"), a delta-morph animation (".dma") or its morph targets swinging back
// and forth, at the speed its user data gives. Fans carry a positional fan sound.
#pragma once

#include <cstdint>

#include "game/level/object.h"

struct RwAnimAnimation;
struct RwDMorphAnimation;
struct RwHAnimHierarchy;
struct SoundRecord;

constexpr int32_t OBJECT_KIND_ANIMATE = 2;
constexpr int32_t ANIMATE_MODE_NONE = -1;
constexpr int32_t ANIMATE_MODE_HIERARCHY = 0;
constexpr int32_t ANIMATE_MODE_MORPH = 1;
constexpr int32_t ANIMATE_MODE_DMORPH = 2;
// Morph targets swing at this many times frame time; their speed takes no part.
constexpr float ANIMATE_MORPH_RATE = 10.0f;
// From this level on, "Head" models turn at a random speed and direction.
constexpr int32_t ANIMATE_RANDOM_HEAD_LEVEL = 6;

class ANIMATEOBJECT : public OBJECT {
public:
    RwHAnimHierarchy* hierarchy;
    RwAnimAnimation* animation;          // ".anm"
    RwDMorphAnimation* dmorphAnimation;  // ".dma"
    RwAnimAnimation* currentAnimation;
    float speed;  // "AnimSpeed", default 1.0
    int32_t mode;
    SoundRecord* sound;  // the fan's looping sound, or null

    explicit ANIMATEOBJECT(SCENE* scene);
    ~ANIMATEOBJECT() override;

    BW_DECLARE_TYPE();

    using OBJECT::CreateFromFile;
    // The model at path; objectName is the path without its extension (lower-cased), the
    // animations' file names without theirs.
    virtual int32_t CreateFromFile(const char* path, const char* objectName);
    int32_t Update(float dt) override;
};

// The animated objects of "<objects>Animations\". 1.
int CreateAnimateObjects(SCENE* scene, const char* folder);
