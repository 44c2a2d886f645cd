/*
 * Skips world sectors at render time by looking them up in a bitmap that belongs to the sector
 * holding the viewer. Streaming fills the extensions and Prepare lays out the cell boxes;
 * RwPVSHook then installs the filtering callback, and RwPVSSetViewPosition picks the viewing
 * sector it consults. The callback is handed only a sector, so it finds its world and viewing
 * sector in the shared g_state. Set the view position again when the viewer moves or before
 * drawing another world. A sector the data cannot decide on is drawn.
 */
#include "engine/world/plugins/rw_pvs.h"

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"

namespace {

constexpr RwUInt32 kHint = rwPLUGINPVS | rwMEMHINTDUREVENT;

RwInt32 g_worldOffset = -1;
RwInt32 g_sectorOffset = -1;

// The module state: one current PVS world and its viewing sector.
struct PVSState {
    RwWorld* world;
    RwPVSSectorData* viewing;
    RwBool found;
    RwV3d position;
};
PVSState g_state = {};

RwPVSWorldData* WorldData(const void* world) {
    if (world == nullptr || g_worldOffset < 0) return nullptr;
    return reinterpret_cast<RwPVSWorldData*>(const_cast<RwUInt8*>(static_cast<const RwUInt8*>(world)) + g_worldOffset);
}

RwPVSSectorData* SectorData(const void* sector) {
    if (sector == nullptr || g_sectorOffset < 0) return nullptr;
    return reinterpret_cast<RwPVSSectorData*>(const_cast<RwUInt8*>(static_cast<const RwUInt8*>(sector)) +
                                              g_sectorOffset);
}

// Type 0 selects x, 4 selects y and any other value z. The reference lets Prepare narrow a box in
// place.
RwReal& Axis(RwV3d& v, RwInt32 type) { return type == 0 ? v.x : (type == 4 ? v.y : v.z); }

// Makes the world current without a viewing sector and gives every sector its cell of the
// partition by the planes' split values.
void Prepare(RwWorld* world) {
    g_state.world = world;
    g_state.viewing = nullptr;
    g_state.found = FALSE;
    struct Pending {
        RwSector* sector;
        RwBBox box;
    };
    // Each plane on the path down leaves at most one right subtree waiting, so the depth of the
    // tree bounds the stack.
    Pending stack[rwMAXSECTORDEPTH + 1];
    RwInt32 top = 0;
    Pending cur = {world->rootSector, world->boundingBox};
    while (cur.sector != nullptr) {
        // A negative type marks a leaf, which is a world sector; other values mark a plane with
        // two subtrees.
        if (cur.sector->type < 0) {
            if (RwPVSSectorData* data = SectorData(cur.sector)) data->cellBox = cur.box;
            if (top == 0) break;
            cur = stack[--top];
            continue;
        }
        auto* plane = reinterpret_cast<RwPlaneSector*>(cur.sector);
        // The right box is copied before the left one is narrowed. A box from x 0 to 100 split at
        // 40 gives 40 to 100 on the right and 0 to 40 on the left; a point on the shared face lies
        // in both.
        Pending right = {plane->rightSubTree, cur.box};
        Axis(right.box.inf, plane->type) = plane->value;
        stack[top++] = right;
        Axis(cur.box.sup, plane->type) = plane->value;
        cur.sector = plane->leftSubTree;
    }
}

// Through Prepare, creating a world also makes it current and drops the viewing sector of the
// world that was current before.
void* WorldCtor(void* object, RwInt32 offset, RwInt32) {
    *WorldData(object) = RwPVSWorldData{0, 0, nullptr};
    Prepare(static_cast<RwWorld*>(object));
    return object;
}

void* WorldDtor(void* object, RwInt32, RwInt32) {
    RwWorld* world = static_cast<RwWorld*>(object);
    RwPVSUnhook(world);
    // The shared state must not keep a pointer to a destroyed world, since the render callback
    // reads the world's extension through it.
    if (g_state.world == world) g_state = PVSState{};
    return object;
}

void* SectorCtor(void* object, RwInt32, RwInt32) {
    *SectorData(object) = RwPVSSectorData{-1, 0, 0, nullptr, {}};
    return object;
}

void* SectorDtor(void* object, RwInt32, RwInt32) {
    RwPVSSectorData* data = SectorData(object);
    // With no viewing sector everything counts as visible, so culling stops until a view position
    // is set again.
    if (g_state.viewing == data) g_state.viewing = nullptr;
    if (data->bitmap != nullptr) RwFree(data->bitmap);
    *data = RwPVSSectorData{-1, 0, 0, nullptr, {}};
    return object;
}

void RaiseRead() { RwErrorRaise(0, rwERRORREAD); }

bool ReadWords(RwStream* stream, RwUInt32* words, RwUInt32 count) {
    return RwStreamReadInt32(stream, words, 4 * count) != nullptr;
}

// Is the sector's bit set in the viewing sector's bitmap? Cases outside the data (no
// viewing sector or bitmap, no index, a bitmap too short) count as visible.
bool Visible(const RwWorldSector* sector) {
    const RwPVSSectorData* viewing = g_state.viewing;
    const RwPVSSectorData* data = SectorData(sector);
    if (viewing == nullptr || viewing->bitmap == nullptr || data == nullptr || data->index < 0) return true;
    // Index 13 falls in byte 13 / 8 = 1 at bit 13 mod 8 = 5, counted from the lowest.
    const RwUInt32 byte = static_cast<RwUInt32>(data->index) / 8;
    if (byte >= viewing->bitmapLength) return true;
    return (viewing->bitmap[byte] >> (data->index % 8)) & 1;
}

}  // namespace

RwBool RwPVSPluginAttach(void) {
    g_state = PVSState{};
    g_worldOffset = RwWorldRegisterPlugin(sizeof(RwPVSWorldData), rwPLUGINPVS, WorldCtor, WorldDtor, nullptr);
    if (g_worldOffset < 0 || RwWorldRegisterPluginStream(rwPLUGINPVS, RwPVSWorldStreamRead, RwPVSWorldStreamWrite,
                                                         RwPVSWorldStreamGetSize) < 0)
        return FALSE;
    g_sectorOffset = RwWorldSectorRegisterPlugin(sizeof(RwPVSSectorData), rwPLUGINPVS, SectorCtor, SectorDtor, nullptr);
    return g_sectorOffset >= 0 &&
           RwWorldSectorRegisterPluginStream(rwPLUGINPVS, RwPVSSectorStreamRead, RwPVSSectorStreamWrite,
                                             RwPVSSectorStreamGetSize) >= 0;
}

RwPVSWorldData* RwPVSWorldGetData(const RwWorld* world) { return WorldData(world); }
RwPVSSectorData* RwPVSSectorGetData(const RwWorldSector* sector) { return SectorData(sector); }

RwBool RwPVSWorldHasData(RwWorld* world) {
    const RwPVSWorldData* data = WorldData(world);
    if (data == nullptr) return FALSE;
    g_state.world = world;
    return data->hasData != 0;
}

RwWorldSector* RwPVSSetViewPosition(RwWorld* world, const RwV3d* position) {
    if (WorldData(world) == nullptr || position == nullptr) return nullptr;
    if (g_state.world != world) g_state.viewing = nullptr;
    g_state.world = world;
    g_state.position = *position;
    struct Walk {
        RwV3d p;
        RwWorldSector* chosen;
        bool found;
    } walk = {*position, nullptr, false};
    RwWorldForAllWorldSectors(
        world,
        [](RwWorldSector* sector, void* d) {
            Walk* w = static_cast<Walk*>(d);
            const RwBBox& b = SectorData(sector)->cellBox;
            const bool inside = b.inf.x <= w->p.x && w->p.x <= b.sup.x && b.inf.y <= w->p.y && w->p.y <= b.sup.y &&
                                b.inf.z <= w->p.z && w->p.z <= b.sup.z;
            // The first sector stands in until one contains the position; found tells the two
            // cases apart.
            if (w->chosen == nullptr || inside) w->chosen = sector;
            if (inside) w->found = true;
            return sector;
        },
        &walk);
    // A world without sectors leaves chosen null, and SectorData hands the null on, so nothing is
    // culled.
    g_state.viewing = SectorData(walk.chosen);
    g_state.found = walk.found ? TRUE : FALSE;
    return walk.chosen;
}

RwWorld* RwPVSHook(RwWorld* world) {
    RwPVSWorldData* data = WorldData(world);
    // A second hook would save the PVS callback as its own predecessor and make it call itself,
    // hence the hooked test.
    if (data != nullptr && data->hasData && !data->hooked) {
        data->savedCallBack = RwWorldGetSectorRenderCallBack(world);
        RwWorldSetSectorRenderCallBack(world, RwPVSSectorRenderCallBack);
        data->hooked = 1;
    }
    return world;
}

// Puts the saved callback back over whatever is installed by now. It does nothing on an unhooked
// world, so the destructor can call it without checking.
RwWorld* RwPVSUnhook(RwWorld* world) {
    RwPVSWorldData* data = WorldData(world);
    if (data != nullptr && data->hooked) {
        RwWorldSetSectorRenderCallBack(world, data->savedCallBack);
        data->savedCallBack = nullptr;
        data->hooked = 0;
    }
    return world;
}

RwWorldSector* RwPVSSectorRenderCallBack(RwWorldSector* sector) {
    const RwPVSWorldData* data = WorldData(g_state.world);
    RwWorldSectorCallBackRender saved =
        data != nullptr && data->savedCallBack != nullptr ? data->savedCallBack : RwWorldSectorDefaultRenderCallBack;
    if (data == nullptr || !data->hooked) return saved(sector);
    // A hidden sector is returned without being drawn; the result is not null, so it does not look
    // like a failure.
    if (!Visible(sector)) return sector;
    return saved(sector);
}

RwStream* RwPVSWorldStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32) {
    RwUInt32 words[2] = {0, 0};
    if (length < 8 || !ReadWords(stream, words, 2) ||
        (length > 8 && RwStreamSkip(stream, static_cast<RwUInt32>(length) - 8) == nullptr)) {
        RaiseRead();
        return nullptr;
    }
    RwPVSWorldData* data = WorldData(object);
    // The second word, the hooked state at writing, is not kept: culling starts only with a call
    // to RwPVSHook.
    data->hasData = words[0];
    // Cell boxes are not streamed, so they are worked out again from the tree the world has now.
    Prepare(static_cast<RwWorld*>(object));
    return stream;
}

RwStream* RwPVSWorldStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    const RwPVSWorldData* data = WorldData(object);
    if (!data->hasData) return stream;
    const RwUInt32 words[2] = {data->hasData, data->hooked};
    return RwStreamWriteInt32(stream, words, sizeof(words));
}

RwInt32 RwPVSWorldStreamGetSize(const void* object, RwInt32, RwInt32) { return WorldData(object)->hasData ? 8 : 0; }

RwStream* RwPVSSectorStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32) {
    RwPVSSectorData* data = SectorData(object);
    RwUInt32 words[3] = {0, 0, 0};
    // The bitmap must fit in the sub-chunk and in what the stream still holds; its length
    // never drives a larger allocation.
    if (length < 12 || !ReadWords(stream, words, 3) || words[1] > static_cast<RwUInt32>(length) - 12 ||
        words[1] > RwStreamBytesLeft(stream)) {
        RaiseRead();
        return nullptr;
    }
    // A viewing pointer to this sector stays valid, because it points at the extension and not at
    // the bitmap.
    if (data->bitmap != nullptr) RwFree(data->bitmap);
    *data = RwPVSSectorData{static_cast<RwInt32>(words[0]), 0, words[2], nullptr, data->cellBox};
    // bitmapLength stays 0 until all the bytes have arrived, so a failed read leaves no length
    // without a bitmap.
    if (words[1] > 0) {
        data->bitmap = static_cast<RwUInt8*>(RwMalloc(words[1], kHint));
        if (data->bitmap == nullptr) {
            RwErrorRaise(0, rwERRORNOMEMORY);
            return nullptr;
        }
        if (RwStreamRead(stream, data->bitmap, words[1]) != words[1]) {
            RwFree(data->bitmap);
            data->bitmap = nullptr;
            RaiseRead();
            return nullptr;
        }
        data->bitmapLength = words[1];
    }
    // Cannot wrap, as words[1] was checked against length - 12. A length of 24 with an 8-byte
    // bitmap leaves 4 bytes to skip.
    const RwUInt32 rest = static_cast<RwUInt32>(length) - 12 - words[1];
    if (rest > 0 && RwStreamSkip(stream, rest) == nullptr) return nullptr;
    return stream;
}

RwStream* RwPVSSectorStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    const RwPVSSectorData* data = SectorData(object);
    // Index -1 means no data and writes nothing; RwPVSSectorStreamGetSize tests the same value,
    // and the two must agree.
    if (data->index == -1) return stream;
    const RwUInt32 words[3] = {static_cast<RwUInt32>(data->index), data->bitmapLength, data->spare};
    if (!RwStreamWriteInt32(stream, words, sizeof(words))) return nullptr;
    if (data->bitmapLength > 0 && !RwStreamWrite(stream, data->bitmap, data->bitmapLength)) return nullptr;
    return stream;
}

RwInt32 RwPVSSectorStreamGetSize(const void* object, RwInt32, RwInt32) {
    const RwPVSSectorData* data = SectorData(object);
    // The 12 bytes are the index, length and spare words; an 8-byte bitmap makes 20.
    return data->index == -1 ? 0 : static_cast<RwInt32>(data->bitmapLength + 12);
}
