/*
 * Keeps the particles of an effect system and turns them into textured quads facing the camera. In
 * a frame, the particles are aged and moved, BufferStep then sets the draw count, grows the
 * buffers and writes the texture coordinates, and Render writes the corners and sends the batch.
 * The systems share the atlas cells and billboard axes, so FillAtlasCells and UpdateBillboards
 * have to run before the quads mean anything. Each system owns its particle blocks and its vertex
 * and index buffers; when a buffer cannot be allocated, the system is emptied. The rest are world
 * probes, helpers for spawning and a search for atomics by name.
 */
#include "game/effects/effect_system.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_texture.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_world.h"
#include "game/effects/effect_draw.h"
#include "game/level/scene.h"
#include "platform/crt/crt.h"

AtlasCell gAtlasCells[EFFECT_ATLAS_CELLS];
// Zero until UpdateBillboards first gets a camera matrix; until then a quad collapses to a point.
RwV3d gBillboardRight[EFFECT_BILLBOARD_SETS];
RwV3d gBillboardUp[EFFECT_BILLBOARD_SETS];
float gBillboardAngles[EFFECT_BILLBOARD_SETS];
float gParticleDensity = 1.0f;

namespace {

constexpr int ATLAS_COLUMNS = 4;
constexpr float ATLAS_CELL_SIZE = 0.25f;
constexpr float ATLAS_INSET = 0.004f;
// The cell size less the inset, 0.25 - 0.004; the three values must change together. The inset
// keeps linear filtering from picking up the neighbouring cell.
constexpr float ATLAS_FAR_EDGE = 0.246f;
constexpr int RANDOM_STEPS = 100;
constexpr float RANDOM_STEP = 0.01f;
constexpr int BUFFER_HEADROOM = EFFECT_BUFFER_HEADROOM;
constexpr int QUAD_VERTICES = EFFECT_QUAD_VERTICES;
constexpr int QUAD_INDICES = EFFECT_QUAD_INDICES;
constexpr int TRIANGLE_VERTICES = 3;
constexpr float FULL_TURN = 360.0f;
constexpr float PROBE_REACH = 1.0f;
constexpr int USER_NAME_MAX = 255;
// FindAtomicByUserName compares in lower case, so the capital in the second name does not matter.
const char* const BODY_ATOMIC_NAME = "mainbody";
const char* const BODY_ATOMIC_FALLBACK = "Main0";

}  // namespace

// Each byte is widened before the shift, because a promoted int would overflow at 24 bits. Alpha
// 255 with red 16, green 32 and blue 48 gives 0xFF102030.
uint32_t EffectPackColour(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

// Cells run row by row from the top left. Cell 6 is column 2, row 1: u from 0.504 to 0.746, v from
// 0.254 to 0.496.
void FillAtlasCells() {
    for (int i = 0; i < EFFECT_ATLAS_CELLS; ++i) {
        const float column = static_cast<float>(i % ATLAS_COLUMNS) * ATLAS_CELL_SIZE;
        const float row = static_cast<float>(i / ATLAS_COLUMNS) * ATLAS_CELL_SIZE;
        gAtlasCells[i] = {column + ATLAS_INSET, row + ATLAS_INSET, column + ATLAS_FAR_EDGE, row + ATLAS_FAR_EDGE};
    }
}

void CopyAtlasCellUVs(AtlasCellRecord* record) {
    if (!record) return;
    // A cell number past the table wraps round, whereas EffectWriteQuadCell clamps it.
    const AtlasCell& cell = gAtlasCells[record->cell % EFFECT_ATLAS_CELLS];
    record->u0 = cell.u0;
    record->v0 = cell.v0;
    record->u1 = cell.u1;
    record->v1 = cell.v1;
}

// Advances the angle of each billboard set and derives its right and up axes from the camera.
// Without a camera matrix the angles still advance and the axes keep their last values.
void UpdateBillboards(const RwMatrix* cameraMatrix, float dt) {
    for (int i = 0; i < EFFECT_BILLBOARD_SETS; ++i) {
        float& angle = gBillboardAngles[i];
        // The set EFFECT_BILLBOARD_STILL gets a factor of 0 and does not turn; sets below and
        // above it turn in opposite directions, faster the further they are from it.
        angle += static_cast<float>(i - EFFECT_BILLBOARD_STILL) * dt * EFFECT_BILLBOARD_TURN_RATE;
        // One correction is enough only while a step stays under a full turn.
        if (angle >= FULL_TURN) {
            angle -= FULL_TURN;
        } else if (angle < 0.0f) {
            angle += FULL_TURN;
        }
        if (!cameraMatrix) continue;
        RwMatrix turned = *cameraMatrix;
        // Copied out because the rotation changes the matrix it would otherwise be read from.
        const RwV3d axis = turned.at;
        // Combined after the camera's own orientation, so the turn is about the look axis in world
        // space and the quads stay facing the camera. It also moves the position, but only right
        // and up are read.
        RwMatrixRotate(&turned, &axis, angle, rwCOMBINEPOST);
        RwMatrixUpdate(&turned);
        gBillboardRight[i] = turned.right;
        gBillboardUp[i] = turned.up;
    }
}

// The upper bound is not reached: 2 to 4 gives 2 to 3.98. Equal bounds give that value but still
// use up a random draw.
float RandomSpread(float min, float max) {
    return min + static_cast<float>(crt_rand() % RANDOM_STEPS) * RANDOM_STEP * (max - min);
}

EffectSystem::EffectSystem(SCENE* owner) : scene(owner) {}

// The particles and buffers go first, while the list still exists. Texture and raster are only
// forgotten, not destroyed, since systems can share those of a partiset.
EffectSystem::~EffectSystem() {
    EffectSystem::DestroyParticles();
    texture = nullptr;
    raster = nullptr;
    particles.Free();
}

// Being noexcept, a null result here makes the new expression yield null and skip the constructor,
// so callers must test for it.
void* EffectSystem::operator new(size_t size) noexcept { return RwMalloc(size, 0); }

void EffectSystem::operator delete(void* block) noexcept { RwFree(block); }

// The base versions of the slots do nothing and report 1, so a request that a system's class does
// not handle passes without effect.
int EffectSystem::Spawn0(EffectArg, EffectArg, EffectArg, EffectArg, EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn1(EffectArg, EffectArg, EffectArg, EffectArg, EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn2(EffectArg, EffectArg, EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn3(EffectArg, EffectArg, EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn4(EffectArg, EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn5(EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn6(EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn7(EffectArg, EffectArg, EffectArg, EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn8(EffectArg, EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn9(EffectArg, EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn10(EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn11(EffectArg, EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn12(EffectArg) { return 1; }
int EffectSystem::Spawn13(EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn14(EffectArg) { return 1; }
int EffectSystem::Spawn15(EffectArg) { return 1; }
int EffectSystem::Spawn16(EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn17(EffectArg, EffectArg) { return 1; }
int EffectSystem::Spawn18(EffectArg) { return 1; }
int EffectSystem::Spawn19(EffectArg) { return 1; }
int EffectSystem::Spawn20(EffectArg) { return 1; }
int EffectSystem::Spawn21(EffectArg) { return 1; }
int EffectSystem::Command22() { return 1; }
int EffectSystem::Update(float) { return 1; }
int EffectSystem::Clear() { return 1; }

// Returns 1 when a batch was handed on and 0 when there was nothing to draw. Only the raster is
// set here; the other render states are the caller's.
int EffectSystem::Render() {
    if (!vertices || drawCount <= 0) return 0;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster));
    // A particle freed since the update (a stopped burn) is not drawn from a stale count.
    const int count = std::min({static_cast<int>(drawCount), particles.count, static_cast<int>(capacity)});
    if (count <= 0) return 0;
    // Writes positions and colours only; the texture coordinates are those left in the buffer by
    // the update.
    EffectWriteBillboardQuads(vertices, particles.data, count);
    EffectDrawQuadBatch(vertices, indices, count);
    return 1;
}

void EffectWriteBillboardQuads(RwIm3DVertex* quads, EffectParticle* const* particles, int count) {
    for (int i = 0; i < count; ++i) {
        // The bound keeps the prefetch from reading past the end of the pointer list.
        if (i + EFFECT_PREFETCH_AHEAD < count) EffectPrefetchParticle(particles[i + EFFECT_PREFETCH_AHEAD]);
        EffectWriteBillboardQuad(quads + i * QUAD_VERTICES, particles[i]);
    }
}

// Places the corners at plus and minus size along the set's axes, so size is half the side. At
// position (10, 0, 0) with size 0.5, right (1, 0, 0) and up (0, 1, 0), corner 0 is (10.5, 0.5, 0).
// The corner order has to match EffectWriteQuadCell and the index pattern of EffectBuffersAlloc.
void EffectWriteBillboardQuad(RwIm3DVertex* quad, const EffectParticle* particle) {
    // An orientation outside the table falls back to the set that does not turn.
    const int set = particle->orientation >= 0 && particle->orientation < EFFECT_BILLBOARD_SETS
                        ? particle->orientation
                        : EFFECT_BILLBOARD_STILL;
    const RwV3d& r = gBillboardRight[set];
    const RwV3d& u = gBillboardUp[set];
    const float s = particle->size;
    const RwV3d& p = particle->position;
    const uint32_t argb = EffectPackColour(particle->alpha, particle->red, particle->green, particle->blue);
    const float signR[QUAD_VERTICES] = {1.0f, 1.0f, -1.0f, -1.0f};
    const float signU[QUAD_VERTICES] = {1.0f, -1.0f, -1.0f, 1.0f};
    for (int k = 0; k < QUAD_VERTICES; ++k) {
        quad[k].x = p.x + signR[k] * s * r.x + signU[k] * s * u.x;
        quad[k].y = p.y + signR[k] * s * r.y + signU[k] * s * u.y;
        quad[k].z = p.z + signR[k] * s * r.z + signU[k] * s * u.z;
        quad[k].colour = argb;
    }
}

void EffectDrawQuadBatch(RwIm3DVertex* vertices, uint16_t* indices, int count) {
    if (!vertices || !indices || count <= 0) return;
    // Only the quads that may show go to the device; a batch with none is not drawn.
    RwIm3DVertex* batch = vertices;
    // batch may now point at a scratch copy. The index buffer still fits, because it numbers quads
    // from 0 and the count has not grown.
    count = EffectShownQuads(vertices, count, &batch);
    if (count <= 0) return;
    // A batch is ended only if its transform succeeded. Two quads send 8 vertices and 12 indices.
    if (g_EffectDraw.transform(batch, static_cast<RwUInt32>(count * QUAD_VERTICES), nullptr, rwIM3DVERTEXUV)) {
        g_EffectDraw.renderIndexed(rwPRIMTYPETRILIST, indices, count * QUAD_INDICES);
        g_EffectDraw.end();
    }
}

// Draws a strip in the order left top, left bottom, right top, right bottom. t shifts the texture
// equally along both axes: 0.25 covers 0.25 to 1.25, which needs wrapped addressing to show the
// whole picture.
int EffectSystem::DrawScreenQuad(float x0, float y0, float x1, float y1, float z, float recipW, float t) {
    constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;
    RwIm2DVertex quad[4] = {
        {x0, y0, z, recipW, OPAQUE_WHITE, t, t},
        {x0, y1, z, recipW, OPAQUE_WHITE, t, t + 1.0f},
        {x1, y0, z, recipW, OPAQUE_WHITE, t + 1.0f, t},
        {x1, y1, z, recipW, OPAQUE_WHITE, t + 1.0f, t + 1.0f},
    };
    g_EffectDraw.render2D(rwPRIMTYPETRISTRIP, quad, 4);
    return 1;
}

// The record of written coordinates is dropped first, because ApplyCellUVs recognises a buffer by
// its address and a new one may land on the old address. capacity is left alone: AllocBuffers
// reads it after this call.
int EffectSystem::FreeBuffers() {
    ForgetCellUVs();
    EffectBuffersFree(&vertices, &indices);
    return 1;
}

int EffectSystem::DestroyParticles() {
    for (int i = particles.count - 1; i >= 0; --i)
        RemoveParticle(i);
    FreeBuffers();
    return 1;
}

// Takes the pointer off the list before freeing the block, so the list does not hold a dead entry.
// An index out of range is ignored.
void EffectSystem::RemoveParticle(int i) {
    if (i < 0 || i >= particles.count) return;
    EffectParticle* particle = particles.data[i];
    particles.RemoveAt(i);
    EffectFreeParticle(particle);
}

namespace {

// The failure path of the buffer operations: the system is emptied.
int EmptyAfterFailedBuffers(EffectSystem* system) {
    system->ForgetCellUVs();
    for (int i = system->particles.count - 1; i >= 0; --i)
        system->RemoveParticle(i);
    system->drawCount = 0;
    // With capacity at 0, the next BufferStep that finds a particle tries the allocation again.
    system->capacity = 0;
    if (system->vertices) RwFree(system->vertices);
    system->vertices = nullptr;
    return 0;
}

// Allocates vertices and indices for n particles; the system is emptied on failure.
int AllocateFor(EffectSystem* system, int n, int quads) {
    system->ForgetCellUVs();
    if (!EffectBuffersAlloc(&system->vertices, &system->indices, n,
                            quads ? EFFECT_BUFFERS_QUADS : EFFECT_BUFFERS_TRIANGLES))
        return EmptyAfterFailedBuffers(system);
    return 1;
}

}  // namespace

// Gives both buffers or neither: the old pair is freed first, and a failure leaves both pointers
// null. The vertices start zeroed and the indices are filled here once, since their pattern
// depends only on the shape.
int EffectBuffersAlloc(RwIm3DVertex** vertices, uint16_t** indices, int n, int shape) {
    EffectBuffersFree(vertices, indices);
    const int perVertices = shape == EFFECT_BUFFERS_QUADS   ? QUAD_VERTICES
                            : shape == EFFECT_BUFFERS_LINES ? EFFECT_LINE_VERTICES
                                                            : TRIANGLE_VERTICES;
    // Only quads share corners between two triangles (4 vertices, 6 indices); the other shapes use
    // one index per vertex.
    const int perIndices = shape == EFFECT_BUFFERS_QUADS ? QUAD_INDICES : perVertices;
    // A negative n counts as 0, and the extra byte below keeps the index request from being empty.
    const size_t count = static_cast<size_t>(n > 0 ? n : 0);
    *vertices = static_cast<RwIm3DVertex*>(RwCalloc(count * perVertices, sizeof(RwIm3DVertex), 0));
    *indices = static_cast<uint16_t*>(RwMalloc(count * perIndices * sizeof(uint16_t) + 1, 0));
    if (!*vertices || !*indices) {
        EffectBuffersFree(vertices, indices);
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        uint16_t* entry = *indices + i * perIndices;
        // Indices have 16 bits, so quads can be numbered up to 16384 of them before the base
        // wraps.
        const auto base = static_cast<uint16_t>(i * perVertices);
        // Quad 2 starts at vertex 8 and gets 8, 9, 10 and 8, 10, 11: two triangles along the
        // diagonal from corner 0 to corner 2.
        if (shape == EFFECT_BUFFERS_QUADS) {
            entry[0] = base;
            entry[1] = static_cast<uint16_t>(base + 1);
            entry[2] = static_cast<uint16_t>(base + 2);
            entry[3] = base;
            entry[4] = static_cast<uint16_t>(base + 2);
            entry[5] = static_cast<uint16_t>(base + 3);
        } else {
            for (int k = 0; k < perVertices; ++k)
                entry[k] = static_cast<uint16_t>(base + k);
        }
    }
    return 1;
}

// Clearing both pointers makes a second call harmless.
void EffectBuffersFree(RwIm3DVertex** vertices, uint16_t** indices) {
    if (*indices) RwFree(*indices);
    if (*vertices) RwFree(*vertices);
    *indices = nullptr;
    *vertices = nullptr;
}

void EffectWriteQuadCell(RwIm3DVertex* quad, int cell) {
    const AtlasCell& uv = gAtlasCells[cell < 0 ? 0 : cell >= EFFECT_ATLAS_CELLS ? EFFECT_ATLAS_CELLS - 1 : cell];
    quad[0].u = uv.u0, quad[0].v = uv.v0;
    quad[1].u = uv.u0, quad[1].v = uv.v1;
    quad[2].u = uv.u1, quad[2].v = uv.v1;
    quad[3].u = uv.u1, quad[3].v = uv.v0;
}

// The size comes from capacity, so the caller must set that first. A zero argument lays the
// buffers out as triangles.
int EffectSystem::AllocBuffers(int quads) {
    FreeBuffers();
    return AllocateFor(this, capacity, quads);
}

// Writes atlas coordinates for the quads about to be drawn. With one cell for the whole system it
// skips quads that already hold it, which works because the billboard writer leaves u and v alone;
// other code that writes them must call ForgetCellUVs.
void EffectSystem::ApplyCellUVs(int perParticle) {
    if (!vertices) return;
    const int count = std::min({static_cast<int>(drawCount), particles.count, static_cast<int>(capacity)});
    if (!perParticle) {
        const auto c = static_cast<uint8_t>(cell % EFFECT_ATLAS_CELLS);
        // With 40 quads written and 45 to draw, only 40 to 44 are filled in. Another buffer or
        // another cell starts again from 0.
        const int written = uvBuffer == vertices && uvCell == c ? uvCount : 0;
        for (int i = written; i < count; ++i)
            EffectWriteQuadCell(vertices + i * QUAD_VERTICES, c);
        uvBuffer = vertices;
        uvCell = c;
        // Keeps the larger number, so a drop to 10 quads and a rise back to 40 writes nothing.
        uvCount = std::max(written, count);
        return;
    }
    // Per-particle cells move between quads as particles come and go, so they are written afresh
    // and the shared record no longer holds.
    ForgetCellUVs();
    for (int i = 0; i < count; ++i) {
        if (i + EFFECT_PREFETCH_AHEAD < count) EffectPrefetchParticle(particles.data[i + EFFECT_PREFETCH_AHEAD]);
        EffectWriteQuadCell(vertices + i * QUAD_VERTICES, particles.data[i]->cell % EFFECT_ATLAS_CELLS);
    }
}

// The three-vertex counterpart: each triangle takes three corners of its cell, leaving out the one
// at u1, v1. The record is dropped because it counts quads.
void EffectSystem::ApplyCellUVsTri(int perParticle) {
    ForgetCellUVs();
    if (!vertices) return;
    const int count = std::min({static_cast<int>(drawCount), particles.count, static_cast<int>(capacity)});
    for (int i = 0; i < count; ++i) {
        const int c = (perParticle ? particles.data[i]->cell : cell) % EFFECT_ATLAS_CELLS;
        const AtlasCell& uv = gAtlasCells[c];
        RwIm3DVertex* triangle = vertices + i * TRIANGLE_VERTICES;
        triangle[0].u = uv.u0, triangle[0].v = uv.v0;
        triangle[1].u = uv.u0, triangle[1].v = uv.v1;
        triangle[2].u = uv.u1, triangle[2].v = uv.v0;
    }
}

namespace {

// Lays the buffers out anew and copies each particle's own texture coordinates into them;
// positions and colours stay zero until written. Each particle must have ownVertices for a full
// shape, 4 for quads or 3 for triangles.
int RebuildFromParticles(EffectSystem* system, int quads) {
    system->FreeBuffers();
    system->ForgetCellUVs();
    const int n = std::min(system->particles.count, EFFECT_MAX_PARTICLES);
    if (!AllocateFor(system, n, quads)) return 0;
    const int per = quads ? QUAD_VERTICES : TRIANGLE_VERTICES;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < per; ++k) {
            system->vertices[i * per + k].u = system->particles.data[i]->ownVertices[k].u;
            system->vertices[i * per + k].v = system->particles.data[i]->ownVertices[k].v;
        }
    }
    return 1;
}

}  // namespace

int EffectSystem::RebuildQuadsFromParticles() { return RebuildFromParticles(this, 1); }

int EffectSystem::RebuildTrianglesFromParticles() { return RebuildFromParticles(this, 0); }

void EffectSystem::SetQuadUVRange(float u, float v) {
    SetQuadUVRangeFrom(0, std::min(static_cast<int>(drawCount), static_cast<int>(capacity)), u, v);
}

// count is the end index, not a number of quads: first 3 with count 5 writes quads 3 and 4. The
// caller must keep it within the buffer. u = v = 0 shows the whole texture, 0.1 trims a tenth off
// each side, and u = 1 with v = 0 mirrors it.
void EffectSystem::SetQuadUVRangeFrom(int first, int count, float u, float v) {
    ForgetCellUVs();
    if (!vertices) return;
    for (int i = first; i < count; ++i) {
        RwIm3DVertex* quad = vertices + i * QUAD_VERTICES;
        quad[0].u = u, quad[0].v = v;
        quad[1].u = u, quad[1].v = 1.0f - v;
        quad[2].u = 1.0f - u, quad[2].v = 1.0f - v;
        quad[3].u = 1.0f - u, quad[3].v = v;
    }
}

// Returning the intersection keeps the search going, so the nearest triangle wins whatever order
// they come in. Of two equal distances the first stays.
RwIntersection* ClosestHitCallback(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle,
                                   float distance, void* data) {
    auto* hit = static_cast<ClosestHit*>(data);
    if (distance < hit->distance) {
        hit->distance = distance;
        if (triangle) {
            hit->point = triangle->point;
            hit->normal = triangle->normal;
        }
    }
    return intersection;
}

// Casts a line from one unit above the point to one unit below and puts the hit height into
// groundPoint, whose address is returned and reused by the next call. Without a world or a hit the
// result is the start of the line, one unit above the point; a null point returns the previous
// result.
RwV3d* EffectSystem::ProbeGround(const RwV3d* point) {
    if (!point) return &groundPoint;
    groundPoint = {point->x, point->y + PROBE_REACH, point->z};
    RwWorld* world = scene ? scene->world : nullptr;
    if (!world) return &groundPoint;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = groundPoint;
    line.t.line.end = {point->x, point->y - PROBE_REACH, point->z};
    // Distances are fractions of the line, so starting at 1 means that nothing has been hit yet.
    ClosestHit hit = {1.0f, {}, {}};
    RwCollisionWorldForAllIntersections(world, &line, ClosestHitCallback, &hit);
    // For a point at y = 5 over ground at 4.5 the fraction is 0.75, and 5 + 1 - 2 x 0.75 = 4.5.
    if (hit.distance < 1.0f) groundPoint.y = point->y + PROBE_REACH - 2.0f * PROBE_REACH * hit.distance;
    return &groundPoint;
}

// Casts from start over twice the step and writes the hit, or the end of the line on a miss.
// projectHit tells the two apart. out must not be the same vector as start, which is read again
// after out is written.
RwV3d* EffectSystem::ProjectOntoWorld(RwV3d* out, const RwV3d* start, const RwV3d* step) {
    constexpr float REACH = 2.0f;
    constexpr float LIFT = 0.05f;
    // Cleared before the arguments are tested, so an early return does not leave an older hit
    // standing.
    projectHit = 0;
    if (!out || !start || !step) return out;
    const RwV3d end = {start->x + REACH * step->x, start->y + REACH * step->y, start->z + REACH * step->z};
    *out = end;
    RwWorld* world = scene ? scene->world : nullptr;
    if (!world) return out;
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = *start;
    line.t.line.end = end;
    ClosestHit hit = {1.0f, {}, {}};
    RwCollisionWorldForAllIntersections(world, &line, ClosestHitCallback, &hit);
    if (hit.distance >= 1.0f) return out;
    // The lift along the normal holds the point just off the surface: from y = 1 with step y = -1
    // the line ends at -1, and a floor at 0 is hit at 0.5 and gives 0.05.
    const float f = hit.distance;
    *out = {start->x + (end.x - start->x) * f + hit.normal.x * LIFT,
            start->y + (end.y - start->y) * f + hit.normal.y * LIFT,
            start->z + (end.z - start->z) * f + hit.normal.z * LIFT};
    projectHit = 1;
    return out;
}

int EffectSystem::SampleMaterialColour(int materialIndex) {
    // Index -1 leaves the previous sampledColour in place; other values clear it first.
    if (materialIndex == -1) return 0;
    sampledColour = {0, 0, 0};
    RwWorld* world = scene ? scene->world : nullptr;
    if (!world || materialIndex < 0 || materialIndex >= world->matList.numMaterials) return 0;
    const RwMaterial* material = world->matList.materials[materialIndex];
    return material && material->texture && material->texture->raster ? 1 : 0;
}

int EffectSystem::SampleBodyColour(RwClump* clump) {
    RwAtomic* atomic = FindAtomicByUserName(clump, BODY_ATOMIC_NAME);
    if (!atomic) atomic = FindAtomicByUserName(clump, BODY_ATOMIC_FALLBACK);
    if (!atomic || !atomic->geometry || atomic->geometry->matList.numMaterials <= 0) return 0;
    const RwMaterial* material = atomic->geometry->matList.materials[0];
    if (!material || !material->texture || !material->texture->raster) return 0;
    sampledColour = {0, 0, 0};
    return 1;
}

// Gives a zeroed particle that the list already owns, or null at the limit or without memory. The
// caller must set its life: at 0 the next AgedParticle call removes it.
EffectParticle* EffectSystem::NewParticle() {
    if (particles.count >= EFFECT_MAX_PARTICLES) return nullptr;
    EffectParticle* particle = EffectAllocParticle();
    if (!particle) return nullptr;
    // The block is in no list yet, so it has to be freed here or it would leak.
    if (!particles.Add(&particle)) {
        EffectFreeParticle(particle);
        return nullptr;
    }
    return particle;
}

// Without a camera or a point the answer is true, so nothing is held back for lack of a view.
bool EffectSystem::IsInFrontOfCamera(const RwV3d* point) const {
    RwCamera* camera = scene ? scene->camera : nullptr;
    RwFrame* frame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (!point || !frame) return true;
    // The depth of the point in the camera's view: its distance along the look axis.
    const RwMatrix* view = RwFrameGetWorldMatrix(frame);
    const RwV3d d = {point->x - view->pos.x, point->y - view->pos.y, point->z - view->pos.z};
    // Points up to one unit behind the camera still pass: a depth of -0.5 is accepted, -1 is not.
    constexpr float BEHIND_LIMIT = -1.0f;
    return d.x * view->at.x + d.y * view->at.y + d.z * view->at.z > BEHIND_LIMIT;
}

// Rounds toward zero: 3 particles at density 0.5 give 1.
int EffectSystem::BurstCount() const { return EffectTruncate(static_cast<float>(spawnCount) * gParticleDensity); }

namespace {

// The engine's blocks are 16-byte aligned: a particle block takes one line more and starts
// at the next line boundary past the block's start, with the block's address kept in the
// word before it.
constexpr uintptr_t PARTICLE_ALIGN = 64;

}  // namespace

EffectParticle* EffectAllocParticle() {
    void* block = RwCalloc(1, sizeof(EffectParticle) + PARTICLE_ALIGN, 0);
    if (!block) return nullptr;
    // Adding a full line before rounding down always moves past the block's start: 0x1010 becomes
    // 0x1040. With blocks aligned to 16 bytes the gap is 16 to 64 bytes, enough for the stored
    // address and within the extra line.
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + PARTICLE_ALIGN) & ~(PARTICLE_ALIGN - 1);
    auto* particle = reinterpret_cast<EffectParticle*>(start);
    reinterpret_cast<void**>(particle)[-1] = block;
    return particle;
}

// Accepts only particles from EffectAllocParticle, since it frees the address stored just before
// them.
void EffectFreeParticle(EffectParticle* particle) {
    if (particle) RwFree(reinterpret_cast<void**>(particle)[-1]);
}

// Closes up null entries in one pass and keeps the order: A, null, B, null, C with first 1 becomes
// A, B, C. Entries before first are not looked at, and first must not exceed the count. Nothing is
// freed here.
void EffectCloseParticleGaps(PointerArray<EffectParticle*>* list, int first) {
    int kept = first;
    for (int i = first; i < list->count; ++i)
        if (list->data[i]) list->data[kept++] = list->data[i];
    list->count = kept;
}

int EffectSystem::StandardUpdate(float dt, ParticleMove move) {
    if (move) return StandardUpdate<true, ParticleMove>(dt, move);
    // The standard motion and growth read only the block's first line.
    const float grown = 1.0f + dt * growth;
    return StandardUpdate<false>(dt, [grown](EffectSystem*, EffectParticle* particle, float step) {
        particle->position.x += particle->velocity.x * step;
        particle->position.y += particle->velocity.y * step;
        particle->position.z += particle->velocity.z * step;
        particle->size *= grown;
    });
}

// Ages one particle and returns null once its life has run out and it has been freed. Callers
// should walk the list from the end, the direction in which the prefetch looks ahead and in which
// a removal leaves the remaining indices valid.
EffectParticle* EffectSystem::AgedParticle(int i, float dt) {
    // The systems that age their particles one by one read their own per-particle data too.
    if (i >= EFFECT_PREFETCH_AHEAD) EffectPrefetchParticleData(particles.data[i - EFFECT_PREFETCH_AHEAD]);
    EffectParticle* particle = particles.data[i];
    particle->life -= dt;
    if (particle->life <= 0.0f) {
        RemoveParticle(i);
        return nullptr;
    }
    return particle;
}

// Belongs after the ageing of the particles, since it takes the draw count from the list. It
// returns 0 when the buffers could not be grown, and the system is then empty.
int EffectSystem::BufferStep(int perParticle) {
    drawCount = static_cast<int16_t>(particles.count);
    if (capacity < drawCount) {
        // The headroom spares a new allocation for each added particle. Capacity does not shrink
        // here when particles die.
        capacity = static_cast<int16_t>(std::min(drawCount + BUFFER_HEADROOM, EFFECT_MAX_PARTICLES));
        if (!AllocBuffers(1)) return 0;
    }
    // Has to follow the allocation, because a new buffer starts with zero coordinates.
    ApplyCellUVs(perParticle);
    return 1;
}

namespace {

struct UserNameSearch {
    char name[USER_NAME_MAX + 1];
    RwAtomic* found;
};

void LowerInPlace(char* text) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a signed
    // char can hold.
    for (; *text; ++text)
        *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

// Compares the first string of the frame's first user data array with the name sought. Returning
// the atomic moves on to the next one, so an atomic without usable data is skipped; null ends the
// walk at the first match.
RwAtomic* UserNameCB(RwAtomic* atomic, void* data) {
    auto* search = static_cast<UserNameSearch*>(data);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (!frame) {
        Log("No Frame");
        return atomic;
    }
    RwUserDataArray* array = RwFrameGetNumUserDataArrays(frame) > 0 ? RwFrameGetUserDataArray(frame, 0) : nullptr;
    if (!array) {
        Log("No User Data Array");
        return atomic;
    }
    if (array->format != rwUSERDATASTRING) {
        Log("No String Data");
        return atomic;
    }
    if (array->numElements < 1 || !array->data) return atomic;
    char* entry = static_cast<char**>(array->data)[0];
    if (!entry) {
        Log("No String Data");
        return atomic;
    }
    // This lowers the string stored in the frame itself, so the change outlasts the search.
    LowerInPlace(entry);
    if (std::strcmp(entry, search->name) == 0) {
        search->found = atomic;
        return nullptr;
    }
    return atomic;
}

}  // namespace

// Returns the first atomic whose stored name matches regardless of case, or null. The caller's
// name is copied before lowering, so literals can be passed; only its first 255 characters count.
RwAtomic* FindAtomicByUserName(RwClump* clump, const char* name) {
    if (!clump || !name) return nullptr;
    UserNameSearch search = {};
    std::strncpy(search.name, name, USER_NAME_MAX);
    // strncpy adds no terminator when the name fills the whole length.
    search.name[USER_NAME_MAX] = '\0';
    LowerInPlace(search.name);
    RwClumpForAllAtomics(clump, UserNameCB, &search);
    return search.found;
}
