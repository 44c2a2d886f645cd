/*
 * Supplies the building blocks for test models: textures, box and quad geometry, named frames,
 * atomics, whole clumps, and height-field and building meshes for worlds. Larger builders stack on
 * smaller ones: boxes are laid face by face from one table, a part becomes a named frame with a
 * box atomic, and a vehicle is a set of parts below a skeleton frame. Code that creates a material
 * or geometry attaches it and then drops its own reference, leaving the new holder as owner.
 * WriteModelFile ends the path by writing and destroying the clump. The world mesh functions
 * create no engine objects and return plain data.
 */
#include "support/model_kit.h"

#include <cmath>
#include <cstring>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "engine/plugins/hanim/rw_hanim.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"
#include "support/anim_writer.h"
#include "support/clump_writer.h"
#include "support/temp_tree.h"

// The order is tied to MakeVehicleClump: entries 0 and 2 stand at -x, 1 and 3 at +x, the first two
// at +z and the last two at -z.
const char* const kWheelNames[4] = {"TireLF", "TireRF", "TireLB", "TireRB"};

namespace {

constexpr float kPi = 3.14159265f;

RwV3d Add(const RwV3d& a, const RwV3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Scale(const RwV3d& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// The six faces of a box: outward normal n and the axes u, v along it with u x v = n.
struct Face {
    RwV3d n, u, v;
};
constexpr Face kFaces[6] = {
    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
};
constexpr int kRoofFace = 2, kFloorFace = 3;

RwV3d Mul(const RwV3d& a, const RwV3d& half) { return {a.x * half.x, a.y * half.y, a.z * half.z}; }

// The corners of a face of the box (half, centre), counter-clockwise seen from outside.
void FaceCorners(const Face& f, const RwV3d& half, const RwV3d& centre, RwV3d out[4]) {
    const RwV3d c = Add(centre, Mul(f.n, half));
    const RwV3d u = Mul(f.u, half), v = Mul(f.v, half);
    // The order is (-u, -v), (+u, -v), (+u, +v), (-u, +v). PutFace and MakeBoxBuilding both split
    // it into 0-1-2 and 0-2-3 and rely on it for outward winding.
    out[0] = Add(c, Scale(Add(u, v), -1.0f));
    out[1] = Add(c, Add(u, Scale(v, -1.0f)));
    out[2] = Add(c, Add(u, v));
    out[3] = Add(c, Add(Scale(u, -1.0f), v));
}

RwMaterial* KitMaterial(RwRGBA colour, const char* texture) {
    RwMaterial* m = RwMaterialCreate();
    m->color = colour;
    if (texture != nullptr) {
        RwTexture* t = MakeNamedTexture(texture);
        RwMaterialSetTexture(m, t);
        // Released through the material module's function table, the same one MakeNamedTexture
        // consults, so the kind of texture and its destroy function match.
        RwMaterialGetTextureFunctions()->destroy(t);
    }
    return m;
}

constexpr RwUInt32 kKitGeometryFlags =
    rwGEOMFLAGONETEXSET | rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING | rwGEOMFLAGMATCOLOR;

// Writes face f of the box (half, centre) into g: 4 vertices from first, 2 triangles from
// firstTriangle.
void PutFace(RwGeometry* g, int f, int first, int firstTriangle, const RwV3d& half, const RwV3d& centre,
             RwMaterial* m) {
    RwV3d corners[4];
    FaceCorners(kFaces[f], half, centre, corners);
    const RwTexCoords uv[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        const int v = first + k;
        g->morphTarget[0].verts[v] = corners[k];
        g->morphTarget[0].normals[v] = kFaces[f].n;
        g->texCoords[0][v] = uv[k];
    }
    const RwUInt16 a = (RwUInt16)first;
    RwTriangle* t = &g->triangles[firstTriangle];
    RwGeometryTriangleSetVertices(g, t, a, (RwUInt16)(a + 1), (RwUInt16)(a + 2));
    RwGeometryTriangleSetMaterial(g, t, m);
    RwGeometryTriangleSetVertices(g, t + 1, a, (RwUInt16)(a + 2), (RwUInt16)(a + 3));
    RwGeometryTriangleSetMaterial(g, t + 1, m);
}

// Writes box b (24 vertices from first, 12 triangles from firstTriangle) into g.
void PutBox(RwGeometry* g, int first, int firstTriangle, const RwV3d& half, const RwV3d& centre, RwMaterial* m) {
    // Faces share no vertices, because a corner needs a different normal on each of its three
    // faces: 6 x 4 = 24 vertices and 6 x 2 = 12 triangles.
    for (int f = 0; f < 6; ++f)
        PutFace(g, f, first + 4 * f, firstTriangle + 2 * f, half, centre, m);
}

// Must follow the last vertex and triangle: the sphere is computed from the vertices, and
// unlocking lets the engine build its meshes.
void Finish(RwGeometry* g) {
    RwMorphTargetCalcBoundingSphere(&g->morphTarget[0], &g->morphTarget[0].boundingSphere);
    RwGeometryUnlock(g);
}

RwHAnimHierarchy* OneNodeHierarchy(RwFrame* root) {
    const RwInt32 id = 0;
    const RwUInt32 flags = 0;
    RwHAnimHierarchy* h = RwHAnimHierarchyCreate(1, &flags, &id, 0, rwHANIMINTERPFRAMESTREAMSIZE);
    if (h == nullptr) return nullptr;
    RwHAnimFrameSetID(root, id);
    RwHAnimFrameSetHierarchy(root, h);
    return h;
}

}  // namespace

// Compares the destroy functions to learn which kind of texture materials currently hold. If it is
// not the engine's own, a named texture is made, otherwise an engine texture without a raster.
// Mixing the kinds would hand a texture to the wrong release code. Null means creation failed;
// otherwise the caller owns one reference.
RwTexture* MakeNamedTexture(const char* name) {
    if (RwMaterialGetTextureFunctions()->destroy != RwMaterialGetEngineTextureFunctions()->destroy) {
        RwTexture* t = rwNamedTextureCreate(name, "", nullptr);
        if (t != nullptr)
            rwNamedTextureSetFilterAddressing(t,
                                              rwFILTERLINEAR | rwTEXTUREADDRESSWRAP << 8 | rwTEXTUREADDRESSWRAP << 12);
        return t;
    }
    RwTexture* t = RwTextureCreate(nullptr);
    if (t == nullptr) return nullptr;
    RwTextureSetName(t, name);
    RwTextureSetFilterMode(t, rwFILTERLINEAR);
    RwTextureSetAddressing(t, rwTEXTUREADDRESSWRAP);
    return t;
}

RwTexture* MakeRasterTexture(const char* name) {
    RwRaster* raster = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwTexture* texture = raster != nullptr ? RwTextureCreate(raster) : nullptr;
    if (texture != nullptr) RwTextureSetName(texture, name);
    return texture;
}

RwGeometry* MakeBoxGeometry(const RwV3d& half, const RwV3d& centre, RwRGBA colour, const char* texture) {
    RwGeometry* g = RwGeometryCreate(24, 12, kKitGeometryFlags);
    if (g == nullptr) return nullptr;
    RwMaterial* m = KitMaterial(colour, texture);
    PutBox(g, 0, 0, half, centre, m);
    RwMaterialDestroy(m);
    Finish(g);
    return g;
}

RwGeometry* MakeQuadGeometry(float half, const RwV3d& centre, RwRGBA colour) {
    RwGeometry* g = RwGeometryCreate(4, 2, kKitGeometryFlags);
    if (g == nullptr) return nullptr;
    RwMaterial* m = KitMaterial(colour, nullptr);
    // The roof face of a box of no height: its centre is the quad's.
    PutFace(g, kRoofFace, 0, 0, {half, 0, half}, centre, m);
    RwMaterialDestroy(m);
    Finish(g);
    return g;
}

RwFrame* MakeFrameAt(RwFrame* parent, const RwV3d& position) {
    RwFrame* f = RwFrameCreate();
    if (f == nullptr) return nullptr;
    RwMatrixTranslate(RwFrameGetMatrix(f), &position, rwCOMBINEREPLACE);
    if (parent != nullptr) RwFrameAddChild(parent, f);
    return f;
}

void NameFrame(RwFrame* frame, const char* name) { TagFrame(frame, {name}); }

// An empty list adds no array at all, so the frame gets no user data from here. A failed add
// leaves the frame untagged without any report.
void TagFrame(RwFrame* frame, const std::vector<std::string>& strings) {
    if (strings.empty()) return;
    const RwInt32 at = RwFrameAddUserDataArray(frame, "name", rwUSERDATASTRING, (RwInt32)strings.size());
    if (at < 0) return;
    RwUserDataArray* array = RwFrameGetUserDataArray(frame, at);
    for (size_t i = 0; i < strings.size(); ++i)
        RwUserDataArraySetString(array, (RwInt32)i, strings[i].c_str());
}

// Looks at the first string of the frame's first array, which is where NameFrame puts it on a new
// frame. A frame without arrays, or one whose first array holds no strings, gives an empty name.
std::string FrameName(RwFrame* frame) {
    if (RwFrameGetNumUserDataArrays(frame) < 1) return "";
    const RwUserDataArray* a = RwFrameGetUserDataArray(frame, 0);
    if (RwUserDataArrayGetFormat(a) != rwUSERDATASTRING) return "";
    const RwChar* s = RwUserDataArrayGetString(a, 0);
    return s != nullptr ? s : "";
}

// The clump takes over the atomic, while the caller keeps its own geometry reference and has to
// drop it.
RwAtomic* AddAtomic(RwClump* clump, RwFrame* frame, RwGeometry* geometry, RwUInt8 flags) {
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic == nullptr) return nullptr;
    RwAtomicSetFrame(atomic, frame);
    RwAtomicSetGeometry(atomic, geometry, 0);
    RwAtomicSetFlags(atomic, flags);
    RwClumpAddAtomic(clump, atomic);
    return atomic;
}

// Consumes the clump, whether or not the file gets written. Null is accepted and gives false, so a
// builder's result can be passed straight in. An empty result from the clump writer creates no
// file.
bool WriteModelFile(const std::string& path, RwClump* clump) {
    if (clump == nullptr) return false;
    const std::vector<uint8_t> bytes = WriteClumpFile(clump);
    RwClumpDestroy(clump);
    return !bytes.empty() && WriteFileWithFolders(path, bytes);
}

RwClump* MakeActorClump() {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    OneNodeHierarchy(root);
    return clump;
}

RwClump* MakePlacementClump(const RwV3d& position, float headingDegrees) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    const RwV3d up = {0, 1, 0};
    RwMatrixRotate(RwFrameGetMatrix(root), &up, headingDegrees, rwCOMBINEREPLACE);
    // Translating after the rotation leaves the position as given. Combined the other way round, a
    // heading of 90 degrees would swing a position of (0, 0, 5) onto the x axis.
    RwMatrixTranslate(RwFrameGetMatrix(root), &position, rwCOMBINEPOST);
    RwClumpSetFrame(clump, root);
    return clump;
}

namespace {

void AddParts(RwClump* clump, RwFrame* parent, const std::vector<NamedPart>& parts) {
    for (const NamedPart& p : parts) {
        RwFrame* f = MakeFrameAt(parent, p.position);
        NameFrame(f, p.name.c_str());
        RwGeometry* g = MakeBoxGeometry(p.half, {0, 0, 0}, p.colour);
        AddAtomic(clump, f, g);
        RwGeometryDestroy(g);
    }
}

}  // namespace

RwClump* MakePartsClump(const std::vector<NamedPart>& parts) {
    RwClump* clump = MakeActorClump();
    AddParts(clump, RwClumpGetFrame(clump), parts);
    return clump;
}

// Steady parts hang on the root, outside the skeleton frame, so an animation of the single node
// moves the animated parts and leaves these in place.
RwClump* MakeHeldPartsClump(const std::vector<NamedPart>& steady, const std::vector<NamedPart>& animated) {
    RwClump* clump = RwClumpCreate();
    RwFrame* root = MakeFrameAt(nullptr, {0, 0, 0});
    RwClumpSetFrame(clump, root);
    RwFrame* skeleton = MakeFrameAt(root, {0, 0, 0});
    OneNodeHierarchy(skeleton);
    AddParts(clump, skeleton, animated);
    AddParts(clump, root, steady);
    return clump;
}

RwClump* MakeVehicleClump(const VehicleDesc& d) {
    std::vector<NamedPart> parts = {{"MainBody", {0, d.bodyHeight, 0}, d.bodyHalf, d.colour}};
    // A wheel box whose bounding sphere has the wheel's radius.
    const float side = d.wheelRadius / std::sqrt(2.2f);
    // The half diagonal is side x sqrt(0.2 + 1 + 1) = side x sqrt(2.2), which is the radius. A
    // radius of 0.5 gives halves of about (0.15, 0.34, 0.34).
    const RwV3d wheelHalf = {side * std::sqrt(0.2f), side, side};
    const RwRGBA tyre = {30, 30, 30, 255};
    for (int w = 0; w < 4; ++w) {
        const float x = (w % 2 == 0) ? -d.track : d.track, z = (w < 2) ? d.wheelBase : -d.wheelBase;
        parts.push_back({kWheelNames[w], {x, d.wheelHeight, z}, wheelHalf, tyre});
    }
    parts.insert(parts.end(), d.extras.begin(), d.extras.end());
    // The game places a vehicle by its root and plays the door and catapult animations on
    // its skeleton: the skeleton hangs below the root, so that no animation pulls the
    // vehicle to the world's origin.
    return MakeHeldPartsClump({}, parts);
}

// Bones must come depth-first, parents before children, with bone 0 as the root (parent below 0):
// the parent's frame and joint are read while the list is walked. At most 256 bones fit the
// byte-sized entries of usedBones. Without placementRoot, bone 0's frame is also the clump's.
RwClump* MakeSkinnedFigure(const std::vector<Bone>& bones, RwRGBA colour, bool placementRoot) {
    const int n = (int)bones.size();
    RwClump* clump = RwClumpCreate();
    RwFrame* root = placementRoot ? MakeFrameAt(nullptr, {0, 0, 0}) : nullptr;
    std::vector<RwFrame*> frames;
    std::vector<RwV3d> joints;  // model-space joint positions
    for (int i = 0; i < n; ++i) {
        const Bone& b = bones[(size_t)i];
        RwFrame* parent = b.parent >= 0 ? frames[(size_t)b.parent] : root;
        frames.push_back(MakeFrameAt(parent, b.offset));
        // Rest frames hold no rotation, so summing offsets is enough: a parent joint at (0, 1, 0)
        // and an offset of (0, 0.5, 0) give (0, 1.5, 0).
        joints.push_back(b.parent >= 0 ? Add(joints[(size_t)b.parent], b.offset) : b.offset);
        NameFrame(frames.back(), b.name.c_str());
        RwHAnimFrameSetID(frames.back(), BoneNodeId(i));
    }
    RwClumpSetFrame(clump, root ? root : frames[0]);

    // Depth-first node flags: a bone without children pops back to its parent's matrix,
    // a bone with a later sibling keeps the parent's matrix for it.
    std::vector<RwUInt32> flags((size_t)n, 0);
    std::vector<RwInt32> ids((size_t)n);
    for (int i = 0; i < n; ++i) {
        ids[(size_t)i] = BoneNodeId(i);
        bool hasChild = false, hasLaterSibling = false;
        // With bones 1 and 2 both children of 0, bone 1 gets push and pop, bone 2 gets pop alone
        // and bone 0 gets neither.
        for (int j = i + 1; j < n; ++j) {
            if (bones[(size_t)j].parent == i) hasChild = true;
            if (bones[(size_t)j].parent == bones[(size_t)i].parent && i > 0) hasLaterSibling = true;
        }
        if (!hasChild) flags[(size_t)i] |= rwHANIMPOPPARENTMATRIX;
        if (hasLaterSibling) flags[(size_t)i] |= rwHANIMPUSHPARENTMATRIX;
    }
    RwHAnimHierarchy* h = RwHAnimHierarchyCreate(n, flags.data(), ids.data(), 0, rwHANIMINTERPFRAMESTREAMSIZE);
    RwHAnimFrameSetHierarchy(frames[0], h);

    // One box per bone in model space, weighted wholly to its bone.
    RwGeometry* g = RwGeometryCreate(24 * n, 12 * n, kKitGeometryFlags);
    RwMaterial* m = KitMaterial(colour, nullptr);
    for (int i = 0; i < n; ++i)
        PutBox(g, 24 * i, 12 * i, bones[(size_t)i].half, Add(joints[(size_t)i], bones[(size_t)i].centre), m);
    RwMaterialDestroy(m);
    RwSkin* skin = RwSkinCreate((RwUInt32)n, (RwUInt32)n, 24 * n);
    if (skin != nullptr) {
        skin->maxWeightsPerVertex = 1;
        for (int i = 0; i < n; ++i) {
            skin->usedBones[i] = (RwUInt8)i;
            RwMatrixSetIdentity(&skin->inverseBoneMatrices[i]);
            // Takes a vertex from model space to bone space. The joints carry no rotation, so the
            // inverse is a plain shift by minus the joint.
            skin->inverseBoneMatrices[i].pos = Scale(joints[(size_t)i], -1.0f);
            // These are the 24 vertices PutBox wrote for bone i. The index goes in the low byte of
            // the packed word, matching the first of the vertex's four weights.
            for (int v = 24 * i; v < 24 * (i + 1); ++v) {
                skin->vertexBoneIndices[v] = (RwUInt32)i;
                skin->vertexBoneWeights[4 * v] = 1.0f;
            }
        }
        RwSkinGeometrySetSkin(g, skin);
    }
    Finish(g);
    RwAtomic* atomic = AddAtomic(clump, frames[0], g);
    RwGeometryDestroy(g);
    if (atomic != nullptr) RwSkinAtomicSetHierarchy(atomic, h);
    return clump;
}

// The axis must have unit length. Dividing by 360 yields half the angle in radians: 90 degrees
// about y gives about (0, 0.707, 0, 0.707).
RwQuat AxisRotation(float x, float y, float z, float degrees) {
    const float half = degrees * kPi / 360.0f, s = std::sin(half);
    return {x * s, y * s, z * s, std::cos(half)};
}

std::vector<RwUInt8> FigureAnimation(const std::vector<Bone>& bones, float duration, int keys,
                                     const std::function<RwQuat(int, float)>& pose,
                                     const std::function<float(float)>& lift, bool loop) {
    std::vector<std::vector<HAnimKey>> nodes(bones.size());
    for (size_t b = 0; b < bones.size(); ++b)
        for (int k = 0; k <= keys; ++k) {
            // Looping makes the last key use the first key's phase: with keys = 4 the phases are
            // 0, 0.25, 0.5, 0.75, 0, while without it the last is 1. keys must be at least 1.
            const float phase = (float)(loop ? k % keys : k) / (float)keys;
            RwV3d t = bones[b].offset;
            if (b == 0 && lift) t.y += lift(phase);
            nodes[b].push_back({duration * (float)k / (float)keys, pose((int)b, phase), t});
        }
    return HAnimAnimationFile(nodes, duration);
}

float TerrainHeight(float x, float z, float relief) {
    // Flat within 20 units of the origin, where the player and the cars start.
    const float r = std::sqrt(x * x + z * z);
    // Blends from flat at 20 units to full relief at 40; at r = 30 the factor is 0.5.
    const float ramp = r < 20.0f ? 0.0f : (r < 40.0f ? (r - 20.0f) / 20.0f : 1.0f);
    // The weights add up to 1, so hills stays within -1 to 1 and the result between -0.6 and 1.4
    // times a positive relief.
    const float hills = 0.55f * std::sin(x * 0.045f + 0.7f) * std::cos(z * 0.038f - 0.4f) +
                        0.3f * std::sin((x + z) * 0.11f) + 0.15f * std::cos(x * 0.23f - z * 0.19f);
    return relief * ramp * (hills + 0.4f);
}

WorldMesh MakeHeightField(const HeightFieldGrid& grid, const std::function<float(float, float)>& height,
                          uint16_t material, float uvCells) {
    WorldMesh mesh;
    auto at = [&](int x, int z) {
        const float wx = grid.x0 + grid.cellSize * (float)x, wz = grid.z0 + grid.cellSize * (float)z;
        return RwV3d{wx, height(wx, wz), wz};
    };
    auto uv = [&](int x, int z) { return RwTexCoords{(float)x / uvCells, (float)z / uvCells}; };
    auto shade = [&](const RwV3d& a, const RwV3d& b, const RwV3d& c) {
        // Lighter where the ground faces the light (up and towards +x), darker on slopes.
        const RwV3d e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
        RwV3d nrm = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        const float len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
        // Flat ground has light 0.8, so grey 204; the lower limit of 0.45 gives 115. A triangle of
        // no area counts as fully lit.
        const float light = len > 0 ? (0.8f * nrm.y + 0.35f * nrm.x) / len : 1.0f;
        const RwUInt8 v = (RwUInt8)std::lround(std::fmax(0.45f, std::fmin(1.0f, light)) * 255.0f);
        return RwRGBA{v, v, v, 255};
    };
    for (int z = 0; z < grid.cellsZ; ++z)
        for (int x = 0; x < grid.cellsX; ++x) {
            // Both triangles share the diagonal from (x, z) to (x + 1, z + 1) and wind so that
            // their normals point up.
            const int corner[2][3][2] = {{{x, z}, {x, z + 1}, {x + 1, z + 1}}, {{x, z}, {x + 1, z + 1}, {x + 1, z}}};
            for (const auto& t : corner) {
                const std::array<RwV3d, 3> p = {at(t[0][0], t[0][1]), at(t[1][0], t[1][1]), at(t[2][0], t[2][1])};
                // The mesh's four arrays run in parallel, one entry per triangle, and have to grow
                // together.
                mesh.triangles.push_back(p);
                mesh.uvs.push_back({uv(t[0][0], t[0][1]), uv(t[1][0], t[1][1]), uv(t[2][0], t[2][1])});
                const RwRGBA c = shade(p[0], p[1], p[2]);
                mesh.prelit.push_back({c, c, c});
                mesh.materials.push_back(material);
            }
        }
    return mesh;
}

WorldMesh MakeTerrainPatch(int cells, float cellSize, float relief, uint16_t material, float uvCells) {
    // Centres the patch on the origin, around which TerrainHeight keeps the ground flat: 10 cells
    // of 4 units run from -20 to 20.
    const float half = cellSize * (float)cells / 2.0f;
    return MakeHeightField(
        {-half, -half, cells, cells, cellSize}, [relief](float x, float z) { return TerrainHeight(x, z, relief); },
        material, uvCells);
}

WorldMesh MakeBoxBuilding(const RwV3d& inf, const RwV3d& sup, uint16_t wallMaterial, uint16_t roofMaterial) {
    WorldMesh mesh;
    const RwV3d half = {(sup.x - inf.x) / 2, (sup.y - inf.y) / 2, (sup.z - inf.z) / 2};
    const RwV3d centre = {(sup.x + inf.x) / 2, (sup.y + inf.y) / 2, (sup.z + inf.z) / 2};
    for (int f = 0; f < 6; ++f) {
        // The floor is left out, so a building has 5 faces and 10 triangles.
        if (f == kFloorFace) continue;
        RwV3d c[4];
        FaceCorners(kFaces[f], half, centre, c);
        // Texture coordinates along the face's own axes, one unit per 4 world units.
        auto uvOf = [&](const RwV3d& p) {
            // Coordinates come from world positions, not from the face's corner: a 12-unit wall
            // spans 3 texture units, and walls in the same plane continue each other's pattern.
            const float u = (p.x * kFaces[f].u.x + p.y * kFaces[f].u.y + p.z * kFaces[f].u.z) / 4.0f;
            const float v = (p.x * kFaces[f].v.x + p.y * kFaces[f].v.y + p.z * kFaces[f].v.z) / 4.0f;
            return RwTexCoords{u, v};
        };
        const RwUInt8 lit = f == kRoofFace ? 255 : (RwUInt8)(170 + 20 * f);
        const RwRGBA colour = {lit, lit, lit, 255};
        for (const auto& tri : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 3}}) {
            mesh.triangles.push_back({c[tri[0]], c[tri[1]], c[tri[2]]});
            mesh.uvs.push_back({uvOf(c[tri[0]]), uvOf(c[tri[1]]), uvOf(c[tri[2]])});
            mesh.prelit.push_back({colour, colour, colour});
            mesh.materials.push_back(f == kRoofFace ? roofMaterial : wallMaterial);
        }
    }
    return mesh;
}
