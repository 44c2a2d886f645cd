// Draw calls: vertex fetch through the declaration, fixed-function transform
// and lighting or the vertex shader, primitive assembly, clipping, culling and
// the viewport transform. The rasterizer (d3d9_raster*.cpp) does the rest.
// The stages are in the d3d9_draw_*.cpp files (d3d9_draw_local.h).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/d3d9/d3d9_draw_assembler.h"
#include "platform/d3d9/d3d9_draw_local.h"
#include "platform/d3d9/d3d9_draw_straight.h"

namespace swd3d {

namespace {
// Whether the tests leave the wide assembly on (D3D9TestSetWideAssembly).
std::atomic<bool> g_wideAssembly{true};
}  // namespace

bool DrawListSixteenUsable() {
#if defined(__x86_64__)
    static const bool avx512 = DrawListSixteenBuilt() && __builtin_cpu_supports("avx512f") &&
                               __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
    return avx512 && g_wideAssembly.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT primCount, int baseVertex, const void* indices, bool index32,
                     UINT firstVertex, const void* upData, UINT upStride) {
    int vertexCount = VertexCount(type, primCount);
    if (vertexCount < 0) return D3DERR_INVALIDCALL;
    if (primCount == 0) return D3D_OK;
    if (!decl_ || !rt_[0]) return D3DERR_INVALIDCALL;
    if (loss_ != Loss::None || DrawsDiscarded()) return D3D_OK;
    // A long fixed-function list of triangles from vertex buffers, drawn on
    // the calling thread alone, is drawn run by run: a run's vertices are
    // still in the cache when they are assembled and rasterized, where the
    // whole draw's would go through memory at each stage. The triangles
    // share no vertex and reach the target in the same order, so the pixels
    // are the same; a draw that would fail fails before any run is drawn.
    if (type == D3DPT_TRIANGLELIST && !indices && !upData && !vs_ && primCount > 2 * kDrawRunTriangles &&
        vertexCount <= 0x1000000 && !DrawQueueUsable(this) &&
        DrawStreamsHold(this, static_cast<int64_t>(firstVertex) + vertexCount - 1)) {
        for (UINT from = 0; from < primCount; from += kDrawRunTriangles) {
            const UINT count = std::min(kDrawRunTriangles, primCount - from);
            const HRESULT hr = Draw(type, count, baseVertex, nullptr, false, firstVertex + 3 * from, nullptr, 0);
            if (hr != D3D_OK) return hr;
        }
        return D3D_OK;
    }

    DrawContext c;
    // The lights' room is kept from draw to draw (one allocation per lit draw otherwise).
    static thread_local std::vector<DrawContext::Light> lightRoom;
    c.lights.swap(lightRoom);
    c.lights.clear();
    struct LightRoomBack {
        std::vector<DrawContext::Light>& lights;
        ~LightRoomBack() { lights.swap(lightRoom); }
    } lightRoomBack{c.lights};
    c.dev = this;
    c.decl = decl_;
    c.error = false;
    for (int i = 0; i < 16; ++i) {
        if (upData) {
            c.sources[i] = {i == 0 ? static_cast<const uint8_t*>(upData) : nullptr, 0, upStride};
        } else if (streams_[i].buffer) {
            const VertexBuffer* vb = streams_[i].buffer;
            UINT off = std::min<UINT>(streams_[i].offset, static_cast<UINT>(vb->data_.size()));
            c.sources[i] = {vb->data_.data() + off, vb->data_.size() - off, streams_[i].stride};
            if (c.sources[i].size == 0) c.sources[i].base = nullptr;
        } else {
            c.sources[i] = {nullptr, 0, 0};
        }
    }
    int elementCount = static_cast<int>(decl_->elements_.size()) - 1;
    bool transformed = false;
    for (int e = 0; e < elementCount; ++e)
        if (decl_->elements_[e].Usage == D3DDECLUSAGE_POSITIONT) transformed = true;
    c.shader = vs_ != nullptr && !transformed;
    DrawElementRead reads[MAXD3DDECLLENGTH];
    FixedInputs fixedBase = {};
    c.program = c.shader ? vs_->program_ : nullptr;
    if (c.shader) {
        int n = VsProgramInputCount(c.program);
        for (int e = 0; e < elementCount; ++e) {
            c.regOfElement[e] = -1;
            const D3DVERTEXELEMENT9& el = decl_->elements_[e];
            for (int i = 0; i < n; ++i) {
                int usage, usageIndex, reg;
                if (VsProgramInput(c.program, i, &usage, &usageIndex, &reg) && usage == el.Usage &&
                    usageIndex == el.UsageIndex)
                    c.regOfElement[e] = reg;
            }
        }
    } else {
        c.worldView = Multiply(world_, view_);
        c.worldViewProj = Multiply(c.worldView, proj_);
        NormalMatrix(c.worldView, c.normalMatrix);
        c.lighting = rs_[D3DRS_LIGHTING] != 0;
        ColorToFloat(rs_[D3DRS_AMBIENT], c.ambient);
        c.specularOn = rs_[D3DRS_SPECULARENABLE] != 0;
        c.localViewer = rs_[D3DRS_LOCALVIEWER] != 0;
        c.normalize = rs_[D3DRS_NORMALIZENORMALS] != 0;
        c.colorVertex = rs_[D3DRS_COLORVERTEX] != 0;
        c.diffuseSrc = static_cast<int>(rs_[D3DRS_DIFFUSEMATERIALSOURCE]);
        c.ambientSrc = static_cast<int>(rs_[D3DRS_AMBIENTMATERIALSOURCE]);
        c.specularSrc = static_cast<int>(rs_[D3DRS_SPECULARMATERIALSOURCE]);
        c.emissiveSrc = static_cast<int>(rs_[D3DRS_EMISSIVEMATERIALSOURCE]);
        c.fogMode = static_cast<int>(rs_[D3DRS_FOGVERTEXMODE]);
        c.vertexFog = rs_[D3DRS_FOGENABLE] && rs_[D3DRS_FOGTABLEMODE] == D3DFOG_NONE && c.fogMode != D3DFOG_NONE;
        c.rangeFog = rs_[D3DRS_RANGEFOGENABLE] != 0;
        c.fogStart = D2F(rs_[D3DRS_FOGSTART]);
        c.fogEnd = D2F(rs_[D3DRS_FOGEND]);
        c.fogDensity = D2F(rs_[D3DRS_FOGDENSITY]);
        for (int s = 0; s < 8; ++s) {
            c.tci[s] = tss_[s][D3DTSS_TEXCOORDINDEX];
            c.ttf[s] = tss_[s][D3DTSS_TEXTURETRANSFORMFLAGS];
        }
        // Without a pixel shader the stages after the first disabled one read nothing.
        c.texStages = 8;
        if (!ps_ || !ps_->program_) {
            c.texStages = 0;
            while (c.texStages < 8 && tss_[c.texStages][D3DTSS_COLOROP] != D3DTOP_DISABLE)
                ++c.texStages;
        }
        bool generated = false;
        for (int s = 0; s < c.texStages; ++s)
            generated |= (c.tci[s] & 0xFFFF0000u) != 0;
        c.needNormal = c.lighting || generated;
        c.needEye = c.lighting || c.vertexFog || generated;
        // Where each element goes, and the defaults of what the declaration leaves out.
        fixedBase.constants[1] = 1;
        fixedBase.pos[3] = 1;
        for (auto& t : fixedBase.tex)
            t[3] = 1;
        for (int e = 0; e < elementCount; ++e) {
            const D3DVERTEXELEMENT9& el = decl_->elements_[e];
            const DrawContext::Source& src = c.sources[el.Stream];
            DrawElementRead& r = reads[e];
            r = {src.base, src.size, src.stride, el.Offset, DeclTypeSize(el.Type), el.Type, kDrawSkip, 0};
            const int usage = el.Usage, index = el.UsageIndex;
            const BYTE elType = el.Type;
            const int comps = elType <= D3DDECLTYPE_FLOAT4 ? elType + 1
                              : (elType == D3DDECLTYPE_SHORT2 || elType == D3DDECLTYPE_SHORT2N ||
                                 elType == D3DDECLTYPE_USHORT2N || elType == D3DDECLTYPE_FLOAT16_2)
                                  ? 2
                                  : 4;
            if (usage == D3DDECLUSAGE_POSITIONT && index == 0) {
                r.target = kDrawPosition;
                fixedBase.transformed = true;
            } else if (usage == D3DDECLUSAGE_POSITION && index == 0) {
                r.target = kDrawPosition;
            } else if (usage == D3DDECLUSAGE_NORMAL && index == 0) {
                r.target = kDrawNormal;
                fixedBase.hasNormal = true;
            } else if (usage == D3DDECLUSAGE_COLOR && index < 2) {
                r.target = index ? kDrawColor1 : kDrawColor0;
                fixedBase.hasColor[index] = true;
            } else if (usage == D3DDECLUSAGE_TEXCOORD && index < 8) {
                r.target = static_cast<uint8_t>(kDrawTex0 + index);
                fixedBase.texComps[index] = comps;
            } else if (usage == D3DDECLUSAGE_PSIZE) {
                r.target = kDrawPsize;
                fixedBase.hasPsize = true;
            }
        }
        for (int t = 0; t < 8; ++t)
            if (fixedBase.texComps[t] == 0) fixedBase.texComps[t] = 2;
        for (int e = 0; e < elementCount; ++e) {
            DrawElementRead& r = reads[e];
            const float* to = r.target == kDrawPosition ? fixedBase.pos
                              : r.target == kDrawNormal ? fixedBase.normal
                              : r.target == kDrawColor0 ? fixedBase.color[0]
                              : r.target == kDrawColor1 ? fixedBase.color[1]
                              : r.target >= kDrawTex0   ? fixedBase.tex[r.target - kDrawTex0]
                                                        : nullptr;
            if (to)
                r.to = static_cast<size_t>(reinterpret_cast<const uint8_t*>(to) -
                                           reinterpret_cast<const uint8_t*>(&fixedBase));
        }
        if (c.lighting) {
            DWORD maxLights = caps_.MaxActiveLights ? caps_.MaxActiveLights : 0xFFFFFFFF;
            for (const LightSlot& slot : lights_) {
                if (!slot.enabled || c.lights.size() >= maxLights) continue;
                const D3DLIGHT9& l = slot.light;
                DrawContext::Light L;
                L.type = l.Type;
                const D3DCOLORVALUE* cols[3] = {&l.Diffuse, &l.Specular, &l.Ambient};
                float* outs[3] = {L.diffuse, L.specular, L.ambient};
                for (int k = 0; k < 3; ++k) {
                    outs[k][0] = cols[k]->r;
                    outs[k][1] = cols[k]->g;
                    outs[k][2] = cols[k]->b;
                    outs[k][3] = cols[k]->a;
                }
                float pos[4] = {l.Position.x, l.Position.y, l.Position.z, 1}, ep[4];
                Transform4(pos, view_, ep);
                L.position = {ep[0], ep[1], ep[2]};
                float dir[4] = {l.Direction.x, l.Direction.y, l.Direction.z, 0}, ed[4];
                Transform4(dir, view_, ed);
                L.direction = Normalize(Vec3{ed[0], ed[1], ed[2]});
                L.toLight = Normalize(L.direction * -1.0f);
                L.range = l.Range > 0 ? l.Range : 0;
                L.falloff = l.Falloff;
                L.att0 = l.Attenuation0;
                L.att1 = l.Attenuation1;
                L.att2 = l.Attenuation2;
                L.cosTheta = std::cos(l.Theta * 0.5f);
                L.cosPhi = std::cos(l.Phi * 0.5f);
                c.lights.push_back(L);
            }
        }
    }

    // Vertex processing, once per distinct vertex.
    // Without indices the vertex index of each position in the draw; with
    // them, the range of the indices given.
    static thread_local std::vector<int64_t> ids;
    int64_t lo = INT64_MAX, hi = INT64_MIN, lowestIndex = 0;
    if (!indices) {
        ids.resize(static_cast<size_t>(vertexCount));
        for (int i = 0; i < vertexCount; ++i)
            ids[static_cast<size_t>(i)] = static_cast<int64_t>(firstVertex) + i;
        lo = firstVertex;
        hi = static_cast<int64_t>(firstVertex) + vertexCount - 1;
    } else {
        if (index32)
            DrawIndexRange<uint32_t>(indices, vertexCount, &lo, &hi);
        else
            DrawIndexRange<uint16_t>(indices, vertexCount, &lo, &hi);
        lowestIndex = lo;
        lo += baseVertex;
        hi += baseVertex;
    }
    if (lo < 0 || hi - lo > 0x1000000) return D3DERR_INVALIDCALL;
    // Fixed-function vertices are read without further checks once the
    // highest one is known to lie inside every stream.
    int readCount = 0;
    if (!c.shader && !DrawReadsInRange(reads, elementCount, hi, &readCount)) return D3DERR_INVALIDCALL;
    const bool triangleList = type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
    if (!c.shader && !transformed && triangleList && hi - lo + 1 >= kDrawBoxMinVertices) {
        // Triangles wholly beyond one edge of the viewport draw nothing: a
        // draw whose every vertex lies there (an object or ground sector off
        // the screen) is dropped before its vertices are processed.
        for (int e = 0; e < elementCount; ++e) {
            const D3DVERTEXELEMENT9& el = decl_->elements_[e];
            if (el.Usage != D3DDECLUSAGE_POSITION || el.UsageIndex != 0 || el.Type != D3DDECLTYPE_FLOAT3) continue;
            const DrawElementRead* position = nullptr;
            for (int r = 0; r < readCount; ++r)
                if (reads[r].target == kDrawPosition) position = &reads[r];
            float boxLo[3], boxHi[3];
            if (position && position->base &&
                DrawVertexBox(upData ? nullptr : streams_[el.Stream].buffer, *position, lo, hi, boxLo, boxHi) &&
                DrawBoxBeyondViewport(boxLo, boxHi, c.worldViewProj, static_cast<float>(viewport_.Width),
                                      static_cast<float>(viewport_.Height))) {
                ++drawsBeyondViewport_;
                return D3D_OK;
            }
            break;
        }
    }
    if (!c.shader) {
        // Elements the draw's vertices do not use are not read: normals when
        // neither lighting nor generated coordinates need them, point sizes
        // for triangles, and untransformed sets that no stage reads.
        unsigned setsRead = transformed ? 0xFFu : 0u;
        for (int s = 0; s < c.texStages; ++s)
            setsRead |= 1u << (c.tci[s] & 7);
        int n = 0;
        for (int e = 0; e < readCount; ++e) {
            const uint8_t target = reads[e].target;
            const bool unused = (target == kDrawNormal && !c.needNormal) || (target == kDrawPsize && triangleList) ||
                                (target >= kDrawTex0 && !(setsRead & (1u << (target - kDrawTex0))));
            if (!unused) reads[n++] = reads[e];
        }
        readCount = n;
    }
    // Scratch buffers kept between draws (large ones would otherwise be mapped
    // and faulted in anew by every draw).
    static thread_local std::vector<ClipVertex> verts;
    static thread_local std::vector<uint8_t> done;
    // Fixed-function triangles keep only their screen vertices: the few
    // triangles that need clipping make their clip-space vertices again.
    // Shaders, lines and points keep the clip-space vertices.
    const bool triangles = triangleList;
    const bool keepClip = c.shader || !triangles;
    const size_t rangeCount = static_cast<size_t>(hi - lo + 1);
    // The distinct vertices in ascending order (without indices, every vertex
    // in order), and each position's slot: its vertex's place in that order.
    // Slot k's vertex is worked out from vertex distinctIds[k].
    static thread_local std::vector<int64_t> distinct;
    static thread_local std::vector<uint32_t> slotIds, places;
    slotIds.resize(static_cast<size_t>(vertexCount));
    if (!indices) {
        for (int i = 0; i < vertexCount; ++i)
            slotIds[static_cast<size_t>(i)] = static_cast<uint32_t>(i);
    } else {
        done.assign(rangeCount, 0);
        if (places.size() < rangeCount) places.resize(rangeCount);
        distinct.resize(std::min(rangeCount, static_cast<size_t>(vertexCount)) + 1);
        const size_t n = index32
                             ? DrawIndexSlots<uint32_t>(indices, vertexCount, lowestIndex, lo, rangeCount, done.data(),
                                                        places.data(), slotIds.data(), distinct.data())
                             : DrawIndexSlots<uint16_t>(indices, vertexCount, lowestIndex, lo, rangeCount, done.data(),
                                                        places.data(), slotIds.data(), distinct.data());
        distinct.resize(n);
    }
    const std::vector<int64_t>& distinctIds = indices ? distinct : ids;
    const size_t slotCount = distinctIds.size();
    if (keepClip) verts.resize(slotCount);
    Assembler a;
    a.dev = this;
    a.transformed = transformed;
    a.vx = static_cast<float>(viewport_.X);
    a.vy = static_cast<float>(viewport_.Y);
    a.vw = static_cast<float>(viewport_.Width);
    a.vh = static_cast<float>(viewport_.Height);
    a.vz0 = viewport_.MinZ;
    a.vz1 = viewport_.MaxZ;
    a.guardX = std::max(1.0f, 16384.0f / std::max(1.0f, a.vw));
    a.guardY = std::max(1.0f, 16384.0f / std::max(1.0f, a.vh));
    a.cull = static_cast<int>(rs_[D3DRS_CULLMODE]);
    a.wide = DrawListSixteenUsable();
    a.SetPlanes();
    int threads = ThreadCount();
    if (!workers_ || workers_->Count() != threads) {
        FinishRaster();
        workers_ = std::make_unique<RasterWorkers>(threads);
    }
    // The batch not being drawn by the workers takes this draw: the vertices
    // are written into it as they are processed. A draw that may be queued
    // takes the queue's next free batch.
    if (!batches_[0]) {
        batches_[0] = RasterBatchCreate();
        batches_[1] = RasterBatchCreate();
    }
    // A copy still on the workers may read the target: it is drawn first.
    for (Surface* written : {rt_[0], ds_})
        if (written && written->pendingReads_) FinishRaster();
    // With the workers beside the caller every draw is queued.
    const bool queueable = workers_->Parallel();
    RasterBatch* batch = queueable                       ? DrawQueueBatch(this)
                         : batches_[0].get() == drawing_ ? batches_[1].get()
                                                         : batches_[0].get();
    // A queued draw's batch was last read by the worker that drew it: the
    // caller writes the draw's state, vertices and primitives into its own staging
    // buffers, which stay in its cache, and copies them into the batch whole
    // once assembled (one store per line instead of one line transfer per
    // few stores while the vertices are worked out).
    static thread_local RasterVertices stagedVertices;
    static thread_local std::vector<RasterPrim> stagedPrims;
    static thread_local RasterSetup stagedSetup;
    static thread_local int stagedClean = 0;  // stages of stagedSetup from here on hold their defaults
    static thread_local std::vector<TriangleFixed> stagedFixed;
    RasterSetup& setup = queueable ? stagedSetup : RasterBatchSetup(batch);
    if (queueable) {
        // Only the stages the last draw used are put back to their defaults.
        RasterSetupReset(&setup, stagedClean);
        stagedClean = 8;
    } else {
        // The batch's stages from its stageCount on hold their defaults (a
        // failed set-up below puts back all of them): only those are reset.
        RasterSetupReset(&setup, std::clamp(setup.stageCount, 0, 8));
    }
    bool afterDecode = false;
    if (!BuildRasterSetup(this, &setup, transformed, c.shader, queueable ? &afterDecode : nullptr)) {
        if (!queueable) setup = RasterSetup{};
        return D3DERR_INVALIDCALL;
    }
    // Decodings queued meanwhile took the queue's next batches.
    if (afterDecode) batch = DrawQueueBatch(this);
    if (queueable) stagedClean = setup.stageCount;
    a.slotCount = RasterVertexSlots(setup, a.slots);
    a.SetSlots();
    // A large queued draw writes its vertices, primitives and rows into its
    // batch at once.
    const bool direct =
        queueable && slotCount * static_cast<size_t>(4 + a.slotCount) * sizeof(float) >= kDrawDirectBytes;
    if (direct) DrawQueueTakeRoom(this, batch);
    const bool staged = queueable && !direct;
    RasterVertices& screen = staged ? stagedVertices : RasterBatchVertices(batch);
    screen.stride = 4 + a.slotCount;
    screen.data.resize(slotCount * static_cast<size_t>(screen.stride));
    static thread_local std::vector<uint8_t> outcodes;
    // (Readable three bytes past the last, for the wide assembly's gathers.)
    outcodes.resize(slotCount + 3);
    a.outcodes = outcodes.data();
    a.outcodeCount = slotCount;
    a.verts = &screen;
    a.extra = &screen;
    // The scratch buffers are the calling thread's own: the workers reach them through these.
    ClipVertex* processed = keepClip ? verts.data() : nullptr;
    uint8_t* codes = outcodes.data();
    const int64_t* order = distinctIds.data();
    const DrawProcessFixedFn processFixed = c.shader ? nullptr : DrawProcessFixedFor(c);
    // Triangles whose texture coordinates pass through unchanged write their
    // screen vertices straight from the inputs.
    uint16_t straightFrom[ATTR_COUNT];
    bool straightFog = false, lit = false;
    const bool plan = !c.shader && !transformed && triangles &&
                      DrawStraightPlan(c, fixedBase, a.slots, a.slotCount, straightFrom, &straightFog, &lit);
    DrawGather gather;
    if (plan) gather.Set(straightFrom, a.slotCount);
    const bool straight = plan && !lit, straightLit = plan && lit;
    DrawStraightUnlit unlit;
    if (straight) unlit.Set(reads, readCount, fixedBase, straightFrom, a.slotCount, straightFog);
    // Lit draws that DrawLightFour fits light their vertices four at a time.
    const bool straightFour = straightLit && DrawLightFour::Fits(c);
    const bool directional = DrawLightsDirectional(c);
    DrawLightFour four;
    std::optional<DrawStraightUnlit> litOps;
    int litSlots[ATTR_COUNT], litOf[ATTR_COUNT], litCount = 0;
    if (straightFour) {
        four.Set(c, fixedBase);
#if defined(__SSE2__)
        // Lit from the material's colours alone: the other attributes element by element.
        if (!four.readsColor[0] && !four.readsColor[1]) {
            litOps.emplace();
            litOps->Set(reads, readCount, fixedBase, straightFrom, a.slotCount, c.vertexFog);
        }
#endif
        const int litField = static_cast<int>(offsetof(FixedInputs, lit) / sizeof(float));
        for (int j = 0; j < a.slotCount; ++j)
            if (straightFrom[j] >= litField && straightFrom[j] < litField + 8) {
                litSlots[litCount] = j;
                litOf[litCount++] = straightFrom[j] - litField;
            }
    }
    // Processes the vertex of `slot`; `fi` holds the draw's defaults or the
    // inputs of a vertex processed before by the same thread.
    auto process = [&](size_t slot, FixedInputs& fi) -> bool {
        const int64_t vi = order[slot];
        if (c.shader) {
            ClipVertex& out = processed[slot];
            float in[MAXD3DDECLLENGTH][4];
            int usages[MAXD3DDECLLENGTH];
            if (!FetchVertex(c, vi, in, usages, elementCount)) return false;
            ProcessShader(c, in, elementCount, &out);
            a.Prepare(out, &codes[slot], screen[static_cast<uint32_t>(slot)]);
            return true;
        }
        DrawFetchFixed(reads, readCount, vi, &fi);
        ClipVertex local;
        ClipVertex& out = processed ? processed[slot] : local;
        processFixed(c, fi, &out);
        a.Prepare(out, &codes[slot], screen[static_cast<uint32_t>(slot)]);
        return true;
    };
    // Vertices order[from, to).
    float* const screenData = screen.data.data();
    const size_t screenStride = static_cast<size_t>(screen.stride);
    auto processRange = [&](size_t from, size_t to, FixedInputs& fi) -> bool {
        if (straight) {
            DrawStraightUnlitRun(unlit, c, a, straightFog, order, from, to, screenData, screenStride, codes);
            return true;
        }
        if (straightLit) {
            DrawStraightLitRun(c, a, gather, straightFour ? &four : nullptr, directional, reads, readCount, &fi,
                               litSlots, litOf, litCount, order, from, to, screenData, screenStride, codes,
                               litOps ? &*litOps : nullptr);
            return true;
        }
        for (size_t k = from; k < to; ++k)
            if (!process(k, fi)) return false;
        return true;
    };
    const auto clipOf = [&](size_t slot, ClipVertex* out) {
        FixedInputs fi = fixedBase;
        DrawFetchFixed(reads, readCount, order[slot], &fi);
        processFixed(c, fi, out);
    };
    a.clip = processed;
    a.clipOf = {&clipOf,
                [](const void* f, size_t slot, ClipVertex* out) { (*static_cast<decltype(&clipOf)>(f))(slot, out); }};
    // Many vertices are transformed in chunks on every thread. While the
    // workers still have queued draws to draw, the caller transforms them
    // itself, a piece at a time, so that neither side waits; what is left
    // once the queue is drawn is split over every thread (the queue is
    // finished first: the workers take one job at a time). The vertices do
    // not depend on the thread that makes them.
    const size_t distinctCount = distinctIds.size();
    size_t processedCount = 0;
    FixedInputs callerInputs = fixedBase;
    if (workers_->Parallel() && distinctCount >= kParallelVertices) {
        while (processedCount < distinctCount && DrawQueueBusy(this)) {
            const size_t end = std::min(processedCount + kVertexPiece, distinctCount);
            if (!processRange(processedCount, end, callerInputs)) return D3DERR_INVALIDCALL;
            processedCount = end;
        }
        // The rest is worth the hand-over from half as many vertices: the
        // workers are idle by now.
        const size_t first = processedCount, rest = distinctCount - processedCount;
        if (rest >= kParallelVertices / 2) {
            FinishRaster();
            const int chunks = static_cast<int>(
                std::min<size_t>(rest / (kParallelVertices / 4), static_cast<size_t>(threads + 1) * 4));
            std::atomic<bool> failed{false};
            workers_->Run(
                [&](int chunk, int count) {
                    size_t from = first + rest * chunk / count, to = first + rest * (chunk + 1) / count;
                    FixedInputs chunkInputs = fixedBase;
                    if (!processRange(from, to, chunkInputs)) failed.store(true, std::memory_order_relaxed);
                },
                chunks);
            if (failed.load()) return D3DERR_INVALIDCALL;
            processedCount = distinctCount;
        }
    }
    if (!processRange(processedCount, distinctCount, callerInputs)) return D3DERR_INVALIDCALL;

    std::vector<RasterPrim>& prims = staged ? stagedPrims : RasterBatchPrims(batch);
    a.setup = &setup;
    // Triangles keep their rows: queued, so that each band of the queue passes
    // over those outside its own without reading their vertices; drawn here
    // (where the assembly is wide, as the grouped loop is), so that the
    // grouped loop starts from them.
    const bool fixedAhead = (queueable || a.wide) && triangles && !setup.fillWire && !setup.fillPoint;
    a.fixed = !fixedAhead ? nullptr : staged ? &stagedFixed : &RasterBatchFixed(batch);
    // The staging vectors keep their room from draw to draw (wireframe and
    // point fill rework the primitives, and take them whole).
    a.keepRoom = queueable && !setup.fillWire && !setup.fillPoint;
    a.Sink(&prims, primCount);
    // Read through pointers: the scratch buffers are the calling thread's own,
    // and the workers assemble triangles too.
    const uint32_t* vertexSlots = slotIds.data();
    auto V = [&](int i) -> const ClipVertex& { return processed[vertexSlots[i]]; };
    switch (type) {
    case D3DPT_POINTLIST:
        for (UINT i = 0; i < primCount; ++i)
            a.Point(V(static_cast<int>(i)));
        break;
    case D3DPT_LINELIST:
        for (UINT i = 0; i < primCount; ++i)
            a.Line(V(static_cast<int>(2 * i)), V(static_cast<int>(2 * i + 1)));
        break;
    case D3DPT_LINESTRIP:
        for (UINT i = 0; i < primCount; ++i)
            a.Line(V(static_cast<int>(i)), V(static_cast<int>(i + 1)));
        break;
    case D3DPT_TRIANGLELIST:
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: {
        // Triangles i in [from, to) of the draw, in order.
        auto assemble = [&](Assembler& as, UINT from, UINT to) {
            const uint32_t* S = vertexSlots;
            if (type == D3DPT_TRIANGLELIST) {
                as.List(S, from, to);
            } else if (type == D3DPT_TRIANGLEFAN) {
                for (size_t k = from; k < to; ++k)
                    as.TriangleAt(S[k + 1], S[k + 2], S[0]);
            } else {
                for (size_t k = from; k < to; ++k) {
                    if (k & 1)
                        as.TriangleAt(S[k], S[k + 2], S[k + 1]);
                    else
                        as.TriangleAt(S[k], S[k + 1], S[k + 2]);
                }
            }
        };
        // Many triangles are assembled in parts on every thread when the
        // workers are free, each part into its own primitives and clipped
        // vertices; the parts are then joined in submission order.
        if (workers_->Parallel() && !drawing_ && primCount >= kParallelTriangles) {
            const int parts = static_cast<int>(
                std::min<size_t>(primCount / (kParallelTriangles / 4), static_cast<size_t>(threads + 1) * 4));
            static thread_local std::vector<DrawPart> partsOut;
            if (static_cast<int>(partsOut.size()) < parts) partsOut.resize(static_cast<size_t>(parts));
            // The calling thread's own parts: the workers reach them through this.
            DrawPart* partsData = partsOut.data();
            workers_->Run(
                [&](int part, int count) {
                    DrawPart& out = partsData[part];
                    out.extra.data.clear();
                    out.extra.stride = screen.stride;
                    const UINT from = static_cast<UINT>(uint64_t{primCount} * part / count),
                               to = static_cast<UINT>(uint64_t{primCount} * (part + 1) / count);
                    Assembler as = a;
                    // The parts' clipped vertices are numbered apart until
                    // they are joined; their triangles' rows are worked out here.
                    as.fixed = a.fixed ? &out.fixed : nullptr;
                    as.keepRoom = false;
                    as.Sink(&out.prims, to - from);
                    as.extra = &out.extra;
                    as.extraFlag = kDrawExtra;
                    assemble(as, from, to);
                    as.Close();
                },
                parts);
            for (int part = 0; part < parts; ++part) {
                const DrawPart& in = partsOut[static_cast<size_t>(part)];
                const uint32_t base = static_cast<uint32_t>(screen.Count());
                screen.data.insert(screen.data.end(), in.extra.data.begin(), in.extra.data.end());
                for (size_t j = 0; j < in.prims.size(); ++j) {
                    RasterPrim q = in.prims[j];
                    for (uint32_t& v : q.v)
                        if (v & kDrawExtra) v = base + (v & ~kDrawExtra);
                    if (a.fixed)
                        a.PushKnown(q, in.fixed[j]);
                    else
                        a.Push(q);
                }
            }
        } else {
            assemble(a, 0, primCount);
        }
        break;
    }
    default: break;
    }
    a.Close();
    if (setup.fillWire || setup.fillPoint) {
        // Wireframe and point fill draw the edges or corners of the triangles.
        std::vector<RasterPrim> edges;
        for (const RasterPrim& p : prims) {
            if (p.kind != 3) {
                edges.push_back(p);
                continue;
            }
            for (int e = 0; e < 3; ++e) {
                RasterPrim q = p;
                q.kind = setup.fillPoint ? 1 : 2;
                q.v[0] = p.v[e];
                q.v[1] = q.v[2] = setup.fillPoint ? p.v[e] : p.v[(e + 1) % 3];
                q.pointSize = 1;
                edges.push_back(q);
            }
        }
        prims.swap(edges);
    }
    const size_t primTotal = a.keepRoom ? a.primCount : prims.size();
    if (primTotal == 0) return D3D_OK;
    if (direct) {
        RasterSetupAssign(&RasterBatchSetup(batch), setup);
        prims.resize(primTotal);
    } else if (queueable) {
        RasterSetupAssign(&RasterBatchSetup(batch), setup);
        RasterVertices& batchVertices = RasterBatchVertices(batch);
        batchVertices.stride = screen.stride;
        batchVertices.data.assign(screen.data.begin(), screen.data.end());
        const auto count = static_cast<std::ptrdiff_t>(primTotal);
        RasterBatchPrims(batch).assign(prims.begin(), prims.begin() + count);
        if (fixedAhead) RasterBatchFixed(batch).assign(stagedFixed.begin(), stagedFixed.begin() + count);
    }
    bool started;
    if (queueable) {
        DrawQueuePush(this, fixedAhead, afterDecode);
        started = true;
    } else {
        RasterBatchSetFixedGiven(batch, fixedAhead);
        RasterBatchPrepare(batch, workers_.get(), drawing_ == nullptr);
        // Draws reach the target in order: the previous one is complete before this one starts.
        FinishRaster();
        started = RasterBatchLaunch(batch, workers_.get());
    }
    if (started) {
        Surface* const written[2] = {setup.rt, setup.ds};
        NoteInFlight(batch, written, 2, nullptr);
        for (TextureBase* t : textures_)
            if (t) {
                t->Bind();
                ++t->pendingReads_;
                drawingTextures_.push_back(t);
            }
        if (ps_) {
            ps_->Bind();
            drawingPs_.push_back(ps_);
        }
    }
    if (setup.rt) ++setup.rt->version_;
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    HRESULT fail;
    if (Trace("DrawPrimitive", &fail, "%d, %u, %u", static_cast<int>(type), startVertex, primitiveCount)) return fail;
    return Draw(type, primitiveCount, 0, nullptr, false, startVertex, nullptr, 0);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                     UINT startIndex, UINT primCount) {
    HRESULT fail;
    if (Trace("DrawIndexedPrimitive", &fail, "%d, %d, %u, %u, %u, %u", static_cast<int>(type), baseVertexIndex,
              minVertexIndex, numVertices, startIndex, primCount))
        return fail;
    if (!indices_) return D3DERR_INVALIDCALL;
    int n = VertexCount(type, primCount);
    if (n < 0) return D3DERR_INVALIDCALL;
    bool i32 = indices_->format_ == D3DFMT_INDEX32;
    size_t size = i32 ? 4 : 2;
    if ((static_cast<size_t>(startIndex) + n) * size > indices_->data_.size()) return D3DERR_INVALIDCALL;
    return Draw(type, primCount, baseVertexIndex, indices_->data_.data() + startIndex * size, i32, 0, nullptr, 0);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT vertexStride) {
    HRESULT fail;
    if (Trace("DrawPrimitiveUP", &fail, "%d, %u, %u", static_cast<int>(type), primitiveCount, vertexStride))
        return fail;
    if (!vertexData || !vertexStride) return D3DERR_INVALIDCALL;
    HRESULT hr = Draw(type, primitiveCount, 0, nullptr, false, 0, vertexData, vertexStride);
    // Direct3D leaves stream 0 and the indices unset after a user-pointer draw.
    BindSwap(streams_[0].buffer, static_cast<VertexBuffer*>(nullptr));
    streams_[0].offset = streams_[0].stride = 0;
    BindSwap(indices_, static_cast<IndexBuffer*>(nullptr));
    return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                       const void* vertexData, UINT vertexStride) {
    HRESULT fail;
    if (Trace("DrawIndexedPrimitiveUP", &fail, "%d, %u, %u, %u, %u", static_cast<int>(type), minVertexIndex,
              numVertices, primitiveCount, vertexStride))
        return fail;
    if (!vertexData || !vertexStride || !indexData ||
        (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    HRESULT hr =
        Draw(type, primitiveCount, 0, indexData, indexDataFormat == D3DFMT_INDEX32, 0, vertexData, vertexStride);
    BindSwap(streams_[0].buffer, static_cast<VertexBuffer*>(nullptr));
    streams_[0].offset = streams_[0].stride = 0;
    BindSwap(indices_, static_cast<IndexBuffer*>(nullptr));
    return hr;
}

}  // namespace swd3d

int D3D9TestDrawsBeyondViewport(IDirect3DDevice9* device) {
    return device ? swd3d::DeviceFrom(device)->drawsBeyondViewport_ : 0;
}

void D3D9TestSetWideAssembly(bool enable) { swd3d::g_wideAssembly = enable; }
