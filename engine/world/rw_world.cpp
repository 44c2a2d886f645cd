/*
 * Builds worlds, either with one empty sector around a box or from a stream, and keeps, walks and
 * frees them. A world is a binary tree whose inner nodes are planes and whose leaves are sectors
 * holding the geometry. Reading goes from the world record through the material list and the tree
 * to the world's extension, and ends by building the meshes that sectors still need. Worlds are
 * linked in a list in the engine's module globals, so the world module must be open before one is
 * made.
 */
#include "engine/world/rw_world.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_resources.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_model_plugin.h"
#include "engine/world/rw_world_objects.h"
#include "engine/world/rw_world_stream_local.h"

// Worlds and sectors are allocated with the sizeOfStruct of their registry, so plugins that need
// room in them have to be registered before the first one is made.
RwPluginRegistry worldTKList = rwPLUGINREGISTRYINIT(sizeof(RwWorld));
RwPluginRegistry sectorTKList = rwPLUGINREGISTRYINIT(sizeof(RwWorldSector));

namespace {

constexpr RwUInt32 kWorldHint = 0x3000Bu;
constexpr RwUInt32 kSectorHint = 0x3000Bu;
constexpr RwUInt32 kWorldStructSize = 64;
constexpr RwUInt32 kPlaneStructSize = 24;
constexpr RwUInt32 kSectorStructSize = 44;
// Below this struct version sector polygons are stored material index first.
constexpr RwUInt32 kPolygonMaterialLastVersion = 0x36002;

struct WorldGlobals {
    RwLinkList worlds;
};

RwInt32 g_moduleOffset = -1;
// The world whose sectors are being read, so that their extensions can reach it.
RwWorld* g_worldBeingRead = nullptr;
// Draws a sector; while it is null the default render callback does nothing.
RwWorldSectorPipelineExecuteFunc g_sectorExecute = nullptr;
// The render-plugin record of the world or sector whose extension is being read.
RwRightsRecord g_pendingRights = {0, 0};

RwStream* RightsRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32) {
    return rwRightsRecordRead(stream, length, &g_pendingRights);
}
// The record is used on reading only: its size is 0 and writing leaves the stream untouched.
RwStream* RightsWrite(RwStream* stream, RwInt32, const void*, RwInt32, RwInt32) { return stream; }
RwInt32 RightsSize(const void*, RwInt32, RwInt32) { return 0; }

// Reads an extension chunk and hands a render-plugin record found in it to the named plugin.
bool ReadExtension(RwPluginRegistry* registry, RwStream* stream, void* object) {
    // Cleared first, so that a record left by an object whose read failed cannot reach this one.
    g_pendingRights = {0, 0};
    if (!RwPluginRegistryReadDataChunks(registry, stream, object)) return false;
    if (g_pendingRights.pluginID != 0)
        RwPluginRegistryInvokeRights(registry, g_pendingRights.pluginID, object, g_pendingRights.extraData);
    g_pendingRights = {0, 0};
    return true;
}

WorldGlobals* Globals() { return static_cast<WorldGlobals*>(rwEngineGetModuleGlobals(g_moduleOffset)); }

void* WorldModuleOpen(void* instance, RwInt32 offset, RwInt32) {
    g_moduleOffset = offset;
    rwLinkListInitialize(&reinterpret_cast<WorldGlobals*>(static_cast<RwUInt8*>(instance) + offset)->worlds);
    return instance;
}

void* WorldModuleClose(void* instance, RwInt32, RwInt32) { return instance; }

// Modules that hold no state of their own; they only mark their place in the open order.
void* CountOnlyOpen(void* instance, RwInt32, RwInt32) { return instance; }
void* CountOnlyClose(void* instance, RwInt32, RwInt32) { return instance; }

RwWorld* WorldOfLink(RwLLLink* link) {
    return reinterpret_cast<RwWorld*>(reinterpret_cast<RwUInt8*>(link) - offsetof(RwWorld, inWorldList));
}

RwWorldSector* NewSector() {
    auto* sector = static_cast<RwWorldSector*>(RwMalloc((size_t)sectorTKList.sizeOfStruct, kSectorHint));
    if (sector == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    // Zeroing leaves the array pointers null, and FreeArray passes over those that a stopped read
    // never filled.
    std::memset(sector, 0, (size_t)sectorTKList.sizeOfStruct);
    // The tree walks take a negative type for a world sector; planes have 0, 4 or 8.
    sector->type = rwSECTORATOMIC;
    rwLinkListInitialize(&sector->collAtomicsInWorldSector);
    rwLinkListInitialize(&sector->lightsInWorldSector);
    return sector;
}

void FreeArray(void* array) {
    if (array != nullptr) RwFree(array);
}

// The constructed flag tells whether the plugin constructors have run. The plugin destructors go
// before the arrays are freed, so they can still read the sector's geometry.
void FreeSector(RwWorldSector* sector, bool constructed) {
    if (sector->repEntry != nullptr) RwResourcesFreeResEntry(sector->repEntry);
    if (constructed) RwPluginRegistryDeInitObject(&sectorTKList, sector);
    RwMeshHeaderDestroy(sector->mesh);
    FreeArray(sector->polygons);
    FreeArray(sector->vertices);
    FreeArray(sector->normals);
    FreeArray(sector->preLitLum);
    for (RwTexCoords* uv : sector->texCoords)
        FreeArray(uv);
    RwFree(sector);
}

// Frees a whole subtree whose world sectors are all constructed. Trees are at most
// rwMAXSECTORDEPTH planes deep, so the explicit stack cannot overflow.
void FreeTree(RwSector* root) {
    RwSector* stack[rwMAXSECTORDEPTH + 1];
    RwInt32 top = 0;
    RwSector* current = root;
    while (current != nullptr) {
        if (current->type < 0) {
            FreeSector(reinterpret_cast<RwWorldSector*>(current), true);
            current = top > 0 ? stack[--top] : nullptr;
        } else {
            auto* plane = reinterpret_cast<RwPlaneSector*>(current);
            // Both children are taken from the plane before it is freed. A null root does nothing,
            // which callers rely on after a failed read.
            stack[top++] = plane->rightSubTree;
            current = plane->leftSubTree;
            RwFree(plane);
        }
    }
}

// Calls visit for every world sector, depth first and left before right, until it answers
// false; answers whether the walk ran to its end.
template <typename Visit>
bool ForEachSector(RwSector* root, Visit visit) {
    RwSector* stack[rwMAXSECTORDEPTH + 1];
    RwInt32 top = 0;
    RwSector* current = root;
    while (current != nullptr) {
        if (current->type < 0) {
            if (!visit(reinterpret_cast<RwWorldSector*>(current))) return false;
            current = top > 0 ? stack[--top] : nullptr;
        } else {
            auto* plane = reinterpret_cast<RwPlaneSector*>(current);
            stack[top++] = plane->rightSubTree;
            current = plane->leftSubTree;
        }
    }
    return true;
}

// 0 is x, 4 is y and any other value z; ReadPlaneSector lets only 0, 4 and 8 in.
RwReal& Axis(RwV3d& v, RwInt32 type) { return type == 0 ? v.x : type == 4 ? v.y : v.z; }

// Gives every world sector the part of the world's box that the plane tree assigns to it.
void ComputeCellBoxes(RwWorld* world) {
    struct Entry {
        RwSector* sector;
        RwBBox box;
    };
    Entry stack[rwMAXSECTORDEPTH + 1];
    RwInt32 top = 0;
    RwSector* current = world->rootSector;
    RwBBox box = world->boundingBox;
    while (current != nullptr) {
        if (current->type < 0) {
            reinterpret_cast<RwWorldSector*>(current)->boundingBox = box;
            if (top == 0) break;
            --top;
            current = stack[top].sector;
            box = stack[top].box;
        } else {
            auto* plane = reinterpret_cast<RwPlaneSector*>(current);
            // The right side copies the box before the left side narrows it. For x from 0 to 100,
            // leftValue 45 and rightValue 38 the left cell is 0 to 45 and the right one 38 to 100,
            // so cells may overlap.
            Entry right = {plane->rightSubTree, box};
            Axis(right.box.inf, plane->type) = plane->rightValue;
            stack[top++] = right;
            Axis(box.sup, plane->type) = plane->leftValue;
            current = plane->leftSubTree;
        }
    }
}

// Sectors that already have a mesh keep it. The first null header stops the walk and makes the
// whole build fail.
bool BuildSectorMeshes(RwWorld* world) {
    const RwUInt8 strips = (world->flags & rwGEOMFLAGSTRIPS) ? 1 : 0;
    return ForEachSector(world->rootSector, [&](RwWorldSector* sector) {
        if (sector->mesh != nullptr) return true;
        // Polygon material indices count from the sector's window base: index 2 with base 10 means
        // material 12 of the world's list.
        sector->mesh = rwMeshHeaderFromTriangles(&world->matList, sector->matListWindowBase, sector->polygons,
                                                 sector->numPolygons, strips);
        return sector->mesh != nullptr;
    });
}

RwWorld* NewWorld() {
    auto* world = static_cast<RwWorld*>(RwMalloc((size_t)worldTKList.sizeOfStruct, kWorldHint));
    if (world == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    std::memset(world, 0, (size_t)worldTKList.sizeOfStruct);
    rwObjectInitialize(&world->object, rwOBJTYPEWORLD, 0);
    world->renderOrder = rwRENDERORDERBACKTOFRONT;
    RwMaterialListInitialize(&world->matList);
    rwLinkListInitialize(&world->clumpList);
    world->currentClumpLink = rwLinkListGetTerminator(&world->clumpList);
    rwLinkListInitialize(&world->lightList);
    rwLinkListInitialize(&world->directionalLightList);
    world->renderCallBack = RwWorldSectorDefaultRenderCallBack;
    // Linked at once, so each later failure has to go through FreeWorld, which unlinks the world
    // again.
    rwLinkListAddLLLink(&Globals()->worlds, &world->inWorldList);
    return world;
}

// Once unlinked, the world is no longer found by RwWorldSectorGetWorld through the list when the
// sector destructors run. World destructors come after the tree and the material list are freed
// and must use neither.
void FreeWorld(RwWorld* world, bool constructed) {
    rwLinkListRemoveLLLink(&world->inWorldList);
    FreeTree(world->rootSector);
    RwMaterialListDeinitialize(&world->matList);
    if (constructed) RwPluginRegistryDeInitObject(&worldTKList, world);
    RwFree(world);
}

// What a world struct announced; the sectors read may use no more than that.
struct ReadBudget {
    RwInt64 planes;
    RwInt64 sectors;
    RwInt64 vertices;
    RwInt64 polygons;
};

struct WorldReader {
    RwStream* stream;
    RwUInt32 flags;
    RwInt32 numTexCoordSets;
    ReadBudget left;
};

bool Fail(RwInt32 code) {
    rwWorldRaise(code);
    return false;
}

// Reads count little-endian 32-bit floats into out.
bool ReadReals(RwStream* stream, RwReal* out, size_t count) {
    const size_t bytes = count * 4;
    if (!rwWorldRead(stream, out, (RwUInt32)bytes)) return false;
    auto* raw = reinterpret_cast<RwUInt8*>(out);
    for (size_t i = 0; i < count; ++i) {
        const RwReal value = ReadF32(raw + 4 * i);
        std::memcpy(raw + 4 * i, &value, 4);
    }
    return true;
}

template <typename T>
T* AllocArray(size_t count, size_t elementSize) {
    auto* p = static_cast<T*>(RwMalloc(count * elementSize, kSectorHint));
    if (p == nullptr) rwWorldRaise(rwERRORNOMEMORY);
    return p;
}

// Reads positions, normals, prelight colours, texture coordinate sets and polygons, in this order,
// each array in full before the next. On failure the arrays made so far stay in the sector for the
// caller to free. Pre-instanced sectors have counts but no data here, and their arrays stay null.
bool ReadSectorData(WorldReader& r, RwWorldSector* sector, RwUInt32 version) {
    RwStream* stream = r.stream;
    const RwInt32 nv = sector->numVertices, np = sector->numPolygons;
    if (r.flags & rwGEOMFLAGPREINSTANCED) return true;
    // Refuse counts the stream cannot hold before allocating for them.
    RwUInt64 needed = (RwUInt64)np * 8;
    // With 50 polygons and 100 vertices that have normals, colours and one coordinate set this
    // comes to 400 + 100 * (12 + 4 + 4 + 8) = 3200 bytes.
    if (nv > 0)
        needed += (RwUInt64)nv * (12 + ((r.flags & rwGEOMFLAGNORMALS) ? 4 : 0) +
                                  ((r.flags & rwGEOMFLAGPRELIT) ? 4 : 0) + 8 * (RwUInt64)r.numTexCoordSets);
    if (needed > rwWorldStreamBytesLeft(stream)) return Fail(rwERRORREAD);
    if (nv > 0) {
        if ((sector->vertices = AllocArray<RwV3d>((size_t)nv, sizeof(RwV3d))) == nullptr) return false;
        if (!ReadReals(stream, &sector->vertices[0].x, (size_t)nv * 3)) return false;
        if (r.flags & rwGEOMFLAGNORMALS) {
            if ((sector->normals = AllocArray<RwUInt8>((size_t)nv, 4)) == nullptr) return false;
            if (!rwWorldRead(stream, sector->normals, (RwUInt32)nv * 4)) return false;
        }
        if (r.flags & rwGEOMFLAGPRELIT) {
            if ((sector->preLitLum = AllocArray<RwRGBA>((size_t)nv, sizeof(RwRGBA))) == nullptr) return false;
            if (!rwWorldRead(stream, sector->preLitLum, (RwUInt32)nv * 4)) return false;
        }
        for (RwInt32 set = 0; set < r.numTexCoordSets; ++set) {
            if ((sector->texCoords[set] = AllocArray<RwTexCoords>((size_t)nv, sizeof(RwTexCoords))) == nullptr)
                return false;
            if (!ReadReals(stream, &sector->texCoords[set][0].u, (size_t)nv * 2)) return false;
        }
    }
    if (np > 0) {
        if ((sector->polygons = AllocArray<RwPolygon>((size_t)np, sizeof(RwPolygon))) == nullptr) return false;
        // The 8-byte records are read into the polygon array itself and converted there. This
        // needs an 8-byte RwPolygon and a copy of all four fields before polygons[i] is written
        // over them.
        auto* raw = reinterpret_cast<RwUInt8*>(sector->polygons);
        if (!rwWorldRead(stream, raw, (RwUInt32)np * 8)) return false;
        const bool materialFirst = version < kPolygonMaterialLastVersion;
        for (RwInt32 i = 0; i < np; ++i) {
            const RwUInt8* p = raw + 8 * i;
            RwUInt16 f[4] = {ReadU16(p), ReadU16(p + 2), ReadU16(p + 4), ReadU16(p + 6)};
            // The record 2 10 11 12 of an old stream and 10 11 12 2 of a newer one both give
            // vertices 10 11 12 and material 2.
            RwPolygon poly = materialFirst ? RwPolygon{{f[1], f[2], f[3]}, f[0]} : RwPolygon{{f[0], f[1], f[2]}, f[3]};
            // Indices must lie below nv, so a sector without vertices can have no polygons.
            for (RwUInt16 v : poly.vertIndex)
                if (v >= nv) return Fail(rwERRORREAD);
            sector->polygons[i] = poly;
        }
    }
    return true;
}

RwSector* ReadNode(WorldReader& r, bool isWorldSector, RwInt32 depth);

// Answers a sector whose plugins are constructed and whose extension is read, or null after
// freeing what it made. FreeTree relies on that, since it runs the destructors of each sector.
RwWorldSector* ReadWorldSector(WorldReader& r) {
    RwUInt32 length = 0, version = 0;
    if (!RwStreamFindChunk(r.stream, rwCHUNKSTRUCT, &length, &version)) {
        Fail(rwERRORREAD);
        return nullptr;
    }
    if (!RwChunkVersionAccepted(version)) {
        Fail(rwERRORBADVERSION);
        return nullptr;
    }
    RwUInt8 rec[kSectorStructSize];
    if (length < kSectorStructSize || !rwWorldRead(r.stream, rec, kSectorStructSize)) {
        Fail(rwERRORREAD);
        return nullptr;
    }
    const auto base = (RwInt32)ReadU32(rec), np = (RwInt32)ReadU32(rec + 4), nv = (RwInt32)ReadU32(rec + 8);
    // The three values must fit the sector's 16-bit fields and the budget. With 1000 vertices
    // announced, sectors of 600 and 500 leave 400 and then -100, and the second is refused before
    // memory is taken for it.
    if (base < 0 || base > 0xFFFF || np < 0 || np > 0xFFFF || nv < 0 || nv > 0xFFFF || --r.left.sectors < 0 ||
        (r.left.polygons -= np) < 0 || (r.left.vertices -= nv) < 0) {
        Fail(rwERRORREAD);
        return nullptr;
    }
    RwWorldSector* sector = NewSector();
    if (sector == nullptr) return nullptr;
    sector->matListWindowBase = (RwUInt16)base;
    sector->numPolygons = (RwUInt16)np;
    sector->numVertices = (RwUInt16)nv;
    sector->tightBoundingBox.inf = {ReadF32(rec + 12), ReadF32(rec + 16), ReadF32(rec + 20)};
    sector->tightBoundingBox.sup = {ReadF32(rec + 24), ReadF32(rec + 28), ReadF32(rec + 32)};
    if (!ReadSectorData(r, sector, version)) {
        FreeSector(sector, false);
        return nullptr;
    }
    // Construction comes after the data, so constructors see the loaded geometry, and before the
    // extension, whose readers may fill plugin data.
    if (!RwPluginRegistryInitObject(&sectorTKList, sector)) {
        FreeSector(sector, false);
        return nullptr;
    }
    if (!ReadExtension(&sectorTKList, r.stream, sector)) {
        rwWorldRaise(rwERRORREAD);
        FreeSector(sector, true);
        return nullptr;
    }
    return sector;
}

RwPlaneSector* ReadPlaneSector(WorldReader& r, RwInt32 depth) {
    // The record holds the axis type, the split value, one flag for each child and then the two
    // extents.
    RwUInt8 rec[kPlaneStructSize];
    if (!rwWorldReadStructChunk(r.stream, rec, kPlaneStructSize)) return nullptr;
    const auto type = (RwInt32)ReadU32(rec);
    if ((type != 0 && type != 4 && type != 8) || --r.left.planes < 0) {
        Fail(rwERRORREAD);
        return nullptr;
    }
    auto* plane = static_cast<RwPlaneSector*>(RwMalloc(sizeof(RwPlaneSector), kSectorHint));
    if (plane == nullptr) {
        Fail(rwERRORNOMEMORY);
        return nullptr;
    }
    plane->type = type;
    plane->value = ReadF32(rec + 4);
    const bool extents = (r.flags & rwWORLDFLAGSECTOREXTENTS) != 0;
    // Without stored extents both cells end at the split value itself and do not overlap.
    plane->leftValue = extents ? ReadF32(rec + 16) : plane->value;
    plane->rightValue = extents ? ReadF32(rec + 20) : plane->value;
    // The children follow the plane in the stream, left before right; a nonzero flag announces a
    // world sector, zero another plane.
    plane->leftSubTree = ReadNode(r, ReadU32(rec + 8) != 0, depth + 1);
    plane->rightSubTree = plane->leftSubTree != nullptr ? ReadNode(r, ReadU32(rec + 12) != 0, depth + 1) : nullptr;
    // Covers both failures: when the left child is null the right one was not read, and FreeTree
    // does nothing with null.
    if (plane->rightSubTree == nullptr) {
        FreeTree(plane->leftSubTree);
        RwFree(plane);
        return nullptr;
    }
    return plane;
}

// Reads a sector chunk of the flagged kind. Planes nest at most rwMAXSECTORDEPTH deep.
RwSector* ReadNode(WorldReader& r, bool isWorldSector, RwInt32 depth) {
    // The root has depth 0, so a path holds at most rwMAXSECTORDEPTH planes, which is what the
    // fixed stacks of the tree walks need. World sectors may lie one level deeper.
    if (!isWorldSector && depth >= rwMAXSECTORDEPTH) {
        Fail(rwERRORREAD);
        return nullptr;
    }
    RwUInt32 length = 0;
    if (!rwWorldFindChunk(r.stream, isWorldSector ? rwCHUNKWORLDSECTOR : rwCHUNKPLANESECTOR, &length)) return nullptr;
    if (isWorldSector) return reinterpret_cast<RwSector*>(ReadWorldSector(r));
    return reinterpret_cast<RwSector*>(ReadPlaneSector(r, depth));
}

}  // namespace

RwBool RwWorldPluginAttach(void) {
    static const RwEngineModule before = {0x50A, 0, CountOnlyOpen, CountOnlyClose};
    static const RwEngineModule after = {0x50B, 0, CountOnlyOpen, CountOnlyClose};
    if (!RwModelPluginAttach()) return FALSE;
    for (const RwEngineModule* module : {&before, &rwWorldModule, &after})
        if (RwEngineRegisterPlugin(module->globalsSize, module->id, module->open, module->close) < 0) return FALSE;
    // Size 0 asks for no bytes in the objects; the plugin is there only for its stream callbacks.
    for (RwPluginRegistry* registry : {&worldTKList, &sectorTKList})
        if (RwPluginRegistryAddPlugin(registry, 0, rwCHUNKRIGHTS, nullptr, nullptr, nullptr) < 0 ||
            RwPluginRegistryAddPluginStream(registry, rwCHUNKRIGHTS, RightsRead, RightsWrite, RightsSize) < 0)
            return FALSE;
    return RwWorldObjectsPluginAttach();
}

RwWorld* RwWorldCreate(const RwBBox* box) {
    RwWorld* world = NewWorld();
    if (world == nullptr) return nullptr;
    world->boundingBox = *box;
    RwWorldSector* sector = NewSector();
    if (sector == nullptr || !RwPluginRegistryInitObject(&sectorTKList, sector)) {
        if (sector != nullptr) FreeSector(sector, false);
        FreeWorld(world, false);
        return nullptr;
    }
    sector->boundingBox = *box;
    sector->tightBoundingBox = *box;
    world->rootSector = reinterpret_cast<RwSector*>(sector);
    if (!RwPluginRegistryInitObject(&worldTKList, world)) {
        FreeWorld(world, false);
        return nullptr;
    }
    if (!BuildSectorMeshes(world)) {
        FreeWorld(world, true);
        return nullptr;
    }
    return world;
}

RwWorld* RwWorldStreamRead(RwStream* stream) {
    RwUInt8 rec[kWorldStructSize];
    if (!rwWorldReadStructChunk(stream, rec, kWorldStructSize)) return nullptr;
    if ((RwInt32)ReadU32(rec + 32) > 0) {
        rwWorldRaise(rwERRORBADVERSION);
        return nullptr;
    }
    WorldReader r = {stream, ReadU32(rec + 36), 0, {}};
    // The record stores polygons, vertices, planes and sectors at offsets 16 to 28; the budget
    // lists them as planes, sectors, vertices, polygons.
    r.left = {(RwInt32)ReadU32(rec + 24), (RwInt32)ReadU32(rec + 28), (RwInt32)ReadU32(rec + 20),
              (RwInt32)ReadU32(rec + 16)};
    // A count in the flags wins; without one the multi-texture flag means two sets, and otherwise
    // bit 2 gives one or none.
    const RwUInt32 counted = (r.flags & rwGEOMFLAGTEXSETMASK) >> rwGEOMFLAGTEXSETSHIFT;
    r.numTexCoordSets = counted != 0                        ? (RwInt32)counted
                        : (r.flags & rwGEOMFLAGMULTITEXSET) ? 2
                                                            : (RwInt32)((r.flags >> 2) & 1);
    if (r.numTexCoordSets > rwMAXTEXTURECOORDS) r.numTexCoordSets = rwMAXTEXTURECOORDS;
    RwWorld* world = NewWorld();
    if (world == nullptr) return nullptr;
    world->object.privateFlags |= rwWORLDPRIVATEONEBLOCK;
    world->flags = r.flags;
    world->numTexCoordSets = r.numTexCoordSets;
    // The stream holds the origin negated: a stored -5 becomes 5.
    world->worldOrigin = {-ReadF32(rec + 4), -ReadF32(rec + 8), -ReadF32(rec + 12)};
    RwUInt32 length = 0;
    if (!rwWorldFindChunk(stream, rwCHUNKMATLIST, &length) ||
        RwMaterialListStreamRead(stream, &world->matList) == nullptr) {
        FreeWorld(world, false);
        return nullptr;
    }
    // rootSector is set only when the whole tree is read, so until then RwWorldSectorGetWorld
    // cannot find a sector by walking and uses this pointer. It is cleared before the result is
    // checked, so a failure does not leave it set.
    g_worldBeingRead = world;
    world->rootSector = ReadNode(r, ReadU32(rec) != 0, 0);
    g_worldBeingRead = nullptr;
    if (world->rootSector == nullptr) {
        FreeWorld(world, false);
        return nullptr;
    }
    // The upper corner comes first in the record. The cells are computed after the sector
    // extensions were read, so a sector's boundingBox is not yet filled in while those are read.
    world->boundingBox.sup = {ReadF32(rec + 40), ReadF32(rec + 44), ReadF32(rec + 48)};
    world->boundingBox.inf = {ReadF32(rec + 52), ReadF32(rec + 56), ReadF32(rec + 60)};
    ComputeCellBoxes(world);
    if (!RwPluginRegistryInitObject(&worldTKList, world)) {
        FreeWorld(world, false);
        return nullptr;
    }
    if (!ReadExtension(&worldTKList, stream, world)) {
        rwWorldRaise(rwERRORREAD);
        FreeWorld(world, true);
        return nullptr;
    }
    // Comes last, so that a mesh set while the extensions were read is kept.
    if (!BuildSectorMeshes(world)) {
        FreeWorld(world, true);
        return nullptr;
    }
    return world;
}

RwBool RwWorldDestroy(RwWorld* world) {
    FreeWorld(world, true);
    return TRUE;
}

RwWorldSector* RwWorldSectorDefaultRenderCallBack(RwWorldSector* sector) {
    // Nothing to draw counts as success; null is answered only when the execute function fails.
    if (sector->numPolygons == 0 || g_sectorExecute == nullptr) return sector;
    RwPipeline* pipeline = sector->pipeline;
    // The sector's own pipeline comes first, then that of the current world; with neither, null is
    // passed on.
    if (pipeline == nullptr && RwEngineInstance->curWorld != nullptr) pipeline = RwEngineInstance->curWorld->pipeline;
    return g_sectorExecute(pipeline, sector) ? sector : nullptr;
}

void RwWorldSectorSetPipelineExecute(RwWorldSectorPipelineExecuteFunc execute) { g_sectorExecute = execute; }

RwWorld* RwWorldSetSectorRenderCallBack(RwWorld* world, RwWorldSectorCallBackRender callBack) {
    world->renderCallBack = callBack != nullptr ? callBack : RwWorldSectorDefaultRenderCallBack;
    return world;
}

RwWorld* RwWorldForAllClumps(RwWorld* world, RwWorldClumpCallBack callBack, void* data) {
    RwLLLink* end = rwLinkListGetTerminator(&world->clumpList);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&world->clumpList); link != end;) {
        // Taken before the callback, which may therefore remove the current clump from the world,
        // but not the next one.
        RwLLLink* next = link->next;
        auto* clump = reinterpret_cast<RwClump*>(reinterpret_cast<RwUInt8*>(link) - offsetof(RwClump, inWorldLink));
        if (callBack(clump, data) == nullptr) break;
        link = next;
    }
    return world;
}

RwWorld* RwWorldForAllMaterials(RwWorld* world, RwMaterialCallBack callBack, void* data) {
    for (RwInt32 i = 0; i < world->matList.numMaterials; ++i)
        if (callBack(world->matList.materials[i], data) == nullptr) break;
    return world;
}

RwWorld* RwWorldForAllWorldSectors(RwWorld* world, RwWorldSectorCallBack callBack, void* data) {
    // The walk's result is dropped: a null answer from the callback stops it, and the world is
    // answered all the same.
    ForEachSector(world->rootSector, [&](RwWorldSector* sector) { return callBack(sector, data) != nullptr; });
    return world;
}

RwWorldSector* RwWorldSectorForAllMeshes(RwWorldSector* sector, RwMesh* (*callBack)(RwMesh*, RwMeshHeader*, void*),
                                         void* data) {
    if (sector->mesh == nullptr) return nullptr;
    RwMeshHeaderForAllMeshes(sector->mesh, callBack, data);
    return sector;
}

RwWorld* RwWorldSectorGetWorld(const RwWorldSector* sector) {
    // While a world's tree is read, each sector is answered with that world, without a search.
    if (g_worldBeingRead != nullptr) return g_worldBeingRead;
    RwLinkList* worlds = &Globals()->worlds;
    for (RwLLLink* link = rwLinkListGetFirstLLLink(worlds); link != rwLinkListGetTerminator(worlds);
         link = link->next) {
        RwWorld* world = WorldOfLink(link);
        // The visitor stops at the sector sought, so a walk cut short means found. In the worst
        // case every sector of every world is visited, which makes this a costly call inside
        // loops.
        const bool found = !ForEachSector(world->rootSector, [&](RwWorldSector* s) { return s != sector; });
        if (found) return world;
    }
    // A sector of a world still being read belongs to that world.
    return g_worldBeingRead;
}

RwInt32 RwWorldRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&worldTKList, size, pluginID, constructCB, destructCB, copyCB);
}

// World chunks are read when the tree and the cell boxes are complete, but before missing sector
// meshes are built.
RwInt32 RwWorldRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB,
                                    RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&worldTKList, pluginID, readCB, writeCB, getSizeCB);
}

// The constructor of a streamed sector runs when its geometry is loaded, but before its
// boundingBox is computed and its extension is read.
RwInt32 RwWorldSectorRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                    RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&sectorTKList, size, pluginID, constructCB, destructCB, copyCB);
}

// Readers can call RwWorldSectorGetWorld and use the world's material list, but the tree is not
// attached to the world yet.
RwInt32 RwWorldSectorRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                          RwPluginDataChunkWriteCallBack writeCB,
                                          RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&sectorTKList, pluginID, readCB, writeCB, getSizeCB);
}

// The engine sets aside sizeof(WorldGlobals) bytes in its instance and gives their offset to
// WorldModuleOpen.
const RwEngineModule rwWorldModule = {rwID_WORLDMODULE, (RwInt32)sizeof(WorldGlobals), WorldModuleOpen,
                                      WorldModuleClose};
