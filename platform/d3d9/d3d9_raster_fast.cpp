// The specialised loop for the most common states, one pixel at a time, and
// the plan that decides whether a draw can take it. The vector forms of the
// same loop are in d3d9_raster_sse2.cpp and d3d9_raster_avx2.cpp.

#include <atomic>

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

namespace {

// Only MakeFastPlan reads this, with relaxed order: the flag publishes no other data, so a change
// decides just the plans made after it, and a plan already filled in still draws as planned.
std::atomic<bool> g_fastPaths{true};

// Compares the whole argument word, so one carrying a modifier bit (complement, alpha replicate)
// is refused as well as the other sources. The four accepted values are 0 to 3 in the order
// diffuse, current, texture, factor, and the pixel loop uses them directly as indices into its
// `regs`.
bool FastArg(DWORD arg) {
    return arg == D3DTA_DIFFUSE || arg == D3DTA_CURRENT || arg == D3DTA_TEXTURE || arg == D3DTA_TFACTOR;
}

// DISABLE passes for alpha only: there it means that the current alpha is kept, which the loops
// can do, while a colour operation must be one that yields a colour.
bool FastOp(int op, DWORD arg1, DWORD arg2, bool alpha) {
    switch (op) {
    case D3DTOP_DISABLE: return alpha;
    case D3DTOP_SELECTARG1: return FastArg(arg1);
    case D3DTOP_SELECTARG2: return FastArg(arg2);
    case D3DTOP_MODULATE: return FastArg(arg1) && FastArg(arg2);
    default: return false;
    }
}

#if !defined(__SSE2__)
// Works on channels `first` to `end` - 1, so a stage can run its colour operation on 0 to 2 and
// its alpha operation on 3 into the same `out`. The default case is MODULATE, the one other
// operation FastOp admits; a disabled alpha operation must be handled by the caller.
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
#endif

// Blend factors the vector loops compute (every one but SRCALPHASAT, and the
// "both" factors once resolved).
bool FastFactor(int factor) {
    switch (factor) {
    case D3DBLEND_ZERO:
    case D3DBLEND_ONE:
    case D3DBLEND_SRCCOLOR:
    case D3DBLEND_INVSRCCOLOR:
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_DESTALPHA:
    case D3DBLEND_INVDESTALPHA:
    case D3DBLEND_DESTCOLOR:
    case D3DBLEND_INVDESTCOLOR:
    case D3DBLEND_BLENDFACTOR:
    case D3DBLEND_INVBLENDFACTOR: return true;
    default: return false;
    }
}

// Taking n & (n - 1) clears the lowest set bit, so nothing is left of a power of two: 64 & 63 is
// 0, but 96 & 95 is 64. Zero would pass that test and is refused first.
bool PowerOfTwo(unsigned n) { return n && !(n & (n - 1)); }

// The vector loops' kind of a stage operation on D3DTA_DIFFUSE (0), CURRENT
// (1), TEXTURE (2) or TFACTOR (3).
int FastPlanStageKind(int op, int arg1, int arg2) {
    if (op == D3DTOP_DISABLE) return kKeepCurrent;
    if (op == D3DTOP_SELECTARG1 && arg1 == D3DTA_TFACTOR) return kPickFactor;
    if (op == D3DTOP_SELECTARG2 && arg2 == D3DTA_TFACTOR) return kPickFactor;
    // The factor cases come first, so that everything below deals with arguments 0 to 2 only.
    if (op == D3DTOP_MODULATE && (arg1 == D3DTA_TFACTOR || arg2 == D3DTA_TFACTOR)) {
        int other = arg1 == D3DTA_TFACTOR ? arg2 : arg1;
        // The kinds must stay consecutive in argument order for this sum: texture times factor,
        // either way round, gives kMulDiffuseFactor + 2, and factor times factor gives
        // kMulDiffuseFactor + 3.
        return kMulDiffuseFactor + other;
    }
    if (op == D3DTOP_SELECTARG1) return kPickDiffuse + arg1;
    if (op == D3DTOP_SELECTARG2) return kPickDiffuse + arg2;
    // A product does not depend on the order of its arguments, so sorting them halves the cases:
    // equal arguments are a square, and the pairs left are (0, 1), (0, 2) and (1, 2).
    int lo = std::min(arg1, arg2), hi = std::max(arg1, arg2);
    if (lo == hi) return kMulDiffuseDiffuse + lo;
    return lo == 0 ? (hi == 1 ? kMulDiffuseCurrent : kMulDiffuseTexture) : kMulCurrentTexture;
}

}  // namespace

// For levels whose sides are powers of two, which MakeFastPlan checks before calling: only then
// does masking a coordinate wrap it and does shifting a row number by `shift` give its offset. A
// level 64 wide gets wmask 63 and shift 6. The view points into the level's texels and does not
// own them.
LevelView ViewOf(const DecodedLevel& l) {
    LevelView v;
    v.texels = l.texels.data();
    v.fw = static_cast<float>(l.width);
    v.fh = static_cast<float>(l.height);
    v.wmask = static_cast<int>(l.width) - 1;
    v.hmask = static_cast<int>(l.height) - 1;
    v.shift = 0;
    while ((1u << v.shift) < l.width)
        ++v.shift;
    return v;
}

// Keeps the last column and row and a pitch instead of a shift, since a clamped axis may have any
// size: a level 100 wide gets wlast 99 and pitch 100. A repeating axis has a power-of-two size
// here, by MakeFastPlan's plainAxis test. The texels stay the level's own.
PlainView PlainViewOf(const DecodedLevel& l, bool linear, const SamplerState& s) {
    PlainView v;
    v.texels = l.texels.data();
    v.fw = static_cast<float>(l.width);
    v.fh = static_cast<float>(l.height);
    v.wlast = static_cast<int>(l.width) - 1;
    v.hlast = static_cast<int>(l.height) - 1;
    v.pitch = static_cast<int>(l.width);
    v.linear = linear;
    v.repeatU = s.addressU == D3DTADDRESS_WRAP;
    v.repeatV = s.addressV == D3DTADDRESS_WRAP;
    return v;
}

// Returns false at the first state the fast loops do not handle, by which time some of `plan` may
// already be written; its contents count only after true. A finished plan points to the samplers
// and texture levels of `s`, which must outlive it.
bool MakeFastPlan(const RasterSetup& s, const AttrUse& use, const PixelPipeline& pipe, FastPlan* plan) {
    if (!g_fastPaths.load(std::memory_order_relaxed)) return false;
    if (s.ps || s.stencil || s.colorWrite != 0xF || !pipe.Fast32()) return false;
    int srcBlend = s.srcBlend, dstBlend = s.dstBlend;
    // A "both" source factor fixes the destination factor too, whatever s.dstBlend holds, so the
    // pair is resolved before the factors are checked.
    if (srcBlend == D3DBLEND_BOTHSRCALPHA) srcBlend = D3DBLEND_SRCALPHA, dstBlend = D3DBLEND_INVSRCALPHA;
    if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) srcBlend = D3DBLEND_INVSRCALPHA, dstBlend = D3DBLEND_SRCALPHA;
    if (s.blend && (!FastFactor(srcBlend) || !FastFactor(dstBlend) || s.blendOp != D3DBLENDOP_ADD || s.separateAlpha))
        return false;
    if (s.stageCount < 1 || s.stageCount > 2) return false;
    // Turns an attribute slot into its place in the packed list of interpolated values, or -1 if
    // the draw does not interpolate it. The loops index their values by these places, so a plan
    // fits only the `use` it was made with.
    auto indexOf = [&](int slot) {
        for (int i = 0; i < use.count; ++i)
            if (use.slots[i] == slot) return i;
        return -1;
    };
    plan->stageCount = s.stageCount;
    for (int st = 0; st < s.stageCount; ++st) {
        const StageSetup& g = s.stages[st];
        // Argument 0 is not looked at because only three-argument operations read it, and FastOp
        // refuses those. The result must go to CURRENT, the one register the loops write between
        // stages.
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
        f.colorKind = FastPlanStageKind(f.colorOp, f.colorArg1, f.colorArg2);
        f.alphaKind = FastPlanStageKind(f.alphaOp, f.alphaArg1, f.alphaArg2);
        f.quadMode = 0;
        if (g.hasTexture) {
            const SamplerState& ss = g.sampler;
            if (ss.cube || g.projected) return false;
            // The most detailed level the sampler allows, kept inside the chain: a maxMipLevel of
            // 5 with 3 levels gives level 2.
            int base = std::min(ss.maxMipLevel, ss.levelCount - 1);
            f.level = ss.levels[0][base];
            if (!f.level) return false;
            f.sampler = &ss;
            f.linear = ss.magFilter >= D3DTEXF_LINEAR;
            // The level of detail matters only where there are levels to choose from, or where
            // magnifying and minifying filter differently, so that the sampler must know which of
            // the two a pixel does.
            f.lod = pipe.Derivatives() && ((ss.levelCount > 1 && ss.mipFilter != D3DTEXF_NONE) ||
                                           (ss.magFilter >= D3DTEXF_LINEAR) != (ss.minFilter >= D3DTEXF_LINEAR));
            f.vectorMip = f.lod && ss.mipFilter != D3DTEXF_NONE && ss.levelCount > 1 && f.linear &&
                          ss.minFilter >= D3DTEXF_LINEAR && ss.addressU == D3DTADDRESS_WRAP &&
                          ss.addressV == D3DTADDRESS_WRAP && ss.levelCount <= 16;
            // One missing level, or one whose size is not a power of two, clears vectorMip and
            // ends the loop. Views are filled from `base` on; the entries before it are not set.
            for (int l = base; f.vectorMip && l < ss.levelCount; ++l) {
                const DecodedLevel* dl = ss.levels[0][l];
                f.vectorMip = dl && PowerOfTwo(dl->width) && PowerOfTwo(dl->height);
                if (f.vectorMip) f.views[l] = ViewOf(*dl);
            }
            int lw = static_cast<int>(f.level->width), lh = static_cast<int>(f.level->height);
            bool wrapPow2 =
                ss.addressU == D3DTADDRESS_WRAP && ss.addressV == D3DTADDRESS_WRAP && PowerOfTwo(lw) && PowerOfTwo(lh);
            // Each axis of one level clamped, or repeating at a power-of-two size.
            auto plainAxis = [](int address, int size) {
                return address == D3DTADDRESS_CLAMP || (address == D3DTADDRESS_WRAP && PowerOfTwo(size));
            };
            const bool plain = !f.lod && plainAxis(ss.addressU, lw) && plainAxis(ss.addressV, lh);
            // The order decides, as the cases overlap: a single linear level repeating at 64 by 64
            // is also `plain`, but takes mode 1. The same level point sampled takes 4, levels
            // picked per pixel with vectorMip take 3, and the rest, such as a mirrored axis, take
            // 2. Mode 0, set above, means no texture.
            f.quadMode = (!f.lod && f.linear && wrapPow2) ? 1 : f.vectorMip ? 3 : plain ? 4 : 2;
            if (f.quadMode == 1) f.view = ViewOf(*f.level);
            if (f.quadMode == 4) f.plain = PlainViewOf(*f.level, f.linear, ss);
            f.base = base;
            f.last = ss.levelCount - 1;
            f.trilinear = ss.mipFilter != D3DTEXF_POINT;
            f.bias = ss.lodBias;
            // The size of level 0, not of `base`, and 0 if that level is missing.
            f.W = static_cast<float>(ss.levels[0][0] ? ss.levels[0][0]->width : 0);
            f.H = static_cast<float>(ss.levels[0][0] ? ss.levels[0][0]->height : 0);
            f.set = g.texSet;
            // Each texture set takes four attribute slots, so set 1 has its u at ATTR_TEX + 4 and
            // its v one after it.
            f.u = indexOf(ATTR_TEX + g.texSet * 4);
            f.v = indexOf(ATTR_TEX + g.texSet * 4 + 1);
            if (f.u < 0 || f.v < 0) return false;
        }
    }
    plan->fog = s.fog;
    // Per-pixel fog in every mode: the lanes work the exponential ones out with their own
    // exp.
    plan->tableFog = s.fog && s.tableFog;
    plan->fogIndex = indexOf(ATTR_FOG);
    // Fog from the vertices needs its interpolated value; table fog is worked out from the pixel's
    // depth and w and can do without.
    if (plan->fog && !plan->tableFog && plan->fogIndex < 0) return false;
    // The specular colour sits in the slots after the diffuse colour's.
    plan->specular = s.specular;
    // The loop loads the specular colour as four floats from values + 4, so any other place would
    // be read as the wrong attribute.
    if (plan->specular && indexOf(ATTR_SPECULAR) != 4) return false;
    plan->blend = s.blend;
    plan->flat = s.flat;
    plan->alphaTest = s.alphaTest;
    plan->alphaFunc = s.alphaFunc;
    plan->alphaRef = static_cast<float>(s.alphaRef);
    plan->srcBlend = srcBlend;
    plan->dstBlend = dstBlend;
    // The loop likewise loads the diffuse colour from the first four values without looking up an
    // index.
    return indexOf(ATTR_DIFFUSE) == 0 && indexOf(ATTR_DIFFUSE + 3) == 3;
}

// Draws the band's rows of one triangle. A pixel is depth tested first, so that hidden ones cost
// no texturing, then goes through the stages, specular, fog, alpha test and blending. `plan` must
// come from a successful MakeFastPlan with the same `s` and `use`, and a depth surface must be
// there whenever depth is tested or written.
void DrawTriangleFast(const PrimSetup& t, const RasterSetup& s, const AttrUse& use, const FastPlan& plan, int band,
                      int bands) {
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
        // Depth rows are counted in elements of the surface's width, colour rows in bytes of its
        // pitch.
        float* depthRow = ds ? ds->depth_.data() + static_cast<size_t>(y) * ds->width_ : nullptr;
        for (int ix = xs; ix <= xe; ++ix) {
            float fx = static_cast<float>(ix);
            // Each value is worked out from the column number rather than by adding steps along
            // the row, so rounding errors do not pile up and a pixel's value does not depend on
            // where its span starts.
            float zv = zRow + t.z.dx * fx, q = qRow + t.q.dx * fx;
            for (int i = 0; i < use.count; ++i)
                values[i] = rows[i] + steps[i] * fx;
            // The clamped depth is what is tested and stored; table fog below takes the unclamped
            // one.
            float zc = std::clamp(zv, 0.0f, 1.0f);
            if (!z || Compare(s.zFunc, zc, depthRow[ix])) {
                // q is 1/w and the attributes are interpolated divided by w, so multiplying by w
                // restores them: with q = 0.25, w is 4 and an interpolated 0.125 becomes 0.5. A q
                // of zero gives w = 0 instead of a division by zero.
                float w = q != 0 ? 1.0f / q : 0.0f;
#if defined(__SSE2__)
                // Four channels per operation; every lane does what the scalar code does.
                const __m128 vw = _mm_set1_ps(w);
                alignas(16) float regs[4][4];  // diffuse, current, texture, factor
                std::memcpy(regs[3], s.tfactor, 16);
                __m128 diffuse = plan.flat ? _mm_loadu_ps(t.flatColor) : _mm_mul_ps(_mm_loadu_ps(values), vw);
                _mm_store_ps(regs[0], diffuse);
                // CURRENT starts as the diffuse colour, which is what a first stage reading it
                // must get.
                _mm_store_ps(regs[1], diffuse);
                // The intrinsic lists the highest lane first, so the set bits are in lane 3,
                // alpha. The mask is used below to join an alpha from one vector with the colour
                // of another.
                const __m128 alphaLane = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
                for (int st = 0; st < plan.stageCount; ++st) {
                    const FastStage& f = plan.stages[st];
                    if (f.texture && f.lod) {
                        SampleWithLod(t, f, values[f.u] * w, values[f.v] * w, w, regs[2]);
                    } else if (f.texture) {
                        SampleLevel(*f.level, values[f.u] * w, values[f.v] * w, f.linear, *f.sampler, regs[2]);
                    } else {
                        // A stage without a texture reads opaque black: the first argument is lane
                        // 3, alpha.
                        _mm_store_ps(regs[2], _mm_set_ps(1, 0, 0, 0));
                    }
                    auto op = [&](int o, int a1, int a2) {
                        __m128 first = _mm_load_ps(regs[a1]), second = _mm_load_ps(regs[a2]);
                        return Sat4(o == D3DTOP_SELECTARG1   ? first
                                    : o == D3DTOP_SELECTARG2 ? second
                                                             : _mm_mul_ps(first, second));
                    };
                    // Colour and alpha are both worked out before regs[1] is written, so each sees
                    // the CURRENT of the stage before.
                    __m128 color = op(f.colorOp, f.colorArg1, f.colorArg2);
                    __m128 alpha =
                        f.alphaOp == D3DTOP_DISABLE ? _mm_load_ps(regs[1]) : op(f.alphaOp, f.alphaArg1, f.alphaArg2);
                    _mm_store_ps(regs[1], _mm_or_ps(_mm_and_ps(alphaLane, alpha), _mm_andnot_ps(alphaLane, color)));
                }
                __m128 color = _mm_load_ps(regs[1]);
                if (plan.specular) {
                    __m128 specular =
                        plan.flat ? _mm_loadu_ps(t.flatColor + 4) : _mm_mul_ps(_mm_loadu_ps(values + 4), vw);
                    // Specular is added to red, green and blue only; alpha keeps the stages'
                    // result.
                    color = _mm_or_ps(_mm_and_ps(alphaLane, color),
                                      _mm_andnot_ps(alphaLane, Sat4(_mm_add_ps(color, specular))));
                }
                if (plan.fog) {
                    // A factor of 1 leaves the colour as it is and 0 gives the fog colour: at
                    // 0.75, a channel of 0.8 with fog 0.4 becomes 0.6 + 0.1 = 0.7.
                    float fog = plan.tableFog ? TableFogFactor(s, zv, w) : Sat(values[plan.fogIndex] * w);
                    __m128 vf = _mm_set1_ps(fog);
                    __m128 fogged = _mm_add_ps(
                        _mm_mul_ps(color, vf),
                        _mm_mul_ps(_mm_set_ps(0, s.fogColor[2], s.fogColor[1], s.fogColor[0]), _mm_set1_ps(1 - fog)));
                    color = _mm_or_ps(_mm_and_ps(alphaLane, color), _mm_andnot_ps(alphaLane, fogged));
                }
                alignas(16) float out[4];
                _mm_store_ps(out, color);
                // Leaving here skips the depth write at the end of the pixel too, so a rejected
                // pixel hides nothing behind it.
                if (plan.alphaTest && !AlphaTestPasses(s, out[3])) continue;
                // An X8 target has no alpha of its own, so its top byte is set before blending and
                // destination alpha counts as 1.
                if (plan.blend) BlendPixel(s, x8 ? row[ix] | 0xFF000000u : row[ix], out);
                // Adding a half before truncating rounds to the nearest step: 0.5 gives 128 and
                // 1.0 gives 255.5, cut to 255. Alpha goes in the top byte, then red, green and
                // blue.
                uint32_t c = (static_cast<uint32_t>(Sat(out[3]) * 255.0f + 0.5f) << 24) |
                             (static_cast<uint32_t>(Sat(out[0]) * 255.0f + 0.5f) << 16) |
                             (static_cast<uint32_t>(Sat(out[1]) * 255.0f + 0.5f) << 8) |
                             static_cast<uint32_t>(Sat(out[2]) * 255.0f + 0.5f);
                if (x8) c |= 0xFF000000u;
                row[ix] = c;
#else
                float regs[4][4];  // diffuse, current, texture, factor
                std::memcpy(regs[3], s.tfactor, 16);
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
                    // A separate result keeps CURRENT whole until both operations have read it, as
                    // in the vector form.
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
                if (plan.specular) {
                    for (int k = 0; k < 3; ++k)
                        color[k] = Sat(color[k] + (plan.flat ? t.flatColor[4 + k] : values[4 + k] * w));
                }
                if (plan.fog) {
                    Fog(color, plan.tableFog ? TableFogFactor(s, zv, w) : Sat(values[plan.fogIndex] * w), s.fogColor);
                }
                if (plan.alphaTest && !AlphaTestPasses(s, color[3])) continue;
                if (plan.blend) BlendPixel(s, x8 ? row[ix] | 0xFF000000u : row[ix], color);
                uint32_t c = (static_cast<uint32_t>(Sat(color[3]) * 255.0f + 0.5f) << 24) |
                             (static_cast<uint32_t>(Sat(color[0]) * 255.0f + 0.5f) << 16) |
                             (static_cast<uint32_t>(Sat(color[1]) * 255.0f + 0.5f) << 8) |
                             static_cast<uint32_t>(Sat(color[2]) * 255.0f + 0.5f);
                if (x8) c |= 0xFF000000u;
                row[ix] = c;
#endif
                // Done last, so only a pixel that passed both the depth and the alpha test changes
                // the stored depth.
                if (zWrite) depthRow[ix] = zc;
            }
        }
    }
}

}  // namespace swd3d

// Once this is set to false, MakeFastPlan refuses every state until it is set to true again.
void D3D9TestSetFastPaths(bool enable) { swd3d::g_fastPaths = enable; }
