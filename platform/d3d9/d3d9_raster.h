// The rasterizer as the vertex stage sees it: the attribute slots of a
// vertex, the screen-space primitives and the state of one draw, the worker
// threads, and the batch that carries a draw to them. The stages behind it
// are in d3d9_raster*.cpp.
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/d3d9/d3d9_local.h"

namespace swd3d {

// Attribute slots of a processed vertex, interpolated across primitives.
enum : int {
    ATTR_DIFFUSE = 0,   // 4
    ATTR_SPECULAR = 4,  // 4
    ATTR_FOG = 8,       // 1
    ATTR_TEX = 9,       // 8 sets x 4
    ATTR_COUNT = 9 + 32,
};

// The fog factor at distance d for a fog mode (D3DFOG_LINEAR, EXP or EXP2;
// 1 for none): 1 keeps the colour, 0 gives the fog colour. Not clamped. The
// vertex stage computes it per vertex, the pixel pipeline per pixel from the
// depth (table fog). Linear vertex fog with FOGSTART equal to FOGEND fogs
// everything, whatever the distance (PixelFogFactor differs there).
inline float FogFactor(int mode, float d, float start, float end, float density) {
    switch (mode) {
    case D3DFOG_LINEAR: return end != start ? (end - d) / (end - start) : 0.0f;
    case D3DFOG_EXP: return std::exp(-density * d);
    case D3DFOG_EXP2: return std::exp(-(density * d) * (density * d));
    default: return 1;
    }
}

// The fog factor of table (per-pixel) fog: as FogFactor, except that linear fog
// with FOGSTART equal to FOGEND leaves what lies in front of the end unfogged
// and fogs the rest.
inline float PixelFogFactor(int mode, float d, float start, float end, float density) {
    if (mode == D3DFOG_LINEAR && end == start) return d < end ? 1.0f : 0.0f;
    return FogFactor(mode, d, start, end, density);
}

// A batch's vertices in screen space, ready for the rasterizer: `stride`
// floats each, x, y, z and 1/w, then only the attribute slots the draw's
// state reads, in the order RasterVertexSlots lists them.
struct RasterVertices {
    std::vector<float> data;
    int stride = 4;
    size_t Count() const { return data.size() / static_cast<size_t>(stride); }
    const float* operator[](uint32_t i) const { return data.data() + static_cast<size_t>(i) * stride; }
    float* operator[](uint32_t i) { return data.data() + static_cast<size_t>(i) * stride; }
    // Adds one vertex at the end and returns it (not filled in).
    float* Append() {
        data.resize(data.size() + static_cast<size_t>(stride));
        return data.data() + data.size() - stride;
    }
};

struct SamplerState {
    const DecodedLevel* levels[6][16] = {};  // [face][level]; face 0 for 2D textures
    int levelCount = 0;
    bool cube = false;
    int addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP, addressW = D3DTADDRESS_WRAP;
    int magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    float border[4] = {0, 0, 0, 0};
    int maxMipLevel = 0;
    float lodBias = 0;
};

struct StageSetup {
    int colorOp = D3DTOP_DISABLE, alphaOp = D3DTOP_DISABLE;
    DWORD colorArg[3] = {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT};  // arg0, arg1, arg2
    DWORD alphaArg[3] = {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT};
    DWORD resultArg = D3DTA_CURRENT;
    bool hasTexture = false;
    int texSet = 0;      // attribute set holding this stage's coordinates
    int coordCount = 2;  // 2 for 2D textures, 3 for cube maps
    bool projected = false;
    int projectComponent = 3;
    SamplerState sampler;
};

// Everything the rasterizer needs to know about one draw.
struct RasterSetup {
    Surface* rt = nullptr;
    Surface* ds = nullptr;
    int clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;  // pixel rectangle drawn into [x0, x1)
    bool zEnable = false, zWrite = false;
    int zFunc = D3DCMP_LESSEQUAL;
    bool alphaTest = false;
    int alphaFunc = D3DCMP_ALWAYS;
    int alphaRef = 0;
    bool blend = false;
    int srcBlend = D3DBLEND_ONE, dstBlend = D3DBLEND_ZERO, blendOp = D3DBLENDOP_ADD;
    bool separateAlpha = false;
    int srcBlendAlpha = D3DBLEND_ONE, dstBlendAlpha = D3DBLEND_ZERO, blendOpAlpha = D3DBLENDOP_ADD;
    float blendFactor[4] = {1, 1, 1, 1};
    bool fog = false;
    bool tableFog = false;  // per-pixel fog from depth; otherwise the interpolated vertex fog
    int fogMode = D3DFOG_NONE;
    bool fogUseW = false;
    float fogStart = 0, fogEnd = 1, fogDensity = 1;
    float fogColor[3] = {0, 0, 0};
    bool specular = false;
    bool flat = false;
    DWORD colorWrite = 0xF;
    float tfactor[4] = {1, 1, 1, 1};
    bool stencil = false;
    int stencilFunc = D3DCMP_ALWAYS, stencilFail = D3DSTENCILOP_KEEP, stencilZFail = D3DSTENCILOP_KEEP,
        stencilPass = D3DSTENCILOP_KEEP;
    DWORD stencilRef = 0, stencilMask = 0xFFFFFFFF, stencilWriteMask = 0xFFFFFFFF;
    bool twoSidedStencil = false;
    int ccwStencilFunc = D3DCMP_ALWAYS, ccwStencilFail = D3DSTENCILOP_KEEP, ccwStencilZFail = D3DSTENCILOP_KEEP,
        ccwStencilPass = D3DSTENCILOP_KEEP;
    int stageCount = 0;
    StageSetup stages[8];
    const PsProgram* ps = nullptr;
    float psConst[8][4] = {};
    bool anyTexture = false;
    bool fillWire = false, fillPoint = false;
    float pointSize = 1;
};

// *s = RasterSetup{} without rewriting the stages from `cleanFrom` on, which
// hold their defaults already (a RasterSetup's stages from its stageCount on
// do, unless writing it failed half-way).
void RasterSetupReset(RasterSetup* s, int cleanFrom);
// *to = from, copying only the stages in use: the stages of both from their
// stageCount on hold their defaults.
void RasterSetupAssign(RasterSetup* to, const RasterSetup& from);

// One primitive queued for the rasterizer: its vertices are indices into the
// batch's vertices (RasterBatchVertices), which the vertex stage writes once
// however many primitives share them.
struct RasterPrim {
    uint32_t v[3];
    uint8_t kind;  // 3 triangle, 2 line, 1 point
    bool backFacing;
    float pointSize;
};

// ---------------------------------------------------------------------------
// Worker threads that rasterize bands of rows. Each pixel belongs to exactly
// one band, and within a band primitives are drawn in submission order, so
// the frame does not depend on the number of threads.

// Tells the processor that the thread is polling a flag another thread sets.
inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

class RasterWorkers {
public:
    explicit RasterWorkers(int count);
    ~RasterWorkers();
    int Count() const { return count_; }
    // The workers that take part: at most one per CPU besides the caller's.
    int Threads() const;
    // True when there are workers and the process may run on more than one
    // CPU: workers sharing the caller's only CPU cost more in hand-over than
    // they save.
    bool Parallel() const { return Count() > 0 && cpus_ > 1; }
    // Runs job(band, bandCount) for every band on the workers and the caller, and waits.
    void Run(const std::function<void(int, int)>& job, int bandCount);
    // Run in two halves: Start hands the bands to the workers and returns at
    // once; Finish draws the bands no worker has taken yet and waits for the
    // rest. The job must stay alive until Finish returns.
    void Start(const std::function<void(int, int)>& job, int bandCount);
    void Finish();
    // True while a started job has bands that no thread has taken yet (the
    // caller's view; false once Finish has returned).
    bool Unclaimed() const;

private:
    void Loop(int index);
    // Runs bands of generation `generation` until none is left.
    void Drain(const std::function<void(int, int)>* job, uint32_t generation, int bandCount);
    // The generation in the high half, the next free band in the low half: a
    // worker that wakes after its draw has finished finds nothing to claim.
    std::atomic<uint64_t> claim_{0};
    std::atomic<int> finished_{0};
    int bandCount_ = 1;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int, int)>* job_ = nullptr;
    uint32_t generation_ = 0;
    bool running_ = false;  // started and not yet finished (the caller's own flag)
    bool quit_ = false;
    int cpus_ = 1;  // CPUs the process may run on, when the workers were made
    // The threads asked for: set before the first starts, as they read it
    // while threads_ still grows.
    int count_ = 0;
};

// One draw for the rasterizer: its state, its primitives
// and what the rasterizer works out from them. A batch started on the workers
// is drawn while the caller prepares the next one.
struct RasterBatch;
struct RasterBatchDeleter {
    void operator()(RasterBatch* batch) const;
};
std::unique_ptr<RasterBatch, RasterBatchDeleter> RasterBatchCreate();
RasterSetup& RasterBatchSetup(RasterBatch* batch);
std::vector<RasterPrim>& RasterBatchPrims(RasterBatch* batch);
// The vertices the primitives index.
RasterVertices& RasterBatchVertices(RasterBatch* batch);
// The bytes of vertices a batch holds room for.
size_t RasterBatchRoom(const RasterBatch* batch);
// Swaps the storage of two batches' vertices, primitives and triangle
// records (neither being drawn): a large draw takes over the room of one
// drawn before instead of allocating its own.
void RasterBatchSwapRoom(RasterBatch* a, RasterBatch* b);
// Asks the processor for the memory the drawing of a filled batch starts by
// reading (its state, primitives and vertices), ahead of the drawing.
void RasterBatchPrefetch(const RasterBatch* batch);
// The attribute slots a draw with this state reads, in the order its
// vertices hold them; returns how many (at most ATTR_COUNT).
int RasterVertexSlots(const RasterSetup& s, int* slots);
// A triangle's corners on the set-up's fixed-point grid (8 sub-pixel bits;
// the assembler keeps corners within 1e6 pixels, so they fit 32 bits) and the
// inclusive pixel rows and columns of the clip rectangle that can hold one of
// its pixels. False when there are none or its area there is zero: set-up
// rejects exactly these and binning skips them. Binning keeps the record, and
// the set-up of a binned triangle starts from it. (Targets are at most 16384
// pixels wide and high, so the rows and columns of one with pixels fit 16
// bits; those of one without are left unsaid.)
struct TriangleFixed {
    int32_t X[3], Y[3];
    int16_t minX, minY, maxX, maxY;
};
// Per primitive of the batch, its TriangleFixed record (RasterBatchPrepareBands).
std::vector<TriangleFixed>& RasterBatchFixed(RasterBatch* batch);
// Sets up and bins the primitives for the workers (none when null). When the
// workers are free (no batch of theirs is being drawn) a large batch is
// binned in parts on every thread.
void RasterBatchPrepare(RasterBatch* batch, RasterWorkers* workers, bool workersFree);
// Whether RasterBatchFixed holds the corners and bounds of every primitive
// of the batch (all of them triangles with pixels) for its next
// RasterBatchLaunch, which then starts from them.
void RasterBatchSetFixedGiven(RasterBatch* batch, bool given);
// Draws the prepared batch. When it is worth the workers it is started on them
// and true is returned: it is drawn once the workers' Finish returns.
// Otherwise it is drawn on the calling thread before this returns.
bool RasterBatchLaunch(RasterBatch* batch, RasterWorkers* workers);
// Prepares a batch to be drawn band by band by RasterBatchDrawBand. With
// `fixedGiven`, RasterBatchFixed holds every primitive's corners and bounds
// (all of them triangles with pixels), which the bands then start from, and
// each of `bands` bands gets the list of the triangles that reach its rows.
void RasterBatchPrepareBands(RasterBatch* batch, bool fixedGiven, int bands);
// Draws the rows of one band of a batch RasterBatchPrepareBands prepared, on
// the calling thread. Threads may draw different bands of one batch at once.
void RasterBatchDrawBand(const RasterBatch* batch, int band, int bands);
// Makes a batch of the queue a job over rows instead of a draw (a clear, a
// copy): RasterBatchDrawBand runs rows(band, bands), which writes only the
// rows of that band (RasterRowInBand). With `afterAll` a band of the queue
// runs the batch only once every band has drawn what was queued before it:
// the batch reads what other bands write (a copy's source, a texture drawn
// into). Preparing the batch as a draw again drops the job; a draw may be
// marked `afterAll` too (RasterBatchSetAfterAll, after preparing it).
void RasterBatchSetRows(RasterBatch* batch, std::function<void(int, int)> rows, bool afterAll);
void RasterBatchSetAfterAll(RasterBatch* batch);
bool RasterBatchAfterAll(const RasterBatch* batch);
// Whether row y belongs to the band of `bands` (rows are dealt out in strips).
bool RasterRowInBand(int y, int band, int bands);

}  // namespace swd3d
