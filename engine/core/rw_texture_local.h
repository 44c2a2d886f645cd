// The texture module's state, shared by the texture and dictionary sources.
#pragma once

#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"

struct RwFreeList;

struct rwTextureGlobals {
    RwLinkList dictionaries;  // newest first
    RwFreeList* texturePool;
    RwFreeList* dictionaryPool;
    RwTexDictionary* current;
    RwTextureCallBackRead read;
    RwTextureCallBackFind find;
    RwBool mipmapping;
    RwBool autoMipmapping;
    RwTextureRasterMipmapsCallBack generateMipmaps;
    RwTextureMipmapNameCallBack mipmapName;
    RwTexDictionary* defaultDictionary;
};

// The module's state while it is open, else null.
rwTextureGlobals* rwTextureGetGlobals(void);

// Equal length and equal characters once a-z are folded to A-Z.
bool rwTextureNamesMatch(const RwChar* a, const RwChar* b);

// Copies name into a buffer of size bytes; a name that does not fit raises
// rwERRORSTRINGTOOLONG and is cut.
void rwTextureCopyName(RwChar* buffer, const RwChar* name, RwUInt32 size);

// Reads the struct chunk of an object: at least size bytes into out, any excess skipped.
bool rwTextureReadStruct(RwStream* stream, RwUInt8* out, RwUInt32 size);
