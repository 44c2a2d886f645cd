// Texture dictionaries: named-lookup containers of textures. The engine keeps a list
// of all dictionaries (newest first) and one current dictionary, and reads ".txd"
// files (chunk 0x16) of driver-native textures.
#pragma once

#include "engine/core/rw_object.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_types.h"

struct RwTexture;

#define rwCHUNKTEXDICTIONARY 0x16
#define rwTEXDICTIONARY 6

struct RwTexDictionary {
    RwObject object;
    RwLinkList texturesInDict;  // newest first
    RwLLLink lInInstance;
};

typedef RwTexture* (*RwTextureCallBack)(RwTexture* texture, void* data);
typedef RwTexDictionary* (*RwTexDictionaryCallBack)(RwTexDictionary* dict, void* data);

RwTexDictionary* RwTexDictionaryCreate(void);
RwBool RwTexDictionaryDestroy(RwTexDictionary* dict);
// Moves texture into dict (at the head); no reference is taken.
RwTexture* RwTexDictionaryAddTexture(RwTexDictionary* dict, RwTexture* texture);
RwTexture* RwTexDictionaryRemoveTexture(RwTexture* texture);
RwTexture* RwTexDictionaryFindNamedTexture(RwTexDictionary* dict, const RwChar* name);
const RwTexDictionary* RwTexDictionaryForAllTextures(const RwTexDictionary* dict, RwTextureCallBack callback,
                                                     void* data);
RwBool RwTexDictionaryForAllDictionaries(RwTexDictionaryCallBack callback, void* data);
RwTexDictionary* RwTexDictionarySetCurrent(RwTexDictionary* dict);
RwTexDictionary* RwTexDictionaryGetCurrent(void);
// Reads a dictionary chunk; the stream is positioned after its header. Not made current.
RwTexDictionary* RwTexDictionaryStreamRead(RwStream* stream);

// Releases one reference of texture (a ForAllTextures callback).
RwTexture* RwTexDictionaryDestroyTextureCallBack(RwTexture* texture, void* data);

RwInt32 RwTexDictionaryRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                      RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwTexDictionaryRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                            RwPluginDataChunkWriteCallBack writeCB,
                                            RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwTexDictionaryGetPluginOffset(RwUInt32 pluginID);

// The dictionary registry.
extern RwPluginRegistry texDictTKList;
