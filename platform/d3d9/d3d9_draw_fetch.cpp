// Vertex fetch: the declaration's elements read from the streams, index
// ranges, and the fixed-function inputs of a vertex.

#include "platform/d3d9/d3d9_draw_assembler.h"
#include "platform/d3d9/d3d9_draw_local.h"

namespace swd3d {

// missing components (0, 0, 0, 1).
void FetchElement(BYTE type, const uint8_t* p, float* out) {
    out[0] = out[1] = out[2] = 0;
    out[3] = 1;
    auto f = [&](int i) {
        float v;
        std::memcpy(&v, p + i * 4, 4);
        return v;
    };
    auto s16 = [&](int i) {
        int16_t v;
        std::memcpy(&v, p + i * 2, 2);
        return v;
    };
    auto u16 = [&](int i) {
        uint16_t v;
        std::memcpy(&v, p + i * 2, 2);
        return v;
    };
    auto half = [&](int i) {
        uint16_t h = u16(i);
        uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 31, man = h & 1023;
        float v;
        if (exp == 0)
            v = std::ldexp(static_cast<float>(man), -24);
        else if (exp == 31)
            v = man ? NAN : INFINITY;
        else
            v = std::ldexp(static_cast<float>(man + 1024), static_cast<int>(exp) - 25);
        return sign ? -v : v;
    };
    switch (type) {
    case D3DDECLTYPE_FLOAT1: out[0] = f(0); break;
    case D3DDECLTYPE_FLOAT2:
        out[0] = f(0);
        out[1] = f(1);
        break;
    case D3DDECLTYPE_FLOAT3:
        out[0] = f(0);
        out[1] = f(1);
        out[2] = f(2);
        break;
    case D3DDECLTYPE_FLOAT4:
        out[0] = f(0);
        out[1] = f(1);
        out[2] = f(2);
        out[3] = f(3);
        break;
    case D3DDECLTYPE_D3DCOLOR: {
        uint32_t c;
        std::memcpy(&c, p, 4);
        ColorToFloat(c, out);
        break;
    }
    case D3DDECLTYPE_UBYTE4:
        for (int i = 0; i < 4; ++i)
            out[i] = p[i];
        break;
    case D3DDECLTYPE_UBYTE4N:
        for (int i = 0; i < 4; ++i)
            out[i] = p[i] / 255.0f;
        break;
    case D3DDECLTYPE_SHORT2:
        out[0] = s16(0);
        out[1] = s16(1);
        break;
    case D3DDECLTYPE_SHORT4:
        for (int i = 0; i < 4; ++i)
            out[i] = s16(i);
        break;
    case D3DDECLTYPE_SHORT2N:
        out[0] = s16(0) / 32767.0f;
        out[1] = s16(1) / 32767.0f;
        break;
    case D3DDECLTYPE_SHORT4N:
        for (int i = 0; i < 4; ++i)
            out[i] = s16(i) / 32767.0f;
        break;
    case D3DDECLTYPE_USHORT2N:
        out[0] = u16(0) / 65535.0f;
        out[1] = u16(1) / 65535.0f;
        break;
    case D3DDECLTYPE_USHORT4N:
        for (int i = 0; i < 4; ++i)
            out[i] = u16(i) / 65535.0f;
        break;
    case D3DDECLTYPE_UDEC3: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        for (int i = 0; i < 3; ++i)
            out[i] = static_cast<float>((v >> (10 * i)) & 1023);
        break;
    }
    case D3DDECLTYPE_DEC3N: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        Dec3nToFloat(v, out);
        break;
    }
    case D3DDECLTYPE_FLOAT16_2:
        out[0] = half(0);
        out[1] = half(1);
        break;
    case D3DDECLTYPE_FLOAT16_4:
        for (int i = 0; i < 4; ++i)
            out[i] = half(i);
        break;
    default: break;
    }
}

int DeclTypeSize(BYTE type) {
    static const int sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < 17 ? sizes[type] : 0;
}

int VertexCount(D3DPRIMITIVETYPE type, UINT prims) {
    switch (type) {
    case D3DPT_POINTLIST: return static_cast<int>(prims);
    case D3DPT_LINELIST: return static_cast<int>(prims * 2);
    case D3DPT_LINESTRIP: return static_cast<int>(prims + 1);
    case D3DPT_TRIANGLELIST: return static_cast<int>(prims * 3);
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return static_cast<int>(prims + 2);
    default: return -1;
    }
}

// The lowest and highest of `count` indices of type Index.
template <class Index>
void DrawIndexRange(const void* indices, int count, int64_t* lo, int64_t* hi) {
    const uint8_t* from = static_cast<const uint8_t*>(indices);
    Index low = static_cast<Index>(~Index{0}), high = 0;
    int i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(Index) == 2) {
        // Eight at a time, as signed values offset by 0x8000 (SSE2 compares
        // 16-bit values as signed only).
        const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
        __m128i vlow = _mm_set1_epi16(0x7FFF), vhigh = _mm_set1_epi16(static_cast<short>(0x8000));
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i * 2)), flip);
            vlow = _mm_min_epi16(vlow, v);
            vhigh = _mm_max_epi16(vhigh, v);
        }
        alignas(16) uint16_t lows[8], highs[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lows), _mm_xor_si128(vlow, flip));
        _mm_store_si128(reinterpret_cast<__m128i*>(highs), _mm_xor_si128(vhigh, flip));
        for (int k = 0; k < 8 && i > 0; ++k) {
            low = std::min<Index>(low, lows[k]);
            high = std::max<Index>(high, highs[k]);
        }
    }
#endif
    for (; i < count; ++i) {
        Index v;
        std::memcpy(&v, from + static_cast<size_t>(i) * sizeof(Index), sizeof(Index));
        low = std::min(low, v);
        high = std::max(high, v);
    }
    *lo = low;
    *hi = high;
}

// The distinct vertices among the indices (index less `lowest`, the lowest
// index, plus `first`) in ascending order, and each index's slot: its
// vertex's place in that order. `done` has a zero for each of the
// `rangeCount` indices from the lowest, `place` room for as many; `distinct`
// has room for one more than can be distinct. Returns how many are distinct.
// A draw whose meshes share one vertex range (a sector's materials) uses a
// part of it: its vertices are worked out, stored and handed on in that many
// slots, not the whole range's. Marking the indices and then reading the
// marks in order keeps the marking free of the running count that listing in
// order of first use waits on at every index.
template <class Index>
size_t DrawIndexSlots(const void* indices, int count, int64_t lowest, int64_t first, size_t rangeCount, uint8_t* done,
                      uint32_t* place, uint32_t* slots, int64_t* distinct) {
    const uint8_t* from = static_cast<const uint8_t*>(indices);
    const bool sixteen = DrawListSixteenUsable();
    const int taken =
        sixteen ? static_cast<int>(DrawIndexSlotsSixteen(indices, sizeof(Index) == 4, static_cast<size_t>(count),
                                                         static_cast<uint32_t>(lowest), slots, done))
                : 0;
    for (int i = taken; i < count; ++i) {
        Index v;
        std::memcpy(&v, from + static_cast<size_t>(i) * sizeof(Index), sizeof(Index));
        const uint32_t at = static_cast<uint32_t>(static_cast<int64_t>(v) - lowest);
        slots[i] = at;
        done[at] = 1;
    }
    size_t n = 0, s = 0;
    // Sixteen at a time where the processor has AVX-512, the rest as below.
    if (sixteen) s = DrawIndexMarksSixteen(done, rangeCount, first, place, distinct, &n);
    // Eight at a time where all or none are used (the usual runs).
    for (; s + 8 <= rangeCount; s += 8) {
        uint64_t eight;
        std::memcpy(&eight, done + s, sizeof(eight));
        if (eight == 0) continue;
        if (eight == 0x0101010101010101ull) {
            for (int k = 0; k < 8; ++k) {
                distinct[n + k] = first + static_cast<int64_t>(s) + k;
                place[s + k] = static_cast<uint32_t>(n) + k;
            }
            n += 8;
            continue;
        }
        for (size_t k = s; k < s + 8; ++k) {
            distinct[n] = first + static_cast<int64_t>(k);
            place[k] = static_cast<uint32_t>(n);
            n += done[k];
        }
    }
    for (; s < rangeCount; ++s) {
        distinct[n] = first + static_cast<int64_t>(s);
        place[s] = static_cast<uint32_t>(n);
        n += done[s];
    }
    // Every vertex of the range used (a mesh's own range, the usual case):
    // each one's place is its offset, which the slots hold already.
    if (n == rangeCount) return n;
    size_t i = sixteen ? DrawIndexPlacesSixteen(slots, place, static_cast<size_t>(count)) : 0;
    for (; i < static_cast<size_t>(count); ++i)
        slots[i] = place[slots[i]];
    return n;
}

// Whether every vertex from 0 to `hi` lies inside the streams of the
// elements; on success the elements nothing reads are dropped, and the count
// of those kept is returned in *kept.
// Whether an element of `bytes` at `offset` in vertex `index` lies inside a
// stream of `size` bytes (0: of unknown size, a user pointer), without the
// overflow of index * stride.
inline bool DrawElementFits(size_t size, UINT stride, UINT offset, int bytes, int64_t index) {
    if (!size) return true;
    const size_t need = static_cast<size_t>(offset) + static_cast<size_t>(bytes);
    if (need > size) return false;
    return !stride || static_cast<uint64_t>(index) <= (size - need) / stride;
}

bool DrawReadsInRange(DrawElementRead* reads, int count, int64_t hi, int* kept) {
    int n = 0;
    for (int e = 0; e < count; ++e) {
        const DrawElementRead& r = reads[e];
        if (!r.base || hi < 0 || !DrawElementFits(r.size, r.stride, r.offset, r.bytes, hi)) return false;
        if (r.target != kDrawSkip) reads[n++] = r;
    }
    *kept = n;
    return true;
}

bool DrawStreamsHold(const Device* d, int64_t hi) {
    const VertexDeclaration* decl = d->decl_;
    const int count = static_cast<int>(decl->elements_.size()) - 1;
    for (int e = 0; e < count; ++e) {
        const D3DVERTEXELEMENT9& el = decl->elements_[e];
        const StreamSlot& stream = d->streams_[el.Stream];
        if (!stream.buffer || hi < 0) return false;
        const size_t size = stream.buffer->data_.size();
        const size_t offset = std::min<size_t>(stream.offset, size);
        if (size == offset || !DrawElementFits(size - offset, stream.stride, el.Offset, DeclTypeSize(el.Type), hi))
            return false;
    }
    return true;
}

// The fixed-function inputs of one vertex: the declared elements, which
// DrawReadsInRange has checked for the draw's vertices, overwrite their
// fields of *fi. Every element writes all of its fields, so *fi, set once
// to the draw's defaults (with the flags the declaration decides), serves
// any number of vertices in turn without a fresh copy of the defaults.
void DrawFetchFixed(const DrawElementRead* reads, int count, int64_t index, FixedInputs* fi) {
    for (int e = 0; e < count; ++e) {
        const DrawElementRead& r = reads[e];
        if (r.target == kDrawPsize) {
            float v[4];
            FetchElement(r.type, r.base + static_cast<size_t>(index) * r.stride + r.offset, v);
            fi->psize = v[0];
            continue;
        }
        DrawFetchElement(r, index, reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(fi) + r.to));
    }
}

bool FetchVertex(DrawContext& c, int64_t index, float (*in)[4], int* usages, int count) {
    const auto& elements = c.decl->elements_;
    for (int e = 0; e < count; ++e) {
        const D3DVERTEXELEMENT9& el = elements[e];
        const DrawContext::Source& s = c.sources[el.Stream];
        if (!s.base || index < 0) return false;
        if (!DrawElementFits(s.size, s.stride, el.Offset, DeclTypeSize(el.Type), index)) return false;
        size_t offset = static_cast<size_t>(index) * s.stride + el.Offset;
        FetchElement(el.Type, s.base + offset, in[e]);
        usages[e] = el.Usage * 16 + el.UsageIndex;
    }
    return true;
}

template void DrawIndexRange<uint16_t>(const void*, int, int64_t*, int64_t*);
template void DrawIndexRange<uint32_t>(const void*, int, int64_t*, int64_t*);
template size_t DrawIndexSlots<uint16_t>(const void*, int, int64_t, int64_t, size_t, uint8_t*, uint32_t*, uint32_t*,
                                         int64_t*);
template size_t DrawIndexSlots<uint32_t>(const void*, int, int64_t, int64_t, size_t, uint8_t*, uint32_t*, uint32_t*,
                                         int64_t*);

}  // namespace swd3d
