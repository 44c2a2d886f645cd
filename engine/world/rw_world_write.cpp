// The world writer: the world chunk with its struct, material list, sector tree and
// extensions, in the layout the world reader takes.
#include <cstddef>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_stream_local.h"

namespace {

// Serialises a world in one forward pass: every chunk header states its payload length before the
// payload exists, so sizes are computed first by walking the same tree that is then written. The
// size functions and the write functions are therefore pairs, and a field, array or chunk added to
// one side must be added to the other, or the stated lengths no longer match the bytes. Both sides
// recurse through plane nodes, left subtree before right, and stop at world sectors, which a
// negative node type marks. A failed write ends the pass at once, leaving the bytes already sent
// in the stream.
constexpr RwUInt32 kWorldStructSize = 64;
constexpr RwUInt32 kPlaneStructSize = 24;
constexpr RwUInt32 kSectorStructSize = 44;

// With this flag set, sector structs shrink to the fixed record: vertex and polygon arrays are
// neither counted in the size nor written, though the record still states their counts.
bool PreInstanced(const RwWorld* world) { return (world->flags & rwGEOMFLAGPREINSTANCED) != 0; }

// Must mirror the arrays WriteSector emits. Per vertex that is 12 bytes of position, 4 for
// normals, 4 for prelight and 8 for each UV set; per polygon 8. For example, 100 vertices with
// prelight and one UV set plus 50 polygons give 44 + 400 + 100 * 24 = 2844.
RwUInt32 SectorStructSize(const RwWorld* world, const RwWorldSector* sector) {
    if (PreInstanced(world)) return kSectorStructSize;
    const RwUInt32 nv = sector->numVertices;
    RwUInt32 size = kSectorStructSize + 8u * sector->numPolygons;
    if (nv > 0)
        size += nv * (12 + ((world->flags & rwGEOMFLAGNORMALS) ? 4 : 0) + ((world->flags & rwGEOMFLAGPRELIT) ? 4 : 0) +
                      8 * (RwUInt32)world->numTexCoordSets);
    return size;
}

// The two headers are those of the struct and the extension inside the sector chunk; the sector's
// own header is left to whoever contains it.
RwUInt32 SectorSize(const RwWorld* world, const RwWorldSector* sector) {
    return 2 * rwCHUNKHEADERSIZE + SectorStructSize(world, sector) +
           (RwUInt32)RwPluginRegistryGetSize(&sectorTKList, sector);
}

// Payload sizes of a subtree's chunk; trees are at most rwMAXSECTORDEPTH deep.
RwUInt32 NodeSize(const RwWorld* world, const RwSector* node) {
    // The result excludes the node's own header. A plane thus adds three: one for its struct and
    // one for each child, whose NodeSize leaves it out.
    if (node->type < 0) return SectorSize(world, reinterpret_cast<const RwWorldSector*>(node));
    const auto* plane = reinterpret_cast<const RwPlaneSector*>(node);
    return 3 * rwCHUNKHEADERSIZE + kPlaneStructSize + NodeSize(world, plane->leftSubTree) +
           NodeSize(world, plane->rightSubTree);
}

// Starts at zero because Count only adds to it. Each plane has two children, so a tree with 3
// sectors ends with 2 planes, and a lone root sector with none.
struct Totals {
    RwInt32 planes = 0, sectors = 0, polygons = 0, vertices = 0;
};

void Count(const RwSector* node, Totals& t) {
    if (node->type < 0) {
        const auto* sector = reinterpret_cast<const RwWorldSector*>(node);
        t.sectors++;
        t.polygons += sector->numPolygons;
        t.vertices += sector->numVertices;
        return;
    }
    const auto* plane = reinterpret_cast<const RwPlaneSector*>(node);
    t.planes++;
    Count(plane->leftSubTree, t);
    Count(plane->rightSubTree, t);
}

bool WriteBytes(RwStream* stream, const void* data, RwUInt32 length) {
    if (length == 0) return true;
    if (RwStreamWrite(stream, data, length) == nullptr) {
        rwWorldRaise(rwERRORWRITE);
        return false;
    }
    return true;
}

// The count is in reals, while the stream call takes bytes, hence the factor of 4.
bool WriteReals(RwStream* stream, const RwReal* data, RwUInt32 count) {
    if (count == 0) return true;
    if (RwStreamWriteReal(stream, data, count * 4) == nullptr) {
        rwWorldRaise(rwERRORWRITE);
        return false;
    }
    return true;
}

// An array the format announces but the sector lacks is written as zeros, so that the
// layout stays what the format says.
bool WriteOrZero(RwStream* stream, const void* data, RwUInt32 length) {
    if (data != nullptr) return WriteBytes(stream, data, length);
    static const RwUInt8 zeros[256] = {};
    // Goes out in pieces of at most 256 bytes: 600 bytes become 256, 256 and 88.
    while (length > 0) {
        const RwUInt32 n = length < sizeof(zeros) ? length : (RwUInt32)sizeof(zeros);
        if (!WriteBytes(stream, zeros, n)) return false;
        length -= n;
    }
    return true;
}

bool WriteSector(const RwWorld* world, const RwWorldSector* sector, RwStream* stream) {
    if (!rwWorldWriteHeader(stream, rwCHUNKWORLDSECTOR, SectorSize(world, sector)) ||
        !rwWorldWriteHeader(stream, rwCHUNKSTRUCT, SectorStructSize(world, sector)))
        return false;
    // Zeroed because only the first 36 bytes are filled below; the last 8 go out as 0.
    RwUInt8 rec[kSectorStructSize] = {};
    WriteU32(rec, sector->matListWindowBase);
    WriteU32(rec + 4, sector->numPolygons);
    WriteU32(rec + 8, sector->numVertices);
    const RwBBox& box = sector->tightBoundingBox;
    // Lower corner first here, whereas the world struct puts the upper corner first.
    const RwReal corners[6] = {box.inf.x, box.inf.y, box.inf.z, box.sup.x, box.sup.y, box.sup.z};
    for (int i = 0; i < 6; ++i)
        WriteF32(rec + 12 + 4 * i, corners[i]);
    if (!WriteBytes(stream, rec, kSectorStructSize)) return false;
    if (!PreInstanced(world)) {
        const RwUInt32 nv = sector->numVertices;
        if (nv > 0) {
            if (sector->vertices != nullptr) {
                // Passes the vertices as one flat run of reals, which relies on each being three
                // reals with no padding; the UV sets below do the same with two.
                if (!WriteReals(stream, &sector->vertices[0].x, nv * 3)) return false;
            } else if (!WriteOrZero(stream, nullptr, nv * 12)) {
                return false;
            }
            if ((world->flags & rwGEOMFLAGNORMALS) && !WriteOrZero(stream, sector->normals, nv * 4)) return false;
            if ((world->flags & rwGEOMFLAGPRELIT) && !WriteOrZero(stream, sector->preLitLum, nv * 4)) return false;
            for (RwInt32 set = 0; set < world->numTexCoordSets; ++set) {
                const RwTexCoords* uv = sector->texCoords[set];
                if (uv != nullptr ? !WriteReals(stream, &uv[0].u, nv * 2) : !WriteOrZero(stream, nullptr, nv * 8))
                    return false;
            }
        }
        // The indices are written one by one as 16-bit values, vertices first and material last,
        // so the stream does not depend on how RwPolygon is laid out in memory.
        for (RwInt32 i = 0; i < sector->numPolygons; ++i) {
            const RwPolygon& p = sector->polygons[i];
            RwUInt8 poly[8];
            WriteU16(poly, p.vertIndex[0]);
            WriteU16(poly + 2, p.vertIndex[1]);
            WriteU16(poly + 4, p.vertIndex[2]);
            WriteU16(poly + 6, p.matIndex);
            if (!WriteBytes(stream, poly, 8)) return false;
        }
    }
    return RwPluginRegistryWriteDataChunks(&sectorTKList, stream, sector) != nullptr;
}

bool WriteNode(const RwWorld* world, const RwSector* node, RwStream* stream) {
    if (node->type < 0) return WriteSector(world, reinterpret_cast<const RwWorldSector*>(node), stream);
    const auto* plane = reinterpret_cast<const RwPlaneSector*>(node);
    // NodeSize walks the whole subtree again at every plane, so a sector is measured once for each
    // plane above it and once more for its own header.
    if (!rwWorldWriteHeader(stream, rwCHUNKPLANESECTOR, NodeSize(world, node)) ||
        !rwWorldWriteHeader(stream, rwCHUNKSTRUCT, kPlaneStructSize))
        return false;
    RwUInt8 rec[kPlaneStructSize];
    WriteU32(rec, (RwUInt32)plane->type);
    WriteF32(rec + 4, plane->value);
    // These flags tell which kind of chunk follows for each child: 1 for a world sector, 0 for
    // another plane. They must agree with the branch WriteNode takes on the same type.
    WriteU32(rec + 8, plane->leftSubTree->type < 0 ? 1 : 0);
    WriteU32(rec + 12, plane->rightSubTree->type < 0 ? 1 : 0);
    WriteF32(rec + 16, plane->leftValue);
    WriteF32(rec + 20, plane->rightValue);
    return WriteBytes(stream, rec, kPlaneStructSize) && WriteNode(world, plane->leftSubTree, stream) &&
           WriteNode(world, plane->rightSubTree, stream);
}

}  // namespace

// Counts the payload of the world chunk only; a caller placing it inside another chunk has to add
// a header for the world chunk itself.
RwUInt32 RwWorldStreamGetSize(const RwWorld* world) {
    // Headers of the struct, material list, root and extension chunks, then their payloads.
    return 4 * rwCHUNKHEADERSIZE + kWorldStructSize + RwMaterialListStreamGetSize(&world->matList) +
           NodeSize(world, world->rootSector) + (RwUInt32)RwPluginRegistryGetSize(&worldTKList, world);
}

const RwWorld* RwWorldStreamWrite(const RwWorld* world, RwStream* stream) {
    Totals totals;
    Count(world->rootSector, totals);
    if (!rwWorldWriteHeader(stream, rwCHUNKWORLD, RwWorldStreamGetSize(world)) ||
        !rwWorldWriteHeader(stream, rwCHUNKSTRUCT, kWorldStructSize))
        return nullptr;
    RwUInt8 rec[kWorldStructSize] = {};
    // Same meaning as the child flags of a plane: 1 when the root is itself a sector and the tree
    // has no planes.
    WriteU32(rec, world->rootSector->type < 0 ? 1 : 0);
    WriteF32(rec + 4, -world->worldOrigin.x);
    WriteF32(rec + 8, -world->worldOrigin.y);
    WriteF32(rec + 12, -world->worldOrigin.z);
    WriteU32(rec + 16, (RwUInt32)totals.polygons);
    WriteU32(rec + 20, (RwUInt32)totals.vertices);
    WriteU32(rec + 24, (RwUInt32)totals.planes);
    WriteU32(rec + 28, (RwUInt32)totals.sectors);
    // The UV-set count goes into the format's count field, which readers take first.
    const RwUInt32 format =
        (world->flags & ~rwGEOMFLAGTEXSETMASK) | ((RwUInt32)world->numTexCoordSets << rwGEOMFLAGTEXSETSHIFT);
    // The old count bits are masked off before the OR, since leftover bits would otherwise mix
    // with the new count.
    WriteU32(rec + 36, format);
    const RwBBox& box = world->boundingBox;
    const RwReal corners[6] = {box.sup.x, box.sup.y, box.sup.z, box.inf.x, box.inf.y, box.inf.z};
    for (int i = 0; i < 6; ++i)
        WriteF32(rec + 40 + 4 * i, corners[i]);
    if (!WriteBytes(stream, rec, kWorldStructSize)) return nullptr;
    if (RwMaterialListStreamWrite(&world->matList, stream) == nullptr) return nullptr;
    if (!WriteNode(world, world->rootSector, stream)) return nullptr;
    if (RwPluginRegistryWriteDataChunks(&worldTKList, stream, world) == nullptr) return nullptr;
    return world;
}
