// The queue of draws, drawn in order by the workers while the caller goes on.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/d3d9/d3d9_draw_local.h"

namespace swd3d {

// ---------------------------------------------------------------------------
// The queue of draws

namespace {

// A worker of the queue that finds nothing to draw polls this long before it
// sleeps: the caller's next draw usually comes sooner.
constexpr auto kQueueSpin = std::chrono::microseconds(100);

}  // namespace

// Whether the drain job draws (D3D9TestSetQueueWorkers).
std::atomic<bool> g_queueWorkers{true};

// Every draw goes through this queue while the workers run beside the
// caller: draws are numbered from 1 in order; draw n has batch n % kSize. The
// caller prepares each draw before it queues it. The target's rows are dealt
// out to `bandCount` bands (in strips, one band per thread that draws); each
// band draws the queued draws in order, so that they reach the target in
// order, and one thread at a time holds a band. While the queue is active a
// job on every worker (`drain`) takes the band furthest behind in turn; a
// worker that finds nothing to take polls a little while, then sleeps until
// the caller queues the next draw or closes the queue. The caller goes on
// processing the next draws meanwhile; when it finds the queue full, or must
// wait for it to be drawn, it draws bands itself. Anything else that draws or
// reads the targets finishes the queue first (FinishRaster).
struct Device::DrawQueue {
    static constexpr uint64_t kSize = 64;
    static constexpr int kMaxBands = 16;
    std::unique_ptr<RasterBatch, RasterBatchDeleter> batches[kSize];
    std::atomic<uint64_t> published{0};  // the last draw queued
    // Per band, on a cache line of its own: the last draw it has drawn and
    // whether a thread holds it.
    struct alignas(64) Band {
        std::atomic<uint64_t> done{0};
        std::atomic<bool> held{false};
    };
    Band bands[kMaxBands];
    // The bands the rows are dealt out to: set by the caller while the queue
    // is idle (every band has drawn every draw), read by the workers only
    // while it is active.
    std::atomic<int> bandCount{2};
    // Bumped (under sleepMutex) by the caller when it queues a draw while a
    // worker sleeps on `sleeping`, and when it closes the queue.
    alignas(64) std::atomic<uint32_t> wake{0};
    std::atomic<int> sleepers{0};
    std::mutex sleepMutex;
    std::condition_variable sleeping;
    // Set by the caller when it waits for the whole queue: the drain jobs end
    // once no band is left to take.
    std::atomic<bool> closing{false};
    // The caller's own: whether the drain jobs run on the workers.
    bool active = false;
    std::function<void(int, int)> drain;

    DrawQueue() {
        for (auto& b : batches)
            b = RasterBatchCreate();
        drain = [this](int, int) {
            for (;;) {
                if (g_queueWorkers.load(std::memory_order_relaxed) && DrawBands(false)) continue;
                if (closing.load(std::memory_order_acquire) || !g_queueWorkers.load(std::memory_order_relaxed)) {
                    if (!Takeable() || !g_queueWorkers.load(std::memory_order_relaxed)) return;
                    continue;
                }
                Idle();
            }
        };
    }

    // Nothing to take: polls for a while (the next draw usually comes within
    // microseconds), then sleeps until the caller queues a draw or closes the
    // queue. The caller queues a draw without a full barrier (which would
    // wait for all its pending stores): a worker that goes to sleep just as
    // a draw is queued may miss it and sleep on until the next draw or the
    // close wakes it. The close cannot be missed: either this thread counts
    // itself asleep before the caller looks for sleepers, or it sees
    // `closing` (both sequentially consistent). The caller never waits for a
    // sleeping worker: it draws what is left itself. A condition variable
    // rather than a wait on the atomic: the library's atomic wait was seen to
    // leave a notified worker asleep for many draws.
    void Idle() {
        const uint32_t seen = wake.load(std::memory_order_seq_cst);
        auto ready = [&] {
            return Takeable() || closing.load(std::memory_order_seq_cst) ||
                   wake.load(std::memory_order_seq_cst) != seen;
        };
        auto deadline = std::chrono::steady_clock::now() + kQueueSpin;
        for (int i = 1;; ++i) {
            if (ready()) return;
            CpuPause();
            if ((i & 63) == 0 && std::chrono::steady_clock::now() >= deadline) break;
        }
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        {
            std::unique_lock<std::mutex> lock(sleepMutex);
            while (!ready())
                sleeping.wait(lock);
        }
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }

    // Wakes the workers that sleep in Idle.
    void Wake() {
        if (sleepers.load(std::memory_order_seq_cst) == 0) return;
        {
            std::lock_guard<std::mutex> lock(sleepMutex);
            wake.fetch_add(1, std::memory_order_seq_cst);
        }
        sleeping.notify_all();
    }

    // The last draw every band has drawn: its batches are free again.
    uint64_t Done() const {
        const int count = bandCount.load(std::memory_order_relaxed);
        uint64_t least = bands[0].done.load(std::memory_order_acquire);
        for (int k = 1; k < count; ++k)
            least = std::min(least, bands[k].done.load(std::memory_order_acquire));
        return least;
    }

    // Whether some band that no thread holds has draws left.
    bool Takeable() const {
        const uint64_t last = published.load(std::memory_order_seq_cst);
        const int count = bandCount.load(std::memory_order_relaxed);
        for (int k = 0; k < count; ++k)
            if (const Band& b = bands[k];
                !b.held.load(std::memory_order_seq_cst) && b.done.load(std::memory_order_acquire) < last)
                return true;
        return false;
    }

    // Whether a band other than `self` that no thread holds has not drawn draw `at` yet.
    bool FreeBandBehind(int self, uint64_t at) const {
        const int count = bandCount.load(std::memory_order_relaxed);
        for (int j = 0; j < count; ++j)
            if (j != self && bands[j].done.load(std::memory_order_relaxed) < at &&
                !bands[j].held.load(std::memory_order_relaxed))
                return true;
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
        const int count = bandCount.load(std::memory_order_relaxed);
        uint64_t seen[kMaxBands];
        int order[kMaxBands];
        for (int k = 0; k < count; ++k) {
            seen[k] = bands[k].done.load(std::memory_order_relaxed);
            order[k] = k;
        }
        std::sort(order, order + count, [&](int x, int y) { return seen[x] < seen[y]; });
        for (int i = 0; i < count; ++i) {
            const int k = order[i];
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
                RasterBatchDrawBand(batches[next % kSize].get(), k, count);
                band.done.store(next, std::memory_order_release);
                if (untilFree && Done() + kSize > published.load(std::memory_order_relaxed)) break;
                // A band that no thread holds has fallen behind this one: it
                // is taken next, so that the bands move on together and the
                // threads that finish the queue share what is left of it
                // (rather than one thread drawing one band's backlog alone).
                if (FreeBandBehind(k, next)) break;
            }
            band.held.store(false, std::memory_order_seq_cst);
            return true;
        }
        return false;
    }
};

// Whether a worker may still be drawing queued draws.
bool DrawQueueActive(const Device* d) { return d->queue_ && d->queue_->active; }

// Whether some queued draw is not yet drawn by every band.
bool DrawQueueBusy(const Device* d) {
    return DrawQueueActive(d) && d->queue_->Done() < d->queue_->published.load(std::memory_order_acquire);
}

// The batch the next queued draw fills.
RasterBatch* DrawQueueBatch(Device* d) {
    if (!d->queue_) d->queue_ = std::make_shared<Device::DrawQueue>();
    Device::DrawQueue& q = *d->queue_;
    // A draw split into bands may still be drawn from any batch.
    if (d->drawing_ && !q.active) d->FinishRaster();
    if (!q.active) {
        // Idle: one band for each thread that draws (the caller's included).
        const uint64_t last = q.published.load(std::memory_order_relaxed);
        const int count = std::clamp(d->workers_->Threads() + 1, 2, Device::DrawQueue::kMaxBands);
        for (int k = 0; k < Device::DrawQueue::kMaxBands; ++k)
            q.bands[k].done.store(last, std::memory_order_relaxed);
        q.bandCount.store(count, std::memory_order_relaxed);
    }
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

void DrawQueueTakeRoom(Device* d, RasterBatch* batch) {
    Device::DrawQueue& q = *d->queue_;
    const uint64_t next = q.published.load(std::memory_order_relaxed) + 1;
    const uint64_t done = q.active ? q.Done() : next - 1;
    constexpr uint64_t kSize = Device::DrawQueue::kSize;
    // The draws before `next` whose batches are not next's and are drawn.
    const uint64_t first = next > kSize ? next - kSize + 1 : 1;
    RasterBatch* best = nullptr;
    size_t room = RasterBatchRoom(batch);
    for (uint64_t m = first; m <= done && m < next; ++m) {
        RasterBatch* other = q.batches[m % kSize].get();
        if (other != batch && RasterBatchRoom(other) > room) {
            best = other;
            room = RasterBatchRoom(other);
        }
    }
    if (best) RasterBatchSwapRoom(batch, best);
}

namespace {

// Publishes the batch DrawQueueBatch gave, filled, to the queue's bands
// (released: see DrawQueue::Idle for the sleepers).
void DrawQueuePublish(Device* d) {
    Device::DrawQueue& q = *d->queue_;
    const uint64_t next = q.published.load(std::memory_order_relaxed) + 1;
    q.published.store(next, std::memory_order_release);
    if (q.active) {
        q.Wake();
        return;
    }
    // The drain jobs start on every worker that takes part; the queue is
    // idle (every band has drawn every earlier draw), so its bands can be
    // dealt out anew for the workers there are.
    q.closing.store(false, std::memory_order_relaxed);
    d->workers_->Start(q.drain, d->workers_->Threads());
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
    RasterBatchPrepareBands(batch, fixedGiven, q.bandCount.load(std::memory_order_relaxed));
    if (afterAll) RasterBatchSetAfterAll(batch);
    DrawQueuePublish(d);
}

RasterBatch* DrawQueuePushRows(Device* d, std::function<void(int, int)> rows, bool afterAll) {
    RasterBatch* batch = DrawQueueBatch(d);
    RasterBatchSetRows(batch, std::move(rows), afterAll);
    DrawQueuePublish(d);
    return batch;
}

uint64_t DrawQueueLast(const Device* d) { return d->queue_ ? d->queue_->published.load(std::memory_order_acquire) : 0; }

void DrawQueueFinishTo(Device* d, uint64_t draw) {
    if (!DrawQueueActive(d)) return;
    Device::DrawQueue& q = *d->queue_;
    // In short runs (each ends once a batch of the queue is free, mostly
    // after one draw), so that the caller stops soon after `draw` is drawn
    // rather than drawing what is queued after it.
    for (int i = 1; q.Done() < draw; ++i) {
        if (q.DrawBands(true)) continue;
        // Every band is held by a worker: the CPU is given up now and then,
        // for the workers that share it.
        if ((i & 63) == 0)
            std::this_thread::yield();
        else
            CpuPause();
    }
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
    // A full wait counts only when something was still to be drawn.
    if (!queue_ || !queue_->active || DrawQueueBusy(this)) ++rasterWaits_;
    // The caller draws bands of the queue too while it waits for it; the
    // drain jobs end once no band is left to take, and what is left of the
    // queue then (bands that the jobs could not take while another thread
    // held them) is drawn here.
    if (queue_ && queue_->active) {
        queue_->closing.store(true, std::memory_order_seq_cst);
        queue_->Wake();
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
    frameMark_ = {};
    // A frame presented while queued is drawn now: shown at once.
    DeviceShowCopiedFrame(this);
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
