// The worker threads that rasterize bands of rows. Rows are dealt out in
// strips (StripRows), interleaved over several bands per thread; each band
// draws the primitives binned to it. Each pixel is drawn by one thread,
// primitives in submission order, so a frame is the same whatever the number
// of threads.

#include <algorithm>
#include <chrono>
#if defined(__linux__)
#include <sched.h>
#endif

#include "platform/d3d9/d3d9_raster.h"

namespace swd3d {

namespace {

// ---------------------------------------------------------------------------
// Workers

// A thread waiting for work (or the caller waiting for the last band) first
// polls for this long, so that the next draw of a frame is picked up without
// a futex sleep and wake-up, then sleeps on its condition variable.
constexpr auto kSpin = std::chrono::microseconds(40);

// Threads of every RasterWorkers asleep on wake_ (or about to be): Run skips
// the mutex and the notify while none is. Shared by all instances, which only
// costs a needless notify when another instance has sleepers.
std::atomic<int> g_sleepingWorkers{0};

// Set in finished_ by a caller that sleeps on done_, so that only then the
// worker that finishes the last band takes the mutex to wake it.
constexpr int kCallerAsleep = 1 << 30;

// The claim word's low half once every band of its generation is done: no
// band can be claimed from it, whatever band count a late worker read.
constexpr uint64_t kClosed = 0xFFFFFFFFu;

// The CPUs this process may run on.
int AvailableCpus() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) return CPU_COUNT(&set);
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Polls ready() with a pause between reads for at most kSpin.
template <class Ready>
bool SpinUntil(Ready ready) {
    auto deadline = std::chrono::steady_clock::now() + kSpin;
    for (int i = 1;; ++i) {
        if (ready()) return true;
        CpuPause();
        if ((i & 63) == 0 && std::chrono::steady_clock::now() >= deadline) return ready();
    }
}

}  // namespace

// job_, bandCount_ and quit_ are read by the workers without the mutex, so
// every access goes through std::atomic_ref. generation_ is the caller's own
// count; the workers read the generation from claim_.

RasterWorkers::RasterWorkers(int count) : cpus_(AvailableCpus()), count_(std::max(0, count)) {
    threads_.reserve(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i)
        threads_.emplace_back([this, i] { Loop(i + 1); });
}

RasterWorkers::~RasterWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::atomic_ref<bool>(quit_).store(true);
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

// The rows are cut into more bands than threads; each thread takes the next
// free band until none is left, so a thread that starts late costs little. The
// caller waits only for bands that were taken, never for a worker to wake.
void RasterWorkers::Drain(const std::function<void(int, int)>* job, uint32_t generation, int bandCount) {
    for (;;) {
        uint64_t v = claim_.load(std::memory_order_acquire);
        uint32_t band;
        for (;;) {
            band = static_cast<uint32_t>(v & 0xFFFFFFFFu);
            if (static_cast<uint32_t>(v >> 32) != generation || band >= static_cast<uint32_t>(bandCount)) return;
            if (claim_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) break;
        }
        (*job)(static_cast<int>(band), bandCount);
        int before = finished_.fetch_add(1, std::memory_order_acq_rel);
        if ((before & ~kCallerAsleep) + 1 == bandCount && (before & kCallerAsleep)) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
}

void RasterWorkers::Start(const std::function<void(int, int)>& job, int bandCount) {
    // A worker that reads job_ or bandCount_ of this draw while the claim word
    // still holds the previous generation finds that generation closed.
    claim_.store((static_cast<uint64_t>(generation_) << 32) | kClosed, std::memory_order_relaxed);
    std::atomic_ref<const std::function<void(int, int)>*>(job_).store(&job, std::memory_order_release);
    std::atomic_ref<int>(bandCount_).store(bandCount, std::memory_order_release);
    finished_.store(0, std::memory_order_relaxed);
    uint32_t generation = ++generation_;
    running_ = true;
    // Sequentially consistent with the sleepers' count: either this thread
    // sees a sleeper and wakes it, or the sleeper sees the new generation.
    claim_.store(static_cast<uint64_t>(generation) << 32, std::memory_order_seq_cst);
    if (g_sleepingWorkers.load(std::memory_order_seq_cst) != 0) {
        { std::lock_guard<std::mutex> lock(mutex_); }
        wake_.notify_all();
    }
}

void RasterWorkers::Finish() {
    if (!running_) return;
    running_ = false;
    const int bandCount = std::atomic_ref<int>(bandCount_).load(std::memory_order_relaxed);
    Drain(std::atomic_ref<const std::function<void(int, int)>*>(job_).load(std::memory_order_relaxed), generation_,
          bandCount);
    auto done = [&] { return (finished_.load(std::memory_order_acquire) & ~kCallerAsleep) == bandCount; };
    if (SpinUntil(done)) return;
    if ((finished_.fetch_or(kCallerAsleep, std::memory_order_acq_rel) & ~kCallerAsleep) == bandCount) return;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, done);
}

int RasterWorkers::Threads() const { return std::max(0, std::min(Count(), cpus_ - 1)); }

bool RasterWorkers::Unclaimed() const {
    if (!running_) return false;
    uint64_t v = claim_.load(std::memory_order_acquire);
    return static_cast<uint32_t>(v >> 32) == generation_ &&
           static_cast<uint32_t>(v & 0xFFFFFFFFu) < static_cast<uint32_t>(bandCount_);
}

void RasterWorkers::Run(const std::function<void(int, int)>& job, int bandCount) {
    Start(job, bandCount);
    Finish();
}

void RasterWorkers::Loop(int index) {
    // The caller draws too: workers beyond one per other CPU would only take
    // CPU time from it and from each other, so they end at once (the count
    // of bands, and so the frame, stays that of the workers asked for).
    if (index > Threads()) return;
    uint32_t seen = 0;
    auto fresh = [&] {
        return static_cast<uint32_t>(claim_.load(std::memory_order_seq_cst) >> 32) != seen ||
               std::atomic_ref<bool>(quit_).load(std::memory_order_seq_cst);
    };
    for (;;) {
        if (!SpinUntil(fresh)) {
            g_sleepingWorkers.fetch_add(1, std::memory_order_seq_cst);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, fresh);
            }
            g_sleepingWorkers.fetch_sub(1, std::memory_order_relaxed);
        }
        if (std::atomic_ref<bool>(quit_).load(std::memory_order_acquire)) return;
        seen = static_cast<uint32_t>(claim_.load(std::memory_order_acquire) >> 32);
        const std::function<void(int, int)>* job =
            std::atomic_ref<const std::function<void(int, int)>*>(job_).load(std::memory_order_acquire);
        int bandCount = std::atomic_ref<int>(bandCount_).load(std::memory_order_acquire);
        if (job) Drain(job, seen, bandCount);
    }
}

}  // namespace swd3d
