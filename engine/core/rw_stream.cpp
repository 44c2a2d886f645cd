/*
 * Gives files, memory blocks and user callbacks one reading, writing and skipping interface, and
 * builds typed arrays and string chunks on top of it. Opening takes a record from a pool that
 * exists only while the module is open, and fills the union member that matches the stream type;
 * later calls pick their branch by that type. The typed and string functions go through the basic
 * calls, so they work on each kind of stream. Failure shows as a null or short result, usually
 * with an engine error raised, and closing returns the record to the pool.
 */
#include "engine/core/rw_stream.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"

namespace {

constexpr RwUInt32 kStreamHint = rwMEMHINTDUREVENT | 0x404;
// Smallest step by which a memory stream's block grows, and the size of its first allocation.
constexpr RwUInt32 kMemoryGrowth = 512;

// Null while the module is closed; RwStreamOpen and ReleaseRecord test it for that reason.
RwFreeList* g_streamPool = nullptr;

// Reads from memory streams copy with a loop of 16-byte moves rather than memcpy from this
// size up: the library's copy moves blocks of a few kilobytes and more with a string
// instruction that some processors run well below their load and store rate when the source
// and the destination are differently aligned, which is the rule for data read out of a
// stream (a texture level at any offset of its file, into 64-byte aligned device memory).
constexpr size_t kStreamCopyLoopBytes = 2048;

// The ranges must not overlap. Copying 2100 bytes to an address 5 past a 16-byte boundary takes 11
// bytes first, then 32 rounds of 64, then the last 41.
void StreamMemoryCopy(void* to, const void* from, size_t count) {
#if defined(__SSE2__)
    if (count >= kStreamCopyLoopBytes) {
        auto* d = static_cast<uint8_t*>(to);
        const auto* s = static_cast<const uint8_t*>(from);
        // Up to the destination's next 16-byte boundary, then aligned stores of 64 bytes.
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
        // At most 15 bytes, so it cannot exceed a count that is at least 2048. It is 0 when the
        // destination is already aligned.
        std::memcpy(d, s, head);
        d += head;
        s += head;
        count -= head;
        for (; count >= 64; count -= 64, d += 64, s += 64) {
            // Only the destination was aligned, so the loads must accept any source address.
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
            auto* v = reinterpret_cast<__m128i*>(d);
            _mm_store_si128(v, a);
            _mm_store_si128(v + 1, b);
            _mm_store_si128(v + 2, c);
            _mm_store_si128(v + 3, e);
        }
        std::memcpy(d, s, count);
        return;
    }
#endif
    std::memcpy(to, from, count);
}
RwInt32 g_streamModuleOpenCount = 0;

void* StreamModuleOpen(void* instance, RwInt32, RwInt32) {
    g_streamPool = RwFreeListCreate(sizeof(RwStream), 16, 0, rwMEMHINTDURGLOBAL | 0x404);
    if (g_streamPool == nullptr) return nullptr;
    ++g_streamModuleOpenCount;
    return instance;
}

void* StreamModuleClose(void* instance, RwInt32, RwInt32) {
    if (g_streamPool) RwFreeListDestroy(g_streamPool);
    g_streamPool = nullptr;
    if (g_streamModuleOpenCount > 0) --g_streamModuleOpenCount;
    return instance;
}

// Once the pool is destroyed its records must not be handed back, hence the check for null.
void ReleaseRecord(RwStream* stream) {
    if (stream->rwOwned && g_streamPool != nullptr) rwFreeListFree(g_streamPool, stream);
}

bool IsFileKind(const RwStream* stream) { return stream->type == rwSTREAMFILE || stream->type == rwSTREAMFILENAME; }

}  // namespace

const RwEngineModule rwStreamModule = {rwID_STREAMMODULE, 0, StreamModuleOpen, StreamModuleClose};

// Returns null on failure, after giving the record back. data depends on the type: an open RwFile,
// a path, an RwStreamMemory or an RwStreamCustom. The memory and callback descriptions are copied,
// so they need not outlive the call, but the block or user data they point to must.
RwStream* RwStreamOpen(RwStreamType type, RwStreamAccessType accessType, const void* data) {
    if (g_streamPool == nullptr) {
        // Streams exist while the engine is started.
        RwErrorRaise(rwERROROWNERENGINE, rwERRORBADENGINESTATE);
        return nullptr;
    }
    auto* stream = static_cast<RwStream*>(rwFreeListAlloc(g_streamPool, kStreamHint));
    if (stream == nullptr) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
        return nullptr;
    }
    // Pool records are reused, so old contents are cleared. rwOwned is set before the switch
    // because the failure path relies on it to release the record.
    std::memset(stream, 0, sizeof(*stream));
    stream->type = type;
    stream->accessType = accessType;
    stream->rwOwned = TRUE;

    bool ok = false;
    switch (type) {
    case rwSTREAMFILE: {
        auto* file = static_cast<RwFile*>(const_cast<void*>(data));
        // A file whose position cannot be read is refused.
        if (file != nullptr && RwFtell(file) != -1) {
            stream->Type.file = file;
            ok = true;
        } else if (file == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        }
        break;
    }
    case rwSTREAMFILENAME: {
        const char* mode = accessType == rwSTREAMREAD     ? "rb"
                           : accessType == rwSTREAMWRITE  ? "wb"
                           : accessType == rwSTREAMAPPEND ? "ab"
                                                          : nullptr;
        if (mode == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORSTREAMACCESS);
        } else if (data == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        }
        RwFile* file = (mode && data) ? RwFopen(static_cast<const RwChar*>(data), mode) : nullptr;
        if (file == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORFILEOPEN);
        } else {
            stream->Type.file = file;
            ok = true;
        }
        break;
    }
    case rwSTREAMMEMORY: {
        const auto* mem = static_cast<const RwStreamMemory*>(data);
        RwStreamMemoryState& m = stream->Type.memory;
        // A write stream ignores data and starts without a block; the first write allocates one.
        if (accessType == rwSTREAMWRITE) {
            m = {0, 0, nullptr};
            ok = true;
        } else if (accessType != rwSTREAMREAD && accessType != rwSTREAMAPPEND) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORSTREAMACCESS);
        } else if (mem == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        } else {
            // Appending starts at the end of the given block with no spare capacity, so the first
            // write that carries bytes reallocates it. The block must therefore be one that
            // RwRealloc accepts.
            m.position = accessType == rwSTREAMREAD ? 0 : mem->length;
            m.nSize = mem->length;
            m.memBlock = mem->memBlock;
            ok = true;
        }
        break;
    }
    case rwSTREAMCUSTOM:
        if (data == nullptr) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        } else {
            stream->Type.custom = *static_cast<const RwStreamCustom*>(data);
            ok = true;
        }
        break;
    default: RwErrorRaise(rwERROROWNERENGINE, rwERRORSTREAMTYPE); break;
    }
    if (!ok) {
        ReleaseRecord(stream);
        return nullptr;
    }
    return stream;
}

// data matters only for memory streams opened to write or append, where it receives the block. The
// stream must not be used afterwards, as its record returns to the pool.
RwBool RwStreamClose(RwStream* stream, void* data) {
    if (stream == nullptr) return FALSE;
    switch (stream->type) {
    case rwSTREAMFILE: break;  // the caller's file stays open
    case rwSTREAMFILENAME: RwFclose(stream->Type.file); break;
    case rwSTREAMMEMORY:
        if (stream->accessType == rwSTREAMWRITE || stream->accessType == rwSTREAMAPPEND) {
            if (data != nullptr) {
                auto* out = static_cast<RwStreamMemory*>(data);
                out->memBlock = stream->Type.memory.memBlock;
                // The length handed back is what was written, not the capacity: after a single
                // write of 10 bytes the block has 512 but the length is 10.
                out->length = stream->Type.memory.position;
            } else if (stream->accessType == rwSTREAMWRITE) {
                // Nobody takes the buffer this stream allocated: free it.
                RwFree(stream->Type.memory.memBlock);
            }
        }
        break;
    case rwSTREAMCUSTOM:
        if (stream->Type.custom.sfnclose) stream->Type.custom.sfnclose(stream->Type.custom.data);
        break;
    default: RwErrorRaise(rwERROROWNERENGINE, rwERRORSTREAMTYPE); return FALSE;
    }
    ReleaseRecord(stream);
    return TRUE;
}

// Returns the number of bytes delivered. A short read from a file or memory stream still delivers
// what there was and raises an error; a custom stream's callback result is passed on as it is,
// with no error raised here.
RwUInt32 RwStreamRead(RwStream* stream, void* buffer, RwUInt32 length) {
    if (IsFileKind(stream)) {
        const RwUInt32 got = (RwUInt32)RwFread(buffer, 1, length, stream->Type.file);
        if (got != length) {
            if (RwFeof(stream->Type.file))
                RwErrorRaise(rwERROROWNERENGINE, rwERRORENDOFSTREAM);
            else
                RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        }
        return got;
    }
    if (stream->type == rwSTREAMMEMORY) {
        RwStreamMemoryState& m = stream->Type.memory;
        // Comparing before subtracting keeps the unsigned result from wrapping to a huge count.
        const RwUInt32 left = m.nSize > m.position ? m.nSize - m.position : 0;
        if (length > left) {
            length = left;
            RwErrorRaise(rwERROROWNERENGINE, rwERRORENDOFSTREAM);
        }
        if (length > 0) StreamMemoryCopy(buffer, m.memBlock + m.position, length);
        m.position += length;
        return length;
    }
    if (stream->type == rwSTREAMCUSTOM) {
        if (stream->Type.custom.sfnread == nullptr) return 0;
        return stream->Type.custom.sfnread(stream->Type.custom.data, buffer, length);
    }
    RwErrorRaise(rwERROROWNERENGINE, rwERRORSTREAMTYPE);
    return 0;
}

// Returns the stream, or null on failure. Memory streams grow as needed, while custom streams
// report failure through a callback result of zero or less, for which no error is raised here.
RwStream* RwStreamWrite(RwStream* stream, const void* buffer, RwUInt32 length) {
    if (IsFileKind(stream)) {
        if (RwFwrite(buffer, 1, length, stream->Type.file) != length) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORWRITE);
            return nullptr;
        }
        return stream;
    }
    if (stream->type == rwSTREAMMEMORY) {
        RwStreamMemoryState& m = stream->Type.memory;
        if (stream->accessType == rwSTREAMREAD) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORSTREAMACCESS);
            return nullptr;
        }
        if (m.memBlock == nullptr) {
            m.memBlock = static_cast<RwUInt8*>(RwMalloc(kMemoryGrowth, kStreamHint));
            if (m.memBlock == nullptr) {
                RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
                return nullptr;
            }
            m.nSize = kMemoryGrowth;
        }
        // position never exceeds nSize, so the subtraction cannot wrap. Growth is the larger of
        // length and 512: at position 500 of 512, writing 100 bytes grows the block to 1024 and
        // writing 2000 grows it to 2512.
        if (m.nSize - m.position < length) {
            // The sum is made in 64 bits so that passing the 32-bit limit is detected rather than
            // wrapped.
            const RwUInt64 grown = (RwUInt64)m.nSize + (length >= kMemoryGrowth ? length : kMemoryGrowth);
            if (grown > 0xFFFFFFFFull) {
                RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
                return nullptr;
            }
            auto* block =
                static_cast<RwUInt8*>(RwRealloc(m.memBlock, (size_t)grown, kStreamHint | rwMEMHINTFLAGRESIZABLE));
            if (block == nullptr) {
                RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
                return nullptr;
            }
            // The block and size change only after success, so a failed reallocation leaves the
            // stream's state as it was.
            m.memBlock = block;
            m.nSize = (RwUInt32)grown;
        }
        if (length > 0) std::memcpy(m.memBlock + m.position, buffer, length);
        m.position += length;
        return stream;
    }
    if (stream->type == rwSTREAMCUSTOM) {
        if (stream->Type.custom.sfnwrite == nullptr ||
            stream->Type.custom.sfnwrite(stream->Type.custom.data, buffer, length) <= 0)
            return nullptr;
        return stream;
    }
    RwErrorRaise(rwERROROWNERENGINE, rwERRORSTREAMTYPE);
    return nullptr;
}

// Returns the stream, or null on failure. A zero offset succeeds at once without touching the file
// or calling the callback.
RwStream* RwStreamSkip(RwStream* stream, RwUInt32 offset) {
    if (offset == 0) return stream;
    if (IsFileKind(stream)) {
        // Seek forward from the current position; beyond the end of the file is
        // allowed (the next read then comes back short).
        RwUInt32 left = offset;
        while (left > 0) {
            // RwFseek takes a signed 32-bit offset, so long skips go in parts: 0xFFFFFFFF becomes
            // two steps of 0x7FFFFFFF and one of 1.
            const RwUInt32 step = left > 0x7FFFFFFFu ? 0x7FFFFFFFu : left;
            if (RwFseek(stream->Type.file, (RwInt32)step, 1) != 0) return nullptr;
            left -= step;
        }
        return stream;
    }
    if (stream->type == rwSTREAMMEMORY) {
        RwStreamMemoryState& m = stream->Type.memory;
        const RwUInt32 left = m.nSize > m.position ? m.nSize - m.position : 0;
        if (offset > left) {
            // Unlike a file, a memory stream cannot move past its end: it stops there and the skip
            // fails.
            m.position = m.nSize;
            RwErrorRaise(rwERROROWNERENGINE, rwERRORENDOFSTREAM);
            return nullptr;
        }
        m.position += offset;
        return stream;
    }
    if (stream->type == rwSTREAMCUSTOM) {
        if (stream->Type.custom.sfnskip == nullptr ||
            stream->Type.custom.sfnskip(stream->Type.custom.data, offset) <= 0)
            return nullptr;
        return stream;
    }
    RwErrorRaise(rwERROROWNERENGINE, rwERRORSTREAMTYPE);
    return nullptr;
}

// The stream format is little-endian, as is every machine this build targets, so
// 16- and 32-bit arrays move as they are.
RwStream* RwStreamReadInt32(RwStream* stream, void* buffer, RwUInt32 numBytes) {
    if (RwStreamRead(stream, buffer, numBytes) != numBytes) {
        // File and memory reads have already raised a more exact error; this covers custom
        // callbacks that return too little without raising one.
        if (!RwErrorPending()) RwErrorRaise(rwERROROWNERENGINE, rwERRORREAD);
        return nullptr;
    }
    return stream;
}

RwStream* RwStreamReadReal(RwStream* stream, RwReal* buffer, RwUInt32 numBytes) {
    return RwStreamReadInt32(stream, buffer, numBytes);
}

RwStream* RwStreamReadInt16(RwStream* stream, void* buffer, RwUInt32 numBytes) {
    return RwStreamReadInt32(stream, buffer, numBytes);
}

RwStream* RwStreamWriteInt32(RwStream* stream, const void* buffer, RwUInt32 numBytes) {
    return RwStreamWrite(stream, buffer, numBytes);
}

RwStream* RwStreamWriteInt16(RwStream* stream, const void* buffer, RwUInt32 numBytes) {
    return RwStreamWrite(stream, buffer, numBytes);
}

// Writes through a 256-byte local buffer, so 600 bytes go out as 256, 256 and 88. If a later piece
// fails, the earlier ones stay in the stream.
RwStream* RwStreamWriteReal(RwStream* stream, const RwReal* buffer, RwUInt32 numBytes) {
    RwUInt8 piece[256];
    const auto* src = reinterpret_cast<const RwUInt8*>(buffer);
    while (numBytes > 0) {
        const RwUInt32 n = numBytes > sizeof(piece) ? (RwUInt32)sizeof(piece) : numBytes;
        std::memcpy(piece, src, n);
        if (RwStreamWrite(stream, piece, n) == nullptr) return nullptr;
        src += n;
        numBytes -= n;
    }
    return stream;
}

// Size in the stream with at least one terminating zero, rounded up to a multiple of 4: a null or
// empty string takes 4, "abc" takes 4 and "abcd" takes 8.
RwUInt32 RwStringStreamGetSize(const RwChar* string) {
    const size_t len = string ? std::strlen(string) : 0;
    return (RwUInt32)((len + 4) & ~(size_t)3);
}

// Writes the header, the characters and then the zero padding. The header carries the padded size,
// so a reader that skips the chunk lands exactly on the next one.
const RwChar* RwStringStreamWrite(const RwChar* string, RwStream* stream) {
    const RwChar* s = string ? string : "";
    const RwUInt32 size = RwStringStreamGetSize(s);
    const RwUInt32 len = (RwUInt32)std::strlen(s);
    if (!RwStreamWriteChunkHeaderCurrent(stream, rwCHUNKSTRING, size)) return nullptr;
    // An empty string skips this call, as a custom callback returning 0 for zero bytes would count
    // as a failure.
    if (len > 0 && !RwStreamWrite(stream, s, len)) return nullptr;
    const RwUInt8 zeros[4] = {0, 0, 0, 0};
    // size - len is between 1 and 4, so the four zeros always suffice.
    if (!RwStreamWrite(stream, zeros, size - len)) return nullptr;
    return string;
}

namespace {

// Reads a string chunk. With a caller's buffer, at most bufferSize bytes are
// written; the result is always terminated.
RwChar* ReadString(RwChar* buffer, RwUInt32 bufferSize, RwStream* stream) {
    for (;;) {
        RwUInt32 type = 0, length = 0, version = 0;
        if (!RwStreamReadChunkHeaderInfo(stream, &type, &length, &version, nullptr)) return nullptr;
        if (!RwChunkVersionAccepted(version)) {
            RwErrorRaise(rwERROROWNERENGINE, rwERRORBADVERSION);
            return nullptr;
        }
        if (type != rwCHUNKSTRING && type != rwCHUNKUNICODESTRING) {
            if (!RwStreamSkip(stream, length)) return nullptr;
            continue;
        }
        const bool wide = type == rwCHUNKUNICODESTRING;
        const RwUInt32 chars = wide ? length / 2 : length;
        RwChar* dst = buffer;
        RwUInt32 room;  // characters that fit before the terminator
        // Our own block grows as characters arrive, so a chunk that claims more
        // than the stream holds costs no more memory than the stream gives.
        RwUInt32 capacity = 0;
        if (dst == nullptr) {
            capacity = chars < 256 ? chars : 256;
            // The extra byte here and in the reallocation below is for the terminator, which
            // capacity does not count.
            dst = static_cast<RwChar*>(RwMalloc((size_t)capacity + 1, rwMEMHINTDUREVENT | 0x2));
            if (dst == nullptr) {
                RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
                return nullptr;
            }
            room = chars;
        } else {
            room = bufferSize - 1;
        }

        // Both sizes are even, so a 16-bit character never straddles two pieces.
        const RwUInt32 pieceSize = wide ? 128 : 64;
        RwUInt8 piece[128];
        RwUInt32 left = length;
        RwUInt32 out = 0;
        // Runs over the whole chunk even once the result is full, so the stream ends up at the
        // next chunk.
        while (left > 0) {
            const RwUInt32 n = left > pieceSize ? pieceSize : left;
            if (RwStreamRead(stream, piece, n) != n) {
                // Only a block allocated here is freed. A caller's buffer may be left partly
                // filled and without a terminator.
                if (buffer == nullptr) RwFree(dst);
                return nullptr;
            }
            const RwUInt32 step = wide ? 2 : 1;
            // An odd last byte in a 16-bit chunk is dropped, since a full character no longer
            // fits.
            for (RwUInt32 i = 0; i + step <= n; i += step) {
                // Leaves only the inner loop; the outer one goes on consuming the chunk.
                if (out >= room) break;
                if (buffer == nullptr && out == capacity) {
                    // Doubles, but stops at room, and the test against half of room keeps the
                    // doubling from overflowing. For 1000 characters the capacity goes 256, 512,
                    // 1000.
                    const RwUInt32 grown = capacity > room / 2 ? room : capacity * 2;
                    auto* bigger = static_cast<RwChar*>(
                        RwRealloc(dst, (size_t)grown + 1, rwMEMHINTDUREVENT | 0x2 | rwMEMHINTFLAGRESIZABLE));
                    if (bigger == nullptr) {
                        // The old block is still held when reallocation fails, so it is released
                        // before giving up.
                        RwFree(dst);
                        RwErrorRaise(rwERROROWNERENGINE, rwERRORNOMEMORY);
                        return nullptr;
                    }
                    dst = bigger;
                    capacity = grown;
                }
                // For 16-bit characters this keeps the low byte only: 0x0041 becomes 'A', and
                // anything above 0xFF loses its high part. Padding zeros in the chunk are copied
                // like other characters.
                dst[out++] = (RwChar)piece[i];
            }
            left -= n;
        }
        // There is room for the terminator after `room` characters.
        dst[out] = 0;
        return dst;
    }
}

}  // namespace

RwChar* RwStringStreamRead(RwChar* buffer, RwStream* stream) {
    // The caller gives no size: a buffer is taken to hold the engine's string
    // buffer size, so a longer chunk cannot write past it.
    return ReadString(buffer, buffer ? rwSTRINGSTREAMBUFFERSIZE : 0, stream);
}

// Needs a real buffer: null is refused here rather than taken as a request for a new block, and a
// size of 0 would make the room computation wrap.
RwChar* RwStringStreamReadBounded(RwChar* buffer, RwUInt32 bufferSize, RwStream* stream) {
    if (buffer == nullptr || bufferSize == 0) {
        RwErrorRaise(rwERROROWNERENGINE, rwERRORNULLARG);
        return nullptr;
    }
    return ReadString(buffer, bufferSize, stream);
}

// Streams opened for writing or appending report 0, as do readers already at the end.
RwUInt64 RwStreamBytesLeft(const RwStream* stream) {
    if (stream->accessType != rwSTREAMREAD) return 0;
    if (stream->type == rwSTREAMMEMORY) {
        const RwStreamMemoryState& m = stream->Type.memory;
        return m.nSize > m.position ? m.nSize - m.position : 0;
    }
    if (IsFileKind(stream) && stream->Type.file != nullptr) {
        const RwFile* f = stream->Type.file;
        // A skip can leave a file positioned beyond its end, so the comparison guards the unsigned
        // subtraction.
        return f->size > f->position ? f->size - f->position : 0;
    }
    // The largest 64-bit value stands for no known limit, so a count checked against it always
    // passes.
    return ~(RwUInt64)0;
}
