// PROCEDURAL: an animated sign whose material flips through frame textures at a fixed
// rate, read from the AnimatedSign folder's Textures folder.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "game/level/object.h"

struct RwMaterial;
struct RwTexture;

constexpr int32_t OBJECT_KIND_PROCEDURAL = 12;
constexpr float PROCEDURAL_FRAMES_PER_SECOND = 8.0f;
// A sign's frames are its name followed by 0, 1, 2 ...; at most this many are read.
constexpr int32_t PROCEDURAL_MAX_FRAMES = 64;

class PROCEDURAL : public OBJECT {
public:
    PointerArray<RwTexture*> frames;  // owned
    int32_t frameCount;
    RwMaterial* material;  // first material of the first atomic's geometry
    int32_t currentFrame;
    float time;
    float framesPerSecond;
    float cycleLength;  // frameCount / framesPerSecond
    int32_t reserved[2];

    explicit PROCEDURAL(SCENE* scene);
    ~PROCEDURAL() override;

    BW_DECLARE_TYPE();

    using OBJECT::CreateFromModel;
    virtual int32_t CreateFromModel(const char* textureFolder, const char* path, const char* signName);
    int32_t Update(float dt) override;
};

// The signs of "<objects>AnimatedSign\". 1; 0 when there is none.
int CreateProceduralObjects(SCENE* scene, const char* folder);
