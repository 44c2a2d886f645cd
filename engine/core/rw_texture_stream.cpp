// Texture chunks (type 6) inside other engine streams: filter and addressing, the
// names the texture is read by, and the texture's extension data.
#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_texture_local.h"

namespace {

constexpr RwUInt32 kStructSize = 4;
// The bit has a negative sense: clear stands for automatic mip levels, set for a raster without
// them.
constexpr RwUInt32 kNoAutoMipmapBit = 1u << 16;

// Packs the filter into bits 0-7, the low half of addressing into bits 8-11 and the high half into
// bits 12-15. Filter 2 with addressing 0x21 gives 0x2102, or 0x12102 with the no-automatic bit. A
// texture without a raster leaves that bit clear.
RwUInt32 FlagWord(const RwTexture* texture) {
    RwUInt32 word =
        texture->filterMode | (RwUInt32)(texture->addressing & 0x0F) << 8 | (RwUInt32)(texture->addressing >> 4) << 12;
    if (texture->raster != nullptr && !(RwRasterGetFormat(texture->raster) & rwRASTERFORMATAUTOMIPMAP))
        word |= kNoAutoMipmapBit;
    return word;
}

}  // namespace

bool rwTextureReadStruct(RwStream* stream, RwUInt8* out, RwUInt32 size) {
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwCHUNKSTRUCT, &length, nullptr)) return false;
    // A chunk that is too short fails before anything is read from it. With size 4, a chunk of 8
    // bytes has 4 read and 4 skipped, which leaves the stream at the next chunk.
    if (length < size || RwStreamRead(stream, out, size) != size) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        return false;
    }
    return length == size || RwStreamSkip(stream, length - size) != nullptr;
}

// Counts the four inner headers (struct, name, mask, extension) but not the texture chunk's own.
// It must stay in step with RwTextureStreamWrite, which puts this size in the header before the
// contents.
RwUInt32 RwTextureStreamGetSize(const RwTexture* texture) {
    return rwCHUNKHEADERSIZE + kStructSize + rwCHUNKHEADERSIZE + RwStringStreamGetSize(texture->name) +
           rwCHUNKHEADERSIZE + RwStringStreamGetSize(texture->mask) + rwCHUNKHEADERSIZE +
           (RwUInt32)RwPluginRegistryGetSize(&textureTKList, texture);
}

const RwTexture* RwTextureStreamWrite(const RwTexture* texture, RwStream* stream) {
    RwUInt8 word[kStructSize];
    WriteU32(word, FlagWord(texture));
    // The chain stops at the first failed write, and what was written until then remains in the
    // stream. The order is the one RwTextureStreamRead expects.
    if (!RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKTEXTURE, RwTextureStreamGetSize(texture)) ||
        !RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKSTRUCT, kStructSize) ||
        !RwStreamWrite(stream, word, kStructSize) || !RwStringStreamWrite(texture->name, stream) ||
        !RwStringStreamWrite(texture->mask, stream) ||
        !RwPluginRegistryWriteDataChunks(&textureTKList, stream, texture))
        return nullptr;
    return texture;
}

// Starts at the struct chunk, so the texture chunk's header must already have been read.
RwTexture* RwTextureStreamRead(RwStream* stream) {
    RwUInt8 raw[kStructSize];
    if (!rwTextureReadStruct(stream, raw, kStructSize)) return nullptr;
    RwUInt32 word = ReadU32(raw);
    // When the high addressing half is missing, the low half serves for both: 0x0102 becomes
    // 0x1102.
    if ((word & 0xF000) == 0) word |= (word & 0x0F00) << 4;

    rwTextureGlobals* g = rwTextureGetGlobals();
    if (g == nullptr) return nullptr;
    // The default read callback takes its mip settings from the globals, so they are set for this
    // one texture and must be put back on each way out.
    const RwBool savedMip = g->mipmapping, savedAuto = g->autoMipmapping;
    const RwUInt32 filter = word & 0xFF;
    if (filter >= rwFILTERPOINTMIPPOINT && filter <= rwFILTERLINEARMIPLINEAR) {
        g->mipmapping = TRUE;
        g->autoMipmapping = (word & kNoAutoMipmapBit) ? FALSE : TRUE;
    } else {
        g->mipmapping = FALSE;
        g->autoMipmapping = FALSE;
    }
    auto restore = [&] {
        g->mipmapping = savedMip;
        g->autoMipmapping = savedAuto;
    };

    RwChar name[rwSTRINGSTREAMBUFFERSIZE], mask[rwSTRINGSTREAMBUFFERSIZE];
    if (!RwStringStreamReadBounded(name, sizeof(name), stream) ||
        !RwStringStreamReadBounded(mask, sizeof(mask), stream)) {
        restore();
        return nullptr;
    }
    RwTexture* texture = RwTextureRead(name, mask);
    restore();
    if (texture == nullptr) {
        // Moves past the extension data, so that the caller can go on with the next chunk although
        // this texture could not be read.
        RwPluginRegistrySkipDataChunks(&textureTKList, stream);
        return nullptr;
    }
    // A count of 1 is taken as a texture made by this read. One already in use elsewhere keeps its
    // filter, addressing and extension data, and the stream's extension data is skipped.
    if (texture->refCount == 1) {
        texture->filterMode = (RwUInt8)filter;
        texture->addressing = (RwUInt8)((word >> 8 & 0x0F) | (word >> 12 & 0x0F) << 4);
        if (!RwPluginRegistryReadDataChunks(&textureTKList, stream, texture)) {
            // Nothing half-read stays behind in the current dictionary.
            RwTextureDestroy(texture);
            return nullptr;
        }
    } else if (!RwPluginRegistrySkipDataChunks(&textureTKList, stream)) {
        RwTextureDestroy(texture);
        return nullptr;
    }
    return texture;
}
