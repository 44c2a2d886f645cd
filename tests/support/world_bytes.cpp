/*
 * Builds world chunks in memory from the inside out: each record is put together as plain bytes,
 * wrapped with a chunk header and then nested in its parent's payload, so a size is known before
 * its header is written. Sectors are the leaves and planes join two finished subtrees. The grid
 * builder recurses down to single cells, counts what it makes, and hands the tree and the counts
 * to the world writer. The result is a payload without the outer world header, which is the form
 * the reader at the end takes.
 */
#include "support/world_bytes.h"

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_material.h"
#include "engine/core/rw_memory.h"

void PutU32(WorldBytes& b, uint32_t v) {
    b.resize(b.size() + 4);
    WriteU32(&b[b.size() - 4], v);
}
void PutF32(WorldBytes& b, float f) {
    b.resize(b.size() + 4);
    WriteF32(&b[b.size() - 4], f);
}
void PutU16(WorldBytes& b, uint16_t v) {
    b.resize(b.size() + 2);
    WriteU16(&b[b.size() - 2], v);
}
void Append(WorldBytes& b, const WorldBytes& tail) { b.insert(b.end(), tail.begin(), tail.end()); }

WorldBytes Chunk(uint32_t type, const WorldBytes& payload, uint32_t version) {
    WorldBytes b;
    PutU32(b, type);
    // The size leaves out the 12 bytes of this header, so an empty extension has size 0 and is 12
    // bytes long.
    PutU32(b, (uint32_t)payload.size());
    PutU32(b, RwChunkLibraryIdPack(version, rwLIBRARYBUILD));
    Append(b, payload);
    return b;
}

namespace {

const WorldBytes kNoExtension = Chunk(rwCHUNKEXTENSION, {});

// A sector chunk with explicit vertices and polygons (vertices first, then material last).
// With format flags, normals, prelit colours and UV sets follow the vertices, each filled
// with a pattern from the vertex index.
WorldBytes SectorChunkOf(const std::vector<RwV3d>& vertices, const std::vector<std::array<uint16_t, 4>>& polygons,
                         const RwBBox& box, uint32_t version, uint32_t format = 0) {
    WorldBytes body;
    PutU32(body, 0);
    PutU32(body, (uint32_t)polygons.size());
    PutU32(body, (uint32_t)vertices.size());
    for (float v : {box.inf.x, box.inf.y, box.inf.z, box.sup.x, box.sup.y, box.sup.z})
        PutF32(body, v);
    PutU32(body, 0);
    PutU32(body, 0);
    for (const RwV3d& v : vertices)
        for (float f : {v.x, v.y, v.z})
            PutF32(body, f);
    const size_t n = vertices.size();
    if (format & rwGEOMFLAGNORMALS)
        for (size_t i = 0; i < n; ++i)
            PutU32(body, 0x00800000u + (uint32_t)i);
    // The vertex index sits below a full top byte: vertex 5 gets 0xFF000005.
    if (format & rwGEOMFLAGPRELIT)
        for (size_t i = 0; i < n; ++i)
            PutU32(body, 0xFF000000u | (uint32_t)i);
    const uint32_t uvSets = (format & rwGEOMFLAGTEXSETMASK) >> rwGEOMFLAGTEXSETSHIFT;
    // A whole set is written before the next one starts, not interleaved by vertex. In set 1,
    // vertex 2 gets (1.5, 0.5).
    for (uint32_t set = 0; set < uvSets; ++set)
        for (size_t i = 0; i < n; ++i) {
            PutF32(body, (float)set + 0.5f);
            PutF32(body, (float)i / 4.0f);
        }
    for (const auto& p : polygons)
        for (uint16_t v : p)
            PutU16(body, v);
    // Only the struct's header carries the requested version; the extension and the sector chunk
    // around it keep the current one.
    WorldBytes payload = Chunk(rwCHUNKSTRUCT, body, version);
    Append(payload, kNoExtension);
    return Chunk(rwCHUNKWORLDSECTOR, payload);
}

// The counters add up over one whole recursion and are never reset, so each world needs a fresh
// Grid.
struct Grid {
    float half;
    int triangles;
    uint32_t format;
    int numPlanes = 0, numSectors = 0, numPolygons = 0, numVertices = 0;

    // Cells [x0, x1) x [z0, z1) of the grid; answers the subtree and whether it is a sector.
    WorldBytes Build(int x0, int x1, int z0, int z1, int cellsX, int cellsZ, bool& isSector) {
        const float cellW = 2 * half / (float)cellsX, cellD = 2 * half / (float)cellsZ;
        if (x1 - x0 > 1 || z1 - z0 > 1) {
            const bool onX = x1 - x0 > 1;
            // Halving rounds down: three cells split into one on the left and two on the right.
            const int lo = onX ? x0 : z0, hi = onX ? x1 : z1, mid = (lo + hi) / 2;
            // The plane lies on a cell border. With half 10 and four cells on x, a cell is 5 wide
            // and mid 2 gives -10 + 2 * 5 = 0.
            const float value = -half + (float)mid * (onX ? cellW : cellD);
            bool leftSector = false, rightSector = false;
            const WorldBytes left = onX ? Build(x0, mid, z0, z1, cellsX, cellsZ, leftSector)
                                        : Build(x0, x1, z0, mid, cellsX, cellsZ, leftSector);
            const WorldBytes right = onX ? Build(mid, x1, z0, z1, cellsX, cellsZ, rightSector)
                                         : Build(x0, x1, mid, z1, cellsX, cellsZ, rightSector);
            ++numPlanes;
            isSector = false;
            // 0 and 8 are the byte offsets of x and z in a vector of three floats. Both side
            // values equal the plane's, so the halves meet without overlap or gap.
            return PlaneChunk(onX ? 0 : 8, value, left, right, leftSector, rightSector, value, value);
        }
        isSector = true;
        ++numSectors;
        const float ax = -half + (float)x0 * cellW, az = -half + (float)z0 * cellD;
        std::vector<RwV3d> vertices;
        std::vector<std::array<uint16_t, 4>> polygons;
        if (triangles > 0) {
            // The fan's tip is the middle of the cell's low z edge, and its other points divide
            // the high z edge. Two triangles need four vertices and give {0, 1, 2} and {0, 2, 3};
            // zero triangles leave the sector empty.
            vertices.push_back({ax + cellW / 2, 0.0f, az});
            for (int i = 0; i <= triangles; ++i)
                vertices.push_back({ax + cellW * (float)i / (float)triangles, 0.0f, az + cellD});
            for (int i = 0; i < triangles; ++i)
                polygons.push_back({0, (uint16_t)(i + 1), (uint16_t)(i + 2), 0});
        }
        numPolygons += (int)polygons.size();
        numVertices += (int)vertices.size();
        const RwBBox box = {{ax + cellW, 0.0f, az + cellD}, {ax, 0.0f, az}};
        return SectorChunkOf(vertices, polygons, box, rwLIBRARYCURRENTVERSION, format);
    }
};

}  // namespace

WorldBytes SectorChunk(const SectorShape& s) {
    std::vector<RwV3d> vertices;
    for (uint16_t i = 0; i < s.numVertices; ++i)
        vertices.push_back({s.x0 + i, (float)(i % 2), 0.0f});
    // The box ends one unit past the last vertex: three vertices from x0 = 0 reach x = 2, the box
    // x = 3.
    const RwBBox box = {{s.x0 + s.numVertices, 1.0f, 1.0f}, {s.x0, 0.0f, 0.0f}};
    return SectorChunkOf(vertices, s.polygons, box, s.version);
}

WorldBytes PlaneChunk(int32_t axis, float value, const WorldBytes& left, const WorldBytes& right, bool leftIsSector,
                      bool rightIsSector, float leftValue, float rightValue) {
    WorldBytes rec;
    PutU32(rec, (uint32_t)axis);
    PutF32(rec, value);
    // The flags tell what kind of chunk each child is, so they must match the bytes passed as left
    // and right.
    PutU32(rec, leftIsSector);
    PutU32(rec, rightIsSector);
    PutF32(rec, leftValue);
    PutF32(rec, rightValue);
    WorldBytes payload = Chunk(rwCHUNKSTRUCT, rec);
    Append(payload, left);
    Append(payload, right);
    return Chunk(rwCHUNKPLANESECTOR, payload);
}

WorldBytes WorldBody(const WorldShape& w, const WorldBytes& root) {
    WorldBytes rec;
    PutU32(rec, w.rootIsSector);
    for (float v : {1.0f, 2.0f, 3.0f})
        PutF32(rec, v);
    for (int32_t v : {w.numPolygons, w.numVertices, w.numPlanes, w.numSectors, w.reserved})
        PutU32(rec, (uint32_t)v);
    PutU32(rec, w.format);
    // The high corner comes first here, while a sector record starts with the low one.
    for (float v : {w.half, w.half, w.half, -w.half, -w.half, -w.half})
        PutF32(rec, v);
    WorldBytes body = Chunk(rwCHUNKSTRUCT, rec);
    RwMaterialList list;
    RwMaterialListInitialize(&list);
    for (int i = 0; i < w.numMaterials; ++i) {
        RwMaterial* m = RwMaterialCreate();
        RwMaterialListAppendMaterial(&list, m);
        // Drops the creating reference; the list holds its own until it is deinitialized.
        RwMaterialDestroy(m);
    }
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    RwMaterialListStreamWrite(&list, stream);
    RwStreamMemory written = {nullptr, 0};
    // Closing hands over the written block, which has to be copied before it is freed below.
    RwStreamClose(stream, &written);
    body.insert(body.end(), written.memBlock, written.memBlock + written.length);
    RwFree(written.memBlock);
    RwMaterialListDeinitialize(&list);
    Append(body, root);
    Append(body, kNoExtension);
    return body;
}

WorldBytes GridWorldBody(int cellsX, int cellsZ, float half, int trianglesPerSector, uint32_t format) {
    Grid grid{half, trianglesPerSector, format};
    bool rootIsSector = false;
    const WorldBytes root = grid.Build(0, cellsX, 0, cellsZ, cellsX, cellsZ, rootIsSector);
    WorldShape w;
    w.rootIsSector = rootIsSector;
    // The counts are complete only after Build returns. A 2 x 2 grid with three triangles per
    // sector gives 4 sectors, 3 planes, 12 polygons and 20 vertices.
    w.numPolygons = grid.numPolygons;
    w.numVertices = grid.numVertices;
    w.numPlanes = grid.numPlanes;
    w.numSectors = grid.numSectors;
    w.format = rwWORLDFLAGSECTOREXTENTS | format;
    w.half = half;
    return WorldBody(w, root);
}

RwWorld* ReadWorldBytes(const WorldBytes& body) {
    // The memory stream takes a writable pointer, so it reads from a copy, which must outlive the
    // stream.
    WorldBytes copy = body;
    RwStreamMemory mem = {copy.data(), (RwUInt32)copy.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwWorld* world = RwWorldStreamRead(stream);
    RwStreamClose(stream, nullptr);
    return world;
}
