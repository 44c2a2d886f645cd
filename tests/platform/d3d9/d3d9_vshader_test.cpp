// The vertex-shader interpreter: shaders of each kind the engine generates, run
// for a vertex or two with outputs worked out by hand; instruction semantics;
// and the refusal of invalid bytecode.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/d3dx9/shader_test_util.h"
#include "platform/d3dx9/vs_text.h"

namespace {

// An absolute tolerance, so it is strict for large results: floats near 60 lie about 3.8e-6 apart,
// and a position of 60 may be off by two or three float steps at most.
constexpr float kTol = 1e-5f;

// The do/while (0) makes the macro one statement, usable under an if without braces. The text
// argument stays without parentheses on purpose: callers pass chains such as LevelName(level) << "
// position", which must join the outer << chain. The vector argument is evaluated once per
// component, so it must have no side effects.
#define EXPECT_VEC3(v, X, Y, Z, what)           \
    do {                                        \
        EXPECT_NEAR((v)[0], (X), kTol) << what; \
        EXPECT_NEAR((v)[1], (Y), kTol) << what; \
        EXPECT_NEAR((v)[2], (Z), kTol) << what; \
    } while (0)

#define EXPECT_VEC4(v, X, Y, Z, W, what)        \
    do {                                        \
        EXPECT_VEC3(v, X, Y, Z, what);          \
        EXPECT_NEAR((v)[3], (W), kTol) << what; \
    } while (0)

// Levels are numbered 10, 20 and 25 in these tests; whatever is neither 10 nor 20 is printed as
// vs_2_x.
const char* LevelName(int level) { return level == 10 ? "vs_1_1" : level == 20 ? "vs_2_0" : "vs_2_x"; }

// Generates, assembles and runs a shader for one vertex.
VsOutput RunDesc(const VsTextDesc& desc, int level, const VsRegisters& regs, bool perPixelFog = false) {
    // The register layout is not returned from here. A test that needs it calls VsTextGenerate
    // itself with the same description, and has to set the registers before it gets here.
    std::string text = VsTextGenerate(desc, level, perPixelFog, nullptr);
    // Zeroed first, so that a shader that fails to assemble or load still hands the caller defined
    // values to compare.
    VsOutput out = {};
    std::string why;
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. The generated text is printed with the failure, since it exists
    // nowhere else.
    EXPECT_TRUE(RunText(text, regs, &out, &why)) << why << "\n" << text;
    return out;
}

// Puts the rows of an identity matrix in c0-c3. Each output component is the dot product of the
// position with one register, so oPos equals the position the shader worked out, which lets the
// morph and skinning tests read it directly.
void IdentityTransform(VsRegisters& regs) {
    regs.C(0, 1, 0, 0, 0);
    regs.C(1, 0, 1, 0, 0);
    regs.C(2, 0, 0, 1, 0);
    regs.C(3, 0, 0, 0, 1);
}

// Runs one description at three shader levels against the same hand-worked numbers, so the levels
// must agree with each other as well as with the arithmetic.
TEST(VsProgram, RigidDirectionalLightLinearFog) {
    VsTextDesc d;
    d.directional = 1;
    d.uvSets = 1;
    d.normals = true;
    d.fog = 1;
    VsTextRegisters layout;
    // Only the layout is wanted here. The registers below are written with fixed numbers, so the
    // assertion on the fog register stops the test before those numbers could set the wrong
    // constants.
    VsTextGenerate(d, 10, false, &layout);
    ASSERT_EQ(layout.fog, 7) << "fog register after c5-c6";
    for (int level : {10, 20, 25}) {
        // Built anew for each level, because the second half of the round overwrites v0 and v3.
        VsRegisters regs;
        // Transposed world x view x projection: x scaled by 2 and moved by 1, y scaled by 3.
        regs.C(0, 2, 0, 0, 1);
        regs.C(1, 0, 3, 0, 0);
        regs.C(2, 0, 0, 1, 0);
        // The fourth row copies z into w, as a perspective projection does. The position (1, 2,
        // 60) becomes x = 2 x 1 + 1 = 3, y = 3 x 2 = 6 and z = w = 60, and 60 is also the depth
        // the fog uses.
        regs.C(3, 0, 0, 1, 0);
        regs.C(4, 0.1f, 0.2f, 0.3f, 1);            // ambient, base alpha 1
        // This is the direction the light travels in, so the shader negates the dot product: the
        // normal (0, 0, 1) gives 1 and the full light colour is added, 0.1 + 0.5 = 0.6 in red.
        regs.C(5, 0, 0, -1, 0);                    // light direction
        regs.C(6, 0.5f, 0.5f, 0.5f, 0);            // light colour
        regs.C(7, -1.0f / 80, 100.0f / 80, 0, 1);  // linear fog: far 100, fog plane 20
        regs.V(0, 1, 2, 60, 1);
        regs.V(3, 0, 0, 1, 0);
        regs.V(5, 0.25f, 0.75f, 0, 1);
        VsOutput out = RunDesc(d, level, regs);
        EXPECT_VEC4(out.pos, 3, 6, 60, 60, LevelName(level) << " position");
        EXPECT_VEC4(out.diffuse, 0.6f, 0.7f, 0.8f, 1, LevelName(level) << " ambient + light facing the normal");
        EXPECT_NEAR(out.fog, 0.5f, kTol) << "(100 - 60) / 80";
        EXPECT_NEAR(out.tex[0][0], 0.25f, kTol);
        EXPECT_NEAR(out.tex[0][1], 0.75f, kTol);
        EXPECT_VEC4(out.specular, 0, 0, 0, 0, "specular is not written");

        // A normal at right angles to the light gets the ambient colour only;
        // beyond the far plane the fog factor is 0.
        regs.V(3, 0, 1, 0, 0);
        // Depth 150 gives (100 - 150) / 80 = -0.625 before the clamp.
        regs.V(0, 0, 0, 150, 1);
        out = RunDesc(d, level, regs);
        EXPECT_VEC4(out.diffuse, 0.1f, 0.2f, 0.3f, 1, LevelName(level));
        // Compared exactly: a clamp yields 0 itself, not something near it.
        EXPECT_EQ(out.fog, 0.0f) << "fog clamped at 0";
    }
}

// One directional and two point lights, prelit, with a material colour:
// registers c5/c6 directional, c7 the point group, c8-c11 the point lights, c12
// the material colour.
TEST(VsProgram, PointLightsPrelitAndMaterialColour) {
    // Each of the three lights has its own colour channel (point light 0 red, point light 1 green,
    // the directional one blue), so a wrong attenuation or cosine shows up in one component and
    // names the light at fault.
    VsTextDesc d;
    d.directional = 1;
    d.point = 2;
    d.normals = true;
    d.prelit = true;
    d.materialColor = true;
    VsTextRegisters layout;
    VsTextGenerate(d, 20, false, &layout);
    // The numbers c7 to c12 used below hold only for this layout, hence the assertions before any
    // register is set.
    ASSERT_EQ(layout.pointBase, 7);
    ASSERT_EQ(layout.material, 12);

    VsRegisters regs;
    IdentityTransform(regs);
    // Alpha is the sum of this base alpha and the vertex colour's. With 0 here the vertex alpha of
    // 0.5 comes through unchanged; a base of 1 would hide it.
    regs.C(4, 0.1f, 0.1f, 0.1f, 0);  // prelit: base alpha 0
    regs.C(5, 0, 0, -1, 0);
    regs.C(6, 0, 0, 0.25f, 0);
    // One register serves the whole group of point lights: x belongs to light 0, y to light 1.
    regs.C(7, 1.0f / 4, 1.0f / 10, 0, 0);  // 1/radius of the two point lights
    regs.C(8, 0, 0, 2, 0);                 // light 0 at distance 2 on the normal: cos 1, 1 - 2/4
    regs.C(9, 1, 0, 0, 0);
    // The offset (3, 0, 4) has length 5, so the cosine to the normal is 4/5 and the light adds 0.8
    // x 0.5 = 0.4 to green.
    regs.C(10, 3, 0, 4, 0);  // light 1 at distance 5: cos 0.8, 1 - 5/10
    regs.C(11, 0, 1, 0, 0);
    regs.C(12, 0.5f, 1, 1, 0.5f);
    regs.V(0, 0, 0, 0, 1);
    regs.V(3, 0, 0, 1, 0);
    regs.V(4, 0.2f, 0.2f, 0.2f, 0.5f);
    // Before the material colour, red is 0.2 + 0.1 + 0.5 = 0.8, green 0.2 + 0.1 + 0.4 = 0.7 and
    // blue 0.2 + 0.1 + 0.25 = 0.55. The material then halves red and alpha, 0.5 becoming 0.25.
    VsOutput out = RunDesc(d, 20, regs);
    // (prelit + ambient + (0.5, 0.4, 0.25 from the three lights)) x material
    EXPECT_VEC4(out.diffuse, 0.8f * 0.5f, 0.7f, 0.55f, 0.25f, "lit colour times the material colour");

    // Without material colour the last light writes oD0 directly.
    d.materialColor = false;
    // The same registers serve again; c12 still holds the material colour, so the unhalved red and
    // alpha show that the shader no longer reads it.
    out = RunDesc(d, 20, regs);
    EXPECT_VEC4(out.diffuse, 0.8f, 0.7f, 0.55f, 0.5f, "alpha from the vertex colour");

    // A light further away than its radius adds nothing.
    regs.C(7, 1.0f / 4, 1.0f / 4, 0, 0);
    // The attenuation 1 - 5/4 is negative and must be clamped. Unclamped, the light would take 0.8
    // x 0.25 = 0.2 away and leave green at 0.1 instead of 0.3.
    out = RunDesc(d, 20, regs);
    EXPECT_NEAR(out.diffuse[1], 0.3f, kTol) << "light 1 at distance 5 with radius 4";
}

// Three vertices under one light: on the axis, inside the soft part of the cone and outside it.
// The light sits at (0, 0, 4) and shines down onto the plane z = 0.
TEST(VsProgram, SpotLightCone) {
    VsTextDesc d;
    d.spot = 1;
    d.normals = true;
    VsRegisters regs;
    IdentityTransform(regs);
    regs.C(4, 0, 0, 0, 1);
    regs.C(5, 1.0f / 8, 0, 0, 0);  // group register: 1/radius
    regs.C(6, 0, 0, 4, 0);         // position
    regs.C(7, 0, 0, -1, 0);        // direction
    // The cone factor is 2 x cos - 1: 1 on the axis, where cos is 1, and 0 at the cone's edge,
    // where cos is 0.5. Beyond the edge it turns negative and has to be clamped.
    regs.C(8, 2, -1, 0.5f, 0);     // soft spot with cos(cone) 0.5: scale 1/(1-c), bias -c/(1-c)
    regs.C(9, 1, 1, 1, 0);
    regs.V(3, 0, 0, 1, 0);
    regs.V(0, 0, 0, 0, 1);
    VsOutput out = RunDesc(d, 25, regs);
    EXPECT_VEC3(out.diffuse, 0.5f, 0.5f, 0.5f, "on the axis: 1 - 4/8, cone factor 1");

    regs.V(0, 2, 0, 0, 1);
    out = RunDesc(d, 25, regs);
    // d = sqrt(20); N.(L - P) = 4; cos to the axis = 4/d.
    float dist = std::sqrt(20.0f);
    // The first factor joins cosine and attenuation: (4 / d) x (1 - d / 8) = 4 x (1 / d - 1 / 8),
    // about 0.3944 for d = 4.472. The cone factor is 2 x 0.8944 - 1 = 0.7889, and the product is
    // 0.3111.
    float want = 4.0f * (1.0f / dist - 1.0f / 8) * (2.0f * 4.0f / dist - 1.0f);
    // Checks the formula above against a fixed number, so that a slip in it cannot quietly become
    // the expected result.
    EXPECT_NEAR(want, 0.311146f, 1e-5f) << "the value worked out by hand";
    EXPECT_VEC3(out.diffuse, want, want, want, "off the axis");
    EXPECT_NEAR(out.diffuse[3], 1.0f, kTol);

    // The vertex at x = 8 is sqrt(80) = 8.94 from the light, beyond the former radius of 8.
    // Without the larger radius the result would be black from distance alone and would say
    // nothing about the cone.
    regs.C(5, 1.0f / 20, 0, 0, 0);  // radius 20, so only the cone cuts the light
    regs.V(0, 8, 0, 0, 1);          // cos to the axis 0.447, below 0.5
    out = RunDesc(d, 25, regs);
    // The cone factor is 2 x 0.447 - 1 = -0.106, clamped to 0.
    EXPECT_VEC3(out.diffuse, 0, 0, 0, "outside the cone");
}

// The vertex carries two positions, v0 and v14, and two normals, v3 and v15; the morph register
// holds the weight of the first in x and of the second in y.
TEST(VsProgram, MorphBlendsPositionsAndNormals) {
    VsTextDesc d;
    d.morph = true;
    d.directional = 1;
    d.normals = true;
    VsTextRegisters layout;
    VsTextGenerate(d, 20, false, &layout);
    // Directly after the directional light's c5 and c6; the weights below are written to c7 by
    // number.
    ASSERT_EQ(layout.morph, 7);
    for (int level : {10, 20}) {
        VsRegisters regs;
        IdentityTransform(regs);
        regs.C(4, 0, 0, 0, 1);
        regs.C(5, 0, 0, 1, 0);
        regs.C(6, 1, 1, 1, 0);
        regs.C(7, 0.25f, 0.75f, 0, 0);
        regs.V(0, 1, 0, 0, 1);
        regs.V(14, 3, 0, 0, 1);
        regs.V(3, 0, 0, 1, 0);
        regs.V(15, 0, 0, -1, 0);
        VsOutput out = RunDesc(d, level, regs);
        EXPECT_VEC4(out.pos, 2.5f, 0, 0, 1, LevelName(level) << " 0.25 x 1 + 0.75 x 3, w from v0");
        // The blend is 0.25 x 1 + 0.75 x (-1) = -0.5 in z. It is used at that length: if the
        // shader normalised it, the light would come out as 1 and not 0.5.
        EXPECT_VEC3(out.diffuse, 0.5f, 0.5f, 0.5f, "blended normal (0, 0, -0.5) against the light");
    }
}

// Bone i occupies three registers holding the rows of its 4x3 matrix.
const float kBones[4][3][4] = {
    {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}},   // moves by (1, 2, 3)
    {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}},  // quarter turn about z
    {{1, 0, 0, 10}, {0, 1, 0, 0}, {0, 0, 1, 0}},  // moves by (10, 0, 0)
    {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}},   // doubles
};
// Weight k uses bone kBoneOfWeight[k]. The order differs from 0, 1, 2, 3, so a shader that pairs
// weights and bones by position gives a different vertex.
const int kBoneOfWeight[4] = {2, 0, 3, 1};
// Indexed by the number of weights, so row 0 is just a filler. Each of the other rows adds up to
// 1, which keeps w at 1 and the bones' translations in proportion.
const float kWeights[5][4] = {{0}, {1, 0, 0, 0}, {0.75f, 0.25f, 0, 0}, {0.5f, 0.3f, 0.2f, 0}, {0.4f, 0.3f, 0.2f, 0.1f}};

// Compares the shaders with a plain reference computation over all levels, numbers of weights, and
// with and without normals, then closes with one case worked by hand that does not depend on the
// reference.
TEST(VsProgram, SkinningWithOneToFourWeights) {
    const float pos[4] = {1, 2, 3, 1};
    const float nrm[3] = {0, 0.6f, 0.8f};
    const float light[3] = {0, 0, -1};
    for (int level : {10, 20, 25}) {
        for (int weights = 1; weights <= 4; ++weights) {
            for (bool normals : {false, true}) {
                VsTextDesc d;
                d.weights = weights;
                d.normals = normals;
                // The light is there only to make the skinned normal visible, through the diffuse
                // colour; without normals it would have nothing to work on.
                d.directional = normals ? 1 : 0;
                VsTextRegisters layout;
                VsTextGenerate(d, level, false, &layout);
                VsRegisters regs;
                IdentityTransform(regs);
                regs.C(4, 0, 0, 0, 1);
                regs.C(5, light[0], light[1], light[2], 0);
                regs.C(6, 1, 1, 1, 0);
                // The first bone register moves with the lights in use, so it is asked from the
                // layout instead of being fixed.
                for (int b = 0; b < 4; ++b)
                    for (int row = 0; row < 3; ++row)
                        regs.C(layout.bones + 3 * b + row, kBones[b][row][0], kBones[b][row][1], kBones[b][row][2],
                               kBones[b][row][3]);
                regs.V(0, pos[0], pos[1], pos[2], pos[3]);
                regs.V(1, kWeights[weights][0], kWeights[weights][1], kWeights[weights][2], kWeights[weights][3]);
                // The indices are register offsets, not bone numbers: a bone fills three
                // registers, so bone 2 is passed as 6.
                regs.V(2, 3.0f * kBoneOfWeight[0], 3.0f * kBoneOfWeight[1], 3.0f * kBoneOfWeight[2],
                       3.0f * kBoneOfWeight[3]);
                regs.V(3, nrm[0], nrm[1], nrm[2], 0);

                float want[3] = {0, 0, 0}, wantN[3] = {0, 0, 0};
                for (int k = 0; k < weights; ++k) {
                    // With a single weight the bone counts in full. The hand-worked case at the
                    // end relies on this too, as it sets no weight in v1.
                    float w = weights == 1 ? 1.0f : kWeights[weights][k];
                    const float(*bone)[4] = kBones[kBoneOfWeight[k]];
                    for (int row = 0; row < 3; ++row) {
                        // Bone matrix times (position, 1). With three weights x is 0.5 x 11 + 0.3
                        // x 2 + 0.2 x 2 = 6.5, and the whole vertex lands at (6.5, 3, 4.5).
                        want[row] +=
                            w * (bone[row][0] * pos[0] + bone[row][1] * pos[1] + bone[row][2] * pos[2] + bone[row][3]);
                        // The fourth column is left out, since a translation must not move a
                        // direction.
                        wantN[row] += w * (bone[row][0] * nrm[0] + bone[row][1] * nrm[1] + bone[row][2] * nrm[2]);
                    }
                }
                VsOutput out = RunDesc(d, level, regs);
                std::string what = std::string(LevelName(level)) + " weights " + std::to_string(weights) +
                                   (normals ? " with normals" : "");
                EXPECT_VEC4(out.pos, want[0], want[1], want[2], 1, what);
                if (normals) {
                    // The sign is turned because the light vector points away from the light. The
                    // normal is not normalised after skinning: the doubling bone with weight 0.2
                    // makes its z 0.8 x 1.2 = 0.96, and that is the brightness expected.
                    float lit = -(wantN[0] * light[0] + wantN[1] * light[1] + wantN[2] * light[2]);
                    lit = lit > 0 ? (lit < 1 ? lit : 1) : 0;
                    EXPECT_VEC3(out.diffuse, lit, lit, lit, what << " lit by the skinned normal");
                }
            }
        }
    }
    // Worked by hand: one weight on bone 2 moves (1, 2, 3) by (10, 0, 0).
    VsTextDesc d;
    // With no lights the bones start at c5, and bone 2 begins six registers later, at c11. The
    // numbers are written out here, so a change of the generator's layout fails this case even
    // though the loop above would follow it.
    d.weights = 1;
    VsRegisters regs;
    IdentityTransform(regs);
    for (int row = 0; row < 3; ++row)
        regs.C(5 + 6 + row, kBones[2][row][0], kBones[2][row][1], kBones[2][row][2], kBones[2][row][3]);
    regs.V(0, 1, 2, 3, 1);
    // Offset 6 selects bone 2; the other bones' registers are not set.
    regs.V(2, 6, 0, 0, 0);
    VsOutput out = RunDesc(d, 10, regs);
    EXPECT_VEC4(out.pos, 11, 2, 3, 1, "bone 2 at c11-c13");
}

// Morph and skinning in one shader: the two positions are blended first, and the result goes
// through the bones. Bone 2 moves (1, 2, 3) to (11, 2, 3) and bone 3 doubles it to (2, 4, 6).
TEST(VsProgram, MorphThenSkin) {
    VsTextDesc d;
    d.morph = true;
    d.weights = 2;
    d.normals = true;
    d.directional = 1;
    VsTextRegisters layout;
    VsTextGenerate(d, 20, false, &layout);
    VsRegisters regs;
    IdentityTransform(regs);
    regs.C(4, 0, 0, 0, 1);
    regs.C(5, 0, 0, -1, 0);
    regs.C(6, 1, 1, 1, 0);
    // Equal weights, so the morph gives the midpoint of v0 and v14.
    regs.C(layout.morph, 0.5f, 0.5f, 0, 0);
    for (int b = 0; b < 4; ++b)
        for (int row = 0; row < 3; ++row)
            regs.C(layout.bones + 3 * b + row, kBones[b][row][0], kBones[b][row][1], kBones[b][row][2],
                   kBones[b][row][3]);
    regs.V(0, 0, 0, 0, 1);
    regs.V(14, 2, 4, 6, 1);  // morphed position (1, 2, 3)
    regs.V(1, 0.5f, 0.5f, 0, 0);
    regs.V(2, 6, 9, 0, 0);  // bones 2 and 3
    regs.V(3, 0, 0, 1, 0);
    regs.V(15, 0, 0, 1, 0);
    VsOutput out = RunDesc(d, 20, regs);
    // 0.5 x (11, 2, 3) + 0.5 x (2, 4, 6)
    EXPECT_VEC4(out.pos, 6.5f, 3, 4.5f, 1, "morph, then two bones");
    // Normal: 0.5 x (0, 0, 1) + 0.5 x (0, 0, 2) = (0, 0, 1.5); lit 1.5, clamped.
    EXPECT_VEC3(out.diffuse, 1, 1, 1, "colour clamped to 1");
}

struct EffectCase {
    int effect;
    int uvSets;
    float rows[6][4];  // effect registers e0..e5
    int texture;       // output checked
    float want[3];
    // How many components of the output are compared: 2 for plain coordinates, 3 for reflection
    // vectors.
    int components;
};

// Normal (0.6, 0, 0.8) with w 1; position at the origin; UV set 0 (0.25, 0.5),
// UV set 1 (0.125, 0.375); camera at (3, 0, 4).
const EffectCase kEffects[] = {
    {1, 1, {{0, 0, 0.5f, 0}, {0, 0, 0.25f, 0}}, 1, {0.25f + 0.4f, 0.5f + 0.2f}, 2},
    {1, 1, {{0, 0, 0.5f, 0}, {0, 0, 0.25f, 0}}, 0, {0.25f, 0.5f}, 2},
    {2, 0, {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}}, 0, {0.8f, 0.5f}, 2},
    {2, 1, {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}}, 1, {0.8f, 0.5f}, 2},
    {2, 1, {{0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}}, 0, {0.25f, 0.5f}, 2},
    {3, 1, {{0, 0, 0.5f, 0}, {0, 0, 0.25f, 0}, {0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}}, 2, {0.8f, 0.5f}, 2},
    {3, 1, {{0, 0, 0.5f, 0}, {0, 0, 0.25f, 0}, {0.5f, 0, 0, 0.5f}, {0, -0.5f, 0, 0.5f}}, 1, {0.65f, 0.7f}, 2},
    {4, 2, {}, 0, {0.125f, 0.375f}, 2},
    {5, 1, {}, 0, {0.25f, 0.5f}, 2},
    {5, 1, {}, 1, {0.25f, 0.5f}, 2},
    {6, 1, {{2, 0, 0, 0.1f}, {0, -1, 0, 1}}, 0, {0.6f, 0.5f}, 2},
    {7, 2, {{2, 0, 0, 0.1f}, {0, -1, 0, 1}}, 0, {0.35f, 0.625f}, 2},
    // Reflection of the view vector (0.6, 0, 0.8) about the normal (0, 0, 1): (-0.6, 0, 0.8).
    {10, 0, {{3, 0, 4, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0, {-0.6f, 0, 0.8f}, 3},
    {10, 1, {{3, 0, 4, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}, 1, {0.8f, 0, -0.6f}, 3},
    {11,
     1,
     {{0, 0, 0.5f, 0}, {0, 0, 0.25f, 0}, {3, 0, 4, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
     2,
     {-0.6f, 0, 0.8f},
     3},
    {11,
     1,
     {{0, 0, 0.5f, 0}, {0, 0, 0.25f, 0}, {3, 0, 4, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
     1,
     {0.25f + 0.5f, 0.5f + 0.25f},
     2},
};

// Runs the table twice, without skinning and with one weight on an identity bone. That bone
// changes no position or normal, so the same expected values serve both runs.
TEST(VsProgram, TextureEffects) {
    for (const EffectCase& c : kEffects) {
        for (int weights : {0, 1}) {
            // Skinned normals come out in r5.xyz with w unwritten (read as 0), so
            // the 4-component sphere-map products are checked unskinned only.
            if (weights && (c.effect == 2 || c.effect == 3)) continue;
            VsTextDesc d;
            d.effect = c.effect;
            d.uvSets = c.uvSets;
            d.weights = weights;
            VsTextRegisters layout;
            VsTextGenerate(d, 20, false, &layout);
            VsRegisters regs;
            IdentityTransform(regs);
            regs.C(4, 0, 0, 0, 1);
            if (weights) {
                // One weight on an identity bone; the effect registers sit at the top.
                regs.C(layout.bones, 1, 0, 0, 0);
                regs.C(layout.bones + 1, 0, 1, 0, 0);
                regs.C(layout.bones + 2, 0, 0, 1, 0);
            }
            // Effects 4 and 5 have no rows, and 0xFF in the layout stands for no effect registers.
            // The second bound is needed with skinning: the registers then sit at the top, and six
            // rows could run past c255.
            for (int e = 0; e < 6; ++e)
                if (layout.effect != 0xFF && layout.effect + e < 256)
                    regs.C(layout.effect + e, c.rows[e][0], c.rows[e][1], c.rows[e][2], c.rows[e][3]);
            // The normal's w only matters to the effects that take 4-component products (sphere maps).
            regs.V(3, 0, 0, 1, 1);
            // Effects 1 to 3 get a tilted normal; the others keep (0, 0, 1). That is why effects 1
            // and 11 expect different UVs from the same two rows: 0.25 + 0.5 x 0.8 = 0.65 against
            // 0.25 + 0.5 x 1 = 0.75.
            if (c.effect == 1 || c.effect == 2 || c.effect == 3) regs.V(3, 0.6f, 0, 0.8f, 1);
            regs.V(0, 0, 0, 0, 1);
            regs.V(5, 0.25f, 0.5f, 0, 1);
            regs.V(6, 0.125f, 0.375f, 0, 1);
            d.normals = true;
            VsOutput out = RunDesc(d, 20, regs);
            std::string what = "effect " + std::to_string(c.effect) + " uv sets " + std::to_string(c.uvSets) + " oT" +
                               std::to_string(c.texture) + (weights ? " skinned" : "");
            for (int k = 0; k < c.components; ++k)
                EXPECT_NEAR(out.tex[c.texture][k], c.want[k], kTol) << what << " component " << k;
        }
    }
}

TEST(VsProgram, TangentSpaceBump) {
    // Effect 8: the directional light's vector in tangent space to oT2, biased by c5.w.
    VsTextDesc d;
    d.effect = 8;
    d.directional = 1;
    d.normals = true;
    d.uvSets = 1;
    VsRegisters regs;
    IdentityTransform(regs);
    // The w of 0.5 is used both as scale and as bias, bringing components from [-1, 1] to [0, 1]
    // so that they fit a colour.
    regs.C(5, 0, 0.6f, 0.8f, 0.5f);
    regs.V(0, 0, 0, 0, 1);
    regs.V(3, 0, 0, 1, 0);
    regs.V(13, 1, 0, 0, 1);  // tangent along x: binormal = tangent x normal = (0, -1, 0)
    regs.V(5, 0.25f, 0.5f, 0, 1);
    VsOutput out = RunDesc(d, 20, regs);
    // The vector's products with tangent, binormal and normal are 0, -0.6 and 0.8, which become
    // 0.5, 0.2 and 0.9.
    EXPECT_VEC3(out.tex[2], 0.5f, 0.5f - 0.3f, 0.5f + 0.4f, "(L.T, L.B, L.N) x 0.5 + 0.5");
    EXPECT_NEAR(out.tex[0][0], 0.25f, kTol);
    EXPECT_NEAR(out.tex[1][1], 0.5f, kTol);

    // Effect 9 with a point light (no directional), prelit: the attenuated light
    // vector goes to oD1, the vertex colour to oD0, two effect rows to oT2 and oT3.
    d.effect = 9;
    // The description is reused, so normals and the UV set stay on. The directional light must go,
    // or it would keep c5 and push the point light's registers up.
    d.directional = 0;
    d.point = 1;
    d.prelit = true;
    VsTextRegisters layout;
    VsTextGenerate(d, 20, false, &layout);
    // The point light takes c5 to c7, so the effect rows follow at c8, where they are set below.
    ASSERT_EQ(layout.effect, 8);
    regs.C(5, -0.1f, 1, 0.5f, 0);  // attenuation 1 - d/10, bias 0.5
    // The unit vector to the light is (0, 0.6, 0.8), in tangent space (0, -0.6, 0.8). The
    // attenuation 1 - 5/10 halves it, and scale and bias make it (0.5, 0.35, 0.7).
    regs.C(6, 0, 3, 4, 0);         // light at distance 5: attenuation 0.5
    // The two rows lie along the tangent and the normal, so in tangent space they must come out as
    // the plain x and z axes.
    regs.C(8, 1, 0, 0, 0);
    regs.C(9, 0, 0, 1, 0);
    regs.V(4, 0.1f, 0.2f, 0.3f, 0.4f);
    for (int level : {10, 20}) {
        VsOutput o = RunDesc(d, level, regs);
        EXPECT_VEC4(o.diffuse, 0.1f, 0.2f, 0.3f, 0.4f, "vertex colour");
        EXPECT_VEC3(o.specular, 0.5f, 0.5f - 0.15f, 0.5f + 0.2f, "(0, -0.6, 0.8) x 0.5 x 0.5 + 0.5");
        EXPECT_VEC3(o.tex[2], 1, 0, 0, "e0 in tangent space");
        EXPECT_VEC3(o.tex[3], 0, 0, 1, "e1 in tangent space");
    }
}

// Distance is fixed at 2 and density at 0.5, so density x depth is 1 and the results reduce to
// constants that are easy to check.
TEST(VsProgram, ExponentialFog) {
    VsTextDesc d;
    VsRegisters regs;
    IdentityTransform(regs);
    regs.C(3, 0, 0, 1, 0);                 // depth = z
    // 1.442695 is 1 / ln 2: the shader raises 2, not e, to a power, and 2^(-1.442695 x) equals
    // e^(-x).
    regs.C(5, 0.5f * 1.442695f, 0, 0, 1);  // density 0.5
    regs.V(0, 0, 0, 2, 1);
    for (int level : {20, 25}) {
        d.fog = 2;
        EXPECT_NEAR(RunDesc(d, level, regs).fog, std::exp(-1.0f), 1e-5f) << "e^-(density x depth)";
        d.fog = 3;
        // The factor 1.442695 is squared along with the rest: 2^(-2.0814) = 0.23629. It is
        // therefore not e^(-1), which squaring only density x depth would give.
        EXPECT_NEAR(RunDesc(d, level, regs).fog, 0.23629f, 1e-5f) << "2^-((1.442695 x density x depth)^2)";
    }
    // A device that fogs per pixel gets the depth itself.
    d.fog = 1;
    // The depth lies between 0 and 1, so clamping the fog output to that range would not alter it.
    regs.V(0, 0, 0, 0.25f, 1);
    EXPECT_NEAR(RunDesc(d, 20, regs, true).fog, 0.25f, kTol);
}

// A single instruction, put between the version line and a mov to oT0. Components the instruction
// does not write are expected to be 0, because r0 starts out as zero (see the m3x2 and masked mov
// cases).
struct OpCase {
    const char* line;  // reads c0, c1, c2, writes r0
    float want[4];
};

// c0 = (2.5, -4, 0.25, 1), c1 = (0.5, 2, -1, 3), c2 = (1, 1, 1, 1)
const OpCase kOps[] = {
    {"add r0, c0, c1", {3, -2, -0.75f, 4}},
    {"sub r0, c0, c1", {2, -6, 1.25f, -2}},
    {"mul r0, c0, c1", {1.25f, -8, -0.25f, 3}},
    {"mad r0, c0, c1, c2", {2.25f, -7, 0.75f, 4}},
    {"min r0, c0, c1", {0.5f, -4, -1, 1}},
    {"max r0, c0, c1", {2.5f, 2, 0.25f, 3}},
    {"slt r0, c0, c1", {0, 1, 0, 1}},
    {"sge r0, c0, c1", {1, 0, 1, 0}},
    {"dp3 r0, c0, c1", {-7, -7, -7, -7}},
    {"dp4 r0, c0, c1", {-4, -4, -4, -4}},
    {"rcp r0, c0.z", {4, 4, 4, 4}},
    {"rsq r0, c0.y", {0.5f, 0.5f, 0.5f, 0.5f}},  // of the absolute value
    {"exp r0, c1.w", {8, 8, 8, 8}},
    {"log r0, c0.y", {2, 2, 2, 2}},
    {"expp r0, c1.y", {4, 4, 4, 4}},
    {"logp r0, c1.x", {-1, -1, -1, -1}},
    {"frc r0, c0", {0.5f, 0, 0.25f, 0}},
    {"lit r0, c1.wxyz", {1, 3, 2, 1}},  // (3, 0.5, 2, -1): 0.5^-1
    {"dst r0, c0, c1", {1, -8, 0.25f, 3}},
    {"lrp r0, c2, c0, c1", {2.5f, -4, 0.25f, 1}},
    {"abs r0, c0", {2.5f, 4, 0.25f, 1}},
    {"sgn r0, c1.zyxw, c2, c2", {-1, 1, 1, 1}},
    {"nrm r0, c2.xyyw", {0.57735027f, 0.57735027f, 0.57735027f, 0.57735027f}},
    {"pow r0, c0.y, c1.x", {2, 2, 2, 2}},
    {"crs r0.xyz, c0, c1", {3.5f, 2.625f, 7}},
    {"m3x2 r0.xy, c0, c1", {-7, -1.25f, 0, 0}},
    {"mov r0.yw, -c0.x", {0, -2.5f, 0, -2.5f}},
};

TEST(VsProgram, InstructionSemantics) {
    VsRegisters regs;
    regs.C(0, 2.5f, -4, 0.25f, 1);
    regs.C(1, 0.5f, 2, -1, 3);
    regs.C(2, 1, 1, 1, 1);
    for (const OpCase& c : kOps) {
        // The result is read through a texture output, since colours are clamped to [0, 1] and
        // would lose values such as -8.
        std::string text = std::string("vs_2_x\n") + c.line + "\nmov oT0, r0\n";
        VsOutput out;
        std::string why;
        ASSERT_TRUE(RunText(text, regs, &out, &why)) << c.line << ": " << why;
        int mask = 0xF;
        // The prefix test picks out crs, which writes x, y and z only; w is left out of the
        // comparison.
        if (std::string(c.line).rfind("crs", 0) == 0) mask = 0x7;
        for (int k = 0; k < 4; ++k) {
            if (mask & (1 << k)) {
                EXPECT_NEAR(out.tex[0][k], c.want[k], 1e-5f) << c.line << " component " << k;
            }
        }
    }
    VsOutput out;
    std::string why;
    // c1 and c2 hold the values of the table above, not series coefficients, and the result must
    // still be right: the interpreter may not depend on these two operands.
    ASSERT_TRUE(RunText("vs_2_0\nsincos r0.xy, c0.w, c1, c2\nmov oT0, r0\n", regs, &out, &why)) << why;
    EXPECT_NEAR(out.tex[0][0], std::cos(1.0f), kTol);
    EXPECT_NEAR(out.tex[0][1], std::sin(1.0f), kTol);
    // Division by zero gives infinity, as on the device.
    ASSERT_TRUE(RunText("vs_1_1\nrcp oT0, c3.x\n", regs, &out, &why)) << why;
    // c3 is not set in this test, so the division by zero rests on constants starting at 0.
    EXPECT_TRUE(std::isinf(out.tex[0][0]));
    // vs_1_1 expp and logp give the partial results in x, y, z and 1 in w.
    ASSERT_TRUE(RunText("vs_1_1\nexpp oT0, c0.x\nlogp oT1, c1.w\n", regs, &out, &why)) << why;
    // For 2.5 these are 2^2 = 4, 0.5 and 2^2.5 = 5.657.
    EXPECT_VEC4(out.tex[0], 4, 0.5f, std::exp2(2.5f), 1, "2^floor, fraction, 2^x, 1");
    // 3 is 1.5 x 2^1, hence exponent 1 and mantissa 1.5.
    EXPECT_VEC4(out.tex[1], 1, 1.5f, std::log2(3.0f), 1, "exponent, mantissa, log2, 1");
}

// Each constant holds its own number in x and 1 in w. The x read back tells which register was
// addressed; w tells a real c0, with 1, from a read outside the file, which gives 0 in every
// component.
TEST(VsProgram, AddressRegisterRoundingAndRange) {
    VsRegisters regs;
    for (int i = 0; i < 256; ++i)
        regs.C(i, (float)i, 0, 0, 1);
    struct Case {
        const char* text;
        float a;
        float want;
        bool outside;
        const char* why;
    } cases[] = {
        {"vs_1_1\nmov a0.x, v2.x\nmov oT0, c[a0.x + 0]\n", 2.6f, 2, false,
         "vs_1_1 mov truncates toward minus infinity"},
        {"vs_2_0\nmova a0.x, v2.x\nmov oT0, c[a0.x + 0]\n", 2.6f, 3, false, "mova rounds to nearest"},
        {"vs_1_1\nmov a0.x, v2.x\nmov oT0, c[a0.x + 5]\n", -0.4f, 4, false, "floor(-0.4) = -1"},
        {"vs_2_0\nmova a0.x, v2.x\nmov oT0, c[a0.x + 5]\n", -0.4f, 5, false, "round(-0.4) = 0"},
        {"vs_2_0\nmova a0.x, v2.x\nmov oT0, c[a0.x + 10]\n", 250, 0, true, "c260 is outside the file"},
        {"vs_2_0\nmova a0.x, v2.x\nmov oT0, c[a0.x + 10]\n", -11, 0, true, "c-1 is outside the file"},
        {"vs_2_0\nmova a0.x, v2.x\nmov oT0, c[a0.x + 10]\n", 1e30f, 0, true, "a huge index"},
        {"vs_2_0\nmova a0.xy, v2\nmov oT0, c[a0.y + 1]\n", 7, 9, false, "a0.y from v2.y = 8"},
    };
    for (const Case& c : cases) {
        // v2.y is one more than v2.x, so the a0.y case shows that the second component is used: 7
        // + 1 = 8, and c[8 + 1] is c9. The value 1e30 does not fit an int, so the range has to be
        // settled before any conversion.
        regs.V(2, c.a, c.a + 1, 0, 0);
        VsOutput out;
        std::string why;
        ASSERT_TRUE(RunText(c.text, regs, &out, &why)) << why;
        // Exact comparison is fine here, since whole numbers up to 255 have exact float values.
        EXPECT_EQ(out.tex[0][0], c.want) << c.why;
        EXPECT_EQ(out.tex[0][3], c.outside ? 0.0f : 1.0f) << c.why << (c.outside ? ": reads (0, 0, 0, 0)" : "");
    }
}

// Follows one program from tokens to outputs: what it declares, which outputs it reports as
// written, and what the outputs it leaves alone contain after a run.
TEST(VsProgram, DefaultsInputsAndOutputMask) {
    std::vector<DWORD> tokens = AssembleText(
        "vs_2_0\ndcl_position0 v0\ndcl_blendweight0 v1\ndcl_blendindices0 v2\ndcl_texcoord3 v8\n"
        "mov oPos, v0\nmov oT2.xy, v8\nmov oD0, c0\n");
    ASSERT_FALSE(tokens.empty());
    VsProgram* program = VsProgramCreateSized(tokens.data(), tokens.size(), nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(VsProgramVersion(program), 0xFFFE0200u);
    ASSERT_EQ(VsProgramInputCount(program), 4);
    int usage, index, reg;
    // Columns are usage, usage index and register, with usages numbered as in D3DDECLUSAGE:
    // position 0, blend weight 1, blend indices 2, texture coordinate 5. So dcl_texcoord3 v8 reads
    // {5, 3, 8}.
    const int want[4][3] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {5, 3, 8}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(VsProgramInput(program, i, &usage, &index, &reg));
        EXPECT_EQ(usage, want[i][0]) << "input " << i;
        EXPECT_EQ(index, want[i][1]) << "input " << i;
        EXPECT_EQ(reg, want[i][2]) << "input " << i;
    }
    // Indices on either side of the valid range 0 to 3 are answered with false.
    EXPECT_FALSE(VsProgramInput(program, 4, &usage, &index, &reg));
    EXPECT_FALSE(VsProgramInput(program, -1, &usage, &index, &reg));
    // One bit per output written; the texture bits follow each other, so oT2 is the first one
    // shifted by 2.
    EXPECT_EQ(VsProgramOutputMask(program), (unsigned)(VS_OUTPUT_POSITION | VS_OUTPUT_DIFFUSE | (VS_OUTPUT_TEX0 << 2)));

    VsRegisters regs;
    regs.C(0, 2, -1, 0.5f, 1);
    // The two 9s must not show up in oT2: the write mask .xy has to keep them out.
    regs.V(8, 0.5f, 0.25f, 9, 9);
    VsOutput out;
    VsProgramRun(program, regs.inputs, regs.constF, regs.constI, regs.constB, &out);
    EXPECT_VEC4(out.diffuse, 1, 0, 0.5f, 1, "colours clamped to [0, 1]");
    EXPECT_VEC4(out.specular, 0, 0, 0, 0, "unwritten specular is black");
    EXPECT_VEC4(out.tex[2], 0.5f, 0.25f, 0, 1, "unwritten components keep (0, 0, 0, 1)");
    EXPECT_VEC4(out.tex[0], 0, 0, 0, 1, "unwritten texture output");
    EXPECT_EQ(out.fog, 1.0f) << "no fog when oFog is not written";
    EXPECT_EQ(out.psize, 0.0f);
    VsProgramDestroy(program);

    tokens = AssembleText("vs_1_1\nmov oPos, v0\n");
    program = VsProgramCreateSized(tokens.data(), tokens.size(), nullptr);
    // Runs into the same output structure as before, whose diffuse was (1, 0, 0.5, 1). Getting
    // white shows that a run sets the defaults itself and does not depend on what the caller
    // passes in.
    VsProgramRun(program, regs.inputs, regs.constF, regs.constI, regs.constB, &out);
    EXPECT_VEC4(out.diffuse, 1, 1, 1, 1, "unwritten diffuse is white");
    VsProgramDestroy(program);
}

// --- Invalid bytecode -----------------------------------------------------

std::vector<DWORD> ValidStream(const char* text) {
    // The token numbers used for patching count from the version token at 0. If assembly fails the
    // vector is empty, and callers check its size before they index it.
    std::vector<DWORD> tokens = AssembleText(text);
    EXPECT_FALSE(tokens.empty()) << text;
    return tokens;
}

// The patches below address these tokens by number, so a change to the text means renumbering
// them. The m4x4 takes five tokens: a relative operand is followed by an extra one, at 11, that
// names the address register.
const char kValid20[] =
    "vs_2_0\n"
    "dcl_position0 v0\n"            // tokens 1-3
    "mova a0.x, v0.x\n"             // 4-6
    "m4x4 oPos, v0, c[a0.x + 0]\n"  // 7-11
    "mov oD0, c4\n";                // 12-14, end 15

// Starts from a stream that loads, then changes one token at a time, so each refusal can be put
// down to that single change.
TEST(VsProgram, RefusesInvalidBytecode) {
    std::vector<DWORD> base = ValidStream(kValid20);
    // Guards the token numbers in the patch table.
    ASSERT_EQ(base.size(), 16u);
    std::string why;
    // This form gets no length and has to find the end through the end token, so it is used here
    // only on an intact stream.
    VsProgram* program = VsProgramCreate(base.data(), &why);
    ASSERT_NE(program, nullptr) << why;
    VsProgramDestroy(program);

    struct Patch {
        size_t at;
        DWORD value;
        const char* what;
    } patches[] = {
        {0, 0xFFFF0200, "a pixel-shader version"},
        {0, 0xFFFE0300, "shader model 3"},
        {4, 0x0200007F, "an unknown opcode"},
        {4, 0x02000026, "rep counting with something other than an integer constant"},
        {4, 0x02000027, "endrep without rep"},
        {4, 0x0200001C, "ret (subroutines are not supported)"},
        {4, 0x0300002E, "an instruction length that does not match"},
        {4, 0x1200002E, "a predicated instruction"},
        {4, 0x0201002E, "instruction controls on mova"},
        {5, 0x30010000, "a destination token without its parameter bit"},
        {5, 0xB0000000, "an empty write mask"},
        {5, 0x801F0028, "temporary r40 in vs_2_0"},
        {5, 0xA00F0001, "a constant as destination"},
        {5, 0xB01F0000 | (1u << 20), "a saturated destination"},
        {6, 0x90000014, "input v20"},
        {6, 0x92000000, "a bias source modifier"},
        {6, 0x80002000, "relative addressing of a temporary"},
        {11, 0x80000000, "a relative address through r0"},
        {9, 0xA0E4012C, "constant c300"},
        {2, 0x80000014, "an unknown declaration usage"},
        {3, 0x800F0000, "a declaration of a temporary"},
        {14, 0x0000FFFF, "an instruction cut short by the end token"},
    };
    for (const Patch& p : patches) {
        // A fresh copy for each patch, so that changes do not add up.
        std::vector<DWORD> t = base;
        t[p.at] = p.value;
        VsProgram* bad = VsProgramCreateSized(t.data(), t.size(), &why);
        EXPECT_EQ(bad, nullptr) << p.what;
        EXPECT_FALSE(why.empty()) << p.what;
        // In every passing round this gets a null pointer, so VsProgramDestroy has to accept one.
        VsProgramDestroy(bad);
    }

    // Every cut of the stream short of its end token is refused.
    for (size_t n = 0; n < base.size(); ++n)
        EXPECT_EQ(VsProgramCreateSized(base.data(), n, &why), nullptr) << "stream cut to " << n << " tokens";
    EXPECT_EQ(VsProgramCreate(nullptr, &why), nullptr);

    // A comment longer than what is left of the stream.
    std::vector<DWORD> t = base;
    // A comment token has 0xFFFE in its low half and its length in the bits above: here 0x7FFF, or
    // 32767 tokens, in a stream of 17.
    t.insert(t.begin() + 1, 0x7FFFFFFE);
    EXPECT_EQ(VsProgramCreateSized(t.data(), t.size(), &why), nullptr) << "comment past the end";
    // A comment that fits is skipped.
    t = base;
    // Length 2, so exactly the two tokens after it are skipped. They hold no valid instruction and
    // would be refused if they were read as code.
    t.insert(t.begin() + 1, {0x0002FFFE, 0x12345678, 0x9ABCDEF0});
    program = VsProgramCreateSized(t.data(), t.size(), &why);
    EXPECT_NE(program, nullptr) << why;
    VsProgramDestroy(program);

    // Matrix rows past the last constant, and a0 components other than x in vs_1_1.
    std::vector<DWORD> m = ValidStream("vs_1_1\nm4x4 oPos, v0, c[0]\n");
    // Token 4 is the matrix operand. The instruction names only its first register and reads four
    // in a row, so checking the named register, a valid c254, is not enough.
    m[4] = 0xA0E400FE;  // c254: rows c254..c257
    EXPECT_EQ(VsProgramCreateSized(m.data(), m.size(), &why), nullptr) << "m4x4 rows past c255";
    std::vector<DWORD> a = ValidStream("vs_1_1\nmov a0.x, v2.x\n");
    // Token 2 is the destination; the 3 in bits 16 to 19 is a write mask of x and y.
    a[2] = 0xB0030000;  // a0.xy
    EXPECT_EQ(VsProgramCreateSized(a.data(), a.size(), &why), nullptr) << "a0.y in vs_1_1";
}

// Random damage to a valid stream is either refused or runs without reading
// outside its registers (checked under the address sanitizer).
TEST(VsProgram, DamagedStreamsNeverCrash) {
    // The undamaged stream already works at the edges: r31, v15, c255, and a relative read far
    // outside the constants. Small changes are thus likely to step over a limit.
    std::vector<DWORD> base = ValidStream(
        "vs_2_x\ndcl_position0 v0\ndcl_blendindices0 v2\nmova a0.xy, v2\n"
        "m4x3 r3.xyz, v0, c[a0.y + 200]\nmov r3.w, v0.w\nm4x4 oPos, r3, c[0]\n"
        "dp4 oFog, r3, c[3]\nexpp r0.w, r0.w\nmov oT7.xy, v15\nmad oD1, r31, c[255].x, -v0\n");
    VsRegisters regs;
    // a0.y becomes 300, so the m4x3 addresses c500 to c502, beyond the 256 constants, even before
    // any damage.
    regs.V(2, 250, 300, 0, 0);
    // A fixed start value gives the same 3000 streams on each run, so a failure can be repeated.
    unsigned state = 777;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<DWORD> t = base;
        int changes = 1 + (int)(next() % 3);
        for (int k = 0; k < changes; ++k) {
            // Token 0 is spared: a broken version would be refused at once and test nothing
            // further. The end token can be hit.
            size_t at = 1 + next() % (t.size() - 1);
            // Three kinds of damage: one flipped bit, a wholly random token, and a new low half of
            // at most 0x7FF under the old upper half. The last often keeps an operand plausible
            // and changes just its register number.
            switch (next() % 3) {
            case 0: t[at] ^= 1u << (next() % 32); break;
            case 1: t[at] = next(); break;
            default: t[at] = (t[at] & 0xFFFF0000u) | (next() & 0x7FF); break;
            }
        }
        VsProgram* program = VsProgramCreateSized(t.data(), t.size(), nullptr);
        if (!program) continue;
        ++accepted;
        VsOutput out;
        // The outputs are not compared, as a damaged program has no known result; what counts is
        // that the run ends without a bad access.
        VsProgramRun(program, regs.inputs, regs.constF, regs.constI, regs.constB, &out);
        VsProgramDestroy(program);
    }
    // If all streams were refused, the interpreter itself would not have been tested at all.
    EXPECT_GT(accepted, 0) << "some harmless changes (such as a swizzle) still load";
}

}  // namespace

namespace {

// Loops and conditionals, with the counts worked out by hand.
TEST(VsProgram, FlowControl) {
    VsRegisters regs;
    regs.constI[0][0] = 3;                                                 // rep 3 times
    // An integer constant gives a loop its count in x, the start of aL in y and its step in z; rep
    // uses the count alone.
    regs.constI[1][0] = 4, regs.constI[1][1] = 10, regs.constI[1][2] = 2;  // aL = 10, 12, 14, 16
    regs.constI[2][0] = 0;                                                 // a loop that does not run
    for (int i = 0; i < 20; ++i)
        regs.C(i, (float)i, 0, 0, 0);
    // Adding c100 adds 1, so r0.x counts how often a loop body ran.
    regs.C(100, 1, 0, 0, 0);
    // b0 is left unset and serves as the false condition.
    regs.constB[1] = TRUE;
    struct Case {
        const char* text;
        float want;
        const char* why;
    } cases[] = {
        {"vs_2_0\nmov r0, c0\nrep i0\nadd r0, r0, c100\nendrep\nmov oT0, r0\n", 3, "rep i0 runs 3 times"},
        {"vs_2_0\nmov r0, c0\nloop aL, i1\nadd r0, r0, c[aL + 0]\nendloop\nmov oT0, r0\n", 52,
         "10 + 12 + 14 + 16 through aL"},
        {"vs_2_0\nmov r0, c0\nrep i0\nrep i0\nadd r0, r0, c100\nendrep\nendrep\nmov oT0, r0\n", 9, "nested: 3 x 3"},
        {"vs_2_0\nmov r0, c0\nrep i2\nadd r0, r0, c100\nendrep\nmov oT0, r0\n", 0, "a count of 0 skips the body"},
        {"vs_2_0\nmov r0, c5\nif b1\nmov r0, c6\nelse\nmov r0, c7\nendif\nmov oT0, r0\n", 6, "b1 true: the if branch"},
        {"vs_2_0\nmov r0, c5\nif b0\nmov r0, c6\nelse\nmov r0, c7\nendif\nmov oT0, r0\n", 7,
         "b0 false: the else branch"},
        {"vs_2_0\nmov r0, c5\nif b0\nmov r0, c6\nendif\nmov oT0, r0\n", 5, "b0 false without else"},
        {"vs_2_x\nmov r0, c0\nrep i0\nadd r0, r0, c100\nbreak_ge r0.x, c2.x\nendrep\nmov oT0, r0\n", 2,
         "break_ge leaves after the second round"},
        {"vs_2_x\nmov r0, c0\nloop aL, i1\nif_eq c[aL + 0].x, c12.x\nbreak\nendif\nadd r0, r0, c[aL + 0]\nendloop\n"
         "mov oT0, r0\n",
         10, "break inside an if: only aL = 10 is added"},
        {"vs_2_0\ndefi i3, 2, 0, 0, 0\nmov r0, c0\nrep i3\nadd r0, r0, c100\nendrep\nmov oT0, r0\n", 2,
         "defi takes the place of the given i3"},
        {"vs_2_0\ndefb b1, false\nmov r0, c5\nif b1\nmov r0, c6\nendif\nmov oT0, r0\n", 5, "defb false"},
    };
    for (const Case& c : cases) {
        VsOutput out;
        std::string why;
        ASSERT_TRUE(RunText(c.text, regs, &out, &why)) << c.why << ": " << why;
        EXPECT_EQ(out.tex[0][0], c.want) << c.why;
    }

    // Loops that would run for billions of rounds stop after 65536 instructions.
    regs.constI[0][0] = 255;
    VsOutput out;
    std::string why;
    ASSERT_TRUE(
        RunText("vs_2_0\nmov r0, c0\nrep i0\nrep i0\nrep i0\nrep i0\nadd r0, r0, c100\nendrep\nendrep\n"
                "endrep\nendrep\nmov oT0, r0\n",
                regs, &out, &why))
        << why;
    EXPECT_LT(out.tex[0][0], 65536.0f) << "stopped by the instruction budget";
    EXPECT_EQ(out.tex[0][3], 1.0f) << "oT0 never written: the default stays";
}

// The faults are put in as tokens after assembly, so it is the loader that has to find them.
TEST(VsProgram, RefusesBrokenFlowControl) {
    // The token at patchAt is replaced by value. The last case puts 7 in the comparison field,
    // bits 16 to 18, where only 1 to 6 name a comparison.
    struct Case {
        const char* text;
        size_t patchAt;
        DWORD value;
        const char* what;
    } cases[] = {
        {"vs_2_0\nrep i0\nendrep\n", 3, 0x0000FFFF, "rep without endrep"},
        {"vs_2_0\nrep i0\nendrep\n", 2, 0xA0E40000, "rep counting on a float constant"},
        {"vs_1_1\nmov oPos, v0\n", 1, 0x00000026, "rep in vs_1_1"},
        {"vs_2_0\nif b0\nendif\n", 1, 0x0000002B, "endif closing nothing"},
        {"vs_2_x\nrep i0\nbreak_gt r0.x, r1.x\nendrep\n", 3, 0x0207002D, "an unknown comparison"},
    };
    for (const Case& c : cases) {
        std::vector<DWORD> t = AssembleText(c.text);
        // Keeps the write below inside the vector, and also catches a text that failed to assemble
        // and came back empty.
        ASSERT_GT(t.size(), c.patchAt) << c.what;
        t[c.patchAt] = c.value;
        std::string why;
        EXPECT_EQ(VsProgramCreateSized(t.data(), t.size(), &why), nullptr) << c.what;
    }
}

}  // namespace
