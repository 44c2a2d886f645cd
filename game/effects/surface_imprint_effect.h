// Flat imprints laid on the world's surface (bullet holes, scorches and the landing signs
// of thrown weapons): one quad per imprint, kept in a record array of its own. System 26
// fades its imprints out over their last seconds; the grenade reticle (system 40) shares
// the record and its buffers.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "game/effects/effect_system.h"

constexpr int IMPRINT_CORNERS = 4;

struct SurfaceImprint {
    uint8_t red, green, blue, alpha;
    float life;  // seconds left
    RwV3d centre;
    RwV3d normal;
    // Null, or the float that sizes the imprint each update.
    float* sizeRef;
    RwV3d corners[IMPRINT_CORNERS];
    uint8_t cell;
    float u0, v0, u1, v1;
};

// The imprint records of a system and the buffers it draws them from.
using ImprintArray = PointerArray<SurfaceImprint*>;
// A zeroed imprint from the engine's allocator; null when memory runs out.
SurfaceImprint* NewSurfaceImprint();
// Removes and frees the imprint at index i; frees every imprint and the array's storage.
void RemoveSurfaceImprint(ImprintArray* imprints, int i);
void FreeSurfaceImprints(ImprintArray* imprints);
// Makes the system's buffers again for every imprint (four vertices and six indices each),
// with each imprint's cell rectangle or, with wholeTexture, the whole texture. When that
// fails every imprint is dropped and drawCount and capacity become 0 (result 0).
int RemakeImprintBuffers(EffectSystem* system, ImprintArray* imprints, bool wholeTexture);
// The imprint's corners 0, 2, 3, 1 with its colour into one quad's four vertices.
void WriteImprintQuad(RwIm3DVertex* quad, const SurfaceImprint& imprint);
// Writes every imprint's quad and draws them as one batch.
void DrawImprints(EffectSystem* system, const ImprintArray& imprints);
// The imprint's atlas cell (clamped to 0..15) and its texture rectangle.
void SetImprintCell(SurfaceImprint* imprint, int cell);
// The in-plane axes of an imprint from its normal N (pointing into the surface): T is the
// unit cross product of N with the x axis when N.y equals xAxisY, else with up;
// B = -unit(N x T); T = N x B. False when T comes out of length 0.
bool ImprintAxes(const RwV3d& normal, float xAxisY, RwV3d* t, RwV3d* b);

// Makes system 26; the index is not used.
EffectSystem* CreateSurfaceImprintEffect(SCENE* scene, int index);

class SurfaceImprintEffect : public EffectSystem {
public:
    explicit SurfaceImprintEffect(SCENE* scene);
    ~SurfaceImprintEffect() override;
    // Normal N (normalised in place), position, colour (u8[3]* or null), half size, cell,
    // size reference (f32* or null): 1, or 0 when N gives no tangent, a corner finds no
    // surface or memory runs out.
    int Spawn1(EffectArg normal, EffectArg position, EffectArg colour, EffectArg halfSize, EffectArg cell,
               EffectArg sizeRef) override;
    // Hits on vehicles: nothing is laid; 0.
    int Spawn0(EffectArg frame, EffectArg normal, EffectArg position, EffectArg colour, EffectArg size,
               EffectArg word) override;
    int Update(float dt) override;
    int Render() override;

    ImprintArray imprints{6};
    float imprintFadeTime = 5.0f;
};
