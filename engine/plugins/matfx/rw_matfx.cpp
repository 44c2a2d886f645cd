// The material-effects plugin: effect records on materials, the effects-enabled word on
// atomics and world sectors, their stream chunks, record set-up, copy and clearing.
#include "engine/plugins/matfx/rw_matfx.h"

#include <cstring>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_tex_dictionary.h"
#include "engine/core/rw_texture.h"
#include "engine/plugins/matfx/rw_matfx_d3d9.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_material_texture.h"
#include "engine/world/rw_world.h"

namespace {

// Stores material effects in pooled records of two slots, and an enabled word in atomics and world
// sectors. RwMatFXMaterialSetEffects makes a material's record on first use and fixes the kind of
// each slot; the setters, getters, copy and stream code then work by kind, so it has to come
// before them. Slots hold counted texture references but plain frame pointers. The material chunk
// is parsed from a memory copy, and a set word read for an atomic or sector also installs its
// effects pipeline.
constexpr RwUInt32 kEventHint = rwMEMHINTDUREVENT | rwID_MATERIALEFFECTSPLUGIN;
constexpr RwUInt32 kGlobalHint = rwMEMHINTDURGLOBAL | rwID_MATERIALEFFECTSPLUGIN;
constexpr RwInt32 kRecordsPerBlock = 128;
// No effect chunk comes near this: a larger length is a damaged file.
constexpr RwUInt32 kMaxChunkBytes = 0x4000000u;

// Byte offsets of the plugin data in each object, negative until attach registers them. The public
// functions use them unchecked, so attach has to succeed first.
RwInt32 g_materialOffset = -1;
RwInt32 g_atomicOffset = -1;
RwInt32 g_sectorOffset = -1;
// Null while the plugin is closed, which TakeRecord and MaterialDestruct use as their test.
RwFreeList* g_pool = nullptr;
// Opens that are not yet closed. The first one creates the pool and the device side, and the last
// close destroys them.
RwInt32 g_openCount = 0;

// Texture calls go through the table set for materials, which may differ from the engine's own;
// RwMatFXMaterialSetBumpMapTexture compares the two.
const RwTextureFunctions* Tex() { return RwMaterialGetTextureFunctions(); }

// Answers a reference to the pointer inside the material, so that assigning to it attaches or
// detaches a record. The const form below gives the pointer's value, null when the material has no
// record.
RwMatFXMaterialData*& Record(void* material, RwInt32 offset) {
    return *reinterpret_cast<RwMatFXMaterialData**>(static_cast<RwUInt8*>(material) + offset);
}
RwMatFXMaterialData* Record(const void* material, RwInt32 offset) {
    return *reinterpret_cast<RwMatFXMaterialData* const*>(static_cast<const RwUInt8*>(material) + offset);
}
// The enabled word of an atomic or a sector, depending on the object and offset passed.
RwUInt32& Word(void* object, RwInt32 offset) {
    return *reinterpret_cast<RwUInt32*>(static_cast<RwUInt8*>(object) + offset);
}
RwUInt32 Word(const void* object, RwInt32 offset) {
    return *reinterpret_cast<const RwUInt32*>(static_cast<const RwUInt8*>(object) + offset);
}

// Gives back one reference and clears the field, so a second release of the same field does
// nothing.
void Release(RwTexture*& texture) {
    if (texture != nullptr) Tex()->destroy(texture);
    texture = nullptr;
}
// Stores texture with a new reference, releasing the old one.
void Replace(RwTexture*& field, RwTexture* texture) {
    // The new reference comes first: if field already holds this texture with its last reference,
    // releasing first would destroy it.
    if (texture != nullptr) Tex()->addRef(texture);
    Release(field);
    field = texture;
}

// 0 stands for no texture or no raster, which callers treat as nothing to build from.
RwInt32 RasterWidth(const RwTexture* texture) {
    if (texture == nullptr) return 0;
    const RwRaster* raster = Tex()->getRaster(texture);
    return raster != nullptr ? raster->width : 0;
}
// One texel in texture coordinates: a width of 256 gives 1/256. A width of 0 gives 0 instead of a
// division by zero.
RwReal InverseWidth(const RwTexture* texture) {
    RwInt32 width = RasterWidth(texture);
    return width > 0 ? 1.0f / (RwReal)width : 0.0f;
}

// Releases all four texture fields whatever the slot kind, since unused ones are null, then zeroes
// the record. Frame pointers are dropped without a release because no reference was taken on them.
void ClearRecord(RwMatFXMaterialData* data) {
    for (RwMatFXEffectSlot& slot : data->slots) {
        Release(slot.bumpedTexture);
        Release(slot.bumpTexture);
        Release(slot.envTexture);
        Release(slot.dualTexture);
    }
    std::memset(data, 0, sizeof(*data));
}

// Answers the material's record, making a zeroed one when there is none. Null means that the
// plugin is closed or the pool could not supply a record.
RwMatFXMaterialData* TakeRecord(RwMaterial* material) {
    // A reference to the material's own pointer, so the allocation below attaches the record by
    // assigning to it.
    RwMatFXMaterialData*& data = Record(material, g_materialOffset);
    if (data != nullptr) return data;
    if (g_pool == nullptr) return nullptr;
    data = static_cast<RwMatFXMaterialData*>(RwFreeListAlloc(g_pool, kEventHint));
    if (data != nullptr) std::memset(data, 0, sizeof(*data));
    return data;
}

// The slot of the given kind, slot 0 first; null when the material has none.
RwMatFXEffectSlot* FindSlot(const RwMaterial* material, RwUInt32 kind) {
    RwMatFXMaterialData* data = Record(material, g_materialOffset);
    if (data == nullptr) return nullptr;
    // No row of the SlotKinds table gives both slots the same effect kind, so for an effect kind
    // the first match is the only one.
    for (RwMatFXEffectSlot& slot : data->slots)
        if (slot.kind == kind) return &slot;
    return nullptr;
}

// Slot kinds of each effect type; types past the table have none.
void SlotKinds(RwUInt32 type, RwUInt32 kinds[2]) {
    // The effect type selects the row: type 3 gives bump then environment, type 6 gives UV
    // transform then dual. The order within a row is also the slot order in the material chunk,
    // and ReadSlot rejects a chunk that disagrees, so changing a row makes stored materials of
    // that type unreadable.
    static const RwUInt32 kTable[7][2] = {
        {rwMATFXSLOTNONE, rwMATFXSLOTNONE},        {rwMATFXSLOTBUMP, rwMATFXSLOTNONE},
        {rwMATFXSLOTENV, rwMATFXSLOTNONE},         {rwMATFXSLOTBUMP, rwMATFXSLOTENV},
        {rwMATFXSLOTDUAL, rwMATFXSLOTNONE},        {rwMATFXSLOTUVTRANSFORM, rwMATFXSLOTNONE},
        {rwMATFXSLOTUVTRANSFORM, rwMATFXSLOTDUAL},
    };
    kinds[0] = type < 7 ? kTable[type][0] : rwMATFXSLOTNONE;
    kinds[1] = type < 7 ? kTable[type][1] : rwMATFXSLOTNONE;
}

// Engine, material, atomic and sector hooks.

void* EngineOpen(void* instance, RwInt32, RwInt32) {
    // The count goes up even for a nested open, which then has nothing more to do; each open needs
    // its own close.
    if (g_openCount++ > 0) return instance;
    g_pool = RwFreeListCreateAndPreallocate(sizeof(RwMatFXMaterialData), kRecordsPerBlock, 0, 1, nullptr, kGlobalHint);
    if (g_pool == nullptr || !RwMatFXD3D9Open()) {
        if (g_pool != nullptr) RwFreeListDestroy(g_pool);
        g_pool = nullptr;
        // Takes back the count of the failed open, so that the next attempt starts afresh instead
        // of passing for a nested one.
        --g_openCount;
        return nullptr;
    }
    return instance;
}

void* EngineClose(void* instance, RwInt32, RwInt32) {
    // A close without a matching open changes nothing.
    if (g_openCount > 0 && --g_openCount == 0) {
        RwMatFXD3D9Close();
        RwFreeListDestroy(g_pool);
        g_pool = nullptr;
    }
    return instance;
}

void* MaterialConstruct(void* material, RwInt32 offset, RwInt32) {
    // Materials start without a record; one is made when effects are first set.
    Record(material, offset) = nullptr;
    return material;
}

void* MaterialDestruct(void* material, RwInt32 offset, RwInt32) {
    RwMatFXMaterialData*& data = Record(material, offset);
    // After the plugin closed, the record went with its pool: nothing is left to touch.
    if (data != nullptr && g_pool != nullptr) {
        // The textures are released before the record returns to the pool, while their pointers
        // can still be read.
        ClearRecord(data);
        RwFreeListFree(g_pool, data);
    }
    data = nullptr;
    return material;
}

// Setting the source's effect type on the copy gives both records the same slot kinds, so slots
// can be matched by index. Textures are shared, each with a reference of its own, and frame
// pointers are taken over as they stand. A source without a record leaves the destination as it
// was.
void* MaterialCopy(void* dstObject, const void* srcObject, RwInt32 offset, RwInt32) {
    const RwMatFXMaterialData* src = Record(srcObject, offset);
    if (src == nullptr) return dstObject;
    auto* dst = static_cast<RwMaterial*>(dstObject);
    if (RwMatFXMaterialSetEffects(dst, src->effectType) == nullptr) return nullptr;
    RwMatFXMaterialData* data = Record(dst, offset);
    for (int i = 0; i < 2; ++i) {
        const RwMatFXEffectSlot& from = src->slots[i];
        RwMatFXEffectSlot& to = data->slots[i];
        switch (from.kind) {
        case rwMATFXSLOTBUMP:
            if (RwMatFXEffectSlot* bump = FindSlot(dst, rwMATFXSLOTBUMP)) {
                bump->bumpFrame = from.bumpFrame;
                bump->bumpCoefficient = from.bumpCoefficient;
            }
            Replace(to.bumpedTexture, from.bumpedTexture);
            Replace(to.bumpTexture, from.bumpTexture);
            to.bumpTexelScale = from.bumpTexelScale;
            break;
        case rwMATFXSLOTENV:
            Replace(to.envTexture, from.envTexture);
            to.envFrame = from.envFrame;
            to.envUseSurfaceAlpha = from.envUseSurfaceAlpha;
            to.envCoefficient = from.envCoefficient;
            break;
        case rwMATFXSLOTDUAL:
            Replace(to.dualTexture, from.dualTexture);
            to.dualSrcBlend = from.dualSrcBlend;
            to.dualDestBlend = from.dualDestBlend;
            break;
        case rwMATFXSLOTUVTRANSFORM:
            to.baseUVMatrix = from.baseUVMatrix;
            to.dualUVMatrix = from.dualUVMatrix;
            break;
        default: break;
        }
    }
    return dstObject;
}

// Material chunk.

RwUInt32 TextureFieldSize(const RwTexture* texture) {
    // A present texture takes a 4-byte flag, a 12-byte chunk header and its data, hence the 16. An
    // absent one takes the flag alone.
    return texture != nullptr ? Tex()->streamGetSize(texture) + 16 : 4;
}

// Must match what WriteSlot writes. A bump slot without textures takes 4 for the kind, 4 for the
// coefficient and 4 for each texture flag, 16 in all. A UV-transform slot stores its kind and none
// of its matrices.
RwUInt32 SlotSize(const RwMatFXEffectSlot& slot) {
    switch (slot.kind) {
    case rwMATFXSLOTBUMP: return 4 + 4 + TextureFieldSize(slot.bumpedTexture) + TextureFieldSize(slot.bumpTexture);
    case rwMATFXSLOTENV: return 4 + 4 + 4 + TextureFieldSize(slot.envTexture);
    case rwMATFXSLOTDUAL: return 4 + 4 + 4 + TextureFieldSize(slot.dualTexture);
    default: return 4;
    }
}

RwInt32 MaterialStreamGetSize(const void* material, RwInt32 offset, RwInt32) {
    const RwMatFXMaterialData* data = Record(material, offset);
    // The writer skips the same materials, so size and data agree.
    if (data == nullptr || data->effectType == rwMATFXEFFECTNULL) return 0;
    // The effect type and both slots, used or not: a bump effect without textures takes 4 + 16 + 4
    // = 24 bytes.
    return (RwInt32)(4 + SlotSize(data->slots[0]) + SlotSize(data->slots[1]));
}

bool WriteU32(RwStream* stream, RwUInt32 value) { return RwStreamWriteInt32(stream, &value, 4) != nullptr; }
bool WriteF32(RwStream* stream, RwReal value) { return RwStreamWriteReal(stream, &value, 4) != nullptr; }

bool WriteTextureField(RwStream* stream, const RwTexture* texture) {
    if (!WriteU32(stream, texture != nullptr ? 1 : 0)) return false;
    return texture == nullptr || Tex()->streamWrite(texture, stream) != nullptr;
}

// The kind goes first because ReadSlot checks it before it reads anything else of the slot.
bool WriteSlot(RwStream* stream, const RwMatFXEffectSlot& slot) {
    if (!WriteU32(stream, slot.kind)) return false;
    switch (slot.kind) {
    case rwMATFXSLOTBUMP:
        // The file holds the bump coefficient with its sign turned, so 0.5 is written as -0.5, and
        // ReadSlot turns it back.
        return WriteF32(stream, -slot.bumpCoefficient) && WriteTextureField(stream, slot.bumpedTexture) &&
               WriteTextureField(stream, slot.bumpTexture);
    case rwMATFXSLOTENV:
        // The environment frame is not stored; a newly read material has none until
        // RwMatFXMaterialSetEnvMapFrame is called.
        return WriteF32(stream, slot.envCoefficient) && WriteU32(stream, slot.envUseSurfaceAlpha) &&
               WriteTextureField(stream, slot.envTexture);
    case rwMATFXSLOTDUAL:
        return WriteU32(stream, slot.dualSrcBlend) && WriteU32(stream, slot.dualDestBlend) &&
               WriteTextureField(stream, slot.dualTexture);
    default: return true;
    }
}

RwStream* MaterialStreamWrite(RwStream* stream, RwInt32, const void* material, RwInt32 offset, RwInt32) {
    const RwMatFXMaterialData* data = Record(material, offset);
    if (data == nullptr || data->effectType == rwMATFXEFFECTNULL) return stream;
    if (!WriteU32(stream, data->effectType) || !WriteSlot(stream, data->slots[0]) ||
        !WriteSlot(stream, data->slots[1])) {
        return nullptr;
    }
    return stream;
}

void RaiseReadError() { RwErrorRaise(rwID_MATERIALEFFECTSPLUGIN, rwERRORREAD); }

// Raises the error itself, so callers can chain reads and simply return false. ReadF32 does the
// same.
bool ReadU32(RwStream* stream, RwUInt32* value) {
    if (RwStreamReadInt32(stream, value, 4) != nullptr) return true;
    RaiseReadError();
    return false;
}
bool ReadF32(RwStream* stream, RwReal* value) {
    if (RwStreamReadReal(stream, value, 4) != nullptr) return true;
    RaiseReadError();
    return false;
}

// A flag word and, when it is 1, a texture chunk. A texture that is merely not found
// leaves *out null and the read goes on.
bool ReadTextureField(RwStream* stream, RwTexture** out) {
    *out = nullptr;
    RwUInt32 present = 0;
    if (!ReadU32(stream, &present)) return false;
    if (present == 0) return true;
    // The writer stores just 0 or 1, so another value means the data is out of step or damaged.
    if (present != 1) {
        RaiseReadError();
        return false;
    }
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKTEXTURE, &length, nullptr)) return false;
    // The texture chunk is taken whole, so that a chunk cut short fails here rather than
    // reading as a texture that was not found.
    if (length > RwStreamBytesLeft(stream)) {
        RaiseReadError();
        return false;
    }
    // At least one byte is requested, because a request for none could return null and look like
    // exhausted memory.
    auto* body =
        static_cast<RwUInt8*>(RwMalloc(length > 0 ? length : 1, rwMEMHINTDURFUNCTION | rwID_MATERIALEFFECTSPLUGIN));
    if (body == nullptr) {
        RwErrorRaise(rwID_MATERIALEFFECTSPLUGIN, rwERRORNOMEMORY);
        return false;
    }
    RwStreamMemory memory = {body, length};
    // Stays null both when the read falls short and when the memory stream does not open, so one
    // branch handles the two.
    RwStream* sub = nullptr;
    if (RwStreamRead(stream, body, length) == length) sub = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (sub == nullptr) {
        RwFree(body);
        RaiseReadError();
        return false;
    }
    // Noted before the texture is read, so that an error already waiting is not mistaken for one
    // this read caused.
    const RwBool hadError = RwErrorPending();
    *out = Tex()->streamRead(sub);
    // The memory stream is closed before the buffer it reads from is freed.
    RwStreamClose(sub, nullptr);
    RwFree(body);
    if (*out != nullptr) return true;
    // With an older error waiting, the cause of this failure cannot be told apart, so the read
    // fails and that error is left in place.
    if (hadError) return false;
    RwError error = {0, 0};
    RwErrorGet(&error);
    if (error.errorCode == 0 || error.errorCode == rwERRORTEXTURENOTFOUND) return true;
    // An error other than a texture not found is put back for the caller to see; the forgiven one
    // is dropped.
    RwErrorSet(&error);
    return false;
}

// Needs the effect type to be set already, since that decides the kind expected here. Fields are
// read into locals and stored only when the whole slot has been read, so a failed read leaves the
// slot as it was.
bool ReadSlot(RwStream* stream, RwMaterial* material, RwMatFXMaterialData* data, int index) {
    RwUInt32 kind = 0;
    if (!ReadU32(stream, &kind)) return false;
    RwMatFXEffectSlot& slot = data->slots[index];
    // The stored kind must be the one the effect type gives this slot: anything else
    // comes from a damaged file.
    if (kind != slot.kind) {
        RaiseReadError();
        return false;
    }
    switch (kind) {
    case rwMATFXSLOTBUMP: {
        RwReal stored = 0;
        RwTexture* bumped = nullptr;
        RwTexture* bump = nullptr;
        if (!ReadF32(stream, &stored) || !ReadTextureField(stream, &bumped)) return false;
        if (!ReadTextureField(stream, &bump)) {
            // The first texture is not in the slot yet, so its reference would otherwise be lost.
            Release(bumped);
            return false;
        }
        Release(slot.bumpedTexture);
        Release(slot.bumpTexture);
        slot.bumpTexelScale = 0;
        if (bumped != nullptr) {
            // The slot takes over the references that came with the read, so none are added.
            slot.bumpedTexture = bumped;
            slot.bumpTexture = bump;
            slot.bumpTexelScale = InverseWidth(bumped);
        } else if (bump != nullptr) {
            // The bumped texture is rebuilt; a build that fails leaves the slot
            // drawing its fallback, which is not a read error.
            RwMatFXMaterialSetBumpMapTexture(material, bump);
            // RwMatFXMaterialSetBumpMapTexture took its own reference for the slot; this gives
            // back the one from the read.
            Release(bump);
        }
        // Undoes the sign change made by WriteSlot: a stored -0.5 becomes 0.5.
        slot.bumpCoefficient = -stored;
        return true;
    }
    case rwMATFXSLOTENV: {
        RwReal coefficient = 0;
        RwUInt32 flag = 0;
        RwTexture* texture = nullptr;
        // The texture is read last, so a failure here never leaves a reference to give back.
        if (!ReadF32(stream, &coefficient) || !ReadU32(stream, &flag) || !ReadTextureField(stream, &texture)) {
            return false;
        }
        Release(slot.envTexture);
        slot.envTexture = texture;
        slot.envCoefficient = coefficient;
        slot.envUseSurfaceAlpha = flag;
        return true;
    }
    case rwMATFXSLOTDUAL: {
        RwUInt32 blends[2] = {0, 0};
        RwTexture* texture = nullptr;
        if (!ReadU32(stream, &blends[0]) || !ReadU32(stream, &blends[1]) || !ReadTextureField(stream, &texture)) {
            return false;
        }
        Release(slot.dualTexture);
        slot.dualTexture = texture;
        // The stored modes replace the defaults that RwMatFXMaterialSetEffects put in the slot.
        slot.dualSrcBlend = blends[0];
        slot.dualDestBlend = blends[1];
        return true;
    }
    // Empty and UV-transform slots consist of their kind word alone.
    default: return true;
    }
}

// The effect type is set before the slots are read, because it creates the record and gives each
// slot the kind that ReadSlot compares with the file.
bool ReadMaterialBody(RwStream* stream, RwMaterial* material) {
    RwUInt32 type = 0;
    if (!ReadU32(stream, &type)) return false;
    if (type > rwMATFXEFFECTDUALUVTRANSFORM) {
        RaiseReadError();
        return false;
    }
    if (RwMatFXMaterialSetEffects(material, type) == nullptr) return false;
    RwMatFXMaterialData* data = Record(material, g_materialOffset);
    return ReadSlot(stream, material, data, 0) && ReadSlot(stream, material, data, 1);
}

// The chunk is read whole and parsed from memory, so that no field can read past it
// and the stream is left after the chunk.
RwStream* MaterialStreamRead(RwStream* stream, RwInt32 length, void* material, RwInt32, RwInt32) {
    // A negative length counts as empty, and the body then fails at its first word.
    auto bytes = (RwUInt32)(length > 0 ? length : 0);
    if (bytes > kMaxChunkBytes) {
        RaiseReadError();
        return nullptr;
    }
    // Asks for one byte when the chunk is empty, so that null can only mean exhausted memory.
    auto* body =
        static_cast<RwUInt8*>(RwMalloc(bytes > 0 ? bytes : 1, rwMEMHINTDURFUNCTION | rwID_MATERIALEFFECTSPLUGIN));
    if (body == nullptr) {
        RwErrorRaise(rwID_MATERIALEFFECTSPLUGIN, rwERRORNOMEMORY);
        return nullptr;
    }
    bool ok = RwStreamRead(stream, body, bytes) == bytes;
    if (!ok) RaiseReadError();
    if (ok) {
        RwStreamMemory memory = {body, bytes};
        RwStream* sub = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ok = sub != nullptr && ReadMaterialBody(sub, static_cast<RwMaterial*>(material));
        // Closed before the buffer is freed, since the memory stream still refers to it. Bytes the
        // parser left unread go with the buffer.
        if (sub != nullptr) RwStreamClose(sub, nullptr);
    }
    RwFree(body);
    return ok ? stream : nullptr;
}

// Atomic and sector chunks: the effects-enabled word.

RwInt32 WordStreamGetSize(const void* object, RwInt32 offset, RwInt32) { return Word(object, offset) != 0 ? 4 : 0; }

// A zero word writes nothing, in step with WordStreamGetSize answering 0.
RwStream* WordStreamWrite(RwStream* stream, RwInt32, const void* object, RwInt32 offset, RwInt32) {
    RwUInt32 word = Word(object, offset);
    if (word == 0) return stream;
    return WriteU32(stream, word) ? stream : nullptr;
}

// Reads the word and its trailing bytes; answers the word, or false on a short chunk.
bool ReadWord(RwStream* stream, RwInt32 length, RwUInt32* word) {
    if (length < 4) {
        RaiseReadError();
        return false;
    }
    if (!ReadU32(stream, word)) return false;
    // Passes over anything beyond the word, so a length of 12 skips 8 bytes and leaves the stream
    // at the end of the chunk.
    return length == 4 || RwStreamSkip(stream, (RwUInt32)length - 4) != nullptr;
}

// A nonzero word turns effects on, and whatever its value it is kept as 1. A zero word does not
// turn them off on an atomic that already has them.
RwStream* AtomicStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32) {
    RwUInt32 word = 0;
    if (!ReadWord(stream, length, &word)) return nullptr;
    // An atomic that is already enabled does not have its pipeline set again.
    if (word != 0 && Word(object, offset) == 0) {
        RwMatFXAtomicSetPipeline(static_cast<RwAtomic*>(object));
        Word(object, offset) = 1;
    }
    return stream;
}

// Follows AtomicStreamRead, with the world sector's pipeline in place of the atomic's.
RwStream* SectorStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32) {
    RwUInt32 word = 0;
    if (!ReadWord(stream, length, &word)) return nullptr;
    if (word != 0 && Word(object, offset) == 0) {
        RwMatFXWorldSectorSetPipeline(static_cast<RwWorldSector*>(object));
        Word(object, offset) = 1;
    }
    return stream;
}

// Serves as both constructor and destructor of the word, as it owns nothing that needs freeing.
void* WordClear(void* object, RwInt32 offset, RwInt32) {
    Word(object, offset) = 0;
    return object;
}
// Copies an enabled state as 1, but a zero source leaves the destination's word alone. The
// pipeline is not touched here.
void* WordCopy(void* dst, const void* src, RwInt32 offset, RwInt32) {
    if (Word(src, offset) != 0) Word(dst, offset) = 1;
    return dst;
}

}  // namespace

// Registers the engine hooks, then the data and stream callbacks of materials, atomics and sectors
// in turn. A negative result ends the attach with FALSE, and earlier registrations stay in place.
RwBool RwMatFXPluginAttach(void) {
    if (RwEngineRegisterPlugin(0, rwID_MATERIALEFFECTSPLUGIN, EngineOpen, EngineClose) < 0) return FALSE;
    g_materialOffset = RwMaterialRegisterPlugin(sizeof(RwMatFXMaterialData*), rwID_MATERIALEFFECTSPLUGIN,
                                                MaterialConstruct, MaterialDestruct, MaterialCopy);
    if (g_materialOffset < 0) return FALSE;
    if (RwMaterialRegisterPluginStream(rwID_MATERIALEFFECTSPLUGIN, MaterialStreamRead, MaterialStreamWrite,
                                       MaterialStreamGetSize) < 0) {
        return FALSE;
    }
    g_atomicOffset =
        RwAtomicRegisterPlugin(sizeof(RwUInt32), rwID_MATERIALEFFECTSPLUGIN, WordClear, WordClear, WordCopy);
    if (g_atomicOffset < 0) return FALSE;
    if (RwAtomicRegisterPluginStream(rwID_MATERIALEFFECTSPLUGIN, AtomicStreamRead, WordStreamWrite, WordStreamGetSize) <
        0) {
        return FALSE;
    }
    g_sectorOffset =
        RwWorldSectorRegisterPlugin(sizeof(RwUInt32), rwID_MATERIALEFFECTSPLUGIN, WordClear, WordClear, WordCopy);
    if (g_sectorOffset < 0) return FALSE;
    return RwWorldSectorRegisterPluginStream(rwID_MATERIALEFFECTSPLUGIN, SectorStreamRead, WordStreamWrite,
                                             WordStreamGetSize) >= 0;
}

// Changing from one effect to another, or to none, clears the whole record, textures included.
// Setting the same type again keeps the textures and coefficients. The record stays with the
// material even when the effect is none.
RwMaterial* RwMatFXMaterialSetEffects(RwMaterial* material, RwUInt32 effectType) {
    RwMatFXMaterialData* data = TakeRecord(material);
    if (data == nullptr) return nullptr;
    if (effectType == rwMATFXEFFECTNULL || (data->effectType != rwMATFXEFFECTNULL && data->effectType != effectType)) {
        ClearRecord(data);
    }
    data->effectType = effectType;
    RwUInt32 kinds[2];
    SlotKinds(effectType, kinds);
    for (int i = 0; i < 2; ++i) {
        data->slots[i].kind = kinds[i];
        if (kinds[i] == rwMATFXSLOTDUAL) {
            // Applied on each call, even when the type is unchanged, so custom blend modes have to
            // be set after this function.
            data->slots[i].dualSrcBlend = 5;   // source alpha
            data->slots[i].dualDestBlend = 6;  // inverse source alpha
        }
    }
    return material;
}

// A material that never had effects set answers the same as one whose effects were cleared.
RwUInt32 RwMatFXMaterialGetEffects(const RwMaterial* material) {
    const RwMatFXMaterialData* data = Record(material, g_materialOffset);
    return data != nullptr ? data->effectType : rwMATFXEFFECTNULL;
}

// The live record, not a copy; null when the material has none.
RwMatFXMaterialData* RwMatFXMaterialGetData(const RwMaterial* material) { return Record(material, g_materialOffset); }

// Stores the bump map, then finds or builds the bumped texture, which combines it with the
// material's base texture. Null is returned when there is no bump slot, when the material's
// texture functions are not the engine's, or when the build fails; in the last two cases the bump
// map stays in the slot.
RwMaterial* RwMatFXMaterialSetBumpMapTexture(RwMaterial* material, RwTexture* texture) {
    RwMatFXEffectSlot* slot = FindSlot(material, rwMATFXSLOTBUMP);
    if (slot == nullptr) return nullptr;
    Release(slot->bumpTexture);
    Release(slot->bumpedTexture);
    // Stays 0 on the paths that end without a bumped texture, except when the bump map is being
    // removed.
    slot->bumpTexelScale = 0;
    RwTexture* base = RwMaterialGetTexture(material);
    if (texture == nullptr) {
        // With the bump map removed, the scale follows the base texture, or is 0 when there is no
        // base.
        slot->bumpTexelScale = InverseWidth(base);
        return material;
    }
    Tex()->addRef(texture);
    slot->bumpTexture = texture;
    // The bumped texture is built from the texture module's own textures only.
    if (!RwTextureModuleIsOpen() || Tex() != RwMaterialGetEngineTextureFunctions()) return nullptr;
    // Without a width there is nothing to build from. The call still succeeds, with the bump map
    // stored and no bumped texture.
    if (RasterWidth(texture) == 0 || (base != nullptr && RasterWidth(base) == 0)) return material;

    RwChar name[32];
    // Without a base texture the bump map's name takes both places, so the result still has a name
    // to look up.
    RwMatFXBumpTextureName(name, base != nullptr ? RwTextureGetName(base) : RwTextureGetName(texture),
                           RwTextureGetName(texture));
    RwTexDictionary* dict = RwTexDictionaryGetCurrent();
    // Materials with the same pair of names can share one bumped texture through the current
    // dictionary. Without a dictionary each call builds its own.
    RwTexture* bumped = dict != nullptr ? RwTexDictionaryFindNamedTexture(dict, name) : nullptr;
    if (bumped != nullptr) {
        // The slot needs its own reference to a shared texture, because ClearRecord will later
        // release it.
        RwTextureAddRef(bumped);
    } else {
        bumped = RwMatFXBumpTextureCreate(base, texture);
        if (bumped == nullptr) return nullptr;
        if (dict != nullptr) RwTexDictionaryAddTexture(dict, bumped);
    }
    slot->bumpedTexture = bumped;
    slot->bumpTexelScale = InverseWidth(bumped);
    return material;
}

// Null means the material has no environment slot, so an effect type with one must be set first.
// The frame is kept as a plain pointer and has to outlive its use here.
RwMaterial* RwMatFXMaterialSetEnvMapFrame(RwMaterial* material, RwFrame* frame) {
    RwMatFXEffectSlot* slot = FindSlot(material, rwMATFXSLOTENV);
    if (slot == nullptr) return nullptr;
    slot->envFrame = frame;
    return material;
}

// Null covers both a material without an environment slot and a slot whose frame was never set.
RwFrame* RwMatFXMaterialGetEnvMapFrame(const RwMaterial* material) {
    const RwMatFXEffectSlot* slot = FindSlot(material, rwMATFXSLOTENV);
    return slot != nullptr ? slot->envFrame : nullptr;
}

// The value is stored as given and written to the file unchanged; without an environment slot it
// is refused with null.
RwMaterial* RwMatFXMaterialSetEnvMapFlag(RwMaterial* material, RwUInt32 useSurfaceAlpha) {
    RwMatFXEffectSlot* slot = FindSlot(material, rwMATFXSLOTENV);
    if (slot == nullptr) return nullptr;
    slot->envUseSurfaceAlpha = useSurfaceAlpha;
    return material;
}

// Stores the coefficient without limiting its range, and returns null when there is no environment
// slot.
RwMaterial* RwMatFXMaterialSetEnvMapCoefficient(RwMaterial* material, RwReal coefficient) {
    RwMatFXEffectSlot* slot = FindSlot(material, rwMATFXSLOTENV);
    if (slot == nullptr) return nullptr;
    slot->envCoefficient = coefficient;
    return material;
}

// Call it after RwMatFXMaterialSetEffects, which puts the default modes back each time.
RwMaterial* RwMatFXMaterialSetDualBlendModes(RwMaterial* material, RwUInt32 srcBlend, RwUInt32 destBlend) {
    RwMatFXEffectSlot* slot = FindSlot(material, rwMATFXSLOTDUAL);
    if (slot == nullptr) return nullptr;
    slot->dualSrcBlend = srcBlend;
    slot->dualDestBlend = destBlend;
    return material;
}

// No reference is added, so a caller that keeps the texture must take its own.
RwTexture* RwMatFXMaterialGetDualTexture(const RwMaterial* material) {
    const RwMatFXEffectSlot* slot = FindSlot(material, rwMATFXSLOTDUAL);
    return slot != nullptr ? slot->dualTexture : nullptr;
}

// Nonzero when effects are enabled on the atomic.
RwUInt32 RwMatFXAtomicQueryEffects(const RwAtomic* atomic) { return Word(atomic, g_atomicOffset); }

RwUInt32 RwMatFXWorldSectorQueryEffects(const RwWorldSector* sector) { return Word(sector, g_sectorOffset); }

// Takes characters from the two names in turn, and when one runs out goes on with the other: "ab"
// and "xyz" give "axbyz". A null name counts as empty. Long pairs are cut, so names that differ
// only past the cut give the same result.
void RwMatFXBumpTextureName(RwChar out[32], const RwChar* baseName, const RwChar* bumpName) {
    const RwChar* a = baseName != nullptr ? baseName : "";
    const RwChar* b = bumpName != nullptr ? bumpName : "";
    int count = 0;
    while (*a != '\0' || *b != '\0') {
        if (*a != '\0') out[count++] = *a++;
        if (*b != '\0') out[count++] = *b++;
        // A round adds two characters while both names last and one afterwards, so the count
        // reaches 30 as 28 + 2 or 29 + 1 and never passes it. The terminator then fits in the 32
        // characters.
        if (count >= 30) break;
    }
    out[count] = '\0';
}
