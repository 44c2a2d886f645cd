// The effect-system base: every built-in particle effect is a class derived from
// EffectSystem. A system owns its live particles, builds one batch of camera-facing
// quads (or triangles) from them each frame and draws it with immediate-mode 3D. Game
// code reaches a system only through the spawn functions of effect_index.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"
#include "engine/d3d9/d3d9_im3d.h"

class SCENE;
struct RwAtomic;
struct RwCollTriangle;
struct RwIntersection;
struct RwWorldSector;
struct RwClump;
struct RwFrame;
struct RwRaster;
struct RwTexture;

// One argument word of a spawn slot: a pointer, an integer or a float, whose meaning is
// the overriding system's. Each constructor sets one member and leaves the others zero.
struct EffectArg {
    void* p = nullptr;
    int32_t i = 0;
    float f = 0.0f;

    EffectArg() = default;
    template <typename T>
    EffectArg(T* pointer) : p(const_cast<void*>(static_cast<const void*>(pointer))) {}
    EffectArg(std::nullptr_t) {}
    EffectArg(int32_t value) : i(value) {}
    EffectArg(float value) : f(value) {}
    EffectArg(double value) : f(static_cast<float>(value)) {}
    bool operator==(const EffectArg& other) const { return p == other.p && i == other.i && f == other.f; }
};

// Atlas cells of a particle texture set: 4 by 4, index = row x 4 + column.
constexpr int EFFECT_ATLAS_CELLS = 16;
struct AtlasCell {
    float u0, v0, u1, v1;
};
extern AtlasCell gAtlasCells[EFFECT_ATLAS_CELLS];
// Fills gAtlasCells: each cell inset by 0.004 of the texture on every side.
void FillAtlasCells();
// For records that carry a cell byte followed by u0, v0, u1, v1: copies that cell's values.
struct AtlasCellRecord {
    uint8_t cell;
    float u0, v0, u1, v1;
};
void CopyAtlasCellUVs(AtlasCellRecord* record);

// Billboard orientation sets: set i is the camera's basis turned about its look axis by
// gBillboardAngles[i], which advances by (i - 7) x 60 degrees a second.
constexpr int EFFECT_BILLBOARD_SETS = 15;
constexpr int EFFECT_BILLBOARD_STILL = 7;  // the set that never turns
constexpr float EFFECT_BILLBOARD_TURN_RATE = 60.0f;
extern RwV3d gBillboardRight[EFFECT_BILLBOARD_SETS];
extern RwV3d gBillboardUp[EFFECT_BILLBOARD_SETS];
extern float gBillboardAngles[EFFECT_BILLBOARD_SETS];
// Advances the angles by dt and refreshes the vectors from the camera frame's own matrix.
void UpdateBillboards(const RwMatrix* cameraMatrix, float dt);

// Scale factors that systems multiply into their tuning values; fixed.
constexpr float gEffectBrightness = 0.5f;
constexpr float gEffectSizeScale = 1.0f;
constexpr float gEffectSpeedScale = 1.0f;

// Factor on every spawn count (the display setting "Particles" x 0.5); starts at 1.0.
extern float gParticleDensity;

// min + (rand() % 100) x 0.01 x (max - min): 100 steps from min, never reaching max.
float RandomSpread(float min, float max);

// Indices are 16-bit and a quad takes four vertices: no system holds more particles.
constexpr int EFFECT_MAX_PARTICLES = 16383;

struct EffectRGBA {
    uint8_t red, green, blue, alpha;
};

// One live particle; allocated zeroed, owned by its system's particles array. The fields
// every update reads and writes come first, within one cache line, so that a pass over
// many particles touches as little memory as it can.
struct EffectParticle {
    void* source;
    int8_t orientation;  // billboard set 0 to 14
    uint8_t red, green, blue;
    uint8_t alpha;
    uint8_t cell;
    RwV3d position;
    RwV3d velocity;
    float size;  // half the quad's width
    float life;  // seconds left
    // Data of the particle definitions' behaviours: the start colour at spawn (the trail
    // end's colour of streaks and segments), the end colour kept by the spawn, the position
    // before the last step (or a segment's far end), and a frame-bound particle's
    // displacement from its frame.
    EffectRGBA trailColour;
    EffectRGBA endColourCopy;
    RwFrame* frame;
    RwV3d trailPosition;
    RwV3d offset;
    // Per-particle data of individual systems.
    RwV3d position2;
    float angle;
    void* target;
    void* owner;
    float timer;
    // The texture coordinates of the particle's own corners (glass pieces), copied into the
    // batch's vertices; only u and v are kept, so that a particle block stays small.
    struct CornerUV {
        float u, v;
    };
    CornerUV ownVertices[4];
};
static_assert(offsetof(EffectParticle, frame) + sizeof(RwFrame*) <= 64, "the fields of every update fill one line");

// Walks over many particles ask for the particle this many places ahead to be brought
// into the cache while they work on the current one: the particles are blocks of their
// own, scattered in memory.
constexpr int EFFECT_PREFETCH_AHEAD = 16;
inline void EffectPrefetchParticle(const EffectParticle* particle) {
    // The fields an update touches fill the block's first cache line.
    __builtin_prefetch(particle);
}
// The same for walks whose motions also read the per-particle data of the systems (the
// timer, the offset, the trail position), which fill the block's second line.
inline void EffectPrefetchParticleData(const EffectParticle* particle) {
    __builtin_prefetch(particle);
    __builtin_prefetch(reinterpret_cast<const char*>(particle) + 64);
}
// A zeroed particle block whose first bytes (the fields an update touches) start a cache
// line; null when memory runs out. Blocks are freed by EffectFreeParticle alone.
EffectParticle* EffectAllocParticle();
void EffectFreeParticle(EffectParticle* particle);
// Closes the empty (null) slots of the list from index first on, keeping the order of the
// particles left.
void EffectCloseParticleGaps(PointerArray<EffectParticle*>* list, int first);

// Visits the particles from the last to the first, as a loop that removes as it goes
// would; keep(particle) false frees the particle. The ones kept stay in their order and
// the list is closed up once at the end, not at every removal. keep may append particles
// to the list: they are not visited.
// With wholeParticle the look-ahead brings in the second line of each block as well.
template <bool wholeParticle = false, typename Keep>
void EffectSweepParticles(PointerArray<EffectParticle*>* list, Keep keep) {
    int firstGap = list->count;
    for (int i = list->count - 1; i >= 0; --i) {
        if (i >= EFFECT_PREFETCH_AHEAD) {
            if (wholeParticle)
                EffectPrefetchParticleData(list->data[i - EFFECT_PREFETCH_AHEAD]);
            else
                EffectPrefetchParticle(list->data[i - EFFECT_PREFETCH_AHEAD]);
        }
        EffectParticle* particle = list->data[i];
        if (keep(particle)) continue;
        EffectFreeParticle(particle);
        list->data[i] = nullptr;
        firstGap = i;
    }
    if (firstGap < list->count) EffectCloseParticleGaps(list, firstGap);
}

struct EffectColour3 {
    int16_t red, green, blue;
};
struct EffectRGB {
    uint8_t red, green, blue;
};
struct WheelSide {
    int8_t side;  // -1 left, +1 right
    int8_t axle;  // 1 front, 2 rear
};

class EffectSystem {
public:
    explicit EffectSystem(SCENE* scene);
    // Frees the particles and buffers; the texture belongs to the texture-set table.
    virtual ~EffectSystem();
    EffectSystem(const EffectSystem&) = delete;
    EffectSystem& operator=(const EffectSystem&) = delete;

    // Systems come from the engine's allocator, as the particles do.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Spawn slots: each override gives its arguments a meaning; the base does nothing.
    virtual int Spawn0(EffectArg a, EffectArg b, EffectArg c, EffectArg d, EffectArg e, EffectArg f);
    virtual int Spawn1(EffectArg a, EffectArg b, EffectArg c, EffectArg d, EffectArg e, EffectArg f);
    virtual int Spawn2(EffectArg a, EffectArg b, EffectArg c, EffectArg d);
    virtual int Spawn3(EffectArg a, EffectArg b, EffectArg c, EffectArg d);
    virtual int Spawn4(EffectArg a, EffectArg b, EffectArg c);
    virtual int Spawn5(EffectArg a, EffectArg b);
    virtual int Spawn6(EffectArg a, EffectArg b);
    virtual int Spawn7(EffectArg a, EffectArg b, EffectArg c, EffectArg d, EffectArg e);
    virtual int Spawn8(EffectArg a, EffectArg b, EffectArg c);
    virtual int Spawn9(EffectArg a, EffectArg b, EffectArg c);
    virtual int Spawn10(EffectArg a, EffectArg b);
    virtual int Spawn11(EffectArg a, EffectArg b, EffectArg c);
    virtual int Spawn12(EffectArg a);
    virtual int Spawn13(EffectArg a, EffectArg b);
    virtual int Spawn14(EffectArg a);
    virtual int Spawn15(EffectArg a);
    virtual int Spawn16(EffectArg a, EffectArg b);
    virtual int Spawn17(EffectArg a, EffectArg b);
    virtual int Spawn18(EffectArg a);
    virtual int Spawn19(EffectArg a);
    virtual int Spawn20(EffectArg a);
    virtual int Spawn21(EffectArg a);
    virtual int Command22();
    virtual int Update(float dt);
    virtual int Clear();
    // Draws the first drawCount particles as camera-facing quads: 1 when it drew (or
    // the batch was refused), 0 with no buffers or nothing to draw.
    virtual int Render();
    virtual int DrawScreenQuad(float x0, float y0, float x1, float y1, float z, float recipW, float t);
    virtual int FreeBuffers();
    virtual int DestroyParticles();

    // (Re)creates the buffers for capacity particles, quads or triangles. On failure every
    // particle is freed, the counts become 0 and the result is 0.
    int AllocBuffers(int quads);
    // Atlas texture coordinates into the first drawCount quads or triangles, from each
    // particle's cell or the system's.
    void ApplyCellUVs(int perParticle);
    void ApplyCellUVsTri(int perParticle);
    // Buffers sized to the live particles with each particle's own texture coordinates.
    int RebuildQuadsFromParticles();
    int RebuildTrianglesFromParticles();
    // Every filled quad gets (u, v), (u, 1 - v), (1 - u, 1 - v), (1 - u, v).
    void SetQuadUVRange(float u, float v);
    // The same for the quads first to count - 1 alone.
    void SetQuadUVRangeFrom(int first, int count, float u, float v);
    // The ground below a point within one unit up or down; groundPoint is one unit above
    // the point when nothing is there. Returns &groundPoint.
    RwV3d* ProbeGround(const RwV3d* point);
    int SampleMaterialColour(int materialIndex);
    int SampleBodyColour(RwClump* clump);

    // A new particle appended to particles, zeroed; null at EFFECT_MAX_PARTICLES or when
    // memory runs out (the spawn then stops with 0).
    EffectParticle* NewParticle();
    // ftol(spawnCount x gParticleDensity).
    int BurstCount() const;
    // The shared update: ages, fades, moves and grows the particles, drops the dead ones,
    // grows the buffers and writes the system's cell. A system with a motion of its own
    // passes it as move, which then replaces the move and the growth. Returns 1.
    using ParticleMove = void (*)(EffectSystem* system, EffectParticle* particle, float dt);
    int StandardUpdate(float dt, ParticleMove move = nullptr);
    // The same with a motion given as a lambda, which the walk then calls directly;
    // wholeParticle false when the motion reads only the block's first line.
    template <bool wholeParticle = true, typename Move>
    int StandardUpdate(float dt, Move move);
    // True when the point lies less than one unit behind the game camera (or there is no
    // camera).
    bool IsInFrontOfCamera(const RwV3d* point) const;
    // The closing step of spawns and updates: drawCount = the particle count, the buffers
    // grown to it with headroom, the atlas cells written (each particle's own when
    // perParticle is set). 0 when the buffers could not be grown.
    int BufferStep(int perParticle);
    // Removes and frees the particle at index i.
    void RemoveParticle(int i);
    // Ages the particle at index i by dt: the particle, or null once its life has run out
    // (it is then removed and freed).
    EffectParticle* AgedParticle(int i, float dt);

    RwTexture* texture = nullptr;
    RwRaster* raster = nullptr;
    RwMatrix workMatrix = {};
    SCENE* scene = nullptr;
    uint8_t optionByte = 0;
    float sizeScale = 1.0f;
    RwIm3DVertex* vertices = nullptr;
    uint16_t* indices = nullptr;
    int16_t drawCount = 0;
    int16_t capacity = 0;
    uint8_t startAlpha = 255;
    uint8_t endAlpha = 0;
    uint8_t spawnCount = 1;
    float size = 1.0f;
    float growth = 0.0f;
    float lifeMax = 1.0f;
    float lifeMin = 1.0f;
    float inheritVelocity = 0.0f;
    float fadeTime = 0.0f;
    RwV3d velocityMax = {};
    RwV3d velocityMin = {};
    EffectColour3 startColour = {};
    EffectColour3 endColour = {};
    int16_t startGrey = 255;
    int16_t endGrey = 255;
    EffectRGBA colour = {255, 255, 255, 255};
    uint8_t auxByte = 0;
    PointerArray<EffectParticle*> particles{6};
    RwMatrix* spawnMatrix = nullptr;
    RwFrame* spawnFrame = nullptr;
    EffectRGB sampledColour = {};
    WheelSide wheelSides[4] = {};
    float extent[3] = {};
    RwV3d groundPoint = {};
    uint8_t cell = 0;

    // The leading quads of vertices that hold the atlas coordinates of one cell, written by
    // ApplyCellUVs for the whole system: a later call writes only the quads past them.
    // Every other writer of the buffers' coordinates forgets them.
    void ForgetCellUVs() { uvBuffer = nullptr; }
    RwIm3DVertex* uvBuffer = nullptr;
    int uvCount = 0;
    uint8_t uvCell = 0;

    // --- fxfire ---
    // Places a point onto the world: a line from start to start + 2 x step; the nearest
    // world triangle on it gives out = that point lifted 0.05 along the triangle's normal
    // and projectHit = 1; with none out = the line's end and projectHit = 0. Returns out.
    RwV3d* ProjectOntoWorld(RwV3d* out, const RwV3d* start, const RwV3d* step);
    int32_t projectHit = 0;
};

// Shared pieces of the particle batches, for the systems and the particle definitions.
constexpr int EFFECT_QUAD_VERTICES = 4;
constexpr int EFFECT_QUAD_INDICES = 6;
constexpr int EFFECT_LINE_VERTICES = 2;
constexpr int EFFECT_BUFFER_HEADROOM = 10;
// Primitive shape of a batch's buffers.
enum EffectBufferShape { EFFECT_BUFFERS_TRIANGLES = 0, EFFECT_BUFFERS_QUADS = 1, EFFECT_BUFFERS_LINES = 2 };
// Vertex colour word: alpha << 24 | red << 16 | green << 8 | blue.
uint32_t EffectPackColour(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue);
// Truncation toward zero that never overflows: NaN gives 0, out-of-range values saturate.
inline int EffectTruncate(float value) {
    if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0f) return INT32_MAX;
    return static_cast<int>(value);
}
template <bool wholeParticle, typename Move>
int EffectSystem::StandardUpdate(float dt, Move move) {
    drawCount = 0;
    const float ratioBase = lifeMax > 0.0f ? lifeMax : 1.0f;
    const float alphaRange = static_cast<float>(static_cast<int>(startAlpha) - endAlpha);
    const uint8_t endAlphaByte = endAlpha;
    int16_t drawn = 0;
    EffectSweepParticles<wholeParticle>(&particles, [&](EffectParticle* particle) {
        particle->life -= dt;
        if (particle->life <= 0.0f) return false;
        ++drawn;
        particle->alpha =
            static_cast<uint8_t>(endAlphaByte + EffectTruncate(alphaRange * (particle->life / ratioBase)));
        move(this, particle, dt);
        return true;
    });
    drawCount = drawn;
    BufferStep(0);
    return 1;
}

// (Re)allocates vertices and indices for n primitives of the shape (zeroed vertices, the
// indices filled). On failure both are null and the result is 0.
int EffectBuffersAlloc(RwIm3DVertex** vertices, uint16_t** indices, int n, int shape);
void EffectBuffersFree(RwIm3DVertex** vertices, uint16_t** indices);
// The texture coordinates of one atlas cell (0 to 15) into a quad's four vertices.
void EffectWriteQuadCell(RwIm3DVertex* quad, int cell);
// A camera-facing quad of the particle in its billboard set.
void EffectWriteBillboardQuad(RwIm3DVertex* quad, const EffectParticle* particle);
// The camera-facing quads of count particles, one after another.
void EffectWriteBillboardQuads(RwIm3DVertex* quads, EffectParticle* const* particles, int count);
// Transforms and draws count quads as one indexed triangle list.
void EffectDrawQuadBatch(RwIm3DVertex* vertices, uint16_t* indices, int count);

// The nearest hit of a line query: the smallest distance (starting at 1.0, the end of the
// line) with the triangle's point and normal; the shared callback of the effects' queries.
struct ClosestHit {
    float distance;
    RwV3d point;
    RwV3d normal;
};
RwIntersection* ClosestHitCallback(RwIntersection* intersection, RwWorldSector* sector, RwCollTriangle* triangle,
                                   float distance, void* data);

// The first atomic of the clump whose frame's first user-data string equals the name
// (both compared in lower case; the name is cut at 255 characters). Null when none.
RwAtomic* FindAtomicByUserName(RwClump* clump, const char* name);
