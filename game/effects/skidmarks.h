// Tyre marks: vehicles register their wheels once, and every frame each skidding wheel
// lays one textured quad on the ground from its previous position to its current one, so
// that consecutive quads form a strip. Marks live 20 seconds and fade over their last 5.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "game/effects/effect_system.h"

struct RwFrame;
struct RwRaster;
struct RwTexture;

// One registered wheel and the words of its vehicle that it follows.
struct SkidWheel {
    RwFrame* owner;
    int32_t* surfaceKindRef;
    int32_t previousSurfaceKind;
    int32_t surfaceKind;
    int32_t* materialRef;
    int32_t previousMaterial;
    int32_t material;
    RwFrame* frame;
    RwMatrix previousMatrix;
    RwMatrix matrix;
    RwV3d lastEndB;
    RwV3d lastEndA;
    int32_t markedLastFrame;
    int32_t armed;
    int32_t* skiddingRef;
    EffectRGBA lastEndColour;
};

// One quad of a strip: the start edge is the older end.
struct SkidMark {
    EffectRGBA startEdgeColour;
    EffectRGBA endEdgeColour;
    float life;
    RwV3d startA, startB;
    RwV3d endA, endB;
};

// Surface kinds the marks colour themselves by.
constexpr int32_t SKID_SURFACE_NONE = 0;
constexpr int32_t SKID_SURFACE_GRASS = 4;
constexpr int32_t SKID_SURFACE_TILE = 10;
// The most marks alive at once: one batch draws at most this many quads (16-bit indices).
constexpr int SKID_MAX_MARKS = EFFECT_MAX_PARTICLES;

class Skidmarks : public EffectSystem {
public:
    explicit Skidmarks(SCENE* scene);
    ~Skidmarks() override;

    int Update(float dt) override;
    int Clear() override;
    int Render() override;
    // Registers one wheel of a vehicle: 1, or 0 when the record cannot be made.
    virtual int AddSegment(RwFrame* wheelFrame, RwFrame* ownerFrame, int32_t* skiddingRef, int32_t* surfaceKindRef,
                           int32_t* materialRef);
    // Forgets every wheel registered with this owner frame (the vehicle is going away).
    int RemoveOwner(RwFrame* ownerFrame);

    // Follows one wheel for this frame: 1 when it laid a mark.
    int TrackWheel(SkidWheel* wheel);
    // Drops a point onto the ground within 0.25 below it, lifted by 0.05; false when
    // there is no ground there (the point is then unchanged).
    bool SnapToGround(RwV3d* point);

    PointerArray<SkidWheel*> wheels{6};
    PointerArray<SkidMark*> marks{6};
    float maxAcross;
    float minStep;
    float markFadeTime;
    RwTexture* markTexture = nullptr;
    RwRaster* markRaster = nullptr;

private:
    // The colour of a surface kind and world material, with the fresh-mark alpha.
    EffectRGBA SurfaceColour(int32_t kind, int32_t materialIndex);
    void FreeMarks();
    // Set during the update's pass over the wheels: the cap is kept after it.
    bool trimAfterWheels = false;
    // The leading quads of the buffers that hold the marks' texture range.
    int uvFilled = 0;
};
