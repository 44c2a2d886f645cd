/*
 * Converts between BMP files and engine images. Reading checks the headers against the file's
 * size, creates the image, fills its palette, skips to the pixel data and converts one row at a
 * time through a single row buffer. Writing goes the other way, from image rows to an uncompressed
 * file. Files hold rows bottom first and colours as blue, green, red, while images hold rows top
 * first and red first, so both directions flip the rows and swap the colours. A failed read or
 * write closes the stream and returns null.
 */
#include "engine/core/rw_bmp.h"

#include <cstring>

#include "engine/core/rw_bytes.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"

namespace {

constexpr RwInt32 kBmpOwner = 0x19D;

// A short read counts as a failure, so callers never use a half-filled buffer.
bool ReadExact(RwStream* stream, void* buffer, RwUInt32 length) {
    return RwStreamRead(stream, buffer, length) == length;
}

// Converts one file row of bitCount bits into an image row of the image's depth.
void ConvertRow(const RwUInt8* in, RwUInt8* out, RwInt32 width, RwInt32 bitCount, RwInt32 depth) {
    // The leftmost pixel is the highest bit: pixel 10 is byte 1 shifted right by 5. The image
    // keeps one index per byte even at depth 4.
    if (bitCount == 1 && depth == 4) {
        for (RwInt32 x = 0; x < width; ++x)
            out[x] = (RwUInt8)((in[x >> 3] >> (7 - (x & 7))) & 1);
    } else if (bitCount == 4 && depth == 4) {
        // Even pixels sit in the high four bits, odd ones in the low four.
        for (RwInt32 x = 0; x < width; ++x)
            out[x] = (RwUInt8)((x & 1) ? (in[x >> 1] & 0x0F) : (in[x >> 1] >> 4));
    } else if (bitCount == 8 && depth == 8) {
        std::memcpy(out, in, (size_t)width);
    } else if ((bitCount == 15 || bitCount == 16) && depth == 32) {
        // Five bits each of red, green and blue: without colour masks 16-bit files are laid
        // out like 15-bit ones.
        for (RwInt32 x = 0; x < width; ++x) {
            const RwUInt32 w = ReadU16(in + 2 * x);
            // Each five-bit value lands in the top of its byte with the low three bits zero, so
            // full red, 0x7C00, becomes 248 and not 255.
            out[4 * x + 0] = (RwUInt8)((w >> 7) & 0xF8);
            out[4 * x + 1] = (RwUInt8)((w >> 2) & 0xF8);
            out[4 * x + 2] = (RwUInt8)((w << 3) & 0xFF);
            out[4 * x + 3] = 255;
        }
    } else if ((bitCount == 24 || bitCount == 32) && depth == 32) {
        const RwInt32 step = bitCount / 8;
        for (RwInt32 x = 0; x < width; ++x) {
            // The fourth byte of a 32-bit pixel is ignored and the image is made opaque.
            out[4 * x + 0] = in[step * x + 2];
            out[4 * x + 1] = in[step * x + 1];
            out[4 * x + 2] = in[step * x + 0];
            out[4 * x + 3] = 255;
        }
    } else {
        RwErrorRaise(kBmpOwner, rwERRORIMAGEDEPTH);
    }
}

// Run-length 8-bit rows, bottom row first. The row buffer is not cleared between
// rows, so cells a row does not reach keep the previous row's values.
bool ReadRle8(RwStream* stream, RwImage* image, RwUInt8* rowBuffer, RwInt32 bufferBytes, RwInt32 bitCount) {
    for (RwInt32 r = 0; r < image->height; ++r) {
        RwInt32 x = 0;
        bool endOfBitmap = false;
        for (;;) {
            RwUInt8 record[2];
            if (!ReadExact(stream, record, 2)) return false;
            if (record[0] > 0) {
                // The limit is the buffer's width, which is rounded up to eight pixels, so at
                // width 13 a row may run to 16 and only its first 13 pixels are copied out.
                if (x + record[0] > bufferBytes) return false;
                std::memset(rowBuffer + x, record[1], record[0]);
                x += record[0];
            } else if (record[1] == 0) {
                break;
            } else if (record[1] == 1) {
                endOfBitmap = true;
                break;
            } else if (record[1] == 2) {
                return false;  // position jumps are not supported
            } else {
                const RwInt32 count = record[1];
                if (x + count > bufferBytes) return false;
                if (!ReadExact(stream, rowBuffer + x, (RwUInt32)count)) return false;
                x += count;
                // Literal runs are padded to an even length: three pixels are followed by one byte
                // to discard.
                if (count & 1) {
                    RwUInt8 pad;
                    if (!ReadExact(stream, &pad, 1)) return false;
                }
            }
        }
        // The row in progress is converted even when the end-of-bitmap mark cut it short.
        ConvertRow(rowBuffer, image->cpPixels + (size_t)(image->height - 1 - r) * image->stride, image->width, bitCount,
                   image->depth);
        if (endOfBitmap) break;
    }
    return true;
}

}  // namespace

// The caller owns the returned image.
RwImage* RwImageReadBMP(const RwChar* fileName) {
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, fileName);
    if (stream == nullptr) return nullptr;

    // The 14-byte file header plus the size field that opens the info header. The rest goes to
    // info, so offsets into info are 4 less than offsets into the info header.
    RwUInt8 header[18];
    RwUInt8 info[1024];
    if (!ReadExact(stream, header, 4) || header[0] != 'B' || header[1] != 'M' || !ReadExact(stream, header + 4, 14)) {
        RwStreamClose(stream, nullptr);
        return nullptr;
    }
    const RwUInt32 pixelOffset = ReadU32(header + 10);
    const RwUInt32 infoSize = ReadU32(header + 14);
    // The upper bound keeps the read within info: 1028 - 4 is 1024.
    if (infoSize < 12 || infoSize > 1028 || !ReadExact(stream, info, infoSize - 4)) {
        RwStreamClose(stream, nullptr);
        return nullptr;
    }
    // Bytes taken from the start of the file so far, compared with pixelOffset later.
    RwUInt32 consumed = infoSize + 14;

    RwInt32 width, height, bitCount;
    RwUInt32 compression = 0, colours;
    if (infoSize == 12) {
        // The 12-byte header has 16-bit sizes. Read as signed, values above 32767 turn negative
        // and are refused below.
        width = (RwInt16)ReadU16(info + 0);
        height = (RwInt16)ReadU16(info + 2);
        bitCount = ReadU16(info + 6);
    } else {
        if (infoSize < 40) {
            RwStreamClose(stream, nullptr);
            return nullptr;
        }
        width = (RwInt32)ReadU32(info + 0);
        height = (RwInt32)ReadU32(info + 4);
        bitCount = ReadU16(info + 10);
        compression = ReadU32(info + 12);
        // Four-bit run-length data has no decoder here.
        if (compression == 2) {
            RwErrorRaise(kBmpOwner, rwERRORMASKDEPTH);
            RwStreamClose(stream, nullptr);
            return nullptr;
        }
    }
    // Top-down files (negative height) and empty or absurd sizes are refused.
    if (width <= 0 || height <= 0 || width > 0x8000 || height > 0x8000 || bitCount <= 0 || bitCount > 32) {
        RwStreamClose(stream, nullptr);
        return nullptr;
    }
    // Nothing is allocated for more pixels than the file can hold: its rows, or for run-length
    // files at most 255 pixels for every two bytes.
    const RwFile* file = stream->Type.file;
    const RwUInt64 fileSize = file->size;
    // Dividing by 128 rather than 127.5 keeps the run-length figure a lower bound. The product
    // needs 64 bits: 32768 by 32768 pixels at 32 bits is exactly 2^32 bytes.
    const RwUInt64 pixelBytes = compression == 1 ? (RwUInt64)width * (RwUInt64)height / 128
                                                 : (RwUInt64)(((bitCount * width + 7) / 8 + 3) & ~3) * (RwUInt64)height;
    // The offset is tested first so that the unsigned subtraction cannot wrap.
    if (pixelOffset > fileSize || pixelBytes > fileSize - pixelOffset) {
        RwStreamClose(stream, nullptr);
        return nullptr;
    }
    const RwUInt32 maxColours = bitCount <= 8 ? 1u << bitCount : 0;
    colours = maxColours;
    if (infoSize != 12) {
        const RwUInt32 used = ReadU32(info + 28);
        // A count of zero, or one too large for the bit count, means a full palette.
        if (used >= 1 && used <= maxColours) colours = used;
    }

    const RwInt32 depth = (bitCount == 1 || bitCount == 4) ? 4 : bitCount == 8 ? 8 : 32;
    RwImage* image = RwImageCreate(width, height, depth);
    if (image == nullptr) {
        RwStreamClose(stream, nullptr);
        return nullptr;
    }
    RwUInt8* rowBuffer = nullptr;
    // Captures by reference, so it frees the row buffer if that has been allocated by the time it
    // is called.
    auto fail = [&]() -> RwImage* {
        if (rowBuffer) RwFree(rowBuffer);
        RwImageDestroy(image);
        RwStreamClose(stream, nullptr);
        return nullptr;
    };
    if (!RwImageAllocatePixels(image)) return fail();

    if (bitCount <= 8) {
        // Palette entries the file does not give are left black and opaque. Bit
        // counts without a palettised layout (2, 3, ...) read past their palette.
        RwUInt8* palette = image->palette;
        for (RwInt32 i = 0; palette && i < (1 << depth); ++i)
            WriteU32(palette + 4 * i, 0xFF000000u);
        // Entries are three bytes after a 12-byte header and four after a 40-byte one. Longer
        // headers are accepted only for files above 8 bits.
        const RwUInt32 entryBytes = infoSize == 12 ? 3 : infoSize == 40 ? 4 : 0;
        if (entryBytes == 0) {
            RwErrorRaise(kBmpOwner, rwERRORMASKDEPTH);
            return fail();
        }
        RwUInt8 entry[4];
        for (RwUInt32 i = 0; i < colours; ++i) {
            if (!ReadExact(stream, entry, entryBytes)) return fail();
            if (palette == nullptr) continue;
            image->palette[4 * i + 0] = entry[2];
            image->palette[4 * i + 1] = entry[1];
            image->palette[4 * i + 2] = entry[0];
            image->palette[4 * i + 3] = 255;
        }
        // 54 is the 14-byte file header plus the 40-byte info header.
        consumed = entryBytes == 3 ? consumed + colours * 3 : 54 + colours * 4;
    }
    // Pixels that would start inside the headers or palette are refused; a gap before them is
    // skipped.
    if (pixelOffset < consumed) return fail();
    if (pixelOffset > consumed && !RwStreamSkip(stream, pixelOffset - consumed)) return fail();

    // File rows are padded to four bytes: 5 pixels at 24 bits take 15 bytes, stored as 16.
    const RwInt32 fileRow = ((bitCount * width + 7) / 8 + 3) & ~3;
    const RwInt32 bufferBytes = ((width + 7) & ~7) * ((bitCount + 7) / 8);
    // The buffer holds at least one whole file row.
    const RwInt32 allocBytes = bufferBytes > fileRow ? bufferBytes : fileRow;
    rowBuffer = static_cast<RwUInt8*>(RwMalloc((size_t)allocBytes, 0x10000));
    if (rowBuffer == nullptr) {
        RwErrorRaise(kBmpOwner, rwERRORNOMEMORY);
        return fail();
    }
    // Gives the cells that a first run-length row does not reach a defined value.
    std::memset(rowBuffer, 0, (size_t)allocBytes);

    // Files of 24 and 32 bits are read as plain rows even if their compression field is not zero.
    if (compression == 0 || bitCount == 24 || bitCount == 32) {
        for (RwInt32 r = 0; r < height; ++r) {
            if (!ReadExact(stream, rowBuffer, (RwUInt32)fileRow)) return fail();
            ConvertRow(rowBuffer, image->cpPixels + (size_t)(height - 1 - r) * image->stride, width, bitCount, depth);
        }
    } else if (compression == 1) {
        if (!ReadRle8(stream, image, rowBuffer, bufferBytes, bitCount)) return fail();
    } else {
        RwErrorRaise(kBmpOwner, rwERRORMASKDEPTH);
        return fail();
    }
    RwFree(rowBuffer);
    RwStreamClose(stream, nullptr);
    return image;
}

// Depth 4 or 8 with a palette keeps its indices; depth 32 is written as 24 bits and loses its
// alpha. The image is returned unchanged.
RwImage* RwImageWriteBMP(RwImage* image, const RwChar* fileName) {
    const bool palettised = image->palette && (image->depth == 4 || image->depth == 8);
    const RwInt32 bits = palettised ? image->depth : 24;
    if (!palettised && image->depth != 32) {
        RwErrorRaise(kBmpOwner, rwERRORIMAGEDEPTH);
        return nullptr;
    }
    RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, fileName);
    if (stream == nullptr) return nullptr;
    // Four bytes for each of 2^bits entries: 64 bytes at 4 bits, 1024 at 8.
    const RwUInt32 paletteBytes = palettised ? 4u << bits : 0;
    const RwUInt32 rowBytes = (RwUInt32)((image->width * bits + 31) / 8) & ~3u;

    RwUInt8 header[54];
    // Fields not set below stay zero, among them the compression, which marks plain rows.
    std::memset(header, 0, sizeof(header));
    header[0] = 'B';
    header[1] = 'M';
    WriteU32(header + 2, rowBytes * (RwUInt32)image->height + 54 + paletteBytes);
    WriteU32(header + 10, 54 + paletteBytes);
    WriteU32(header + 14, 40);
    WriteU32(header + 18, (RwUInt32)image->width);
    WriteU32(header + 22, (RwUInt32)image->height);
    WriteU16(header + 26, 1);
    WriteU16(header + 28, (RwUInt32)bits);
    if (palettised) {
        WriteU32(header + 46, 1u << bits);
        WriteU32(header + 50, 1u << bits);
    }
    // From here ok guards each step, so a failure falls through to the one cleanup at the end.
    bool ok = RwStreamWrite(stream, header, sizeof(header)) != nullptr;
    for (RwInt32 i = 0; ok && palettised && i < (1 << bits); ++i) {
        const RwUInt8* c = image->palette + 4 * i;
        const RwUInt8 entry[4] = {c[2], c[1], c[0], 255};
        ok = RwStreamWrite(stream, entry, 4) != nullptr;
    }
    // Three bytes a pixel plus 4 covers the widest row with its padding.
    const size_t workBytes = (size_t)image->width * 3 + 4;
    auto* row = ok ? static_cast<RwUInt8*>(RwMalloc(workBytes, 0x10000)) : nullptr;
    ok = ok && row != nullptr;
    for (RwInt32 y = image->height - 1; ok && y >= 0; --y) {
        const RwUInt8* in = image->cpPixels + (size_t)y * image->stride;
        // The 4-bit case below ORs into the row, and the padding bytes are written out too.
        std::memset(row, 0, workBytes);
        if (bits == 4) {
            for (RwInt32 x = 0; x < image->width; ++x)
                row[x >> 1] |= (RwUInt8)((x & 1) ? (in[x] & 0x0F) : (in[x] << 4));
        } else if (bits == 8) {
            std::memcpy(row, in, (size_t)image->width);
        } else {
            for (RwInt32 x = 0; x < image->width; ++x) {
                row[3 * x + 0] = in[4 * x + 2];
                row[3 * x + 1] = in[4 * x + 1];
                row[3 * x + 2] = in[4 * x + 0];
            }
        }
        ok = RwStreamWrite(stream, row, rowBytes) != nullptr;
    }
    if (row) RwFree(row);
    RwStreamClose(stream, nullptr);
    return ok ? image : nullptr;
}
