// Material effects: a material may carry one of six surface effects (bump map,
// environment map, both, a dual-pass second texture, a texture-coordinate transform,
// or a transform with a dual pass) in an effect record of two slots; atomics and world
// sectors carry an effects-enabled word. Both are streamed as extensions of their
// objects, and the bump effect draws with a combined texture built here from the
// material's texture and a height texture.
#pragma once

#include "engine/core/rw_types.h"

struct RwAtomic;
struct RwFrame;
struct RwMaterial;
struct RwMatrix;
struct RwWorldSector;

enum : RwUInt32 {
    rwID_MATERIALEFFECTSPLUGIN = 0x120,
};

enum RwMatFXMaterialFlags : RwUInt32 {
    rwMATFXEFFECTNULL = 0,
    rwMATFXEFFECTBUMPMAP = 1,
    rwMATFXEFFECTENVMAP = 2,
    rwMATFXEFFECTBUMPENVMAP = 3,
    rwMATFXEFFECTDUAL = 4,
    rwMATFXEFFECTUVTRANSFORM = 5,
    rwMATFXEFFECTDUALUVTRANSFORM = 6,
};

// What a slot holds.
enum : RwUInt32 {
    rwMATFXSLOTNONE = 0,
    rwMATFXSLOTBUMP = 1,
    rwMATFXSLOTENV = 2,
    rwMATFXSLOTDUAL = 4,
    rwMATFXSLOTUVTRANSFORM = 5,
};

// One effect slot. Only the fields of its kind are used; the others stay zero.
// Textures hold one reference each; frames and matrices are not owned.
struct RwMatFXEffectSlot {
    // Bump: the light reference frame, the texture the bump passes draw, the height
    // texture given by the caller, the height scale and 1 / width of the bumped raster.
    RwFrame* bumpFrame;
    RwTexture* bumpedTexture;
    RwTexture* bumpTexture;
    RwReal bumpCoefficient;
    RwReal bumpTexelScale;
    // Environment.
    RwFrame* envFrame;
    RwTexture* envTexture;
    RwReal envCoefficient;
    RwUInt32 envUseSurfaceAlpha;
    // Dual pass: the second texture and its engine blend factors.
    RwTexture* dualTexture;
    RwUInt32 dualSrcBlend;
    RwUInt32 dualDestBlend;
    // Texture-coordinate transform.
    RwMatrix* baseUVMatrix;
    RwMatrix* dualUVMatrix;
    RwUInt32 kind;
};

struct RwMatFXMaterialData {
    RwMatFXEffectSlot slots[2];
    RwUInt32 effectType;
};

RwBool RwMatFXPluginAttach(void);

// Gives the material the effect type: a record is taken when it has none; a type of 0
// or one different from a non-zero current type clears the record first. Null when no
// record can be taken.
RwMaterial* RwMatFXMaterialSetEffects(RwMaterial* material, RwUInt32 effectType);
RwUInt32 RwMatFXMaterialGetEffects(const RwMaterial* material);
// The material's record, null without one.
RwMatFXMaterialData* RwMatFXMaterialGetData(const RwMaterial* material);

// Stores the height texture and builds (or finds in the current dictionary) the bumped
// texture; null when that cannot be built.
RwMaterial* RwMatFXMaterialSetBumpMapTexture(RwMaterial* material, RwTexture* texture);
RwMaterial* RwMatFXMaterialSetEnvMapFrame(RwMaterial* material, RwFrame* frame);
RwFrame* RwMatFXMaterialGetEnvMapFrame(const RwMaterial* material);
RwMaterial* RwMatFXMaterialSetEnvMapFlag(RwMaterial* material, RwUInt32 useSurfaceAlpha);
RwMaterial* RwMatFXMaterialSetEnvMapCoefficient(RwMaterial* material, RwReal coefficient);
RwMaterial* RwMatFXMaterialSetDualBlendModes(RwMaterial* material, RwUInt32 srcBlend, RwUInt32 destBlend);
RwTexture* RwMatFXMaterialGetDualTexture(const RwMaterial* material);

RwUInt32 RwMatFXAtomicQueryEffects(const RwAtomic* atomic);
RwUInt32 RwMatFXWorldSectorQueryEffects(const RwWorldSector* sector);

// The texture the bump passes draw: base's colour with the bump texture's brightness
// (largest of red, green, blue) as alpha; white without a base. Null for compressed
// rasters or when the images or raster cannot be made.
RwTexture* RwMatFXBumpTextureCreate(RwTexture* baseTexture, RwTexture* bumpTexture);
// The combined name of the two textures: their characters taken in turn, at most 31.
void RwMatFXBumpTextureName(RwChar out[32], const RwChar* baseName, const RwChar* bumpName);
