/*
 * Creates images in system memory, copies, masks, gamma-corrects and resamples them, and reads
 * them from files. Reading picks a registered format by the name's extension, then tries each
 * entry of the search path through a callback until one yields an image. The format list, search
 * path, gamma table and shared name buffer live in the module's part of the engine instance, so
 * ImageOpen must have run before they are used. Pixels and palette share one allocation, and a
 * flag on the image records whether the image owns it.
 */
#include "engine/core/rw_image.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_raster.h"

namespace {

constexpr RwInt32 kInitialBufferSize = 256;
// One over 255, which takes a byte to the range 0 to 1.
constexpr RwReal kByteToUnit = 0.003921569f;

struct ImageGlobals {
    RwFreeList* imagePool;
    RwChar* searchPath;
    // Both buffer sizes are capacities in bytes with the terminator included, not the length of
    // the text held.
    RwInt32 searchPathSize;
    RwUInt8 gammaTable[256];
    bool gammaIdentity;  // the table maps every value to itself: correcting changes nothing
    RwChar* nameBuffer;
    RwInt32 nameBufferSize;
    RwFreeList* formatPool;
    // Head of the registered formats, newest first.
    RwImageFormat* formats;
};

RwInt32 g_imageOffset = -1;
RwInt32 g_imageOpenCount = 0;

ImageGlobals* Globals() { return static_cast<ImageGlobals*>(rwEngineGetModuleGlobals(g_imageOffset)); }

// Also cleans up after a failed open, so it accepts any mix of null members, and it nulls what it
// frees.
void FreeImageGlobals(ImageGlobals* g) {
    if (g->nameBuffer) RwFree(g->nameBuffer);
    if (g->searchPath) RwFree(g->searchPath);
    g->nameBuffer = nullptr;
    g->searchPath = nullptr;
    if (g->formatPool) {
        for (RwImageFormat* f = g->formats; f;) {
            RwImageFormat* next = f->nextFormat;
            // Formats are returned one by one before their pool goes, because in bypass mode they
            // are plain allocations that destroying the pool would not release.
            rwFreeListFree(g->formatPool, f);
            f = next;
        }
        RwFreeListDestroy(g->formatPool);
    }
    g->formats = nullptr;
    g->formatPool = nullptr;
    if (g->imagePool) RwFreeListDestroy(g->imagePool);
    g->imagePool = nullptr;
}

void* ImageOpen(void* instance, RwInt32 offset, RwInt32 /*size*/) {
    g_imageOffset = offset;
    ImageGlobals* g = Globals();
    // Zeroed first, so that FreeImageGlobals sees null for whatever could not be allocated.
    std::memset(g, 0, sizeof(*g));
    // The entry size is fixed here, extensions included, so image plugins have to be registered
    // before the module opens.
    g->imagePool = RwFreeListCreateAndPreallocate(imageTKList.sizeOfStruct, 128, 4, 1, nullptr, 0x40018);
    g->formatPool = RwFreeListCreateAndPreallocate(sizeof(RwImageFormat), 128, 4, 1, nullptr, 0x40406);
    g->searchPath = static_cast<RwChar*>(RwMalloc(kInitialBufferSize, 0x1040406));
    g->nameBuffer = static_cast<RwChar*>(RwMalloc(kInitialBufferSize, 0x1040018));
    if (!g->imagePool || !g->formatPool || !g->searchPath || !g->nameBuffer) {
        FreeImageGlobals(g);
        return nullptr;
    }
    g->searchPath[0] = '\0';
    g->searchPathSize = kInitialBufferSize;
    g->nameBufferSize = kInitialBufferSize;
    // Fills the gamma table; a gamma of 1 makes it the identity.
    RwImageSetGamma(1.0f);
    ++g_imageOpenCount;
    return instance;
}

void* ImageClose(void* instance, RwInt32 /*offset*/, RwInt32 /*size*/) {
    FreeImageGlobals(Globals());
    --g_imageOpenCount;
    return instance;
}

// Takes 0 to 1 to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128. The input must already be in
// range, as nothing is clamped.
RwUInt8 RoundUnit(RwReal v) { return (RwUInt8)(RwInt32)(v * 255.0f + 0.5f); }

// The extension of a file name, dot included: after the last ':', '/' and '\\'.
const RwChar* FindExtension(const RwChar* name) {
    // Directories are stepped over first so that a dot in one does not count: "maps.old/wall"
    // leaves "wall", which has no extension, and the result is null.
    const RwChar* p = name;
    if (const RwChar* c = std::strrchr(p, ':')) p = c + 1;
    if (const RwChar* c = std::strrchr(p, '/')) p = c + 1;
    if (const RwChar* c = std::strrchr(p, '\\')) p = c + 1;
    return std::strrchr(p, '.');
}

struct ReadState {
    RwImageCallBackRead read;
    RwImage* result;
};

// Search callback: null ends the search, anything else moves on to the next path entry. A file
// that exists but cannot be read does not end it.
void* TryRead(RwChar* candidate, void* data) {
    auto* state = static_cast<ReadState*>(data);
    if (RwFexist(candidate)) {
        state->result = state->read(candidate);
        if (state->result) return nullptr;
    }
    return data;
}

struct ExtensionState {
    const RwChar* result;
};

// Search callback that appends each registered extension to the candidate, lower case before
// upper. The caller must have reserved room for the longest one, 19 characters and the terminator.
// The result points into the format record, not into the buffer.
void* TryExtensions(RwChar* candidate, void* data) {
    auto* state = static_cast<ExtensionState*>(data);
    const size_t base = std::strlen(candidate);
    for (RwImageFormat* f = Globals()->formats; f; f = f->nextFormat) {
        for (const RwChar* ext : {f->lowerCaseExtension, f->upperCaseExtension}) {
            std::strcpy(candidate + base, ext);
            if (RwFexist(candidate)) {
                state->result = ext;
                // The candidate is cut back to the bare name on either way out, so the buffer
                // never keeps a tried extension.
                candidate[base] = '\0';
                return nullptr;
            }
        }
    }
    candidate[base] = '\0';
    return data;
}

// Mean of one channel over the source span [p0, p1] in 16.16 fixed point, the
// first and last cells weighted by how much of them the span covers.
template <typename Sample>
RwReal SpanMean(RwInt32 p0, RwInt32 p1, Sample sample) {
    // A span from 0.5 to 2.5 over samples 10, 20 and 30 takes half of the first, all of the second
    // and half of the third: 5 + 20 + 15 = 40, divided by the width 2 gives 20.
    const RwInt32 first = p0 >> 16, last = p1 >> 16;
    // A span inside one cell is that cell's value; returning here also avoids dividing by zero
    // when both ends are equal.
    if (first == last) return sample(first);
    RwReal sum = sample(first) * ((RwReal)(((first + 1) << 16) - p0) / 65536.0f);
    for (RwInt32 i = first + 1; i < last; ++i)
        sum += sample(i);
    // The last cell is sampled even if its weight is zero, so the end of the span has to lie in a
    // valid cell.
    sum += sample(last) * ((RwReal)(p1 - (last << 16)) / 65536.0f);
    return sum / ((RwReal)(p1 - p0) / 65536.0f);
}

}  // namespace

RwPluginRegistry imageTKList = rwPLUGINREGISTRYINIT(sizeof(RwImage));
const RwEngineModule rwImageModule = {rwID_IMAGEMODULE, (RwInt32)sizeof(ImageGlobals), ImageOpen, ImageClose};

// The new image has no pixels; attach some or call RwImageAllocatePixels before using it. The
// depth is not checked here.
RwImage* RwImageCreate(RwInt32 width, RwInt32 height, RwInt32 depth) {
    auto* image = static_cast<RwImage*>(rwFreeListAlloc(Globals()->imagePool, 0x30018));
    if (image == nullptr) return nullptr;
    std::memset(image, 0, sizeof(RwImage));
    image->width = width;
    image->height = height;
    image->depth = depth;
    // Runs after the image's own fields are set, so plugin constructors can read the size and
    // depth.
    RwPluginRegistryInitObject(&imageTKList, image);
    return image;
}

RwBool RwImageDestroy(RwImage* image) {
    // Pixels supplied by the caller lack the flag and stay with the caller. Owned pixels are gone
    // before the plugin destructors run, so those must not read them.
    if ((image->flags & rwIMAGEALLOCATED) && image->cpPixels) RwFree(image->cpPixels);
    RwPluginRegistryDeInitObject(&imageTKList, image);
    rwFreeListFree(Globals()->imagePool, image);
    return TRUE;
}

namespace {

// Allocates pixels and palette as one block, palette last, and reports its size. The image's
// fields are written only on success. An earlier block is not freed here; release it first, as
// RwImageApplyMask does.
RwUInt8* AllocatePixels(RwImage* image, size_t* bytes) {
    // Sizes come from files: refuse sizes whose block would overflow.
    if (image->width <= 0 || image->height <= 0 || image->width > 0x4000000 / 4 || image->height > 0x4000000 / 4) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    // Width is at most 0x1000000 by now, so a row of four-byte pixels is at most 0x4000000 bytes.
    const RwInt32 stride = RwImageStrideFor(image->width, image->depth);
    const size_t pixelBytes = (size_t)image->height * (size_t)stride;
    // Four bytes for each colour: 4 << 4 = 64 bytes for 16 colours, 4 << 8 = 1024 for 256. Other
    // depths have no palette.
    const size_t paletteBytes = (image->depth == 4 || image->depth == 8) ? (size_t)4 << image->depth : 0;
    // Pixels and palette together may take at most 1 GiB.
    if (pixelBytes + paletteBytes > ((size_t)1 << 30)) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    auto* block = static_cast<RwUInt8*>(RwMalloc(pixelBytes + paletteBytes, 0x30018));
    if (block == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    image->stride = stride;
    image->cpPixels = block;
    // The palette points into the pixel block, so it must never be freed on its own.
    image->palette = paletteBytes ? block + pixelBytes : nullptr;
    image->flags |= rwIMAGEALLOCATED;
    *bytes = pixelBytes + paletteBytes;
    return block;
}

}  // namespace

RwImage* RwImageAllocatePixels(RwImage* image) {
    size_t bytes = 0;
    RwUInt8* block = AllocatePixels(image, &bytes);
    if (block == nullptr) return nullptr;
    // Readers of damaged files may stop before every pixel is written: none is left unset.
    std::memset(block, 0, bytes);
    return image;
}

// Skips the clearing, so the caller must write every pixel and palette entry before the image is
// read.
RwImage* RwImageAllocatePixelsUnset(RwImage* image) {
    size_t bytes = 0;
    return AllocatePixels(image, &bytes) ? image : nullptr;
}

// Frees without looking at the ownership flag, so the caller has to test it first. The palette
// pointer is cleared as well, since it goes with the block.
RwImage* RwImageFreePixels(RwImage* image) {
    RwFree(image->cpPixels);
    image->cpPixels = nullptr;
    image->palette = nullptr;
    image->flags &= ~(RwUInt32)rwIMAGEALLOCATED;
    return image;
}

// Copies the area given by the destination's size, so the source must be at least as large and
// both must have pixels. Equal depths are copied row by row, 4 bits can widen to 8, and palette
// images expand to 32 bits; other pairs raise an error and give null.
RwImage* RwImageCopy(RwImage* dst, const RwImage* src) {
    const RwInt32 width = dst->width, height = dst->height;
    if (dst->depth == src->depth) {
        if (dst->palette && src->palette && dst->depth <= 8)
            std::memcpy(dst->palette, src->palette, (size_t)4 << dst->depth);
        // Rounding up to whole bytes gives 4-bit pixels a byte each: (4 + 7) / 8 = 1, while 32-bit
        // pixels take 4. Rows are copied one at a time because the two strides may differ.
        const size_t rowBytes = (size_t)((dst->depth + 7) / 8) * (size_t)width;
        for (RwInt32 y = 0; y < height; ++y)
            std::memcpy(dst->cpPixels + (size_t)y * dst->stride, src->cpPixels + (size_t)y * src->stride, rowBytes);
    } else if (src->depth == 4 && dst->depth == 8) {
        for (RwInt32 y = 0; y < height; ++y)
            std::memcpy(dst->cpPixels + (size_t)y * dst->stride, src->cpPixels + (size_t)y * src->stride,
                        (size_t)width);
    } else if ((src->depth == 4 || src->depth == 8) && dst->depth == 32) {
        // 15 or 255: keeps a stray index byte from reaching past the end of the palette.
        const RwInt32 mask = (1 << src->depth) - 1;
        for (RwInt32 y = 0; y < height; ++y) {
            const RwUInt8* s = src->cpPixels + (size_t)y * src->stride;
            RwUInt8* d = dst->cpPixels + (size_t)y * dst->stride;
            for (RwInt32 x = 0; x < width; ++x)
                std::memcpy(d + 4 * x, src->palette + 4 * (s[x] & mask), 4);
        }
    } else {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORMASKDEPTH);
        return nullptr;
    }
    // Only the gamma flag follows the source. The ownership flag must stay, as it describes the
    // destination's own block.
    dst->flags = (dst->flags & ~(RwUInt32)rwIMAGEGAMMACORRECTED) | (src->flags & rwIMAGEGAMMACORRECTED);
    return dst;
}

// Sets alpha to the largest of the three colour bytes, so 10, 200, 30 gets alpha 200. In a palette
// image the entries are changed, not the pixels. Other depths come back untouched.
RwImage* RwImageMakeMask(RwImage* image) {
    auto toMask = [](RwUInt8* c) {
        RwUInt8 m = c[0] > c[1] ? c[0] : c[1];
        c[3] = m > c[2] ? m : c[2];
    };
    if (image->depth == 4 || image->depth == 8) {
        for (RwInt32 i = 0; i < (1 << image->depth); ++i)
            toMask(image->palette + 4 * i);
    } else if (image->depth == 32) {
        for (RwInt32 y = 0; y < image->height; ++y) {
            RwUInt8* row = image->cpPixels + (size_t)y * image->stride;
            for (RwInt32 x = 0; x < image->width; ++x)
                toMask(row + 4 * x);
        }
    }
    return image;
}

// Copies the mask's alpha into an image of equal size, leaving the colours alone. A palette image
// is first turned into 32 bits, because pixels that share an entry may need different alpha.
RwImage* RwImageApplyMask(RwImage* image, const RwImage* mask) {
    if (image->width != mask->width || image->height != mask->height) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORIMAGESIZE);
        return nullptr;
    }
    if (image->depth == 4 || image->depth == 8) {
        // The colours are parked in a temporary image while this one gets new storage, so the
        // caller's pointer and the plugin data attached to it stay valid.
        RwImage* temp = RwImageCreate(image->width, image->height, image->depth);
        if (temp == nullptr) return nullptr;
        if (!RwImageAllocatePixels(temp)) {
            RwImageDestroy(temp);
            return nullptr;
        }
        RwImageCopy(temp, image);
        const RwUInt32 gamma = image->flags & rwIMAGEGAMMACORRECTED;
        if (image->flags & rwIMAGEALLOCATED) RwImageFreePixels(image);
        image->depth = 32;
        // If this fails, the image is already marked as 32-bit and any pixels it owned are gone;
        // the caller still has to destroy it.
        if (!RwImageAllocatePixels(image)) {
            RwImageDestroy(temp);
            return nullptr;
        }
        RwImageCopy(image, temp);
        image->flags = (image->flags & ~(RwUInt32)rwIMAGEGAMMACORRECTED) | gamma;
        RwImageDestroy(temp);
    } else if (image->depth != 32) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORMASKDEPTH);
        return nullptr;
    }
    for (RwInt32 y = 0; y < image->height; ++y) {
        RwUInt8* row = image->cpPixels + (size_t)y * image->stride;
        const RwUInt8* mrow = mask->cpPixels + (size_t)y * mask->stride;
        for (RwInt32 x = 0; x < image->width; ++x) {
            if (mask->depth == 4 || mask->depth == 8) {
                // For a palette mask, the alpha is looked up in the entry that the mask's pixel
                // selects.
                const RwInt32 index = mrow[x] & ((1 << mask->depth) - 1);
                row[4 * x + 3] = mask->palette[4 * index + 3];
            } else if (mask->depth == 32) {
                row[4 * x + 3] = mrow[4 * x + 3];
            }
        }
    }
    return image;
}

RwBool RwImageSetGamma(RwReal gammaValue) {
    RwUInt8* table = Globals()->gammaTable;
    table[0] = 0;
    for (RwInt32 i = 1; i < 256; ++i) {
        const RwReal base = (RwReal)i * kByteToUnit;
        const double v = std::pow((double)base, (double)(1.0f / gammaValue)) * 255.0 + 0.5;
        table[i] = (RwUInt8)(v >= 255.0 ? 255 : (RwInt32)v);
    }
    // Tested on the finished table, so a gamma close enough to 1 to round to the same bytes counts
    // as identity too.
    Globals()->gammaIdentity = true;
    for (RwInt32 i = 0; i < 256; ++i)
        if (table[i] != i) Globals()->gammaIdentity = false;
    return TRUE;
}

// Maps the colour bytes through the table, in the palette if there is one, and leaves alpha alone.
// The flag is set but not tested, so each call applies the table once more.
RwImage* RwImageGammaCorrect(RwImage* image) {
    const RwUInt8* table = Globals()->gammaTable;
    auto correct = [table](RwUInt8* c) {
        c[0] = table[c[0]];
        c[1] = table[c[1]];
        c[2] = table[c[2]];
    };
    if (image->depth == 4 || image->depth == 8) {
        if (image->palette == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
            return nullptr;
        }
        for (RwInt32 i = 0; i < (1 << image->depth); ++i)
            correct(image->palette + 4 * i);
    } else if (image->depth == 32) {
        if (image->cpPixels == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
            return nullptr;
        }
        // A gamma of 1 leaves every pixel as it is.
        if (!Globals()->gammaIdentity)
            for (RwInt32 y = 0; y < image->height; ++y) {
                RwUInt8* row = image->cpPixels + (size_t)y * image->stride;
                for (RwInt32 x = 0; x < image->width; ++x)
                    correct(row + 4 * x);
            }
    } else {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORIMAGEDEPTH);
        return nullptr;
    }
    image->flags |= rwIMAGEGAMMACORRECTED;
    return image;
}

const RwChar* RwImageSetPath(const RwChar* path) {
    ImageGlobals* g = Globals();
    // Counts the terminator, which the copy below then carries along.
    const RwInt32 n = (RwInt32)std::strlen(path) + 1;
    if (n > g->searchPathSize) {
        auto* grown = static_cast<RwChar*>(RwRealloc(g->searchPath, (size_t)n, 0x1040406));
        if (grown == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
            return nullptr;
        }
        // Stored only once the reallocation has succeeded, so a failure leaves the old path in
        // force.
        g->searchPath = grown;
        g->searchPathSize = n;
    }
    std::memcpy(g->searchPath, path, (size_t)n);
    return path;
}

const RwChar* RwImageGetPath(void) { return Globals()->searchPath; }

// Returns the one shared buffer, enlarged if needed; it never shrinks. A later call may move it,
// and the next search overwrites it, so a search callback must be done with its candidate before
// starting another search.
RwChar* RwImageGetNameBuffer(RwInt32 size) {
    ImageGlobals* g = Globals();
    if (size > g->nameBufferSize || g->nameBuffer == nullptr) {
        auto* grown = static_cast<RwChar*>(g->nameBuffer ? RwRealloc(g->nameBuffer, (size_t)size, 0x1040018)
                                                         : RwMalloc((size_t)size, 0x1040018));
        if (grown == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
            return nullptr;
        }
        g->nameBuffer = grown;
        g->nameBufferSize = size;
    }
    return g->nameBuffer;
}

// A leading backslash or a drive letter with a colon counts as absolute; a leading forward slash
// does not.
RwBool RwPathIsAbsolute(const RwChar* path) {
    if (path[0] == '\\') return TRUE;
    return std::isalpha((unsigned char)path[0]) && path[1] == ':' ? TRUE : FALSE;
}

// Offers the name to the callback behind each path entry in turn until the callback returns null.
// An absolute name or an empty path gives a single call with the name alone. The return value is
// the name whether or not anything was found; results travel through data, and null means only
// that the buffer could not be had.
const RwChar* RwImageSearchPath(const RwChar* name, RwInt32 extra, RwImageSearchCallBack callback, void* data) {
    const RwInt32 nameLength = (RwInt32)std::strlen(name);
    const RwChar* path = Globals()->searchPath;
    if (!RwPathIsAbsolute(name) && path[0] != '\0') {
        const RwChar* entry = path;
        for (;;) {
            const RwChar* end = std::strchr(entry, ';');
            const RwInt32 entryLength = end ? (RwInt32)(end - entry) : (RwInt32)std::strlen(entry);
            // The extra bytes leave the callback room to append to the candidate.
            RwChar* buffer = RwImageGetNameBuffer(entryLength + nameLength + extra + 1);
            if (buffer == nullptr) return nullptr;
            // The buffer may have moved: the path buffer did not.
            std::memcpy(buffer, entry, (size_t)entryLength);
            // Nothing is put between the two parts, so an entry must end in its own separator:
            // "maps\" and "wall.bmp" give "maps\wall.bmp". An empty entry, such as the one after a
            // final semicolon, tries the name alone.
            std::memcpy(buffer + entryLength, name, (size_t)nameLength + 1);
            if (callback(buffer, data) == nullptr) break;
            if (end == nullptr) break;
            entry = end + 1;
        }
    } else {
        RwChar* buffer = RwImageGetNameBuffer(nameLength + extra + 1);
        if (buffer == nullptr) return nullptr;
        std::memcpy(buffer, name, (size_t)nameLength + 1);
        callback(buffer, data);
    }
    return name;
}

// Adds a format or updates the one with the same extension. The extension comes without its dot
// and is compared regardless of case.
RwBool RwImageRegisterImageFormat(const RwChar* extension, RwImageCallBackRead imageRead,
                                  RwImageCallBackWrite imageWrite) {
    ImageGlobals* g = Globals();
    RwChar lower[20], upper[20];
    lower[0] = upper[0] = '.';
    size_t n = 0;
    // Stops at 18 characters: with the dot and the terminator that fills the 20 bytes exactly.
    for (; n < 18 && extension[n]; ++n) {
        lower[n + 1] = (RwChar)std::tolower((unsigned char)extension[n]);
        upper[n + 1] = (RwChar)std::toupper((unsigned char)extension[n]);
    }
    lower[n + 1] = upper[n + 1] = '\0';
    RwImageFormat* format = g->formats;
    while (format && std::strcmp(format->lowerCaseExtension, lower) != 0)
        format = format->nextFormat;
    if (format == nullptr) {
        format = static_cast<RwImageFormat*>(rwFreeListAlloc(g->formatPool, 0x30406));
        if (format == nullptr) return FALSE;
        std::memcpy(format->lowerCaseExtension, lower, sizeof(lower));
        std::memcpy(format->upperCaseExtension, upper, sizeof(upper));
        format->imageRead = nullptr;
        format->imageWrite = nullptr;
        format->nextFormat = g->formats;
        g->formats = format;
    }
    // A null callback keeps the one already there, so reading and writing can be registered in
    // separate calls.
    if (imageRead) format->imageRead = imageRead;
    if (imageWrite) format->imageWrite = imageWrite;
    return TRUE;
}

// Needs an extension in all lower or all upper case; "wall.Bmp" matches no format. Null covers a
// name without extension, a format that cannot read, and a file that was not found or not
// readable.
RwImage* RwImageRead(const RwChar* imageName) {
    const RwChar* extension = FindExtension(imageName);
    if (extension == nullptr) return nullptr;
    RwImageFormat* format = Globals()->formats;
    while (format && std::strcmp(format->lowerCaseExtension, extension) != 0 &&
           std::strcmp(format->upperCaseExtension, extension) != 0)
        format = format->nextFormat;
    if (format == nullptr || format->imageRead == nullptr) return nullptr;
    ReadState state = {format->imageRead, nullptr};
    RwImageSearchPath(imageName, 5, TryRead, &state);
    return state.result;
}

// Without a mask name the image comes back as read. Otherwise the mask's brightest colour byte
// becomes the image's alpha. If the mask cannot be read or applied, the image is destroyed too, so
// the caller gets a complete result or null.
RwImage* RwImageReadMaskedImage(const RwChar* imageName, const RwChar* maskName) {
    RwImage* image = RwImageRead(imageName);
    if (image == nullptr) return nullptr;
    if (maskName == nullptr || maskName[0] == '\0') return image;
    RwImage* mask = RwImageRead(maskName);
    if (mask == nullptr) {
        RwImageDestroy(image);
        return nullptr;
    }
    RwImageMakeMask(mask);
    if (RwImageApplyMask(image, mask)) {
        RwImageDestroy(mask);
        return image;
    }
    RwImageDestroy(mask);
    RwImageDestroy(image);
    return nullptr;
}

// Takes a name without extension and returns the first registered one, dot included, for which a
// file exists on the search path. The string belongs to the format record and must not be freed.
const RwChar* RwImageFindFileExtension(const RwChar* imageName) {
    ExtensionState state = {nullptr};
    RwImageSearchPath(imageName, 20, TryExtensions, &state);
    return state.result;
}

// Gives each destination pixel the mean of the source area it covers. Both images must have 32-bit
// pixels already. An empty size on either side returns the destination with its pixels untouched.
RwImage* RwImageResample(RwImage* dst, const RwImage* src) {
    dst->flags |= src->flags & rwIMAGEGAMMACORRECTED;
    if (dst->width <= 0 || dst->height <= 0 || src->width <= 0 || src->height <= 0) return dst;
    // Source pixels per destination pixel in 16.16 fixed point: 4 pixels down to 2 give 2.0, or
    // 131072.
    const RwInt32 xStep = (RwInt32)((RwReal)src->width / (RwReal)dst->width * 65536.0f);
    const RwInt32 yStep = (RwInt32)((RwReal)src->height / (RwReal)dst->height * 65536.0f);
    for (RwInt32 j = 0; j < dst->height; ++j) {
        // The end is pulled back by one so that it stays inside the source. With 4 rows to 2, the
        // second span ends at 262143, in row 3; 262144 would be row 4, past the end.
        const RwInt32 y0 = j * yStep, y1 = y0 + yStep - 1;
        RwUInt8* out = dst->cpPixels + (size_t)j * dst->stride;
        for (RwInt32 i = 0; i < dst->width; ++i) {
            // When enlarging, a span often falls inside one source pixel: from 2 to 4 the step is
            // 32768, and each source pixel simply appears twice.
            const RwInt32 x0 = i * xStep, x1 = x0 + xStep - 1;
            for (RwInt32 c = 0; c < 4; ++c) {
                // The vertical mean calls this for every row it covers, and each call averages
                // across that row, so the two passes together weight the whole rectangle.
                auto rowMean = [&](RwInt32 row) {
                    const RwUInt8* line = src->cpPixels + (size_t)row * src->stride;
                    return SpanMean(x0, x1, [&](RwInt32 col) { return (RwReal)line[4 * col + c] * kByteToUnit; });
                };
                out[4 * i + c] = RoundUnit(SpanMean(y0, y1, rowMean));
            }
        }
    }
    return dst;
}

// Returns a new 32-bit image owned by the caller; the source is left as it is.
RwImage* RwImageCreateResample(const RwImage* src, RwInt32 width, RwInt32 height) {
    RwImage* dst = RwImageCreate(width, height, 32);
    if (dst == nullptr) return nullptr;
    if (!RwImageAllocatePixels(dst)) {
        RwImageDestroy(dst);
        return nullptr;
    }
    if (src->depth == 32) return RwImageResample(dst, src);
    // Palette indices cannot be averaged, so other depths are first expanded to 32 bits in a
    // temporary image.
    RwImage* temp = RwImageCreate(src->width, src->height, 32);
    // The tests run in order and stop at the first failure, so the temporary image may be null or
    // without pixels in the cleanup.
    if (temp == nullptr || !RwImageAllocatePixels(temp) || !RwImageCopy(temp, src)) {
        if (temp) RwImageDestroy(temp);
        RwImageDestroy(dst);
        return nullptr;
    }
    RwImageResample(dst, temp);
    RwImageDestroy(temp);
    return dst;
}

RwImage* RwImageSetFromRaster(RwImage* image, RwRaster* raster) {
    if (!RwEngineInstance->stdFunc[rwSTANDARDIMAGEGETRASTER](image, raster, 0)) return nullptr;
    // Carries the raster's gamma state over, so that the image is marked as corrected when its
    // pixels already are.
    if (raster->privateFlags & rwRASTERGAMMACORRECTED) image->flags |= rwIMAGEGAMMACORRECTED;
    return image;
}

RwImage* RwImageFindRasterFormat(const RwImage* image, RwInt32 rasterType, RwInt32* width, RwInt32* height,
                                 RwInt32* depth, RwInt32* format) {
    // A raster record on the stack, used only to receive the answer; the caller's outputs are
    // written only if the call succeeds. The format packs cFormat above the low byte that holds
    // cType: 5 and 4 give 0x504.
    RwRaster scratch;
    std::memset(&scratch, 0, sizeof(scratch));
    if (!RwEngineInstance->stdFunc[rwSTANDARDIMAGEFINDRASTERFORMAT](&scratch, const_cast<RwImage*>(image), rasterType))
        return nullptr;
    *width = scratch.width;
    *height = scratch.height;
    *depth = scratch.depth;
    *format = ((RwInt32)scratch.cFormat << 8) | scratch.cType;
    return const_cast<RwImage*>(image);
}

// Register before the image module opens, since ImageOpen sizes the image pool from this registry.
RwInt32 RwImageRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB) {
    return RwPluginRegistryAddPlugin(&imageTKList, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwImageGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&imageTKList, pluginID); }
