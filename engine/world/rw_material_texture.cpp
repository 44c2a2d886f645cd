#include "engine/world/rw_material_texture.h"

#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_world_stream_local.h"

namespace {

constexpr RwUInt32 kNamedTextureHint = 0x30006u;  // texture chunk id, event duration
constexpr RwUInt32 kNameSize = 32;

// Handed out under an RwTexture pointer that serves only as a handle; code that expects the
// engine's own texture fields must not read through it.
struct NamedTexture {
    RwRaster* raster;
    RwChar name[kNameSize];
    RwChar mask[kNameSize];
    RwUInt32 filterAddressing;
    RwInt32 refCount;
};

NamedTexture* AsNamed(RwTexture* t) { return reinterpret_cast<NamedTexture*>(t); }
const NamedTexture* AsNamed(const RwTexture* t) { return reinterpret_cast<const NamedTexture*>(t); }

// Zeroing all 32 bytes and copying at most 31 keeps the result terminated: a 40-character name
// keeps its first 31 characters, and a null one becomes empty.
void CopyName(RwChar* out, const RwChar* in) {
    std::memset(out, 0, kNameSize);
    if (in != nullptr) std::strncpy(out, in, kNameSize - 1);
}

void NamedAddRef(RwTexture* t) { ++AsNamed(t)->refCount; }

// With a count of 2 the first call leaves 1 and the second frees the record; the raster is left
// alone.
RwBool NamedDestroy(RwTexture* t) {
    NamedTexture* n = AsNamed(t);
    if (--n->refCount <= 0) RwFree(n);
    return TRUE;
}

// An empty extension: the stand-in keeps no plugin data, so any sub-chunks are skipped.
RwPluginRegistry g_noExtensions = rwPLUGINREGISTRYINIT(sizeof(NamedTexture));

// Nothing is allocated until struct, both names and extension have been read in that order, so a
// failed read has no texture to release. The new texture has no raster.
RwTexture* NamedStreamRead(RwStream* stream) {
    RwUInt8 rec[4];
    if (!rwWorldReadStructChunk(stream, rec, sizeof(rec))) return nullptr;
    RwChar name[kNameSize], mask[kNameSize];
    if (RwStringStreamReadBounded(name, kNameSize, stream) == nullptr ||
        RwStringStreamReadBounded(mask, kNameSize, stream) == nullptr ||
        !RwPluginRegistrySkipDataChunks(&g_noExtensions, stream)) {
        rwWorldRaise(rwERRORREAD);
        return nullptr;
    }
    RwTexture* t = rwNamedTextureCreate(name, mask, nullptr);
    if (t != nullptr) AsNamed(t)->filterAddressing = ReadU32(rec);
    return t;
}

// Four 12-byte chunk headers and the 4-byte struct make 52 bytes; string payloads of 8 and 4 bytes
// would give 64. The texture chunk's own header is not counted.
RwUInt32 NamedStreamGetSize(const RwTexture* t) {
    const NamedTexture* n = AsNamed(t);
    return 12 + 4 + 12 + RwStringStreamGetSize(n->name) + 12 + RwStringStreamGetSize(n->mask) + 12;
}

// The order of the parts must match NamedStreamRead. The first failed write ends the chain,
// leaving the chunk partly written.
const RwTexture* NamedStreamWrite(const RwTexture* t, RwStream* stream) {
    const NamedTexture* n = AsNamed(t);
    RwUInt8 rec[4];
    WriteU32(rec, n->filterAddressing);
    if (!rwWorldWriteHeader(stream, rwCHUNKTEXTURE, NamedStreamGetSize(t)) ||
        !rwWorldWriteHeader(stream, rwCHUNKSTRUCT, 4) || RwStreamWrite(stream, rec, 4) == nullptr ||
        RwStringStreamWrite(n->name, stream) == nullptr || RwStringStreamWrite(n->mask, stream) == nullptr ||
        !rwWorldWriteHeader(stream, rwCHUNKEXTENSION, 0)) {
        return nullptr;
    }
    return t;
}

RwRaster* NamedGetRaster(const RwTexture* t) { return AsNamed(t)->raster; }

const RwTextureFunctions kStandIn = {NamedAddRef,      NamedDestroy,       NamedStreamRead,
                                     NamedStreamWrite, NamedStreamGetSize, NamedGetRaster};
RwTextureFunctions g_functions = kStandIn;
bool g_installed = false;

void EngineAddRef(RwTexture* t) { RwTextureAddRef(t); }
RwRaster* EngineGetRaster(const RwTexture* t) { return RwTextureGetRaster(t); }
const RwTextureFunctions kEngineTextures = {EngineAddRef,         RwTextureDestroy,       RwTextureStreamRead,
                                            RwTextureStreamWrite, RwTextureStreamGetSize, EngineGetRaster};

}  // namespace

// The entries are copied, so the caller's struct need not outlive the call.
void RwMaterialSetTextureFunctions(const RwTextureFunctions* functions) {
    g_functions = functions != nullptr ? *functions : kStandIn;
    g_installed = functions != nullptr;
}

const RwTextureFunctions* RwMaterialGetTextureFunctions(void) {
    // While the engine runs its texture module, materials hold its textures.
    if (!g_installed && RwTextureModuleIsOpen()) return &kEngineTextures;
    return &g_functions;
}

const RwTextureFunctions* RwMaterialGetEngineTextureFunctions(void) { return &kEngineTextures; }

RwTexture* rwNamedTextureCreate(const RwChar* name, const RwChar* maskName, RwRaster* raster) {
    auto* n = static_cast<NamedTexture*>(RwMalloc(sizeof(NamedTexture), kNamedTextureHint));
    if (n == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    n->raster = raster;
    CopyName(n->name, name);
    CopyName(n->mask, maskName);
    n->filterAddressing = 0x1102;  // linear filter, wrap in u and v
    n->refCount = 1;
    return reinterpret_cast<RwTexture*>(n);
}

const RwChar* rwNamedTextureGetName(const RwTexture* t) { return AsNamed(t)->name; }
const RwChar* rwNamedTextureGetMaskName(const RwTexture* t) { return AsNamed(t)->mask; }
RwInt32 rwNamedTextureGetRefCount(const RwTexture* t) { return AsNamed(t)->refCount; }
RwUInt32 rwNamedTextureGetFilterAddressing(const RwTexture* t) { return AsNamed(t)->filterAddressing; }
void rwNamedTextureSetFilterAddressing(RwTexture* t, RwUInt32 flags) { AsNamed(t)->filterAddressing = flags; }
