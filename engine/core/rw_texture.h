// Textures: named, reference-counted wrappers around a raster with a filter mode and
// addressing modes. Textures are had by name: from the dictionaries through the find
// callback, else loaded by the read callback, whose default reads image files (with
// an optional mask image), fits them to a raster format the driver takes, builds mip
// levels and palettises images for palettised rasters. Texture chunks (type 6) in
// other engine streams are read and written here too.
#pragma once

#include "engine/core/rw_engine.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_types.h"

struct RwRaster;
struct RwImage;
struct RwRGBA;
struct RwTexDictionary;

#define rwCHUNKTEXTURE 0x6
#define rwCHUNKTEXTURENATIVE 0x15

// A name longer than the buffer it goes to; the name is cut and the operation goes on.
#define rwERRORSTRINGTOOLONG ((RwInt32)0x8000001E)

#define rwTEXTUREBASENAMELENGTH 32

typedef RwInt32 RwTextureFilterMode;
constexpr RwInt32 rwFILTERNONE = 0;
constexpr RwInt32 rwFILTERPOINT = 1;
constexpr RwInt32 rwFILTERLINEAR = 2;
constexpr RwInt32 rwFILTERPOINTMIPPOINT = 3;
constexpr RwInt32 rwFILTERLINEARMIPPOINT = 4;
constexpr RwInt32 rwFILTERPOINTMIPLINEAR = 5;
constexpr RwInt32 rwFILTERLINEARMIPLINEAR = 6;

typedef RwInt32 RwTextureAddressMode;
constexpr RwInt32 rwTEXTUREADDRESSNATEXTUREADDRESS = 0;
constexpr RwInt32 rwTEXTUREADDRESSWRAP = 1;
constexpr RwInt32 rwTEXTUREADDRESSMIRROR = 2;
constexpr RwInt32 rwTEXTUREADDRESSCLAMP = 3;
constexpr RwInt32 rwTEXTUREADDRESSBORDER = 4;

struct RwTexture {
    RwRaster* raster;  // owned: destroyed with the texture
    RwTexDictionary* dict;
    RwLLLink lInDictionary;
    RwChar name[rwTEXTUREBASENAMELENGTH];
    RwChar mask[rwTEXTUREBASENAMELENGTH];
    RwUInt8 filterMode;
    RwUInt8 addressing;  // U in the low nibble, V in the high nibble
    RwInt32 refCount;
};

typedef RwTexture* (*RwTextureCallBackRead)(const RwChar* name, const RwChar* maskName);
typedef RwTexture* (*RwTextureCallBackFind)(const RwChar* name);
typedef RwRaster* (*RwTextureRasterMipmapsCallBack)(RwRaster* raster, RwImage* image);
typedef RwBool (*RwTextureMipmapNameCallBack)(RwChar* name, RwChar* maskName, RwUInt8 mipLevel, RwInt32 format);

// The texture module (0x408). It opens with the engine only when registered before
// RwEngineInit; RwEngineUnregisterModule(rwID_TEXTUREMODULE) takes it out again.
extern const RwEngineModule rwTextureModule;
RwBool RwTextureModuleRegister(void);
// True while the module is open.
RwBool RwTextureModuleIsOpen(void);

RwTexture* RwTextureCreate(RwRaster* raster);
RwBool RwTextureDestroy(RwTexture* texture);
RwTexture* RwTextureAddRef(RwTexture* texture);
RwTexture* RwTextureSetName(RwTexture* texture, const RwChar* name);
RwTexture* RwTextureSetMaskName(RwTexture* texture, const RwChar* maskName);
RwTexture* RwTextureSetRaster(RwTexture* texture, RwRaster* raster);
inline RwRaster* RwTextureGetRaster(const RwTexture* t) { return t->raster; }
inline const RwChar* RwTextureGetName(const RwTexture* t) { return t->name; }
inline const RwChar* RwTextureGetMaskName(const RwTexture* t) { return t->mask; }
inline RwTexDictionary* RwTextureGetDictionary(const RwTexture* t) { return t->dict; }
inline RwInt32 RwTextureGetRefCount(const RwTexture* t) { return t->refCount; }
inline RwTextureFilterMode RwTextureGetFilterMode(const RwTexture* t) { return t->filterMode; }
inline RwTextureAddressMode RwTextureGetAddressingU(const RwTexture* t) { return t->addressing & 0x0F; }
inline RwTextureAddressMode RwTextureGetAddressingV(const RwTexture* t) { return t->addressing >> 4; }
inline RwTexture* RwTextureSetFilterMode(RwTexture* t, RwTextureFilterMode mode) {
    t->filterMode = (RwUInt8)mode;
    return t;
}
inline RwTexture* RwTextureSetAddressing(RwTexture* t, RwTextureAddressMode mode) {
    t->addressing = (RwUInt8)((mode & 0x0F) | (mode & 0x0F) << 4);
    return t;
}
inline RwTexture* RwTextureSetAddressingU(RwTexture* t, RwTextureAddressMode mode) {
    t->addressing = (RwUInt8)((t->addressing & 0xF0) | (mode & 0x0F));
    return t;
}
inline RwTexture* RwTextureSetAddressingV(RwTexture* t, RwTextureAddressMode mode) {
    t->addressing = (RwUInt8)((t->addressing & 0x0F) | (mode & 0x0F) << 4);
    return t;
}

// Finds the name through the find callback (one more reference for the caller), else
// reads it through the read callback and adds it to the current dictionary.
RwTexture* RwTextureRead(const RwChar* name, const RwChar* maskName);

RwBool RwTextureSetReadCallBack(RwTextureCallBackRead callback);
RwTextureCallBackRead RwTextureGetReadCallBack(void);
RwBool RwTextureSetFindCallBack(RwTextureCallBackFind callback);
RwTextureCallBackFind RwTextureGetFindCallBack(void);
RwBool RwTextureSetMipmapping(RwBool enable);
RwBool RwTextureGetMipmapping(void);
RwBool RwTextureSetAutoMipmapping(RwBool enable);
RwBool RwTextureGetAutoMipmapping(void);
RwBool RwTextureSetMipmapGenerationCallBack(RwTextureRasterMipmapsCallBack callback);
RwTextureRasterMipmapsCallBack RwTextureGetMipmapGenerationCallBack(void);
RwBool RwTextureSetMipmapNameCallBack(RwTextureMipmapNameCallBack callback);
RwTextureMipmapNameCallBack RwTextureGetMipmapNameCallBack(void);

// Writes every lower mip level of raster from image (null: from the raster's level 0)
// through the module's mip-map callback.
RwBool RwTextureRasterGenerateMipmaps(RwRaster* raster, RwImage* image);

// The default callbacks.
RwTexture* RwTextureReadDefault(const RwChar* name, const RwChar* maskName);
RwTexture* RwTextureFindDefault(const RwChar* name);
RwRaster* RwTextureRasterGenerateMipmapsDefault(RwRaster* raster, RwImage* image);
RwBool RwTextureGenerateMipmapName(RwChar* name, RwChar* maskName, RwUInt8 mipLevel, RwInt32 format);

// The read paths of the default callback, usable on their own.
RwTexture* RwTextureReadMipmapped(const RwChar* name, const RwChar* maskName);
// Reads name (and mask) along the image path; with width and height 0 the driver's
// raster format for the image is stored through the pointers, else the image is
// resampled to width x height.
RwImage* RwTextureReadImage(const RwChar* name, const RwChar* maskName, RwInt32 rasterType, RwInt32* width,
                            RwInt32* height, RwInt32* depth, RwInt32* format);
// One shared palette of 1 << bits colours for count images; images that need new
// pixels are replaced in images[] (the kept image is never destroyed).
RwBool RwTexturePalettizeImages(RwRGBA* palette, RwImage* kept, RwImage** images, RwInt32 count, RwInt32 bits);

RwInt32 RwTextureRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwTextureRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                      RwPluginDataChunkWriteCallBack writeCB,
                                      RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwTextureGetPluginOffset(RwUInt32 pluginID);

// Texture chunks: payload size, the whole chunk, and the body after its header.
RwUInt32 RwTextureStreamGetSize(const RwTexture* texture);
const RwTexture* RwTextureStreamWrite(const RwTexture* texture, RwStream* stream);
RwTexture* RwTextureStreamRead(RwStream* stream);

// The texture registry.
extern RwPluginRegistry textureTKList;
