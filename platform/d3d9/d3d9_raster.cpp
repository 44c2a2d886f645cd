// The rasterizer's entry: a batch holds one draw's state and primitives, sets
// them up, bins them to the bands of the worker threads and draws them,
// choosing for each primitive the specialised loop or the general pipeline.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

struct RasterBatch {
    RasterSetup setup;
    std::vector<RasterPrim> prims;
    // Worked out by RasterBatchPrepare.
    bool empty = true;
    AttrUse use;
    std::vector<PrimSetup> tris;
    std::vector<uint8_t> ok;
    bool derivatives = false;
    std::optional<PixelPipeline> pipe;
    FastPlan plan;
    bool fast = false;
    bool threaded = false;
    int bandCount = 1;
    std::vector<std::vector<uint32_t>> bins;  // per band, the primitives that reach its rows
    std::function<void(int, int)> job;

    void Draw(size_t i, int band, int bands) const {
        const RasterPrim& p = prims[i];
        switch (p.kind) {
        case 3:
#if defined(__SSE2__)
            if (fast) DrawTriangleQuad(tris[i], setup, use, plan, band, bands);
#else
            if (fast) DrawTriangleFast(tris[i], setup, use, plan, band, bands);
#endif
            else
                DrawTriangle(tris[i], setup, use, *pipe, band, bands, derivatives);
            break;
        case 2: DrawLine(p, setup, use, *pipe, band, bands); break;
        default: DrawPoint(p, setup, use, *pipe, band, bands); break;
        }
    }
};

void RasterBatchDeleter::operator()(RasterBatch* batch) const { delete batch; }

std::unique_ptr<RasterBatch, RasterBatchDeleter> RasterBatchCreate() {
    std::unique_ptr<RasterBatch, RasterBatchDeleter> batch(new RasterBatch);
    RasterBatch* b = batch.get();
    b->job = [b](int band, int bands) {
        for (uint32_t i : b->bins[band])
            b->Draw(i, band, bands);
    };
    return batch;
}

RasterSetup& RasterBatchSetup(RasterBatch* batch) { return batch->setup; }

std::vector<RasterPrim>& RasterBatchPrims(RasterBatch* batch) { return batch->prims; }

void RasterBatchPrepare(RasterBatch* b, const RasterWorkers* workers) {
    const RasterSetup& setup = b->setup;
    const size_t count = b->prims.size();
    b->empty = count == 0 || setup.clipX0 >= setup.clipX1 || setup.clipY0 >= setup.clipY1;
    if (b->empty) return;
    b->use = UsedAttributes(setup);
    if (b->tris.size() < count) b->tris.resize(count);
    b->ok.assign(count, 0);
    int64_t work = 0;
    for (size_t i = 0; i < count; ++i) {
        if (b->prims[i].kind == 3) {
            PrimSetup& t = b->tris[i];
            b->ok[i] = SetupTriangle(b->prims[i], setup, b->use, &t);
            if (b->ok[i]) work += static_cast<int64_t>(t.maxX - t.minX + 1) * (t.maxY - t.minY + 1);
        } else {
            b->ok[i] = 1;
            work += 16;
        }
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
    // Small draws are not worth waking the workers. Filling spans with one
    // colour costs so little per pixel that the threads' hand-over would cost
    // more than it saves.
    const FastPlan& plan = b->plan;
    bool fill = b->fast && plan.flat && !plan.fog && !setup.zEnable && !setup.blend;
    for (int st = 0; b->fast && st < plan.stageCount; ++st)
        fill &= !plan.stages[st].texture;
    b->threaded = workers && workers->Count() > 0 && work >= 4096 && !fill;
    if (!b->threaded) return;
    // Several bands per thread keep the threads busy to the end. Each band
    // gets the list of the primitives that reach its rows, in submission order,
    // so that it does not walk the others.
    const int bandCount = (workers->Count() + 1) * 8;
    b->bandCount = bandCount;
    if (static_cast<int>(b->bins.size()) < bandCount) b->bins.resize(bandCount);
    for (int band = 0; band < bandCount; ++band)
        b->bins[band].clear();
    for (size_t i = 0; i < count; ++i) {
        if (!b->ok[i]) continue;
        int first = 0, strips = bandCount;
        if (b->prims[i].kind == 3) {
            first = b->tris[i].minY / kStripRows;
            strips = std::min(b->tris[i].maxY / kStripRows - first + 1, bandCount);
        }
        for (int k = 0; k < strips; ++k)
            b->bins[(first + k) % bandCount].push_back(static_cast<uint32_t>(i));
    }
}

bool RasterBatchLaunch(RasterBatch* b, RasterWorkers* workers) {
    if (b->empty) return false;
    if (b->threaded && workers) {
        workers->Start(b->job, b->bandCount);
        return true;
    }
    for (size_t i = 0; i < b->prims.size(); ++i)
        if (b->ok[i]) b->Draw(i, 0, 1);
    return false;
}

}  // namespace swd3d
