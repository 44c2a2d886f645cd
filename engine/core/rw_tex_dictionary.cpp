/*
 * Groups textures into dictionaries and finds them by name, with the dictionaries themselves
 * linked into a list in the texture module's globals. Membership is intrusive: a texture carries
 * its own link and a pointer to its dictionary, so it sits in one dictionary at a time. A
 * dictionary comes from the module's pool, either empty or filled from a stream, and destroying it
 * releases one reference of each texture it holds. The texture module must be open, because the
 * pool, the list and the current dictionary all live in its globals.
 */
#include "engine/core/rw_tex_dictionary.h"

#include <cstddef>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_device.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture_local.h"

namespace {

constexpr RwUInt32 kDictionaryHint = 0x30016;

// Steps back from the embedded link to the texture that contains it. The list terminator is not
// inside a texture, so callers compare against the end before converting.
RwTexture* TextureOf(RwLLLink* link) {
    return reinterpret_cast<RwTexture*>(reinterpret_cast<RwUInt8*>(link) - offsetof(RwTexture, lInDictionary));
}

RwTexDictionary* DictionaryOf(RwLLLink* link) {
    return reinterpret_cast<RwTexDictionary*>(reinterpret_cast<RwUInt8*>(link) -
                                              offsetof(RwTexDictionary, lInInstance));
}

}  // namespace

// Starts at the size of the bare struct; plugin data is registered on top of it and sizeOfStruct
// sets the element size of the dictionary pool.
RwPluginRegistry texDictTKList = rwPLUGINREGISTRYINIT(sizeof(RwTexDictionary));

// Returns null when the module is closed, the pool is exhausted or a plugin constructor fails. The
// new dictionary is not made current.
RwTexDictionary* RwTexDictionaryCreate(void) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    if (g == nullptr) return nullptr;
    auto* dict = static_cast<RwTexDictionary*>(rwFreeListAlloc(g->dictionaryPool, kDictionaryHint));
    if (dict == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    rwObjectInitialize(&dict->object, rwTEXDICTIONARY, 0);
    rwLinkListInitialize(&dict->texturesInDict);
    rwLinkListAddLLLink(&g->dictionaries, &dict->lInInstance);
    // Constructors run last, on a dictionary that is already initialised and linked. A failure
    // therefore has to unlink it before the memory goes back to the pool.
    if (RwPluginRegistryInitObject(&texDictTKList, dict) == nullptr) {
        rwLinkListRemoveLLLink(&dict->lInInstance);
        rwFreeListFree(g->dictionaryPool, dict);
        return nullptr;
    }
    return dict;
}

// The returned pointer only tells RwTexDictionaryForAllTextures to go on. The texture may already
// be freed, so it must not be dereferenced.
RwTexture* RwTexDictionaryDestroyTextureCallBack(RwTexture* texture, void*) {
    RwTextureDestroy(texture);
    return texture;
}

RwBool RwTexDictionaryDestroy(RwTexDictionary* dict) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    // Cleared first, so that name lookups during and after the teardown do not reach this
    // dictionary.
    if (g->current == dict) g->current = nullptr;
    // A texture that keeps references after the dictionary's one is released lives on
    // outside any dictionary.
    RwLLLink* end = rwLinkListGetTerminator(&dict->texturesInDict);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&dict->texturesInDict); link != end;) {
        // Saved before the release, which can unlink the texture and return its memory to the
        // pool.
        RwLLLink* next = link->next;
        RwTexture* texture = TextureOf(link);
        // With a refCount of 3 the texture is unlinked here and RwTextureDestroy only lowers the
        // count to 2; without this step its dict would point at freed memory. With a count of 1,
        // RwTextureDestroy does the unlinking itself.
        if (texture->refCount > 1) {
            rwLinkListRemoveLLLink(&texture->lInDictionary);
            texture->dict = nullptr;
        }
        RwTextureDestroy(texture);
        link = next;
    }
    // Plugin destructors run after the textures are gone but while the dictionary is still linked
    // and allocated.
    RwPluginRegistryDeInitObject(&texDictTKList, dict);
    rwLinkListRemoveLLLink(&dict->lInInstance);
    if (g->defaultDictionary == dict) g->defaultDictionary = nullptr;
    rwFreeListFree(g->dictionaryPool, dict);
    return TRUE;
}

RwTexture* RwTexDictionaryAddTexture(RwTexDictionary* dict, RwTexture* texture) {
    // A non-null dict is the sign that lInDictionary is linked. Adding a texture to the dictionary
    // it is already in moves it to the head.
    if (texture->dict != nullptr) rwLinkListRemoveLLLink(&texture->lInDictionary);
    texture->dict = dict;
    rwLinkListAddLLLink(&dict->texturesInDict, &texture->lInDictionary);
    return texture;
}

// Leaves the reference count alone, so the texture stays alive and the caller must see to its
// release. Does nothing to a texture that is in no dictionary.
RwTexture* RwTexDictionaryRemoveTexture(RwTexture* texture) {
    if (texture->dict != nullptr) rwLinkListRemoveLLLink(&texture->lInDictionary);
    texture->dict = nullptr;
    return texture;
}

// Ignores ASCII case and adds no reference. When two textures share a name, the one added last is
// found, because additions go to the head.
RwTexture* RwTexDictionaryFindNamedTexture(RwTexDictionary* dict, const RwChar* name) {
    RwLLLink* end = rwLinkListGetTerminator(&dict->texturesInDict);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&dict->texturesInDict); link != end; link = link->next) {
        RwTexture* texture = TextureOf(link);
        if (rwTextureNamesMatch(texture->name, name)) return texture;
    }
    return nullptr;
}

const RwTexDictionary* RwTexDictionaryForAllTextures(const RwTexDictionary* dict, RwTextureCallBack callback,
                                                     void* data) {
    auto* list = const_cast<RwLinkList*>(&dict->texturesInDict);
    RwLLLink* end = rwLinkListGetTerminator(list);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != end;) {
        RwLLLink* next = link->next;  // the callback may destroy the texture
        // A null result stops the walk early. The callback may remove its own texture but not the
        // following one, whose link is already held in next.
        if (callback(TextureOf(link), data) == nullptr) break;
        link = next;
    }
    return dict;
}

// Returns TRUE even when a callback ends the walk early. A callback may destroy the dictionary it
// is given, since the next link is read beforehand.
RwBool RwTexDictionaryForAllDictionaries(RwTexDictionaryCallBack callback, void* data) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    RwLLLink* end = rwLinkListGetTerminator(&g->dictionaries);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&g->dictionaries); link != end;) {
        RwLLLink* next = link->next;
        if (callback(DictionaryOf(link), data) == nullptr) break;
        link = next;
    }
    return TRUE;
}

// Null is accepted: lookups then search every dictionary, and RwTextureRead leaves newly loaded
// textures outside any dictionary.
RwTexDictionary* RwTexDictionarySetCurrent(RwTexDictionary* dict) {
    rwTextureGetGlobals()->current = dict;
    return dict;
}

RwTexDictionary* RwTexDictionaryGetCurrent(void) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    return g ? g->current : nullptr;
}

RwTexture* rwTexDictionaryFindAnywhere(const RwChar* name) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    // A current dictionary limits the search to itself; a miss there does not fall back to the
    // others.
    if (g->current != nullptr) return RwTexDictionaryFindNamedTexture(g->current, name);
    RwLLLink* end = rwLinkListGetTerminator(&g->dictionaries);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(&g->dictionaries); link != end; link = link->next)
        if (RwTexture* texture = RwTexDictionaryFindNamedTexture(DictionaryOf(link), name)) return texture;
    return nullptr;
}

// Reads a 4-byte struct, then the native textures, then the dictionary's plugin data. On failure
// it returns null and destroys whatever it had built, but does not rewind the stream.
RwTexDictionary* RwTexDictionaryStreamRead(RwStream* stream) {
    RwUInt8 raw[4];
    if (!rwTextureReadStruct(stream, raw, sizeof(raw))) return nullptr;
    const RwUInt16 count = ReadU16(raw);
    const RwUInt16 deviceId = ReadU16(raw + 2);
    // Stays 0 when the device has no system function, which turns the driver check below off. An
    // id of 0 on either side matches everything; 2 in the stream against 1 from the driver is
    // refused.
    RwUInt16 driverId = 0;
    if (RwEngineInstance->dOpenDevice.fpSystem)
        RwEngineInstance->dOpenDevice.fpSystem(rwDEVICESYSTEMGETID, &driverId, nullptr, 0);
    // Made for another driver: refused without an error.
    if (deviceId != 0 && driverId != 0 && deviceId != driverId) return nullptr;

    RwTexDictionary* dict = RwTexDictionaryCreate();
    if (dict == nullptr) return nullptr;
    for (RwUInt32 i = 0; i < count; ++i) {
        RwUInt32 length = 0;
        RwTexture* texture = nullptr;
        // The order matters: the native reader needs the length that the chunk search stores.
        // Destroying the dictionary also releases the textures added in earlier rounds.
        if (!RwStreamFindChunk(stream, rwCHUNKTEXTURENATIVE, &length, nullptr) ||
            !RwEngineInstance->stdFunc[rwSTANDARDNATIVETEXTUREREAD](stream, &texture, (RwInt32)length) ||
            texture == nullptr) {
            RwTexDictionaryDestroy(dict);
            return nullptr;
        }
        if (!RwPluginRegistryReadDataChunks(&textureTKList, stream, texture)) {
            // The texture has not joined the dictionary yet, so destroying the dictionary would
            // not release it.
            RwTextureDestroy(texture);
            RwTexDictionaryDestroy(dict);
            return nullptr;
        }
        RwTexDictionaryAddTexture(dict, texture);
    }
    if (!RwPluginRegistryReadDataChunks(&texDictTKList, stream, dict)) {
        RwTexDictionaryDestroy(dict);
        return nullptr;
    }
    return dict;
}

// Register before the texture module opens: the pool's element size is taken from the registry at
// that moment and does not grow afterwards.
RwInt32 RwTexDictionaryRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                      RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&texDictTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwTexDictionaryRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                            RwPluginDataChunkWriteCallBack writeCB,
                                            RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&texDictTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwTexDictionaryGetPluginOffset(RwUInt32 pluginID) {
    return RwPluginRegistryGetPluginOffset(&texDictTKList, pluginID);
}
