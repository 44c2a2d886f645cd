// The rasterizer's view of the device state.

#include <algorithm>

#include "platform/d3d9/d3d9_draw_local.h"

namespace swd3d {

// ---------------------------------------------------------------------------
// State for the rasterizer

// A stage operation that reads the texture of a stage with no texture bound
// behaves as drivers make it: a two-argument operation passes its other
// argument, and one that reads nothing but the texture (both arguments, a
// select of it, or any argument of the three-argument operations) passes the
// current colour on as a disabled stage would. Untextured draws with the
// default stage-0 state (modulate texture by current) so keep the diffuse colour.
static void StageWithoutTexture(int* op, DWORD args[3]) {
    auto reads = [&](int i) { return (args[i] & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    bool pass = false;
    switch (*op) {
    case D3DTOP_SELECTARG1: pass = reads(1); break;
    case D3DTOP_SELECTARG2: pass = reads(2); break;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: pass = reads(0) || reads(1) || reads(2); break;
    default:
        if (reads(1) && reads(2)) {
            pass = true;
        } else if (reads(1)) {
            *op = D3DTOP_SELECTARG2;
        } else if (reads(2)) {
            *op = D3DTOP_SELECTARG1;
        }
        break;
    }
    if (pass) {
        *op = D3DTOP_SELECTARG1;
        args[1] = D3DTA_CURRENT;
    }
}

namespace {

// Queues the decoding of the levels of a texture the workers still draw
// into, after those draws, for a draw that is queued (`queued`, set when
// something was queued: the draw then waits for every band). Each band
// decodes the rows of the level that it draws itself, so the decoding needs
// no wait for the other bands unless earlier draws may still sample the old
// texels. False when the texture must be decoded at once, after a full wait:
// a draw that is not queued, mips to make, formats decoded by blocks or
// through a palette, depth, levels no draw writes that would be decoded anew
// while sampled.
bool DrawQueueDecode(Device* d, TextureBase* t, bool stale, int levelCount, uint64_t paletteKey, bool* queued) {
    if (!queued || stale || t->info_.palette || t->info_.depth || FormatIsBlock(t->format_)) return false;
    const int faces = t->cube_ ? 6 : 1;
    const int mips = static_cast<int>(t->surfaces_.size()) / faces;
    for (int f = 0; f < faces; ++f)
        for (int l = 0; l < levelCount; ++l)
            if (!t->DecodedCurrent(f, l, paletteKey) && !t->surfaces_[f * mips + l]->pendingWrites_) return false;
    for (int f = 0; f < faces; ++f)
        for (int l = 0; l < levelCount; ++l) {
            if (t->DecodedCurrent(f, l, paletteKey)) continue;
            const Surface* s = t->surfaces_[f * mips + l];
            // Null when the texels would move under draws that sample them:
            // the caller then waits for everything (what is queued included).
            DecodedLevel* out = t->DecodedLater(f, l);
            if (!out) return false;
            const bool afterAll = t->pendingReads_ > 0;
            RasterBatch* batch = DrawQueuePushRows(
                d,
                [s, out, format = t->format_, w = s->width_, h = s->height_](int band, int bands) {
                    for (UINT y = 0; y < h; ++y)
                        if (RasterRowInBand(static_cast<int>(y), band, bands))
                            FormatDecodeLevel(format, s->bits_.data() + static_cast<size_t>(y) * s->pitch_, s->pitch_,
                                              w, 1, nullptr, false, out->texels.data() + static_cast<size_t>(y) * w);
                },
                afterAll);
            d->NoteInFlight(batch, nullptr, 0, nullptr);
            t->Bind();
            ++t->pendingReads_;
            d->drawingTextures_.push_back(t);
            *queued = true;
        }
    return true;
}

}  // namespace

bool BuildRasterSetup(Device* d, RasterSetup* s, bool transformed, bool shader, bool* queued) {
    const DWORD* rs = d->rs_;
    s->rt = d->rt_[0];
    if (!s->rt) return false;
    s->ds = d->ds_;
    const D3DVIEWPORT9& vp = d->viewport_;
    s->clipX0 = static_cast<int>(vp.X);
    s->clipY0 = static_cast<int>(vp.Y);
    s->clipX1 = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(vp.X) + vp.Width, s->rt->width_));
    s->clipY1 = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(vp.Y) + vp.Height, s->rt->height_));
    if (rs[D3DRS_SCISSORTESTENABLE]) {
        s->clipX0 = std::max<int>(s->clipX0, d->scissor_.left);
        s->clipY0 = std::max<int>(s->clipY0, d->scissor_.top);
        s->clipX1 = std::min<int>(s->clipX1, d->scissor_.right);
        s->clipY1 = std::min<int>(s->clipY1, d->scissor_.bottom);
    }
    if (s->ds) {
        s->clipX1 = std::min<int>(s->clipX1, static_cast<int>(s->ds->width_));
        s->clipY1 = std::min<int>(s->clipY1, static_cast<int>(s->ds->height_));
    }
    bool hasDepth = s->ds != nullptr;
    s->zEnable = hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    s->zWrite = s->zEnable && rs[D3DRS_ZWRITEENABLE];
    s->zFunc = static_cast<int>(rs[D3DRS_ZFUNC]);
    s->alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    s->alphaFunc = static_cast<int>(rs[D3DRS_ALPHAFUNC]);
    s->alphaRef = static_cast<int>(rs[D3DRS_ALPHAREF] & 0xFF);
    s->blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    s->srcBlend = static_cast<int>(rs[D3DRS_SRCBLEND]);
    s->dstBlend = static_cast<int>(rs[D3DRS_DESTBLEND]);
    s->blendOp = static_cast<int>(rs[D3DRS_BLENDOP]);
    s->separateAlpha = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    s->srcBlendAlpha = static_cast<int>(rs[D3DRS_SRCBLENDALPHA]);
    s->dstBlendAlpha = static_cast<int>(rs[D3DRS_DESTBLENDALPHA]);
    s->blendOpAlpha = static_cast<int>(rs[D3DRS_BLENDOPALPHA]);
    ColorToFloat(rs[D3DRS_BLENDFACTOR], s->blendFactor);
    s->fog = rs[D3DRS_FOGENABLE] != 0;
    s->tableFog = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE;
    s->fogMode = static_cast<int>(rs[D3DRS_FOGTABLEMODE]);
    // Per-pixel fog reads the eye distance (w) on devices with w-fog when the
    // projection is a perspective one (its fourth column is not 0, 0, 0, 1), and
    // the depth value otherwise. The projection state decides for pre-transformed
    // vertices and shaders too, as drivers do.
    const D3DMATRIX& proj = d->proj_;
    bool perspective = proj._14 != 0 || proj._24 != 0 || proj._34 != 0 || proj._44 != 1;
    s->fogUseW = (d->caps_.RasterCaps & D3DPRASTERCAPS_WFOG) && perspective;
    s->fogStart = D2F(rs[D3DRS_FOGSTART]);
    s->fogEnd = D2F(rs[D3DRS_FOGEND]);
    s->fogDensity = D2F(rs[D3DRS_FOGDENSITY]);
    float fc[4];
    ColorToFloat(rs[D3DRS_FOGCOLOR], fc);
    std::memcpy(s->fogColor, fc, 12);
    s->specular = rs[D3DRS_SPECULARENABLE] != 0;
    s->flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    s->colorWrite = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    ColorToFloat(rs[D3DRS_TEXTUREFACTOR], s->tfactor);
    FormatInfo dsInfo;
    s->stencil = hasDepth && rs[D3DRS_STENCILENABLE] && FormatDescribe(s->ds->format_, &dsInfo) && dsInfo.stencil;
    s->stencilFunc = static_cast<int>(rs[D3DRS_STENCILFUNC]);
    s->stencilFail = static_cast<int>(rs[D3DRS_STENCILFAIL]);
    s->stencilZFail = static_cast<int>(rs[D3DRS_STENCILZFAIL]);
    s->stencilPass = static_cast<int>(rs[D3DRS_STENCILPASS]);
    s->stencilRef = rs[D3DRS_STENCILREF];
    s->stencilMask = rs[D3DRS_STENCILMASK];
    s->stencilWriteMask = rs[D3DRS_STENCILWRITEMASK];
    s->twoSidedStencil = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    s->ccwStencilFunc = static_cast<int>(rs[D3DRS_CCW_STENCILFUNC]);
    s->ccwStencilFail = static_cast<int>(rs[D3DRS_CCW_STENCILFAIL]);
    s->ccwStencilZFail = static_cast<int>(rs[D3DRS_CCW_STENCILZFAIL]);
    s->ccwStencilPass = static_cast<int>(rs[D3DRS_CCW_STENCILPASS]);
    s->fillWire = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME;
    s->fillPoint = rs[D3DRS_FILLMODE] == D3DFILL_POINT;

    // Palette for palettised textures.
    const PALETTEENTRY* palette = nullptr;
    uint64_t paletteKey = 0;
    auto pit = d->palettes_.find(d->currentPalette_);
    if (pit != d->palettes_.end()) {
        palette = pit->second.data();
        paletteKey = (static_cast<uint64_t>(d->currentPalette_) << 32) | d->paletteVersions_[d->currentPalette_];
    }
    bool paletteAlpha = (d->caps_.TextureCaps & D3DPTEXTURECAPS_ALPHAPALETTE) != 0;

    auto setupSampler = [&](int stage, TextureBase* t, SamplerState* ss) {
        const DWORD* st = d->ss_[stage];
        ss->addressU = static_cast<int>(st[D3DSAMP_ADDRESSU]);
        ss->addressV = static_cast<int>(st[D3DSAMP_ADDRESSV]);
        ss->addressW = static_cast<int>(st[D3DSAMP_ADDRESSW]);
        ss->magFilter = static_cast<int>(st[D3DSAMP_MAGFILTER]);
        ss->minFilter = static_cast<int>(st[D3DSAMP_MINFILTER]);
        ss->mipFilter = static_cast<int>(st[D3DSAMP_MIPFILTER]);
        ColorToFloat(st[D3DSAMP_BORDERCOLOR], ss->border);
        // MAXMIPLEVEL limits mipmapping only; the texture's LOD applies either way.
        ss->maxMipLevel = static_cast<int>(
            ss->mipFilter == D3DTEXF_NONE ? t->lod_ : std::max<DWORD>(st[D3DSAMP_MAXMIPLEVEL], t->lod_));
        ss->lodBias = D2F(st[D3DSAMP_MIPMAPLODBIAS]);
        ss->cube = t->cube_;
        int faces = t->cube_ ? 6 : 1;
        int mips = static_cast<int>(t->surfaces_.size()) / faces;
        ss->levelCount = std::min(mips, 16);
        bool stale = false;
        if (t->usage_ & D3DUSAGE_AUTOGENMIPMAP) {
            uint32_t v = t->surfaces_[0]->version_;
            for (Surface* surf : t->surfaces_)
                stale |= surf->version_ < v;
        }
        // Mip generation and decoding read the texture's surfaces and rewrite its
        // decoded levels: they wait for what is still on the workers only when
        // it writes the texture or samples it (or, for mip generation, copies
        // from it).
        if (d->drawing_ && t->InFlight(stale) && !DrawQueueDecode(d, t, stale, ss->levelCount, paletteKey, queued)) {
            bool current = !stale;
            for (int f = 0; f < faces && current; ++f)
                for (int l = 0; l < ss->levelCount && current; ++l)
                    current = t->DecodedCurrent(f, l, paletteKey);
            if (!current) d->FinishRaster();
        }
        if (stale) t->GenerateMips();
        for (int f = 0; f < faces; ++f)
            for (int l = 0; l < ss->levelCount; ++l)
                ss->levels[f][l] = &t->Decoded(f, l, palette, paletteKey, paletteAlpha);
    };

    s->stageCount = 0;
    s->anyTexture = false;
    if (d->ps_ && d->ps_->program_) {
        s->ps = d->ps_->program_;
        std::memcpy(s->psConst, d->psF_, sizeof(s->psConst));
        unsigned mask = PsProgramTextureMask(s->ps);
        for (int st = 0; st < 4; ++st) {
            StageSetup& g = s->stages[st];
            g.texSet = st;
            TextureBase* t = d->textures_[st];
            g.hasTexture = (mask & (1u << st)) && t;
            if (g.hasTexture) {
                setupSampler(st, t, &g.sampler);
                g.coordCount = t->cube_ ? 3 : 2;
                s->anyTexture = true;
            }
        }
        s->stageCount = 4;
        return true;
    }
    for (int st = 0; st < 8; ++st) {
        const DWORD* ts = d->tss_[st];
        if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
        StageSetup& g = s->stages[st];
        g.colorOp = static_cast<int>(ts[D3DTSS_COLOROP]);
        g.alphaOp = static_cast<int>(ts[D3DTSS_ALPHAOP]);
        g.colorArg[0] = ts[D3DTSS_COLORARG0];
        g.colorArg[1] = ts[D3DTSS_COLORARG1];
        g.colorArg[2] = ts[D3DTSS_COLORARG2];
        g.alphaArg[0] = ts[D3DTSS_ALPHAARG0];
        g.alphaArg[1] = ts[D3DTSS_ALPHAARG1];
        g.alphaArg[2] = ts[D3DTSS_ALPHAARG2];
        g.resultArg = ts[D3DTSS_RESULTARG];
        if (g.colorOp == D3DTOP_BUMPENVMAP || g.colorOp == D3DTOP_BUMPENVMAPLUMINANCE || g.colorOp > D3DTOP_LERP) {
            d->NoteUnsupported("texture operation " + std::to_string(g.colorOp));
            g.colorOp = D3DTOP_SELECTARG1;
        }
        // With a vertex shader or pre-transformed vertices the stage reads the
        // coordinate set its index names; fixed function made one set per stage.
        g.texSet = (shader || transformed) ? static_cast<int>(ts[D3DTSS_TEXCOORDINDEX] & 7) : st;
        DWORD ttf = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
        g.projected = (ttf & D3DTTFF_PROJECTED) != 0;
        int count = static_cast<int>(ttf & 0xFF);
        g.projectComponent = count >= 2 && count <= 4 ? count - 1 : 3;
        TextureBase* t = d->textures_[st];
        g.hasTexture = t != nullptr;
        if (t) {
            setupSampler(st, t, &g.sampler);
            g.coordCount = t->cube_ ? 3 : 2;
            s->anyTexture = true;
        } else {
            StageWithoutTexture(&g.colorOp, g.colorArg);
            StageWithoutTexture(&g.alphaOp, g.alphaArg);
        }
        s->stageCount = st + 1;
    }
    return true;
}

}  // namespace swd3d
