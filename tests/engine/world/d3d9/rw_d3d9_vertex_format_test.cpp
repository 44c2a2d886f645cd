// Vertex element writers and readers, and the compressed UV type choice.
#include "engine/world/d3d9/rw_d3d9_vertex_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/d3d9/d3d9_device.h"
#include "tests/support/scoped.h"

namespace {

using Bytes = std::vector<RwUInt8>;

// Copies the floats' object bytes, so an expected element can be written as numbers and still be
// compared in the machine's own byte order.
Bytes FloatBytes(std::initializer_list<float> values) {
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// One conversion. `expected` holds exactly the bytes of one element, so its length also tells
// where the first byte that must stay untouched lies.
struct ElementCase {
    const char* what;
    RwUInt32 type;
    RwV3d in;
    Bytes expected;
};

}  // namespace

// Each row sends one three-float vertex through the writer. Several rows sit on rounding ties,
// which go to the even neighbour: 2.5 becomes 2, but 0.5 * 255 = 127.5 becomes 128. Packed fields
// start at the low bits: in the dec3n row 256 | 768 << 10 | 511 << 20 = 0x1FFC0100, stored as 00
// 01 FC 1F.
TEST(VertexFormat, ThreeFloatWriterConvertsEveryType) {
    const ElementCase cases[] = {
        {"float1 keeps x", D3DDECLTYPE_FLOAT1, {0.5f, 2, 3}, FloatBytes({0.5f})},
        {"float4 ends in 1", D3DDECLTYPE_FLOAT4, {1, 2, 3}, FloatBytes({1, 2, 3, 1})},
        {"colour: 127.5 rounds to even 128, B G R A in memory",
         D3DDECLTYPE_D3DCOLOR,
         {1.0f, 0.5f, 0.0f},
         {0x00, 0x80, 0xFF, 0xFF}},
        {"ubyte4 rounds and ends in 1", D3DDECLTYPE_UBYTE4, {1.4f, 2.6f, 3}, {1, 3, 3, 1}},
        {"short4: 2.5 -> 2, -3.5 -> -4", D3DDECLTYPE_SHORT4, {2.5f, -3.5f, 7}, {2, 0, 0xFC, 0xFF, 7, 0, 1, 0}},
        {"ubyte4n scales by 255", D3DDECLTYPE_UBYTE4N, {0.2f, 0.4f, 1.0f}, {51, 102, 255, 255}},
        {"short2n: 16383.5 -> 16384, -1 -> -32767", D3DDECLTYPE_SHORT2N, {0.5f, -1.0f, 9}, {0x00, 0x40, 0x01, 0x80}},
        {"short4n ends in 32767", D3DDECLTYPE_SHORT4N, {1.0f, 0.0f, -1.0f}, {0xFF, 0x7F, 0, 0, 0x01, 0x80, 0xFF, 0x7F}},
        {"ushort2n scales by 65535", D3DDECLTYPE_USHORT2N, {1.0f, 0.25f, 0}, {0xFF, 0xFF, 0x00, 0x40}},
        {"ushort4n ends in 65535",
         D3DDECLTYPE_USHORT4N,
         {0.0f, 1.0f, 0.5f},
         {0, 0, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0xFF}},
        {"udec3 masks to 10 bits", D3DDECLTYPE_UDEC3, {1023, 1024, 5}, {0xFF, 0x03, 0x50, 0x00}},
        {"dec3n: 255.5 -> 256, -255.5 -> -256 (768)", D3DDECLTYPE_DEC3N, {0.5f, -0.5f, 1.0f}, {0x00, 0x01, 0xFC, 0x1F}},
    };
    for (const ElementCase& c : cases) {
        // Twenty bytes leave at least one 0xEE after the largest element here, the 16-byte FLOAT4,
        // so the guard check below stays inside the buffer.
        Bytes out(20, 0xEE);
        // The writer answers with the size of the element it wrote, not with the stride of 20 it
        // was given.
        EXPECT_EQ(RwD3D9InstanceFloat3Array(c.type, out.data(), &c.in, 1, 20), RwD3D9DeclTypeSize(c.type)) << c.what;
        EXPECT_EQ(Bytes(out.begin(), out.begin() + (long)c.expected.size()), c.expected) << c.what;
        EXPECT_EQ(out[c.expected.size()], 0xEE) << c.what << ": nothing written past the element";
    }
}

// Covers the rules around the conversion: how far apart vertices land, what a count of 0 does, and
// how a source with fewer components than the element is filled up.
TEST(VertexFormat, WritersKeepTheirStrideAndCountRules) {
    const RwV3d points[2] = {{1, 2, 3}, {4, 5, 6}};
    Bytes out(40, 0);
    // A FLOAT3 fills 12 bytes of each 20-byte stride, so the second vertex occupies bytes 20 to 31
    // and its z is the last float read back.
    RwD3D9InstanceFloat3Array(D3DDECLTYPE_FLOAT3, out.data(), points, 2, 20);
    RwReal second[3];
    std::memcpy(second, out.data() + 20, 12);
    EXPECT_EQ(second[2], 6.0f) << "the second vertex starts one stride on";
    // With a count of 0 the source may be null, because no vertex is read; the 0xEE fill shows
    // that none is written either.
    Bytes untouched(8, 0xEE);
    EXPECT_EQ(RwD3D9InstanceFloat2Array(D3DDECLTYPE_SHORT2N, untouched.data(), nullptr, 0, 4), 4u)
        << "the size is answered also when nothing is written";
    EXPECT_EQ(untouched, Bytes(8, 0xEE));

    const RwTexCoords uv = {0.5f, 1.0f};
    Bytes f3(12);
    RwD3D9InstanceFloat2Array(D3DDECLTYPE_FLOAT3, f3.data(), &uv, 1, 12);
    EXPECT_EQ(f3, FloatBytes({0.5f, 1.0f, 0.0f})) << "a UV gets z = 0";

    // As a signed byte 0x80 is -128 and gives exactly -1, whereas the largest value, 127, stops at
    // 0.9921875 and never reaches 1.
    const RwUInt8 packed[4] = {127, 0x80, 0, 99};
    Bytes n(12);
    RwD3D9InstancePackedNormalArray(D3DDECLTYPE_FLOAT3, n.data(), packed, 1, 12);
    EXPECT_EQ(n, FloatBytes({127 / 128.0f, -1.0f, 0.0f})) << "signed bytes over 128, the fourth unread";

    // The factor weights the second source: z = 4 + 0.25 * (0 - 4) = 3. With the sources swapped
    // it would be 1.
    const RwV3d a = {0, 2, 4}, b = {2, 2, 0}, one = {1, 1, 1}, zero = {0, 0, 0};
    Bytes lerp(12);
    RwD3D9InstanceInterpolatedFloat3Array(D3DDECLTYPE_FLOAT3, lerp.data(), &a, &b, 0.25f, 1, 12);
    EXPECT_EQ(lerp, FloatBytes({0.5f, 2.0f, 3.0f}));
    // Interpolation comes before packing, so the tie arises from 0.5 * 511. The element is 256 |
    // 256 << 10 | 256 << 20 = 0x10040100.
    Bytes dec(4);
    RwD3D9InstanceInterpolatedFloat3Array(D3DDECLTYPE_DEC3N, dec.data(), &zero, &one, 0.5f, 1, 4);
    EXPECT_EQ(dec, (Bytes{0x00, 0x01, 0x04, 0x10})) << "255.5 rounds to 256 in each field";
}

// Rounding every weight by itself could make the stored sum miss full scale, so in the packed
// types one component is what the others leave. For 0.5, 0.25, 0.25 as ubyte4n, 63.75 rounds to 64
// twice and the first byte becomes 255 - 128 = 127, although 127.5 alone would round to 128.
TEST(VertexFormat, WeightWriterKeepsTheSumExact) {
    struct WeightCase {
        const char* what;
        RwUInt32 type;
        RwReal w[4];
        Bytes expected;
    };
    // One step of a signed ten-bit field, so as a third weight it is stored as 1.
    const RwReal third = 1.0f / 511.0f;
    const WeightCase cases[] = {
        {"dec3n: 306.6 -> 307, y = 204", D3DDECLTYPE_DEC3N, {0.6f, 0.4f, 0, 0}, {0x33, 0x31, 0x03, 0x00}},
        // y = 153, z = 1, x = 511 - 154 = 357: 357 | 153 << 10 | 1 << 20.
        {"dec3n: w2 of exactly 1/511 takes the three-weight branch",
         D3DDECLTYPE_DEC3N,
         {0.5f, 0.3f, third, 0},
         {0x65, 0x65, 0x12, 0x00}},
        {"short2n: s0 = 19660, s1 = 13107", D3DDECLTYPE_SHORT2N, {0.6f, 0.4f, 0, 0}, {0xCC, 0x4C, 0x33, 0x33}},
        {"ushort2n: 16384 and the rest", D3DDECLTYPE_USHORT2N, {0.25f, 0.75f, 0, 0}, {0x00, 0x40, 0xFF, 0xBF}},
        {"colour: one full weight is red only", D3DDECLTYPE_D3DCOLOR, {1.0f, 0, 0, 0}, {0, 0, 0xFF, 0}},
        {"colour: R takes what G, B and A leave", D3DDECLTYPE_D3DCOLOR, {0.5f, 0.25f, 0.25f, 0}, {64, 64, 127, 0}},
        {"ubyte4n: b0 takes the rest", D3DDECLTYPE_UBYTE4N, {0.5f, 0.25f, 0.25f, 0}, {127, 64, 64, 0}},
        {"float2 copies two", D3DDECLTYPE_FLOAT2, {0.5f, 0.5f, 9, 9}, FloatBytes({0.5f, 0.5f})},
    };
    for (const WeightCase& c : cases) {
        // The fill makes a byte that the writer skips differ from the zeros expected in rows such
        // as the single full weight.
        Bytes out(16, 0xEE);
        RwD3D9InstanceFloat4Array(c.type, out.data(), c.w, 1, 16);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + (long)c.expected.size()), c.expected) << c.what;
    }
}

// The colour writer reorders the bytes and reports whether any vertex is translucent. The index
// writer sends each bone index through a remap table before storing it in the layout of the
// element type.
TEST(VertexFormat, ColoursAndBlendIndices) {
    const RwRGBA opaque[2] = {{10, 20, 30, 255}, {1, 2, 3, 255}};
    const RwRGBA translucent[2] = {{10, 20, 30, 255}, {1, 2, 3, 254}};
    Bytes out(8);
    EXPECT_FALSE(RwD3D9InstanceColorArray(out.data(), opaque, 2, 4));
    EXPECT_EQ(out, (Bytes{30, 20, 10, 255, 3, 2, 1, 255})) << "A<<24 | R<<16 | G<<8 | B";
    EXPECT_TRUE(RwD3D9InstanceColorArray(out.data(), translucent, 2, 4)) << "one alpha below 255";

    // The table covers every possible byte index, though only entries 1 to 4 are read here. Values
    // wrap modulo 256 from i = 26 on, where 260 becomes 4.
    RwUInt8 table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = (RwUInt8)(i * 10);
    const RwUInt8 source[4] = {1, 2, 3, 4};
    Bytes idx(8, 0);
    // A D3DCOLOR element delivers its third byte in x and its first in z, so indices 0 and 2 trade
    // places in memory.
    RwD3D9InstanceBlendIndices(D3DDECLTYPE_D3DCOLOR, idx.data(), source, table, 1, 8);
    EXPECT_EQ(Bytes(idx.begin(), idx.begin() + 4), (Bytes{30, 20, 10, 40})) << "the shader reads i0..i3 in x..w";
    RwD3D9InstanceBlendIndices(D3DDECLTYPE_UBYTE4, idx.data(), source, table, 1, 8);
    EXPECT_EQ(Bytes(idx.begin(), idx.begin() + 4), (Bytes{10, 20, 30, 40}));
    // SHORT2 has room for two indices only; the third and fourth are dropped.
    RwD3D9InstanceBlendIndices(D3DDECLTYPE_SHORT2, idx.data(), source, table, 1, 8);
    EXPECT_EQ(Bytes(idx.begin(), idx.begin() + 4), (Bytes{10, 0, 20, 0}));
}

// Several rows read back bytes that the writer tests expect. Values return quantised, not as they
// went in: 0.5 written as dec3n comes back as 256 / 511, about 0.501. Components that the type
// lacks read as 0.
TEST(VertexFormat, ReadersUndoTheWriters) {
    struct ReadCase {
        const char* what;
        RwUInt32 type;
        Bytes element;
        RwReal expected[3];
    };
    const ReadCase cases[] = {
        {"ushort2n 65535 is 1.0", D3DDECLTYPE_USHORT2N, {0xFF, 0xFF, 0x00, 0x80}, {1.0f, 32768 / 65535.0f, 0}},
        {"dec3n sign-extends", D3DDECLTYPE_DEC3N, {0x00, 0x01, 0xFC, 0x1F}, {256 / 511.0f, -256 / 511.0f, 1.0f}},
        {"udec3 is unsigned", D3DDECLTYPE_UDEC3, {0xFF, 0x03, 0x50, 0x00}, {1023, 0, 5}},
        {"colour reads R G B", D3DDECLTYPE_D3DCOLOR, {0, 51, 255, 7}, {1.0f, 0.2f, 0.0f}},
        {"short2n", D3DDECLTYPE_SHORT2N, {0x01, 0x80, 0xFF, 0x7F}, {-1.0f, 1.0f, 0}},
        {"short4 as numbers", D3DDECLTYPE_SHORT4, {2, 0, 0xFC, 0xFF, 7, 0, 1, 0}, {2, -4, 7}},
        {"ubyte4n", D3DDECLTYPE_UBYTE4N, {51, 0, 255, 255}, {0.2f, 0, 1.0f}},
        {"unused type reads zeros", D3DDECLTYPE_UNUSED, {1, 2, 3, 4}, {0, 0, 0}},
    };
    for (const ReadCase& c : cases) {
        Bytes element = c.element;
        // Gives the readers 16 valid bytes whatever the type, with zeros behind the short
        // elements.
        element.resize(16, 0);
        RwReal out[3];
        RwD3D9DeinstanceFloat3(c.type, out, element.data());
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.what << " component " << i;
        RwReal uv[2];
        // The two-component reader has to decode y just as the three-component one does.
        RwD3D9DeinstanceFloat2(c.type, uv, element.data());
        EXPECT_FLOAT_EQ(uv[1], c.expected[1]) << c.what;
    }
    // FLOAT1 has no second component. `out` starts without a value, so the reader itself must
    // store the 0.
    const RwReal f1 = 3.0f;
    RwReal out[2];
    RwD3D9DeinstanceFloat2(D3DDECLTYPE_FLOAT1, out, &f1);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 0.0f);
}

// The UV range decides first, then the caps. Within [0, 1] the order is USHORT2N, DEC3N, D3DCOLOR;
// with values down to -1 it is SHORT2N, DEC3N, FLOAT2, since a D3DCOLOR cannot hold a negative
// number. Outside [-1, 1] the answer is FLOAT2 even with the caps at 0xFFFF.
TEST(VertexFormat, UVTypeFollowsTheRangeAndTheDeviceCaps) {
    // The loop below overwrites DeclTypes in the global caps, so the whole structure is held for
    // the scope of this test.
    ScopedValue<D3DCAPS9> caps(RwD3D9Globals.caps);
    const RwTexCoords unit[3] = {{0.5f, 0.5f}, {0, 0.25f}, {1.0f, 1.0f}};
    const RwTexCoords signedSet[2] = {{-0.5f, 0.5f}, {0.25f, 0.0f}};
    const RwTexCoords wide[2] = {{0.0f, 0.0f}, {1.5f, 0.5f}};
    const RwTexCoords veryNegative[2] = {{-2.0f, 0.0f}, {0.5f, 0.5f}};
    struct ChoiceCase {
        const char* what;
        const RwTexCoords* uvs;
        RwInt32 count;
        RwUInt32 caps;
        RwUInt32 expected;
    };
    const ChoiceCase cases[] = {
        {"[0, 1] with USHORT2N (a maximum of exactly 1.0 still compresses)", unit, 3,
         D3DDTCAPS_USHORT2N | D3DDTCAPS_DEC3N, D3DDECLTYPE_USHORT2N},
        {"[0, 1] with DEC3N only", unit, 3, D3DDTCAPS_DEC3N, D3DDECLTYPE_DEC3N},
        {"[0, 1] without either", unit, 3, 0, D3DDECLTYPE_D3DCOLOR},
        {"[-1, 1] with SHORT2N", signedSet, 2, D3DDTCAPS_SHORT2N | D3DDTCAPS_DEC3N, D3DDECLTYPE_SHORT2N},
        {"[-1, 1] with DEC3N only", signedSet, 2, D3DDTCAPS_DEC3N, D3DDECLTYPE_DEC3N},
        {"[-1, 1] without SHORT2N or DEC3N", signedSet, 2, D3DDTCAPS_USHORT2N, D3DDECLTYPE_FLOAT2},
        {"above 1 stays float", wide, 2, 0xFFFF, D3DDECLTYPE_FLOAT2},
        {"below -1 stays float", veryNegative, 2, 0xFFFF, D3DDECLTYPE_FLOAT2},
    };
    for (const ChoiceCase& c : cases) {
        // The choice takes no caps argument and reads this global, so it has to be set before each
        // call.
        RwD3D9Globals.caps.DeclTypes = c.caps;
        EXPECT_EQ(RwD3D9ChooseTexCoordDeclType(c.uvs, c.count), c.expected) << c.what;
    }
    RwTexCoords lo, hi;
    // The maximum of `wide` is in its last entry, so a scan that stopped one entry early would
    // report 0 for hi.u.
    RwD3D9GetTexCoordRange(wide, 2, &lo, &hi);
    EXPECT_EQ(hi.u, 1.5f) << "the largest u in the last entry is found";
    EXPECT_EQ(lo.v, 0.0f);
}
