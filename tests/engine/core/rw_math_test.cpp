/*
 * Checks the engine's square roots, vectors, matrices, boxes and quaternions, and the reading and
 * writing of matrix chunks. The fixture starts the engine and empties its stored error before each
 * test, so that TakeError reports what the test itself caused. Matrices are built by Make with
 * chosen flags or by Identity with the engine's own, because the flags decide which shortcut an
 * operation takes. Exact integer results are compared with tolerance 0, whole copies byte by byte,
 * and results of the table square roots with a margin.
 */
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/rw_bbox.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_quat.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_v3d.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"

namespace {

class MathTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.started);
        // Discards an error that starting the engine may have left behind.
        RwError e;
        RwErrorGet(&e);
    }
    // Reading also clears the stored error, as later checks for rwERRORNONE rely on. A test that
    // needs both the owner and the code must therefore keep the returned value.
    static RwError TakeError() {
        RwError e;
        RwErrorGet(&e);
        return e;
    }
    static RwMatrix Make(RwV3d r, RwV3d u, RwV3d a, RwV3d p, uint32_t flags) {
        RwMatrix m;
        // Clears bytes that no assignment below covers, since several tests compare whole matrices
        // with memcmp.
        std::memset(&m, 0, sizeof(m));
        m.right = r, m.up = u, m.at = a, m.pos = p, m.flags = flags;
        return m;
    }
    static RwMatrix Identity() {
        RwMatrix m;
        std::memset(&m, 0, sizeof(m));
        // The engine's setter also sets the identity flag, which multiply and invert act on; Make
        // with the same vectors would leave it out.
        RwMatrixSetIdentity(&m);
        return m;
    }
    TestEngine engine;
};

// A tolerance of 0 asks for exact equality.
void ExpectNear(const RwV3d& got, const RwV3d& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Compares the four vectors and not the flags, which the callers check on their own.
void ExpectMatrixNear(const RwMatrix& got, const RwMatrix& want, float tol, const char* what) {
    ExpectNear(got.right, want.right, tol, what);
    ExpectNear(got.up, want.up, tol, what);
    ExpectNear(got.at, want.at, tol, what);
    ExpectNear(got.pos, want.pos, tol, what);
}

// Opens a read stream over bytes written with the engine's writers (Written).
RwStream* Reader(std::vector<uint8_t>& bytes) {
    // Callers keep the byte vector alive and unchanged until they have closed the stream.
    RwStreamMemory mem{bytes.data(), static_cast<RwUInt32>(bytes.size())};
    return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
}

// Lowest byte first, the order of the stream's chunk words: 0xABCD becomes CD AB 00 00.
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST_F(MathTest, TableSquareRootsHaveTwelveBits) {
    EXPECT_EQ(RwSqrt(0.0f), 0.0f);
    EXPECT_EQ(RwInvSqrt(0.0f), 0.0f);
    EXPECT_EQ(RwSqrt(-0.0f), 0.0f) << "negative zero is zero too";
    EXPECT_EQ(RwSqrt(4.0f), 2.0f) << "exact on even powers of two";
    EXPECT_EQ(RwInvSqrt(4.0f), 0.5f);
    EXPECT_EQ(RwSqrt(-4.0f), 2.0f) << "the sign bit never reaches the result";
    EXPECT_EQ(RwSqrt(1.0f), 1.0f);
    // Over a wide range of magnitudes the relative error stays within 12 significant bits.
    for (float x = 1e-20f; x < 1e20f; x *= 1.37f) {
        // Dividing by the library root turns the bound into a relative one: 1/4096 is 2^-12, so a
        // root near 1e10 may be off by about 2.4 million. The step of 1.37 is no power of two, so
        // the samples spread over different mantissas and over odd and even exponents.
        EXPECT_NEAR(RwSqrt(x) / std::sqrt(x), 1.0f, 1.0f / 4096) << "sqrt of " << x;
        EXPECT_NEAR(RwInvSqrt(x) * std::sqrt(x), 1.0f, 1.0f / 4096) << "inverse sqrt of " << x;
    }
}

TEST_F(MathTest, LengthsAndNormalisation) {
    // 9 + 16 + 144 = 169, so the length is 13; the margins are scaled by the length because the
    // table's error is relative.
    const RwV3d v{3.0f, 4.0f, 12.0f};
    EXPECT_NEAR(RwV3dLength(&v), 13.0f, 13.0f / 4096);
    const RwV2d v2{3.0f, 4.0f};
    EXPECT_NEAR(RwV2dLength(&v2), 5.0f, 5.0f / 4096);

    // Source and destination are the same vector, so the components must not be overwritten before
    // they have been used.
    RwV3d n = v;
    EXPECT_NEAR(RwV3dNormalize(&n, &n), 13.0f, 13.0f / 4096) << "in place";
    ExpectNear(n, RwV3d{3.0f / 13, 4.0f / 13, 12.0f / 13}, 1e-3f, "unit vector");
    EXPECT_EQ(TakeError().errorCode, rwERRORNONE) << "a non-zero vector raises nothing";

    const RwV3d zero{0.0f, 0.0f, 0.0f};
    // The nines show that the zeros found afterwards were really written.
    RwV3d out{9.0f, 9.0f, 9.0f};
    EXPECT_EQ(RwV3dNormalize(&out, &zero), 0.0f);
    ExpectNear(out, zero, 0.0f, "zero vector normalises to zero");
    const RwError e = TakeError();
    // This error names the engine as its owner, whereas a refused combine operation is stored with
    // owner 0.
    EXPECT_EQ(e.pluginID, rwERROROWNERENGINE);
    EXPECT_EQ(e.errorCode, rwERRORZEROVECTOR);

    RwV2d out2{9.0f, 9.0f};
    const RwV2d zero2{0.0f, 0.0f};
    EXPECT_EQ(RwV2dNormalize(&out2, &zero2), 0.0f);
    EXPECT_EQ(TakeError().errorCode, rwERRORZEROVECTOR);

    out = RwV3d{9.0f, 9.0f, 9.0f};
    // Same result as the checked form, for callers that do not want the error slot touched.
    EXPECT_EQ(RwV3dNormalizeFast(&out, &zero), 0.0f);
    ExpectNear(out, zero, 0.0f, "fast normalisation of zero");
    EXPECT_EQ(TakeError().errorCode, rwERRORNONE) << "the fast form raises nothing";
}

TEST_F(MathTest, TransformsThroughTheModuleSlots) {
    // A quarter turn about z with z doubled and an offset. Small integers keep the sums exact:
    // (1,2,3) gives -2 + 10, 1 + 20 and 6 + 30.
    const RwMatrix m = Make({0, 1, 0}, {-1, 0, 0}, {0, 0, 2}, {10, 20, 30}, 0);
    RwV3d pts[2] = {{1, 2, 3}, {-1, 0, 1}};
    RwV3dTransformPoints(pts, pts, 2, &m);
    ExpectNear(pts[0], RwV3d{8, 21, 36}, 0, "1 * right + 2 * up + 3 * at + pos, in place");
    ExpectNear(pts[1], RwV3d{10, 19, 32}, 0, "second point");
    RwV3d v{1, 2, 3};
    // The call returns its destination, and works in place.
    EXPECT_EQ(RwV3dTransformVector(&v, &v, &m), &v);
    ExpectNear(v, RwV3d{-2, 1, 6}, 0, "directions ignore pos");
    RwV3d p{1, 2, 3};
    RwV3dTransformPoint(&p, &p, &m);
    ExpectNear(p, RwV3d{8, 21, 36}, 0, "single point");
    RwV3d untouched{7, 7, 7};
    RwV3dTransformPoints(&untouched, pts, 0, &m);
    ExpectNear(untouched, RwV3d{7, 7, 7}, 0, "a count of 0 writes nothing");
}

TEST_F(MathTest, MultiplyShortcutsAndFlags) {
    // The extra bits 0x100 and 0x200 are each set in one operand only, which shows how the product
    // treats bits outside the type.
    const RwMatrix a = Make({1, 2, 3}, {4, 5, 6}, {7, 8, 10}, {1, 1, 1}, 0x1 | 0x100);
    const RwMatrix b = Make({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {5, 0, 0}, 0x3 | 0x200);
    RwMatrix dst;
    RwMatrixMultiply(&dst, &a, &b);
    // a's rows through b: right = 1*b.right + 2*b.up + 3*b.at.
    ExpectMatrixNear(dst, Make({-2, 1, 3}, {-5, 4, 6}, {-8, 7, 10}, {4, 1, 1}, 0), 0, "a then b");
    // The type bit 1 is common to both words and survives; the two owner bits do not, so the
    // result is 1.
    EXPECT_EQ(dst.flags, (0x1u | 0x100u) & (0x3u | 0x200u)) << "the AND of both flag words";

    RwMatrix id = Identity();
    // A stray bit on the identity: were the flags combined here as in a full product, the copies
    // below would differ in their flag word.
    id.flags |= 0x400;
    RwMatrixMultiply(&dst, &id, &b);
    EXPECT_EQ(std::memcmp(&dst, &b, sizeof(RwMatrix)), 0) << "identity first copies the second, flags included";
    RwMatrixMultiply(&dst, &a, &id);
    EXPECT_EQ(std::memcmp(&dst, &a, sizeof(RwMatrix)), 0) << "identity second copies the first";

    // The identity flag is trusted: a flagged matrix is taken as the identity whatever it holds.
    RwMatrix liar = a;
    liar.flags = rwMATRIXIDENTITY;
    RwMatrixMultiply(&dst, &liar, &b);
    EXPECT_EQ(std::memcmp(&dst, &b, sizeof(RwMatrix)), 0);
    // Needed after the vectors of a matrix are changed by hand, or the stale identity bit would go
    // on selecting the shortcut.
    RwMatrixUpdate(&liar);
    EXPECT_EQ(liar.flags, 0u) << "update clears the type and identity bits";
}

TEST_F(MathTest, InvertByType) {
    RwMatrix rot = Identity();
    const RwV3d axis{1, 2, 3};
    // The axis is not of unit length, yet the result must be orthonormal for the transposed
    // inverse below to hold.
    RwMatrixRotate(&rot, &axis, 40.0f, rwCOMBINEREPLACE);
    const RwV3d t{3, -2, 7};
    RwMatrixTranslate(&rot, &t, rwCOMBINEPOST);
    // Fatal, because without both type bits the next call would not take the transposing path this
    // part is about.
    ASSERT_EQ(rot.flags & 3u, 3u);
    RwMatrix inv, prod;
    RwMatrixInvert(&inv, &rot);
    EXPECT_EQ(inv.flags, 3u) << "an orthonormal matrix inverts by transposing, flags exactly 3";
    RwMatrixMultiply(&prod, &rot, &inv);
    ExpectMatrixNear(prod, Identity(), 1e-5f, "M x M^-1");

    // The flag expression evaluates to 0, so nothing is known about the matrix and it gets the
    // general inverse. Its determinant is 21.
    const RwMatrix general = Make({2, 0, 1}, {0, 3, 0}, {1, 0, 4}, {1, 2, 3}, 0x3 & 0);
    RwMatrixInvert(&inv, &general);
    EXPECT_EQ(inv.flags, 0u) << "a general inverse has flags 0";
    RwMatrixMultiply(&prod, &general, &inv);
    ExpectMatrixNear(prod, Identity(), 1e-5f, "general M x M^-1");

    // Determinant zero: the adjugate comes back, with no infinities.
    const RwMatrix singular = Make({1, 2, 3}, {2, 4, 6}, {0, 1, 1}, {0, 0, 0}, 0);
    // up is twice right, which makes the determinant zero. With no division by it, the first row
    // is (-2, 1, 0).
    RwMatrixInvert(&inv, &singular);
    ExpectNear(inv.right, RwV3d{4 * 1 - 6 * 1, -(2 * 1 - 3 * 1), 2 * 6 - 3 * 4}, 0, "adjugate first row");
    EXPECT_TRUE(std::isfinite(inv.at.x) && std::isfinite(inv.up.y));

    RwMatrix id = Identity();
    id.pos = RwV3d{5, 5, 5};  // the identity flag wins over the contents
    RwMatrixInvert(&inv, &id);
    EXPECT_EQ(std::memcmp(&inv, &id, sizeof(RwMatrix)), 0) << "an identity-flagged matrix is copied";
}

TEST_F(MathTest, OrthoNormalizeKeepsTheBestPair) {
    // at is zero: rebuilt as right x up.
    RwMatrix m = Make({2, 0, 0}, {0, 3, 0}, {0, 0, 0}, {1, 2, 3}, 0x100 | rwMATRIXIDENTITY);
    // right and up are perpendicular but have lengths 2 and 3, so both are scaled to 1 before
    // their cross product can serve as at.
    RwMatrixOrthoNormalize(&m, &m);
    ExpectNear(m.at, RwV3d{0, 0, 1}, 1e-3f, "at = right x up");
    ExpectNear(m.right, RwV3d{1, 0, 0}, 1e-3f, "right normalised");
    ExpectNear(m.pos, RwV3d{1, 2, 3}, 0, "pos unchanged");
    EXPECT_EQ(m.flags, 0x100u | 3u) << "orthonormal, identity cleared, owner bits kept";

    // up and at are exactly perpendicular, right is skewed: up keeps its direction.
    RwMatrix s = Make({1, 0.3f, 0.2f}, {0, 2, 0}, {0, 0, 1}, {0, 0, 0}, 0);
    RwMatrix d;
    // The operation keeps some bits of a flag word, as the 0x100 above shows, so this one starts
    // from a known value.
    d.flags = 0;
    // right leans towards both of the others, while up and at have a dot product of 0. That pair
    // is kept and right is rebuilt from it as (1,0,0).
    RwMatrixOrthoNormalize(&d, &s);
    ExpectNear(d.up, RwV3d{0, 1, 0}, 1e-3f, "the most nearly perpendicular pair keeps up");
    EXPECT_NEAR(RwMatrixOrthogonalError(&d), 0.0f, 1e-5f);
    EXPECT_NEAR(RwMatrixNormalError(&d), 0.0f, 1e-5f);
    // A mirrored basis would pass both error checks as well; the sign of the determinant tells
    // them apart.
    EXPECT_GT(RwMatrixDeterminant(&d), 0.99f) << "right-handed";
}

TEST_F(MathTest, CombineOperations) {
    const RwV3d t{1, 2, 3};
    RwMatrix m = Make({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {9, 9, 9}, 0x100 | rwMATRIXIDENTITY);
    // Replace throws away the old vectors, here the twos and nines, but not the owner bit 0x100.
    RwMatrixTranslate(&m, &t, rwCOMBINEREPLACE);
    EXPECT_EQ(m.flags, 0x100u | 3u) << "translate-replace: orthonormal, not identity";
    ExpectMatrixNear(m, Make({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, t, 0), 0, "translation");

    const RwV3d one{1, 1, 1};
    RwMatrixScale(&m, &one, rwCOMBINEREPLACE);
    // A scale is not assumed to keep the axes at unit length, and the factors are not inspected to
    // find out.
    EXPECT_EQ(m.flags, 0x100u) << "scale-replace clears the type bits even for (1, 1, 1)";

    RwMatrix r = Identity();
    const RwV3d z{0, 0, 1};
    RwMatrixRotate(&r, &z, 90.0f, rwCOMBINEREPLACE);
    ExpectNear(r.right, RwV3d{0, 1, 0}, 1e-6f, "90 degrees about z turns right into y");
    EXPECT_EQ(r.flags, 3u);

    // Pre acts first in local space, post last in parent space.
    RwMatrix pre = Identity(), post = Identity();
    const RwV3d move{10, 0, 0};
    RwMatrixTranslate(&pre, &move, rwCOMBINEREPLACE);
    RwMatrixTranslate(&post, &move, rwCOMBINEREPLACE);
    // The turn comes before the stored move: (1,0,0) turns into (0,1,0) and then moves to
    // (10,1,0).
    RwMatrixRotate(&pre, &z, 90.0f, rwCOMBINEPRE);
    // The turn comes after the stored move: (1,0,0) moves to (11,0,0) and then turns into
    // (0,11,0).
    RwMatrixRotate(&post, &z, 90.0f, rwCOMBINEPOST);
    RwV3d p{1, 0, 0}, q{1, 0, 0};
    RwV3dTransformPoint(&p, &p, &pre);
    RwV3dTransformPoint(&q, &q, &post);
    ExpectNear(p, RwV3d{10, 1, 0}, 1e-5f, "rotate then translate");
    ExpectNear(q, RwV3d{0, 11, 0}, 1e-5f, "translate then rotate");

    // Transform pre and post against explicit products.
    const RwMatrix n = Make({0, 0, 1}, {0, 1, 0}, {-1, 0, 0}, {1, 2, 3}, 3);
    // This rotation is about x and the other about y. The two do not commute, so a swapped order
    // would show in the result.
    RwMatrix base = Make({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {4, 5, 6}, 3 | 0x100);
    RwMatrix expectPre, expectPost, got = base;
    RwMatrixMultiply(&expectPre, &n, &base);
    RwMatrixMultiply(&expectPost, &base, &n);
    RwMatrixTransform(&got, &n, rwCOMBINEPRE);
    ExpectMatrixNear(got, expectPre, 0, "transform-pre = new x matrix");
    // Flags follow the product rule: 0x100 is missing from the new matrix and is lost, unlike in a
    // replace.
    EXPECT_EQ(got.flags, 3u & (3u | 0x100u));
    got = base;
    RwMatrixTransform(&got, &n, rwCOMBINEPOST);
    ExpectMatrixNear(got, expectPost, 0, "transform-post = matrix x new");
    got = Identity();
    RwMatrixTransform(&got, &n, rwCOMBINEPRE);
    // With an identity on one side the flags are copied along with the vectors, not combined.
    EXPECT_EQ(std::memcmp(&got, &n, sizeof(RwMatrix)), 0) << "an identity matrix takes the new one whole";
}

TEST_F(MathTest, InvalidCombineIsRefusedAndChangesNothing) {
    const RwV3d v{1, 2, 3};
    const RwMatrix n = Identity();
    // The flag word is an arbitrary pattern, so a change to the flags would show up in the byte
    // comparison too.
    RwMatrix m = Make({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}, 0x55);
    const RwMatrix before = m;
    struct Case {
        const char* name;
        // One signature for all five operations; each lambda captures nothing, so it converts to a
        // plain function pointer, and it ignores the argument it has no use for.
        RwMatrix* (*op)(RwMatrix*, const RwV3d*, const RwMatrix*);
    };
    const Case cases[] = {
        {"rotate",
         [](RwMatrix* target, const RwV3d* axis, const RwMatrix*) { return RwMatrixRotate(target, axis, 30.0f, 3); }},
        {"rotate 1-cos", [](RwMatrix* target, const RwV3d* axis,
                            const RwMatrix*) { return RwMatrixRotateOneMinusCosineSine(target, axis, 0.5f, 0.5f, 7); }},
        {"scale", [](RwMatrix* target, const RwV3d* axis, const RwMatrix*) { return RwMatrixScale(target, axis, 3); }},
        {"translate",
         [](RwMatrix* target, const RwV3d* axis, const RwMatrix*) { return RwMatrixTranslate(target, axis, 99); }},
        {"transform",
         [](RwMatrix* target, const RwV3d*, const RwMatrix* other) { return RwMatrixTransform(target, other, 3); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.op(&m, &v, &n), nullptr) << c.name;
        EXPECT_EQ(std::memcmp(&m, &before, sizeof(RwMatrix)), 0) << c.name << " leaves the matrix";
        // Taken once per case, so an error cannot carry over and satisfy the next one.
        const RwError e = TakeError();
        EXPECT_EQ(e.pluginID, 0) << c.name << ": core codes are stored with owner 0";
        EXPECT_EQ(e.errorCode, rwERRORBADENUM) << c.name;
    }
}

TEST_F(MathTest, OptimizeClassifies) {
    struct Case {
        const char* name;
        RwMatrix m;
        uint32_t flags;
    };
    // Bit 1 stands for axes of unit length and bit 2 for perpendicular axes. Scaling by 2 keeps
    // just the second. The axis (0.6, 0.8, 0) has length 1 but a dot product of 0.6 with right, so
    // it keeps just the first. Several start flags are wrong on purpose, since the result must
    // come from the vectors.
    const Case cases[] = {
        {"identity", Make({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0x100), 0x100 | 3 | rwMATRIXIDENTITY},
        {"rotation", Make({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0), 3},
        {"translated", Make({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 0), 3},
        {"scaled", Make({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}, 0), 2},
        {"sheared unit axes", Make({1, 0, 0}, {0.6f, 0.8f, 0}, {0, 0, 1}, {0, 0, 0}, 3 | rwMATRIXIDENTITY), 1},
    };
    // Iterates over copies, because the call changes the matrix it classifies.
    for (Case c : cases) {
        // A null tolerance selects the engine's default one.
        RwMatrixOptimize(&c.m, nullptr);
        EXPECT_EQ(c.m.flags, c.flags) << c.name;
    }
    RwMatrix loose = Make({1.05f, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 0);
    // The first axis is 1.05 long, and with limits of 0.5 that still passes for unit length and
    // even for an identity.
    const RwMatrixTolerance wide{0.5f, 0.5f, 0.5f};
    RwMatrixOptimize(&loose, &wide);
    EXPECT_EQ(loose.flags, 3u | rwMATRIXIDENTITY) << "a caller's tolerance";
}

TEST_F(MathTest, MatrixChunkRoundTrip) {
    // The flags claim one type bit and not both, so the vectors must come back exactly as they
    // are, skew included. The bit 0x100 is not stored.
    const RwMatrix plain = Make({2, 0, 0}, {0, 1, 0.5f}, {0, 0, 3}, {4, 5, 6}, 1 | 0x100);
    RwMatrix ortho = Identity();
    const RwV3d axis{0, 1, 0};
    RwMatrixRotate(&ortho, &axis, 30.0f, rwCOMBINEREPLACE);
    ortho.right.x += 0.001f;  // slightly off: the writer orthonormalises its copy
    ortho.pos = RwV3d{1, 2, 3};
    // A false identity bit, which must not come back from the stream.
    ortho.flags |= rwMATRIXIDENTITY;

    const RwMatrix* sources[] = {&plain, &ortho};
    for (const RwMatrix* src : sources) {
        std::vector<uint8_t> bytes = Written([src](RwStream* s) { EXPECT_EQ(RwMatrixStreamWrite(src, s), src); });
        // The outer chunk header adds 12 bytes: type, length and library id.
        ASSERT_EQ(bytes.size(), 12u + RwMatrixStreamGetSize(src));
        RwStream* s = Reader(bytes);
        RwUInt32 type = 0, length = 0;
        // Consumes the outer matrix header; the matrix reader starts at the struct chunk inside
        // it.
        ASSERT_TRUE(RwStreamReadChunkHeaderInfo(s, &type, &length, nullptr, nullptr));
        EXPECT_EQ(type, rwCHUNKMATRIX);
        // An inner header of 12 bytes, twelve floats in 48 and a flag word in 4.
        EXPECT_EQ(length, 64u);
        // With no destination given, the reader creates a matrix, which has to be destroyed below.
        RwMatrix* back = RwMatrixStreamRead(s, nullptr);
        ASSERT_NE(back, nullptr);
        RwStreamClose(s, nullptr);
        if (src == &plain) {
            ExpectMatrixNear(*back, plain, 0, "vectors kept");
            EXPECT_EQ(back->flags, 1u) << "flags & 3 kept";
        } else {
            RwMatrix expect = ortho;
            // Orthonormalised by the writer and again by the reader.
            RwMatrixOrthoNormalize(&expect, &expect);
            RwMatrixOrthoNormalize(&expect, &expect);
            ExpectMatrixNear(*back, expect, 1e-6f, "orthonormalised");
            EXPECT_EQ(back->flags, 3u) << "orthonormal, no identity flag";
        }
        RwMatrixDestroy(back);
    }
}

TEST_F(MathTest, MatrixChunkShortAndBadPayloads) {
    // Writes the three words of a chunk header by hand, so that the stated length can differ from
    // the bytes that follow.
    auto header = [](std::vector<uint8_t>& b, uint32_t type, uint32_t length, uint32_t id) {
        PutU32(b, type);
        PutU32(b, length);
        PutU32(b, id);
    };
    const uint32_t current = RwChunkLibraryIdPack(0x37002, 0x16);
    {
        // A 48-byte payload: the type word is missing and reads as zero.
        std::vector<uint8_t> b;
        header(b, rwCHUNKSTRUCT, 48, current);
        for (int i = 0; i < 12; ++i) {
            float f = static_cast<float>(i + 1);
            uint32_t u;
            // Copies the bit pattern of the float, where a cast would convert its value.
            std::memcpy(&u, &f, 4);
            PutU32(b, u);
        }
        RwStream* s = Reader(b);
        RwMatrix m;
        // Set to a value other than zero, so the zero found later must come from the reader.
        m.flags = 0xFFFF;
        ASSERT_EQ(RwMatrixStreamRead(s, &m), &m);
        EXPECT_EQ(m.flags, 0u);
        ExpectNear(m.pos, RwV3d{10, 11, 12}, 0, "position read");
        RwStreamClose(s, nullptr);
    }
    {
        // The header promises 52 bytes, 20 arrive.
        std::vector<uint8_t> b;
        header(b, rwCHUNKSTRUCT, 52, current);
        // The added bytes are zeros and end the stream 32 bytes before the stated length.
        b.resize(b.size() + 20);
        RwStream* s = Reader(b);
        RwMatrix m;
        EXPECT_EQ(RwMatrixStreamRead(s, &m), nullptr);
        EXPECT_NE(TakeError().errorCode, rwERRORNONE) << "a short read leaves an error";
        RwStreamClose(s, nullptr);
    }
    {
        // Version 0x34000 is too old.
        std::vector<uint8_t> b;
        header(b, rwCHUNKSTRUCT, 52, RwChunkLibraryIdPack(0x34000, 0));
        // The payload is complete, so the version is the only thing left to refuse.
        b.resize(b.size() + 52);
        RwStream* s = Reader(b);
        RwMatrix m;
        EXPECT_EQ(RwMatrixStreamRead(s, &m), nullptr);
        EXPECT_EQ(TakeError().errorCode, rwERRORBADVERSION);
        RwStreamClose(s, nullptr);
    }
    {
        // A longer payload is read up to the record and the rest skipped.
        std::vector<uint8_t> b;
        header(b, rwCHUNKSTRUCT, 60, current);
        b.resize(b.size() + 60);
        // Offset 60 lies behind the header and the twelve floats: it is the low byte of the flag
        // word.
        b[12 + 48] = 2;
        // A marker directly after the chunk. The record takes 52 of the 60 payload bytes, so it is
        // found only if the other 8 were skipped.
        PutU32(b, 0xABCD);
        RwStream* s = Reader(b);
        RwMatrix m;
        ASSERT_EQ(RwMatrixStreamRead(s, &m), &m);
        EXPECT_EQ(m.flags, 2u);
        uint32_t after = 0;
        EXPECT_EQ(RwStreamRead(s, &after, 4), 4u);
        EXPECT_EQ(after, 0xABCDu) << "the stream stands after the chunk";
        RwStreamClose(s, nullptr);
    }
}

TEST_F(MathTest, MatricesFromThePool) {
    RwMatrix* m = RwMatrixCreate();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->flags, 3u | rwMATRIXIDENTITY);
    ExpectMatrixNear(*m, Identity(), 0, "created as identity");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % 16, 0u) << "aligned for four-lane loads";
    // Returned here while the fixture's engine is still running.
    EXPECT_TRUE(RwMatrixDestroy(m));
}

TEST_F(MathTest, Boxes) {
    // No single point holds all the minima or all the maxima, so each coordinate has to be tracked
    // separately.
    const RwV3d pts[] = {{1, 5, -2}, {-3, 2, 0}, {0, 7, 4}};
    RwBBox box;
    ASSERT_EQ(RwBBoxCalculate(&box, pts, 3), &box);
    ExpectNear(box.inf, RwV3d{-3, 2, -2}, 0, "minimum corner");
    ExpectNear(box.sup, RwV3d{1, 7, 4}, 0, "maximum corner");
    const RwV3d onFace{1, 3, 0}, onCorner{-3, 2, -2}, outside{1.001f, 3, 0}, inside{0, 3, 0};
    EXPECT_TRUE(RwBBoxContainsPoint(&box, &onFace)) << "faces count as inside";
    EXPECT_TRUE(RwBBoxContainsPoint(&box, &onCorner));
    EXPECT_TRUE(RwBBoxContainsPoint(&box, &inside));
    EXPECT_FALSE(RwBBoxContainsPoint(&box, &outside));
    // Extends the box upwards in x and downwards in y, while z = 0 already lies within it.
    const RwV3d far{10, -10, 0};
    RwBBoxAddPoint(&box, &far);
    EXPECT_EQ(box.sup.x, 10.0f);
    EXPECT_EQ(box.inf.y, -10.0f);
    // Shrinks the box to this one point and drops its former extent, ready for more points to be
    // added.
    RwBBoxInitialize(&box, &far);
    ExpectNear(box.inf, far, 0, "initialised");
    ExpectNear(box.sup, far, 0, "initialised");
    // Without a first point there is nothing to start the two corners from.
    EXPECT_EQ(RwBBoxCalculate(&box, pts, 0), nullptr) << "an empty point list has no box";
}

TEST_F(MathTest, QuaternionsMatchTheirMatrices) {
    struct Case {
        RwV3d axis;
        // The trace of a rotation matrix is 1 + 2 cos(angle): about 2.73 at 30 degrees, 0 at 120
        // and -0.97 at 170. The large angles are what leads to the branches chosen by the
        // diagonal.
        float degrees;
    };
    // Angles that reach every branch: positive trace, and x, y, z largest on the diagonal.
    const Case cases[] = {{{1, 0, 0}, 30},  {{1, 0, 0}, 170}, {{0, 1, 0}, 175}, {{0, 0, 1}, 160},
                          {{1, 1, 0}, 180}, {{1, 2, 3}, 120}, {{0, 1, 1}, 179}};
    const RwV3d probes[] = {{1, 0, 0}, {0, 1, 0}, {0.3f, -2, 5}};
    for (const Case& c : cases) {
        RwMatrix m = Identity();
        RwMatrixRotate(&m, &c.axis, c.degrees, rwCOMBINEREPLACE);
        RwQuat q;
        ASSERT_TRUE(RwQuatConvertFromMatrix(&q, &m));
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 2e-3f) << c.degrees;
        // A quaternion and its negative describe the same rotation, so the test compares rotated
        // vectors instead of components.
        RwV3d byQuat[3], byMatrix[3];
        RwQuatTransformVectors(byQuat, probes, 3, &q);
        // The matrix side of the comparison. The longest probe is about 5.4 long and enlarges
        // errors by as much, hence the wide margin of 0.01 below.
        RwV3dTransformVectorsPortable(byMatrix, probes, 3, &m);
        for (int i = 0; i < 3; ++i)
            ExpectNear(byQuat[i], byMatrix[i], 1e-2f, "rotation by quaternion");
    }
    RwQuat q;
    // A null matrix must give a plain false, with or without a destination.
    EXPECT_FALSE(RwQuatConvertFromMatrix(&q, nullptr));
    EXPECT_FALSE(RwQuatConvertFromMatrix(nullptr, nullptr));
}

}  // namespace
