/*
 * Keeps reference-counted materials and the lists that geometries hold, and moves both to and from
 * streams. Materials come from one free-list pool opened by the engine module, start with one
 * reference and are freed when the last is dropped; each holds a reference to its texture, and
 * each list entry one to its material. A material is streamed as a struct, an optional texture
 * chunk and plugin data, and a list writes a repeated material once and refers back to it by
 * index. A rights record among the plugin data is held until the read ends.
 */
#include "engine/world/rw_material.h"

#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_pipeline.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_world_stream_local.h"

RwPluginRegistry materialTKList = rwPLUGINREGISTRYINIT(sizeof(RwMaterial));

namespace {

constexpr RwUInt32 kPoolHint = 0x40007u;
constexpr RwUInt32 kEntryHint = 0x30007u;
constexpr RwUInt32 kListHint = 0x1030008u;
constexpr RwUInt32 kIndexHint = 0x10501u;
// Colour bytes at 4 to 7, the texture flag at 12, then ambient, specular and diffuse at 16, 20 and
// 24; the rest is written as zero.
constexpr RwUInt32 kStructSize = 28;
constexpr RwInt32 kListGrowth = 20;
constexpr RwUInt32 kRightsRecordSize = 8;  // u32 plugin id, u32 extra data

struct MaterialGlobals {
    RwFreeList* pool;
    RwSurfaceProperties defaultSurfaceProps;
};

RwInt32 g_moduleOffset = -1;
// One slot shared by all material reads, so the reader clears it before each material's plugin
// data and uses it straight after; two reads must not overlap.
RwRightsRecord g_pendingRights = {0, 0};

MaterialGlobals* Globals() { return static_cast<MaterialGlobals*>(rwEngineGetModuleGlobals(g_moduleOffset)); }

const RwTextureFunctions* Tex() { return RwMaterialGetTextureFunctions(); }

void* MaterialModuleOpen(void* instance, RwInt32 offset, RwInt32) {
    g_moduleOffset = offset;
    auto* g = reinterpret_cast<MaterialGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    g->pool = RwFreeListCreateAndPreallocate(materialTKList.sizeOfStruct, 256, 4, 1, nullptr, kPoolHint);
    if (g->pool == nullptr) return nullptr;
    g->defaultSurfaceProps = {1.0f, 1.0f, 1.0f};
    return instance;
}

void* MaterialModuleClose(void* instance, RwInt32 offset, RwInt32) {
    auto* g = reinterpret_cast<MaterialGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    if (g->pool != nullptr) RwFreeListDestroy(g->pool);
    g->pool = nullptr;
    return instance;
}

// The 0x1F record of a material: kept for the reader, written from the material's pipeline.
RwStream* RightsRead(RwStream* stream, RwInt32 length, void*, RwInt32, RwInt32) {
    return rwRightsRecordRead(stream, length, &g_pendingRights);
}
RwStream* RightsWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    return rwRightsRecordWrite(stream, static_cast<const RwMaterial*>(object)->pipeline);
}
RwInt32 RightsSize(const void* object, RwInt32, RwInt32) {
    return rwRightsRecordSize(static_cast<const RwMaterial*>(object)->pipeline);
}

}  // namespace

// A record of 4 bytes holds a plugin id alone and leaves extraData 0; one of 8 holds both. Bytes
// past 8 are skipped, so the stream ends up after the record. On failure, record is left
// untouched.
RwStream* rwRightsRecordRead(RwStream* stream, RwInt32 length, RwRightsRecord* record) {
    RwUInt8 bytes[8] = {};
    if (length < 4) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    const RwUInt32 wanted = length >= 8 ? 8 : 4;
    if (!rwWorldRead(stream, bytes, wanted)) return nullptr;
    if ((RwUInt32)length > wanted && RwStreamSkip(stream, (RwUInt32)length - wanted) == nullptr) return nullptr;
    record->pluginID = ReadU32(bytes);
    record->extraData = length == 8 ? ReadU32(bytes + 4) : 0;
    return stream;
}

// A size of 0 stands for no record; the write uses the same test, so the size announced and the
// bytes written agree.
RwInt32 rwRightsRecordSize(const RwPipeline* pipeline) {
    return pipeline != nullptr && pipeline->pluginId != 0 ? (RwInt32)kRightsRecordSize : 0;
}

RwStream* rwRightsRecordWrite(RwStream* stream, const RwPipeline* pipeline) {
    if (rwRightsRecordSize(pipeline) == 0) return stream;
    RwUInt8 bytes[kRightsRecordSize];
    WriteU32(bytes, pipeline->pluginId);
    WriteU32(bytes + 4, pipeline->pluginData);
    if (RwStreamWrite(stream, bytes, kRightsRecordSize) == nullptr) {
        rwWorldRaise(rwERRORWRITE);
        return nullptr;
    }
    return stream;
}

RwMaterial* RwMaterialCreate(void) {
    MaterialGlobals* g = Globals();
    auto* m = static_cast<RwMaterial*>(rwFreeListAlloc(g->pool, kEntryHint));
    if (m == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    m->texture = nullptr;
    m->color = {255, 255, 255, 255};
    m->pipeline = nullptr;
    m->surfaceProps = g->defaultSurfaceProps;
    m->refCount = 1;
    if (!RwPluginRegistryInitObject(&materialTKList, m)) {
        rwFreeListFree(g->pool, m);
        return nullptr;
    }
    return m;
}

RwBool RwMaterialDestroy(RwMaterial* material) {
    // Gives up one reference: a count of 3 drops to 2 and nothing is freed. Just the last holder's
    // call runs the plugin destructors and releases the texture.
    if (material->refCount > 1) {
        --material->refCount;
        return TRUE;
    }
    RwPluginRegistryDeInitObject(&materialTKList, material);
    if (material->texture != nullptr) Tex()->destroy(material->texture);
    material->refCount = 0;
    rwFreeListFree(Globals()->pool, material);
    return TRUE;
}

RwMaterial* RwMaterialSetTexture(RwMaterial* material, RwTexture* texture) {
    // The new reference first, so setting the texture a material already has is safe.
    if (texture != nullptr) Tex()->addRef(texture);
    if (material->texture != nullptr) Tex()->destroy(material->texture);
    material->texture = texture;
    return material;
}

RwInt32 RwMaterialRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&materialTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwMaterialRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                       RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&materialTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwMaterialSetStreamRightsCallBack(RwUInt32 pluginID, RwPluginDataChunkRightsCallBack rightsCB) {
    return RwPluginRegistryAddPluginStreamRightsCB(&materialTKList, pluginID, rightsCB);
}

RwUInt32 RwMaterialStreamGetSize(const RwMaterial* material) {
    // The struct's header and its 28 bytes, then the plugin data with its header: 52 bytes with no
    // texture and no plugin data. The material's own 12-byte header is not counted, so the list
    // adds it.
    RwUInt32 size = 12 + kStructSize + 12 + (RwUInt32)RwPluginRegistryGetSize(&materialTKList, material);
    if (material->texture != nullptr) size += 12 + Tex()->streamGetSize(material->texture);
    return size;
}

const RwMaterial* RwMaterialStreamWrite(const RwMaterial* material, RwStream* stream) {
    RwUInt8 rec[kStructSize] = {};
    rec[4] = material->color.red;
    rec[5] = material->color.green;
    rec[6] = material->color.blue;
    rec[7] = material->color.alpha;
    WriteU32(rec + 12, material->texture != nullptr ? 1 : 0);
    WriteF32(rec + 16, material->surfaceProps.ambient);
    WriteF32(rec + 20, material->surfaceProps.specular);
    WriteF32(rec + 24, material->surfaceProps.diffuse);
    // The header carries the full size ahead of the data, so what follows must add up to
    // RwMaterialStreamGetSize, in the order the reader expects: struct, texture, plugin data.
    if (!rwWorldWriteHeader(stream, rwCHUNKMATERIAL, RwMaterialStreamGetSize(material)) ||
        !rwWorldWriteHeader(stream, rwCHUNKSTRUCT, kStructSize) || RwStreamWrite(stream, rec, kStructSize) == nullptr)
        return nullptr;
    if (material->texture != nullptr && Tex()->streamWrite(material->texture, stream) == nullptr) return nullptr;
    if (!RwPluginRegistryWriteDataChunks(&materialTKList, stream, material)) return nullptr;
    return material;
}

// Reads the texture chunk whole before handing it to the texture reader, so that a texture
// that cannot be obtained leaves the stream after the chunk and the material read goes on.
static RwBool ReadTexture(RwStream* stream, RwMaterial* material) {
    RwUInt32 length = 0;
    if (!rwWorldFindChunk(stream, rwCHUNKTEXTURE, &length)) return FALSE;
    if (length > 0x4000000u) {  // no texture chunk comes near 64 MB: the length is corrupt
        rwWorldRaise(rwERRORREAD);
        return FALSE;
    }
    // An empty chunk still asks for one byte, so a null result can only mean that the allocation
    // failed.
    auto* body = static_cast<RwUInt8*>(RwMalloc(length > 0 ? length : 1, 0x10006u));
    if (body == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return FALSE;
    }
    if (!rwWorldRead(stream, body, length)) {
        RwFree(body);
        return FALSE;
    }
    RwStreamMemory mem = {body, length};
    RwStream* sub = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    RwTexture* texture = nullptr;
    if (sub != nullptr) {
        RwError ignored;
        // An error already pending before the texture read must survive it, so the error is taken
        // off only if none was there beforehand.
        const RwBool hadError = RwErrorPending();
        texture = Tex()->streamRead(sub);
        // A texture that cannot be had is not an error of the material read.
        if (texture == nullptr && !hadError) RwErrorGet(&ignored);
        RwStreamClose(sub, nullptr);
    }
    // mem points into body, so the buffer is freed after the stream is closed.
    RwFree(body);
    // No addRef: the reference that came with the texture passes to the material, which was just
    // created and has none to release.
    material->texture = texture;
    return TRUE;
}

RwMaterial* RwMaterialStreamRead(RwStream* stream) {
    RwUInt8 rec[kStructSize];
    if (!rwWorldReadStructChunk(stream, rec, kStructSize)) return nullptr;
    RwMaterial* material = RwMaterialCreate();
    if (material == nullptr) return nullptr;
    material->color = {rec[4], rec[5], rec[6], rec[7]};
    material->surfaceProps = {ReadF32(rec + 16), ReadF32(rec + 20), ReadF32(rec + 24)};
    // A texture that cannot be had still counts as success and leaves a null texture. The material
    // is dropped only when the chunk itself could not be found, buffered or read.
    if (ReadU32(rec + 12) != 0 && !ReadTexture(stream, material)) {
        RwMaterialDestroy(material);
        return nullptr;
    }
    g_pendingRights = {0, 0};
    if (!RwPluginRegistryReadDataChunks(&materialTKList, stream, material)) {
        rwWorldRaise(rwERRORREAD);
        RwMaterialDestroy(material);
        return nullptr;
    }
    // Done after all plugin chunks, so the callback sees the material with its plugin data read,
    // whatever the chunk order. An id of 0 means that no record came.
    if (g_pendingRights.pluginID != 0)
        RwPluginRegistryInvokeRights(&materialTKList, g_pendingRights.pluginID, material, g_pendingRights.extraData);
    return material;
}

RwMaterialList* RwMaterialListInitialize(RwMaterialList* list) {
    list->materials = nullptr;
    list->numMaterials = 0;
    list->space = 0;
    return list;
}

// Drops one reference for each entry, so a material listed twice loses two. Ends with an empty
// list that can be filled or deinitialized again.
RwMaterialList* RwMaterialListDeinitialize(RwMaterialList* list) {
    for (RwInt32 i = 0; i < list->numMaterials; ++i)
        RwMaterialDestroy(list->materials[i]);
    if (list->materials != nullptr) RwFree(list->materials);
    return RwMaterialListInitialize(list);
}

RwInt32 RwMaterialListAppendMaterial(RwMaterialList* list, RwMaterial* material) {
    // Room grows by 20 entries at a time: in a new list the first append makes 20, the 21st makes
    // 40. The new pointer is stored only after the null test, so a failed growth leaves the list
    // as it was and takes no reference.
    if (list->space <= list->numMaterials) {
        const RwInt32 space = list->space + kListGrowth;
        auto* grown = static_cast<RwMaterial**>(RwRealloc(list->materials, sizeof(RwMaterial*) * space, kListHint));
        if (grown == nullptr) {
            rwWorldRaise(rwERRORNOMEMORY);
            return -1;
        }
        list->materials = grown;
        list->space = space;
    }
    RwMaterialAddRef(material);
    list->materials[list->numMaterials] = material;
    return list->numMaterials++;
}

RwInt32 RwMaterialListFindMaterialIndex(const RwMaterialList* list, const RwMaterial* material) {
    // Searches from the end, so a material listed at 0 and 2 is found at 2.
    for (RwInt32 i = list->numMaterials - 1; i >= 0; --i)
        if (list->materials[i] == material) return i;
    return -1;
}

// The index written for entry i: the nearest earlier entry with the same material, or -1.
static RwInt32 SharedIndex(const RwMaterialList* list, RwInt32 i) {
    // For materials A, B, A, A the results are -1, -1, 0, 2: the last A points to the one just
    // before it, not to the first.
    for (RwInt32 j = i - 1; j >= 0; --j)
        if (list->materials[j] == list->materials[i]) return j;
    return -1;
}

RwUInt32 RwMaterialListStreamGetSize(const RwMaterialList* list) {
    // For A, B, A this starts as 12 + 4 + 12 = 28; A and B then add their sizes once each, with 12
    // bytes for each header.
    RwUInt32 size = 12 + 4 + 4 * (RwUInt32)list->numMaterials;
    for (RwInt32 i = 0; i < list->numMaterials; ++i)
        if (SharedIndex(list, i) < 0) size += 12 + RwMaterialStreamGetSize(list->materials[i]);
    return size;
}

const RwMaterialList* RwMaterialListStreamWrite(const RwMaterialList* list, RwStream* stream) {
    const RwUInt32 structSize = 4 + 4 * (RwUInt32)list->numMaterials;
    if (!rwWorldWriteHeader(stream, rwCHUNKMATLIST, RwMaterialListStreamGetSize(list)) ||
        !rwWorldWriteHeader(stream, rwCHUNKSTRUCT, structSize))
        return nullptr;
    RwUInt8 word[4];
    WriteU32(word, (RwUInt32)list->numMaterials);
    if (RwStreamWrite(stream, word, 4) == nullptr) return nullptr;
    for (RwInt32 i = 0; i < list->numMaterials; ++i) {
        // -1 goes out as 0xFFFFFFFF and reads back as a negative index, the sign that the entry
        // has a material chunk of its own.
        WriteU32(word, (RwUInt32)SharedIndex(list, i));
        if (RwStreamWrite(stream, word, 4) == nullptr) return nullptr;
    }
    // Runs after all the indices, in list order, because the reader takes the next material chunk
    // for each negative index.
    for (RwInt32 i = 0; i < list->numMaterials; ++i)
        if (SharedIndex(list, i) < 0 && RwMaterialStreamWrite(list->materials[i], stream) == nullptr) return nullptr;
    return list;
}

RwMaterialList* RwMaterialListStreamRead(RwStream* stream, RwMaterialList* list) {
    // Releases what the list held, so it must have been initialized before.
    RwMaterialListDeinitialize(list);
    RwUInt32 length = 0;
    if (!rwWorldFindChunk(stream, rwCHUNKSTRUCT, &length)) return nullptr;
    RwUInt8 word[4];
    if (length < 4 || !rwWorldRead(stream, word, 4)) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    const RwInt32 count = (RwInt32)ReadU32(word);
    // The indices must lie inside the struct: a count past it is corrupt.
    if (count < 0 || (RwUInt64)count * 4 > length - 4) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    if (count == 0) return (length > 4 && RwStreamSkip(stream, length - 4) == nullptr) ? nullptr : list;
    list->materials = static_cast<RwMaterial**>(RwMalloc(sizeof(RwMaterial*) * count, kListHint));
    auto* indices = static_cast<RwInt32*>(RwMalloc(sizeof(RwInt32) * count, kIndexHint));
    if (list->materials == nullptr || indices == nullptr) {
        if (indices != nullptr) RwFree(indices);
        // numMaterials is still 0 here, so this frees the array without touching its unset slots.
        RwMaterialListDeinitialize(list);
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    list->space = count;
    RwBool ok = RwStreamReadInt32(stream, indices, 4 * (RwUInt32)count) != nullptr &&
                (length == 4 + 4 * (RwUInt32)count || RwStreamSkip(stream, length - 4 - 4 * (RwUInt32)count));
    if (!ok) rwWorldRaise(rwERRORREAD);
    // numMaterials goes up only when a slot is filled, so after a failure the clean-up releases
    // exactly the entries read so far. Indices -1, -1, 0 read two materials and let the third
    // entry share the first.
    for (RwInt32 i = 0; ok && i < count; ++i) {
        RwMaterial* material = nullptr;
        if (indices[i] < 0) {
            RwUInt32 chunkLength = 0;
            if (rwWorldFindChunk(stream, rwCHUNKMATERIAL, &chunkLength)) material = RwMaterialStreamRead(stream);
        } else if (indices[i] < i) {
            material = list->materials[indices[i]];
            RwMaterialAddRef(material);
        } else {
            rwWorldRaise(rwERRORREAD);  // names no earlier entry
        }
        if (material == nullptr) {
            ok = FALSE;
            break;
        }
        // The list's reference replaces the reader's.
        list->materials[list->numMaterials++] = material;
    }
    RwFree(indices);
    if (!ok) {
        RwMaterialListDeinitialize(list);
        return nullptr;
    }
    return list;
}

const RwEngineModule rwMaterialModule = {rwID_MATERIALMODULE, (RwInt32)sizeof(MaterialGlobals), MaterialModuleOpen,
                                         MaterialModuleClose};

// Registers the material's render-plugin record with the registry (called by the attach).
RwBool rwMaterialRightsAttach(void) {
    // Size 0: the record adds no bytes to a material and only ties three callbacks to its stream
    // data. They are registered only if the plugin itself was accepted.
    return RwMaterialRegisterPlugin(0, rwCHUNKRIGHTS, nullptr, nullptr, nullptr) >= 0 &&
           RwMaterialRegisterPluginStream(rwCHUNKRIGHTS, RightsRead, RightsWrite, RightsSize) >= 0;
}
