// The effect subsystem's life during a level: set-up (texture sets, reticle icons, the
// indexed systems and the singletons), the per-frame update, the shared draw and the
// shutdown.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
// UpdateParticles, the per-frame step, lives with the emitters it drives.
#include "game/effects/particle_emitter.h"

class SCENE;
struct Image2D;
struct RwRaster;
struct RwTexture;

constexpr int PARTICLE_TEXTURE_SETS = 10;
constexpr int DECAL_TEXTURE_SETS = 10;
constexpr int TARGET_ICON_COUNT = 40;
constexpr int TARGET_ICON_MAX_FRAMES = 16;
constexpr float TARGET_ICON_FRAME_TIME = 0.1f;

// An aiming reticle: a still image or up to 16 animation frames, normal and locked.
struct TargetIcon {
    Image2D* normalImage;
    Image2D* lockedImage;
    PointerArray<Image2D*> normalFrames{6};
    PointerArray<Image2D*> lockedFrames{6};
    int32_t animated;
    int32_t normalFrameCount;
    int32_t lockedFrameCount;
    float rate;
    float normalDuration;
    float lockedDuration;
};

extern RwTexture* gPartiSetTextures[PARTICLE_TEXTURE_SETS];
extern RwRaster* gPartiSetRasters[PARTICLE_TEXTURE_SETS];
extern RwTexture* gDecalSetTextures[DECAL_TEXTURE_SETS];
extern RwRaster* gDecalSetRasters[DECAL_TEXTURE_SETS];
extern TargetIcon* gTargetIcons[TARGET_ICON_COUNT];
// The frame time of the current update.
extern float gParticleFrameTime;

// Builds the texture tables, the icons, the 45 systems and the singletons; 1.
int SetupParticles(SCENE* scene);
// Destroys everything SetupParticles built; safe without a set-up and twice; 1.
int ShutdownParticles();
// Draws every effect with the shared render states; 1.
int RenderParticles();
// "%s\<sub>\" below the textures folder, as the image path.
void SetEffectImagePath(const char* sub);
