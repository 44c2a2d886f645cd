// Vertex processing: the fixed-function transform, lighting, fog and
// texture coordinates of one vertex, or the vertex shader.

#include <algorithm>

#include "platform/d3d9/d3d9_draw_local.h"

namespace swd3d {

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Inverse transpose of the upper 3x3 (for normals), as three rows applied to row vectors.
void NormalMatrix(const D3DMATRIX& m, float out[3][3]) {
    float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    float det = a * A + b * B + c * C;
    if (std::fabs(det) < 1e-30f) {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                out[r][k] = m.m[r][k];
        return;
    }
    float inv = 1.0f / det;
    // n' = n * (M^-1)^T, i.e. out = transpose(inverse(M)) applied as rows.
    float cof[3][3] = {{A, B, C},
                       {-(b * i - c * h), a * i - c * g, -(a * h - b * g)},
                       {b * f - c * e, -(a * f - c * d), a * e - b * d}};
    // inverse(M) = transpose(cof) / det; its transpose is cof / det.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            out[r][k] = cof[r][k] * inv;
}

// The lit diffuse and specular colours (four floats each) of a vertex at P in
// eye space with the eye-space normal N. kDirectional when every light is a
// directional one.
template <bool kDirectional>
void DrawLightVertex(const DrawContext& c, const FixedInputs& v, Vec3 P, Vec3 N, float* diffuse, float* specular) {
    Device* d = c.dev;
    const D3DMATERIAL9& mat = d->material_;
    auto source = [&](int src, const D3DCOLORVALUE& m, float* outc) {
        if (c.colorVertex && src == D3DMCS_COLOR1 && v.hasColor[0]) {
            std::memcpy(outc, v.color[0], 16);
        } else if (c.colorVertex && src == D3DMCS_COLOR2 && v.hasColor[1]) {
            std::memcpy(outc, v.color[1], 16);
        } else {
            outc[0] = m.r;
            outc[1] = m.g;
            outc[2] = m.b;
            outc[3] = m.a;
        }
    };
    float md[4], ma[4], ms[4], me[4];
    source(c.diffuseSrc, mat.Diffuse, md);
    source(c.ambientSrc, mat.Ambient, ma);
    source(c.specularSrc, mat.Specular, ms);
    source(c.emissiveSrc, mat.Emissive, me);
    float amb[3] = {c.ambient[0], c.ambient[1], c.ambient[2]};
    float dif[3] = {0, 0, 0}, spe[3] = {0, 0, 0};
    Vec3 V = c.localViewer ? Normalize(P * -1.0f) : Vec3{0, 0, 1};
    for (const DrawContext::Light& l : c.lights) {
        Vec3 L;
        float atten = 1;
        if (kDirectional || l.type == D3DLIGHT_DIRECTIONAL) {
            L = l.toLight;
        } else {
            Vec3 delta = l.position - P;
            float dist = Length(delta);
            if (dist > l.range) continue;
            L = dist > 0 ? delta * (1.0f / dist) : Vec3{0, 0, 0};
            float denom = l.att0 + l.att1 * dist + l.att2 * dist * dist;
            atten = denom > 0 ? 1.0f / denom : 1.0f;
            if (l.type == D3DLIGHT_SPOT) {
                float rho = Dot(l.toLight, L);
                float spot;
                if (rho > l.cosTheta)
                    spot = 1;
                else if (rho <= l.cosPhi)
                    spot = 0;
                else
                    spot = std::pow((rho - l.cosPhi) / (l.cosTheta - l.cosPhi), l.falloff);
                atten *= spot;
            }
        }
        if (atten <= 0) continue;
        for (int k = 0; k < 3; ++k)
            amb[k] += l.ambient[k] * atten;
        float ndl = Dot(N, L);
        if (ndl > 0) {
            for (int k = 0; k < 3; ++k)
                dif[k] += l.diffuse[k] * ndl * atten;
            if (c.specularOn) {
                Vec3 H = Normalize(L + V);
                float ndh = Dot(N, H);
                if (ndh > 0) {
                    float s = std::pow(ndh, mat.Power) * atten;
                    for (int k = 0; k < 3; ++k)
                        spe[k] += l.specular[k] * s;
                }
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        diffuse[k] = std::clamp(me[k] + ma[k] * amb[k] + md[k] * dif[k], 0.0f, 1.0f);
        specular[k] = std::clamp(ms[k] * spe[k], 0.0f, 1.0f);
    }
    diffuse[3] = std::clamp(md[3], 0.0f, 1.0f);
    specular[3] = std::clamp(ms[3], 0.0f, 1.0f);
}

// Writes every attribute the rasterizer may read: the colours, the fog and
// the coordinate sets the stages read (the others keep what they held).
// Made once per common state (DrawProcessFixedFor picks one per draw): kLit
// for lighting, kDirectional when every light is a directional one, kPlainTex
// when every stage passes its coordinate set through unchanged. Each does the
// same arithmetic as the general one (all false), so the results match.
template <bool kLit, bool kDirectional, bool kPlainTex>
void ProcessFixed(const DrawContext& c, const FixedInputs& v, ClipVertex* out) {
    Device* d = c.dev;
    float* diffuse = out->attr + ATTR_DIFFUSE;
    float* specular = out->attr + ATTR_SPECULAR;
    out->psize = v.hasPsize ? v.psize : D2F(d->rs_[D3DRS_POINTSIZE]);
    if (v.transformed) {
        std::memcpy(out->pos, v.pos, sizeof(out->pos));
        DrawVertexColors(v, diffuse, specular);
        out->attr[ATTR_FOG] = v.hasColor[1] ? v.color[1][3] : 1.0f;
        // Sets stay as given; each stage picks its set by its coordinate index.
        for (int s = 0; s < 8; ++s)
            std::memcpy(out->attr + ATTR_TEX + s * 4, v.tex[s], 16);
        return;
    }
    float p[4] = {v.pos[0], v.pos[1], v.pos[2], 1.0f};
    Transform4(p, c.worldViewProj, out->pos);
    Vec3 P = {0, 0, 0};
    if (c.needEye) {
        float eye[4];
        Transform4(p, c.worldView, eye);
        P = {eye[0], eye[1], eye[2]};
    }
    const Vec3 N = DrawEyeNormal(c, v);
    if (kLit || c.lighting) {
        DrawLightVertex<kDirectional>(c, v, P, N, diffuse, specular);
    } else {
        DrawVertexColors(v, diffuse, specular);
    }
    if (c.vertexFog) {
        float dist = c.rangeFog ? Length(P) : std::fabs(P.z);
        out->attr[ATTR_FOG] = std::clamp(FogFactor(c.fogMode, dist, c.fogStart, c.fogEnd, c.fogDensity), 0.0f, 1.0f);
    } else {
        out->attr[ATTR_FOG] = v.hasColor[1] ? v.color[1][3] : 1.0f;
    }
    // Texture coordinates, one set per stage, generated and transformed as the
    // stage asks.
    for (int s = 0; s < c.texStages; ++s) {
        DWORD gen = c.tci[s] & 0xFFFF0000u;
        int idx = static_cast<int>(c.tci[s] & 7);
        float* o = out->attr + ATTR_TEX + s * 4;
        if (kPlainTex || (gen == 0 && (c.ttf[s] & 0xFF) == D3DTTFF_DISABLE)) {
            // The set as given (written directly: a copy through a scratch array
            // stalls on its element-wise stores).
            // Components past the last given one read 1, 0, 1 (the fourth always 1).
            const float* t = v.tex[idx];
            const int comps = v.texComps[idx];
            if (comps >= 4) {
                std::memcpy(o, t, 16);
            } else {
                const float rest[4] = {t[0], comps > 1 ? t[1] : 1.0f,
                                       comps > 2    ? t[2]
                                       : comps == 2 ? 1.0f
                                                    : 0.0f,
                                       1.0f};
                std::memcpy(o, rest, 16);
            }
            continue;
        }
        float t[4] = {0, 0, 0, 1};
        if (gen == D3DTSS_TCI_CAMERASPACENORMAL) {
            t[0] = N.x;
            t[1] = N.y;
            t[2] = N.z;
            t[3] = 1;
        } else if (gen == D3DTSS_TCI_CAMERASPACEPOSITION) {
            t[0] = P.x;
            t[1] = P.y;
            t[2] = P.z;
            t[3] = 1;
        } else if (gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) {
            Vec3 E = c.localViewer ? Normalize(P * -1.0f) : Vec3{0, 0, -1};
            Vec3 R = N * (2.0f * Dot(E, N)) - E;
            t[0] = R.x;
            t[1] = R.y;
            t[2] = R.z;
            t[3] = 1;
        } else if (gen == D3DTSS_TCI_SPHEREMAP) {
            Vec3 E = Normalize(P);
            Vec3 R = E - N * (2.0f * Dot(E, N));
            float m = 2.0f * std::sqrt(R.x * R.x + R.y * R.y + (R.z + 1) * (R.z + 1));
            t[0] = m > 0 ? R.x / m + 0.5f : 0.5f;
            t[1] = m > 0 ? R.y / m + 0.5f : 0.5f;
            t[2] = 0;
            t[3] = 1;
        } else {
            // A coordinate with fewer than four components gets 1 after its last
            // one, so that the matrix row after it acts as a translation.
            int comps = v.texComps[idx];
            for (int k = 0; k < 4; ++k)
                t[k] = k < comps ? v.tex[idx][k] : (k == comps ? 1.0f : 0.0f);
            if (comps == 4) t[3] = v.tex[idx][3];
        }
        if ((c.ttf[s] & 0xFF) != D3DTTFF_DISABLE) {
            Transform4(t, d->texm_[s], o);
        } else {
            std::memcpy(o, t, 16);
            if (gen == 0 && v.texComps[idx] < 4) o[3] = 1;
        }
    }
}

// Whether every stage passes its coordinate set through unchanged.
bool DrawPlainTex(const DrawContext& c) {
    bool plain = true;
    for (int s = 0; s < c.texStages; ++s)
        plain &= (c.tci[s] & 0xFFFF0000u) == 0 && (c.ttf[s] & 0xFF) == D3DTTFF_DISABLE;
    return plain;
}

// Whether every light of the draw is a directional one.
bool DrawLightsDirectional(const DrawContext& c) {
    for (const DrawContext::Light& l : c.lights)
        if (l.type != D3DLIGHT_DIRECTIONAL) return false;
    return true;
}

// The fixed-function vertex processing for the draw's state.
DrawProcessFixedFn DrawProcessFixedFor(const DrawContext& c) {
    const bool plainTex = DrawPlainTex(c);
    const bool directional = DrawLightsDirectional(c);
    if (!c.lighting) return plainTex ? ProcessFixed<false, false, true> : ProcessFixed<false, false, false>;
    if (!plainTex) return ProcessFixed<false, false, false>;
    return directional ? ProcessFixed<true, true, true> : ProcessFixed<true, false, true>;
}

void ProcessShader(DrawContext& c, float (*in)[4], int count, ClipVertex* out) {
    float regs[16][4] = {};
    for (int e = 0; e < count; ++e) {
        int r = c.regOfElement[e];
        if (r >= 0 && r < 16) std::memcpy(regs[r], in[e], 16);
    }
    VsOutput o;
    std::memset(&o, 0, sizeof(o));
    o.pos[3] = 1;
    for (int k = 0; k < 4; ++k)
        o.diffuse[k] = 1;
    for (auto& t : o.tex)
        t[3] = 1;
    o.fog = 1;
    Device* d = c.dev;
    VsProgramRun(c.program, regs, d->vsF_, d->vsI_, d->vsB_, &o);
    std::memcpy(out->pos, o.pos, 16);
    std::memcpy(out->attr + ATTR_DIFFUSE, o.diffuse, 16);
    std::memcpy(out->attr + ATTR_SPECULAR, o.specular, 16);
    // A shader that does not write oFog leaves vertex fog at full strength.
    bool fogWritten = (VsProgramOutputMask(c.program) & VS_OUTPUT_FOG) != 0;
    out->attr[ATTR_FOG] = fogWritten ? std::clamp(o.fog, 0.0f, 1.0f) : 0.0f;
    for (int s = 0; s < 8; ++s)
        std::memcpy(out->attr + ATTR_TEX + s * 4, o.tex[s], 16);
    out->psize = (VsProgramOutputMask(c.program) & VS_OUTPUT_PSIZE) ? o.psize : D2F(d->rs_[D3DRS_POINTSIZE]);
}

template void DrawLightVertex<false>(const DrawContext&, const FixedInputs&, Vec3, Vec3, float*, float*);
template void DrawLightVertex<true>(const DrawContext&, const FixedInputs&, Vec3, Vec3, float*, float*);

}  // namespace swd3d
