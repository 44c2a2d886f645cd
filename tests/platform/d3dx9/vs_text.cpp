/*
 * Writes vertex shader assembly as text from a description of the mesh and its lights.
 * VsTextGenerate first hands out constant registers from c5 up, then emits declarations, position
 * and normal, fog, lighting and texture coordinates in that order through one Writer. The strings
 * pos and nrm name the registers that currently hold the position and normal; morphing, skinning
 * and normalising move them on, and later stages read whatever they name. Temporaries are shared
 * between stages, so a register may be reused only after its last reader has been emitted.
 */
#include "vs_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Formats printf-style and appends to text. vsnprintf cuts a piece at 255 characters, so a single
// call must stay below that. The format attribute counts from 2 because the implicit this is
// argument 1.
struct Writer {
    std::string text;
    void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[256];
        va_list args;
        va_start(args, format);
        vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        text += line;
    }
};

const char kComp[] = "xyzw";
const char* const kRepeat[] = {"xxx", "yyy", "zzz", "www"};
const char* const kMask[] = {"x", "xy", "xyz", "xyzw"};

// Counts the constants an effect reads, and must agree with the highest offset from E used further
// down: effect 11 reaches E + 5, so it needs 6.
int EffectRegisters(int effect) {
    switch (effect) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 9: return 2;
    case 3:
    case 10: return 4;
    case 11: return 6;
    default: return 0;
    }
}

}  // namespace

// Level 10 selects vs_1_1, 20 selects vs_2_0 and other values vs_2_x. The register layout is
// copied to regs when it is not null, so the caller can place its constants to match.
std::string VsTextGenerate(const VsTextDesc& d, int level, bool perPixelFog, VsTextRegisters* regs) {
    VsTextRegisters reg;
    int r = 5 + 2 * d.directional;
    if (d.point) {
        reg.pointBase = r;
        // A group is one register of inverse ranges for up to four lights, then position and
        // colour per light. Five lights take (5 + 3) / 4 + 10 = 12 registers: 9 for the first
        // group and 3 for the second, as the lighting loop steps G.
        r += (d.point + 3) / 4 + 2 * d.point;
    }
    if (d.spot) {
        reg.spotBase = r;
        // Spot lights take four registers apiece, for position, direction, cone terms and colour,
        // plus one per group. Five need 2 + 20 = 22.
        r += (d.spot + 3) / 4 + 4 * d.spot;
    }
    if (d.materialColor) reg.material = r++;
    if (d.fog && !perPixelFog) reg.fog = r++;
    if (d.morph) reg.morph = r++;
    if (d.weights) reg.bones = r;
    int n = EffectRegisters(d.effect);
    // The bones start at r and have no stated end, so with skinning the effect constants go to the
    // top of the 256 registers instead: effect 11 gets c250 to c255. Without bones they simply
    // follow at r.
    if (n) reg.effect = d.weights ? 256 - n : r;
    if (regs) *regs = reg;

    const int lights = d.directional + d.point + d.spot;
    const int e = d.effect;
    // Normals are declared and transformed just when a light or one of these effects reads them;
    // otherwise the shorter position paths are taken.
    const bool normalsOn =
        d.normals && (lights > 0 || e == 1 || e == 2 || e == 3 || e == 8 || e == 9 || e == 10 || e == 11);
    const bool tangents = normalsOn && (e == 8 || e == 9);
    const int B = reg.bones, M = reg.morph, F = reg.fog, MAT = reg.material, E = reg.effect;
    const int W = d.weights;
    std::string pos = "v0", nrm = "v3";
    Writer w;

    w("%s", level == 10 ? "vs_1_1\n" : level == 20 ? "vs_2_0\n" : "vs_2_x\n");
    w("dcl_position0 v0\n");
    if (W) {
        // With a single bone no weight is read, since that bone applies in full.
        if (W != 1) w("dcl_blendweight0 v1\n");
        w("dcl_blendindices0 v2\n");
    }
    if (d.prelit) w("dcl_color0 v4\n");
    if (normalsOn) w("dcl_normal0 v3\n");
    if (tangents) w("dcl_tangent0 v13\n");
    // The first group of effects reads just the first UV set, 4 and 7 just the second, and the
    // rest declare all sets.
    if (e == 1 || e == 2 || e == 3 || e == 5 || e == 6 || e == 10 || e == 11) {
        if (d.uvSets >= 1) w("dcl_texcoord%u v%u\n", 0u, 5u);
    } else if (e == 4 || e == 7) {
        if (d.uvSets >= 2) w("dcl_texcoord1 v6\n");
    } else {
        for (int i = 0; i < d.uvSets; ++i)
            w("dcl_texcoord%u v%u\n", (unsigned)i, (unsigned)(5 + i));
    }
    if (d.morph) {
        w("dcl_position1 v14\n");
        if (normalsOn) w("dcl_normal1 v15\n");
    }

    // Position and normal.
    if (!d.morph && !W) {
        w("m4x4 oPos.xyzw, v0, c[0]\n");
    } else {
        if (d.morph && !W) {
            // Blends the two shapes: weights 0.75 and 0.25 turn coordinates 2 and 6 into 3.
            // Without bones the result goes straight to r3 and r5, the registers the shared tail
            // below expects. With bones it goes to r2 and r4, leaving r3 and r5 for the skinned
            // result.
            w("mul r3, v0, c[%d].x\n", M);
            w("mad r3, v14, c[%d].y, r3\n", M);
            if (normalsOn) {
                w("mul r5, v3, c[%d].x\n", M);
                w("mad r5, v15, c[%d].y, r5\n", M);
            }
        } else if (d.morph) {
            w("mul r2, v0, c[%d].x\n", M);
            w("mad r2, v14, c[%d].y, r2\n", M);
            pos = "r2";
            if (normalsOn) {
                w("mul r4, v3, c[%d].x\n", M);
                w("mad r4, v15, c[%d].y, r4\n", M);
                nrm = "r4";
            }
        }
        if (W == 1) {
            // vs_1_1 has no mova and loads a0.x with mov. The index is added to the base unscaled
            // while a matrix spans three registers, so v2 must hold register offsets: in a packed
            // array, bone 2 is 6.
            w("%s", level == 10 ? "mov a0.x, v2.x\n" : "mova a0.x, v2.x\n");
            w("m4x3 r3.xyz, %s, c[a0.x + %d]\n", pos.c_str(), B);
            if (normalsOn) w("m3x3 r5.xyz, %s, c[a0.x + %d]\n", nrm.c_str(), B);
        } else if (W > 1 && normalsOn) {
            // With normals present the matrices are blended once into r8 to r10, then applied to
            // position and normal, and later to the tangent. Newer levels load all indices at
            // once; vs_1_1 has just a0.x and reloads it per bone.
            if (level != 10) w("mova a0.%s, v2\n", kMask[W - 1]);
            for (int k = 0; k < W; ++k) {
                char c = kComp[k];
                if (level == 10) {
                    w("mov a0.x, v2.%c\n", c);
                    if (k == 0) {
                        w("mul r8, v1.%c, c[a0.x + %d]\n", c, B);
                        w("mul r9, v1.%c, c[a0.x + %d]\n", c, B + 1);
                        w("mul r10, v1.%c, c[a0.x + %d]\n", c, B + 2);
                    } else {
                        w("mad r8, v1.%c, c[a0.x + %d], r8\n", c, B);
                        w("mad r9, v1.%c, c[a0.x + %d], r9\n", c, B + 1);
                        w("mad r10, v1.%c, c[a0.x + %d], r10\n", c, B + 2);
                    }
                } else if (k == 0) {
                    w("mul r8, v1.%c, c[a0.%c + %d]\n", c, c, B);
                    w("mul r9, v1.%c, c[a0.%c + %d]\n", c, c, B + 1);
                    w("mul r10, v1.%c, c[a0.%c + %d]\n", c, c, B + 2);
                } else {
                    w("mad r8, v1.%c, c[a0.%c + %d], r8\n", c, c, B);
                    w("mad r9, v1.%c, c[a0.%c + %d], r9\n", c, c, B + 1);
                    w("mad r10, v1.%c, c[a0.%c + %d], r10\n", c, c, B + 2);
                }
            }
            w("m4x3 r3.xyz, %s, r8\n", pos.c_str());
            w("m3x3 r5.xyz, %s, r8\n", nrm.c_str());
        } else if (W > 1) {
            // Without normals no blended matrix is needed: the position is transformed by one bone
            // at a time into r5 and the weighted results are summed in r3.
            if (level != 10) w("mova a0.%s, v2\n", kMask[W - 1]);
            for (int k = 0; k < W; ++k) {
                char c = kComp[k];
                if (level == 10) {
                    w("mov a0.x, v2.%c\n", c);
                    w("m4x3 r5.xyz, %s, c[a0.x + %d]\n", pos.c_str(), B);
                } else {
                    w("m4x3 r5.xyz, %s, c[a0.%c + %d]\n", pos.c_str(), c, B);
                }
                if (k == 0)
                    w("mul r3.xyz, v1.%c, r5.xyz\n", 'x');
                else
                    w("mad r3.xyz, v1.%c, r5.xyz, r3.xyz\n", c);
            }
        }
        pos = "r3";
        if (normalsOn) nrm = "r5";
        // m4x3 writes xyz alone, so w must be filled in before m4x4 and the fog dot product read
        // it.
        w("mov r3.w, v0.w\n");
        w("m4x4 oPos.xyzw, r3, c[0]\n");
    }

    // Fog.
    if (d.fog) {
        if (perPixelFog) {
            // The fourth matrix row gives clip w, and here that depth goes out unscaled, which is
            // why no fog constant was reserved.
            w("dp4 oFog, %s, c[3]\n", pos.c_str());
        } else {
            w("dp4 r0.w, %s, c[3]\n", pos.c_str());
            if (d.fog == 1) {
                // Linear fog fits one mad. For a range of 10 to 50, x is -0.025 and y is 1.25, so
                // depth 20 gives 0.75.
                w("mad oFog, r0.w, c[%d].x, c[%d].y\n", F, F);
            } else {
                w("mul r0.w, r0.w, c[%d].x\n", F);
                if (d.fog == 3) w("mul r0.w, r0.w, r0.w\n");
                w("expp r0.w, r0.w\n");
                w("rcp oFog, r0.w\n");
            }
        }
    }

    if (normalsOn && d.normalize) {
        w("dp3 r5.w, %s, %s\n", nrm.c_str(), nrm.c_str());
        w("rsq r5.w, r5.w\n");
        w("mul r5.xyz, %s, r5.w\n", nrm.c_str());
        nrm = "r5";
    }
    const char* P = pos.c_str();
    const char* N = nrm.c_str();

    if (!tangents) {
        if (lights == 0 || !normalsOn) {
            if (!d.materialColor) {
                w("%s", d.prelit ? "add oD0, v4, c[4]\n" : "mov oD0, c[4]\n");
            } else {
                // The sum goes through r11 because a vs_1_1 instruction may read just one constant
                // register, and the multiply needs the material's.
                w("%s", d.prelit ? "add r11, v4, c[4]\n" : "mov r11, c[4]\n");
                w("mul oD0, r11, c[%d]\n", MAT);
            }
        } else {
            w("%s", d.prelit ? "add r11, v4, c[4]\n" : "mov r11, c[4]\n");
            int done = 0;
            // Adds one light to the sum in r11. Output registers cannot be read back, so just the
            // last light writes oD0, and with a material colour none does, as the final multiply
            // follows. That last mad covers alpha too, so the light's colour w must be 0 to keep
            // the base alpha.
            auto colour = [&](int colourReg, int k) {
                ++done;
                if (done == lights && !d.materialColor)
                    w("mad oD0, c[%d], r6.%c, r11\n", colourReg, kComp[k]);
                else
                    w("mad r11.xyz, c[%d].xyz, r6.%s, r11.xyz\n", colourReg, kRepeat[k]);
            };
            // Up to four lights share r6, one component apiece, so clamping takes one instruction
            // per group. Six lights make groups of 4 and 2, with masks xyzw and xy.
            for (int g = 0; g < d.directional; g += 4) {
                int size = d.directional - g < 4 ? d.directional - g : 4;
                const char* m = kMask[size - 1];
                for (int k = 0; k < size; ++k)
                    w("dp3 r6.%c, c[%d], %s\n", kComp[k], 5 + 2 * (g + k), N);
                // The dot is negated because the constant holds the direction the light travels.
                // c5.w serves as the floor and must be 0 in this path.
                w("max r6.%s, c[5].w, -r6.%s\n", m, m);
                for (int k = 0; k < size; ++k)
                    colour(5 + 2 * (g + k) + 1, k);
            }
            int G = reg.pointBase;
            for (int g = 0; g < d.point; g += 4) {
                int size = d.point - g < 4 ? d.point - g : 4;
                const char* m = kMask[size - 1];
                for (int k = 0; k < size; ++k) {
                    char c = kComp[k];
                    w("add r7.xyz, -c[%d].xyz, %s.xyz\n", G + 1 + 2 * k, P);
                    w("dp3 r1.%c, r7, r7\n", c);
                    w("rsq r1.%c, r1.%c\n", c, c);
                    w("dp3 r6.%c, %s, r7\n", c, N);
                }
                // r6 holds the dot with the unnormalised offset, distance times cosine, and r8
                // becomes max(1/range, 1/distance) - 1/range. At range 10 and distance 5 that is
                // 0.2 - 0.1 = 0.1, times 5 gives 0.5 of the cosine. Beyond the range the max picks
                // 1/range and the light drops to 0.
                w("max r8.%s, c[%d].%s, r1.%s\n", m, G, m, m);
                w("max r6.%s, c[%d].wwww, -r6.%s\n", m, G + 1, m);
                w("add r8.%s, -c[%d].%s, r8.%s\n", m, G, m, m);
                w("mul r6.%s, r6.%s, r8.%s\n", m, m, m);
                for (int k = 0; k < size; ++k)
                    colour(G + 2 + 2 * k, k);
                G += 1 + 2 * size;
            }
            G = reg.spotBase;
            for (int g = 0; g < d.spot; g += 4) {
                int size = d.spot - g < 4 ? d.spot - g : 4;
                const char* m = kMask[size - 1];
                for (int k = 0; k < size; ++k) {
                    char c = kComp[k];
                    int L = G + 1 + 4 * k;
                    w("add r7.xyz, -c[%d].xyz, %s.xyz\n", L, P);
                    w("dp3 r1.%c, r7, r7\n", c);
                    w("rsq r1.%c, r1.%c\n", c, c);
                    w("dp3 r6.%c, %s, r7\n", c, N);
                    // r7 is normalised only after the normal's dot product, since the range
                    // falloff relies on the distance still being in r6, while the cone test needs
                    // a unit vector.
                    w("mul r7.xyz, r7.xyz, r1.%c\n", c);
                    w("dp3 r7.w, r7, c[%d]\n", L + 1);
                    // Turns the cosine from the spot axis into a cone factor: with x = 5 and y =
                    // -4, a cosine of 0.9 gives 0.5. Negative results are clamped below.
                    w("mad r9.%c, r7.w, c[%d].x, c[%d].y\n", c, L + 2, L + 2);
                }
                w("max r8.%s, c[%d].%s, r1.%s\n", m, G, m, m);
                w("max r9.%s, c[%d].wwww, r9.%s\n", m, G + 1, m);
                w("max r6.%s, c[%d].wwww, -r6.%s\n", m, G + 1, m);
                w("add r8.%s, -c[%d].%s, r8.%s\n", m, G, m, m);
                w("mul r6.%s, r6.%s, r8.%s\n", m, m, m);
                w("mul r6.%s, r6.%s, r9.%s\n", m, m, m);
                for (int k = 0; k < size; ++k)
                    colour(G + 4 + 4 * k, k);
                G += 1 + 4 * size;
            }
            if (d.materialColor) w("mul oD0, r11, c[%d]\n", MAT);
        }
    } else {
        // Tangent-space lighting.
        if (!W) {
            w("mov r4, v13\n");
        } else {
            if (W == 1)
                w("m3x3 r4.xyz, v13, c[a0.x + %d]\n", B);
            else
                w("m3x3 r4.xyz, v13, r8\n");
            if (d.normalize) {
                w("dp3 r4.w, r4, r4\n");
                w("rsq r4.w, r4.w\n");
                w("mul r4.xyz, r4, r4.w\n");
            }
            // The transform wrote just xyz of r4. A value is never less than itself, so this sets
            // w to 0 before the cross product reads all four components.
            w("slt r4.w, v13.w, v13.w\n");
        }
        if (d.morph || W) w("mov %s.w, v3.w\n", N);
        // These two lines form the cross product of tangent and normal in r2. Tangent (1,0,0) and
        // normal (0,0,1) give (0,-1,0).
        w("mul r2, r4.zxyw, %s.yzxw\n", N);
        w("mad r2, r4.yzxw, %s.zxyw, -r2\n", N);
        if (d.normalize) {
            w("dp3 r2.w, r2, r2\n");
            w("rsq r2.w, r2.w\n");
            w("mul r2.xyz, r2, r2.w\n");
        }
        if (d.prelit) w("mov oD0, v4\n");
        const char* out9 = d.prelit ? "oD1" : "oD0";
        if (d.directional) {
            w("dp3 r1.x, c[5], r4\n");
            w("dp3 r1.y, c[5], r2\n");
            w("dp3 r1.z, c[5], %s\n", N);
            w("dp3 r1.w, r1, r1\n");
            w("rsq r1.w, r1.w\n");
            w("mul r1.xyz, r1, r1.w\n");
            // Packs the unit vector for interpolation: with c5.w = 0.5, a component of 0.6 becomes
            // 0.8 and -1 becomes 0. So c5.w is a bias here, not the zero floor of the plain path.
            if (e == 8)
                w("mad oT2.xyz, r1, c[5].w, c[5].w\n");
            else
                w("mad %s.xyz, r1, c[5].w, c[5].w\n", out9);
        } else if (d.point || d.spot) {
            // This branch runs without directional lights, so the first group starts at c5 and its
            // light position is c6. Just that one light is used. c5 has its own meaning here: x
            // and y for falloff, z for the packing bias and w for the floor.
            w("add r7.xyz, c[1 + 5].xyz, -%s.xyz\n", P);
            w("dp3 r7.w, r7, r7\n");
            w("rsq r7.w, r7.w\n");
            w("mul r7.xyz, r7, r7.w\n");
            if (!d.point) {
                w("dp3 r9.w, r7, c[2 + 5]\n");
                w("mad r9.w, r9.w, c[3 + 5].x, c[3 + 5].y\n");
            }
            // r7.w held one over the distance, so the reciprocal restores the distance. With x =
            // -0.05 and y = 1, a distance of 10 then gives a strength of 0.5.
            w("rcp r7.w, r7.w\n");
            w("mad r7.w, r7.w, c[5].x, c[5].y\n");
            w("max r7.w, r7.w, c[5].w\n");
            if (!d.point) w("max r9.w, r9.w, c[5].w\n");
            w("dp3 r1.x, r7, r4\n");
            w("dp3 r1.y, r7, r2\n");
            w("dp3 r1.z, r7, %s\n", N);
            w("dp3 r1.w, r1, r1\n");
            w("rsq r1.w, r1.w\n");
            w("mul r1.xyz, r1, r1.w\n");
            w("mul r1.xyz, r1, r7.w\n");
            if (!d.point) w("mul r1.xyz, r1, r9.w\n");
            if (e == 8)
                w("mad oT2.xyz, r1, c[5].z, c[5].z\n");
            else
                w("mad %s.xyz, r1, c[5].z, c[5].z\n", out9);
        }
        if (e == 9) {
            w("dp3 oT2.x, c[%d], r4\n", E);
            w("dp3 oT2.y, c[%d], r2\n", E);
            w("dp3 oT2.z, c[%d], %s\n", E, N);
            w("dp3 oT3.x, c[%d], r4\n", E + 1);
            w("dp3 oT3.y, c[%d], r2\n", E + 1);
            w("dp3 oT3.z, c[%d], %s\n", E + 1, N);
        }
        // Picks the last UV set: v5 with one set, v6 with two. oT1 takes the first set.
        w("mov oT0.xy, v%d\n", 4 + d.uvSets);
        w("mov oT1.xy, v5\n");
        return w.text;
    }

    // Texture coordinates.
    auto bumpLines = [&]() {
        w("dp3 r9.x, %s, c[%d]\n", N, E);
        w("dp3 r9.y, %s, c[%d]\n", N, E + 1);
        w("mov oT0.xy, v5\n");
        w("add oT1.xy, r9.xy, v5.xy\n");
    };
    // Reflects the unit vector to the eye about the normal, 2(N.E)N - E, into r7. N = (0,0,1) and
    // E = (0.6,0,0.8) give (-0.6,0,0.8). The eye constant must be in the same space as the
    // position after skinning, and N must have unit length.
    auto reflectLines = [&](int eye) {
        w("add r7.xyz, c[%d].xyz, -%s.xyz\n", eye, P);
        w("dp3 r7.w, r7, r7\n");
        w("rsq r7.w, r7.w\n");
        w("mul r7.xyz, r7, r7.w\n");
        w("dp3 r7.w, r7, %s\n", N);
        w("add r7.w, r7.w, r7.w\n");
        w("mad r7, r7.w, %s, -r7\n", N);
    };
    switch (e) {
    case 1: bumpLines(); break;
    case 2:
        if (!d.uvSets) {
            w("dp4 oT0.x, %s, c[%d]\n", N, E);
            w("dp4 oT0.y, %s, c[%d]\n", N, E + 1);
        } else {
            w("mov oT0.xy, v5\n");
            w("dp4 oT1.x, %s, c[%d]\n", N, E);
            w("dp4 oT1.y, %s, c[%d]\n", N, E + 1);
        }
        break;
    case 3:
        w("dp4 oT2.x, %s, c[%d]\n", N, E + 2);
        w("dp4 oT2.y, %s, c[%d]\n", N, E + 3);
        bumpLines();
        break;
    case 4: w("mov oT0.xy, v6\n"); break;
    case 5:
        w("mov oT0.xy, v5\n");
        w("mov oT1.xy, v5\n");
        break;
    case 6:
        // Direct3D expands a two-float texcoord to (u, v, 0, 1), so a row's w acts as a shift: u =
        // 0.5 with row (2, 0, 0, 0.25) gives 1.25.
        w("dp4 oT0.x, v5, c[%d]\n", E);
        w("dp4 oT0.y, v5, c[%d]\n", E + 1);
        break;
    case 7:
        w("dp4 oT0.x, v6, c[%d]\n", E);
        w("dp4 oT0.y, v6, c[%d]\n", E + 1);
        break;
    case 8:
    case 9: break;
    case 10:
        reflectLines(E);
        if (!d.uvSets) {
            w("dp3 oT0.x, r7, c[%d]\n", E + 1);
            w("dp3 oT0.y, r7, c[%d]\n", E + 2);
            w("dp3 oT0.z, r7, c[%d]\n", E + 3);
        } else {
            w("mov oT0.xy, v5\n");
            w("dp3 oT1.x, r7, c[%d]\n", E + 1);
            w("dp3 oT1.y, r7, c[%d]\n", E + 2);
            w("dp3 oT1.z, r7, c[%d]\n", E + 3);
        }
        break;
    case 11:
        // The two helpers work in r9 and r7, so they do not disturb one another. E and E + 1 serve
        // the bump offset, E + 2 is the eye and E + 3 to E + 5 rotate the reflection.
        bumpLines();
        reflectLines(E + 2);
        w("dp3 oT2.x, r7, c[%d]\n", E + 3);
        w("dp3 oT2.y, r7, c[%d]\n", E + 4);
        w("dp3 oT2.z, r7, c[%d]\n", E + 5);
        break;
    default:
        for (int i = 0; i < d.uvSets; ++i)
            w("mov oT%u.xy, v%u\n", (unsigned)i, (unsigned)(5 + i));
        break;
    }
    return w.text;
}
