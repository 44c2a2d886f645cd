// The queue of small draws, drawn in order by a worker while the caller goes on.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/d3d9/d3d9_draw_local.h"

namespace swd3d {

// ---------------------------------------------------------------------------
// The queue of small draws

// Whether the drain job draws (D3D9TestSetQueueWorkers).
std::atomic<bool> g_queueWorkers{true};

// Queued draws are numbered from 1 in order; draw n has batch n % kSize. The
// caller prepares each draw before it queues it. The target's rows are dealt
// out to kBands bands (in strips, as for draws split over the workers); each
// band draws the queued draws in order, so that they reach the target in
// order, and one thread at a time holds a band. A job on the workers
// (`drain`) takes the band furthest behind in turn until none is left while
// the caller goes on processing the next draws; a caller that finds the queue
// full, or that must wait for it to be drawn, draws bands itself meanwhile.
// Anything else that draws or reads the targets finishes the queue first
// (FinishRaster).
struct Device::DrawQueue {
    static constexpr uint64_t kSize = 64;
    static constexpr int kBands = 2;
    std::unique_ptr<RasterBatch, RasterBatchDeleter> batches[kSize];
    std::atomic<uint64_t> published{0};  // the last draw queued
    // Per band, on a cache line of its own: the last draw it has drawn and
    // whether a thread holds it.
    struct alignas(64) Band {
        std::atomic<uint64_t> done{0};
        std::atomic<bool> held{false};
    };
    Band bands[kBands];
    // Set while a drain job runs (or is about to): the caller starts one
    // only after taking it from false.
    std::atomic<bool> draining{false};
    // The caller's own: what the workers run is the queue's drain job (not a
    // draw split into bands).
    bool active = false;
    std::function<void(int, int)> drain;

    DrawQueue() {
        for (auto& b : batches)
            b = RasterBatchCreate();
        drain = [this](int, int) {
            for (;;) {
                if (g_queueWorkers.load(std::memory_order_relaxed) && DrawBands(false)) continue;
                // Nothing this thread can take: the job ends unless a draw
                // came, or a band was let go, meanwhile and the caller has not
                // started a job for it.
                draining.store(false, std::memory_order_seq_cst);
                if (!Takeable() || !g_queueWorkers.load(std::memory_order_relaxed)) return;
                bool idle = false;
                if (!draining.compare_exchange_strong(idle, true, std::memory_order_seq_cst)) return;
            }
        };
    }

    // The last draw every band has drawn: its batches are free again.
    uint64_t Done() const {
        uint64_t least = bands[0].done.load(std::memory_order_acquire);
        for (int k = 1; k < kBands; ++k)
            least = std::min(least, bands[k].done.load(std::memory_order_acquire));
        return least;
    }

    // Whether some band that no thread holds has draws left.
    bool Takeable() const {
        const uint64_t last = published.load(std::memory_order_seq_cst);
        for (const Band& b : bands)
            if (!b.held.load(std::memory_order_seq_cst) && b.done.load(std::memory_order_acquire) < last) return true;
        return false;
    }

    // Takes the band furthest behind that no thread holds and draws its
    // queued draws in order until it has caught up, or (with `untilFree`)
    // until the batch of the next draw is free. False when no band could be
    // taken.
    bool DrawBands(bool untilFree) {
        const uint64_t last = published.load(std::memory_order_acquire);
        // Ordered by one reading of each band's progress: the bands move on
        // meanwhile, and a sort must compare values that stay put.
        uint64_t seen[kBands];
        int order[kBands];
        for (int k = 0; k < kBands; ++k) {
            seen[k] = bands[k].done.load(std::memory_order_relaxed);
            order[k] = k;
        }
        std::sort(order, order + kBands, [&](int x, int y) { return seen[x] < seen[y]; });
        for (int k : order) {
            Band& band = bands[k];
            if (band.done.load(std::memory_order_acquire) >= last) continue;
            if (band.held.load(std::memory_order_relaxed) || band.held.exchange(true, std::memory_order_acq_rel))
                continue;
            for (;;) {
                const uint64_t next = band.done.load(std::memory_order_relaxed) + 1;
                if (next > published.load(std::memory_order_acquire)) break;
                // A draw that reads what other bands write waits for them:
                // the band is let go meanwhile, for the thread that takes
                // the band furthest behind.
                if (RasterBatchAfterAll(batches[next % kSize].get()) && Done() + 1 < next) break;
                // The next draw's state, primitives and vertices were written
                // on the caller's CPU: fetched while this one is drawn.
                if (next + 1 <= published.load(std::memory_order_acquire))
                    RasterBatchPrefetch(batches[(next + 1) % kSize].get());
                RasterBatchDrawBand(batches[next % kSize].get(), k, kBands);
                band.done.store(next, std::memory_order_release);
                if (untilFree && Done() + kSize > published.load(std::memory_order_relaxed)) break;
            }
            band.held.store(false, std::memory_order_seq_cst);
            return true;
        }
        return false;
    }
};

// Whether a worker may still be drawing queued draws.
bool DrawQueueActive(const Device* d) { return d->queue_ && d->queue_->active; }

// The batch the next queued draw fills.
RasterBatch* DrawQueueBatch(Device* d) {
    if (!d->queue_) d->queue_ = std::make_shared<Device::DrawQueue>();
    Device::DrawQueue& q = *d->queue_;
    // A draw split into bands may still be drawn from any batch.
    if (d->drawing_ && !q.active) d->FinishRaster();
    const uint64_t next = q.published.load(std::memory_order_relaxed) + 1;
    // The batch is free once every band has drawn the draw kSize before this
    // one. Meanwhile the caller draws bands itself; when the workers hold
    // them all it polls a little while, then waits for the whole queue
    // (giving its CPU away while polling could cost it a whole time slice
    // when other processes want the CPU).
    auto slotFree = [&] { return q.Done() + Device::DrawQueue::kSize >= next; };
    if (q.active && !slotFree()) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        for (int i = 1; !slotFree(); ++i) {
            if (q.DrawBands(true)) {
                deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
                continue;
            }
            CpuPause();
            if ((i & 63) == 0 && std::chrono::steady_clock::now() >= deadline) {
                d->FinishRaster();
                break;
            }
        }
    }
    return q.batches[next % Device::DrawQueue::kSize].get();
}

namespace {

// Publishes the batch DrawQueueBatch gave, filled, to the queue's bands.
void DrawQueuePublish(Device* d) {
    Device::DrawQueue& q = *d->queue_;
    const uint64_t next = q.published.load(std::memory_order_relaxed) + 1;
    q.published.store(next, std::memory_order_seq_cst);
    // A running job sees the new draw: it reads the count after it lets go
    // of `draining` (both sequentially consistent), so a job found running
    // needs no locked exchange on a line the worker shares.
    bool idle = false;
    if (!q.draining.load(std::memory_order_seq_cst) &&
        q.draining.compare_exchange_strong(idle, true, std::memory_order_seq_cst)) {
        // No job is drawing the queue: the last one has returned or is about
        // to, and a new one takes over.
        d->workers_->Finish();
        d->workers_->Start(q.drain, 1);
    }
    q.active = true;
}

}  // namespace

// Queues the draw DrawQueueBatch gave the batch for; `fixedGiven` when the
// batch holds its triangles' rows (RasterBatchFixed); `afterAll` when it
// samples what other bands write (RasterBatchSetRows).
void DrawQueuePush(Device* d, bool fixedGiven, bool afterAll) {
    Device::DrawQueue& q = *d->queue_;
    if (d->drawing_ && !q.active) d->FinishRaster();
    const uint64_t next = q.published.load(std::memory_order_relaxed) + 1;
    RasterBatch* batch = q.batches[next % Device::DrawQueue::kSize].get();
    RasterBatchPrepareBands(batch, fixedGiven);
    if (afterAll) RasterBatchSetAfterAll(batch);
    DrawQueuePublish(d);
}

RasterBatch* DrawQueuePushRows(Device* d, std::function<void(int, int)> rows, bool afterAll) {
    RasterBatch* batch = DrawQueueBatch(d);
    RasterBatchSetRows(batch, std::move(rows), afterAll);
    DrawQueuePublish(d);
    return batch;
}

bool DrawQueueUsable(Device* d) {
    const int threads = ThreadCount();
    if (!d->workers_ || d->workers_->Count() != threads) {
        d->FinishRaster();
        d->workers_ = std::make_unique<RasterWorkers>(threads);
    }
    return d->workers_->Parallel();
}

void Device::NoteInFlight(RasterBatch* batch, Surface* const* written, int writtenCount, Surface* read) {
    drawing_ = batch;
    for (int i = 0; i < writtenCount; ++i)
        if (Surface* surface = written[i]) {
            surface->Bind();
            ++surface->pendingWrites_;
            drawingSurfaces_.push_back(surface);
        }
    if (read) {
        read->Bind();
        ++read->pendingReads_;
        drawingSources_.push_back(read);
    }
}

#if defined(__GNUC__) && !defined(__clang__)
// Inlining Unbind's `delete this` for a pixel shader, GCC sees the address of
// the shader's counted base (8 bytes into the object) handed to operator
// delete; the object goes through its virtual destructor, which deletes the
// whole block.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif
void Device::FinishDrawing() {
    ++rasterWaits_;
    // The caller draws bands of the queue too while it waits for it; once the
    // drain job has ended, what is left of the queue (bands that the job could
    // not take while the caller held them) is drawn here.
    if (queue_ && queue_->active) {
        while (queue_->DrawBands(false)) {
        }
    }
    workers_->Finish();
    if (queue_ && queue_->active) {
        while (queue_->DrawBands(false)) {
        }
        queue_->active = false;
    }
    drawing_ = nullptr;
    // Releasing the bindings may destroy what the application released meanwhile.
    std::vector<Surface*> surfaces, sources;
    std::vector<TextureBase*> textures;
    std::vector<PixelShader*> shaders;
    surfaces.swap(drawingSurfaces_);
    sources.swap(drawingSources_);
    textures.swap(drawingTextures_);
    shaders.swap(drawingPs_);
    for (Surface* surface : surfaces)
        surface->pendingWrites_ = 0;
    for (Surface* surface : sources)
        surface->pendingReads_ = 0;
    for (TextureBase* t : textures)
        t->pendingReads_ = 0;
    for (Surface* surface : surfaces)
        surface->Unbind();
    for (Surface* surface : sources)
        surface->Unbind();
    for (TextureBase* t : textures)
        t->Unbind();
    for (PixelShader* ps : shaders)
        ps->Unbind();
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace swd3d

void D3D9TestSetQueueWorkers(bool enable) { swd3d::g_queueWorkers = enable; }

int D3D9TestRasterWaits(IDirect3DDevice9* device) { return device ? swd3d::DeviceFrom(device)->rasterWaits_ : 0; }
