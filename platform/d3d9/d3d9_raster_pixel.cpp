// The per-pixel pipeline of the general path: the texture-stage combiner (or
// a pixel shader), specular, fog, alpha test, stencil and depth, blending and
// the colour write mask.

#include "platform/d3d9/d3d9_raster_local.h"

namespace swd3d {

namespace {

// Turns one interpolated pixel into writes to the colour, depth and stencil planes. The
// constructor settles what holds for a whole draw. Shade then takes pixels from the triangle, line
// and point loops, gets a colour from Combine or ShadeProgram (both fetch texels through Sample),
// and tests alpha, stencil and depth in that order. A survivor reaches Write, which blends through
// BlendPixel and packs the result. Colours travel as four floats: red, green, blue, alpha. When
// earlyDepth_ is set, callers must have run EarlyReject first, because Shade then skips the depth
// comparison.
inline int StencilOp(int op, int value, int ref, int maxValue) {
    // maxValue must be a power of two less one, since it serves both as the ceiling of the
    // saturating cases and as the wrap mask. With 15, INCR takes 15 to 16 & 15 = 0 and DECR takes
    // 0 to -1 & 15 = 15, while INCRSAT stays at 15.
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

// Expands one blend factor into four channels, so the caller can use out[0..2] for colour and
// out[3] for alpha. The colour factors carry their own alpha in channel 3; the alpha factors
// repeat one value in all four.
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
        // Source alpha is limited to the room left in the destination: with source alpha 0.8 and
        // destination alpha 0.5 the colour factor is 0.5. The alpha channel's factor is 1 whatever
        // the inputs.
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

// MIN and MAX compare the raw source and destination and ignore both factors. Results may leave
// 0..1 here; Write saturates them when it packs the pixel.
inline float BlendOp(int op, float s, float sf, float d, float df) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return s * sf - d * df;
    case D3DBLENDOP_REVSUBTRACT: return d * df - s * sf;
    case D3DBLENDOP_MIN: return std::min(s, d);
    case D3DBLENDOP_MAX: return std::max(s, d);
    default: return s * sf + d * df;
    }
}

// One operation over `n` channels starting at `first` (colour: 0..2, alpha: 3).
// The switch sits outside the channel loop so that each case is a tight loop.
[[gnu::always_inline]] inline void Op(int op, const float* a0, const float* a1, const float* a2, const float* diffuse,
                                      const float* tex, const float* current, const float* tfactor, int first, int n,
                                      float* out) {
    const int end = first + n;
#define SWD3D_OP(expr)                \
    for (int k = first; k < end; ++k) \
        out[k] = Sat(expr);           \
    break
    // The formulas that test k < 3 mix a1's alpha into the colour channels and pass it through
    // unchanged as the alpha result. The dot product gives the same number in whichever channels
    // are asked for.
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
        SWD3D_OP(4 *
                 ((a1[0] - 0.5f) * (a2[0] - 0.5f) + (a1[1] - 0.5f) * (a2[1] - 0.5f) + (a1[2] - 0.5f) * (a2[2] - 0.5f)));
    case D3DTOP_MULTIPLYADD: SWD3D_OP(a0[k] + a1[k] * a2[k]);
    case D3DTOP_LERP: SWD3D_OP(a0[k] * a1[k] + (1 - a0[k]) * a2[k]);
    default: SWD3D_OP(current[k]);
    }
#undef SWD3D_OP
}

// Register file of the combiner: diffuse, current, texture, factor,
// specular, temp (the D3DTA_ selector values), then a zero register.
inline const float* ArgPtr(DWORD arg, const float (*regs)[4], float* scratch) {
    DWORD sel = arg & D3DTA_SELECTMASK;
    // Selectors above D3DTA_TEMP read row 6, the zero register, so the index stays inside the
    // seven rows.
    const float* p = regs[sel <= D3DTA_TEMP ? sel : 6];
    // An unmodified argument is returned as a pointer into the register file, without a copy. It
    // therefore sees later changes to that register, which is why Combine builds a stage's result
    // apart and stores it last.
    if (!(arg & (D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE))) return p;
    for (int k = 0; k < 4; ++k)
        scratch[k] = (arg & D3DTA_COMPLEMENT) ? 1 - p[k] : p[k];
    // Replication comes after the complement, so with both flags an alpha of 0.25 becomes 0.75 in
    // all four channels.
    if (arg & D3DTA_ALPHAREPLICATE) scratch[0] = scratch[1] = scratch[2] = scratch[3];
    return scratch;
}

}  // namespace

// Blends color over the packed destination pixel, in place. The source is copied to src first,
// because color is overwritten channel by channel while the alpha step still needs the original
// values. For example, source 0.8 with alpha 0.25 over 0.4, using SRCALPHA and INVSRCALPHA, gives
// 0.2 + 0.3 = 0.5.
void BlendPixel(const RasterSetup& s, uint32_t old, float* color) {
    float dst[4];
    ColorToFloat(old, dst);
    float src[4] = {Sat(color[0]), Sat(color[1]), Sat(color[2]), Sat(color[3])};
    float sf[4], df[4];
    int srcBlend = s.srcBlend, dstBlend = s.dstBlend;
    // The two BOTH modes are set on the source side and fix the destination factor too, replacing
    // whatever dstBlend held.
    if (srcBlend == D3DBLEND_BOTHSRCALPHA) dstBlend = D3DBLEND_INVSRCALPHA;
    if (srcBlend == D3DBLEND_BOTHINVSRCALPHA) dstBlend = D3DBLEND_SRCALPHA;
    BlendFactor(srcBlend, src, dst, s.blendFactor, false, sf);
    BlendFactor(dstBlend, src, dst, s.blendFactor, false, df);
    for (int k = 0; k < 3; ++k)
        color[k] = BlendOp(s.blendOp, src[k], sf[k], dst[k], df[k]);
    if (s.separateAlpha) {
        float sa[4], da[4];
        BlendFactor(s.srcBlendAlpha, src, dst, s.blendFactor, true, sa);
        BlendFactor(s.dstBlendAlpha, src, dst, s.blendFactor, true, da);
        color[3] = BlendOp(s.blendOpAlpha, src[3], sa[3], dst[3], da[3]);
    } else {
        color[3] = BlendOp(s.blendOp, src[3], sf[3], dst[3], df[3]);
    }
}

PixelPipeline::PixelPipeline(const RasterSetup& s, bool derivatives) : s_(s), derivatives_(derivatives) {
    rt_ = s.rt;
    ds_ = s.ds;
    rtBytes_ = FormatBytes(rt_->format_);
    fast32_ = rt_->format_ == D3DFMT_A8R8G8B8 || rt_->format_ == D3DFMT_X8R8G8B8;
    FormatInfo info;
    // The stencil plane holds one byte per pixel whatever the format, so the real bit depth has to
    // be enforced through this maximum. It bounds both the operations and the write mask in Shade.
    stencilMax_ = 255;
    if (ds_ && FormatDescribe(ds_->format_, &info)) {
        if (ds_->format_ == D3DFMT_D15S1)
            stencilMax_ = 1;
        else if (ds_->format_ == D3DFMT_D24X4S4)
            stencilMax_ = 15;
    }
    // Stencil rules out the early test because a pixel that fails on depth must still run its
    // depth-fail stencil operation, which an early rejection would skip.
    earlyDepth_ = s.zEnable && !s.alphaTest && !s.stencil;
    for (int st = 0; st < 8; ++st) {
        const StageSetup& g = s.stages[st];
        // Operations that mix channels stay on the split path in Combine. For the others, equal
        // operations and arguments let one four-channel pass replace separate colour and alpha
        // passes.
        bool perChannel = g.colorOp != D3DTOP_DOTPRODUCT3 && g.colorOp != D3DTOP_MODULATEALPHA_ADDCOLOR &&
                          g.colorOp != D3DTOP_MODULATECOLOR_ADDALPHA && g.colorOp != D3DTOP_MODULATEINVALPHA_ADDCOLOR &&
                          g.colorOp != D3DTOP_MODULATEINVCOLOR_ADDALPHA;
        sameAlpha_[st] = perChannel && g.alphaOp == g.colorOp && g.alphaArg[0] == g.colorArg[0] &&
                         g.alphaArg[1] == g.colorArg[1] && g.alphaArg[2] == g.colorArg[2];
    }
}

// Returns at the first failed test. Depth and colour change only for pixels that pass all of them,
// but the stencil plane is also updated for pixels that fail the stencil or depth test.
void PixelPipeline::Shade(int x, int y, const PixelInput& in, bool backFacing) const {
    float color[4];
    if (s_.ps) {
        ShadeProgram(in, color);
    } else {
        Combine(in, color);
    }
    if (s_.specular) {
        // Only red, green and blue take the specular colour, so the alpha test and blending below
        // see the alpha of the combiner or shader.
        for (int k = 0; k < 3; ++k)
            color[k] = Sat(color[k] + in.attr[ATTR_SPECULAR + k]);
    }
    if (s_.fog) {
        float f;
        if (s_.tableFog) {
            f = TableFogFactor(s_, in.z, in.w);
        } else {
            f = Sat(in.attr[ATTR_FOG]);
        }
        Fog(color, f, s_.fogColor);
    }
    // This comes before any buffer is touched, so a pixel cut out by alpha leaves depth and
    // stencil as they were.
    if (s_.alphaTest && !AlphaTestPasses(s_, color[3])) return;
    size_t di = 0;
    // An element index, not a byte offset, shared by the depth and stencil arrays. The set-up must
    // leave stencil, zEnable and zWrite off when there is no depth surface, as the code below uses
    // ds_ without testing it.
    if (ds_) di = static_cast<size_t>(y) * ds_->width_ + x;
    float z = std::clamp(in.z, 0.0f, 1.0f);
    if (s_.stencil) {
        bool ccw = s_.twoSidedStencil && backFacing;
        int func = ccw ? s_.ccwStencilFunc : s_.stencilFunc;
        int old = ds_->stencil_[di];
        int mask = static_cast<int>(s_.stencilMask & 255);
        int ref = static_cast<int>(s_.stencilRef & 255);
        // The reference is the left operand and the stored value the right, both under the read
        // mask. Values of 0 to 255 are exact as floats, so Compare can serve for stencil as well
        // as depth.
        bool pass = Compare(func, static_cast<float>(ref & mask), static_cast<float>(old & mask));
        int op;
        bool depthPass = true;
        if (!pass) {
            op = ccw ? s_.ccwStencilFail : s_.stencilFail;
        } else {
            // Depth is looked at only once the stencil test has passed, and a disabled depth test
            // counts as passing. That yields three outcomes, each with its own operation: stencil
            // fail, depth fail, and both passed.
            depthPass = !s_.zEnable || Compare(s_.zFunc, z, ds_->depth_[di]);
            op = depthPass ? (ccw ? s_.ccwStencilPass : s_.stencilPass) : (ccw ? s_.ccwStencilZFail : s_.stencilZFail);
        }
        int value = StencilOp(op, old, ref, stencilMax_);
        int wm = static_cast<int>(s_.stencilWriteMask) & stencilMax_;
        // Bits outside the write mask keep their old value: old 0x35, new 0x0A and mask 0x0F store
        // 0x3A. This must precede the return below, or failing pixels would lose their stencil
        // update.
        ds_->stencil_[di] = static_cast<uint8_t>((old & ~wm) | (value & wm));
        if (!pass || !depthPass) return;
    } else if (s_.zEnable && !earlyDepth_) {
        if (!Compare(s_.zFunc, z, ds_->depth_[di])) return;
    }
    if (s_.zWrite) ds_->depth_[di] = z;
    Write(x, y, color);
}

void PixelPipeline::Write(int x, int y, float* color) const {
    uint8_t* p = rt_->bits_.data() + static_cast<size_t>(y) * rt_->pitch_ + static_cast<size_t>(x) * rtBytes_;
    uint32_t old = 0;
    // Reading the target back is skipped when the new pixel replaces the old one entirely.
    bool needOld = s_.blend || s_.colorWrite != 0xF;
    if (needOld) {
        if (fast32_) {
            std::memcpy(&old, p, 4);
            // The unused byte of X8R8G8B8 may hold anything in memory; reading it as 255 makes
            // destination alpha 1 for the blend factors.
            if (rt_->format_ == D3DFMT_X8R8G8B8) old |= 0xFF000000u;
        } else {
            old = FormatReadPixel(rt_->format_, p, nullptr, false);
        }
    }
    if (s_.blend) BlendPixel(s_, old, color);
    // Adding 0.5 before truncation rounds to the nearest level: 0.5 becomes 128. Saturating first
    // keeps a channel from spilling into its neighbour's bits.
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
        // With only red enabled, new 0xFF112233 over old 0xFF445566 stores 0xFF115566.
        c = (c & mask) | (old & ~mask);
    }
    if (rt_->format_ == D3DFMT_X8R8G8B8) c |= 0xFF000000u;
    if (fast32_)
        std::memcpy(p, &c, 4);
    else
        FormatWritePixel(rt_->format_, p, c);
}

// Fetches the stage's texel colour for this pixel. A stage without a texture yields opaque black.
void PixelPipeline::Sample(int stage, const PixelInput& in, float* out) const {
    const StageSetup& g = s_.stages[stage];
    if (!g.hasTexture) {
        out[0] = out[1] = out[2] = 0;
        out[3] = 1;
        return;
    }
    const SamplerState& ss = g.sampler;
    // The coordinate set is chosen by texSet, which need not equal the stage number; a set takes
    // four consecutive floats.
    const float* t = in.attr + ATTR_TEX + g.texSet * 4;
    float u = t[0], v = t[1], w = t[2];
    float dudx = in.dtex[g.texSet][0][0], dvdx = in.dtex[g.texSet][0][1];
    float dudy = in.dtex[g.texSet][1][0], dvdy = in.dtex[g.texSet][1][1];
    if (g.projected) {
        float d = t[g.projectComponent];
        // A zero divisor leaves the coordinates undivided. Otherwise the derivatives are scaled by
        // the same reciprocal, which treats the divisor as constant across the pixel.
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
        // Dividing by the major axis projects onto the face, and 0.5 maps its -1..1 range to 0..1
        // before scaling to texels. A derivative of 1/64 with major 1 on a 256-texel face gives 2
        // texels a pixel, so a level of 1 before the bias.
        float rho = std::max(dx, dy) / major * 0.5f * static_cast<float>(l0.width);
        // Lines and points pass zero derivatives, and log2 of 0 is minus infinity; -100 stands in
        // as a finite, very low level.
        float lod = (rho > 0 ? std::log2(rho) : -100.0f) + ss.lodBias;
        // The sampler is copied because the set-up is shared by other pixels. Clamping keeps
        // wrapped addressing from fetching texels from the opposite edge of the same face.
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
        // The longer of the two screen-axis footprints, in squared texels: 4 texels a pixel gives
        // 16. LevelOfDetail takes the square, which saves a root here.
        float rho2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
        lod = LevelOfDetail(rho2, ss.lodBias);
    }
    SampleFace(ss, 0, u, v, lod, out);
}

// Runs the fixed-function stages in order over a register file local to the pixel. Current starts
// as the diffuse colour, so with no stages the pixel is simply its diffuse colour.
void PixelPipeline::Combine(const PixelInput& in, float* color) const {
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
                // The dot product fills alpha as well, so the stage's alpha operation is not
                // consulted.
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
        // Stored only after colour and alpha are both done, so the alpha operation reads the
        // registers as they were before the stage. Only current is returned below; a result sent
        // to temp counts only if a later stage reads it.
        std::memcpy((g.resultArg & D3DTA_SELECTMASK) == D3DTA_TEMP ? regs[5] : regs[1], result, 16);
    }
    std::memcpy(color, regs[1], 16);
}

// Samples up to four stages before the program runs, so the shader receives finished texel colours
// and does no fetching itself. Shade still applies specular, fog and the tests to its output.
void PixelPipeline::ShadeProgram(const PixelInput& in, float* color) const {
    float tex[4][4];
    for (int st = 0; st < 4; ++st) {
        if (s_.stages[st].hasTexture)
            Sample(st, in, tex[st]);
        else
            tex[st][0] = tex[st][1] = tex[st][2] = 0, tex[st][3] = 1;
    }
    PsProgramRun(s_.ps, tex, in.attr + ATTR_DIFFUSE, in.attr + ATTR_SPECULAR, s_.psConst, color);
}

}  // namespace swd3d
