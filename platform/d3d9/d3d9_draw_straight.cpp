// The straight paths' plan and their runs of vertices.

#include "platform/d3d9/d3d9_draw_straight.h"

#include <algorithm>

#include "platform/d3d9/d3d9_draw_light_lanes.h"

namespace swd3d {

// Draws whose stages pass their sets through, lit or unlit without range
// fog: every attribute a screen vertex keeps is a field of the vertex's inputs
// (the constants 0 and 1, the fog factor and the lit colours included), so
// the screen vertex is written straight from them. `from` holds, per kept
// slot, the float index of its field in FixedInputs; *fogged tells whether the
// unlit path works out the fog factor, *lit whether the colours (and the fog
// factor) are the lit path's (DrawStraightLitRun). False when the draw's
// state needs the general path.
bool DrawStraightPlan(const DrawContext& c, const FixedInputs& base, const int* slots, int slotCount, uint16_t* from,
                      bool* fogged, bool* lit) {
    *fogged = false;
    *lit = false;
    if (!DrawPlainTex(c)) return false;
    if (!c.lighting && c.vertexFog && c.rangeFog) return false;
    auto field = [&](const float* f) {
        return static_cast<uint16_t>((reinterpret_cast<const uint8_t*>(f) - reinterpret_cast<const uint8_t*>(&base)) /
                                     sizeof(float));
    };
    const float* zero = &base.constants[0];
    const float* one = &base.constants[1];
    for (int j = 0; j < slotCount; ++j) {
        const int slot = slots[j];
        const float* f;
        if (slot < ATTR_FOG && c.lighting) {
            f = &base.lit[slot - ATTR_DIFFUSE];
        } else if (slot < ATTR_SPECULAR) {
            f = base.hasColor[0] ? &base.color[0][slot - ATTR_DIFFUSE] : one;
        } else if (slot < ATTR_FOG) {
            f = base.hasColor[1] ? &base.color[1][slot - ATTR_SPECULAR] : zero;
        } else if (slot == ATTR_FOG) {
            f = c.vertexFog ? &base.fog : base.hasColor[1] ? &base.color[1][3] : one;
            *fogged = c.vertexFog && !c.lighting;
        } else {
            // The set as ProcessFixed passes it: components past the last
            // given one read 1, 0, 1 (the fourth always 1).
            const int stage = (slot - ATTR_TEX) / 4, k = (slot - ATTR_TEX) % 4;
            if (stage >= c.texStages) return false;
            const int idx = static_cast<int>(c.tci[stage] & 7);
            const int comps = base.texComps[idx];
            const float* t = base.tex[idx];
            if (comps >= 4 || k == 0)
                f = &t[k];
            else if (k == 1)
                f = comps > 1 ? &t[1] : one;
            else if (k == 2)
                f = comps > 2 ? &t[2] : comps == 2 ? one : zero;
            else
                f = one;
        }
        from[j] = field(f);
    }
    *lit = c.lighting;
    return true;
}

namespace {
void DrawStraightWrite(const DrawStraightUnlit& k, const int64_t* ids, size_t n, float* const* out);
template <size_t kRun>
void DrawStraightPositions(const Assembler& a, const D3DMATRIX& m, float (&px)[3][kRun], size_t n, float* const* out,
                           uint8_t* codes);
}  // namespace

// Vertices order[from, to) of a lit draw (DrawStraightPlan), vertex order[k]
// in slot k, each written straight into its screen vertex by the arithmetic
// of ProcessFixed, so that both paths give the same values; one that needs
// clipping only gets its outcode. With `four` (the draw's lighting fits
// DrawLightFour) the vertices of a run are placed first and then lit four at
// a time, or sixteen where the assembly is (DrawLightSixteen, whose lanes also
// read the positions and normals and work out linear fog); without it each is
// lit as it is placed (`directional` when every light is a directional one).
// `fi` holds the draw's defaults or a vertex's
// inputs; litSlots lists the screen attributes (after the position) that take
// the lit colours, litOf which colour each takes (0-3 diffuse, 4-7 specular).
// With `ops` (lit four at a time from the material's colours alone: the
// draw's DrawStraightUnlit with its fog slot, its lit slots as constants) the
// other attributes are written element by element as the unlit path writes
// them, and each vertex's inputs are not gathered one by one.
[[gnu::noinline]] void DrawStraightLitRun(const DrawContext& c, const Assembler& a, const DrawGather& gather,
                                          const DrawLightFour* four, bool directional, const DrawElementRead* reads,
                                          int readCount, FixedInputs* fi, const int* litSlots, const int* litOf,
                                          int litCount, const int64_t* order, size_t from, size_t to, float* screen,
                                          size_t stride, uint8_t* codes, const DrawStraightUnlit* ops) {
    constexpr size_t kRun = DrawLightFour::kRun;
    // Eye positions and normals and the vertex colours the lighting reads,
    // by component and vertex.
    alignas(16) float eye[3][kRun], normal[3][kRun], color[2][4][kRun];
#if defined(__SSE2__)
    alignas(16) int32_t turned[kRun];  // per lit vertex, all ones where it has a normal
#endif
    float* out[kRun];
    bool diffuseOnly = litCount == 4;
    for (int s = 0; s < litCount; ++s)
        diffuseOnly &= litOf[s] == s && litSlots[s] == litSlots[0] + s;
    // The run's positions by component (lanes past the run's end hold 0),
    // placed four at a time as the unlit path places them; the position is
    // the element the inputs read it from, or the draw's default.
    alignas(16) float px[3][kRun];
    int64_t ids[kRun];
    float* at[kRun];
    const DrawElementRead* position = nullptr;
    for (int r = 0; r < readCount; ++r)
        if (reads[r].target == kDrawPosition) position = &reads[r];
#if defined(__SSE2__)
    // Each vertex's other inputs: its position was read with the run's
    // (the eye position is worked out from those, and no screen attribute
    // or light reads the inputs' position).
    // (The draw reads at most MAXD3DDECLLENGTH elements.)
    DrawElementRead others[MAXD3DDECLLENGTH];
    int otherCount = 0;
    for (int r = 0; r < readCount; ++r)
        if (&reads[r] != position) others[otherCount++] = reads[r];
    // With `ops`, the normal is the one input the run reads itself (the last
    // element that gives it, as fetching in order leaves it).
    const DrawElementRead* normalRead = nullptr;
    for (int r = 0; r < readCount; ++r)
        if (reads[r].target == kDrawNormal) normalRead = &reads[r];
    const bool readsNormal = fi->hasNormal && c.needNormal && normalRead;
    // Lit sixteen at a time where the assembly is (with linear fog from the
    // material colours' path, whose fog factor is worked out there too).
    const bool wide = four && a.wide && DrawLightSixteenBuilt();
    const bool wideFog = wide && ops && c.vertexFog && ops->fogSlot >= 0 && c.fogMode == D3DFOG_LINEAR;
#endif
    DrawLightRun run = {};
    if (four) {
        run = {
            {eye[0], eye[1], eye[2]},
            {normal[0], normal[1], normal[2]},
#if defined(__SSE2__)
            turned,
#else
            nullptr,
#endif
            {{color[0][0], color[0][1], color[0][2], color[0][3]},
             {color[1][0], color[1][1], color[1][2], color[1][3]}},
            four->from,
            four->material,
            c.ambient,
            c.normalMatrix,
            c.normalize,
            c.lights.data(),
            static_cast<int>(c.lights.size())
        };
    }
#if defined(__SSE2__)
    const DrawLightWide sixteen = {
        run,        out,        litSlots, litOf, litCount, diffuseOnly, wideFog ? ops->fogSlot : -1,
        c.rangeFog, c.fogStart, c.fogEnd};
#endif
    for (size_t start = from; start < to; start += kRun) {
        const size_t end = std::min(to, start + kRun);
        const size_t count = end - start;
        for (size_t i = 0; i < count; ++i) {
            ids[i] = order[start + i];
            at[i] = screen + (start + i) * stride;
        }
#if defined(__SSE2__)
        const bool gathered = wide && position &&
                              DrawFetchThreeSixteen(position->base + position->offset, position->stride, position->type,
                                                    ids, count, px[0], px[1], px[2]);
#else
        const bool gathered = false;
#endif
        for (size_t i = 0; i < count && !gathered; ++i) {
            float p[4] = {fi->pos[0], fi->pos[1], fi->pos[2], 1.0f};
            if (position) DrawFetchElement(*position, ids[i], p);
            for (int m = 0; m < 3; ++m)
                px[m][i] = p[m];
        }
        DrawStraightPositions(a, c.worldViewProj, px, count, at, codes + start);
#if defined(__SSE2__)
        // The eye positions four at a time, as Transform4 works each out (w 1).
        alignas(16) float eyeOf[3][kRun];
        if (c.needEye)
            for (size_t i = 0; i < count; i += 4) {
                const __m128 x = _mm_load_ps(px[0] + i), y = _mm_load_ps(px[1] + i), z = _mm_load_ps(px[2] + i);
                for (int k = 0; k < 3; ++k) {
                    const D3DMATRIX& m = c.worldView;
                    const __m128 e = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(m.m[0][k])),
                                                                      _mm_mul_ps(y, _mm_set1_ps(m.m[1][k]))),
                                                           _mm_mul_ps(z, _mm_set1_ps(m.m[2][k]))),
                                                _mm_set1_ps(1.0f * m.m[3][k]));
                    _mm_store_ps(eyeOf[k] + i, e);
                }
            }
#endif
        size_t n = 0;
#if defined(__SSE2__)
        if (ops) {
            // Every vertex of the run, one outside a plane too (a triangle
            // with such a corner is clipped, its vertices made again from
            // the inputs): the kept elements and constants written element
            // by element, then the normals, fog factors and eye positions by
            // vertex for the lighting below.
            DrawStraightWrite(*ops, ids, count, at);
            const bool normals = wide && readsNormal &&
                                 DrawFetchThreeSixteen(normalRead->base + normalRead->offset, normalRead->stride,
                                                       normalRead->type, ids, count, normal[0], normal[1], normal[2]);
            for (size_t i = 0; i < count; ++i) {
                if (!normals) {
                    float nv[4] = {0, 0, 0, 0};
                    if (readsNormal) DrawFetchElement(*normalRead, ids[i], nv);
                    for (int k = 0; k < 3; ++k)
                        normal[k][i] = nv[k];
                }
                const Vec3 Pe = c.needEye ? Vec3{eyeOf[0][i], eyeOf[1][i], eyeOf[2][i]} : Vec3{0, 0, 0};
                if (c.vertexFog && ops->fogSlot >= 0 && !wideFog) {
                    const float dist = c.rangeFog ? Length(Pe) : std::fabs(Pe.z);
                    at[i][ops->fogSlot + 4] =
                        std::clamp(FogFactor(c.fogMode, dist, c.fogStart, c.fogEnd, c.fogDensity), 0.0f, 1.0f);
                }
                eye[0][i] = Pe.x;
                eye[1][i] = Pe.y;
                eye[2][i] = Pe.z;
                turned[i] = readsNormal ? -1 : 0;
                out[i] = at[i] + 4;
            }
            n = count;
        }
#endif
        for (size_t i = 0; i < count && !ops; ++i) {
            const int64_t vi = ids[i];
            // Outside a plane: only its outcode (a far one is placed and lit).
            if (codes[start + i] & ~Assembler::kFar) continue;
            float* v = at[i];
#if defined(__SSE2__)
            DrawFetchFixed(others, otherCount, vi, fi);
#else
            DrawFetchFixed(reads, readCount, vi, fi);
#endif
            const float p[4] = {fi->pos[0], fi->pos[1], fi->pos[2], 1.0f};
            Vec3 Pe = {0, 0, 0};
#if defined(__SSE2__)
            (void)p;
            if (c.needEye) Pe = {eyeOf[0][i], eyeOf[1][i], eyeOf[2][i]};
            // Lit four at a time, the normal is turned into the eye's space with them.
            const Vec3 Ne = four ? Vec3{0, 0, 0} : DrawEyeNormal(c, *fi);
#else
            if (c.needEye) {
                float e[4];
                Transform4(p, c.worldView, e);
                Pe = {e[0], e[1], e[2]};
            }
            const Vec3 Ne = DrawEyeNormal(c, *fi);
#endif
            if (!four) {
                if (directional)
                    DrawLightVertex<true>(c, *fi, Pe, Ne, fi->lit, fi->lit + 4);
                else
                    DrawLightVertex<false>(c, *fi, Pe, Ne, fi->lit, fi->lit + 4);
            }
            if (c.vertexFog) {
                const float dist = c.rangeFog ? Length(Pe) : std::fabs(Pe.z);
                fi->fog = std::clamp(FogFactor(c.fogMode, dist, c.fogStart, c.fogEnd, c.fogDensity), 0.0f, 1.0f);
            }
            // Lit four at a time, the colours it copies are overwritten below.
            gather.Copy(*fi, v + 4);
            if (!four) continue;
            eye[0][n] = Pe.x;
            eye[1][n] = Pe.y;
            eye[2][n] = Pe.z;
#if defined(__SSE2__)
            // The model-space normal (none: zero), turned below.
            const bool hasNormal = fi->hasNormal && c.needNormal;
            for (int k = 0; k < 3; ++k)
                normal[k][n] = hasNormal ? fi->normal[k] : 0.0f;
            turned[n] = hasNormal ? -1 : 0;
#else
            normal[0][n] = Ne.x;
            normal[1][n] = Ne.y;
            normal[2][n] = Ne.z;
#endif
            for (int m = 0; m < 2; ++m)
                if (four->readsColor[m])
                    for (int ch = 0; ch < 4; ++ch)
                        color[m][ch][n] = fi->color[m][ch];
            out[n++] = v + 4;
        }
        if (!four) continue;
#if defined(__SSE2__)
        const size_t group = wide ? 16 : 4;
#else
        const size_t group = 4;
#endif
        // The lanes after the last vertex light zeros.
        for (size_t j = n; j % group; ++j) {
            for (int k = 0; k < 3; ++k)
                eye[k][j] = normal[k][j] = 0;
            for (int m = 0; m < 2; ++m)
                for (int ch = 0; ch < 4; ++ch)
                    color[m][ch][j] = 0;
#if defined(__SSE2__)
            turned[j] = 0;
#endif
        }
#if defined(__SSE2__)
        if (wide) {
            DrawLightSixteen(sixteen, n);
            continue;
        }
        for (size_t j = 0; j < n; j += 4)
            DrawEyeNormalLanes<Lanes4>(run, j);
#endif
        for (size_t i = 0; i < n; i += 4) {
            __m128 lit[8];
            DrawLightLanes<Lanes4>(run, i, lit);
            const size_t lanes = std::min<size_t>(4, n - i);
            if (diffuseOnly) {
                // The diffuse colour's four channels into four consecutive
                // attributes of each vertex.
                _MM_TRANSPOSE4_PS(lit[0], lit[1], lit[2], lit[3]);
                for (size_t j = 0; j < lanes; ++j)
                    _mm_storeu_ps(out[i + j] + litSlots[0], lit[j]);
                continue;
            }
            DrawLitScatterLanes<Lanes4>(lit, out + i, lanes, litSlots, litOf, litCount);
        }
    }
}

namespace {

// Each vertex's clip-space position (positions px[0..2][i], w 1), its planes
// outside (codes[i]) and, inside them all, its screen position
// (out[i][0..3]), as Transform4, Outcode, ScreenPosition and FarCode give
// them, four vertices at a time: the same operations in the same order in
// each lane. A vertex with a coordinate that is not finite takes the scalar
// outcode. px holds room for n rounded up to four.
#if defined(__SSE2__)
// ColorToFloat's four channels (red, green, blue, alpha) in one vector: each
// byte divided by 255.
inline __m128 DrawColorChannels(uint32_t color) {
    const __m128i zero = _mm_setzero_si128();
    // The bytes blue, green, red, alpha widened to four lanes, then reordered.
    const __m128i bgra = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(color)), zero), zero);
    const __m128i rgba = _mm_shuffle_epi32(bgra, _MM_SHUFFLE(3, 0, 1, 2));
    return _mm_div_ps(_mm_cvtepi32_ps(rgba), _mm_set1_ps(255.0f));
}
#endif

// The kept elements and the per-draw constants of vertices ids[0, n) into
// their screen vertices out[0, n) (DrawStraightUnlit).
void DrawStraightWrite(const DrawStraightUnlit& k, const int64_t* ids, size_t n, float* const* out) {
    for (int o = 0; o < k.opCount; ++o) {
        const DrawStraightUnlit::Op& op = k.ops[o];
        const int t0 = op.to[0] + 4, t1 = op.to[1] + 4, t2 = op.to[2] + 4, t3 = op.to[3] + 4;
        const bool all2 = op.to[0] >= 0 && op.to[1] >= 0 && op.to[2] < 0 && op.to[3] < 0;
        if (op.type == D3DDECLTYPE_FLOAT2 && all2) {
            for (size_t i = 0; i < n; ++i) {
                const uint8_t* src = op.base + static_cast<size_t>(ids[i]) * op.stride;
                std::memcpy(out[i] + t0, src, sizeof(float));
                std::memcpy(out[i] + t1, src + 4, sizeof(float));
            }
            continue;
        }
#if defined(__SSE2__)
        if (op.type == D3DDECLTYPE_D3DCOLOR && t0 >= 4 && t1 == t0 + 1 && t2 == t0 + 2 && t3 == t0 + 3) {
            // Into four consecutive attributes: the channels of ColorToFloat at once.
            for (size_t i = 0; i < n; ++i) {
                uint32_t color;
                std::memcpy(&color, op.base + static_cast<size_t>(ids[i]) * op.stride, 4);
                _mm_storeu_ps(out[i] + t0, DrawColorChannels(color));
            }
            continue;
        }
#endif
        if (op.type == D3DDECLTYPE_D3DCOLOR && t0 >= 4 && t1 >= 4 && t2 >= 4 && t3 >= 4) {
            for (size_t i = 0; i < n; ++i) {
                uint32_t color;
                std::memcpy(&color, op.base + static_cast<size_t>(ids[i]) * op.stride, 4);
                float v[4];
                ColorToFloat(color, v);
                out[i][t0] = v[0];
                out[i][t1] = v[1];
                out[i][t2] = v[2];
                out[i][t3] = v[3];
            }
            continue;
        }
        for (size_t i = 0; i < n; ++i) {
            float v[4];
            FetchElement(op.type, op.base + static_cast<size_t>(ids[i]) * op.stride, v);
            for (int m = 0; m < 4; ++m)
                if (op.to[m] >= 0) out[i][op.to[m] + 4] = v[m];
        }
    }
    for (int j = 0; j < k.constantCount; ++j) {
        const int t = k.constantSlot[j] + 4;
        const float v = k.constantValue[j];
        for (size_t i = 0; i < n; ++i)
            out[i][t] = v;
    }
}

template <size_t kRun>
void DrawStraightPositions(const Assembler& a, const D3DMATRIX& m, float (&px)[3][kRun], size_t n, float* const* out,
                           uint8_t* codes) {
    // Vertex i alone.
    auto placeOne = [&](size_t i) {
        const float p[4] = {px[0][i], px[1][i], px[2][i], 1.0f};
        float pos[4];
        Transform4(p, m, pos);
        uint8_t code = static_cast<uint8_t>(a.Outcode(pos));
        if (!code) {
            a.ScreenPosition(pos, out[i]);
            code = Assembler::FarCode(out[i]);
        }
        codes[i] = code;
    };
#if defined(__SSE2__)
    if (!a.transformed && a.wide) {
        // Sixteen at a time; the vertices with a clip coordinate that is not
        // finite one by one, as below.
        for (size_t i = n; i % 16; ++i)
            px[0][i] = px[1][i] = px[2][i] = 0;
        const DrawPositionsWide w = {&m.m[0][0], px[0], px[1], px[2], a.guardX,      a.guardY, a.vx,
                                     a.vy,       a.vw,  a.vh,  a.vz0, a.vz1 - a.vz0, out,      codes};
        for (uint64_t rest = DrawPositionsSixteen(w, n); rest; rest &= rest - 1)
            placeOne(static_cast<size_t>(__builtin_ctzll(rest)));
        return;
    }
    if (!a.transformed) {
        for (size_t i = n; i % 4; ++i)
            px[0][i] = px[1][i] = px[2][i] = 0;
        __m128 col[4][4];
        for (int r = 0; r < 4; ++r)
            for (int j = 0; j < 4; ++j)
                col[r][j] = _mm_set1_ps(m.m[r][j]);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
        const __m128 guardX = _mm_set1_ps(a.guardX), guardY = _mm_set1_ps(a.guardY), near = _mm_set1_ps(1e-6f);
        const __m128 vx = _mm_set1_ps(a.vx), vy = _mm_set1_ps(a.vy), vw = _mm_set1_ps(a.vw), vh = _mm_set1_ps(a.vh);
        const __m128 vz0 = _mm_set1_ps(a.vz0), vzRange = _mm_set1_ps(a.vz1 - a.vz0);
        const __m128 far = _mm_set1_ps(1e6f), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        for (size_t i = 0; i < n; i += 4) {
            const __m128 x = _mm_load_ps(px[0] + i), y = _mm_load_ps(px[1] + i), z = _mm_load_ps(px[2] + i);
            __m128 pos[4];
            for (int j = 0; j < 4; ++j)
                pos[j] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, col[0][j]), _mm_mul_ps(y, col[1][j])),
                                               _mm_mul_ps(z, col[2][j])),
                                    _mm_mul_ps(one, col[3][j]));
            const __m128 cx = pos[0], cy = pos[1], cz = pos[2], cw = pos[3];
            const __m128 gx = _mm_mul_ps(guardX, cw), gy = _mm_mul_ps(guardY, cw);
            // Outcode's bits lane by lane.
            auto bit = [&](__m128 outside, int b) {
                return _mm_and_si128(_mm_castps_si128(outside), _mm_set1_epi32(1 << b));
            };
            __m128i code = _mm_or_si128(bit(_mm_cmplt_ps(cz, zero), 0), bit(_mm_cmplt_ps(_mm_sub_ps(cw, cz), zero), 1));
            code = _mm_or_si128(code, bit(_mm_cmpnlt_ps(_mm_sub_ps(near, cw), zero), 2));
            code = _mm_or_si128(code, bit(_mm_cmplt_ps(_mm_add_ps(cx, gx), zero), 3));
            code = _mm_or_si128(code, bit(_mm_cmplt_ps(_mm_sub_ps(gx, cx), zero), 4));
            code = _mm_or_si128(code, bit(_mm_cmplt_ps(_mm_add_ps(cy, gy), zero), 5));
            code = _mm_or_si128(code, bit(_mm_cmplt_ps(_mm_sub_ps(gy, cy), zero), 6));
            const __m128 finite =
                _mm_and_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(cx, cx), zero), _mm_cmpeq_ps(_mm_sub_ps(cy, cy), zero)),
                           _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(cz, cz), zero), _mm_cmpeq_ps(_mm_sub_ps(cw, cw), zero)));
            // ScreenPosition and FarCode (used where the code is 0).
            const __m128 iw = _mm_div_ps(one, cw);
            __m128 sp[4] = {_mm_add_ps(vx, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(one, _mm_mul_ps(cx, iw)), vw), half)),
                            _mm_add_ps(vy, _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(one, _mm_mul_ps(cy, iw)), vh), half)),
                            _mm_add_ps(vz0, _mm_mul_ps(_mm_mul_ps(cz, iw), vzRange)), iw};
            const __m128 near2 = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(sp[0], magnitude), far),
                                            _mm_cmplt_ps(_mm_and_ps(sp[1], magnitude), far));
            alignas(16) int32_t codeOf[4], finiteOf[4], nearOf[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(codeOf), code);
            _mm_store_ps(reinterpret_cast<float*>(finiteOf), finite);
            _mm_store_ps(reinterpret_cast<float*>(nearOf), near2);
            _MM_TRANSPOSE4_PS(sp[0], sp[1], sp[2], sp[3]);
            alignas(16) float clip[4][4];
            if (_mm_movemask_ps(finite) != 15) {
                __m128 c[4] = {cx, cy, cz, cw};
                _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
                for (int j = 0; j < 4; ++j)
                    _mm_store_ps(clip[j], c[j]);
            }
            const size_t lanes = std::min<size_t>(4, n - i);
            for (size_t j = 0; j < lanes; ++j) {
                uint8_t c = static_cast<uint8_t>(codeOf[j]);
                if (!finiteOf[j]) c = static_cast<uint8_t>(a.Outcode(clip[j]));
                if (!c) {
                    _mm_storeu_ps(out[i + j], sp[j]);
                    c = nearOf[j] ? 0 : Assembler::kFar;
                }
                codes[i + j] = c;
            }
        }
        return;
    }
#endif
    for (size_t i = 0; i < n; ++i)
        placeOne(i);
}

}  // namespace

// Vertices order[from, to) of a straight unlit draw (DrawStraightUnlit),
// vertex order[k] in slot k.
[[gnu::noinline]] void DrawStraightUnlitRun(const DrawStraightUnlit& k, const DrawContext& c, const Assembler& a,
                                            bool fogged, const int64_t* order, size_t from, size_t to, float* screen,
                                            size_t stride, uint8_t* codes) {
    constexpr size_t kRun = 64;
    int64_t ids[kRun];
    float* out[kRun];
    float fog[kRun];
    const D3DMATRIX wvp = c.worldViewProj;
    const D3DMATRIX& wv = c.worldView;
    // The run's positions by component (lanes past the run's end hold 0).
    alignas(16) float px[3][kRun];
    for (size_t start = from; start < to; start += kRun) {
        const size_t n = std::min(kRun, to - start);
        for (size_t i = 0; i < n; ++i) {
            const int64_t vi = order[start + i];
            ids[i] = vi;
            out[i] = screen + (start + i) * stride;
            float p[3] = {0, 0, 0};
            if (k.position) {
                const uint8_t* src = k.position + static_cast<size_t>(vi) * k.positionStride;
                if (k.positionType == D3DDECLTYPE_FLOAT3) {
                    std::memcpy(p, src, 12);
                } else {
                    float v[4];
                    FetchElement(k.positionType, src, v);
                    std::memcpy(p, v, 12);
                }
            }
            for (int m = 0; m < 3; ++m)
                px[m][i] = p[m];
        }
        DrawStraightPositions(a, wvp, px, n, out, codes + start);
        if (fogged)
            for (size_t i = 0; i < n; ++i) {
                // The eye depth as the eye-space transform gives it.
                const float p[4] = {px[0][i], px[1][i], px[2][i], 1.0f};
                const float z = p[0] * wv.m[0][2] + p[1] * wv.m[1][2] + p[2] * wv.m[2][2] + p[3] * wv.m[3][2];
                fog[i] = std::clamp(FogFactor(c.fogMode, std::fabs(z), c.fogStart, c.fogEnd, c.fogDensity), 0.0f, 1.0f);
            }
        DrawStraightWrite(k, ids, n, out);
        if (k.fogSlot >= 0)
            for (size_t i = 0; i < n; ++i)
                out[i][k.fogSlot + 4] = fog[i];
    }
}

}  // namespace swd3d
