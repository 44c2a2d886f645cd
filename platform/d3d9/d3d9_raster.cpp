// The rasterizer: triangle set-up with the top-left fill rule on a fixed-point
// grid (8 sub-pixel bits, pixel centres at integer coordinates), perspective-
// correct attributes, texture sampling, the texture-stage combiner (or a
// pixel shader), fog, alpha test, stencil and depth, blending and the colour
// write mask. Lines and points share the pixel pipeline.
//
// Rows are dealt out to worker threads in strips of kStripRows, interleaved
// over several bands per thread; each band draws the primitives binned to it.
// Each pixel is drawn by one thread, primitives in submission order, so a
// frame is the same whatever the number of threads.
//
// The common states go through a specialised loop that shades four pixels
// (eight with AVX2) per vector with the general pipeline's exact arithmetic.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/d3d9/d3d9_device_local.h"

namespace swd3d {

namespace {

constexpr int kSubBits = 8;
constexpr int kStripRows = 4;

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

inline void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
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

RasterWorkers::RasterWorkers(int count) {
    for (int i = 0; i < count; ++i)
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

void RasterWorkers::Run(const std::function<void(int, int)>& job, int bandCount) {
    Start(job, bandCount);
    Finish();
}

void RasterWorkers::Loop(int) {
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

namespace {

// ---------------------------------------------------------------------------
// Sampling

inline int Wrap(int i, int size, int mode) {
    switch (mode) {
    case D3DTADDRESS_WRAP: {
        if ((size & (size - 1)) == 0) return i & (size - 1);
        int m = i % size;
        return m < 0 ? m + size : m;
    }
    case D3DTADDRESS_MIRROR: {
        int period = 2 * size;
        int m = i % period;
        if (m < 0) m += period;
        return m < size ? m : period - 1 - m;
    }
    case D3DTADDRESS_BORDER: return (i < 0 || i >= size) ? -1 : i;
    case D3DTADDRESS_MIRRORONCE:
        if (i < 0) i = -1 - i;
        return std::min(i, size - 1);
    default:  // clamp
        return std::clamp(i, 0, size - 1);
    }
}

inline void Texel(const DecodedLevel& l, int x, int y, const SamplerState& s, float* out) {
    if (x < 0 || y < 0) {
        std::memcpy(out, s.border, 16);
        return;
    }
    uint32_t c = l.texels[static_cast<size_t>(y) * l.width + x];
    out[0] = ((c >> 16) & 255) * (1.0f / 255.0f);
    out[1] = ((c >> 8) & 255) * (1.0f / 255.0f);
    out[2] = (c & 255) * (1.0f / 255.0f);
    out[3] = (c >> 24) * (1.0f / 255.0f);
}

// Keeps texel coordinates of far-away samples in int range.
inline float Tame(float f) { return f == f ? (f < -1.0e8f ? -1.0e8f : (f > 1.0e8f ? 1.0e8f : f)) : 0.0f; }

// floor() for values within int range, without a library call.
inline int FloorInt(float f) {
    int i = static_cast<int>(f);
    return f < static_cast<float>(i) ? i - 1 : i;
}

inline void Unpack(uint32_t c, float* out) {
    out[0] = static_cast<float>((c >> 16) & 255);
    out[1] = static_cast<float>((c >> 8) & 255);
    out[2] = static_cast<float>(c & 255);
    out[3] = static_cast<float>(c >> 24);
}

[[gnu::always_inline]] inline void SampleLevel(const DecodedLevel& l, float u, float v, bool linear,
                                               const SamplerState& s, float* out) {
    int w = static_cast<int>(l.width), h = static_cast<int>(l.height);
    const uint32_t* texels = l.texels.data();
    if (!linear) {
        int x = Wrap(FloorInt(Tame(u * w)), w, s.addressU);
        int y = Wrap(FloorInt(Tame(v * h)), h, s.addressV);
        if (x < 0 || y < 0) x = y = -1;
        Texel(l, x, y, s, out);
        return;
    }
    float fx = Tame(u * w - 0.5f), fy = Tame(v * h - 0.5f);
    int x0 = FloorInt(fx), y0 = FloorInt(fy);
    float ax = fx - static_cast<float>(x0), ay = fy - static_cast<float>(y0);
    bool wrapPow2 =
        s.addressU == D3DTADDRESS_WRAP && s.addressV == D3DTADDRESS_WRAP && !(w & (w - 1)) && !(h & (h - 1));
    if (wrapPow2) {
        // The common case: repeating power-of-two texture, no border texels.
        int xa = x0 & (w - 1), xb = (x0 + 1) & (w - 1);
        const uint32_t* ra = texels + static_cast<size_t>(y0 & (h - 1)) * w;
        const uint32_t* rb = texels + static_cast<size_t>((y0 + 1) & (h - 1)) * w;
        uint32_t c00 = ra[xa], c10 = ra[xb], c01 = rb[xa], c11 = rb[xb];
#if defined(__SSE2__)
        // The same lerps on four channels at once (B, G, R, A lanes, reordered at the end).
        const __m128i zero = _mm_setzero_si128();
        __m128i top8 = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(c10), static_cast<int>(c00)), zero);
        __m128i bot8 = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(c11), static_cast<int>(c01)), zero);
        __m128 t00 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(top8, zero));
        __m128 t10 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(top8, zero));
        __m128 t01 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(bot8, zero));
        __m128 t11 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(bot8, zero));
        __m128 vax = _mm_set1_ps(ax), vay = _mm_set1_ps(ay);
        __m128 top = _mm_add_ps(t00, _mm_mul_ps(_mm_sub_ps(t10, t00), vax));
        __m128 bottom = _mm_add_ps(t01, _mm_mul_ps(_mm_sub_ps(t11, t01), vax));
        __m128 r = _mm_mul_ps(_mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), vay)), _mm_set1_ps(1.0f / 255.0f));
        _mm_storeu_ps(out, _mm_shuffle_ps(r, r, _MM_SHUFFLE(3, 0, 1, 2)));
        return;
#endif
        const int shifts[4] = {16, 8, 0, 24};
        for (int k = 0; k < 4; ++k) {
            int sh = shifts[k];
            float t00 = static_cast<float>((c00 >> sh) & 255), t10 = static_cast<float>((c10 >> sh) & 255);
            float t01 = static_cast<float>((c01 >> sh) & 255), t11 = static_cast<float>((c11 >> sh) & 255);
            float top = t00 + (t10 - t00) * ax;
            float bottom = t01 + (t11 - t01) * ax;
            out[k] = (top + (bottom - top) * ay) * (1.0f / 255.0f);
        }
        return;
    }
    int xa = Wrap(x0, w, s.addressU), xb = Wrap(x0 + 1, w, s.addressU);
    int ya = Wrap(y0, h, s.addressV), yb = Wrap(y0 + 1, h, s.addressV);
    // Texels in 0..255 units (the border colour scaled up), weighted, then scaled once.
    float c[4][4];
    const int xs[4] = {xa, xb, xa, xb}, ys[4] = {ya, ya, yb, yb};
    for (int i = 0; i < 4; ++i) {
        if (xs[i] < 0 || ys[i] < 0) {
            for (int k = 0; k < 4; ++k)
                c[i][k] = s.border[k] * 255.0f;
        } else {
            Unpack(texels[static_cast<size_t>(ys[i]) * w + xs[i]], c[i]);
        }
    }
    for (int k = 0; k < 4; ++k) {
        float top = c[0][k] + (c[1][k] - c[0][k]) * ax;
        float bottom = c[2][k] + (c[3][k] - c[2][k]) * ax;
        out[k] = (top + (bottom - top) * ay) * (1.0f / 255.0f);
    }
}

// Samples a face (or the 2D texture) at (u, v) with level of detail lod.
void SampleFace(const SamplerState& s, int face, float u, float v, float lod, float* out) {
    int base = std::min(s.maxMipLevel, s.levelCount - 1);
    if (s.mipFilter == D3DTEXF_NONE || s.levelCount <= 1 || lod <= 0) {
        bool linear = lod <= 0 ? s.magFilter >= D3DTEXF_LINEAR : s.minFilter >= D3DTEXF_LINEAR;
        SampleLevel(*s.levels[face][base], u, v, linear, s, out);
        return;
    }
    bool linear = s.minFilter >= D3DTEXF_LINEAR;
    int last = s.levelCount - 1;
    if (s.mipFilter == D3DTEXF_POINT) {
        int l = std::min(last, base + static_cast<int>(std::floor(lod + 0.5f)));
        SampleLevel(*s.levels[face][l], u, v, linear, s, out);
        return;
    }
    int l0 = std::min(last, base + static_cast<int>(std::floor(lod)));
    int l1 = std::min(last, l0 + 1);
    float t = lod - std::floor(lod);
    SampleLevel(*s.levels[face][l0], u, v, linear, s, out);
    if (l1 != l0 && t > 0) {
        float o2[4];
        SampleLevel(*s.levels[face][l1], u, v, linear, s, o2);
        for (int k = 0; k < 4; ++k)
            out[k] += (o2[k] - out[k]) * t;
    }
}

// Cube-map face and coordinates for a direction.
void CubeFace(float x, float y, float z, int* face, float* u, float* v, float* major) {
    float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    float sc, tc, ma;
    if (ax >= ay && ax >= az) {
        ma = ax;
        if (x >= 0) {
            *face = 0;
            sc = -z;
            tc = -y;
        } else {
            *face = 1;
            sc = z;
            tc = -y;
        }
    } else if (ay >= az) {
        ma = ay;
        if (y >= 0) {
            *face = 2;
            sc = x;
            tc = z;
        } else {
            *face = 3;
            sc = x;
            tc = -z;
        }
    } else {
        ma = az;
        if (z >= 0) {
            *face = 4;
            sc = x;
            tc = -y;
        } else {
            *face = 5;
            sc = -x;
            tc = -y;
        }
    }
    if (ma == 0) ma = 1;
    *u = 0.5f * (sc / ma + 1.0f);
    *v = 0.5f * (tc / ma + 1.0f);
    *major = ma;
}

// ---------------------------------------------------------------------------
// Per-pixel pipeline

// Every loop evaluates a plane at a pixel as Row(y) + dx * x, with the row's
// value computed once: each pixel's value is independent of its neighbours, so
// the vector loops give exactly what the scalar loop gives.
struct Plane {
    float a0, dx, dy;  // value at (0, 0) and its steps
    float Row(float y) const { return a0 + dy * y; }
};

struct PrimSetup {
    int kind;
    bool backFacing;
    int minX, minY, maxX, maxY;  // inclusive pixel bounds
    // Triangle edges: E(px, py) = ea * px + eb * py + ec (fixed point), drawn when E + bias > 0.
    int64_t ea[3], eb[3], ec[3];
    int64_t bias[3];
    Plane z, q;
    Plane attr[ATTR_COUNT];
    float flatColor[8];
    // Lines: endpoints.
    float lx0, ly0, lx1, ly1;
    bool xMajor;
    const RasterPrim* prim;
};

struct PixelInput {
    float z;  // screen depth
    float w;  // eye distance (1 / rhw)
    float attr[ATTR_COUNT];
    // Derivatives of texture coordinates per set: d/dx and d/dy of (u, v, w).
    float dtex[8][2][3];
};

// Clamps to [0, 1]; a NaN becomes 0. The vector form below gives the same
// result lane by lane.
#if defined(__SSE2__)
inline float Sat(float v) {
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(1.0f)));
}
inline __m128 Sat4(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }
#else
inline float Sat(float v) {
    float lo = v > 0.0f ? v : 0.0f;
    return lo < 1.0f ? lo : 1.0f;
}
#endif

// i / 255.0f for every byte value (the same floats the division gives, without dividing).
struct ByteToFloat {
    float v[256];
    ByteToFloat() {
        for (int i = 0; i < 256; ++i)
            v[i] = static_cast<float>(i) / 255.0f;
    }
};
const ByteToFloat kByte;

inline bool Compare(int func, float a, float b) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return a < b;
    case D3DCMP_EQUAL: return a == b;
    case D3DCMP_LESSEQUAL: return a <= b;
    case D3DCMP_GREATER: return a > b;
    case D3DCMP_NOTEQUAL: return a != b;
    case D3DCMP_GREATEREQUAL: return a >= b;
    default: return true;
    }
}

inline int StencilOp(int op, int value, int ref, int maxValue) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return 0;
    case D3DSTENCILOP_REPLACE: return ref & maxValue;
    case D3DSTENCILOP_INCRSAT: return std::min(value + 1, maxValue);
    case D3DSTENCILOP_DECRSAT: return std::max(value - 1, 0);
    case D3DSTENCILOP_INVERT: return ~value & maxValue;
    case D3DSTENCILOP_INCR: return (value + 1) & maxValue;
    case D3DSTENCILOP_DECR: return (value - 1) & maxValue;
    default: return value;
    }
}

void BlendFactor(int factor, const float* src, const float* dst, const float* constant, bool forAlpha, float* out) {
    switch (factor) {
    case D3DBLEND_ZERO: out[0] = out[1] = out[2] = out[3] = 0; break;
    case D3DBLEND_SRCCOLOR: std::memcpy(out, src, 16); break;
    case D3DBLEND_INVSRCCOLOR:
        for (int k = 0; k < 4; ++k)
            out[k] = 1 - src[k];
        break;
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_BOTHSRCALPHA: out[0] = out[1] = out[2] = out[3] = src[3]; break;
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA: out[0] = out[1] = out[2] = out[3] = 1 - src[3]; break;
    case D3DBLEND_DESTALPHA: out[0] = out[1] = out[2] = out[3] = dst[3]; break;
    case D3DBLEND_INVDESTALPHA: out[0] = out[1] = out[2] = out[3] = 1 - dst[3]; break;
    case D3DBLEND_DESTCOLOR: std::memcpy(out, dst, 16); break;
    case D3DBLEND_INVDESTCOLOR:
        for (int k = 0; k < 4; ++k)
            out[k] = 1 - dst[k];
        break;
    case D3DBLEND_SRCALPHASAT: {
        float f = std::min(src[3], 1 - dst[3]);
        out[0] = out[1] = out[2] = f;
        out[3] = 1;
        break;
    }
    case D3DBLEND_BLENDFACTOR: std::memcpy(out, constant, 16); break;
    case D3DBLEND_INVBLENDFACTOR:
        for (int k = 0; k < 4; ++k)
            out[k] = 1 - constant[k];
        break;
    default: out[0] = out[1] = out[2] = out[3] = 1; break;  // ONE
    }
    (void)forAlpha;
}

inline float BlendOp(int op, float s, float sf, float d, float df) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return s * sf - d * df;
    case D3DBLENDOP_REVSUBTRACT: return d * df - s * sf;
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    default: return s * sf + d * df;
    }
}

class PixelPipeline {
public:
    PixelPipeline(const RasterSetup& s, bool derivatives) : s_(s), derivatives_(derivatives) {
        rt_ = s.rt;
        ds_ = s.ds;
        rtBytes_ = FormatBytes(rt_->format_);
        fast32_ = rt_->format_ == D3DFMT_A8R8G8B8 || rt_->format_ == D3DFMT_X8R8G8B8;
        FormatInfo info;
        stencilMax_ = 255;
        if (ds_ && FormatDescribe(ds_->format_, &info)) {
            if (ds_->format_ == D3DFMT_D15S1)
                stencilMax_ = 1;
            else if (ds_->format_ == D3DFMT_D24X4S4)
                stencilMax_ = 15;
        }
        earlyDepth_ = s.zEnable && !s.alphaTest && !s.stencil;
        for (int st = 0; st < 8; ++st) {
            const StageSetup& g = s.stages[st];
            bool perChannel = g.colorOp != D3DTOP_DOTPRODUCT3 && g.colorOp != D3DTOP_MODULATEALPHA_ADDCOLOR &&
                              g.colorOp != D3DTOP_MODULATECOLOR_ADDALPHA &&
                              g.colorOp != D3DTOP_MODULATEINVALPHA_ADDCOLOR &&
                              g.colorOp != D3DTOP_MODULATEINVCOLOR_ADDALPHA;
            sameAlpha_[st] = perChannel && g.alphaOp == g.colorOp && g.alphaArg[0] == g.colorArg[0] &&
                             g.alphaArg[1] == g.colorArg[1] && g.alphaArg[2] == g.colorArg[2];
        }
    }

    bool Fast32() const { return fast32_; }
    bool Derivatives() const { return derivatives_; }

    // Depth test ahead of shading, when nothing else can reject the pixel.
    bool EarlyReject(int x, int y, float z) const {
        if (!earlyDepth_) return false;
        float old = ds_->depth_[static_cast<size_t>(y) * ds_->width_ + x];
        return !Compare(s_.zFunc, std::clamp(z, 0.0f, 1.0f), old);
    }

    void Shade(int x, int y, const PixelInput& in, bool backFacing) const {
        float color[4];
        if (s_.ps) {
            ShadeProgram(in, color);
        } else {
            Combine(in, color);
        }
        if (s_.specular) {
            for (int k = 0; k < 3; ++k)
                color[k] = Sat(color[k] + in.attr[ATTR_SPECULAR + k]);
        }
        if (s_.fog) {
            float f;
            if (s_.tableFog) {
                float d = s_.fogUseW ? in.w : in.z;
                f = 1;
                switch (s_.fogMode) {
                case D3DFOG_LINEAR:
                    f = s_.fogEnd != s_.fogStart ? (s_.fogEnd - d) / (s_.fogEnd - s_.fogStart)
                                                 : (d < s_.fogEnd ? 1.0f : 0.0f);
                    break;
                case D3DFOG_EXP: f = std::exp(-s_.fogDensity * d); break;
                case D3DFOG_EXP2: f = std::exp(-(s_.fogDensity * d) * (s_.fogDensity * d)); break;
                default: break;
                }
                f = Sat(f);
            } else {
                f = Sat(in.attr[ATTR_FOG]);
            }
            for (int k = 0; k < 3; ++k)
                color[k] = color[k] * f + s_.fogColor[k] * (1 - f);
        }
        if (s_.alphaTest) {
            int a = static_cast<int>(Sat(color[3]) * 255.0f + 0.5f);
            if (!Compare(s_.alphaFunc, static_cast<float>(a), static_cast<float>(s_.alphaRef))) return;
        }
        size_t di = 0;
        if (ds_) di = static_cast<size_t>(y) * ds_->width_ + x;
        float z = std::clamp(in.z, 0.0f, 1.0f);
        if (s_.stencil) {
            bool ccw = s_.twoSidedStencil && backFacing;
            int func = ccw ? s_.ccwStencilFunc : s_.stencilFunc;
            int old = ds_->stencil_[di];
            int mask = static_cast<int>(s_.stencilMask & 255);
            int ref = static_cast<int>(s_.stencilRef & 255);
            bool pass = Compare(func, static_cast<float>(ref & mask), static_cast<float>(old & mask));
            int op;
            bool depthPass = true;
            if (!pass) {
                op = ccw ? s_.ccwStencilFail : s_.stencilFail;
            } else {
                depthPass = !s_.zEnable || Compare(s_.zFunc, z, ds_->depth_[di]);
                op = depthPass ? (ccw ? s_.ccwStencilPass : s_.stencilPass)
                               : (ccw ? s_.ccwStencilZFail : s_.stencilZFail);
            }
            int value = StencilOp(op, old, ref, stencilMax_);
            int wm = static_cast<int>(s_.stencilWriteMask) & stencilMax_;
            ds_->stencil_[di] = static_cast<uint8_t>((old & ~wm) | (value & wm));
            if (!pass || !depthPass) return;
        } else if (s_.zEnable && !earlyDepth_) {
            if (!Compare(s_.zFunc, z, ds_->depth_[di])) return;
        }
        if (s_.zWrite) ds_->depth_[di] = z;
        Write(x, y, color);
    }

private:
    void Write(int x, int y, float* color) const {
        uint8_t* p = rt_->bits_.data() + static_cast<size_t>(y) * rt_->pitch_ + static_cast<size_t>(x) * rtBytes_;
        uint32_t old = 0;
        bool needOld = s_.blend || s_.colorWrite != 0xF;
        if (needOld) {
            if (fast32_) {
                std::memcpy(&old, p, 4);
                if (rt_->format_ == D3DFMT_X8R8G8B8) old |= 0xFF000000u;
            } else {
                old = FormatReadPixel(rt_->format_, p, nullptr, false);
            }
        }
        if (s_.blend) {
            float dst[4] = {kByte.v[(old >> 16) & 255], kByte.v[(old >> 8) & 255], kByte.v[old & 255],
                            kByte.v[old >> 24]};
            float src[4] = {Sat(color[0]), Sat(color[1]), Sat(color[2]), Sat(color[3])};
            float sf[4], df[4];
            int srcBlend = s_.srcBlend, dstBlend = s_.dstBlend;
            if (srcBlend == D3DBLEND_BOTHSRCALPHA) dstBlend = D3DBLEND_INVSRCALPHA;
            if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) dstBlend = D3DBLEND_SRCALPHA;
            BlendFactor(srcBlend, src, dst, s_.blendFactor, false, sf);
            BlendFactor(dstBlend, src, dst, s_.blendFactor, false, df);
            for (int k = 0; k < 3; ++k)
                color[k] = BlendOp(s_.blendOp, src[k], sf[k], dst[k], df[k]);
            if (s_.separateAlpha) {
                float sa[4], da[4];
                BlendFactor(s_.srcBlendAlpha, src, dst, s_.blendFactor, true, sa);
                BlendFactor(s_.dstBlendAlpha, src, dst, s_.blendFactor, true, da);
                color[3] = BlendOp(s_.blendOpAlpha, src[3], sa[3], dst[3], da[3]);
            } else {
                color[3] = BlendOp(s_.blendOp, src[3], sf[3], dst[3], df[3]);
            }
        }
        uint32_t c = (static_cast<uint32_t>(Sat(color[3]) * 255.0f + 0.5f) << 24) |
                     (static_cast<uint32_t>(Sat(color[0]) * 255.0f + 0.5f) << 16) |
                     (static_cast<uint32_t>(Sat(color[1]) * 255.0f + 0.5f) << 8) |
                     static_cast<uint32_t>(Sat(color[2]) * 255.0f + 0.5f);
        if (s_.colorWrite != 0xF) {
            uint32_t mask = 0;
            if (s_.colorWrite & D3DCOLORWRITEENABLE_RED) mask |= 0x00FF0000u;
            if (s_.colorWrite & D3DCOLORWRITEENABLE_GREEN) mask |= 0x0000FF00u;
            if (s_.colorWrite & D3DCOLORWRITEENABLE_BLUE) mask |= 0x000000FFu;
            if (s_.colorWrite & D3DCOLORWRITEENABLE_ALPHA) mask |= 0xFF000000u;
            c = (c & mask) | (old & ~mask);
        }
        if (rt_->format_ == D3DFMT_X8R8G8B8) c |= 0xFF000000u;
        if (fast32_)
            std::memcpy(p, &c, 4);
        else
            FormatWritePixel(rt_->format_, p, c);
    }

    void Sample(int stage, const PixelInput& in, float* out) const {
        const StageSetup& g = s_.stages[stage];
        if (!g.hasTexture) {
            out[0] = out[1] = out[2] = 0;
            out[3] = 1;
            return;
        }
        const SamplerState& ss = g.sampler;
        const float* t = in.attr + ATTR_TEX + g.texSet * 4;
        float u = t[0], v = t[1], w = t[2];
        float dudx = in.dtex[g.texSet][0][0], dvdx = in.dtex[g.texSet][0][1];
        float dudy = in.dtex[g.texSet][1][0], dvdy = in.dtex[g.texSet][1][1];
        if (g.projected) {
            float d = t[g.projectComponent];
            if (d != 0) {
                float inv = 1.0f / d;
                u *= inv;
                v *= inv;
                w *= inv;
                dudx *= inv;
                dvdx *= inv;
                dudy *= inv;
                dvdy *= inv;
            }
        }
        if (ss.cube) {
            int face;
            float fu, fv, major;
            CubeFace(u, v, w, &face, &fu, &fv, &major);
            const DecodedLevel& l0 = *ss.levels[face][0];
            float dx = std::sqrt(in.dtex[g.texSet][0][0] * in.dtex[g.texSet][0][0] +
                                 in.dtex[g.texSet][0][1] * in.dtex[g.texSet][0][1] +
                                 in.dtex[g.texSet][0][2] * in.dtex[g.texSet][0][2]);
            float dy = std::sqrt(in.dtex[g.texSet][1][0] * in.dtex[g.texSet][1][0] +
                                 in.dtex[g.texSet][1][1] * in.dtex[g.texSet][1][1] +
                                 in.dtex[g.texSet][1][2] * in.dtex[g.texSet][1][2]);
            float rho = std::max(dx, dy) / major * 0.5f * static_cast<float>(l0.width);
            float lod = (rho > 0 ? std::log2(rho) : -100.0f) + ss.lodBias;
            SamplerState clamped = ss;
            clamped.addressU = clamped.addressV = D3DTADDRESS_CLAMP;
            SampleFace(clamped, face, fu, fv, lod, out);
            return;
        }
        float lod = 0;
        if (derivatives_) {
            const DecodedLevel& l0 = *ss.levels[0][0];
            float W = static_cast<float>(l0.width), H = static_cast<float>(l0.height);
            float ax = dudx * W, ay = dvdx * H, bx = dudy * W, by = dvdy * H;
            float rho2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
            lod = (rho2 > 0 ? 0.5f * std::log2(rho2) : -100.0f) + ss.lodBias;
        }
        SampleFace(ss, 0, u, v, lod, out);
    }

    // One operation over `n` channels starting at `first` (colour: 0..2, alpha: 3).
    // The switch sits outside the channel loop so that each case is a tight loop.
    [[gnu::always_inline]] static inline void Op(int op, const float* a0, const float* a1, const float* a2,
                                                 const float* diffuse, const float* tex, const float* current,
                                                 const float* tfactor, int first, int n, float* out) {
        const int end = first + n;
#define SWD3D_OP(expr)                \
    for (int k = first; k < end; ++k) \
        out[k] = Sat(expr);           \
    break
        switch (op) {
        case D3DTOP_SELECTARG1: SWD3D_OP(a1[k]);
        case D3DTOP_SELECTARG2: SWD3D_OP(a2[k]);
        case D3DTOP_MODULATE: SWD3D_OP(a1[k] * a2[k]);
        case D3DTOP_MODULATE2X: SWD3D_OP(a1[k] * a2[k] * 2);
        case D3DTOP_MODULATE4X: SWD3D_OP(a1[k] * a2[k] * 4);
        case D3DTOP_ADD: SWD3D_OP(a1[k] + a2[k]);
        case D3DTOP_ADDSIGNED: SWD3D_OP(a1[k] + a2[k] - 0.5f);
        case D3DTOP_ADDSIGNED2X: SWD3D_OP((a1[k] + a2[k] - 0.5f) * 2);
        case D3DTOP_SUBTRACT: SWD3D_OP(a1[k] - a2[k]);
        case D3DTOP_ADDSMOOTH: SWD3D_OP(a1[k] + a2[k] - a1[k] * a2[k]);
        case D3DTOP_BLENDDIFFUSEALPHA: SWD3D_OP(a1[k] * diffuse[3] + a2[k] * (1 - diffuse[3]));
        case D3DTOP_BLENDTEXTUREALPHA: SWD3D_OP(a1[k] * tex[3] + a2[k] * (1 - tex[3]));
        case D3DTOP_BLENDFACTORALPHA: SWD3D_OP(a1[k] * tfactor[3] + a2[k] * (1 - tfactor[3]));
        case D3DTOP_BLENDTEXTUREALPHAPM: SWD3D_OP(a1[k] + a2[k] * (1 - tex[3]));
        case D3DTOP_BLENDCURRENTALPHA: SWD3D_OP(a1[k] * current[3] + a2[k] * (1 - current[3]));
        case D3DTOP_PREMODULATE: SWD3D_OP(a1[k]);
        case D3DTOP_MODULATEALPHA_ADDCOLOR: SWD3D_OP(k < 3 ? a1[k] + a1[3] * a2[k] : a1[3]);
        case D3DTOP_MODULATECOLOR_ADDALPHA: SWD3D_OP(k < 3 ? a1[k] * a2[k] + a1[3] : a1[3]);
        case D3DTOP_MODULATEINVALPHA_ADDCOLOR: SWD3D_OP(k < 3 ? (1 - a1[3]) * a2[k] + a1[k] : a1[3]);
        case D3DTOP_MODULATEINVCOLOR_ADDALPHA: SWD3D_OP(k < 3 ? (1 - a1[k]) * a2[k] + a1[3] : a1[3]);
        case D3DTOP_DOTPRODUCT3:
            SWD3D_OP(4 * ((a1[0] - 0.5f) * (a2[0] - 0.5f) + (a1[1] - 0.5f) * (a2[1] - 0.5f) +
                          (a1[2] - 0.5f) * (a2[2] - 0.5f)));
        case D3DTOP_MULTIPLYADD: SWD3D_OP(a0[k] + a1[k] * a2[k]);
        case D3DTOP_LERP: SWD3D_OP(a0[k] * a1[k] + (1 - a0[k]) * a2[k]);
        default: SWD3D_OP(current[k]);
        }
#undef SWD3D_OP
    }

    // Register file of the combiner: diffuse, current, texture, factor,
    // specular, temp (the D3DTA_ selector values), then a zero register.
    static inline const float* ArgPtr(DWORD arg, const float (*regs)[4], float* scratch) {
        DWORD sel = arg & D3DTA_SELECTMASK;
        const float* p = regs[sel <= D3DTA_TEMP ? sel : 6];
        if (!(arg & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE))) return p;
        for (int k = 0; k < 4; ++k)
            scratch[k] = (arg & D3DTA_COMPLEMENT) ? 1 - p[k] : p[k];
        if (arg & D3DTA_ALPHAREPLICATE) scratch[0] = scratch[1] = scratch[2] = scratch[3];
        return scratch;
    }

    void Combine(const PixelInput& in, float* color) const {
        float regs[7][4];
        std::memcpy(regs[0], in.attr + ATTR_DIFFUSE, 16);
        std::memcpy(regs[1], in.attr + ATTR_DIFFUSE, 16);
        std::memcpy(regs[3], s_.tfactor, 16);
        std::memcpy(regs[4], in.attr + ATTR_SPECULAR, 16);
        std::memset(regs[5], 0, 32);  // temp and zero
        for (int st = 0; st < s_.stageCount; ++st) {
            const StageSetup& g = s_.stages[st];
            Sample(st, in, regs[2]);
            float scratch[6][4], result[4];
            const float* c0 = ArgPtr(g.colorArg[0], regs, scratch[0]);
            const float* c1 = ArgPtr(g.colorArg[1], regs, scratch[1]);
            const float* c2 = ArgPtr(g.colorArg[2], regs, scratch[2]);
            if (sameAlpha_[st]) {
                // Colour and alpha run the same operation on the same arguments.
                Op(g.colorOp, c0, c1, c2, regs[0], regs[2], regs[1], regs[3], 0, 4, result);
            } else {
                Op(g.colorOp, c0, c1, c2, regs[0], regs[2], regs[1], regs[3], 0, 3, result);
                if (g.colorOp == D3DTOP_DOTPRODUCT3) {
                    result[3] = result[0];
                } else if (g.alphaOp == D3DTOP_DISABLE) {
                    result[3] = regs[1][3];
                } else {
                    const float* a0 = ArgPtr(g.alphaArg[0], regs, scratch[3]);
                    const float* a1 = ArgPtr(g.alphaArg[1], regs, scratch[4]);
                    const float* a2 = ArgPtr(g.alphaArg[2], regs, scratch[5]);
                    Op(g.alphaOp, a0, a1, a2, regs[0], regs[2], regs[1], regs[3], 3, 1, result);
                }
            }
            std::memcpy((g.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? regs[5] : regs[1], result, 16);
        }
        std::memcpy(color, regs[1], 16);
    }

    void ShadeProgram(const PixelInput& in, float* color) const {
        float tex[4][4];
        for (int st = 0; st < 4; ++st) {
            if (s_.stages[st].hasTexture)
                Sample(st, in, tex[st]);
            else
                tex[st][0] = tex[st][1] = tex[st][2] = 0, tex[st][3] = 1;
        }
        PsProgramRun(s_.ps, tex, in.attr + ATTR_DIFFUSE, in.attr + ATTR_SPECULAR, s_.psConst, color);
    }

    const RasterSetup& s_;
    bool derivatives_;
    bool sameAlpha_[8];
    Surface* rt_;
    Surface* ds_;
    int rtBytes_;
    bool fast32_;
    int stencilMax_;
    bool earlyDepth_;
};

// ---------------------------------------------------------------------------
// Set-up

// Which attribute slots the pixel pipeline reads.
struct AttrUse {
    int slots[ATTR_COUNT];
    int count = 0;
    unsigned texSets = 0;
};

AttrUse UsedAttributes(const RasterSetup& s) {
    AttrUse u;
    // The specular colour only when something reads it.
    bool specular = s.specular || s.ps;
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& g = s.stages[st];
        for (int k = 0; k < 3; ++k)
            specular |= (g.colorArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR ||
                        (g.alphaArg[k] & D3DTA_SELECTMASK) == D3DTA_SPECULAR;
    }
    for (int k = 0; k < (specular ? 8 : 4); ++k)
        u.slots[u.count++] = ATTR_DIFFUSE + k;
    if (s.fog && !s.tableFog) u.slots[u.count++] = ATTR_FOG;
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& g = s.stages[st];
        if (!g.hasTexture) continue;
        u.texSets |= 1u << g.texSet;
    }
    for (int set = 0; set < 8; ++set) {
        if (!(u.texSets & (1u << set))) continue;
        for (int k = 0; k < 4; ++k)
            u.slots[u.count++] = ATTR_TEX + set * 4 + k;
    }
    return u;
}

Plane MakePlane(const ScreenVertex* v, float a0, float a1, float a2, float invArea) {
    float x0 = v[0].x, y0 = v[0].y;
    float dx1 = v[1].x - x0, dy1 = v[1].y - y0, dx2 = v[2].x - x0, dy2 = v[2].y - y0;
    float d1 = a1 - a0, d2 = a2 - a0;
    Plane p;
    p.dx = (d1 * dy2 - d2 * dy1) * invArea;
    p.dy = (d2 * dx1 - d1 * dx2) * invArea;
    p.a0 = a0 - p.dx * x0 - p.dy * y0;
    return p;
}

bool SetupTriangle(const RasterPrim& prim, const RasterSetup& s, const AttrUse& use, PrimSetup* t) {
    const ScreenVertex* v = prim.v;
    t->kind = 3;
    t->prim = &prim;
    t->backFacing = prim.backFacing;
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = std::llround(static_cast<double>(v[i].x) * (1 << kSubBits));
        Y[i] = std::llround(static_cast<double>(v[i].y) * (1 << kSubBits));
    }
    int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return false;
    int order[3] = {0, 1, 2};
    if (area < 0) std::swap(order[1], order[2]);
    for (int e = 0; e < 3; ++e) {
        int i = order[e], j = order[(e + 1) % 3];
        int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        // E(p) = dx * (py - Yi) - dy * (px - Xi), with p in fixed point at pixel centres.
        t->ea[e] = -dy << kSubBits;
        t->eb[e] = dx << kSubBits;
        t->ec[e] = -dx * Y[i] + dy * X[i];
        bool top = dy == 0 && dx > 0;
        bool left = dy < 0;
        t->bias[e] = (top || left) ? 1 : 0;
    }
    float minX = std::min({v[0].x, v[1].x, v[2].x}), maxX = std::max({v[0].x, v[1].x, v[2].x});
    float minY = std::min({v[0].y, v[1].y, v[2].y}), maxY = std::max({v[0].y, v[1].y, v[2].y});
    t->minX = std::max(s.clipX0, static_cast<int>(std::floor(minX)));
    t->maxX = std::min(s.clipX1 - 1, static_cast<int>(std::ceil(maxX)));
    t->minY = std::max(s.clipY0, static_cast<int>(std::floor(minY)));
    t->maxY = std::min(s.clipY1 - 1, static_cast<int>(std::ceil(maxY)));
    if (t->minX > t->maxX || t->minY > t->maxY) return false;
    float farea = (v[1].x - v[0].x) * (v[2].y - v[0].y) - (v[2].x - v[0].x) * (v[1].y - v[0].y);
    if (farea == 0) return false;
    float inv = 1.0f / farea;
    t->z = MakePlane(v, v[0].z, v[1].z, v[2].z, inv);
    t->q = MakePlane(v, v[0].rhw, v[1].rhw, v[2].rhw, inv);
    for (int i = 0; i < use.count; ++i) {
        int a = use.slots[i];
        if (s.flat && a < ATTR_FOG) {
            t->attr[a] = {v[0].attr[a] * 1.0f, 0, 0};
            t->flatColor[a] = v[0].attr[a];
            continue;
        }
        t->attr[a] = MakePlane(v, v[0].attr[a] * v[0].rhw, v[1].attr[a] * v[1].rhw, v[2].attr[a] * v[2].rhw, inv);
    }
    return true;
}

inline bool RowInBand(int y, int band, int bands) { return ((y / kStripRows) % bands) == band; }

// First row at or below y in the band; rows are dealt out in strips of kStripRows.
inline int FirstBandRow(int y, int band, int bands) {
    int strip = y / kStripRows;
    int ahead = (band - strip % bands + bands) % bands;
    return ahead ? (strip + ahead) * kStripRows : y;
}

// The band's row after y: the next row of the strip, or the first row of its next strip.
inline int NextBandRow(int y, int bands) {
    ++y;
    return y % kStripRows ? y : y + (bands - 1) * kStripRows;
}

// floor(a / b) for b > 0. The quotient comes from a double division (the
// operands here are far below 2^53) and is then corrected to the exact value,
// which is cheaper than a 64-bit integer division.
inline int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Span bounds of row y from the three edge functions; false when empty.
inline bool SpanOf(const PrimSetup& t, int y, int* x0, int* x1) {
    int64_t xs = t.minX, xe = t.maxX;
    for (int e = 0; e < 3; ++e) {
        int64_t c = t.eb[e] * y + t.ec[e] + t.bias[e];
        int64_t a = t.ea[e];
        if (a == 0) {
            if (c <= 0) xe = xs - 1;
        } else if (a > 0) {
            xs = std::max(xs, FloorDiv(-c, a) + 1);
        } else {
            xe = std::min(xe, -FloorDiv(-c, -a) - 1);
        }
    }
    *x0 = static_cast<int>(xs);
    *x1 = static_cast<int>(xe);
    return xs <= xe;
}

// Walks each row's span (found from the three edge functions) and evaluates
// the attribute planes at each pixel.
void DrawTriangle(const PrimSetup& t, const RasterSetup& s, const AttrUse& use, const PixelPipeline& pipe, int band,
                  int bands, bool derivatives) {
    PixelInput in;
    std::memset(&in, 0, sizeof(in));
    float values[ATTR_COUNT], steps[ATTR_COUNT];
    for (int y = FirstBandRow(t.minY, band, bands); y <= t.maxY; y = NextBandRow(y, bands)) {
        int xs, xe;
        if (!SpanOf(t, y, &xs, &xe)) continue;
        float fy = static_cast<float>(y);
        float zRow = t.z.Row(fy), qRow = t.q.Row(fy);
        for (int i = 0; i < use.count; ++i) {
            int a = use.slots[i];
            values[i] = t.attr[a].Row(fy);
            steps[i] = t.attr[a].dx;
        }
        for (int ix = xs; ix <= xe; ++ix) {
            float fx = static_cast<float>(ix);
            float z = zRow + t.z.dx * fx;
            if (!pipe.EarlyReject(ix, y, z)) {
                in.z = z;
                float q = qRow + t.q.dx * fx;
                float w = q != 0 ? 1.0f / q : 0.0f;
                in.w = w;
                for (int i = 0; i < use.count; ++i)
                    in.attr[use.slots[i]] = (values[i] + steps[i] * fx) * w;
                if (s.flat)
                    for (int a = 0; a < ATTR_FOG; ++a)
                        in.attr[a] = t.flatColor[a];
                if (derivatives) {
                    for (int set = 0; set < 8; ++set) {
                        if (!(use.texSets & (1u << set))) continue;
                        for (int k = 0; k < 3; ++k) {
                            const Plane& p = t.attr[ATTR_TEX + set * 4 + k];
                            float val = in.attr[ATTR_TEX + set * 4 + k];
                            in.dtex[set][0][k] = (p.dx - val * t.q.dx) * w;
                            in.dtex[set][1][k] = (p.dy - val * t.q.dy) * w;
                        }
                    }
                }
                pipe.Shade(ix, y, in, t.backFacing);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Specialised triangle loop for the most common state: up to two stages of
// SELECTARG / MODULATE over texture, diffuse and current, point or bilinear
// sampling of the base level, vertex fog, source-alpha blending or none, early
// depth test, 32-bit target. It performs exactly the operations of the
// general pipeline in the same order, so both give the same pixels.

std::atomic<bool> g_fastPaths{true};

struct FastStage {
    bool texture;
    bool linear;
    const DecodedLevel* level;
    const SamplerState* sampler;
    int colorOp, colorArg1, colorArg2;
    int alphaOp, alphaArg1, alphaArg2;
    int u, v;  // indices into the attributes the pixels read
    bool lod;  // the level of detail decides the level or the filter
    int set;
};

struct FastPlan {
    int stageCount;
    FastStage stages[2];
    bool fog;
    int fogIndex;
    bool blend;
    bool flat;
};

bool FastArg(DWORD arg) { return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT || arg == D3DTA_TEXTURE; }

bool FastOp(int op, DWORD arg1, DWORD arg2, bool alpha) {
    switch (op) {
    case D3DTOP_DISABLE: return alpha;
    case D3DTOP_SELECTARG1: return FastArg(arg1);
    case D3DTOP_SELECTARG2: return FastArg(arg2);
    case D3DTOP_MODULATE: return FastArg(arg1) && FastArg(arg2);
    default: return false;
    }
}

bool MakeFastPlan(const RasterSetup& s, const AttrUse& use, const PixelPipeline& pipe, FastPlan* plan) {
    if (!g_fastPaths.load(std::memory_order_relaxed)) return false;
    if (s.ps || s.stencil || s.alphaTest || s.colorWrite != 0xF || s.specular || !pipe.Fast32()) return false;
    if (s.fog && s.tableFog) return false;
    if (s.blend && (s.srcBlend != D3DBLEND_SRCALPHA || s.dstBlend != D3DBLEND_INVSRCALPHA ||
                    s.blendOp != D3DBLENDOP_ADD || s.separateAlpha))
        return false;
    if (s.stageCount < 1 || s.stageCount > 2) return false;
    auto indexOf = [&](int slot) {
        for (int i = 0; i < use.count; ++i)
            if (use.slots[i] == slot) return i;
        return -1;
    };
    plan->stageCount = s.stageCount;
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& g = s.stages[st];
        if (!FastOp(g.colorOp, g.colorArg[1], g.colorArg[2], false) ||
            !FastOp(g.alphaOp, g.alphaArg[1], g.alphaArg[2], true) || g.resultArg != D3DTA_CURRENT)
            return false;
        FastStage& f = plan->stages[st];
        f.colorOp = g.colorOp;
        f.colorArg1 = static_cast<int>(g.colorArg[1]);
        f.colorArg2 = static_cast<int>(g.colorArg[2]);
        f.alphaOp = g.alphaOp;
        f.alphaArg1 = static_cast<int>(g.alphaArg[1]);
        f.alphaArg2 = static_cast<int>(g.alphaArg[2]);
        f.texture = g.hasTexture;
        if (g.hasTexture) {
            const SamplerState& ss = g.sampler;
            if (ss.cube || g.projected) return false;
            int base = std::min(ss.maxMipLevel, ss.levelCount - 1);
            f.level = ss.levels[0][base];
            if (!f.level) return false;
            f.sampler = &ss;
            f.linear = ss.magFilter >= D3DTEXF_LINEAR;
            f.lod = pipe.Derivatives() && ((ss.levelCount > 1 && ss.mipFilter != D3DTEXF_NONE) ||
                                           (ss.magFilter >= D3DTEXF_LINEAR) != (ss.minFilter >= D3DTEXF_LINEAR));
            f.set = g.texSet;
            f.u = indexOf(ATTR_TEX + g.texSet * 4);
            f.v = indexOf(ATTR_TEX + g.texSet * 4 + 1);
            if (f.u < 0 || f.v < 0) return false;
        }
    }
    plan->fog = s.fog;
    plan->fogIndex = indexOf(ATTR_FOG);
    if (plan->fog && plan->fogIndex < 0) return false;
    plan->blend = s.blend;
    plan->flat = s.flat;
    return indexOf(ATTR_DIFFUSE) == 0 && indexOf(ATTR_DIFFUSE + 3) == 3;
}

// The level of detail exactly as the general pipeline computes it.
inline void SampleWithLod(const PrimSetup& t, const FastStage& f, float u, float v, float w, float* out) {
    const Plane& pu = t.attr[ATTR_TEX + f.set * 4];
    const Plane& pv = t.attr[ATTR_TEX + f.set * 4 + 1];
    float dudx = (pu.dx - u * t.q.dx) * w, dvdx = (pv.dx - v * t.q.dx) * w;
    float dudy = (pu.dy - u * t.q.dy) * w, dvdy = (pv.dy - v * t.q.dy) * w;
    const SamplerState& ss = *f.sampler;
    const DecodedLevel& l0 = *ss.levels[0][0];
    float W = static_cast<float>(l0.width), H = static_cast<float>(l0.height);
    float ax = dudx * W, ay = dvdx * H, bx = dudy * W, by = dvdy * H;
    float rho2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
    float lod = (rho2 > 0 ? 0.5f * std::log2(rho2) : -100.0f) + ss.lodBias;
    SampleFace(ss, 0, u, v, lod, out);
}

inline void FastCombine(int op, const float* a1, const float* a2, int first, int end, float* out) {
    switch (op) {
    case D3DTOP_SELECTARG1:
        for (int k = first; k < end; ++k)
            out[k] = Sat(a1[k]);
        break;
    case D3DTOP_SELECTARG2:
        for (int k = first; k < end; ++k)
            out[k] = Sat(a2[k]);
        break;
    default:
        for (int k = first; k < end; ++k)
            out[k] = Sat(a1[k] * a2[k]);
        break;
    }
}

[[maybe_unused]] void DrawTriangleFast(const PrimSetup& t, const RasterSetup& s, const AttrUse& use,
                                       const FastPlan& plan, int band, int bands) {
    Surface* rt = s.rt;
    Surface* ds = s.ds;
    const bool z = s.zEnable, zWrite = s.zWrite, x8 = rt->format_ == D3DFMT_X8R8G8B8;
    alignas(16) float rows[ATTR_COUNT] = {}, steps[ATTR_COUNT] = {}, values[ATTR_COUNT] = {};
    for (int y = FirstBandRow(t.minY, band, bands); y <= t.maxY; y = NextBandRow(y, bands)) {
        int xs, xe;
        if (!SpanOf(t, y, &xs, &xe)) continue;
        float fy = static_cast<float>(y);
        float zRow = t.z.Row(fy), qRow = t.q.Row(fy);
        for (int i = 0; i < use.count; ++i) {
            rows[i] = t.attr[use.slots[i]].Row(fy);
            steps[i] = t.attr[use.slots[i]].dx;
        }
        uint32_t* row = reinterpret_cast<uint32_t*>(rt->bits_.data() + static_cast<size_t>(y) * rt->pitch_);
        float* depthRow = ds ? ds->depth_.data() + static_cast<size_t>(y) * ds->width_ : nullptr;
        for (int ix = xs; ix <= xe; ++ix) {
            float fx = static_cast<float>(ix);
            float zv = zRow + t.z.dx * fx, q = qRow + t.q.dx * fx;
            for (int i = 0; i < use.count; ++i)
                values[i] = rows[i] + steps[i] * fx;
            float zc = std::clamp(zv, 0.0f, 1.0f);
            if (!z || Compare(s.zFunc, zc, depthRow[ix])) {
                float w = q != 0 ? 1.0f / q : 0.0f;
#if defined(__SSE2__)
                // Four channels per operation; every lane does what the scalar code does.
                const __m128 vw = _mm_set1_ps(w);
                alignas(16) float regs[3][4];  // diffuse, current, texture
                __m128 diffuse = plan.flat ? _mm_loadu_ps(t.flatColor) : _mm_mul_ps(_mm_loadu_ps(values), vw);
                _mm_store_ps(regs[0], diffuse);
                _mm_store_ps(regs[1], diffuse);
                const __m128 alphaLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
                for (int st = 0; st < plan.stageCount; ++st) {
                    const FastStage& f = plan.stages[st];
                    if (f.texture && f.lod) {
                        SampleWithLod(t, f, values[f.u] * w, values[f.v] * w, w, regs[2]);
                    } else if (f.texture) {
                        SampleLevel(*f.level, values[f.u] * w, values[f.v] * w, f.linear, *f.sampler, regs[2]);
                    } else {
                        _mm_store_ps(regs[2], _mm_set_ps(1, 0, 0, 0));
                    }
                    auto op = [&](int o, int a1, int a2) {
                        __m128 x = _mm_load_ps(regs[a1]), y = _mm_load_ps(regs[a2]);
                        return Sat4(o == D3DTOP_SELECTARG1 ? x : o == D3DTOP_SELECTARG2 ? y : _mm_mul_ps(x, y));
                    };
                    __m128 color = op(f.colorOp, f.colorArg1, f.colorArg2);
                    __m128 alpha =
                        f.alphaOp == D3DTOP_DISABLE ? _mm_load_ps(regs[1]) : op(f.alphaOp, f.alphaArg1, f.alphaArg2);
                    _mm_store_ps(regs[1], _mm_or_ps(_mm_and_ps(alphaLane, alpha), _mm_andnot_ps(alphaLane, color)));
                }
                __m128 color = _mm_load_ps(regs[1]);
                if (plan.fog) {
                    float fog = Sat(values[plan.fogIndex] * w);
                    __m128 vf = _mm_set1_ps(fog);
                    __m128 fogged = _mm_add_ps(
                        _mm_mul_ps(color, vf),
                        _mm_mul_ps(_mm_set_ps(0, s.fogColor[2], s.fogColor[1], s.fogColor[0]), _mm_set1_ps(1 - fog)));
                    color = _mm_or_ps(_mm_and_ps(alphaLane, color), _mm_andnot_ps(alphaLane, fogged));
                }
                if (plan.blend) {
                    uint32_t old = row[ix];
                    if (x8) old |= 0xFF000000u;
                    // Bytes to floats by dividing by 255, as the table holds them (B, G, R, A lanes, then R, G, B, A).
                    __m128i bytes8 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(old)), _mm_setzero_si128());
                    __m128 bgra = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(bytes8, _mm_setzero_si128())),
                                             _mm_set1_ps(255.0f));
                    __m128 dst = _mm_shuffle_ps(bgra, bgra, _MM_SHUFFLE(3, 0, 1, 2));
                    __m128 src = Sat4(color);
                    __m128 sf = _mm_shuffle_ps(src, src, _MM_SHUFFLE(3, 3, 3, 3));
                    __m128 df = _mm_sub_ps(_mm_set1_ps(1.0f), sf);
                    color = _mm_add_ps(_mm_mul_ps(src, sf), _mm_mul_ps(dst, df));
                }
                __m128i bytes =
                    _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Sat4(color), _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
                alignas(16) uint32_t ch[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(ch), bytes);
                uint32_t c = (ch[3] << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
                if (x8) c |= 0xFF000000u;
                row[ix] = c;
#else
                float regs[3][4];  // diffuse, current, texture
                if (plan.flat) {
                    for (int k = 0; k < 4; ++k)
                        regs[0][k] = t.flatColor[k];
                } else {
                    for (int k = 0; k < 4; ++k)
                        regs[0][k] = values[k] * w;
                }
                for (int k = 0; k < 4; ++k)
                    regs[1][k] = regs[0][k];
                for (int st = 0; st < plan.stageCount; ++st) {
                    const FastStage& f = plan.stages[st];
                    if (f.texture && f.lod) {
                        SampleWithLod(t, f, values[f.u] * w, values[f.v] * w, w, regs[2]);
                    } else if (f.texture) {
                        SampleLevel(*f.level, values[f.u] * w, values[f.v] * w, f.linear, *f.sampler, regs[2]);
                    } else {
                        regs[2][0] = regs[2][1] = regs[2][2] = 0;
                        regs[2][3] = 1;
                    }
                    float result[4];
                    FastCombine(f.colorOp, regs[f.colorArg1], regs[f.colorArg2], 0, 3, result);
                    if (f.alphaOp == D3DTOP_DISABLE)
                        result[3] = regs[1][3];
                    else
                        FastCombine(f.alphaOp, regs[f.alphaArg1], regs[f.alphaArg2], 3, 4, result);
                    for (int k = 0; k < 4; ++k)
                        regs[1][k] = result[k];
                }
                float* color = regs[1];
                if (plan.fog) {
                    float fog = Sat(values[plan.fogIndex] * w);
                    for (int k = 0; k < 3; ++k)
                        color[k] = color[k] * fog + s.fogColor[k] * (1 - fog);
                }
                if (plan.blend) {
                    uint32_t old = row[ix];
                    if (x8) old |= 0xFF000000u;
                    float dst[4] = {kByte.v[(old >> 16) & 255], kByte.v[(old >> 8) & 255], kByte.v[old & 255],
                                    kByte.v[old >> 24]};
                    float src[4] = {Sat(color[0]), Sat(color[1]), Sat(color[2]), Sat(color[3])};
                    float sf = src[3], df = 1 - src[3];
                    for (int k = 0; k < 4; ++k)
                        color[k] = src[k] * sf + dst[k] * df;
                }
                uint32_t c = (static_cast<uint32_t>(Sat(color[3]) * 255.0f + 0.5f) << 24) |
                             (static_cast<uint32_t>(Sat(color[0]) * 255.0f + 0.5f) << 16) |
                             (static_cast<uint32_t>(Sat(color[1]) * 255.0f + 0.5f) << 8) |
                             static_cast<uint32_t>(Sat(color[2]) * 255.0f + 0.5f);
                if (x8) c |= 0xFF000000u;
                row[ix] = c;
#endif
                if (zWrite) depthRow[ix] = zc;
            }
        }
    }
}

#if defined(__SSE2__)
// ---------------------------------------------------------------------------
// The specialised loop four pixels at a time: each vector lane holds one pixel
// and performs exactly the scalar operations of DrawTriangleFast, so the
// pixels are the same. Each vector holds one attribute of four pixels, each
// lane evaluated from the row's value as the scalar loop does it.

struct Quad4 {
    __m128 c[4];  // R, G, B, A of four pixels
};

inline __m128 Sat4Of(__m128 v) { return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f)); }

// std::clamp(v, 0, 1) lane by lane (a NaN stays NaN).
inline __m128 ClampDepth4(__m128 v) { return _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_setzero_ps(), v)); }

// Tame() lane by lane.
inline __m128 Tame4(__m128 f) {
    __m128 t = _mm_min_ps(_mm_set1_ps(1.0e8f), _mm_max_ps(_mm_set1_ps(-1.0e8f), f));
    return _mm_and_ps(t, _mm_cmpord_ps(f, f));
}

// FloorInt() lane by lane.
inline __m128i Floor4(__m128 f) {
    __m128i i = _mm_cvttps_epi32(f);
    return _mm_add_epi32(i, _mm_castps_si128(_mm_cmplt_ps(f, _mm_cvtepi32_ps(i))));
}

inline __m128 Compare4(int func, __m128 a, __m128 b) {
    switch (func) {
    case D3DCMP_NEVER: return _mm_setzero_ps();
    case D3DCMP_LESS: return _mm_cmplt_ps(a, b);
    case D3DCMP_EQUAL: return _mm_cmpeq_ps(a, b);
    case D3DCMP_LESSEQUAL: return _mm_cmple_ps(a, b);
    case D3DCMP_GREATER: return _mm_cmpgt_ps(a, b);
    case D3DCMP_NOTEQUAL: return _mm_cmpneq_ps(a, b);
    case D3DCMP_GREATEREQUAL: return _mm_cmpge_ps(a, b);
    default: return _mm_castsi128_ps(_mm_set1_epi32(-1));
    }
}

inline __m128 Lerp4(__m128 a, __m128 b, __m128 t) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); }

// A stage operation on the diffuse, current and texture registers (the
// product is the same in either order, so each pair is named once).
enum StageKind {
    kPickDiffuse,
    kPickCurrent,
    kPickTexture,
    kMulDiffuseCurrent,
    kMulDiffuseTexture,
    kMulCurrentTexture,
    kMulDiffuseDiffuse,
    kMulCurrentCurrent,
    kMulTextureTexture,
    kKeepCurrent,  // alpha of a disabled alpha operation
};

int StageKindOf(int op, int arg1, int arg2) {
    if (op == D3DTOP_DISABLE) return kKeepCurrent;
    if (op == D3DTOP_SELECTARG1) return kPickDiffuse + arg1;
    if (op == D3DTOP_SELECTARG2) return kPickDiffuse + arg2;
    int lo = std::min(arg1, arg2), hi = std::max(arg1, arg2);  // D3DTA_DIFFUSE 0, CURRENT 1, TEXTURE 2
    if (lo == hi) return kMulDiffuseDiffuse + lo;
    return lo == 0 ? (hi == 1 ? kMulDiffuseCurrent : kMulDiffuseTexture) : kMulCurrentTexture;
}

struct QuadStage {
    int colorKind, alphaKind;
    int mode;  // 0 no texture, 1 bilinear repeat power of two, 2 one lane at a time
    int u, v;  // indices of the coordinates among the context's planes
    // Mode 1: the level, its size as floats, the wrap masks and log2 of the width.
    const uint32_t* texels;
    float fw, fh;
    int wmask, hmask, shift;
};

// Bilinear sample of a repeating power-of-two level, as SampleLevel does it.
[[gnu::always_inline]] inline void SampleBilinearWrap4(const QuadStage& q, __m128 u, __m128 v, Quad4* out) {
    __m128 fx = Tame4(_mm_sub_ps(_mm_mul_ps(u, _mm_set1_ps(q.fw)), _mm_set1_ps(0.5f)));
    __m128 fy = Tame4(_mm_sub_ps(_mm_mul_ps(v, _mm_set1_ps(q.fh)), _mm_set1_ps(0.5f)));
    __m128i x0 = Floor4(fx), y0 = Floor4(fy);
    __m128 ax = _mm_sub_ps(fx, _mm_cvtepi32_ps(x0)), ay = _mm_sub_ps(fy, _mm_cvtepi32_ps(y0));
    const __m128i one = _mm_set1_epi32(1), wm = _mm_set1_epi32(q.wmask), hm = _mm_set1_epi32(q.hmask);
    __m128i xa = _mm_and_si128(x0, wm);
    __m128i ya = _mm_sll_epi32(_mm_and_si128(y0, hm), _mm_cvtsi32_si128(q.shift));
    __m128i yb = _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(y0, one), hm), _mm_cvtsi32_si128(q.shift));
    const uint32_t* tx = q.texels;
    __m128i c[4];  // texels (x0, y0), (x0 + 1, y0), (x0, y0 + 1), (x0 + 1, y0 + 1) of the four pixels
    if (!_mm_movemask_epi8(_mm_cmpeq_epi32(xa, wm))) {
        // No pixel is at the last column, so each pair of horizontal neighbours is adjacent in memory.
        alignas(16) int idx[2][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx[0]), _mm_add_epi32(ya, xa));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx[1]), _mm_add_epi32(yb, xa));
        for (int r = 0; r < 2; ++r) {
            __m128i p0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + idx[r][0]));
            __m128i p1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + idx[r][1]));
            __m128i p2 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + idx[r][2]));
            __m128i p3 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(tx + idx[r][3]));
            __m128i lo = _mm_unpacklo_epi32(p0, p1), hi = _mm_unpacklo_epi32(p2, p3);
            c[2 * r] = _mm_unpacklo_epi64(lo, hi);
            c[2 * r + 1] = _mm_unpackhi_epi64(lo, hi);
        }
    } else {
        __m128i xb = _mm_and_si128(_mm_add_epi32(x0, one), wm);
        alignas(16) int idx[4][4];
        _mm_store_si128(reinterpret_cast<__m128i*>(idx[0]), _mm_add_epi32(ya, xa));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx[1]), _mm_add_epi32(ya, xb));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx[2]), _mm_add_epi32(yb, xa));
        _mm_store_si128(reinterpret_cast<__m128i*>(idx[3]), _mm_add_epi32(yb, xb));
        for (int k = 0; k < 4; ++k)
            c[k] = _mm_setr_epi32(static_cast<int>(tx[idx[k][0]]), static_cast<int>(tx[idx[k][1]]),
                                  static_cast<int>(tx[idx[k][2]]), static_cast<int>(tx[idx[k][3]]));
    }
    const __m128 scale = _mm_set1_ps(1.0f / 255.0f);
    const __m128i byte = _mm_set1_epi32(255);
    auto bilerp = [&](__m128 t00, __m128 t10, __m128 t01, __m128 t11) {
        __m128 top = Lerp4(t00, t10, ax), bottom = Lerp4(t01, t11, ax);
        return _mm_mul_ps(Lerp4(top, bottom, ay), scale);
    };
    auto chan = [&](__m128i v, int sh) { return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, sh), byte)); };
    out->c[0] = bilerp(chan(c[0], 16), chan(c[1], 16), chan(c[2], 16), chan(c[3], 16));
    out->c[1] = bilerp(chan(c[0], 8), chan(c[1], 8), chan(c[2], 8), chan(c[3], 8));
    out->c[2] = bilerp(_mm_cvtepi32_ps(_mm_and_si128(c[0], byte)), _mm_cvtepi32_ps(_mm_and_si128(c[1], byte)),
                       _mm_cvtepi32_ps(_mm_and_si128(c[2], byte)), _mm_cvtepi32_ps(_mm_and_si128(c[3], byte)));
    out->c[3] = bilerp(_mm_cvtepi32_ps(_mm_srli_epi32(c[0], 24)), _mm_cvtepi32_ps(_mm_srli_epi32(c[1], 24)),
                       _mm_cvtepi32_ps(_mm_srli_epi32(c[2], 24)), _mm_cvtepi32_ps(_mm_srli_epi32(c[3], 24)));
}

// What one triangle's loop needs, worked out once.
struct QuadContext {
    const PrimSetup* t;
    const RasterSetup* s;
    const FastPlan* plan;
    QuadStage stages[2];
    const Plane* planes[12];  // z, q, then what the pixels read
    int count;
    int diffuseAt, fogAt;
    bool constant;  // the colour is the same over the whole triangle
    Quad4 diffuse;  // flat colour
    Quad4 color;    // the colour when constant
};

// Samples one lane at a time (levels of detail, other filters and addressing).
[[gnu::noinline]] void SampleLanes(const QuadContext& qc, const FastStage& f, __m128 u, __m128 v, __m128 w,
                                   __m128 active, Quad4* out) {
    alignas(16) float uu[4], vv[4], ww[4], texel[4][4] = {};
    _mm_store_ps(uu, u);
    _mm_store_ps(vv, v);
    _mm_store_ps(ww, w);
    int live = _mm_movemask_ps(active);
    for (int j = 0; j < 4; ++j) {
        if (!(live & (1 << j))) continue;
        if (f.lod)
            SampleWithLod(*qc.t, f, uu[j], vv[j], ww[j], texel[j]);
        else
            SampleLevel(*f.level, uu[j], vv[j], f.linear, *f.sampler, texel[j]);
    }
    __m128 r0 = _mm_load_ps(texel[0]), r1 = _mm_load_ps(texel[1]), r2 = _mm_load_ps(texel[2]),
           r3 = _mm_load_ps(texel[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    out->c[0] = r0, out->c[1] = r1, out->c[2] = r2, out->c[3] = r3;
}

template <bool kFlat, bool kFog>
[[gnu::always_inline]] inline void QuadShade(const QuadContext& qc, const __m128* soa, __m128 w, __m128 active,
                                             Quad4* out) {
    const FastPlan& plan = *qc.plan;
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    Quad4 regs[3];  // diffuse, current, texture (by D3DTA value)
    if constexpr (kFlat) {
        regs[0] = qc.diffuse;
    } else {
        for (int ch = 0; ch < 4; ++ch)
            regs[0].c[ch] = _mm_mul_ps(soa[qc.diffuseAt + ch], w);
    }
    regs[1] = regs[0];
    for (int st = 0; st < plan.stageCount; ++st) {
        const FastStage& f = plan.stages[st];
        const QuadStage& q = qc.stages[st];
        if (q.mode == 0) {
            regs[2].c[0] = regs[2].c[1] = regs[2].c[2] = zero;
            regs[2].c[3] = one;
        } else {
            __m128 u = _mm_mul_ps(soa[q.u], w), v = _mm_mul_ps(soa[q.v], w);
            if (q.mode == 1)
                SampleBilinearWrap4(q, u, v, &regs[2]);
            else
                SampleLanes(qc, f, u, v, w, active, &regs[2]);
        }
        auto op = [&](int o, int a1, int a2, int ch) {
            __m128 x = regs[a1].c[ch], y = regs[a2].c[ch];
            return Sat4Of(o == D3DTOP_SELECTARG1 ? x : o == D3DTOP_SELECTARG2 ? y : _mm_mul_ps(x, y));
        };
        Quad4 result;
        for (int ch = 0; ch < 3; ++ch)
            result.c[ch] = op(f.colorOp, f.colorArg1, f.colorArg2, ch);
        result.c[3] = f.alphaOp == D3DTOP_DISABLE ? regs[1].c[3] : op(f.alphaOp, f.alphaArg1, f.alphaArg2, 3);
        regs[1] = result;
    }
    Quad4& cur = regs[1];
    if constexpr (kFog) {
        __m128 fog = Sat4Of(_mm_mul_ps(soa[qc.fogAt], w));
        __m128 inv = _mm_sub_ps(one, fog);
        const float* fc = qc.s->fogColor;
        for (int ch = 0; ch < 3; ++ch)
            cur.c[ch] = _mm_add_ps(_mm_mul_ps(cur.c[ch], fog), _mm_mul_ps(_mm_set1_ps(fc[ch]), inv));
    }
    *out = cur;
}

template <bool kFlat, bool kFog, bool kBlend, bool kZ>
void QuadRows(const QuadContext& qc, int band, int bands) {
    const PrimSetup& t = *qc.t;
    const RasterSetup& s = *qc.s;
    Surface* rt = s.rt;
    Surface* ds = s.ds;
    const bool zWrite = s.zWrite, x8 = rt->format_ == D3DFMT_X8R8G8B8;
    const int count = qc.count;
    __m128 dx[12];
    for (int i = 0; i < count; ++i)
        dx[i] = _mm_set1_ps(qc.planes[i]->dx);
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 laneX = _mm_setr_ps(0, 1, 2, 3);
    const __m128i laneIndex = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i opaque = x8 ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();

    for (int y = FirstBandRow(t.minY, band, bands); y <= t.maxY; y = NextBandRow(y, bands)) {
        int xs, x1;
        if (!SpanOf(t, y, &xs, &x1)) continue;
        const float fy = static_cast<float>(y);
        __m128 rowValue[12];
        for (int i = 0; i < count; ++i)
            rowValue[i] = _mm_set1_ps(qc.planes[i]->Row(fy));
        uint32_t* row = reinterpret_cast<uint32_t*>(rt->bits_.data() + static_cast<size_t>(y) * rt->pitch_);
        float* depthRow = ds ? ds->depth_.data() + static_cast<size_t>(y) * ds->width_ : nullptr;
        for (int x = xs; x <= x1; x += 4) {
            const int n = std::min(4, x1 - x + 1);
            const __m128 fx = _mm_add_ps(_mm_set1_ps(static_cast<float>(x)), laneX);
            __m128 soa[12];
            for (int i = 0; i < count; ++i)
                soa[i] = _mm_add_ps(rowValue[i], _mm_mul_ps(dx[i], fx));
            __m128 active = _mm_castsi128_ps(_mm_cmplt_epi32(laneIndex, _mm_set1_epi32(n)));
            // Tails go through a small copy so that nothing past the span is touched.
            alignas(16) uint32_t colorTail[4] = {};
            alignas(16) float depthTail[4] = {};
            uint32_t* cp = row + x;
            float* dp = depthRow ? depthRow + x : nullptr;
            if (n < 4) {
                for (int j = 0; j < n; ++j)
                    colorTail[j] = cp[j];
                cp = colorTail;
                if (dp) {
                    for (int j = 0; j < n; ++j)
                        depthTail[j] = dp[j];
                    dp = depthTail;
                }
            }
            __m128 zc = ClampDepth4(soa[0]);
            if constexpr (kZ) active = _mm_and_ps(active, Compare4(s.zFunc, zc, _mm_loadu_ps(dp)));
            if (!_mm_movemask_ps(active)) continue;
            Quad4 color;
            if (qc.constant) {
                color = qc.color;
            } else {
                __m128 q = soa[1];
                __m128 w = _mm_and_ps(_mm_div_ps(one, q), _mm_cmpneq_ps(q, zero));
                QuadShade<kFlat, kFog>(qc, soa, w, active, &color);
            }
            __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cp));
            if constexpr (kBlend) {
                __m128i o = _mm_or_si128(old, opaque);
                const __m128 k255 = _mm_set1_ps(255.0f);
                const __m128i byte = _mm_set1_epi32(255);
                __m128 dst[4] = {_mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(o, 16), byte)), k255),
                                 _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(o, 8), byte)), k255),
                                 _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(o, byte)), k255),
                                 _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(o, 24)), k255)};
                __m128 sf = Sat4Of(color.c[3]);
                __m128 df = _mm_sub_ps(one, sf);
                for (int ch = 0; ch < 4; ++ch)
                    color.c[ch] = _mm_add_ps(_mm_mul_ps(Sat4Of(color.c[ch]), sf), _mm_mul_ps(dst[ch], df));
            }
            const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
            __m128i bytes[4];
            for (int ch = 0; ch < 4; ++ch)
                bytes[ch] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Sat4Of(color.c[ch]), k255), half));
            __m128i c = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(bytes[3], 24), _mm_slli_epi32(bytes[0], 16)),
                                     _mm_or_si128(_mm_slli_epi32(bytes[1], 8), bytes[2]));
            c = _mm_or_si128(c, opaque);
            __m128i m = _mm_castps_si128(active);
            c = _mm_or_si128(_mm_and_si128(m, c), _mm_andnot_si128(m, old));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cp), c);
            if (zWrite) _mm_storeu_ps(dp, _mm_or_ps(_mm_and_ps(active, zc), _mm_andnot_ps(active, _mm_loadu_ps(dp))));
            if (n < 4) {
                for (int j = 0; j < n; ++j)
                    row[x + j] = colorTail[j];
                if (zWrite)
                    for (int j = 0; j < n; ++j)
                        depthRow[x + j] = depthTail[j];
            }
        }
    }
}

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
// ---------------------------------------------------------------------------
// The same loop eight pixels at a time, for processors with AVX2 (chosen at
// run time). Every lane performs the operations of the four-pixel loop; no
// fused multiply-add is used, so the pixels are the same.

#define SWD3D_AVX2 __attribute__((target("avx2")))
#define SWD3D_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

SWD3D_AVX2_INLINE __m256 Sat8(__m256 v) {
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

SWD3D_AVX2_INLINE __m256 ClampDepth8(__m256 v) {
    return _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_setzero_ps(), v));
}

SWD3D_AVX2_INLINE __m256 Tame8(__m256 f) {
    __m256 t = _mm256_min_ps(_mm256_set1_ps(1.0e8f), _mm256_max_ps(_mm256_set1_ps(-1.0e8f), f));
    return _mm256_and_ps(t, _mm256_cmp_ps(f, f, _CMP_ORD_Q));
}

SWD3D_AVX2_INLINE __m256i Floor8(__m256 f) {
    __m256i i = _mm256_cvttps_epi32(f);
    return _mm256_add_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(f, _mm256_cvtepi32_ps(i), _CMP_LT_OQ)));
}

SWD3D_AVX2_INLINE __m256 Compare8(int func, __m256 a, __m256 b) {
    switch (func) {
    case D3DCMP_NEVER: return _mm256_setzero_ps();
    case D3DCMP_LESS: return _mm256_cmp_ps(a, b, _CMP_LT_OQ);
    case D3DCMP_EQUAL: return _mm256_cmp_ps(a, b, _CMP_EQ_OQ);
    case D3DCMP_LESSEQUAL: return _mm256_cmp_ps(a, b, _CMP_LE_OQ);
    case D3DCMP_GREATER: return _mm256_cmp_ps(a, b, _CMP_GT_OQ);
    case D3DCMP_NOTEQUAL: return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ);
    case D3DCMP_GREATEREQUAL: return _mm256_cmp_ps(a, b, _CMP_GE_OQ);
    default: return _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    }
}

SWD3D_AVX2_INLINE __m256 Lerp8(__m256 a, __m256 b, __m256 t) {
    return _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t));
}

SWD3D_AVX2_INLINE __m256 Join8(__m128 lo, __m128 hi) { return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1); }

SWD3D_AVX2_INLINE __m256 Chan8(__m256i v, int shift) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, shift), _mm256_set1_epi32(255)));
}

// The byte that pick moves to the bottom of each lane, as a float.
SWD3D_AVX2_INLINE __m256 ByteAt8(__m256i v, __m256i pick) { return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(v, pick)); }

SWD3D_AVX2_INLINE __m256 Bilerp8(__m256 t00, __m256 t10, __m256 t01, __m256 t11, __m256 ax, __m256 ay) {
    __m256 top = Lerp8(t00, t10, ax), bottom = Lerp8(t01, t11, ax);
    return _mm256_mul_ps(Lerp8(top, bottom, ay), _mm256_set1_ps(1.0f / 255.0f));
}

SWD3D_AVX2_INLINE void SampleBilinearWrap8(const QuadStage& q, __m256 u, __m256 v, __m256* out) {
    __m256 fx = Tame8(_mm256_sub_ps(_mm256_mul_ps(u, _mm256_set1_ps(q.fw)), _mm256_set1_ps(0.5f)));
    __m256 fy = Tame8(_mm256_sub_ps(_mm256_mul_ps(v, _mm256_set1_ps(q.fh)), _mm256_set1_ps(0.5f)));
    __m256i x0 = Floor8(fx), y0 = Floor8(fy);
    __m256 ax = _mm256_sub_ps(fx, _mm256_cvtepi32_ps(x0)), ay = _mm256_sub_ps(fy, _mm256_cvtepi32_ps(y0));
    const __m256i one = _mm256_set1_epi32(1), wm = _mm256_set1_epi32(q.wmask), hm = _mm256_set1_epi32(q.hmask);
    const __m128i shift = _mm_cvtsi32_si128(q.shift);
    __m256i xa = _mm256_and_si256(x0, wm), xb = _mm256_and_si256(_mm256_add_epi32(x0, one), wm);
    __m256i ya = _mm256_sll_epi32(_mm256_and_si256(y0, hm), shift);
    __m256i yb = _mm256_sll_epi32(_mm256_and_si256(_mm256_add_epi32(y0, one), hm), shift);
    const int* tx = reinterpret_cast<const int*>(q.texels);
    __m256i c00 = _mm256_i32gather_epi32(tx, _mm256_add_epi32(ya, xa), 4);
    __m256i c10 = _mm256_i32gather_epi32(tx, _mm256_add_epi32(ya, xb), 4);
    __m256i c01 = _mm256_i32gather_epi32(tx, _mm256_add_epi32(yb, xa), 4);
    __m256i c11 = _mm256_i32gather_epi32(tx, _mm256_add_epi32(yb, xb), 4);
    // Red and green move to the low byte of each lane in one shuffle.
    const __m256i red = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1, 6,
                                         -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    const __m256i green = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1,
                                           5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
    out[0] = Bilerp8(ByteAt8(c00, red), ByteAt8(c10, red), ByteAt8(c01, red), ByteAt8(c11, red), ax, ay);
    out[1] = Bilerp8(ByteAt8(c00, green), ByteAt8(c10, green), ByteAt8(c01, green), ByteAt8(c11, green), ax, ay);
    out[2] = Bilerp8(Chan8(c00, 0), Chan8(c10, 0), Chan8(c01, 0), Chan8(c11, 0), ax, ay);
    out[3] =
        Bilerp8(_mm256_cvtepi32_ps(_mm256_srli_epi32(c00, 24)), _mm256_cvtepi32_ps(_mm256_srli_epi32(c10, 24)),
                _mm256_cvtepi32_ps(_mm256_srli_epi32(c01, 24)), _mm256_cvtepi32_ps(_mm256_srli_epi32(c11, 24)), ax, ay);
}

// One stage's colour (channels 0-2) or alpha (channel 3) operation on the
// diffuse, current and texture registers, saturated as the combiner does.
SWD3D_AVX2_INLINE void StageOp8(int kind, const __m256* d, const __m256* c, const __m256* t, int first, int end,
                                __m256* r) {
#define SWD3D_OP(expr)                   \
    for (int ch = first; ch < end; ++ch) \
        r[ch] = Sat8(expr);              \
    break;
    switch (kind) {
    case kPickDiffuse: SWD3D_OP(d[ch])
    case kPickCurrent: SWD3D_OP(c[ch])
    case kPickTexture: SWD3D_OP(t[ch])
    case kMulDiffuseCurrent: SWD3D_OP(_mm256_mul_ps(d[ch], c[ch]))
    case kMulDiffuseTexture: SWD3D_OP(_mm256_mul_ps(d[ch], t[ch]))
    case kMulCurrentTexture: SWD3D_OP(_mm256_mul_ps(c[ch], t[ch]))
    case kMulDiffuseDiffuse: SWD3D_OP(_mm256_mul_ps(d[ch], d[ch]))
    case kMulCurrentCurrent: SWD3D_OP(_mm256_mul_ps(c[ch], c[ch]))
    case kMulTextureTexture: SWD3D_OP(_mm256_mul_ps(t[ch], t[ch]))
    default:
        for (int ch = first; ch < end; ++ch)
            r[ch] = c[ch];
        break;
    }
#undef SWD3D_OP
}

// The planes of one row: value(x) = row[i] + dx[i] * x.
struct RowPlanes8 {
    const float* row;
    const __m256* dx;
    __m256 fx;
    SWD3D_AVX2_INLINE __m256 At(int i) const { return _mm256_add_ps(_mm256_set1_ps(row[i]), _mm256_mul_ps(dx[i], fx)); }
};

template <bool kFlat, bool kFog>
SWD3D_AVX2_INLINE void QuadShade8(const QuadContext& qc, const RowPlanes8& p, __m256 w, __m256 active, __m256* out) {
    const FastPlan& plan = *qc.plan;
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    __m256 d[4], c[4], t[4];  // diffuse, current, texture
    for (int ch = 0; ch < 4; ++ch)
        d[ch] = kFlat ? _mm256_set1_ps(_mm_cvtss_f32(qc.diffuse.c[ch])) : _mm256_mul_ps(p.At(qc.diffuseAt + ch), w);
    for (int ch = 0; ch < 4; ++ch)
        c[ch] = d[ch];
    for (int st = 0; st < plan.stageCount; ++st) {
        const QuadStage& q = qc.stages[st];
        if (q.mode == 0) {
            t[0] = t[1] = t[2] = zero;
            t[3] = one;
        } else {
            __m256 u = _mm256_mul_ps(p.At(q.u), w), v = _mm256_mul_ps(p.At(q.v), w);
            if (q.mode == 1) {
                SampleBilinearWrap8(q, u, v, t);
            } else {
                const FastStage& f = plan.stages[st];
                Quad4 lo, hi;
                SampleLanes(qc, f, _mm256_castps256_ps128(u), _mm256_castps256_ps128(v), _mm256_castps256_ps128(w),
                            _mm256_castps256_ps128(active), &lo);
                SampleLanes(qc, f, _mm256_extractf128_ps(u, 1), _mm256_extractf128_ps(v, 1),
                            _mm256_extractf128_ps(w, 1), _mm256_extractf128_ps(active, 1), &hi);
                for (int ch = 0; ch < 4; ++ch)
                    t[ch] = Join8(lo.c[ch], hi.c[ch]);
            }
        }
        __m256 r[4];
        StageOp8(q.colorKind, d, c, t, 0, 3, r);
        StageOp8(q.alphaKind, d, c, t, 3, 4, r);
        for (int ch = 0; ch < 4; ++ch)
            c[ch] = r[ch];
    }
    for (int ch = 0; ch < 4; ++ch)
        out[ch] = c[ch];
    if constexpr (kFog) {
        __m256 fog = Sat8(_mm256_mul_ps(p.At(qc.fogAt), w));
        __m256 inv = _mm256_sub_ps(one, fog);
        const float* fc = qc.s->fogColor;
        for (int ch = 0; ch < 3; ++ch)
            out[ch] = _mm256_add_ps(_mm256_mul_ps(out[ch], fog), _mm256_mul_ps(_mm256_set1_ps(fc[ch]), inv));
    }
}

template <bool kFlat, bool kFog, bool kBlend, bool kZ>
SWD3D_AVX2 void QuadRows8(const QuadContext& qc, int band, int bands) {
    const PrimSetup& t = *qc.t;
    const RasterSetup& s = *qc.s;
    Surface* rt = s.rt;
    Surface* ds = s.ds;
    const bool zWrite = s.zWrite, x8 = rt->format_ == D3DFMT_X8R8G8B8;
    const int count = qc.count;
    __m256 dx[12];
    for (int i = 0; i < count; ++i)
        dx[i] = _mm256_set1_ps(qc.planes[i]->dx);
    const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 laneX = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i laneIndex = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i opaque = _mm256_set1_epi32(x8 ? static_cast<int>(0xFF000000u) : 0);
    __m256 constant[4];
    for (int ch = 0; ch < 4; ++ch)
        constant[ch] = _mm256_set1_ps(_mm_cvtss_f32(qc.color.c[ch]));

    for (int y = FirstBandRow(t.minY, band, bands); y <= t.maxY; y = NextBandRow(y, bands)) {
        int xs, x1;
        if (!SpanOf(t, y, &xs, &x1)) continue;
        const float fy = static_cast<float>(y);
        float rowValue[12];
        for (int i = 0; i < count; ++i)
            rowValue[i] = qc.planes[i]->Row(fy);
        RowPlanes8 p{rowValue, dx, zero};
        uint32_t* row = reinterpret_cast<uint32_t*>(rt->bits_.data() + static_cast<size_t>(y) * rt->pitch_);
        float* depthRow = ds ? ds->depth_.data() + static_cast<size_t>(y) * ds->width_ : nullptr;
        for (int x = xs; x <= x1; x += 8) {
            // Lanes past the span are masked off: their memory is neither read nor written.
            const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(x1 - x + 1), laneIndex);
            p.fx = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x)), laneX);
            int* cp = reinterpret_cast<int*>(row + x);
            float* dp = depthRow ? depthRow + x : nullptr;
            __m256 active = _mm256_castsi256_ps(lanes);
            __m256 zc = ClampDepth8(p.At(0));
            if constexpr (kZ) active = _mm256_and_ps(active, Compare8(s.zFunc, zc, _mm256_maskload_ps(dp, lanes)));
            if (!_mm256_movemask_ps(active)) continue;
            const __m256i m = _mm256_castps_si256(active);
            __m256 color[4];
            if (qc.constant) {
                for (int ch = 0; ch < 4; ++ch)
                    color[ch] = constant[ch];
            } else {
                __m256 q = p.At(1);
                __m256 w = _mm256_and_ps(_mm256_div_ps(one, q), _mm256_cmp_ps(q, zero, _CMP_NEQ_UQ));
                QuadShade8<kFlat, kFog>(qc, p, w, active, color);
            }
            if constexpr (kBlend) {
                __m256i o = _mm256_or_si256(_mm256_maskload_epi32(cp, m), opaque);
                const __m256 k255 = _mm256_set1_ps(255.0f);
                __m256 dst[4] = {_mm256_div_ps(Chan8(o, 16), k255), _mm256_div_ps(Chan8(o, 8), k255),
                                 _mm256_div_ps(Chan8(o, 0), k255),
                                 _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(o, 24)), k255)};
                __m256 sf = Sat8(color[3]);
                __m256 df = _mm256_sub_ps(one, sf);
                for (int ch = 0; ch < 4; ++ch)
                    color[ch] = _mm256_add_ps(_mm256_mul_ps(Sat8(color[ch]), sf), _mm256_mul_ps(dst[ch], df));
            }
            const __m256 k255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
            __m256i bytes[4];
            for (int ch = 0; ch < 4; ++ch)
                bytes[ch] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(Sat8(color[ch]), k255), half));
            __m256i c =
                _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(bytes[3], 24), _mm256_slli_epi32(bytes[0], 16)),
                                _mm256_or_si256(_mm256_slli_epi32(bytes[1], 8), bytes[2]));
            _mm256_maskstore_epi32(cp, m, _mm256_or_si256(c, opaque));
            if (zWrite) _mm256_maskstore_ps(dp, m, zc);
        }
    }
}

std::atomic<int> g_rasterLanes{8};

bool UseEightLanes() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && g_rasterLanes.load(std::memory_order_relaxed) == 8;
}
#define SWD3D_HAVE_AVX2 1
#endif

// A constant colour with nothing to test or blend: the spans are filled.
void QuadFill(const QuadContext& qc, int band, int bands) {
    const PrimSetup& t = *qc.t;
    Surface* rt = qc.s->rt;
    const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    alignas(16) int32_t b[4][4];
    for (int ch = 0; ch < 4; ++ch)
        _mm_store_si128(reinterpret_cast<__m128i*>(b[ch]),
                        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(Sat4Of(qc.color.c[ch]), k255), half)));
    uint32_t c = (static_cast<uint32_t>(b[3][0]) << 24) | (static_cast<uint32_t>(b[0][0]) << 16) |
                 (static_cast<uint32_t>(b[1][0]) << 8) | static_cast<uint32_t>(b[2][0]);
    if (rt->format_ == D3DFMT_X8R8G8B8) c |= 0xFF000000u;
    for (int y = FirstBandRow(t.minY, band, bands); y <= t.maxY; y = NextBandRow(y, bands)) {
        int xs, x1;
        if (!SpanOf(t, y, &xs, &x1)) continue;
        uint32_t* row = reinterpret_cast<uint32_t*>(rt->bits_.data() + static_cast<size_t>(y) * rt->pitch_);
        std::fill(row + xs, row + x1 + 1, c);
    }
}

void DrawTriangleQuad(const PrimSetup& t, const RasterSetup& s, const AttrUse& use, const FastPlan& plan, int band,
                      int bands) {
    QuadContext qc;
    qc.t = &t;
    qc.s = &s;
    qc.plan = &plan;
    int count = 0;
    qc.planes[count++] = &t.z;
    qc.planes[count++] = &t.q;
    qc.diffuseAt = qc.fogAt = -1;
    if (!plan.flat) {
        qc.diffuseAt = count;
        for (int k = 0; k < 4; ++k)
            qc.planes[count++] = &t.attr[use.slots[k]];
    }
    if (plan.fog) qc.fogAt = count, qc.planes[count++] = &t.attr[use.slots[plan.fogIndex]];
    qc.constant = plan.flat && !plan.fog;
    for (int st = 0; st < plan.stageCount; ++st) {
        const FastStage& f = plan.stages[st];
        QuadStage& q = qc.stages[st];
        q.colorKind = StageKindOf(f.colorOp, f.colorArg1, f.colorArg2);
        q.alphaKind = StageKindOf(f.alphaOp, f.alphaArg1, f.alphaArg2);
        q.mode = 0;
        if (!f.texture) continue;
        qc.constant = false;
        const SamplerState& ss = *f.sampler;
        int lw = static_cast<int>(f.level->width), lh = static_cast<int>(f.level->height);
        bool wrapPow2 =
            ss.addressU == D3DTADDRESS_WRAP && ss.addressV == D3DTADDRESS_WRAP && !(lw & (lw - 1)) && !(lh & (lh - 1));
        q.mode = (!f.lod && f.linear && wrapPow2) ? 1 : 2;
        q.texels = f.level->texels.data();
        q.fw = static_cast<float>(lw);
        q.fh = static_cast<float>(lh);
        q.wmask = lw - 1;
        q.hmask = lh - 1;
        q.shift = 0;
        while ((1 << q.shift) < lw)
            ++q.shift;
        q.u = count, qc.planes[count++] = &t.attr[use.slots[f.u]];
        q.v = count, qc.planes[count++] = &t.attr[use.slots[f.v]];
    }
    qc.count = count;
    for (int ch = 0; ch < 4; ++ch)
        qc.diffuse.c[ch] = _mm_set1_ps(plan.flat ? t.flatColor[ch] : 0.0f);
    if (qc.constant) {
        if (plan.flat)
            QuadShade<true, false>(qc, nullptr, _mm_setzero_ps(), _mm_castsi128_ps(_mm_set1_epi32(-1)), &qc.color);
        if (!s.zEnable && !plan.blend) return QuadFill(qc, band, bands);
    }
    const int key = (plan.flat ? 8 : 0) | (plan.fog ? 4 : 0) | (plan.blend ? 2 : 0) | (s.zEnable ? 1 : 0);
#if defined(SWD3D_HAVE_AVX2)
    if (UseEightLanes()) {
        switch (key) {
// clang-format off
#define SWD3D_QUAD(k) \
    case k: return QuadRows8<(k & 8) != 0, (k & 4) != 0, (k & 2) != 0, (k & 1) != 0>(qc, band, bands);
            SWD3D_QUAD(0) SWD3D_QUAD(1) SWD3D_QUAD(2) SWD3D_QUAD(3) SWD3D_QUAD(4) SWD3D_QUAD(5) SWD3D_QUAD(6)
            SWD3D_QUAD(7) SWD3D_QUAD(8) SWD3D_QUAD(9) SWD3D_QUAD(10) SWD3D_QUAD(11) SWD3D_QUAD(12) SWD3D_QUAD(13)
            SWD3D_QUAD(14) SWD3D_QUAD(15)
            // clang-format on
#undef SWD3D_QUAD
        }
    }
#endif
    switch (key) {
// clang-format off
#define SWD3D_QUAD(k) \
    case k: return QuadRows<(k & 8) != 0, (k & 4) != 0, (k & 2) != 0, (k & 1) != 0>(qc, band, bands);
        SWD3D_QUAD(0) SWD3D_QUAD(1) SWD3D_QUAD(2) SWD3D_QUAD(3) SWD3D_QUAD(4) SWD3D_QUAD(5) SWD3D_QUAD(6)
        SWD3D_QUAD(7) SWD3D_QUAD(8) SWD3D_QUAD(9) SWD3D_QUAD(10) SWD3D_QUAD(11) SWD3D_QUAD(12) SWD3D_QUAD(13)
        SWD3D_QUAD(14) SWD3D_QUAD(15)
        // clang-format on
#undef SWD3D_QUAD
    }
}
#endif

// Lines step along their major axis, one pixel per row or column, with the
// attributes interpolated perspective-correctly along the segment.
void DrawLine(const RasterPrim& p, const RasterSetup& s, const AttrUse& use, const PixelPipeline& pipe, int band,
              int bands) {
    const ScreenVertex& a = p.v[0];
    const ScreenVertex& b = p.v[1];
    float dx = b.x - a.x, dy = b.y - a.y;
    bool xMajor = std::fabs(dx) >= std::fabs(dy);
    float start = xMajor ? a.x : a.y, end = xMajor ? b.x : b.y;
    int i0 = static_cast<int>(std::floor(std::min(start, end) + 0.5f));
    int i1 = static_cast<int>(std::floor(std::max(start, end) + 0.5f));
    float len = end - start;
    PixelInput in;
    std::memset(in.dtex, 0, sizeof(in.dtex));
    for (int i = i0; i <= i1; ++i) {
        float t = len != 0 ? (static_cast<float>(i) - start) / len : 0.0f;
        if (t < 0 || t > 1) continue;
        if (i == static_cast<int>(std::floor(end + 0.5f)) && len != 0) continue;  // last pixel left out
        float fx = a.x + dx * t, fy = a.y + dy * t;
        int x = xMajor ? i : static_cast<int>(std::floor(fx + 0.5f));
        int y = xMajor ? static_cast<int>(std::floor(fy + 0.5f)) : i;
        if (x < s.clipX0 || x >= s.clipX1 || y < s.clipY0 || y >= s.clipY1 || !RowInBand(y, band, bands)) continue;
        float qa = a.rhw * (1 - t), qb = b.rhw * t;
        float q = qa + qb;
        float w = q != 0 ? 1.0f / q : 0.0f;
        in.z = a.z + (b.z - a.z) * t;
        in.w = w;
        for (int k = 0; k < use.count; ++k) {
            int slot = use.slots[k];
            in.attr[slot] = s.flat && slot < ATTR_FOG ? a.attr[slot] : (a.attr[slot] * qa + b.attr[slot] * qb) * w;
        }
        if (pipe.EarlyReject(x, y, in.z)) continue;
        pipe.Shade(x, y, in, false);
    }
}

// Points cover the square of their size around the position, with the
// top-left rule on its edges.
void DrawPoint(const RasterPrim& p, const RasterSetup& s, const AttrUse& use, const PixelPipeline& pipe, int band,
               int bands) {
    const ScreenVertex& a = p.v[0];
    float half = p.pointSize * 0.5f;
    int x0 = std::max(s.clipX0, static_cast<int>(std::ceil(a.x - half)));
    int x1 = std::min(s.clipX1, static_cast<int>(std::ceil(a.x + half)));
    int y0 = std::max(s.clipY0, static_cast<int>(std::ceil(a.y - half)));
    int y1 = std::min(s.clipY1, static_cast<int>(std::ceil(a.y + half)));
    PixelInput in;
    std::memset(in.dtex, 0, sizeof(in.dtex));
    in.z = a.z;
    in.w = a.rhw != 0 ? 1.0f / a.rhw : 0.0f;
    for (int k = 0; k < use.count; ++k)
        in.attr[use.slots[k]] = a.attr[use.slots[k]];
    for (int y = y0; y < y1; ++y) {
        if (!RowInBand(y, band, bands)) continue;
        for (int x = x0; x < x1; ++x) {
            if (pipe.EarlyReject(x, y, in.z)) continue;
            pipe.Shade(x, y, in, false);
        }
    }
}

}  // namespace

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

void D3D9TestSetFastPaths(bool enable) { swd3d::g_fastPaths = enable; }

void D3D9TestSetRasterLanes(int lanes) {
#if defined(SWD3D_HAVE_AVX2)
    swd3d::g_rasterLanes = lanes;
#else
    (void)lanes;
#endif
}
