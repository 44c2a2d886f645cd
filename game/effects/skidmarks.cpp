/*
 * Skidding wheels leave flat strips on the ground, which age, fade and are drawn as one batch of
 * quads. AddSegment registers a wheel together with pointers to its live skid state, surface and
 * material; Update polls them through TrackWheel, which lays one quad from the wheel's previous
 * position to its current one. Marks are kept oldest first, so trimming to the cap takes them from
 * the front. Update also ages the marks and sizes the buffers and their texture coordinates, and
 * Render then writes positions and colours, so marks show only after an update has counted them.
 */
#include "game/effects/skidmarks.h"

#include <algorithm>
#include <cmath>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_texture.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_world.h"
#include "game/effects/effect_draw.h"
#include "game/effects/particle_setup.h"
#include "game/level/scene.h"
#include "game/level/vec3.h"

namespace {

constexpr uint8_t MARK_ALPHA = 128;
constexpr float MARK_HALF_WIDTH = 0.15f;
constexpr float MARK_LIFE = 20.0f;
constexpr float MARK_FADE_TIME = 5.0f;
constexpr float MARK_ACROSS_FACTOR = 2.35f;
constexpr float MARK_MIN_STEP = 0.25f;
constexpr float MARK_CAMERA_RANGE = 50.0f;
constexpr float WHEEL_CENTRE_DROP = 0.3f;
constexpr float GROUND_PROBE_LENGTH = 0.5f;
constexpr float GROUND_PROBE_HALF = 0.5f;
constexpr float GROUND_LIFT = 0.05f;
constexpr float MARK_U = 0.33f;
constexpr int BRIGHTNESS_LOW = 64;
constexpr int BRIGHTNESS_HIGH = 255;
constexpr EffectRGBA GRASS_COLOUR = {98, 57, 18, MARK_ALPHA};
constexpr EffectRGBA BLACK_COLOUR = {0, 0, 0, MARK_ALPHA};

// The texture coordinates are left alone here, because Update writes them once and they stay valid
// while the buffers live.
void SetVertex(RwIm3DVertex* vertex, const RwV3d& point, const EffectRGBA& colour) {
    vertex->x = point.x;
    vertex->y = point.y;
    vertex->z = point.z;
    vertex->colour = EffectPackColour(colour.alpha, colour.red, colour.green, colour.blue);
}

}  // namespace

Skidmarks::Skidmarks(SCENE* scene) : EffectSystem(scene) {
    startAlpha = MARK_ALPHA;
    endAlpha = 0;
    startGrey = static_cast<int16_t>(static_cast<uint8_t>(gEffectBrightness * BRIGHTNESS_LOW));
    endGrey = static_cast<int16_t>(static_cast<uint8_t>(gEffectBrightness * BRIGHTNESS_HIGH));
    size = MARK_HALF_WIDTH * gEffectSizeScale;
    lifeMax = MARK_LIFE;
    // The limit is 0.3525 for a mark 0.3 wide, at a scale of 1. Two edges that land more than
    // about 0.18 apart in height exceed it, so no mark is stretched over a kerb or step.
    maxAcross = MARK_HALF_WIDTH * MARK_ACROSS_FACTOR * gEffectSizeScale;
    minStep = MARK_MIN_STEP * gEffectSizeScale;
    markFadeTime = MARK_FADE_TIME;
    // The path must be set before the read, which looks the texture up by its bare name.
    SetEffectImagePath("particles");
    markTexture = RwTextureRead("skidmark", nullptr);
    markRaster = markTexture ? RwTextureGetRaster(markTexture) : nullptr;
}

Skidmarks::~Skidmarks() {
    // The wheel records belong to this system, but the frames and the state they point to do not
    // and are left alone.
    for (int i = 0; i < wheels.count; ++i)
        RwFree(wheels.data[i]);
    wheels.Free();
    FreeMarks();
    FreeBuffers();
    if (markTexture) RwTextureDestroy(markTexture);
    markTexture = nullptr;
    markRaster = nullptr;
}

void Skidmarks::FreeMarks() {
    for (int i = 0; i < marks.count; ++i)
        RwFree(marks.data[i]);
    marks.Free();
}

// The three references are kept as pointers and read on each update, so they and the wheel's frame
// must stay valid until RemoveOwner or the destructor drops the wheel. The owner may be null and
// serves only as the key for removal.
int Skidmarks::AddSegment(RwFrame* wheelFrame, RwFrame* ownerFrame, int32_t* skiddingRef, int32_t* surfaceKindRef,
                          int32_t* materialRef) {
    if (!wheelFrame || !skiddingRef || !surfaceKindRef || !materialRef) return 0;
    auto* wheel = static_cast<SkidWheel*>(RwCalloc(1, sizeof(SkidWheel), 0));
    if (!wheel) return 0;
    wheel->frame = wheelFrame;
    wheel->owner = ownerFrame;
    wheel->skiddingRef = skiddingRef;
    wheel->surfaceKindRef = surfaceKindRef;
    wheel->materialRef = materialRef;
    // The first TrackWheel call takes this matrix as the previous one, so the identity set below
    // is overwritten before any position is read from it.
    wheel->matrix = *RwFrameGetWorldMatrix(wheelFrame);
    RwMatrixSetIdentity(&wheel->previousMatrix);
    wheel->previousMaterial = wheel->material = *materialRef;
    if (!wheels.Add(&wheel)) {
        RwFree(wheel);
        return 0;
    }
    return 1;
}

int Skidmarks::RemoveOwner(RwFrame* ownerFrame) {
    // Going backwards keeps the indices still to be visited valid when RemoveAt closes a gap. One
    // owner can have several wheels, so the loop does not stop at the first match.
    for (int i = wheels.count - 1; i >= 0; --i) {
        if (wheels.data[i]->owner != ownerFrame) continue;
        RwFree(wheels.data[i]);
        wheels.RemoveAt(i);
    }
    return 1;
}

EffectRGBA Skidmarks::SurfaceColour(int32_t kind, int32_t materialIndex) {
    if (kind == SKID_SURFACE_NONE || kind == SKID_SURFACE_TILE) return BLACK_COLOUR;
    if (kind == SKID_SURFACE_GRASS) return GRASS_COLOUR;
    // A material the world does not list (or none) samples as black.
    sampledColour = {0, 0, 0};
    SampleMaterialColour(materialIndex);
    return {sampledColour.red, sampledColour.green, sampledColour.blue, startAlpha};
}

// The probe runs straight down from the point, and the point changes only on success. Starting the
// closest hit at 0.5 makes a miss fail the test below and accepts just the upper half of the line.
// At a scale of 1, a hit at 0.2 lowers the point by 0.1 and then lifts it by 0.05, clear of the
// surface.
bool Skidmarks::SnapToGround(RwV3d* point) {
    RwWorld* world = scene ? scene->world : nullptr;
    if (!world || !point) return false;
    const float length = GROUND_PROBE_LENGTH * gEffectSizeScale;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = *point;
    line.t.line.end = {point->x, point->y - length, point->z};
    ClosestHit hit = {GROUND_PROBE_HALF, {}, {}};
    RwCollisionWorldForAllIntersections(world, &line, ClosestHitCallback, &hit);
    if (hit.distance >= GROUND_PROBE_HALF) return false;
    point->y += -length * hit.distance + GROUND_LIFT * gEffectSizeScale;
    return true;
}

// Returns 1 only when a mark was laid, and Update stores that as markedLastFrame. Any 0 therefore
// ends the strip, and the next mark has to find its own starting edge.
int Skidmarks::TrackWheel(SkidWheel* wheel) {
    // The history moves on before any early return, even while the wheel is not skidding, so a new
    // strip starts one update back and not where the last one ended.
    wheel->previousSurfaceKind = wheel->surfaceKind;
    wheel->previousMatrix = wheel->matrix;
    wheel->previousMaterial = wheel->material;
    wheel->material = *wheel->materialRef;
    wheel->surfaceKind = *wheel->surfaceKindRef;
    wheel->matrix = *RwFrameGetWorldMatrix(wheel->frame);
    const RwV3d p = wheel->matrix.pos;
    const RwV3d q = wheel->previousMatrix.pos;
    if (*wheel->skiddingRef == 0) {
        wheel->armed = 0;
        return 0;
    }
    // The first skidding update only arms the wheel; a mark can follow from the second one on.
    if (!wheel->armed) {
        wheel->armed = 1;
        return 0;
    }
    RwCamera* camera = scene ? scene->camera : nullptr;
    RwFrame* cameraFrame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (cameraFrame && Vec3Length(Vec3Sub(RwFrameGetWorldMatrix(cameraFrame)->pos, p)) > MARK_CAMERA_RANGE) return 0;
    const RwV3d d = Vec3Sub(q, p);
    const float travel = Vec3Length(d);
    // The minimum step applies only to starting a strip. A running strip goes on with shorter
    // steps, or it would break up as the wheel slows.
    if (!wheel->markedLastFrame && travel < minStep) return 0;
    if (travel == 0.0f) return 0;
    const RwV3d n = Vec3Scaled(d, 1.0f / travel);
    // n x (0, 1, 0): horizontal and across the direction of travel.
    RwV3d side = {-n.z, 0.0f, n.x};
    const float sideLength = Vec3Length(side);
    // Purely vertical travel has no sideways direction, and the division below would be by zero.
    if (sideLength == 0.0f) return 0;
    side = Vec3Scaled(side, size / sideLength);
    const RwV3d drop = {0.0f, -WHEEL_CENTRE_DROP, 0.0f};

    RwV3d a1 = Vec3Add(Vec3Add(p, drop), side), b1 = Vec3Sub(Vec3Add(p, drop), side);
    if (!SnapToGround(&a1) || !SnapToGround(&b1)) return 0;
    if (Vec3Length(Vec3Sub(a1, b1)) > maxAcross) return 0;
    RwV3d a0, b0;
    EffectRGBA startEdge;
    // Reusing the stored edge and colour joins the quads without a gap or a colour seam. They are
    // valid only after a successful mark, which is what the flag stands for.
    if (wheel->markedLastFrame) {
        a0 = wheel->lastEndA;
        b0 = wheel->lastEndB;
        startEdge = wheel->lastEndColour;
    } else {
        a0 = Vec3Add(Vec3Add(q, drop), side);
        b0 = Vec3Sub(Vec3Add(q, drop), side);
        if (!SnapToGround(&a0) || !SnapToGround(&b0)) return 0;
        if (Vec3Length(Vec3Sub(a0, b0)) > maxAcross) return 0;
        startEdge = SurfaceColour(wheel->previousSurfaceKind, wheel->previousMaterial);
    }
    auto* mark = static_cast<SkidMark*>(RwCalloc(1, sizeof(SkidMark), 0));
    if (!mark) return 0;
    mark->startEdgeColour = startEdge;
    mark->endEdgeColour = SurfaceColour(wheel->surfaceKind, wheel->material);
    mark->life = lifeMax;
    mark->startA = a0;
    mark->startB = b0;
    mark->endA = a1;
    mark->endB = b1;
    // At the cap the oldest mark makes room, so the batch never outgrows its indices. In
    // the update's pass over the wheels the oldest go in one step after it, not one shift
    // of the whole list for each new mark.
    if (marks.count >= SKID_MAX_MARKS && !trimAfterWheels) {
        RwFree(marks.data[0]);
        marks.RemoveAt(0);
    }
    if (!marks.Add(&mark)) {
        RwFree(mark);
        return 0;
    }
    wheel->lastEndColour = mark->endEdgeColour;
    wheel->lastEndA = a1;
    wheel->lastEndB = b1;
    return 1;
}

int Skidmarks::Update(float dt) {
    drawCount = 0;
    trimAfterWheels = true;
    for (int i = wheels.count - 1; i >= 0; --i)
        wheels.data[i]->markedLastFrame = TrackWheel(wheels.data[i]);
    trimAfterWheels = false;
    // The oldest marks beyond the cap make room for the new ones, as each would have at its
    // laying.
    const int overCap = marks.count - SKID_MAX_MARKS;
    for (int i = 0; i < overCap; ++i)
        RwFree(marks.data[i]);
    // Age every mark; the expired ones are dropped in one pass that keeps the order.
    int kept = 0;
    for (int i = overCap > 0 ? overCap : 0; i < marks.count; ++i) {
        if (i + EFFECT_PREFETCH_AHEAD < marks.count) __builtin_prefetch(marks.data[i + EFFECT_PREFETCH_AHEAD]);
        SkidMark* mark = marks.data[i];
        mark->life -= dt;
        if (mark->life <= 0.0f) {
            RwFree(mark);
            continue;
        }
        // Alpha holds until 5 seconds are left and then falls evenly: 2.5 seconds give 128 * 2.5 /
        // 5 = 64.
        if (mark->life <= markFadeTime) {
            const auto alpha = static_cast<uint8_t>(EffectTruncate(startAlpha * mark->life * (1.0f / markFadeTime)));
            mark->startEdgeColour.alpha = alpha;
            mark->endEdgeColour.alpha = alpha;
        }
        marks.data[kept++] = mark;
    }
    marks.count = kept;
    drawCount = static_cast<int16_t>(marks.count);
    // The headroom avoids a new allocation for each added mark. Trimming has already kept the
    // count within the cap, so limiting the size to the cap still leaves room for all marks.
    if (capacity < drawCount) {
        const int grown = std::min(drawCount + EFFECT_BUFFER_HEADROOM, SKID_MAX_MARKS);
        if (!EffectBuffersAlloc(&vertices, &indices, grown, EFFECT_BUFFERS_QUADS)) {
            // Without buffers the marks cannot be drawn, so they are dropped; the zero capacity
            // makes the next update with marks try again.
            FreeMarks();
            drawCount = 0;
            capacity = 0;
            return 1;
        }
        capacity = static_cast<int16_t>(grown);
        uvFilled = 0;
    }
    // Every quad holds the same texture range: only those not written since the buffers
    // were made need it.
    if (!vertices) uvFilled = 0;
    const int quads = std::min(static_cast<int>(drawCount), static_cast<int>(capacity));
    if (vertices && quads > uvFilled) {
        // New buffers get the range on every filled quad; grown counts only on the new ones.
        if (uvFilled == 0)
            SetQuadUVRange(MARK_U, 0.0f);
        else
            SetQuadUVRangeFrom(uvFilled, quads, MARK_U, 0.0f);
        uvFilled = quads;
    }
    return 1;
}

// The buffers and their texture coordinates stay, ready for the next marks.
int Skidmarks::Clear() {
    FreeMarks();
    drawCount = 0;
    return 1;
}

int Skidmarks::Render() {
    if (marks.count == 0 || !vertices) return 1;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(markRaster));
    // Marks freed or added since the update are not in the buffers' texture coordinates.
    const int count = std::min<int>(marks.count, drawCount);
    for (int i = 0; i < count; ++i) {
        const SkidMark* mark = marks.data[i];
        RwIm3DVertex* quad = vertices + i * EFFECT_QUAD_VERTICES;
        // The corners run round the outline, B start, B end, A end, A start. This order must match
        // the texture coordinates and indices already in the buffers, or the quad would twist.
        SetVertex(&quad[0], mark->startB, mark->startEdgeColour);
        SetVertex(&quad[1], mark->endB, mark->endEdgeColour);
        SetVertex(&quad[2], mark->endA, mark->endEdgeColour);
        SetVertex(&quad[3], mark->startA, mark->startEdgeColour);
    }
    EffectDrawQuadBatch(vertices, indices, count);
    return 1;
}
