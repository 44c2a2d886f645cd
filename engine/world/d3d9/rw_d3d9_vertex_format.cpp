/*
 * Converts vertex data between engine arrays and the packed element formats of Direct3D 9
 * declarations. The array writers step through the destination by stride and hand each element to
 * Write3 or WriteWeights, which scale, round and pack it through the small Put helpers; a few
 * plain float layouts are copied in one block instead. The two readers undo the packing for a
 * single element. The UV type chooser scans the range of a set and matches it against the device's
 * declaration caps. No state is kept between calls.
 */
#include "engine/world/d3d9/rw_d3d9_vertex_format.h"

#include <cmath>
#include <cstring>

#include "engine/d3d9/d3d9_device.h"

namespace {

// Indexed by the D3DDECLTYPE value, so the order must follow that enumeration. The last two, the
// half-float types, have a size here but no case in the writers, which leave such elements
// untouched.
constexpr RwUInt32 kTypeSizes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};

// Round to nearest, ties to even (the default floating-point mode).
long Round(RwReal value) { return std::lrint(value); }

// Copying bytes lets an element start at an offset that is not aligned for its type.
void Put(RwUInt8* d, const void* value, size_t size) { std::memcpy(d, value, size); }
void PutU8(RwUInt8* d, long v) { *d = (RwUInt8)v; }
// Keeps the low 16 bits without clamping, so callers must pass values already in range.
void PutS16(RwUInt8* d, long v) {
    const auto s = (RwInt16)(RwUInt16)v;
    Put(d, &s, 2);
}
void PutU16(RwUInt8* d, long v) {
    const auto s = (RwUInt16)v;
    Put(d, &s, 2);
}
void PutU32(RwUInt8* d, RwUInt32 v) { Put(d, &v, 4); }
void PutF(RwUInt8* d, RwReal v) { Put(d, &v, 4); }

// Packs as 0xAARRGGBB, which lies in memory as blue, green, red, alpha on a little-endian machine.
// Each channel is cut to its low 8 bits, not clamped.
RwUInt32 Colour(long r, long g, long b, long a) {
    return ((RwUInt32)(RwUInt8)a << 24) | ((RwUInt32)(RwUInt8)r << 16) | ((RwUInt32)(RwUInt8)g << 8) | (RwUInt8)b;
}
// Packs three 10-bit fields with x lowest and leaves the top two bits zero. The masks keep the
// two's complement form of negative values, so -1 is stored as 0x3FF and SignedField10 can restore
// it.
RwUInt32 Dec3(long x, long y, long z) {
    return ((RwUInt32)x & 0x3FF) | (((RwUInt32)y & 0x3FF) << 10) | (((RwUInt32)z & 0x3FF) << 20);
}

// The scale a normalised type multiplies its components by before rounding; 1 for the
// others.
RwReal TypeScale(RwUInt32 type) {
    switch (type) {
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4N: return 255.0f;
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_SHORT4N: return 32767.0f;
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_USHORT4N: return 65535.0f;
    case D3DDECLTYPE_DEC3N: return 511.0f;
    default: return 1.0f;
    }
}

// Relies on FLOAT1 to FLOAT4 being the values 0 to 3.
bool IsFloatType(RwUInt32 type) { return type <= D3DDECLTYPE_FLOAT4; }

// One 3-component element from x, y, z already multiplied by the type's scale.
void WriteScaled3(RwUInt32 type, RwUInt8* d, RwReal x, RwReal y, RwReal z) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: PutF(d, x); break;
    case D3DDECLTYPE_FLOAT2:
        PutF(d, x);
        PutF(d + 4, y);
        break;
    case D3DDECLTYPE_FLOAT3:
        PutF(d, x);
        PutF(d + 4, y);
        PutF(d + 8, z);
        break;
    case D3DDECLTYPE_FLOAT4:
        PutF(d, x);
        PutF(d + 4, y);
        PutF(d + 8, z);
        // Four-component types get a fourth value that stands for 1: 1.0 here, plain 1 in UBYTE4
        // and SHORT4, and the full-scale 255, 32767 or 65535 in the normalised types.
        PutF(d + 12, 1.0f);
        break;
    case D3DDECLTYPE_D3DCOLOR: PutU32(d, Colour(Round(x), Round(y), Round(z), 255)); break;
    case D3DDECLTYPE_UBYTE4:
        PutU8(d, Round(x));
        PutU8(d + 1, Round(y));
        PutU8(d + 2, Round(z));
        PutU8(d + 3, 1);
        break;
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
        PutS16(d, Round(x));
        PutS16(d + 2, Round(y));
        break;
    case D3DDECLTYPE_SHORT4:
        PutS16(d, Round(x));
        PutS16(d + 2, Round(y));
        PutS16(d + 4, Round(z));
        PutS16(d + 6, 1);
        break;
    case D3DDECLTYPE_UBYTE4N:
        PutU8(d, Round(x));
        PutU8(d + 1, Round(y));
        PutU8(d + 2, Round(z));
        PutU8(d + 3, 255);
        break;
    case D3DDECLTYPE_SHORT4N:
        PutS16(d, Round(x));
        PutS16(d + 2, Round(y));
        PutS16(d + 4, Round(z));
        PutS16(d + 6, 32767);
        break;
    case D3DDECLTYPE_USHORT2N:
        PutU16(d, Round(x));
        PutU16(d + 2, Round(y));
        break;
    case D3DDECLTYPE_USHORT4N:
        PutU16(d, Round(x));
        PutU16(d + 2, Round(y));
        PutU16(d + 4, Round(z));
        PutU16(d + 6, 65535);
        break;
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N: PutU32(d, Dec3(Round(x), Round(y), Round(z))); break;
    default: break;
    }
}

// Scales x, y and z before they are rounded. For example 0.5 as SHORT2N becomes 16383.5, which the
// tie rule rounds to 16384. A scale of 1 skips the multiplications.
void Write3(RwUInt32 type, RwUInt8* d, RwReal x, RwReal y, RwReal z) {
    const RwReal k = TypeScale(type);
    if (k == 1.0f)
        WriteScaled3(type, d, x, y, z);
    else
        WriteScaled3(type, d, k * x, k * y, k * z);
}

// Packs four blend weights. In the normalised types one weight is computed as the remainder
// instead of being rounded itself, so that the stored integers still add up to full scale and a
// skinned vertex is not scaled by rounding error.
void WriteWeights(RwUInt32 type, RwUInt8* d, const RwReal* w) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_FLOAT3:
    // FLOAT1 is 0 and FLOAT4 is 3, so type + 1 is the number of weights copied.
    case D3DDECLTYPE_FLOAT4: Put(d, w, 4 * (type + 1)); break;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4N: {
        // Weights 0.5, 0.25, 0.25, 0 give 64, 64 and 0 for the last three and 255 - 128 = 127 for
        // the first. Rounding the first on its own would give 128 and a sum of 256. A first weight
        // of 1 or more keeps the preset 255, 0, 0, 0.
        long b[4] = {255, 0, 0, 0};
        if (w[0] < 1.0f) {
            b[1] = Round(255.0f * w[1]);
            b[2] = Round(255.0f * w[2]);
            b[3] = Round(255.0f * w[3]);
            b[0] = 255 - b[1] - b[2] - b[3];
        }
        // UBYTE4N stores the weights in memory order, while D3DCOLOR needs the first weight in the
        // red channel, which a shader reads as x.
        if (type == D3DDECLTYPE_UBYTE4N)
            for (int i = 0; i < 4; ++i)
                PutU8(d + i, b[i]);
        else
            PutU32(d, w[0] >= 1.0f ? Colour(255, 0, 0, 0) : Colour(b[0], b[1], b[2], b[3]));
        break;
    }
    case D3DDECLTYPE_UBYTE4:
        for (int i = 0; i < 4; ++i)
            PutU8(d + i, Round(w[i]));
        break;
    case D3DDECLTYPE_SHORT2:
        PutS16(d, Round(w[0]));
        PutS16(d + 2, Round(w[1]));
        break;
    case D3DDECLTYPE_SHORT4:
        for (int i = 0; i < 4; ++i)
            PutS16(d + 2 * i, Round(w[i]));
        break;
    case D3DDECLTYPE_SHORT2N: {
        // Only the first weight is read; the second is what is left. For 0.25 the pair is 8192 and
        // 24575.
        const long s0 = Round(32767.0f * w[0]);
        PutS16(d, s0);
        PutS16(d + 2, 32767 - s0);
        break;
    }
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N: {
        const RwReal k = TypeScale(type);
        const long s1 = Round(k * w[1]), s2 = Round(k * w[2]), s3 = Round(k * w[3]);
        // The scale is a whole number, so the cast is exact and the four integers add up to it.
        const long s[4] = {(long)k - s1 - s2 - s3, s1, s2, s3};
        for (int i = 0; i < 4; ++i)
            (type == D3DDECLTYPE_SHORT4N ? PutS16 : PutU16)(d + 2 * i, s[i]);
        break;
    }
    case D3DDECLTYPE_USHORT2N: {
        const long s0 = Round(65535.0f * w[0]);
        PutU16(d, s0);
        PutU16(d + 2, 65535 - s0);
        break;
    }
    case D3DDECLTYPE_UDEC3: PutU32(d, Dec3(Round(w[0]), Round(w[1]), Round(w[2]))); break;
    case D3DDECLTYPE_DEC3N:
        // A third weight smaller than one step of 1/511 counts as zero, and the second takes the
        // whole remainder: 0.25 is stored as 128 and 383.
        if (w[2] < 1.0f / 511.0f) {
            const long x = Round(511.0f * w[0]) & 0x3FF;
            PutU32(d, Dec3(x, 511 - x, 0));
        } else {
            // With three weights the first is the remainder: 0.5, 0.25, 0.25 become 255, 128, 128.
            // There is no field for a fourth weight, so its share ends up in the first.
            const long y = Round(511.0f * w[1]) & 0x3FF, z = Round(511.0f * w[2]) & 0x3FF;
            PutU32(d, Dec3(511 - y - z, y, z));
        }
        break;
    default: break;
    }
}

// Here i counts 16-bit components, not bytes.
RwReal S16(const RwUInt8* p, int i) {
    RwInt16 v;
    std::memcpy(&v, p + 2 * i, 2);
    return (RwReal)v;
}
RwReal U16(const RwUInt8* p, int i) {
    RwUInt16 v;
    std::memcpy(&v, p + 2 * i, 2);
    return (RwReal)v;
}
RwUInt32 U32(const RwUInt8* p) {
    RwUInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}
// Sign-extends the low ten bits: 511 stays 511, 512 becomes -512 and 1023 becomes -1. Higher bits
// are masked off, so the caller only has to shift its field down.
RwReal SignedField10(RwUInt32 bits) {
    const RwInt32 v = (RwInt32)(bits & 0x3FF);
    return (RwReal)(v >= 512 ? v - 1024 : v);
}

}  // namespace

RwUInt32 RwD3D9DeclTypeSize(RwUInt32 type) { return type < 17 ? kTypeSizes[type] : 0; }

RwUInt32 RwD3D9InstanceFloat3Array(RwUInt32 type, void* destination, const RwV3d* source, RwInt32 count,
                                   RwUInt32 stride) {
    auto* d = static_cast<RwUInt8*>(destination);
    // The block copy is valid only when elements are packed with no gap, as a larger stride means
    // other vertex data lies between them. Testing count first keeps a negative count from turning
    // into a huge size.
    if (count > 0 && type == D3DDECLTYPE_FLOAT3 && stride == 12) {
        std::memcpy(d, source, (size_t)count * 12);
    } else {
        for (RwInt32 i = 0; i < count; ++i, d += stride)
            Write3(type, d, source[i].x, source[i].y, source[i].z);
    }
    return RwD3D9DeclTypeSize(type);
}

RwUInt32 RwD3D9InstancePackedNormalArray(RwUInt32 type, void* destination, const RwUInt8* source, RwInt32 count,
                                         RwUInt32 stride) {
    auto* d = static_cast<RwUInt8*>(destination);
    // The cast to a signed byte comes before the division, so 0x80 gives -1.0 and 0x7F gives 127 /
    // 128, just under 1. A byte of 64 is 0.5 and is stored as 256 in DEC3N.
    for (RwInt32 i = 0; i < count; ++i, d += stride, source += 4)
        Write3(type, d, (RwInt8)source[0] / 128.0f, (RwInt8)source[1] / 128.0f, (RwInt8)source[2] / 128.0f);
    return RwD3D9DeclTypeSize(type);
}

// Blends two arrays of count elements each, such as two key frames. t is not clamped, so values
// outside 0 to 1 extrapolate.
RwUInt32 RwD3D9InstanceInterpolatedFloat3Array(RwUInt32 type, void* destination, const RwV3d* a, const RwV3d* b,
                                               RwReal t, RwInt32 count, RwUInt32 stride) {
    auto* d = static_cast<RwUInt8*>(destination);
    const RwReal k = TypeScale(type);
    const bool normalised = k != 1.0f && !IsFloatType(type);
    // Folding the type's scale into the two blend factors saves a separate multiplication per
    // component. That is why the loop calls WriteScaled3 directly; Write3 would apply the scale a
    // second time.
    const RwReal ka = (1.0f - t) * k, kb = t * k;
    for (RwInt32 i = 0; i < count; ++i, d += stride) {
        if (normalised)
            WriteScaled3(type, d, ka * a[i].x + kb * b[i].x, ka * a[i].y + kb * b[i].y, ka * a[i].z + kb * b[i].z);
        else
            WriteScaled3(type, d, a[i].x + t * (b[i].x - a[i].x), a[i].y + t * (b[i].y - a[i].y),
                         a[i].z + t * (b[i].z - a[i].z));
    }
    return RwD3D9DeclTypeSize(type);
}

RwUInt32 RwD3D9InstanceFloat2Array(RwUInt32 type, void* destination, const RwTexCoords* source, RwInt32 count,
                                   RwUInt32 stride) {
    auto* d = static_cast<RwUInt8*>(destination);
    if (count > 0 && type == D3DDECLTYPE_FLOAT2 && stride == 8) {
        std::memcpy(d, source, (size_t)count * 8);
    } else {
        // The missing third component is passed as 0, so a four-component type receives u, v, 0
        // and 1.
        for (RwInt32 i = 0; i < count; ++i, d += stride)
            Write3(type, d, source[i].u, source[i].v, 0.0f);
    }
    return RwD3D9DeclTypeSize(type);
}

RwUInt32 RwD3D9InstanceFloat4Array(RwUInt32 type, void* destination, const RwReal* source, RwInt32 count,
                                   RwUInt32 stride) {
    auto* d = static_cast<RwUInt8*>(destination);
    // The source moves on by four floats per vertex even when the type stores fewer weights.
    for (RwInt32 i = 0; i < count; ++i, d += stride)
        WriteWeights(type, d, source + 4 * i);
    return RwD3D9DeclTypeSize(type);
}

RwBool RwD3D9InstanceColorArray(void* destination, const RwRGBA* source, RwInt32 count, RwUInt32 stride) {
    auto* d = static_cast<RwUInt8*>(destination);
    RwUInt8 alpha = 0xFF;
    for (RwInt32 i = 0; i < count; ++i, d += stride) {
        const RwRGBA& c = source[i];
        PutU32(d, Colour(c.red, c.green, c.blue, c.alpha));
        // The AND stays 0xFF only while each alpha seen is 0xFF; a single 0x80 clears bits for
        // good. An empty array leaves it at 0xFF and answers 0.
        alpha &= c.alpha;
    }
    return alpha != 0xFF;
}

RwUInt32 RwD3D9InstanceBlendIndices(RwUInt32 type, void* destination, const RwUInt8* source, const RwUInt8* table,
                                    RwInt32 count, RwUInt32 stride) {
    auto* d = static_cast<RwUInt8*>(destination);
    for (RwInt32 i = 0; i < count; ++i, d += stride, source += 4) {
        // All four indices are looked up even when SHORT2 stores just two, so the table must cover
        // each source byte.
        const RwUInt8 r[4] = {table[source[0]], table[source[1]], table[source[2]], table[source[3]]};
        switch (type) {
        case D3DDECLTYPE_D3DCOLOR:
            // D3DCOLOR keeps red in byte 2, so the first and third indices swap places for a
            // shader to read them in order as x, y, z, w.
            d[0] = r[2];
            d[1] = r[1];
            d[2] = r[0];
            d[3] = r[3];
            break;
        case D3DDECLTYPE_UBYTE4: std::memcpy(d, r, 4); break;
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT4:
            for (int k = 0; k < (type == D3DDECLTYPE_SHORT2 ? 2 : 4); ++k)
                PutU16(d + 2 * k, r[k]);
            break;
        default: break;
        }
    }
    return RwD3D9DeclTypeSize(type);
}

void RwD3D9DeinstanceFloat3(RwUInt32 type, RwReal out[3], const void* element) {
    const auto* p = static_cast<const RwUInt8*>(element);
    // Components the type does not hold read back as 0, as does an element of an unhandled type.
    out[0] = out[1] = out[2] = 0.0f;
    switch (type) {
    case D3DDECLTYPE_FLOAT1: std::memcpy(out, p, 4); break;
    case D3DDECLTYPE_FLOAT2: std::memcpy(out, p, 8); break;
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_FLOAT4: std::memcpy(out, p, 12); break;
    case D3DDECLTYPE_D3DCOLOR:
        // Bytes are stored blue, green, red, so x comes from byte 2.
        out[0] = p[2] / 255.0f;
        out[1] = p[1] / 255.0f;
        out[2] = p[0] / 255.0f;
        break;
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N: {
        const RwReal k = type == D3DDECLTYPE_UBYTE4 ? 1.0f : 1.0f / 255.0f;
        for (int i = 0; i < 3; ++i)
            out[i] = p[i] * k;
        break;
    }
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N: {
        // The fourth component of SHORT4 and SHORT4N is not returned.
        const int n = (type == D3DDECLTYPE_SHORT2 || type == D3DDECLTYPE_SHORT2N) ? 2 : 3;
        const bool normalised = type == D3DDECLTYPE_SHORT2N || type == D3DDECLTYPE_SHORT4N;
        for (int i = 0; i < n; ++i)
            out[i] = normalised ? S16(p, i) / 32767.0f : S16(p, i);
        break;
    }
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_USHORT4N:
        for (int i = 0; i < (type == D3DDECLTYPE_USHORT2N ? 2 : 3); ++i)
            out[i] = U16(p, i) / 65535.0f;
        break;
    case D3DDECLTYPE_UDEC3: {
        const RwUInt32 v = U32(p);
        // UDEC3 is unsigned and not normalised, so results run from 0 to 1023.
        for (int i = 0; i < 3; ++i)
            out[i] = (RwReal)((v >> (10 * i)) & 0x3FF);
        break;
    }
    case D3DDECLTYPE_DEC3N: {
        const RwUInt32 v = U32(p);
        for (int i = 0; i < 3; ++i)
            out[i] = SignedField10(v >> (10 * i)) / 511.0f;
        break;
    }
    default: break;
    }
}

void RwD3D9DeinstanceFloat2(RwUInt32 type, RwReal out[2], const void* element) {
    // The three-component reader writes three floats whatever the type, so it needs a buffer
    // larger than the caller's two.
    RwReal full[3];
    RwD3D9DeinstanceFloat3(type, full, element);
    out[0] = full[0];
    out[1] = full[1];
}

void RwD3D9GetTexCoordRange(const RwTexCoords* uvs, RwInt32 count, RwTexCoords* minimum, RwTexCoords* maximum) {
    // An empty set gives a range of zero without reading uvs, which may then point at nothing.
    if (count < 1) {
        *minimum = *maximum = {0.0f, 0.0f};
        return;
    }
    *minimum = *maximum = uvs[0];
    for (RwInt32 i = 1; i < count; ++i) {
        if (uvs[i].u < minimum->u) minimum->u = uvs[i].u;
        if (uvs[i].v < minimum->v) minimum->v = uvs[i].v;
        if (uvs[i].u > maximum->u) maximum->u = uvs[i].u;
        if (uvs[i].v > maximum->v) maximum->v = uvs[i].v;
    }
}

// Prefers a 4-byte type where the range allows it and falls back to the 8-byte FLOAT2. A set
// spanning 0 to 1 becomes USHORT2N if the device reads it, and one spanning -0.5 to 1 becomes
// SHORT2N. An empty set counts as 0 to 0.
RwUInt32 RwD3D9ChooseTexCoordDeclType(const RwTexCoords* uvs, RwInt32 count) {
    RwTexCoords lo, hi;
    RwD3D9GetTexCoordRange(uvs, count, &lo, &hi);
    const RwUInt32 caps = RwD3D9GetCaps()->DeclTypes;
    // No normalised type holds values above 1, so tiled coordinates stay as floats.
    if (hi.u > 1.0f || hi.v > 1.0f) return D3DDECLTYPE_FLOAT2;
    if (lo.u >= 0.0f && lo.v >= 0.0f) {
        if (caps & D3DDTCAPS_USHORT2N) return D3DDECLTYPE_USHORT2N;
        if (caps & D3DDTCAPS_DEC3N) return D3DDECLTYPE_DEC3N;
        // The last resort for the 0 to 1 range needs no cap bit but has steps of only 1/255.
        return D3DDECLTYPE_D3DCOLOR;
    }
    // D3DCOLOR cannot store negative values, so without SHORT2N or DEC3N this range ends in
    // FLOAT2.
    if (lo.u >= -1.0f && lo.v >= -1.0f) {
        if (caps & D3DDTCAPS_SHORT2N) return D3DDECLTYPE_SHORT2N;
        if (caps & D3DDTCAPS_DEC3N) return D3DDECLTYPE_DEC3N;
    }
    return D3DDECLTYPE_FLOAT2;
}
