// Texture objects, the texture module, lookup by name and the mip-level names.
#include "engine/core/rw_texture.h"

#include <cstring>

#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture_local.h"

RwTexture* rwTexDictionaryFindAnywhere(const RwChar* name);

namespace {

constexpr RwUInt32 kTexturePoolHint = 0x40006;
constexpr RwUInt32 kDictionaryPoolHint = 0x40408;
constexpr RwUInt32 kTextureHint = 0x30006;

// Set when the module opens; together with the open count it is how rwTextureGetGlobals locates
// the module's data.
RwInt32 g_offset = -1;
RwInt32 g_openCount = 0;

// Builds the two pools, the dictionary list and the default dictionary, then installs the default
// callbacks. Each failure destroys the pools created so far and returns null.
void* TextureModuleOpen(void* instance, RwInt32 offset, RwInt32) {
    g_offset = offset;
    auto* g = static_cast<rwTextureGlobals*>(rwEngineGetModuleGlobals(offset));
    // Also leaves both mipmapping flags off and no dictionary current.
    std::memset(g, 0, sizeof(*g));
    // Element sizes include the plugin data registered so far, so texture and dictionary plugins
    // must be registered before this point.
    g->texturePool = RwFreeListCreateAndPreallocate(textureTKList.sizeOfStruct, 128, 4, 1, nullptr, kTexturePoolHint);
    if (g->texturePool == nullptr) return nullptr;
    g->dictionaryPool =
        RwFreeListCreateAndPreallocate(texDictTKList.sizeOfStruct, 5, 4, 1, nullptr, kDictionaryPoolHint);
    if (g->dictionaryPool == nullptr) {
        RwFreeListDestroy(g->texturePool);
        return nullptr;
    }
    // The list has to be ready before RwTexDictionaryCreate links the default dictionary into it.
    rwLinkListInitialize(&g->dictionaries);
    // Raised before the default dictionary is made, because RwTexDictionaryCreate fetches the
    // globals through this count. The failure path takes it back.
    ++g_openCount;
    g->defaultDictionary = RwTexDictionaryCreate();
    if (g->defaultDictionary == nullptr) {
        --g_openCount;
        RwFreeListDestroy(g->dictionaryPool);
        RwFreeListDestroy(g->texturePool);
        return nullptr;
    }
    g->current = g->defaultDictionary;
    g->read = RwTextureReadDefault;
    g->find = RwTextureFindDefault;
    g->generateMipmaps = RwTextureRasterGenerateMipmapsDefault;
    g->mipmapName = RwTextureGenerateMipmapName;
    return instance;
}

// Undoes the opening in reverse. The default dictionary goes first, while the pools that take back
// its memory exist and the count still lets rwTextureGetGlobals find them.
void* TextureModuleClose(void* instance, RwInt32, RwInt32) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    if (g == nullptr) return instance;
    // RwTexDictionaryDestroy forgets the default dictionary when the application
    // destroyed it already.
    if (g->defaultDictionary != nullptr) RwTexDictionaryDestroy(g->defaultDictionary);
    RwFreeListDestroy(g->dictionaryPool);
    RwFreeListDestroy(g->texturePool);
    --g_openCount;
    return instance;
}

}  // namespace

RwPluginRegistry textureTKList = rwPLUGINREGISTRYINIT(sizeof(RwTexture));
const RwEngineModule rwTextureModule = {rwID_TEXTUREMODULE, (RwInt32)sizeof(rwTextureGlobals), TextureModuleOpen,
                                        TextureModuleClose};

RwBool RwTextureModuleRegister(void) { return RwEngineRegisterModule(&rwTextureModule); }

RwBool RwTextureModuleIsOpen(void) { return rwTextureGetGlobals() != nullptr ? TRUE : FALSE; }

// Null means that the module is not open, which is what RwTextureModuleIsOpen tests.
rwTextureGlobals* rwTextureGetGlobals(void) {
    return static_cast<rwTextureGlobals*>(rwEngineOpenModuleGlobals(g_offset, g_openCount));
}

// Folds only 'a'-'z' to upper case, and neither name may be null. "brick" matches "BRICK", while
// "brick" against "brick01" fails where the terminator meets '0'.
bool rwTextureNamesMatch(const RwChar* a, const RwChar* b) {
    for (;; ++a, ++b) {
        RwChar ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z') ca = (RwChar)(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z') cb = (RwChar)(cb - 'a' + 'A');
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Copies a name into a buffer of size bytes, which must be at least 1, and always terminates it. A
// null name becomes empty. With size 32, a 31-character name fits whole; a 40-character one raises
// the error and keeps its first 31 characters.
void rwTextureCopyName(RwChar* buffer, const RwChar* name, RwUInt32 size) {
    if (name == nullptr) name = "";
    const size_t length = std::strlen(name);
    if (length >= size) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORSTRINGTOOLONG);
        std::memcpy(buffer, name, size - 1);
        buffer[size - 1] = 0;
        return;
    }
    std::memcpy(buffer, name, length + 1);
}

// The texture starts with one reference, which belongs to the caller, and takes over the raster,
// which may be null. When creation fails the raster is not destroyed and stays with the caller.
RwTexture* RwTextureCreate(RwRaster* raster) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    if (g == nullptr) return nullptr;
    auto* texture = static_cast<RwTexture*>(rwFreeListAlloc(g->texturePool, kTextureHint));
    if (texture == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    // Clears only the base struct; the plugin bytes behind it are left to the constructors.
    std::memset(texture, 0, sizeof(RwTexture));
    texture->raster = raster;
    texture->filterMode = rwFILTERPOINT;
    // A 1 in each nibble, which is rwTEXTUREADDRESSWRAP for both U and V.
    texture->addressing = 0x11;
    texture->refCount = 1;
    if (RwPluginRegistryInitObject(&textureTKList, texture) == nullptr) {
        // Freed directly instead of through RwTextureDestroy, which would destroy the caller's
        // raster too.
        rwFreeListFree(g->texturePool, texture);
        return nullptr;
    }
    return texture;
}

// Drops one reference and tears the texture down only when the count reaches 0. TRUE comes back
// either way, so the result does not tell whether the texture still exists.
RwBool RwTextureDestroy(RwTexture* texture) {
    if (--texture->refCount > 0) return TRUE;
    // Plugin destructors run first, while the raster, the names and the dictionary link are still
    // in place.
    RwPluginRegistryDeInitObject(&textureTKList, texture);
    if (texture->dict != nullptr) rwLinkListRemoveLLLink(&texture->lInDictionary);
    texture->dict = nullptr;
    if (texture->raster != nullptr) RwRasterDestroy(texture->raster);
    texture->raster = nullptr;
    rwFreeListFree(rwTextureGetGlobals()->texturePool, texture);
    return TRUE;
}

RwTexture* RwTextureAddRef(RwTexture* texture) {
    ++texture->refCount;
    return texture;
}

RwTexture* RwTextureSetName(RwTexture* texture, const RwChar* name) {
    rwTextureCopyName(texture->name, name, rwTEXTUREBASENAMELENGTH);
    return texture;
}

RwTexture* RwTextureSetMaskName(RwTexture* texture, const RwChar* maskName) {
    rwTextureCopyName(texture->mask, maskName, rwTEXTUREBASENAMELENGTH);
    return texture;
}

// The driver gets the first chance to attach the raster, and the field is set here only if it
// declines. The raster held before is not destroyed, so the caller must deal with it.
RwTexture* RwTextureSetRaster(RwTexture* texture, RwRaster* raster) {
    // The driver stores the raster as the texture's first word.
    if (!RwEngineInstance->stdFunc[rwSTANDARDTEXTURESETRASTER](texture, raster, 0)) texture->raster = raster;
    return texture;
}

// Returns the texture without a new reference; RwTextureRead adds the one its caller receives.
RwTexture* RwTextureFindDefault(const RwChar* name) { return rwTexDictionaryFindAnywhere(name); }

RwTexture* RwTextureRead(const RwChar* name, const RwChar* maskName) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    if (g == nullptr) return nullptr;
    // A replacement find callback must likewise not add a reference, or each hit would count
    // twice.
    if (RwTexture* found = g->find(name)) return RwTextureAddRef(found);
    RwTexture* texture = g->read(name, maskName);
    if (texture == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORTEXTURENOTFOUND);
        return nullptr;
    }
    // Adding takes no reference, so a newly read texture keeps the count the read callback gave
    // it. With no current dictionary it stays unlisted, and the default find callback will not see
    // it.
    if (g->current != nullptr) RwTexDictionaryAddTexture(g->current, texture);
    return texture;
}

// This and the following accessors use the globals without a null check, so the module must be
// open. Opening the module again restores the defaults.
RwBool RwTextureSetReadCallBack(RwTextureCallBackRead callback) {
    rwTextureGetGlobals()->read = callback;
    return TRUE;
}
RwTextureCallBackRead RwTextureGetReadCallBack(void) { return rwTextureGetGlobals()->read; }
RwBool RwTextureSetFindCallBack(RwTextureCallBackFind callback) {
    rwTextureGetGlobals()->find = callback;
    return TRUE;
}
RwTextureCallBackFind RwTextureGetFindCallBack(void) { return rwTextureGetGlobals()->find; }
RwBool RwTextureSetMipmapping(RwBool enable) {
    rwTextureGetGlobals()->mipmapping = enable;
    return TRUE;
}
RwBool RwTextureGetMipmapping(void) { return rwTextureGetGlobals()->mipmapping; }
RwBool RwTextureSetAutoMipmapping(RwBool enable) {
    rwTextureGetGlobals()->autoMipmapping = enable;
    return TRUE;
}
RwBool RwTextureGetAutoMipmapping(void) { return rwTextureGetGlobals()->autoMipmapping; }
// Null is allowed and makes RwTextureRasterGenerateMipmaps return FALSE.
RwBool RwTextureSetMipmapGenerationCallBack(RwTextureRasterMipmapsCallBack callback) {
    rwTextureGetGlobals()->generateMipmaps = callback;
    return TRUE;
}
RwTextureRasterMipmapsCallBack RwTextureGetMipmapGenerationCallBack(void) {
    return rwTextureGetGlobals()->generateMipmaps;
}
RwBool RwTextureSetMipmapNameCallBack(RwTextureMipmapNameCallBack callback) {
    rwTextureGetGlobals()->mipmapName = callback;
    return TRUE;
}
RwTextureMipmapNameCallBack RwTextureGetMipmapNameCallBack(void) { return rwTextureGetGlobals()->mipmapName; }

// Turns the callback's raster result into a flag: a null raster means failure. A closed module
// also gives FALSE.
RwBool RwTextureRasterGenerateMipmaps(RwRaster* raster, RwImage* image) {
    rwTextureGlobals* g = rwTextureGetGlobals();
    if (g == nullptr || g->generateMipmaps == nullptr) return FALSE;
    return g->generateMipmaps(raster, image) != nullptr ? TRUE : FALSE;
}

// Appends 'm' and one hex digit to both names in place: level 3 turns "wall" into "wallm3" and
// level 10 gives "wallma". Level 0 and levels above 15 leave the names as they are, still with
// TRUE.
RwBool RwTextureGenerateMipmapName(RwChar* name, RwChar* maskName, RwUInt8 mipLevel, RwInt32) {
    if (mipLevel < 1 || mipLevel > 15) return TRUE;
    const RwChar suffix[3] = {'m', "0123456789abcdef"[mipLevel], 0};
    // The read paths hand in 256-byte buffers.
    if (std::strlen(name) + 2 < 256) std::strcat(name, suffix);
    // An empty mask name means no mask and must stay empty. The pointer itself may not be null.
    if (maskName[0] != 0 && std::strlen(maskName) + 2 < 256) std::strcat(maskName, suffix);
    return TRUE;
}

// Must run before the module opens, since the texture pool takes its element size from this
// registry then.
RwInt32 RwTextureRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&textureTKList, size, pluginID, constructCB, destructCB, copyCB);
}

// Attaches stream callbacks to a plugin's data; RwTexDictionaryStreamRead reads such data after
// each native texture through the same registry.
RwInt32 RwTextureRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                      RwPluginDataChunkWriteCallBack writeCB,
                                      RwPluginDataChunkGetSizeCallBack getSizeCB) {
    return RwPluginRegistryAddPluginStream(&textureTKList, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwTextureGetPluginOffset(RwUInt32 pluginID) {
    return RwPluginRegistryGetPluginOffset(&textureTKList, pluginID);
}
