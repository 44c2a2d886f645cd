/*
 * Simulates and draws broken glass, paint chips and two ways of breaking up a full-screen picture.
 * The three shard systems share one path: a spawn call fills particles, GlassWalk ages and moves
 * them and sizes the buffers, and DrawShards writes one triangle for each. The two picture systems
 * prepare their pieces with texture coordinates in the constructor, copy them into particles at
 * Spawn19 and rebuild their buffers at each update, placing the pieces relative to the current
 * camera. Drawing relies on the drawCount and capacity left by the last update.
 */
#include "game/effects/glass_effects.h"

#include <algorithm>

#include <initializer_list>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/effects/effect_draw.h"
#include "game/effects/effect_spawn_helpers.h"
#include "game/effects/particle_setup.h"
#include "game/level/scene.h"

// Per-piece data of the picture systems lives in the shared record: a shattered piece's
// diagonal (0 or 1: which diagonal cuts its cell) in cell, a falling strip's half width and
// half height in angle and timer.

namespace {

constexpr int GLASS_SET = 0;
constexpr int TRIANGLE_VERTICES = 3;
constexpr float GLASS_STEP = 0.1f;
constexpr float GLASS_GRID = 8.0f;
constexpr float WIDE_STEP = 0.5f;
constexpr float WIDE_THROW = 20.0f;
constexpr float ATOMIC_CORNER = 0.2f;
constexpr float ATOMIC_STEP = 0.3f;
constexpr float ATOMIC_GRID = 5.0f;
constexpr float GLASS_GRAVITY = 5.5f;
// Velocity lost at each update, whatever dt is.
constexpr float FALL_PER_UPDATE = 0.25f;
constexpr float CHIP_SIZE = 0.2f;
constexpr float CHIP_SPEED = 0.1f;
constexpr int CHIPS_PER_COUNT = 2;
constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;
constexpr uint8_t OPAQUE = 255;
// The picture systems set the turning billboard sets 0 to 6 back to no turn when they spawn.
constexpr int PICTURE_RESET_SETS = 7;
// Added to the near clip distance, so that the picture's centre starts just inside the visible
// range.
constexpr float PICTURE_AHEAD = 0.02f;
constexpr float SHATTER_RAISE = 0.1f;
constexpr float SHATTER_THROW = 5.0f;
constexpr float SHATTER_PIECE_SIZE = 0.125f;
// Counted in picture pixels; pixelScale turns it into world units.
constexpr float FALL_RAISE_PIXELS = 100.0f;
constexpr float FALL_GRAVITY = 0.5f;
constexpr int FALL_FIRST_SET = 2;
constexpr int FALL_SETS = 3;

// The glass systems' ages and motion: rule F, then a fall per second (system 12) or per
// update (15, 16); dead shards are dropped and the count kept in drawCount.
void GlassWalk(EffectSystem* s, float dt, bool perSecondFall) {
    s->drawCount = 0;
    // Walked from the end so that dropping a dead shard does not disturb the entries still to be
    // visited.
    for (int i = s->particles.count - 1; i >= 0; --i) {
        EffectParticle* p = s->AgedParticle(i, dt);
        if (!p) continue;
        ++s->drawCount;
        p->alpha = EffectEndFadeAlpha(s, p->life);
        // At a speed scale of 1 and a dt of 0.02, the per-second form takes 0.11 off the upward
        // speed, the per-update form 0.25.
        p->velocity.y -= perSecondFall ? gEffectSpeedScale * dt * GLASS_GRAVITY : FALL_PER_UPDATE * gEffectSpeedScale;
        p->position = Vec3AddScaled(p->position, p->velocity, dt);
    }
    // Triangle buffers are re-made, with their texture coordinates, only when outgrown.
    s->drawCount = static_cast<int16_t>(s->particles.count);
    // The headroom saves a new allocation for each few shards added, and the cap holds the buffer
    // to the particle limit.
    if (s->capacity < s->drawCount) {
        s->capacity = static_cast<int16_t>(std::min(s->drawCount + EFFECT_BUFFER_HEADROOM, EFFECT_MAX_PARTICLES));
        // DrawShards writes only positions and colours, so new buffers need their texture
        // coordinates here.
        if (s->AllocBuffers(0)) s->ApplyCellUVsTri(0);
    }
}

void DrawTriangleBatch(RwIm3DVertex* vertices, uint16_t* indices, int count) {
    if (!vertices || !indices || count <= 0) return;
    // Triangles share no vertices, so the index count equals the vertex count: 10 triangles use 30
    // of each.
    const auto n = static_cast<RwUInt32>(count * TRIANGLE_VERTICES);
    // A failed transform opens nothing, so rendering and the closing call are both skipped.
    if (g_EffectDraw.transform(vertices, n, nullptr, rwIM3DVERTEXUV)) {
        g_EffectDraw.renderIndexed(rwPRIMTYPETRILIST, indices, static_cast<RwInt32>(n));
        g_EffectDraw.end();
    }
}

int LiveCount(const EffectSystem* s) {
    // Shards spawned since the last update are in particles but not yet in drawCount, and the
    // buffer may be smaller than either. The smallest value keeps the drawing loops inside both
    // the particle list and the buffer: 40 particles with a drawCount of 30 draw 30.
    return std::min({static_cast<int>(s->drawCount), static_cast<int>(s->capacity), s->particles.count});
}

// One triangle per shard, P + X + Y, P + X - Y, P - X - Y, grey or in the shard's colours.
int DrawShards(EffectSystem* s, bool ownColours) {
    const uint8_t grey = EffectGreyByte(s->startGrey);
    s->colour.alpha = grey;
    // Nothing to draw leaves the render states alone.
    if (!s->vertices || LiveCount(s) <= 0) return 1;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(s->raster));
    const int count = LiveCount(s);
    for (int i = 0; i < count; ++i) {
        const EffectParticle* p = s->particles.data[i];
        // An orientation outside the table falls back to the still set, which keeps the lookups
        // below in range.
        const int set =
            p->orientation >= 0 && p->orientation < EFFECT_BILLBOARD_SETS ? p->orientation : EFFECT_BILLBOARD_STILL;
        // size is half the side: the triangle is one half of a square of side 2 x size centred on
        // the particle, with its right angle at P + X - Y.
        const RwV3d x = Vec3Scaled(gBillboardRight[set], p->size);
        const RwV3d y = Vec3Scaled(gBillboardUp[set], p->size);
        const uint32_t argb = ownColours ? EffectPackColour(p->alpha, p->red, p->green, p->blue)
                                         : EffectPackColour(p->alpha, grey, grey, grey);
        const RwV3d corners[TRIANGLE_VERTICES] = {Vec3Add(Vec3Add(p->position, x), y),
                                                  Vec3Sub(Vec3Add(p->position, x), y),
                                                  Vec3Sub(Vec3Sub(p->position, x), y)};
        // Shard i owns the vertices from 3 x i on, so shard 5 writes 15 to 17.
        RwIm3DVertex* triangle = s->vertices + i * TRIANGLE_VERTICES;
        for (int k = 0; k < TRIANGLE_VERTICES; ++k) {
            triangle[k].x = corners[k].x;
            triangle[k].y = corners[k].y;
            triangle[k].z = corners[k].z;
            triangle[k].colour = argb;
        }
    }
    DrawTriangleBatch(s->vertices, s->indices, count);
    return 1;
}

// An n by n grid of shards from the corner, column by column, each row one step down.
int ShardGrid(EffectSystem* s, const RwV3d& corner, const RwV3d& across, const RwV3d& down, int n, float shardSize,
              bool jitterSize, const RwV3d& push) {
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            EffectParticle* p = s->NewParticle();
            // When no particle can be had the grid stops; the shards made so far stay and go on
            // falling.
            if (!p) return 0;
            // Columns start at the corner itself, rows one step away from it: with n = 8 the
            // columns lie 0 to 7 steps across and the rows 1 to 8 steps down. An n of 0 makes no
            // shards and still returns 1.
            p->position = Vec3Add(corner, Vec3Add(Vec3Scaled(across, static_cast<float>(i)),
                                                  Vec3Scaled(down, static_cast<float>(j + 1))));
            // Without jitter shardSize is the final size; with it, shardSize is a factor on the
            // system's own jittered size.
            p->size = jitterSize ? EffectJitteredSize(s->size) * shardSize : shardSize;
            p->orientation = EffectRandomOrientation();
            p->red = p->green = p->blue = EffectGreyByte(s->startGrey);
            p->life = s->lifeMax;
            p->alpha = s->startAlpha;
            // The random spread scatters the shards, while push gives the whole grid a common
            // direction.
            p->velocity = Vec3Add(EffectSpreadVelocity(s), push);
        }
    }
    return 1;
}

// Shared constructor settings of the three shard systems. gEffectSizeScale is multiplied in here,
// at construction. With lifeMin equal to lifeMax each shard starts with a life of 2, and fadeTime
// leaves the last 0.4 for fading.
void SetGlassTuning(EffectSystem* s, uint8_t alpha, float size, const RwV3d& minV, const RwV3d& maxV) {
    EffectUseSet(s, GLASS_SET);
    s->cell = 1;
    s->spawnCount = 1;
    s->startAlpha = alpha;
    s->endAlpha = 0;
    s->size = size * gEffectSizeScale;
    s->growth = 1.0f;
    s->lifeMin = s->lifeMax = 2.0f;
    s->fadeTime = 0.4f;
    s->velocityMin = minV;
    s->velocityMax = maxV;
    s->startGrey = 255;
}

// The game camera's world matrix and near clip distance; identity at the origin without one.
const RwMatrix* CameraBasis(const SCENE* scene, float* nearClip) {
    // Static, so the returned pointer stays valid and callers need no null check.
    static const RwMatrix IDENTITY = {{1.0f, 0.0f, 0.0f}, 0, {0.0f, 1.0f, 0.0f}, 0,
                                      {0.0f, 0.0f, 1.0f}, 0, {0.0f, 0.0f, 0.0f}, 0};
    RwCamera* camera = scene ? scene->camera : nullptr;
    RwFrame* frame = camera ? RwCameraGetFrame(camera) : nullptr;
    *nearClip = camera ? camera->nearPlane : 0.0f;
    return frame ? RwFrameGetWorldMatrix(frame) : &IDENTITY;
}

// Clears only the angles, which are global: other effects drawn with the same sets lose their turn
// as well.
void StillPictureSets() {
    for (int i = 0; i < PICTURE_RESET_SETS; ++i)
        gBillboardAngles[i] = 0.0f;
}

void SetCornerUV(EffectParticle* piece, int corner, float u, float v) {
    piece->ownVertices[corner].u = u;
    piece->ownVertices[corner].v = v;
}

}  // namespace

// --- system 12 ---

GlassShatterEffect::GlassShatterEffect(SCENE* scene) : EffectSystem(scene) {
    SetGlassTuning(this, 92, 0.2f, {-2.0f, 2.5f, -2.0f}, {2.0f, 5.0f, 2.0f});
}

// Breaks a pane described by a matrix: its position is the grid's corner, right and up are the
// grid's directions and at is the way the shards are pushed. The arguments are read as a pointer
// and a float, so the caller has to fill those members. A scale of 2 doubles both the spacing, to
// 0.2 along unit axes, and the shard size.
int GlassShatterEffect::Spawn16(EffectArg matrix, EffectArg scale) {
    const auto* m = static_cast<const RwMatrix*>(matrix.p);
    if (!m) return 0;
    // These ranges stay for every later spawn until a slot-15 or slot-16 spawn sets others.
    velocityMax = Vec3Scaled({1.0f, 4.0f, 1.0f}, gEffectSpeedScale);
    velocityMin = Vec3Scaled({-1.0f, 1.0f, -1.0f}, gEffectSpeedScale);
    const float s = scale.f;
    // Density changes the number of shards but not their spacing, so half the density fills a
    // smaller patch: about 4 by 4 shards instead of 8 by 8.
    const int n = EffectByteCount(gParticleDensity * GLASS_GRID);
    return ShardGrid(this, m->pos, Vec3Scaled(m->right, s * GLASS_STEP), Vec3Scaled(m->up, s * GLASS_STEP), n, s * size,
                     false, Vec3Scaled(m->at, gEffectSpeedScale));
}

// The wide burst: the spacing is a fixed 0.5 along the matrix axes with no scale argument, and the
// push goes against the at axis instead of along it.
int GlassShatterEffect::Spawn15(EffectArg matrix) {
    const auto* m = static_cast<const RwMatrix*>(matrix.p);
    if (!m) return 0;
    velocityMax = Vec3Scaled({WIDE_THROW, 12.0f, WIDE_THROW}, gEffectSpeedScale);
    velocityMin = Vec3Scaled({-WIDE_THROW, 2.0f, -WIDE_THROW}, gEffectSpeedScale);
    const int n = EffectByteCount(gParticleDensity * GLASS_GRID);
    return ShardGrid(this, m->pos, Vec3Scaled(m->right, WIDE_STEP), Vec3Scaled(m->up, WIDE_STEP), n, size, false,
                     Vec3Scaled(m->at, -WIDE_THROW * gEffectSpeedScale));
}

int GlassShatterEffect::Spawn10(EffectArg atomic, EffectArg velocity) {
    auto* a = static_cast<RwAtomic*>(atomic.p);
    RwFrame* frame = a ? RwAtomicGetFrame(a) : nullptr;
    const RwSphere* sphere = a ? RwAtomicGetWorldBoundingSphere(a) : nullptr;
    if (!frame || !sphere) return 0;
    const float radius = sphere->radius;
    const RwMatrix* m = RwFrameGetWorldMatrix(frame);
    // The grid starts up and to the side of the atomic's frame and runs back across it. With a
    // radius of 2 the corner lies 0.4 against right and 0.4 along up, and the steps are 0.6.
    const RwV3d corner = Vec3Add(Vec3Sub(m->pos, Vec3Scaled(m->right, ATOMIC_CORNER * radius)),
                                 Vec3Scaled(m->up, ATOMIC_CORNER * radius));
    const auto* v = static_cast<const RwV3d*>(velocity.p);
    // The velocity is optional; without it only the random spread moves the shards.
    const RwV3d push = v ? Vec3Scaled(*v, gEffectSpeedScale) : RwV3d{0.0f, 0.0f, 0.0f};
    const int n = EffectByteCount(gParticleDensity * ATOMIC_GRID);
    // The radius is a factor on the jittered size here, so larger atomics break into larger
    // shards.
    return ShardGrid(this, corner, Vec3Scaled(m->right, ATOMIC_STEP * radius), Vec3Scaled(m->up, -ATOMIC_STEP * radius),
                     n, radius, true, push);
}

int GlassShatterEffect::Update(float dt) {
    GlassWalk(this, dt, true);
    return 1;
}

int GlassShatterEffect::Render() { return DrawShards(this, false); }

// --- system 15 ---

GlassShardEffect::GlassShardEffect(SCENE* scene) : EffectSystem(scene) {
    SetGlassTuning(this, 92, 0.1f, {-1.5f, 1.5f, -1.5f}, {1.5f, 3.0f, 1.5f});
}

int GlassShardEffect::Spawn6(EffectArg position, EffectArg velocity) {
    const auto* point = static_cast<const RwV3d*>(position.p);
    const auto* v = static_cast<const RwV3d*>(velocity.p);
    if (!point) return 0;
    // SetGlassTuning sets spawnCount to 1, so by default a call adds one shard.
    for (int i = 0; i < spawnCount; ++i) {
        EffectParticle* p = NewParticle();
        if (!p) return 0;
        p->position = *point;
        p->size = EffectJitteredSize(size);
        p->orientation = EffectRandomOrientation();
        p->red = p->green = p->blue = EffectGreyByte(startGrey);
        p->life = lifeMax;
        p->alpha = startAlpha;
        p->velocity = EffectSpreadVelocity(this);
        // The given velocity is added to the random spread, so shards from a moving source carry
        // its motion on.
        if (v) p->velocity = Vec3AddScaled(p->velocity, *v, gEffectSpeedScale);
    }
    return 1;
}

int GlassShardEffect::Update(float dt) {
    GlassWalk(this, dt, false);
    return 1;
}

int GlassShardEffect::Render() { return DrawShards(this, false); }

// --- system 16 ---

PaintChipEffect::PaintChipEffect(SCENE* scene) : EffectSystem(scene) {
    SetGlassTuning(this, 255, 0.2f, {-1.5f, 1.5f, -1.5f}, {1.5f, 3.0f, 1.5f});
}

int PaintChipEffect::Spawn9(EffectArg clump, EffectArg position, EffectArg speed) {
    auto* c = static_cast<RwClump*>(clump.p);
    RwFrame* frame = c ? RwClumpGetFrame(c) : nullptr;
    const auto* point = static_cast<const RwV3d*>(position.p);
    if (!frame || !point) return 0;
    const RwMatrix* m = RwFrameGetWorldMatrix(frame);
    const int j = EffectJitteredCount(this);
    // Sampled once before the loop, so that the chips of one burst have the same colour.
    SampleBodyColour(c);
    // Two chips for each unit of the jittered count: a j of 3 asks for 6.
    const int chips = EffectByteCount(static_cast<float>(CHIPS_PER_COUNT * j));
    for (int i = 0; i < chips; ++i) {
        EffectParticle* p = NewParticle();
        if (!p) return 0;
        p->position = *point;
        p->size = size * CHIP_SIZE;
        p->orientation = EffectRandomOrientation();
        p->life = lifeMax;
        p->alpha = startAlpha;
        // Chips are thrown along the clump's at axis with a tenth of the speed: a speed of 30 adds
        // 3 at a speed scale of 1.
        p->velocity = Vec3Add(EffectSpreadVelocity(this), Vec3Scaled(m->at, gEffectSpeedScale * speed.f * CHIP_SPEED));
        p->red = sampledColour.red;
        p->green = sampledColour.green;
        p->blue = sampledColour.blue;
    }
    return 1;
}

int PaintChipEffect::Update(float dt) {
    GlassWalk(this, dt, false);
    return 1;
}

// Unlike the two glass systems, this one draws with the colour stored in each shard.
int PaintChipEffect::Render() { return DrawShards(this, true); }

// --- system 13 ---

ScreenShatterEffect::ScreenShatterEffect(SCENE* scene) : EffectSystem(scene) {
    startAlpha = 255;
    lifeMin = lifeMax = 2.0f;
    velocityMin = {-2.5f, 1.0f, -2.5f};
    velocityMax = {2.5f, 2.0f, 2.5f};
    colour = {255, 255, 255, 255};
    // a steps across the picture and b down it, so the horizontal texture step comes from rows and
    // the vertical one from columns.
    const float columnStep = 1.0f / static_cast<float>(rows);
    const float rowStep = 1.0f / static_cast<float>(columns);
    for (int a = 0; a < rows; ++a) {
        // The horizontal coordinate runs backwards: if rows is 8, a = 0 covers 1 to 0.875. Spawn19
        // lays the pieces along the camera's right axis in the order of a, so the two directions
        // have to be changed together.
        const float uA = 1.0f - static_cast<float>(a) * columnStep;
        const float uA1 = 1.0f - static_cast<float>(a + 1) * columnStep;
        for (int b = 0; b < columns; ++b) {
            const float vB = static_cast<float>(b) * rowStep;
            const float vB1 = static_cast<float>(b + 1) * rowStep;
            // Each cell holds two neighbouring pieces, the triangles on either side of its
            // diagonal.
            EffectParticle* first = &pieces[(columns * a + b) * 2];
            EffectParticle* second = first + 1;
            first->cell = 0;
            // Corner numbers must match the corners table in Render: corner 0 of the first piece
            // is drawn at -X +Y, corner 1 at +X +Y and corner 2 at -X -Y. A different order would
            // turn the picture inside the triangle.
            SetCornerUV(first, 0, uA, vB);
            SetCornerUV(first, 1, uA1, vB);
            SetCornerUV(first, 2, uA, vB1);
            second->cell = 1;
            SetCornerUV(second, 0, uA1, vB);
            SetCornerUV(second, 1, uA1, vB1);
            SetCornerUV(second, 2, uA, vB1);
            for (EffectParticle* piece : {first, second}) {
                piece->orientation = EffectRandomOrientation();
                piece->life = lifeMax;
            }
        }
    }
}

int ScreenShatterEffect::Spawn19(EffectArg raster) {
    auto* image = static_cast<RwRaster*>(raster.p);
    if (!image) return 0;
    StillPictureSets();
    // Only the pointer is kept, so the raster has to stay valid while its pieces are drawn.
    picture = image;
    float nearClip = 0.0f;
    const RwMatrix* c = CameraBasis(scene, &nearClip);
    const float w = static_cast<float>(image->width) * pixelScale;
    const float h = static_cast<float>(image->height) * pixelScale;
    const RwV3d across = Vec3Scaled(c->right, w / static_cast<float>(columns));
    const RwV3d down = Vec3Scaled(c->up, h * -0.5f);
    const RwV3d start = Vec3Add(Vec3Scaled(across, -3.5f), Vec3Scaled(down, -1.5f));
    for (int a = 0; a < rows; ++a) {
        RwV3d place = Vec3Add(start, Vec3Scaled(across, static_cast<float>(a)));
        for (int b = 0; b < columns; ++b) {
            // The step comes before the piece is placed, so b = 0 lies at -0.5 steps of down, not
            // at the -1.5 of start.
            place = Vec3Add(place, down);
            for (int k = 0; k < 2; ++k) {
                EffectParticle* p = NewParticle();
                if (!p) return 0;
                *p = pieces[(columns * a + b) * 2 + k];
                // These fields have to follow the copy of the prepared piece, which overwrites the
                // whole record, including its position, size and velocity.
                p->offset = p->position = place;
                p->size = w * SHATTER_PIECE_SIZE;
                p->alpha = startAlpha;
                // On top of the random spread, the pieces fly along the camera's view direction,
                // away from the viewer.
                p->velocity = Vec3Add(EffectSpreadVelocity(this), Vec3Scaled(c->at, SHATTER_THROW * gEffectSpeedScale));
            }
        }
    }
    return 1;
}

int ScreenShatterEffect::Update(float dt) {
    float nearClip = 0.0f;
    const RwMatrix* c = CameraBasis(scene, &nearClip);
    // The centre is taken from the camera afresh at each update, so the burst travels with the
    // viewer. The offsets were laid out in world axes at the spawn and do not turn with the camera
    // afterwards.
    const RwV3d centre =
        Vec3Add(Vec3Add(c->pos, Vec3Scaled(c->at, nearClip + PICTURE_AHEAD)), Vec3Scaled(c->up, SHATTER_RAISE));
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* p = AgedParticle(i, dt);
        if (!p) continue;
        p->alpha = EffectEndFadeAlpha(this, p->life);
        p->velocity.y -= FALL_PER_UPDATE * gEffectSpeedScale;
        p->offset = Vec3AddScaled(p->offset, p->velocity, dt);
        p->position = Vec3Add(Vec3Add(centre, p->offset), Vec3Scaled(p->velocity, dt));
    }
    drawCount = static_cast<int16_t>(particles.count);
    if (particles.count > 0) {
        // Rebuilt at each update, because dropping a dead piece changes which particle belongs to
        // which vertices, and each piece has texture coordinates of its own.
        RebuildTrianglesFromParticles();
    } else {
        FreeBuffers();
    }
    // Without buffers the capacity becomes 0, so LiveCount yields nothing to draw.
    capacity = static_cast<int16_t>(vertices ? particles.count : 0);
    return 1;
}

int ScreenShatterEffect::Render() {
    if (particles.count == 0 || !vertices) return 0;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(picture));
    const int count = LiveCount(this);
    for (int i = 0; i < count; ++i) {
        const EffectParticle* p = particles.data[i];
        const int set =
            p->orientation >= 0 && p->orientation < EFFECT_BILLBOARD_SETS ? p->orientation : EFFECT_BILLBOARD_STILL;
        const RwV3d x = Vec3Scaled(gBillboardRight[set], p->size);
        const RwV3d y = Vec3Scaled(gBillboardUp[set], p->size);
        const RwV3d& c = p->position;
        // The first row is the triangle for cell 0, the second the one for cell 1. They meet along
        // the diagonal from +X +Y to -X -Y and together fill the square.
        const RwV3d corners[2][TRIANGLE_VERTICES] = {
            {Vec3Add(Vec3Sub(c, x), y), Vec3Add(Vec3Add(c, x), y), Vec3Sub(Vec3Sub(c, x), y)},
            {Vec3Add(Vec3Add(c, x), y), Vec3Sub(Vec3Add(c, x), y), Vec3Sub(Vec3Sub(c, x), y)}};
        const RwV3d* corner = corners[p->cell ? 1 : 0];
        RwIm3DVertex* triangle = vertices + i * TRIANGLE_VERTICES;
        for (int k = 0; k < TRIANGLE_VERTICES; ++k) {
            triangle[k].x = corner[k].x;
            triangle[k].y = corner[k].y;
            triangle[k].z = corner[k].z;
            triangle[k].colour = OPAQUE_WHITE;
        }
    }
    DrawTriangleBatch(vertices, indices, count);
    return 1;
}

// --- system 14 ---

ScreenFallEffect::ScreenFallEffect(SCENE* scene) : EffectSystem(scene) {
    startAlpha = 92;
    // lifeMin is also the point at which a strip lets go: Update leaves it hanging while its life
    // is above 2.5.
    lifeMin = 2.5f;
    lifeMax = 3.0f;
    fadeTime = 0.6f;
    velocityMin = {-0.25f, -1.5f, -0.25f};
    velocityMax = {0.25f, 0.0f, 0.25f};
    colour = {255, 255, 255, 255};
    const float stripStep = 1.0f / static_cast<float>(rows);
    const float rowStep = 1.0f / static_cast<float>(columns);
    for (int a = 0; a < rows; ++a) {
        const float uNear = 1.0f - static_cast<float>(a + 1) * stripStep;
        const float uFar = 1.0f - static_cast<float>(a) * stripStep;
        for (int b = 0; b < columns; ++b) {
            EffectParticle* piece = &pieces[columns * a + b];
            // The four corners follow the order in which Render writes them: +X +Y, +X -Y, -X -Y,
            // -X +Y.
            SetCornerUV(piece, 0, uNear, static_cast<float>(b) * rowStep);
            SetCornerUV(piece, 1, uNear, static_cast<float>(b + 1) * rowStep);
            SetCornerUV(piece, 2, uFar, static_cast<float>(b + 1) * rowStep);
            SetCornerUV(piece, 3, uFar, static_cast<float>(b) * rowStep);
            piece->orientation = EffectRandomOrientation();
            piece->life = lifeMax;
        }
    }
}

int ScreenFallEffect::Spawn19(EffectArg raster) {
    auto* image = static_cast<RwRaster*>(raster.p);
    if (!image) return 0;
    StillPictureSets();
    picture = image;
    const float w = static_cast<float>(image->width) * pixelScale;
    const float h = static_cast<float>(image->height) * pixelScale;
    for (int a = 0; a < rows; ++a) {
        for (int b = 0; b < columns; ++b) {
            EffectParticle* p = NewParticle();
            if (!p) return 0;
            *p = pieces[columns * a + b];
            // The random life staggers the fall: a strip that starts at 2.8 hangs for 0.3 before
            // it moves, one that starts at 2.5 falls at once. It replaces the life copied from the
            // prepared piece.
            p->life = RandomSpread(lifeMin, lifeMax);
            // Picks one of the sets 2, 3 and 4, replacing the orientation chosen in the
            // constructor.
            p->orientation = static_cast<int8_t>(FALL_FIRST_SET + crt_rand() % FALL_SETS);
            // Half extents, so the picture is 2 x w wide and 2 x h high in all.
            p->angle = w / static_cast<float>(rows);
            p->timer = h / static_cast<float>(columns);
            // If rows is 4 and w is 1, the half width is 0.25 and the strip centres lie at -1,
            // -0.5, 0 and 0.5. Vertically b = 0 lies at 0 and later values hang below it.
            p->offset = {2.0f * static_cast<float>(a) * p->angle - w,
                         2.0f * static_cast<float>(columns - b) * p->timer - 2.0f * h, 0.0f};
            p->alpha = startAlpha;
            p->velocity = EffectSpreadVelocity(this);
        }
    }
    return 1;
}

int ScreenFallEffect::Update(float dt) {
    float nearClip = 0.0f;
    const RwMatrix* c = CameraBasis(scene, &nearClip);
    const RwV3d centre = Vec3Add(Vec3Add(c->pos, Vec3Scaled(c->at, nearClip + PICTURE_AHEAD)),
                                 Vec3Scaled(c->up, pixelScale * FALL_RAISE_PIXELS));
    for (int i = particles.count - 1; i >= 0; --i) {
        EffectParticle* p = AgedParticle(i, dt);
        if (!p) continue;
        if (p->life > lifeMin) {
            // Still hanging.
            p->alpha = OPAQUE;
        } else {
            // Full opacity until fadeTime is left, then a fade scaled from startAlpha: a life of
            // 0.3 gives 92 x 0.3 / 0.6 = 46.
            p->alpha =
                p->life > fadeTime ? OPAQUE : static_cast<uint8_t>(EffectTruncate(startAlpha * p->life / fadeTime));
            p->velocity.y -= gEffectSpeedScale * dt * FALL_GRAVITY;
            p->offset = Vec3AddScaled(p->offset, p->velocity, dt);
        }
        // The offset is applied along the camera's own right and up axes, so the picture stays in
        // front of the viewer when the camera turns. offset.z plays no part.
        p->position = Vec3Add(Vec3Add(centre, Vec3Scaled(c->right, p->offset.x)), Vec3Scaled(c->up, p->offset.y));
    }
    drawCount = static_cast<int16_t>(particles.count);
    if (particles.count > 0) {
        RebuildQuadsFromParticles();
    } else {
        FreeBuffers();
    }
    capacity = static_cast<int16_t>(vertices ? particles.count : 0);
    return 1;
}

int ScreenFallEffect::Render() {
    if (particles.count == 0) return 0;
    // An update with no time passing moves the strips to the camera's present place and rebuilds
    // the quads. It may free or fail to make the buffers, so vertices is tested only afterwards.
    Update(0.0f);
    if (!vertices) return 0;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(picture));
    const int count = LiveCount(this);
    for (int i = 0; i < count; ++i) {
        const EffectParticle* p = particles.data[i];
        const int set =
            p->orientation >= 0 && p->orientation < EFFECT_BILLBOARD_SETS ? p->orientation : EFFECT_BILLBOARD_STILL;
        const RwV3d x = Vec3Scaled(gBillboardRight[set], p->angle);
        const RwV3d y = Vec3Scaled(gBillboardUp[set], p->timer);
        const RwV3d& c = p->position;
        const RwV3d corners[EFFECT_QUAD_VERTICES] = {Vec3Add(Vec3Add(c, x), y), Vec3Sub(Vec3Add(c, x), y),
                                                     Vec3Sub(Vec3Sub(c, x), y), Vec3Add(Vec3Sub(c, x), y)};
        RwIm3DVertex* quad = vertices + i * EFFECT_QUAD_VERTICES;
        for (int k = 0; k < EFFECT_QUAD_VERTICES; ++k) {
            quad[k].x = corners[k].x;
            quad[k].y = corners[k].y;
            quad[k].z = corners[k].z;
            // Each strip has its own alpha, because they let go and fade at different times.
            quad[k].colour = EffectPackColour(p->alpha, OPAQUE, OPAQUE, OPAQUE);
        }
    }
    EffectDrawQuadBatch(vertices, indices, count);
    return 1;
}

// The caller owns the new system. An index outside this family gives null.
EffectSystem* CreateGlassEffect(SCENE* scene, int index) {
    switch (index) {
    case EFFECT_GLASS_SHATTER: return new GlassShatterEffect(scene);
    case EFFECT_SCREEN_SHATTER: return new ScreenShatterEffect(scene);
    case EFFECT_SCREEN_FALL: return new ScreenFallEffect(scene);
    case EFFECT_GLASS_SHARD: return new GlassShardEffect(scene);
    case EFFECT_PAINT_CHIP: return new PaintChipEffect(scene);
    default: return nullptr;
    }
}
