/*
 * Turns a 32-bit shader descriptor into Direct3D 9 vertex-shader assembly and then into a shader
 * object. RwD3D9VSSetUpFromCaps must run first: it fills the global state that fixes shader level,
 * constant limit and fog style, and while the level is zero no text is produced.
 * RwD3D9VSGenerateText assigns constant registers, then emits declarations, position and normal,
 * fog, colour and texture coordinates, with pos and nrm naming the registers that hold the current
 * position and normal. c[0] to c[3] hold the transform and lighting starts at c[4], a layout
 * rw_d3d9_vs_lights.cpp has to match.
 */
#include "engine/world/d3d9/rw_d3d9_vs_generator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/d3d9/d3d9_binding.h"
#include "platform/d3dx9/d3dx9.h"

// Zero until set-up, which equals rwD3D9VSLEVELNONE, so generating before then returns no text.
RwD3D9VSGeneratorState RwD3D9VSGenerator;

namespace {

// Room for the text of any descriptor: fifteen lights of every kind with
// skinning, morphing and the longest effect stay well below it.
constexpr size_t kTextCapacity = 16384;

RwUInt32 g_assemblies = 0;

// Indexed by a count from 0 to 4: three lights or bones select "xyz".
const char* const kMasks[] = {"", "x", "xy", "xyz", "xyzw"};
const char kComponents[] = {'x', 'y', 'z', 'w'};
// Spreads one lane of r6 over three components, so a light's scalar factor can multiply its rgb.
const char* const kReplicates[] = {"xxx", "yyy", "zzz", "www"};

// Appends printf-formatted lines to a fixed buffer; an overflow is remembered
// and makes the whole text invalid.
struct TextWriter {
    char* text;
    size_t capacity;
    // Characters written so far, without the terminator; the next line starts here, over the old
    // terminator.
    size_t length;
    bool overflow;

    // The implicit this is argument 1, so the attribute counts the format as 2 and its values from
    // 3.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (overflow) return;
        va_list args;
        va_start(args, format);
        int n = std::vsnprintf(text + length, capacity - length, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted to write, and the terminator needs one character
        // more. "vs_1_1\n" has 7 characters: it fits a capacity of 8 and overflows one of 7.
        if (n < 0 || (size_t)n >= capacity - length) {
            overflow = true;
            return;
        }
        length += (size_t)n;
    }
};

// Effects whose texture or tangent code reads the normal. With any other effect and no lights the
// normal is dropped from the shader, even if the descriptor has one.
bool EffectUsesNormals(RwUInt32 effect) {
    return effect == 1 || effect == 2 || effect == 3 || effect == 8 || effect == 9 || effect == 10 || effect == 11;
}

// Point and spot lights share one extra register per four lights, rounded up: 4 lights need 1, 5
// need 2, none need 0.
RwUInt32 Groups(RwUInt32 lights) { return (lights + 3) / 4; }

// Adds the colour terms of one group of lights. colourBase is the colour
// register of the group's first light, stride the registers between lights.
void ColourTerms(TextWriter& w, RwUInt32 count, RwUInt32 colourBase, RwUInt32 stride, bool lastGroup,
                 bool materialColor) {
    // Sums into r11. The very last light of the shader can write oD0 directly and save an
    // instruction, but with a material colour the sum must stay in r11 for the final multiply.
    // That direct form also writes alpha, so a light colour's w has to be 0 to leave r11's alpha
    // unchanged.
    for (RwUInt32 k = 0; k < count; ++k) {
        RwUInt32 colour = colourBase + k * stride;
        if (lastGroup && k + 1 == count && !materialColor)
            w.Line("mad oD0, c[%d], r6.%c, r11\n", (int)colour, kComponents[k]);
        else
            w.Line("mad r11.xyz, c[%d].xyz, r6.%s, r11.xyz\n", (int)colour, kReplicates[k]);
    }
}

}  // namespace

void RwD3D9VSSetUpFromCaps(D3DCAPS9* caps) {
    std::memset(&RwD3D9VSGenerator, 0, sizeof(RwD3D9VSGenerator));
    // These sizes must agree with the offsets from E that RwD3D9VSGenerateText uses: effect 11
    // reads E to E + 5, hence 6 registers. Codes not set here stay 0 and get no effect register.
    for (RwUInt32 code : {1u, 2u, 6u, 7u, 9u})
        RwD3D9VSGenerator.effectConstants[code] = 2;
    RwD3D9VSGenerator.effectConstants[3] = 4;
    RwD3D9VSGenerator.effectConstants[10] = 4;
    RwD3D9VSGenerator.effectConstants[11] = 6;
    if (caps == nullptr) return;

    RwUInt32 major = (caps->VertexShaderVersion >> 8) & 0xFF;
    // A vertex-shader version has 0xFFFE in its high word and the major number in bits 8 to 15, so
    // 0xFFFE0101 is major 1. Anything else leaves the level at none.
    if ((caps->VertexShaderVersion & 0xFFFF0000u) != 0xFFFE0000u || major < 1) return;
    // Devices of major version 3 are still given vs_2_x text; there is no vs_3_0 output.
    if (major >= 3) {
        RwD3D9VSGenerator.level = rwD3D9VSLEVEL2X;
    } else if (major == 2) {
        RwD3D9VSGenerator.level = caps->VS20Caps.DynamicFlowControlDepth >= 1 ? rwD3D9VSLEVEL2X : rwD3D9VSLEVEL20;
    } else {
        RwD3D9VSGenerator.level = rwD3D9VSLEVEL11;
        // vs_1_x hardware reads no normalised declaration types.
        caps->DeclTypes &= ~(RwUInt32)(D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N | D3DDTCAPS_USHORT2N |
                                       D3DDTCAPS_USHORT4N);
    }
    // Capped at 256 because register numbers are stored in single bytes, and skinned effects are
    // placed back from this end.
    RwD3D9VSGenerator.usableConstants = caps->MaxVertexShaderConst < 256 ? caps->MaxVertexShaderConst : 256;
    RwD3D9VSGenerator.pixelFog = (caps->RasterCaps & D3DPRASTERCAPS_WFOG) != 0;
}

RwUInt32 RwD3D9VSDescGetNumConstants(RwD3D9VSDesc desc) {
    RwUInt32 points = RwD3D9VSDescPoints(desc);
    RwUInt32 spots = RwD3D9VSDescSpots(desc);
    // The 5 are the four transform registers and the ambient one. Two directional and five point
    // lights give 5 + 4 + 2 + 10 = 21. Bone registers are not included, so a caller that skins has
    // to add them.
    RwUInt32 n = 5 + 2 * RwD3D9VSDescDirectionals(desc) + Groups(points) + 2 * points + Groups(spots) + 4 * spots;
    if (RwD3D9VSDescMaterialColor(desc)) n += 1;
    if (RwD3D9VSDescFog(desc) != rwD3D9VSFOGNONE) n += 1;
    n += RwD3D9VSGenerator.effectConstants[RwD3D9VSDescEffect(desc)];
    if (RwD3D9VSDescMorph(desc)) n += 1;
    return n;
}

size_t RwD3D9VSGenerateText(RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record, char* text, size_t capacity) {
    const RwD3D9VSGeneratorState& gen = RwD3D9VSGenerator;
    // The fill value is a byte, so each field starts as "no register" and keeps that unless it is
    // assigned below. The record is filled in before the early returns.
    std::memset(record, rwD3D9VSNOREGISTER, sizeof(*record));

    const RwUInt32 dirs = RwD3D9VSDescDirectionals(desc);
    const RwUInt32 points = RwD3D9VSDescPoints(desc);
    const RwUInt32 spots = RwD3D9VSDescSpots(desc);
    const RwUInt32 uvSets = RwD3D9VSDescUVSets(desc);
    const bool morph = RwD3D9VSDescMorph(desc);
    const RwUInt32 weights = RwD3D9VSDescWeights(desc);
    const bool skin = weights != 0;
    const bool prelit = RwD3D9VSDescPrelit(desc);
    const bool normalise = RwD3D9VSDescNormalise(desc);
    const bool materialColor = RwD3D9VSDescMaterialColor(desc);
    const RwUInt32 fog = RwD3D9VSDescFog(desc);
    const RwUInt32 effect = RwD3D9VSDescEffect(desc);
    const RwUInt32 effectCount = gen.effectConstants[effect];
    const bool anyLight = dirs + points + spots != 0;
    // Declaring normals that nothing reads would cost instructions for morphing and skinning, so
    // they need a light or an effect that uses them.
    const bool normals = RwD3D9VSDescNormals(desc) && (anyLight || EffectUsesNormals(effect));
    // Tangents imply normals. The tangent code relies on this, because the bone matrix in r8 to
    // r10 is summed just when normals are skinned.
    const bool tangents = normals && (effect == 8 || effect == 9);

    // Register allocation: lights first, then the per-object registers.
    RwUInt32 r = 5 + 2 * dirs;
    RwUInt32 pointBase = 0, spotBase = 0;
    if (points != 0) {
        // With two directional lights and one point light, pointBase is 9: c[9] holds the group's
        // inverse radius, c[10] the position, c[11] the colour, and the next free register is 12.
        pointBase = r;
        r += Groups(points) + 2 * points;
    }
    if (spots != 0) {
        spotBase = r;
        r += Groups(spots) + 4 * spots;
    }
    if (materialColor) record->materialColor = (RwUInt8)r++;
    if (fog != rwD3D9VSFOGNONE && !gen.pixelFog) record->fog = (RwUInt8)r++;
    if (morph) record->morph = (RwUInt8)r++;
    if (skin) record->bones = (RwUInt8)r;
    if (effectCount != 0) {
        if (!skin) {
            record->effect = (RwUInt8)r;
            r += effectCount;
        } else {
            // The bones run upwards from B for a length the generator does not know, so a skinned
            // shader's effect constants sit at the top of the register file: with 256 usable
            // registers and 2 for the effect, at 254.
            record->effect = (RwUInt8)(gen.usableConstants - effectCount);
        }
    }
    const int M = record->morph, F = record->fog, MAT = record->materialColor, E = record->effect, B = record->bones;

    // Even the empty string needs one character of room.
    if (capacity == 0) return 0;
    text[0] = '\0';
    TextWriter w{text, capacity, 0, false};
    switch (gen.level) {
    case rwD3D9VSLEVEL11: w.Line("vs_1_1\n"); break;
    case rwD3D9VSLEVEL20: w.Line("vs_2_0\n"); break;
    case rwD3D9VSLEVEL2X: w.Line("vs_2_x\n"); break;
    default: return 0;
    }
    const bool level11 = gen.level == rwD3D9VSLEVEL11;

    // Declarations.
    w.Line("dcl_position0 v0\n");
    if (skin) {
        // With a single bone the position is used unweighted, so no weight stream is declared.
        if (weights != 1) w.Line("dcl_blendweight0 v1\n");
        w.Line("dcl_blendindices0 v2\n");
    }
    if (prelit) w.Line("dcl_color0 v4\n");
    if (normals) w.Line("dcl_normal0 v3\n");
    if (tangents) w.Line("dcl_tangent0 v13\n");
    // Effects that use one UV set declare just that set, the first in v5 or the second in v6. The
    // default, which also takes effects 8 and 9, declares all sets from v5 upwards.
    switch (effect) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
    case 10:
    case 11:
        if (uvSets >= 1) w.Line("dcl_texcoord0 v5\n");
        break;
    case 4:
    case 7:
        if (uvSets >= 2) w.Line("dcl_texcoord1 v6\n");
        break;
    default:
        for (RwUInt32 i = 0; i < uvSets; ++i)
            w.Line("dcl_texcoord%u v%u\n", i, 5 + i);
        break;
    }
    if (morph) {
        w.Line("dcl_position1 v14\n");
        if (normals) w.Line("dcl_normal1 v15\n");
    }

    // Position and normal.
    const char* pos = "v0";
    const char* nrm = "v3";
    // Without morphing or skinning the input goes straight to clip space, and pos and nrm go on
    // naming the input registers.
    if (!morph && !skin) {
        w.Line("m4x4 oPos.xyzw, v0, c[0]\n");
    } else {
        if (morph && !skin) {
            // The morph register's x weights the first shape and y the second. The normal is
            // blended with the same pair, so it needs normalising if unit length matters.
            w.Line("mul r3, v0, c[%d].x\n", M);
            w.Line("mad r3, v14, c[%d].y, r3\n", M);
            if (normals) {
                w.Line("mul r5, v3, c[%d].x\n", M);
                w.Line("mad r5, v15, c[%d].y, r5\n", M);
            }
        }
        if (morph && skin) {
            // When skinning follows, the morphed values go to r2 and r4, since skinning writes its
            // results to r3 and r5.
            w.Line("mul r2, v0, c[%d].x\n", M);
            w.Line("mad r2, v14, c[%d].y, r2\n", M);
            pos = "r2";
            if (normals) {
                w.Line("mul r4, v3, c[%d].x\n", M);
                w.Line("mad r4, v15, c[%d].y, r4\n", M);
                nrm = "r4";
            }
        }
        if (skin && weights == 1) {
            // The index from v2 is added to B unscaled while a bone takes 3 registers, so the
            // vertex data must hold register offsets: 12 for bone 4.
            w.Line(level11 ? "mov a0.x, v2.x\n" : "mova a0.x, v2.x\n");
            w.Line("m4x3 r3.xyz, %s, c[a0.x + %d]\n", pos, B);
            if (normals) w.Line("m3x3 r5.xyz, %s, c[a0.x + %d]\n", nrm, B);
        } else if (skin && normals) {
            // The weighted bone matrix is summed in r8, r9, r10.
            if (!level11) w.Line("mova a0.%s, v2\n", kMasks[weights]);
            for (RwUInt32 k = 0; k < weights; ++k) {
                const char c = kComponents[k];
                if (level11) {
                    w.Line("mov a0.x, v2.%c\n", c);
                    if (k == 0) {
                        w.Line("mul r8, v1.%c, c[a0.x + %d]\n", c, B);
                        w.Line("mul r9, v1.%c, c[a0.x + %d]\n", c, B + 1);
                        w.Line("mul r10, v1.%c, c[a0.x + %d]\n", c, B + 2);
                    } else {
                        w.Line("mad r8, v1.%c, c[a0.x + %d], r8\n", c, B);
                        w.Line("mad r9, v1.%c, c[a0.x + %d], r9\n", c, B + 1);
                        w.Line("mad r10, v1.%c, c[a0.x + %d], r10\n", c, B + 2);
                    }
                } else if (k == 0) {
                    w.Line("mul r8, v1.%c, c[a0.%c + %d]\n", c, c, B);
                    w.Line("mul r9, v1.%c, c[a0.%c + %d]\n", c, c, B + 1);
                    w.Line("mul r10, v1.%c, c[a0.%c + %d]\n", c, c, B + 2);
                } else {
                    w.Line("mad r8, v1.%c, c[a0.%c + %d], r8\n", c, c, B);
                    w.Line("mad r9, v1.%c, c[a0.%c + %d], r9\n", c, c, B + 1);
                    w.Line("mad r10, v1.%c, c[a0.%c + %d], r10\n", c, c, B + 2);
                }
            }
            // Position and normal share the one summed matrix, which is cheaper than transforming
            // both by each bone. The tangent code reuses r8 to r10, so nothing in between may
            // overwrite them.
            w.Line("m4x3 r3.xyz, %s, r8\n", pos);
            w.Line("m3x3 r5.xyz, %s, r8\n", nrm);
        } else if (skin) {
            // With no normal to transform, the position is taken through each bone in turn and the
            // weighted results are summed in r3; r5 is free as a scratch register.
            if (!level11) w.Line("mova a0.%s, v2\n", kMasks[weights]);
            for (RwUInt32 k = 0; k < weights; ++k) {
                const char c = kComponents[k];
                if (level11) {
                    w.Line("mov a0.x, v2.%c\n", c);
                    w.Line("m4x3 r5.xyz, %s, c[a0.x + %d]\n", pos, B);
                } else {
                    w.Line("m4x3 r5.xyz, %s, c[a0.%c + %d]\n", pos, c, B);
                }
                if (k == 0)
                    w.Line("mul r3.xyz, v1.%c, r5.xyz\n", c);
                else
                    w.Line("mad r3.xyz, v1.%c, r5.xyz, r3.xyz\n", c);
            }
        }
        pos = "r3";
        if (normals) nrm = "r5";
        // m4x3 writes just x, y and z, so w has to come from the input before the four-component
        // transform reads r3.
        w.Line("mov r3.w, v0.w\n");
        w.Line("m4x4 oPos.xyzw, r3, c[0]\n");
        // The skinned normal has only x, y and z; effects that take it as four
        // components read its w, which is the unskinned normal's w.
        if (skin && normals && !normalise && (effect == 2 || effect == 3)) w.Line("mov r5.w, v3.w\n");
    }

    // Fog.
    if (fog != rwD3D9VSFOGNONE) {
        if (gen.pixelFog) {
            // A dot product with c[3] is the w of the clip position. On a device with W fog it is
            // passed on as it is, and the fog register stays unassigned.
            w.Line("dp4 oFog, %s, c[3]\n", pos);
        } else {
            w.Line("dp4 r0.w, %s, c[3]\n", pos);
            if (fog == rwD3D9VSFOGLINEAR) {
                w.Line("mad oFog, r0.w, c[%d].x, c[%d].y\n", F, F);
            } else {
                // The factor is 1 / 2^(w * x), with the exponent squared for EXP2. If w * x is 2,
                // EXP gives 1/4 and EXP2 gives 1/16.
                w.Line("mul r0.w, r0.w, c[%d].x\n", F);
                if (fog == rwD3D9VSFOGEXP2) w.Line("mul r0.w, r0.w, r0.w\n");
                // vs_1_1's expp leaves 1 in w and the power of two in z.
                if (level11) {
                    w.Line("expp r0.z, r0.w\n");
                    w.Line("rcp oFog, r0.z\n");
                } else {
                    w.Line("expp r0.w, r0.w\n");
                    w.Line("rcp oFog, r0.w\n");
                }
            }
        }
    }

    // Normalisation.
    if (normals && normalise) {
        // r5.w holds the reciprocal length while nrm may still name v3; only after the multiply
        // does r5 become the current normal.
        w.Line("dp3 r5.w, %s, %s\n", nrm, nrm);
        w.Line("rsq r5.w, r5.w\n");
        w.Line("mul r5.xyz, %s, r5.w\n", nrm);
        nrm = "r5";
    }

    if (!tangents) {
        // Vertex colour.
        if (!anyLight || !normals) {
            // c[4] carries alpha too: the light writer sets its w to 0 for prelit objects and 1
            // otherwise, so the sum gives the vertex alpha or 1.
            if (!materialColor) {
                w.Line(prelit ? "add oD0, v4, c[4]\n" : "mov oD0, c[4]\n");
            } else {
                w.Line(prelit ? "add r11, v4, c[4]\n" : "mov r11, c[4]\n");
                w.Line("mul oD0, r11, c[%d]\n", MAT);
            }
        } else {
            w.Line(prelit ? "add r11, v4, c[4]\n" : "mov r11, c[4]\n");
            for (RwUInt32 first = 0; first < dirs; first += 4) {
                // Up to four dot products are packed into r6 so that one max clamps them together.
                // With five lights the second group has n = 1, direction c[13] and colour c[14].
                RwUInt32 n = dirs - first < 4 ? dirs - first : 4;
                for (RwUInt32 k = 0; k < n; ++k)
                    w.Line("dp3 r6.%c, c[%d], %s\n", kComponents[k], (int)(5 + 2 * (first + k)), nrm);
                // The stored direction points the way the light travels, so a lit face has a
                // negative dot product. c[5].w serves as the zero, which the first light's
                // direction register must supply.
                w.Line("max r6.%s, c[5].w, -r6.%s\n", kMasks[n], kMasks[n]);
                ColourTerms(w, n, 6 + 2 * first, 2, first + n == dirs && points == 0 && spots == 0, materialColor);
            }
            RwUInt32 g = pointBase;
            for (RwUInt32 first = 0; first < points; first += 4) {
                RwUInt32 n = points - first < 4 ? points - first : 4;
                const char* m = kMasks[n];
                for (RwUInt32 k = 0; k < n; ++k) {
                    const char c = kComponents[k];
                    // r7 runs from the light to the vertex and stays unnormalised: r6 becomes
                    // minus the distance times the cosine, and r1 the reciprocal distance.
                    w.Line("add r7.xyz, -c[%d].xyz, %s.xyz\n", (int)(g + 1 + 2 * k), pos);
                    w.Line("dp3 r1.%c, r7, r7\n", c);
                    w.Line("rsq r1.%c, r1.%c\n", c, c);
                    w.Line("dp3 r6.%c, %s, r7\n", c, nrm);
                }
                // Together these four lines give cosine * (1 - d/R) with no division. For R = 10
                // and d = 4, r8 is 0.25 - 0.1 = 0.15 and r6 is 4 * cosine, product 0.6 * cosine.
                // Beyond the radius the max picks 1/R and the result is 0.
                w.Line("max r8.%s, c[%d].%s, r1.%s\n", m, (int)g, m, m);
                w.Line("max r6.%s, c[%d].wwww, -r6.%s\n", m, (int)(g + 1), m);
                w.Line("add r8.%s, -c[%d].%s, r8.%s\n", m, (int)g, m, m);
                w.Line("mul r6.%s, r6.%s, r8.%s\n", m, m, m);
                ColourTerms(w, n, g + 2, 2, first + n == points && spots == 0, materialColor);
                g += 1 + 2 * n;
            }
            g = spotBase;
            for (RwUInt32 first = 0; first < spots; first += 4) {
                RwUInt32 n = spots - first < 4 ? spots - first : 4;
                const char* m = kMasks[n];
                for (RwUInt32 k = 0; k < n; ++k) {
                    const char c = kComponents[k];
                    const int light = (int)(g + 1 + 4 * k);
                    w.Line("add r7.xyz, -c[%d].xyz, %s.xyz\n", light, pos);
                    w.Line("dp3 r1.%c, r7, r7\n", c);
                    w.Line("rsq r1.%c, r1.%c\n", c, c);
                    w.Line("dp3 r6.%c, %s, r7\n", c, nrm);
                    w.Line("mul r7.xyz, r7.xyz, r1.%c\n", c);
                    // The cosine of the angle off the spot's axis, turned into a cone factor by
                    // the scale and bias in the light's third register. r7 must be normalised
                    // first, but r6 already took its dot product with the unnormalised vector, as
                    // the falloff needs.
                    w.Line("dp3 r7.w, r7, c[%d]\n", light + 1);
                    w.Line("mad r9.%c, r7.w, c[%d].x, c[%d].y\n", c, light + 2, light + 2);
                }
                w.Line("max r8.%s, c[%d].%s, r1.%s\n", m, (int)g, m, m);
                w.Line("max r9.%s, c[%d].wwww, r9.%s\n", m, (int)(g + 1), m);
                // A hard-edged spot's factor rises by a thousand per unit of
                // cosine: capped at 1 (the w of the first light's cone register)
                // it stays a cone edge instead of over-lighting the whole cone.
                w.Line("min r9.%s, r9.%s, c[%d].wwww\n", m, m, (int)(g + 3));
                w.Line("max r6.%s, c[%d].wwww, -r6.%s\n", m, (int)(g + 1), m);
                w.Line("add r8.%s, -c[%d].%s, r8.%s\n", m, (int)g, m, m);
                w.Line("mul r6.%s, r6.%s, r8.%s\n", m, m, m);
                w.Line("mul r6.%s, r6.%s, r9.%s\n", m, m, m);
                ColourTerms(w, n, g + 4, 4, first + n == spots, materialColor);
                g += 1 + 4 * n;
            }
            // Material colour scales the whole sum, ambient and prelit colours included, so it has
            // to come last.
            if (materialColor) w.Line("mul oD0, r11, c[%d]\n", MAT);
        }

        // Texture coordinates.
        auto bump = [&]() {
            // The normal's dot products with two effect rows shift a second copy of the UVs. r9 is
            // free to use here because the spot lights are finished with it.
            w.Line("dp3 r9.x, %s, c[%d]\n", nrm, E);
            w.Line("dp3 r9.y, %s, c[%d]\n", nrm, E + 1);
            w.Line("mov oT0.xy, v5\n");
            w.Line("add oT1.xy, r9.xy, v5.xy\n");
        };
        auto reflect = [&](int eye) {
            // Mirrors the unit vector to the eye, V, about the normal N as 2(N.V)N - V. For N =
            // (0, 0, 1) and V = (0.6, 0, 0.8) the result is (-0.6, 0, 0.8). It is left in r7,
            // which the callers read with dp3.
            w.Line("add r7.xyz, c[%d].xyz, -%s.xyz\n", eye, pos);
            w.Line("dp3 r7.w, r7, r7\n");
            w.Line("rsq r7.w, r7.w\n");
            w.Line("mul r7.xyz, r7, r7.w\n");
            w.Line("dp3 r7.w, r7, %s\n", nrm);
            w.Line("add r7.w, r7.w, r7.w\n");
            w.Line("mad r7, r7.w, %s, -r7\n", nrm);
        };
        switch (effect) {
        case 1: bump(); break;
        case 2:
            // Without a base texture's UVs the environment coordinates move down to stage 0.
            if (uvSets == 0) {
                w.Line("dp4 oT0.x, %s, c[%d]\n", nrm, E);
                w.Line("dp4 oT0.y, %s, c[%d]\n", nrm, E + 1);
            } else {
                w.Line("mov oT0.xy, v5\n");
                w.Line("dp4 oT1.x, %s, c[%d]\n", nrm, E);
                w.Line("dp4 oT1.y, %s, c[%d]\n", nrm, E + 1);
            }
            break;
        case 3:
            // Effect 3 joins two sets of rows: bump() reads E and E + 1, so the environment rows
            // start at E + 2.
            w.Line("dp4 oT2.x, %s, c[%d]\n", nrm, E + 2);
            w.Line("dp4 oT2.y, %s, c[%d]\n", nrm, E + 3);
            bump();
            break;
        case 4: w.Line("mov oT0.xy, v6\n"); break;
        case 5:
            w.Line("mov oT0.xy, v5\n");
            w.Line("mov oT1.xy, v5\n");
            break;
        case 6:
            // A two-component UV arrives as (u, v, 0, 1), so dp4 makes the w of each row a
            // translation.
            w.Line("dp4 oT0.x, v5, c[%d]\n", E);
            w.Line("dp4 oT0.y, v5, c[%d]\n", E + 1);
            break;
        case 7:
            w.Line("dp4 oT0.x, v6, c[%d]\n", E);
            w.Line("dp4 oT0.y, v6, c[%d]\n", E + 1);
            break;
        case 8:
        case 9: break;
        case 10:
            reflect(E);
            if (uvSets == 0) {
                w.Line("dp3 oT0.x, r7, c[%d]\n", E + 1);
                w.Line("dp3 oT0.y, r7, c[%d]\n", E + 2);
                w.Line("dp3 oT0.z, r7, c[%d]\n", E + 3);
            } else {
                w.Line("mov oT0.xy, v5\n");
                w.Line("dp3 oT1.x, r7, c[%d]\n", E + 1);
                w.Line("dp3 oT1.y, r7, c[%d]\n", E + 2);
                w.Line("dp3 oT1.z, r7, c[%d]\n", E + 3);
            }
            break;
        case 11:
            bump();
            // The bump rows occupy the first two registers, which moves the eye position to E + 2
            // and the rotation rows to E + 3 onwards.
            reflect(E + 2);
            w.Line("dp3 oT2.x, r7, c[%d]\n", E + 3);
            w.Line("dp3 oT2.y, r7, c[%d]\n", E + 4);
            w.Line("dp3 oT2.z, r7, c[%d]\n", E + 5);
            break;
        default:
            for (RwUInt32 i = 0; i < uvSets; ++i)
                w.Line("mov oT%u.xy, v%u\n", i, 5 + i);
            break;
        }
    } else {
        // Tangent-space lighting for per-pixel bump effects.
        if (!skin) {
            w.Line("mov r4, v13\n");
        } else {
            // Uses the same bone transform as the normal: a0.x is still loaded from the
            // single-bone path, and otherwise r8 holds the summed matrix.
            if (weights == 1)
                w.Line("m3x3 r4.xyz, v13, c[a0.x + %d]\n", B);
            else
                w.Line("m3x3 r4.xyz, v13, r8\n");
            if (normalise) {
                w.Line("dp3 r4.w, r4, r4\n");
                w.Line("rsq r4.w, r4.w\n");
                w.Line("mul r4.xyz, r4, r4.w\n");
            }
            // A value is never less than itself, so this writes 0. m3x3 leaves w unset, and the
            // cross product below reads all four components.
            w.Line("slt r4.w, v13.w, v13.w\n");
        }
        if (morph || skin) w.Line("mov %s.w, v3.w\n", nrm);
        // These two lines compute the cross product of tangent and normal into r2. A tangent of
        // (1, 0, 0) and a normal of (0, 0, 1) give (0, -1, 0).
        w.Line("mul r2, r4.zxyw, %s.yzxw\n", nrm);
        w.Line("mad r2, r4.yzxw, %s.zxyw, -r2\n", nrm);
        if (normalise) {
            w.Line("dp3 r2.w, r2, r2\n");
            w.Line("rsq r2.w, r2.w\n");
            w.Line("mul r2.xyz, r2, r2.w\n");
        }
        if (prelit) w.Line("mov oD0, v4\n");
        const char* scaleComponent = nullptr;
        // Only one light is used: the first directional one, else the first point light, else the
        // first spot. Its registers start at c[5] in each case, which is why the numbers are
        // fixed.
        if (dirs != 0) {
            w.Line("dp3 r1.x, c[5], r4\n");
            w.Line("dp3 r1.y, c[5], r2\n");
            w.Line("dp3 r1.z, c[5], %s\n", nrm);
            w.Line("dp3 r1.w, r1, r1\n");
            w.Line("rsq r1.w, r1.w\n");
            w.Line("mul r1.xyz, r1, r1.w\n");
            scaleComponent = "w";
        } else if (points != 0 || spots != 0) {
            const bool spot = points == 0;
            w.Line("add r7.xyz, c[1 + 5].xyz, -%s.xyz\n", pos);
            w.Line("dp3 r7.w, r7, r7\n");
            w.Line("rsq r7.w, r7.w\n");
            w.Line("mul r7.xyz, r7, r7.w\n");
            if (spot) {
                w.Line("dp3 r9.w, r7, c[2 + 5]\n");
                w.Line("mad r9.w, r9.w, c[3 + 5].x, c[3 + 5].y\n");
            }
            // Turns the reciprocal distance back into the distance, so it must follow the
            // normalisation. c[5] then supplies scale in x, bias in y and the lower limit in w.
            w.Line("rcp r7.w, r7.w\n");
            w.Line("mad r7.w, r7.w, c[5].x, c[5].y\n");
            w.Line("max r7.w, r7.w, c[5].w\n");
            if (spot) w.Line("max r9.w, r9.w, c[5].w\n");
            w.Line("dp3 r1.x, r7, r4\n");
            w.Line("dp3 r1.y, r7, r2\n");
            w.Line("dp3 r1.z, r7, %s\n", nrm);
            w.Line("dp3 r1.w, r1, r1\n");
            w.Line("rsq r1.w, r1.w\n");
            w.Line("mul r1.xyz, r1, r1.w\n");
            // Scaling after normalising lets the vector's length carry the attenuation along with
            // its direction.
            w.Line("mul r1.xyz, r1, r7.w\n");
            if (spot) w.Line("mul r1.xyz, r1, r9.w\n");
            scaleComponent = "z";
        }
        if (scaleComponent != nullptr) {
            // Effect 9 fills oT2 and oT3 with its own rows, so its light vector travels in a
            // colour output, the second if oD0 already holds the prelit colour.
            const char* out = effect == 8 ? "oT2" : prelit ? "oD1" : "oD0";
            // With 0.5 in the chosen component this maps -1..1 to 0..1, the range a colour output
            // can carry.
            w.Line("mad %s.xyz, r1, c[5].%s, c[5].%s\n", out, scaleComponent, scaleComponent);
        }
        if (effect == 9) {
            w.Line("dp3 oT2.x, c[%d], r4\n", E);
            w.Line("dp3 oT2.y, c[%d], r2\n", E);
            w.Line("dp3 oT2.z, c[%d], %s\n", E, nrm);
            w.Line("dp3 oT3.x, c[%d], r4\n", E + 1);
            w.Line("dp3 oT3.y, c[%d], r2\n", E + 1);
            w.Line("dp3 oT3.z, c[%d], %s\n", E + 1, nrm);
        }
        // Stage 0 takes the last UV set and stage 1 the first: v6 and v5 with two sets, v5 for
        // both with one.
        w.Line("mov oT0.xy, v%d\n", (int)(4 + uvSets));
        w.Line("mov oT1.xy, v5\n");
    }

    if (w.overflow) {
        // A cut-off text could still look like a shorter program, so it is emptied.
        text[0] = '\0';
        return 0;
    }
    return w.length;
}

IDirect3DVertexShader9* RwD3D9VSGenerate(RwD3D9VSDesc desc, RwD3D9VSConstantRecord* record) {
    // Shared by all calls, so two calls must not overlap.
    static char text[kTextCapacity];
    size_t length = RwD3D9VSGenerateText(desc, record, text, sizeof(text));
    if (length == 0) return nullptr;

    // Counted before the result is known, so failed assemblies are included.
    ++g_assemblies;
    LPD3DXBUFFER code = nullptr;
    HRESULT hr = D3DXAssembleShader(text, (UINT)length, nullptr, nullptr, D3DXSHADER_SKIPOPTIMIZATION, &code, nullptr);
    IDirect3DVertexShader9* shader = nullptr;
    if (SUCCEEDED(hr) && code != nullptr) {
        if (!RwD3D9CreateVertexShader(static_cast<const RwUInt32*>(code->GetBufferPointer()), &shader))
            shader = nullptr;
    }
    // Reached after success and failure alike; the bytecode is needed only until the shader has
    // been created.
    if (code != nullptr) code->Release();
    return shader;
}

RwUInt32 RwD3D9VSAssemblyCount(void) { return g_assemblies; }
