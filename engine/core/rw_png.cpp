#include "engine/core/rw_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "engine/core/rw_error.h"
#include "engine/core/rw_file.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"

namespace {

constexpr RwInt32 kPngOwner = 0x10D;
constexpr RwUInt32 kPngHint = 0x3010D;

png_voidp PngAlloc(png_structp, png_alloc_size_t size) { return RwMalloc(size, kPngHint); }
void PngFree(png_structp, png_voidp block) { RwFree(block); }

void PngRead(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<RwStream*>(png_get_io_ptr(png));
    if (stream == nullptr || RwStreamRead(stream, data, (RwUInt32)length) != length) png_error(png, "read");
}

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* stream = static_cast<RwStream*>(png_get_io_ptr(png));
    if (stream == nullptr || RwStreamWrite(stream, data, (RwUInt32)length) == nullptr) png_error(png, "write");
}

void PngFlush(png_structp) {}

// The code recorded for a refusal while reading and while writing.
constexpr RwInt32 kPngReadRefused = rwERRORREAD;
constexpr RwInt32 kPngWriteRefused = rwERRORWRITE;

// libpng's messages stay off standard error. An error is recorded as the engine's
// error (the code given as the error pointer, libpng's text handed along with it)
// and ends the call through the error return; a warning leaves the result as it is
// and is dropped.
[[noreturn]] void PngError(png_structp png, png_const_charp message) {
    const auto* code = static_cast<const RwInt32*>(png_get_error_ptr(png));
    RwErrorRaise(kPngOwner, RwErrorMakeCode(code ? *code : kPngReadRefused, message));
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// What the error return has to undo. Kept outside the functions' frames so that
// nothing the long jump skips over is left in a register.
struct ReadJob {
    RwStream* stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    RwImage* image = nullptr;
    png_bytep* rows = nullptr;
};

RwImage* ReadBody(ReadJob* job) {
    png_structp png = job->png;
    png_infop info = job->info;
    png_set_read_fn(png, job->stream, PngRead);
    png_read_info(png, info);
    png_uint_32 width, height;
    int bitDepth, colourType;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    png_set_strip_16(png);

    RwInt32 depth;
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        depth = 8;
        if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        break;
    case PNG_COLOR_TYPE_RGB:
        depth = 32;
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        depth = 8;
        if (bitDepth < 8) {
            depth = 4;
            png_set_packing(png);
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        depth = 32;
        png_set_gray_to_rgb(png);
        break;
    default: depth = 32; break;
    }
    // Interlaced files are read whole: every pass lands in its place.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // A row of the decoded file must fit the image's row.
    if (png_get_rowbytes(png, info) > (size_t)RwImageStrideFor((RwInt32)width, depth)) png_error(png, "layout");
    // Nothing is allocated for more than the file can hold: compressed data expands at most
    // 1032 times, and the transforms above at most 8 times more (1-bit gray to 8 bits).
    const RwFile* file = job->stream->Type.file;
    if ((RwUInt64)png_get_rowbytes(png, info) * height > (file->size + 1) * 1032 * 8) png_error(png, "size");

    job->image = RwImageCreate((RwInt32)width, (RwInt32)height, depth);
    // Every pixel is written by the decode below (a file that ends early is an
    // error, and the image is dropped): only the bytes past each row's pixels are
    // cleared here.
    if (job->image == nullptr || !RwImageAllocatePixelsUnset(job->image)) return nullptr;
    RwImage* image = job->image;
    job->rows = static_cast<png_bytep*>(RwMalloc(sizeof(png_bytep) * height, kPngHint));
    if (job->rows == nullptr) return nullptr;
    const size_t rowBytes = png_get_rowbytes(png, info);
    for (png_uint_32 y = 0; y < height; ++y) {
        job->rows[y] = image->cpPixels + (size_t)y * image->stride;
        std::memset(job->rows[y] + rowBytes, 0, (size_t)image->stride - rowBytes);
    }

    if (depth <= 8) {
        const int entries = 1 << depth;
        for (int i = 0; i < entries; ++i) {
            // A gray ramp, which gray files index directly.
            RwUInt8* c = image->palette + 4 * i;
            c[0] = c[1] = c[2] = (RwUInt8)i;
            c[3] = 255;
        }
        png_colorp plte;
        int count;
        if (png_get_valid(png, info, PNG_INFO_PLTE) && png_get_PLTE(png, info, &plte, &count)) {
            for (int i = 0; i < count && i < entries; ++i) {
                image->palette[4 * i + 0] = plte[i].red;
                image->palette[4 * i + 1] = plte[i].green;
                image->palette[4 * i + 2] = plte[i].blue;
            }
        }
        png_bytep alpha;
        int alphaCount;
        png_color_16p transparent;
        if (png_get_valid(png, info, PNG_INFO_tRNS) && png_get_tRNS(png, info, &alpha, &alphaCount, &transparent) &&
            alpha) {
            for (int i = 0; i < alphaCount && i < entries; ++i)
                image->palette[4 * i + 3] = alpha[i];
        }
    }
    png_read_image(png, job->rows);
    png_read_end(png, nullptr);
    return image;
}

struct WriteJob {
    RwStream* stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_colorp plte = nullptr;
    png_bytep trns = nullptr;
    png_bytep* rows = nullptr;
};

bool WriteBody(WriteJob* job, RwImage* image) {
    png_structp png = job->png;
    png_infop info = job->info;
    png_set_write_fn(png, job->stream, PngWrite, PngFlush);
    int bitDepth = 8, colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    if (image->depth == 4 || image->depth == 8) {
        bitDepth = image->depth;
        colourType = PNG_COLOR_TYPE_PALETTE;
    } else if (image->depth != 32) {
        bitDepth = 0;  // refused by png_set_IHDR through the error return
    }
    png_set_IHDR(png, info, (png_uint_32)image->width, (png_uint_32)image->height, bitDepth, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = 1 << image->depth;
        job->plte = static_cast<png_colorp>(RwMalloc(sizeof(png_color) * entries, kPngHint));
        job->trns = static_cast<png_bytep>(RwMalloc((size_t)entries, kPngHint));
        if (job->plte == nullptr || job->trns == nullptr || image->palette == nullptr) return false;
        for (int i = 0; i < entries; ++i) {
            job->plte[i].red = image->palette[4 * i + 0];
            job->plte[i].green = image->palette[4 * i + 1];
            job->plte[i].blue = image->palette[4 * i + 2];
            job->trns[i] = image->palette[4 * i + 3];
        }
        png_set_PLTE(png, info, job->plte, entries);
        png_set_tRNS(png, info, job->trns, entries, nullptr);
    }
    png_write_info(png, info);
    png_set_packing(png);
    job->rows = static_cast<png_bytep*>(RwMalloc(sizeof(png_bytep) * (size_t)image->height, kPngHint));
    if (job->rows == nullptr) return false;
    for (RwInt32 y = 0; y < image->height; ++y)
        job->rows[y] = image->cpPixels + (size_t)y * image->stride;
    png_write_image(png, job->rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

RwImage* RwImageReadPNG(const RwChar* fileName) {
    if (fileName == nullptr) {
        RwErrorRaise(kPngOwner, rwERRORNULLARG);
        return nullptr;
    }
    ReadJob job;
    job.stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, fileName);
    if (job.stream == nullptr) return nullptr;
    job.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, const_cast<RwInt32*>(&kPngReadRefused), PngError,
                                       PngWarning, nullptr, PngAlloc, PngFree);
    if (job.png) job.info = png_create_info_struct(job.png);
    RwImage* result = nullptr;
    if (job.png && job.info) {
        if (setjmp(png_jmpbuf(job.png)) == 0) result = ReadBody(&job);
    }
    if (result == nullptr && job.image) RwImageDestroy(job.image);
    if (job.rows) RwFree(job.rows);
    if (job.png) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    RwStreamClose(job.stream, nullptr);
    return result;
}

RwImage* RwImageWritePNG(RwImage* image, const RwChar* fileName) {
    if (image == nullptr || fileName == nullptr) return nullptr;
    WriteJob job;
    job.stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, fileName);
    if (job.stream == nullptr) return nullptr;
    job.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, const_cast<RwInt32*>(&kPngWriteRefused), PngError,
                                        PngWarning, nullptr, PngAlloc, PngFree);
    if (job.png) job.info = png_create_info_struct(job.png);
    bool ok = false;
    if (job.png && job.info) {
        if (setjmp(png_jmpbuf(job.png)) == 0) ok = WriteBody(&job, image);
    }
    if (job.rows) RwFree(job.rows);
    if (job.plte) RwFree(job.plte);
    if (job.trns) RwFree(job.trns);
    if (job.png) png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    RwStreamClose(job.stream, nullptr);
    return ok ? image : nullptr;
}
