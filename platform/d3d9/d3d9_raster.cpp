// The rasterizer's entry: a batch holds one draw's state and primitives, sets
// them up, bins them to the bands of the worker threads and draws them,
// choosing for each primitive the specialised loop or the general pipeline.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/d3d9/d3d9_raster_local.h"
#include "platform/d3d9/d3d9_raster_rect.h"
#include "platform/d3d9/d3d9_raster_setup_local.h"

namespace swd3d {

#if defined(__SSE2__)
constinit thread_local RasterPacket* t_rasterPacket = nullptr;
#endif

namespace {

// Batches of at least this many primitives are binned in parts on every
// thread when the workers are free.
constexpr size_t kRasterParallelPrims = 4096;

// A thread's room for drawing a batch: the triangle it draws, and its copy
// of the batch's loop context.
struct RasterScratch {
    PrimSetup tri{};
#if defined(__SSE2__)
    QuadContext qc;
    bool qcCopied = false;  // qc holds the batch's context (copied once per band or launch)
    RasterPacket packet;
#endif
};

// The calling thread's room for drawing a batch, its context not yet copied
// from the batch (a thread draws one batch at a time).
RasterScratch& ThreadScratch() {
    static thread_local RasterScratch scratch;
#if defined(__SSE2__)
    scratch.qcCopied = false;
#endif
    return scratch;
}

}  // namespace

struct RasterBatch {
    RasterSetup setup;
    std::vector<RasterPrim> prims;
    RasterVertices verts;
    // Per triangle, when binned: its fixed-point corners and bounds (the rows
    // it reaches). (Next to the primitives and vertices, on one cache line
    // with them: a worker asks for all three ahead of drawing the batch.)
    bool binned = false;  // fixed[] holds the triangles' corners and bounds
    std::vector<TriangleFixed> fixed;
    // Worked out by RasterBatchPrepare.
    bool empty = true;
    AttrUse use;
    SetupPlan planes;             // the planes set-up makes
    std::vector<PrimSetup> tris;  // set up ahead, while the workers draw the previous batch
    std::vector<uint8_t> ok;
    bool derivatives = false;
    std::optional<PixelPipeline> pipe;
    FastPlan plan;
    bool fast = false;
    bool threaded = false;
    // Not threaded and set up while drawn, each triangle in scratch: when no
    // workers draw meanwhile there is nothing to overlap the set-up with.
    bool deferred = false;
    bool fixedGiven = false;  // so do they for the next launch (RasterBatchSetFixedGiven)
#if defined(__SSE2__)
    QuadBatch quad;  // when fast
#endif
    int bandCount = 1;
    std::vector<std::vector<uint32_t>> bins;  // per band, the primitives that reach its rows
    // A queued batch's lists of the triangles that reach each band's rows
    // (RasterBatchPrepareBands), for this many bands (0: it has none, and
    // each band walks every primitive).
    struct BandList {
        std::unique_ptr<uint32_t[]> at;
        uint32_t count = 0, room = 0;
        // Room for n entries; what the list holds is dropped.
        void Room(uint32_t n) {
            count = 0;
            if (room >= n) return;
            room = std::max(n, room * 2);
            at.reset(new uint32_t[room]);
        }
        void Push(uint32_t i) {
            if (count == room) {
                std::unique_ptr<uint32_t[]> grown(new uint32_t[room * 2 + 64]);
                std::copy_n(at.get(), count, grown.get());
                at.swap(grown);
                room = room * 2 + 64;
            }
            at[count++] = i;
        }
    };
    std::vector<BandList> lists;
    int listBands = 0;
    // Binning in parts: per part, its work and its primitives per band.
    std::vector<int64_t> partWork;
    std::vector<std::vector<std::vector<uint32_t>>> partBins;
    std::function<void(int, int)> job;
    // A job over rows in place of the draw, and whether the queue runs the
    // batch only after every band has caught up (RasterBatchSetRows).
    std::function<void(int, int)> rows;
    bool afterAll = false;

    // Draws a set-up triangle on the band's rows.
    void DrawSetUp(const PrimSetup& t, int band, int bands, RasterScratch* scratch) const {
#if defined(__SSE2__)
        if (fast) {
            if (!scratch->qcCopied) {
                scratch->qc = quad.qc;
                scratch->qcCopied = true;
            }
            return DrawTriangleQuad(t, quad, &scratch->qc, band, bands);
        }
#else
        (void)scratch;
        if (fast) return DrawTriangleFast(t, setup, use, plan, band, bands);
#endif
        DrawTriangle(t, setup, use, *pipe, band, bands, derivatives);
    }

#if defined(SWD3D_HAVE_AVX2)
    // Draws the band's list (or, without one, every primitive that reaches
    // the band's rows) as Draw does, but for the triangles at most a packet
    // wide, whose planes are set up sixteen at a time (DrawGroupedBand).
    void DrawGrouped(const BandList* list, int band, int bands, RasterScratch* scratch) const {
        if (!scratch->qcCopied) {
            scratch->qc = quad.qc;
            scratch->qcCopied = true;
        }
        const uint32_t count = list ? list->count : static_cast<uint32_t>(prims.size());
        GroupedBand g{prims.data(), &verts, fixed.data(), list ? list->at.get() : nullptr,
                      count,        &quad,  &scratch->qc, band,
                      bands,        {}};
        LoopTargetInit(setup, &g.tg);
        struct Other {
            const RasterBatch* b;
            int band, bands;
            RasterScratch* scratch;
        } other{this, band, bands, scratch};
        DrawGroupedBand(
            g,
            [](const void* context, uint32_t i) {
                const Other& o = *static_cast<const Other*>(context);
                const RasterBatch& b = *o.b;
                if (b.prims[i].kind != 3)
                    b.Draw(i, o.band, o.bands, o.scratch);
                else if (SetupFromFixed(b.prims[i], b.verts, b.setup, b.use, b.planes, b.fixed[i], &o.scratch->tri))
                    b.DrawSetUp(o.scratch->tri, o.band, o.bands, o.scratch);
            },
            &other);
    }
#endif

    // Draws primitive i on the band's rows; scratch is the calling thread's.
    // kListed: i is a triangle of the band's list (RasterBatchPrepareBands),
    // binned and drawn as it is set up, known to reach the band's rows.
    template <bool kListed = false>
    void Draw(size_t i, int band, int bands, RasterScratch* scratch) const {
        const RasterPrim& p = prims[i];
        if constexpr (kListed) {
#if defined(__SSE2__)
            if (fast && DrawRectanglePair({prims, verts, setup, use, planes, fixed.data(), quad}, i, band, bands,
                                          &scratch->qc, &scratch->qcCopied))
                return;
#endif
            // (Set up in place: the bands set their triangles up one after
            // the other, with the batch's values at hand.)
            if (SetupFromFixed(p, verts, setup, use, planes, fixed[i], &scratch->tri))
                DrawSetUp(scratch->tri, band, bands, scratch);
            return;
        }
        switch (p.kind) {
        case 3:
#if defined(__SSE2__)
            // --- hud: a screen-aligned quad's two triangles drawn as one rectangle ---
            if (fast && DrawRectanglePair({prims, verts, setup, use, planes, binned ? fixed.data() : nullptr, quad}, i,
                                          band, bands, &scratch->qc, &scratch->qcCopied))
                break;
#endif
            if (!threaded) {
                // Set up by RasterBatchPrepare, or here when deferred.
                if (!deferred) {
                    DrawSetUp(tris[i], band, bands, scratch);
                } else if (binned) {
                    // Drawn by bands (RasterBatchDrawBand): a triangle none
                    // of whose rows are the band's is not set up.
                    if (ReachesBand(fixed[i], band, bands) &&
                        SetupTriangle(p, verts, setup, use, planes, fixed[i], &scratch->tri))
                        DrawSetUp(scratch->tri, band, bands, scratch);
                } else if (TriangleFixed f; TriangleFixedBounds(p, verts, setup, &f) &&
                                            SetupFromFixed(p, verts, setup, use, planes, f, &scratch->tri)) {
                    DrawSetUp(scratch->tri, band, bands, scratch);
                }
            } else if (SetupTriangle(p, verts, setup, use, planes, fixed[i], &scratch->tri)) {
                // Each band that the triangle reaches sets it up for itself
                // (the same set-up gives the same planes): sharing one
                // set-up cost more in claims, waits and memory moved between
                // the threads than the set-up itself.
                DrawSetUp(scratch->tri, band, bands, scratch);
            }
            break;
        case 2:
            RasterPacketSettle();
            DrawLine(p, verts, setup, use, *pipe, band, bands);
            break;
        default:
            RasterPacketSettle();
            DrawPoint(p, verts, setup, use, *pipe, band, bands);
            break;
        }
    }
};

// While it lives, the batch's small triangles drawn by the calling thread
// share vectors (RasterPacket), where the batch's loop allows it.
class PacketScope {
public:
    PacketScope(const RasterBatch* b, RasterScratch* scratch) {
#if defined(__SSE2__)
        if (b->fast && b->quad.packs) t_rasterPacket = &scratch->packet;
#else
        (void)b, (void)scratch;
#endif
    }
    ~PacketScope() {
#if defined(__SSE2__)
        RasterPacketSettle();
        t_rasterPacket = nullptr;
#endif
    }
    PacketScope(const PacketScope&) = delete;
    PacketScope& operator=(const PacketScope&) = delete;
};

void RasterBatchDeleter::operator()(RasterBatch* batch) const { delete batch; }

std::unique_ptr<RasterBatch, RasterBatchDeleter> RasterBatchCreate() {
    std::unique_ptr<RasterBatch, RasterBatchDeleter> batch(new RasterBatch);
    RasterBatch* b = batch.get();
    b->job = [b](int band, int bands) {
        RasterScratch& scratch = ThreadScratch();
        PacketScope packets(b, &scratch);
        for (uint32_t i : b->bins[band])
            b->Draw(i, band, bands, &scratch);
    };
    return batch;
}

RasterSetup& RasterBatchSetup(RasterBatch* batch) { return batch->setup; }

std::vector<RasterPrim>& RasterBatchPrims(RasterBatch* batch) { return batch->prims; }

RasterVertices& RasterBatchVertices(RasterBatch* batch) { return batch->verts; }

std::vector<TriangleFixed>& RasterBatchFixed(RasterBatch* batch) { return batch->fixed; }

size_t RasterBatchRoom(const RasterBatch* batch) { return batch->verts.data.capacity() * sizeof(float); }

void RasterBatchSwapRoom(RasterBatch* a, RasterBatch* b) {
    a->verts.data.swap(b->verts.data);
    a->prims.swap(b->prims);
    a->fixed.swap(b->fixed);
}

namespace {

// *to = from where from's stages from `used` on and to's from `dirty` on hold
// their defaults: copies the fields around the stages and from's first
// `used` stages, and puts to's stages from `used` to `dirty` back to theirs.
void RasterSetupCopy(RasterSetup* to, const RasterSetup& from, int used, int dirty) {
    used = std::clamp(used, 0, 8);
    dirty = std::clamp(dirty, 0, 8);
    std::memcpy(static_cast<void*>(to), &from, offsetof(RasterSetup, stages) + sizeof(StageSetup) * used);
    for (int st = used; st < dirty; ++st)
        to->stages[st] = StageSetup{};
    std::memcpy(static_cast<void*>(&to->ps), &from.ps, sizeof(RasterSetup) - offsetof(RasterSetup, ps));
}

}  // namespace

void RasterSetupReset(RasterSetup* s, int cleanFrom) {
    static const RasterSetup kDefault{};
    RasterSetupCopy(s, kDefault, 0, cleanFrom);
}

void RasterSetupAssign(RasterSetup* to, const RasterSetup& from) {
    RasterSetupCopy(to, from, from.stageCount, to->stageCount);
}

void RasterBatchPrefetch(const RasterBatch* batch) {
    auto lines = [](const void* data, size_t bytes) {
        const char* p = static_cast<const char*>(data);
        for (size_t o = 0; o < bytes; o += 64)
            __builtin_prefetch(p + o, 0, 3);
    };
    // The lines that say where the rest lies first, so that their loads below
    // wait for memory together.
    __builtin_prefetch(&batch->prims, 0, 3);
    __builtin_prefetch(&batch->fixed, 0, 3);
    const size_t stages = static_cast<size_t>(std::clamp(batch->setup.stageCount, 0, 8));
    lines(&batch->setup, offsetof(RasterSetup, stages) + sizeof(StageSetup) * stages);
    lines(batch->prims.data(), batch->prims.size() * sizeof(RasterPrim));
    lines(batch->verts.data.data(), batch->verts.data.size() * sizeof(float));
    if (batch->binned) lines(batch->fixed.data(), batch->prims.size() * sizeof(TriangleFixed));
}

namespace {

// The fixed-point corners and bounds and the work (pixels in the bounds) of
// primitives [from, to).
int64_t RasterBatchRows(RasterBatch* b, size_t from, size_t to) {
    const RasterSetup& setup = b->setup;
    int64_t work = 0;
    for (size_t i = from; i < to; ++i) {
        if (b->prims[i].kind == 3) {
            TriangleFixed& f = b->fixed[i];
            b->ok[i] = TriangleFixedBounds(b->prims[i], b->verts, setup, &f);
            if (b->ok[i]) work += static_cast<int64_t>(f.maxX - f.minX + 1) * (f.maxY - f.minY + 1);
        } else {
            b->ok[i] = 1;
            work += 16;
        }
    }
    return work;
}

// Adds primitives [from, to) to the bins of the bands their rows reach, in order.
void RasterBatchBin(RasterBatch* b, size_t from, size_t to, std::vector<uint32_t>* bins, int bandCount) {
    for (size_t i = from; i < to; ++i) {
        if (!b->ok[i]) continue;
        int first = 0, strips = bandCount;
        if (b->prims[i].kind == 3) {
            first = StripOf(b->fixed[i].minY, bandCount);
            strips = std::min(StripOf(b->fixed[i].maxY, bandCount) - first + 1, bandCount);
        }
        for (int k = 0; k < strips; ++k)
            bins[(first + k) % bandCount].push_back(static_cast<uint32_t>(i));
    }
}

}  // namespace

void RasterBatchPrepare(RasterBatch* b, RasterWorkers* workers, bool workersFree) {
    const RasterSetup& setup = b->setup;
    const size_t count = b->prims.size();
    b->rows = nullptr;
    b->afterAll = false;
    b->listBands = 0;
    b->empty = count == 0 || setup.clipX0 >= setup.clipX1 || setup.clipY0 >= setup.clipY1;
    if (b->empty) return;
    b->use = UsedAttributes(setup);
    // Rows first: the set-up itself is left to the bands when threaded.
    // Several bands per thread keep the threads busy to the end. Without
    // parallel workers the batch is drawn here and needs no rows: set-up
    // alone says which triangles draw, and every one is tried.
    const bool parallel = workers && workers->Parallel();
    b->ok.assign(count, parallel ? 0 : 1);
    if (parallel && b->fixed.size() < count) b->fixed.resize(count);
    const int bandCount = workers ? (workers->Count() + 1) * 8 : 1;
    int64_t work = 0;
    int parts = 0;
    if (workersFree && parallel && count >= kRasterParallelPrims) {
        // In parts on every thread, each with its own bins, joined in order
        // below (unused when the batch is drawn by the calling thread alone).
        parts = static_cast<int>(
            std::min<size_t>(count / (kRasterParallelPrims / 4), static_cast<size_t>(workers->Count() + 1) * 4));
        b->partWork.assign(static_cast<size_t>(parts), 0);
        if (static_cast<int>(b->partBins.size()) < parts) b->partBins.resize(static_cast<size_t>(parts));
        for (int part = 0; part < parts; ++part) {
            std::vector<std::vector<uint32_t>>& bins = b->partBins[static_cast<size_t>(part)];
            if (static_cast<int>(bins.size()) < bandCount) bins.resize(static_cast<size_t>(bandCount));
            for (int band = 0; band < bandCount; ++band)
                bins[static_cast<size_t>(band)].clear();
        }
        workers->Run(
            [b, count, bandCount](int part, int partCount) {
                const size_t from = count * part / partCount, to = count * (part + 1) / partCount;
                b->partWork[static_cast<size_t>(part)] = RasterBatchRows(b, from, to);
                RasterBatchBin(b, from, to, b->partBins[static_cast<size_t>(part)].data(), bandCount);
            },
            parts);
        for (int64_t w : b->partWork)
            work += w;
    } else if (parallel) {
        work = RasterBatchRows(b, 0, count);
    }
    // Texture-coordinate derivatives are only needed to choose a mip level or
    // between the magnification and minification filters.
    b->derivatives = false;
    for (int st = 0; st < setup.stageCount; ++st) {
        const SamplerState& ss = setup.stages[st].sampler;
        if (!setup.stages[st].hasTexture) continue;
        if (ss.cube || (ss.levelCount > 1 && ss.mipFilter != D3DTEXF_NONE) ||
            (ss.magFilter >= D3DTEXF_LINEAR) != (ss.minFilter >= D3DTEXF_LINEAR))
            b->derivatives = true;
    }
    b->pipe.emplace(setup, b->derivatives);
    b->fast = MakeFastPlan(setup, b->use, *b->pipe, &b->plan);
    b->planes = SetupPlanOf(setup, b->use, b->fast ? &b->plan : nullptr);
#if defined(__SSE2__)
    if (b->fast) QuadBatchOf(setup, b->use, b->plan, &b->quad);
#endif
    // Small draws are not worth waking the workers. Filling spans with one
    // colour costs so little per pixel that the threads' hand-over would cost
    // more than it saves.
    const FastPlan& plan = b->plan;
    bool fill = b->fast && plan.flat && !plan.fog && !setup.zEnable && !setup.blend;
    for (int st = 0; b->fast && st < plan.stageCount; ++st)
        fill &= !plan.stages[st].texture;
    b->threaded = parallel && work >= 4096 && !fill;
    b->binned = parallel;
    // Drawn here: set up now only to overlap the set-up with the workers'
    // drawing of the previous batch, otherwise while drawn, without storing
    // the triangles.
    b->deferred = !b->threaded && (!parallel || workersFree);
    if (b->deferred) return;
    if (!b->threaded) {
        if (b->tris.size() < count) b->tris.resize(count);
        for (size_t i = 0; i < count; ++i) {
            if (b->prims[i].kind != 3)
                b->ok[i] = 1;
            else if (b->ok[i])
                b->ok[i] = SetupTriangle(b->prims[i], b->verts, setup, b->use, b->planes, b->fixed[i], &b->tris[i]);
        }
        return;
    }
    // Each band gets the list of the primitives that reach its rows, in
    // submission order, so that it does not walk the others.
    b->bandCount = bandCount;
    if (static_cast<int>(b->bins.size()) < bandCount) b->bins.resize(bandCount);
    for (int band = 0; band < bandCount; ++band)
        b->bins[band].clear();
    if (!parts) {
        RasterBatchBin(b, 0, count, b->bins.data(), bandCount);
        return;
    }
    for (int band = 0; band < bandCount; ++band)
        for (int part = 0; part < parts; ++part) {
            const std::vector<uint32_t>& in = b->partBins[static_cast<size_t>(part)][static_cast<size_t>(band)];
            b->bins[band].insert(b->bins[band].end(), in.begin(), in.end());
        }
}

void RasterBatchPrepareBands(RasterBatch* b, bool fixedGiven, int bands) {
    RasterBatchPrepare(b, nullptr, false);
    b->binned = fixedGiven && !b->empty;
    b->listBands = 0;
    // Two bands (two CPUs) pass over each other's triangles themselves: the
    // caller's time is what a frame waits for there, and a band's test of a
    // triangle's rows costs the frame less than the caller's sorting of them.
    if (!b->binned || bands <= 2) return;
    // Each band gets the list of the triangles that reach its rows, made
    // here while the caller has their rows in its cache: the band passes
    // over none of the others (nor reads their rows from the caller's CPU).
    if (static_cast<int>(b->lists.size()) < bands) b->lists.resize(static_cast<size_t>(bands));
    const TriangleFixed* fixed = b->fixed.data();
    const uint32_t count = static_cast<uint32_t>(b->prims.size());
    RasterBatch::BandList* lists = b->lists.data();
    for (int band = 0; band < bands; ++band)
        lists[band].Room(count / static_cast<uint32_t>(bands) + 64);
    for (uint32_t i = 0; i < count; ++i) {
        const int first = StripOf(fixed[i].minY, bands), last = StripOf(fixed[i].maxY, bands);
        if (last - first + 1 >= bands) {
            for (int band = 0; band < bands; ++band)
                lists[band].Push(i);
            continue;
        }
        for (int strip = first; strip <= last; ++strip)
            lists[StripBand(strip, bands)].Push(i);
    }
    b->listBands = bands;
}

void RasterBatchSetFixedGiven(RasterBatch* b, bool given) { b->fixedGiven = given; }

bool RasterBatchLaunch(RasterBatch* b, RasterWorkers* workers) {
    if (b->empty) {
        b->fixedGiven = false;
        return false;
    }
    if (b->threaded && workers) {
        b->fixedGiven = false;
        workers->Start(b->job, b->bandCount);
        return true;
    }
    RasterScratch& scratch = ThreadScratch();
    PacketScope packets(b, &scratch);
#if defined(SWD3D_HAVE_AVX2)
    if (b->fast && b->quad.grouped && t_rasterPacket && !b->binned && b->deferred) {
        // One band of every row: the triangles' rows are worked out first
        // (unless the assembly gave them), and one with none (rejected by its
        // bounds) reaches no band.
        if (!b->fixedGiven || b->fixed.size() < b->prims.size()) {
            b->fixed.resize(b->prims.size());
            for (size_t i = 0; i < b->prims.size(); ++i) {
                TriangleFixed& f = b->fixed[i];
                if (b->prims[i].kind == 3 && !TriangleFixedBounds(b->prims[i], b->verts, b->setup, &f)) {
                    f.minY = 1;
                    f.maxY = 0;
                }
            }
        }
        b->fixedGiven = false;
        b->DrawGrouped(nullptr, 0, 1, &scratch);
        return false;
    }
#endif
    b->fixedGiven = false;
    for (size_t i = 0; i < b->prims.size(); ++i)
        if (b->ok[i]) b->Draw(i, 0, 1, &scratch);
    return false;
}

void RasterBatchDrawBand(const RasterBatch* b, int band, int bands) {
    if (b->rows) return b->rows(band, bands);
    if (b->empty) return;
    RasterScratch& scratch = ThreadScratch();
    PacketScope packets(b, &scratch);
    if (b->listBands == bands) {
        const RasterBatch::BandList& list = b->lists[static_cast<size_t>(band)];
#if defined(SWD3D_HAVE_AVX2)
        if (b->fast && b->quad.grouped && t_rasterPacket) return b->DrawGrouped(&list, band, bands, &scratch);
#endif
        for (uint32_t k = 0; k < list.count; ++k)
            b->Draw<true>(list.at[k], band, bands, &scratch);
        return;
    }
#if defined(SWD3D_HAVE_AVX2)
    if (b->fast && b->quad.grouped && t_rasterPacket && b->binned && b->deferred)
        return b->DrawGrouped(nullptr, band, bands, &scratch);
#endif
    // Prepared without workers, every primitive is drawn: set-up alone says
    // which triangles draw.
    for (size_t i = 0; i < b->prims.size(); ++i)
        b->Draw(i, band, bands, &scratch);
}

void RasterBatchSetRows(RasterBatch* b, std::function<void(int, int)> rows, bool afterAll) {
    b->rows = std::move(rows);
    b->afterAll = afterAll;
}

void RasterBatchSetAfterAll(RasterBatch* b) { b->afterAll = true; }

bool RasterBatchAfterAll(const RasterBatch* b) { return b->afterAll; }

bool RasterRowInBand(int y, int band, int bands) { return RowInBand(y, band, bands); }

}  // namespace swd3d
