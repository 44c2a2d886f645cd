/*
 * Cuts triangle sets in half recursively, once to make collision trees and once to make the plane
 * and sector chunks of a world, with MedianSplit serving both. WorldBody runs the sector recursion
 * first, because the world's header needs the counts it gathers, and then joins header, material
 * list and root node. Each non-empty sector builds its own tree and stores its triangles in that
 * tree's leaf order. Random soups and height fields supply input, and CollReadWorld passes the
 * finished bytes to the engine's reader.
 */
#include "support/coll_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_world.h"
#include "support/chunk_bytes.h"
#include "support/model_kit.h"
#include "support/world_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Tri = std::array<RwV3d, 3>;

float Axis(const RwV3d& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// The box starts inside out, so the first vertex sets both corners. An empty selection returns it
// in that state, which is why Sector substitutes a zero box.
RwBBox BoxOf(const std::vector<Tri>& tris, const std::vector<int>& which) {
    RwBBox box = {{-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}};
    for (int i : which)
        for (const RwV3d& v : tris[i]) {
            box.inf = {std::min(box.inf.x, v.x), std::min(box.inf.y, v.y), std::min(box.inf.z, v.z)};
            box.sup = {std::max(box.sup.x, v.x), std::max(box.sup.y, v.y), std::max(box.sup.z, v.z)};
        }
    return box;
}

float Centroid(const Tri& t, int a) { return (Axis(t[0], a) + Axis(t[1], a) + Axis(t[2], a)) / 3.0f; }

// Splits which at the centroid median of the axis whose halves have the smallest boxes
// (sum of surface area times triangle count), so that the halves overlap little; the axis,
// and the extents of the two halves on it.
struct Split {
    // The axis is 0, 1 or 2 for x, y or z. leftMax and rightMin bound whole triangles, not
    // centroids, so the halves may overlap and leftMax may exceed rightMin. value is the median
    // centroid.
    int axis = 0;
    float leftMax = 0.0f, rightMin = 0.0f, value = 0.0f;
    std::vector<int> left, right;
};

// Uses half the box's surface, which ranks the axes just as the full surface would. Three
// triangles in a flat 2 by 1 by 0 box cost (2 + 0 + 0) * 3 = 6.
float Cost(const std::vector<Tri>& tris, const std::vector<int>& which) {
    const RwBBox b = BoxOf(tris, which);
    const float dx = b.sup.x - b.inf.x, dy = b.sup.y - b.inf.y, dz = b.sup.z - b.inf.z;
    return (dx * dy + dy * dz + dz * dx) * (float)which.size();
}

// Tries all three axes and keeps the cheapest. The halves differ by at most one triangle: five
// split into two on the left and three on the right. The input must not be empty, as the right
// half's first element is read at the end.
Split MedianSplit(const std::vector<Tri>& tris, const std::vector<int>& which) {
    Split best;
    float bestCost = 0.0f, bestSpread = 0.0f;
    const size_t mid = which.size() / 2;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<int> sorted = which;
        // A partial sort is enough: it puts the median at position mid, with no larger centroid
        // before it and no smaller one after it.
        std::nth_element(sorted.begin(), sorted.begin() + (long)mid, sorted.end(),
                         [&](int x, int y) { return Centroid(tris[x], axis) < Centroid(tris[y], axis); });
        Split s;
        s.axis = axis;
        s.left.assign(sorted.begin(), sorted.begin() + (long)mid);
        s.right.assign(sorted.begin() + (long)mid, sorted.end());
        // Equal costs go to the axis along which the centroids spread most.
        float lo = 1e30f, hi = -1e30f;
        for (int i : which) {
            lo = std::min(lo, Centroid(tris[i], axis));
            hi = std::max(hi, Centroid(tris[i], axis));
        }
        const float cost = Cost(tris, s.left) + Cost(tris, s.right);
        // Axis 0 is taken unconditionally, so bestCost and bestSpread hold real values before they
        // are compared.
        if (axis == 0 || cost < bestCost || (cost == bestCost && hi - lo > bestSpread)) {
            bestCost = cost;
            bestSpread = hi - lo;
            best = std::move(s);
        }
    }
    // Computed once, for the winning axis, from every corner of the triangles in each half.
    best.leftMax = -1e30f;
    best.rightMin = 1e30f;
    for (int i : best.left)
        for (const RwV3d& v : tris[i])
            best.leftMax = std::max(best.leftMax, Axis(v, best.axis));
    for (int i : best.right)
        for (const RwV3d& v : tris[i])
            best.rightMin = std::min(best.rightMin, Axis(v, best.axis));
    // The right half begins at position mid, so its first triangle is the median that nth_element
    // placed there.
    best.value = Centroid(tris[best.right.front()], best.axis);
    return best;
}

// Collects branch nodes and, leaf by leaf, the triangle numbers. A leaf refers to a run of slots
// in order, so the sequence in which Build visits the leaves fixes the slots.
struct TreeBuilder {
    const std::vector<Tri>& tris;
    int leafSize;
    std::vector<RwCollTreeNode> nodes;
    std::vector<uint16_t> order;

    // Returns the entry by which a parent refers to this subtree. For a leaf it holds the triangle
    // count and first slot; for a branch, a marker in place of the count and the node's index. A
    // leaf's count must therefore never equal the marker. The parent fills in type and bound
    // afterwards.
    RwCollTreeChild Build(const std::vector<int>& which, int depth) {
        if ((int)which.size() <= leafSize || depth >= rwCOLLTREEMAXDEPTH) {
            RwCollTreeChild leaf = {0, (uint8_t)which.size(), (uint16_t)order.size(), 0.0f};
            for (int i : which)
                order.push_back((uint16_t)i);
            return leaf;
        }
        const Split s = MedianSplit(tris, which);
        // The node's place is reserved before the recursion, so the root gets index 0 and parents
        // precede their children. It is kept as an index because nodes may reallocate while the
        // children are built.
        const size_t at = nodes.size();
        nodes.push_back({});
        RwCollTreeChild left = Build(s.left, depth + 1);
        RwCollTreeChild right = Build(s.right, depth + 1);
        // The axis is stored times four, with the lowest bit set for the left side: a split on z
        // gives 9 for the left child and 8 for the right.
        left.type = (uint8_t)(s.axis * 4 | 1);
        right.type = (uint8_t)(s.axis * 4);
        left.bound = s.leftMax;
        right.bound = s.rightMin;
        nodes[at] = {left, right};
        return {0, rwCOLLTREEBRANCH, (uint16_t)at, 0.0f};
    }
};

// With no more than leafSize triangles the tree has no nodes and an identity map. Otherwise
// Build's result can be dropped, because the root is node 0. Returns null when the tree cannot be
// created.
RwCollTree* BuildTree(const std::vector<Tri>& tris, int leafSize) {
    std::vector<int> all(tris.size());
    for (size_t i = 0; i < tris.size(); ++i)
        all[i] = (int)i;
    TreeBuilder b{tris, leafSize, {}, {}};
    if ((int)tris.size() > leafSize)
        b.Build(all, 0);
    else
        for (int i : all)
            b.order.push_back((uint16_t)i);
    const RwBBox box = BoxOf(tris, all);
    RwCollTree* tree = RwCollTreeCreate((RwInt32)tris.size(), (RwInt32)b.nodes.size(), &box, rwCOLLTREEFLAGMAP);
    if (tree == nullptr) return nullptr;
    std::copy(b.nodes.begin(), b.nodes.end(), tree->nodes);
    std::copy(b.order.begin(), b.order.end(), tree->entryMap);
    return tree;
}

// Keeps a reference to the triangles, so they must outlive the builder. planes and sectors count
// up during Node, so one builder serves one world.
struct WorldBuilder {
    const std::vector<Tri>& tris;
    int sectorSize;
    int withoutTreeEvery;
    int leafSize;
    const WorldMesh* mesh = nullptr;  // the corners' attributes, when the world has them
    int planes = 0, sectors = 0;

    // The world header and every sector use this same value, so the flags agree with the arrays
    // Sector writes. Without a mesh it is 0, meaning positions alone.
    uint32_t Format() const {
        if (mesh == nullptr) return 0;
        uint32_t f = 0;
        if (!mesh->uvs.empty()) f |= rwGEOMFLAGONETEXSET | 1u << rwGEOMFLAGTEXSETSHIFT;
        if (!mesh->prelit.empty()) f |= rwGEOMFLAGPRELIT;
        if (mesh->normals) f |= rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING;
        return f;
    }

    // Writes one sector with three vertices of its own per triangle, none shared, so corners can
    // differ in normal, colour and UV. All per-vertex arrays and the triangle records must follow
    // the same order.
    Bytes Sector(const std::vector<int>& which) {
        ++sectors;
        Bytes body;
        const RwBBox box = which.empty() ? RwBBox{} : BoxOf(tris, which);
        PutU32(body, 0);
        PutU32(body, (uint32_t)which.size());
        PutU32(body, (uint32_t)which.size() * 3);
        for (float v : {box.inf.x, box.inf.y, box.inf.z, box.sup.x, box.sup.y, box.sup.z})
            PutF32(body, v);
        PutU32(body, 0);
        PutU32(body, 0);
        // The sector's triangles go in the tree's slot order, so that the tree needs no map
        // and each leaf reads neighbouring triangles.
        std::vector<int> order = which;
        RwCollTree* tree = nullptr;
        if (!which.empty()) {
            std::vector<Tri> local;
            for (int i : which)
                local.push_back(tris[i]);
            RwCollTree* mapped = BuildTree(local, leafSize);
            // Rebuilds the mapped tree without its map by moving the map into the order of the
            // triangles. If which is {10, 11, 12} and entryMap[0] is 2, slot 0 holds triangle 12.
            tree = RwCollTreeCreate(mapped->numEntries, mapped->numNodes, &mapped->bbox, 0);
            std::copy(mapped->nodes, mapped->nodes + mapped->numNodes, tree->nodes);
            for (uint16_t slot = 0; slot < mapped->numEntries; ++slot)
                order[slot] = which[mapped->entryMap[slot]];
            RwCollTreeDestroy(mapped);
        }
        for (int i : order)
            for (const RwV3d& v : tris[i])
                for (float f : {v.x, v.y, v.z})
                    PutF32(body, f);
        const uint32_t format = Format();
        if (format & rwGEOMFLAGNORMALS)
            for (int i : order) {
                // The normal is the cross product of two edges, so counter-clockwise corners make
                // it point towards the viewer. A triangle of zero area keeps a zero normal instead
                // of dividing by zero.
                const Tri& t = tris[i];
                const RwV3d a = {t[1].x - t[0].x, t[1].y - t[0].y, t[1].z - t[0].z};
                const RwV3d b = {t[2].x - t[0].x, t[2].y - t[0].y, t[2].z - t[0].z};
                RwV3d n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
                const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                if (len > 0.0f) n = {n.x / len, n.y / len, n.z / len};
                // Each component becomes a signed byte, scaled by 127: (0, 0, 1) packs to
                // 0x7F0000. The cast through uint8_t stops sign extension, so -1 gives 0x81 and
                // leaves the bytes above it clear.
                const uint32_t packed = (uint32_t)(uint8_t)(int8_t)std::lround(n.x * 127.0f) |
                                        (uint32_t)(uint8_t)(int8_t)std::lround(n.y * 127.0f) << 8 |
                                        (uint32_t)(uint8_t)(int8_t)std::lround(n.z * 127.0f) << 16;
                for (int k = 0; k < 3; ++k)
                    PutU32(body, packed);
            }
        if (format & rwGEOMFLAGPRELIT)
            for (int i : order)
                for (const RwRGBA& c : mesh->prelit[(size_t)i])
                    PutU32(body,
                           (uint32_t)c.red | (uint32_t)c.green << 8 | (uint32_t)c.blue << 16 | (uint32_t)c.alpha << 24);
        if (format & rwGEOMFLAGTEXSETMASK)
            for (int i : order)
                for (const RwTexCoords& uv : mesh->uvs[(size_t)i]) {
                    PutF32(body, uv.u);
                    PutF32(body, uv.v);
                }
        // Triangle i owns vertices 3i to 3i + 2, followed by its material index. The 16-bit fields
        // suffice for 21845 triangles in a sector.
        for (size_t i = 0; i < order.size(); ++i) {
            const uint16_t material =
                mesh != nullptr && !mesh->materials.empty() ? mesh->materials[(size_t)order[i]] : (uint16_t)0;
            for (uint16_t v : {(uint16_t)(3 * i), (uint16_t)(3 * i + 1), (uint16_t)(3 * i + 2), material})
                PutU16(body, v);
        }
        Bytes extension;
        // The counter already includes this sector, so a value of 3 drops the tree from sectors 3,
        // 6, 9 and so on; zero or less drops none. Empty sectors count too, though they have no
        // tree in any case.
        if (tree != nullptr && (withoutTreeEvery <= 0 || sectors % withoutTreeEvery != 0)) {
            Bytes payload;
            // The plugin's data starts with a version word, ahead of the tree.
            PutU32(payload, rwLIBRARYCURRENTVERSION);
            Append(payload, WrittenBytes([&](RwStream* s) { RwCollTreeStreamWrite(tree, s); }));
            extension = Chunk(rwPLUGINCOLLISION, payload);
        }
        RwCollTreeDestroy(tree);
        Bytes payload = Chunk(rwCHUNKSTRUCT, body);
        Append(payload, Chunk(rwCHUNKEXTENSION, extension));
        return Chunk(rwCHUNKWORLDSECTOR, payload);
    }

    // A plane or a world sector chunk; *isSector tells which.
    Bytes Node(const std::vector<int>& which, int depth, bool* isSector) {
        // The depth limit overrides sectorSize, so a sector at the deepest level may hold more
        // triangles than asked for.
        if ((int)which.size() <= sectorSize || depth >= rwMAXSECTORDEPTH - 1) {
            *isSector = true;
            return Sector(which);
        }
        ++planes;
        const Split s = MedianSplit(tris, which);
        bool leftSector = false, rightSector = false;
        // The children are built before the record, which has to state whether each is a sector or
        // another plane. Their chunks then follow it, left first.
        const Bytes left = Node(s.left, depth + 1, &leftSector);
        const Bytes right = Node(s.right, depth + 1, &rightSector);
        Bytes rec;
        PutU32(rec, (uint32_t)(s.axis * 4));
        // Encoded as in the tree nodes: 0, 4 or 8 for x, y or z.
        PutF32(rec, s.value);
        PutU32(rec, leftSector);
        PutU32(rec, rightSector);
        PutF32(rec, s.leftMax);
        PutF32(rec, s.rightMin);
        Bytes payload = Chunk(rwCHUNKSTRUCT, rec);
        Append(payload, left);
        Append(payload, right);
        *isSector = false;
        return Chunk(rwCHUNKPLANESECTOR, payload);
    }
};

}  // namespace

// Expands the indices into corner positions. Triangle numbers stay those of the input, so the
// tree's map leads back to the caller's list.
RwCollTree* CollBuildTree(const std::vector<RwV3d>& vertices, const std::vector<std::array<uint16_t, 3>>& triangles,
                          int leafSize) {
    std::vector<Tri> tris;
    for (const auto& t : triangles)
        tris.push_back({vertices[t[0]], vertices[t[1]], vertices[t[2]]});
    return BuildTree(tris, leafSize);
}

CollSoup CollRandomSoup(std::mt19937& rng, int count, float extent, float size) {
    // Just the first corner is confined to the cube; the other two may lie up to size away from it
    // on each axis, even outside.
    std::uniform_real_distribution<float> where(-extent, extent), edge(-size, size);
    CollSoup soup;
    for (int i = 0; i < count; ++i) {
        const RwV3d a = {where(rng), where(rng), where(rng)};
        for (int k = 0; k < 3; ++k)
            soup.vertices.push_back(k == 0 ? a : RwV3d{a.x + edge(rng), a.y + edge(rng), a.z + edge(rng)});
        // Each triangle has its own three vertices, so the 16-bit indices suffice for up to 21845
        // triangles.
        soup.triangles.push_back({(uint16_t)(3 * i), (uint16_t)(3 * i + 1), (uint16_t)(3 * i + 2)});
    }
    return soup;
}

std::vector<std::array<RwV3d, 3>> CollTerrain(std::mt19937& rng, int cellsX, int cellsY, float cell, float height) {
    std::uniform_real_distribution<float> h(0.0f, height);
    // One height per grid corner, one more than the cells each way. Neighbouring cells read the
    // same corner, so the surface has no gaps.
    std::vector<float> heights((size_t)(cellsX + 1) * (size_t)(cellsY + 1));
    for (float& f : heights)
        f = h(rng);
    auto at = [&](int x, int y) {
        // Heights are stored row by row: with cellsX 4, corner (2, 3) is entry 3 * 5 + 2 = 17.
        return RwV3d{(float)x * cell, (float)y * cell, heights[(size_t)y * (size_t)(cellsX + 1) + (size_t)x]};
    };
    std::vector<Tri> tris;
    for (int y = 0; y < cellsY; ++y)
        for (int x = 0; x < cellsX; ++x) {
            // Counter-clockwise seen from above, so the front faces look up.
            tris.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1)});
            tris.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1)});
        }
    return tris;
}

std::vector<std::array<RwV3d, 3>> CollSoupTriangles(const CollSoup& soup) {
    std::vector<Tri> tris;
    for (const auto& t : soup.triangles)
        tris.push_back({soup.vertices[t[0]], soup.vertices[t[1]], soup.vertices[t[2]]});
    return tris;
}

namespace {

// Assembles struct, material list, root node and an empty extension, in that order. Node has to
// run before the struct is filled, since it yields the root's kind and the plane and sector
// counts.
Bytes WorldBody(WorldBuilder& w, const WorldMesh* mesh) {
    std::vector<int> all(w.tris.size());
    for (size_t i = 0; i < w.tris.size(); ++i)
        all[i] = (int)i;
    w.mesh = mesh;
    bool rootIsSector = false;
    const Bytes root = w.Node(all, 0, &rootIsSector);
    RwBBox box = BoxOf(w.tris, all);
    Bytes rec;
    PutU32(rec, rootIsSector);
    for (float v : {0.0f, 0.0f, 0.0f})
        PutF32(rec, v);
    // Vertices number three per triangle because sectors share none.
    for (uint32_t v : {(uint32_t)w.tris.size(), (uint32_t)w.tris.size() * 3, (uint32_t)w.planes, (uint32_t)w.sectors,
                       0u, (uint32_t)rwWORLDFLAGSECTOREXTENTS | w.Format()})
        PutU32(rec, v);
    // The upper corner comes first here, whereas a sector's record begins with the lower one.
    for (float v : {box.sup.x, box.sup.y, box.sup.z, box.inf.x, box.inf.y, box.inf.z})
        PutF32(rec, v);
    Bytes body = Chunk(rwCHUNKSTRUCT, rec);
    RwMaterialList list;
    RwMaterialListInitialize(&list);
    // Without textures there is still one untextured material, so that material index 0 refers to
    // something.
    const std::vector<std::string> none = {""};
    const std::vector<std::string>& textures = mesh != nullptr && !mesh->textures.empty() ? mesh->textures : none;
    for (const std::string& name : textures) {
        RwMaterial* m = RwMaterialCreate();
        if (mesh != nullptr) m->color = mesh->materialColour;
        if (!name.empty()) {
            RwTexture* t = MakeNamedTexture(name.c_str());
            RwMaterialSetTexture(m, t);
            // Gives up the local reference; the material must hold its own, as the list is written
            // later. The same goes for the material and the list below.
            RwMaterialGetTextureFunctions()->destroy(t);
        }
        RwMaterialListAppendMaterial(&list, m);
        RwMaterialDestroy(m);
    }
    Append(body, WrittenBytes([&](RwStream* s) { RwMaterialListStreamWrite(&list, s); }));
    RwMaterialListDeinitialize(&list);
    Append(body, root);
    Append(body, Chunk(rwCHUNKEXTENSION, {}));
    return body;
}

}  // namespace

// Merges the per-triangle arrays while keeping each either empty or as long as triangles. Material
// numbers are copied unchanged and textures are not merged, so the added mesh must number its
// materials by this mesh's list.
void WorldMesh::Add(const WorldMesh& more) {
    const size_t before = triangles.size();
    triangles.insert(triangles.end(), more.triangles.begin(), more.triangles.end());
    auto extend = [&](auto& mine, const auto& theirs, auto fill) {
        // An array that both meshes lack stays empty, so Format still leaves it out.
        if (mine.empty() && theirs.empty()) return;
        // Fills up entries this mesh lacked. Adding three triangles with UVs to two without gives
        // two zero entries, then the three copied ones.
        mine.resize(before, fill);
        if (theirs.empty())
            mine.resize(triangles.size(), fill);
        else
            mine.insert(mine.end(), theirs.begin(), theirs.end());
    };
    extend(uvs, more.uvs, std::array<RwTexCoords, 3>{});
    const RwRGBA white = {255, 255, 255, 255};
    extend(prelit, more.prelit, std::array<RwRGBA, 3>{white, white, white});
    extend(materials, more.materials, (uint16_t)0);
}

std::vector<uint8_t> CollWorldBody(const std::vector<std::array<RwV3d, 3>>& triangles, int sectorSize,
                                   int withoutTreeEvery, int leafSize) {
    WorldBuilder w{triangles, sectorSize, withoutTreeEvery, leafSize};
    return WorldBody(w, nullptr);
}

// Passing 0 for withoutTreeEvery gives every non-empty sector a tree.
std::vector<uint8_t> WorldMeshBody(const WorldMesh& mesh, int sectorSize, int leafSize) {
    WorldBuilder w{mesh.triangles, sectorSize, 0, leafSize};
    return WorldBody(w, &mesh);
}

RwWorld* CollReadWorld(const std::vector<uint8_t>& body) {
    // The cast serves the stream's mutable pointer type; the stream is opened for reading. No
    // chunk search is needed, because the body starts after the world chunk's header.
    RwStreamMemory mem = {const_cast<RwUInt8*>(body.data()), (RwUInt32)body.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return nullptr;
    RwWorld* world = RwWorldStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return world;
}
