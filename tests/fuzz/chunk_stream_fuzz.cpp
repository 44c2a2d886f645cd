// Feeds outside bytes to the chunk readers: chunk headers and their versions,
// chunk-tree walks with skips, find-chunk, typed reads and string chunks.
// The first byte picks the reader, the rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "fuzz_engine.h"

namespace {

bool StartEngine() {
    RwDevice record = {};
    record.gammaCorrection = 1.0f;
    return fuzz::StartOnLifecycleDevice(record, 0x10000);
}

// Walks the chunks of a region of `length` bytes, descending into payloads that
// look like chunk lists.
void WalkChunks(RwStream* stream, RwUInt32 length, int depth) {
    // `length` counts the bytes of this region not yet claimed by a chunk. With 12-byte headers, a
    // region of 40 holding a chunk of 20 leaves 40 - 12 - 20 = 8, too short for another header, so
    // the loop ends.
    while (length >= rwCHUNKHEADERSIZE) {
        RwUInt32 type = 0, size = 0, version = 0, build = 0;
        if (!RwStreamReadChunkHeaderInfo(stream, &type, &size, &version, &build)) return;
        length -= rwCHUNKHEADERSIZE;
        // Must come before the subtraction: `length` is unsigned and would wrap to a huge count.
        if (size > length) return;
        length -= size;
        // An even type is only a guess at a chunk list. The depth limit bounds the recursion on
        // nested input; at depth 8 payloads are skipped whole.
        if (depth < 8 && (type == rwCHUNKEXTENSION || (type & 1) == 0) && RwChunkVersionAccepted(version)) {
            WalkChunks(stream, size, depth + 1);
        } else if (!RwStreamSkip(stream, size)) {
            return;
        }
    }
    // Consumes the tail so that the calling level resumes at its next header.
    if (length > 0) RwStreamSkip(stream, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartEngine();
    // The reader choice needs one byte, so empty input is dropped, as is anything over 1 MiB.
    if (!started || size < 1 || size > 1 << 20) return 0;
    const RwUInt8 mode = data[0];
    RwStreamMemory mem = {const_cast<RwUInt8*>(data + 1), (RwUInt32)(size - 1)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (stream == nullptr) return 0;

    switch (mode % 5) {
    case 0: WalkChunks(stream, mem.length, 0); break;
    case 1: {
        RwUInt32 length = 0, version = 0;
        // The same byte picks reader and type: 41 gives 41 % 5 = 1 and type 41 >> 3 = 5. Types
        // stay within 0 to 31.
        const RwUInt32 wanted = mode >> 3;
        if (RwStreamFindChunk(stream, wanted, &length, &version)) {
            RwUInt32 words[64];
            // Whole words only, capped at the array's 256 bytes: a length of 10 reads 8.
            const RwUInt32 n = length < sizeof(words) ? length & ~3u : sizeof(words);
            RwStreamReadInt32(stream, words, n);
        }
        break;
    }
    case 2:
        for (int i = 0; i < 4; ++i) {
            // With no destination given, the returned string is this loop's to free.
            RwChar* text = RwStringStreamRead(nullptr, stream);
            if (text == nullptr) break;
            (void)std::strlen(text);
            RwFree(text);
        }
        break;
    case 3: {
        RwChar buffer[16];
        while (RwStringStreamReadBounded(buffer, sizeof(buffer), stream) != nullptr)
            (void)std::strlen(buffer);
        break;
    }
    case 4: {
        RwReal values[32];
        RwUInt32 type = 0, length = 0;
        while (RwStreamReadChunkHeaderInfo(stream, &type, &length, nullptr, nullptr)) {
            const RwUInt32 n = length < sizeof(values) ? length & ~3u : sizeof(values);
            if (!RwStreamReadReal(stream, values, n)) break;
            // Skips what the array could not take, so the next read starts at a header: a chunk of
            // 130 bytes reads 128 and skips 2.
            if (!RwStreamSkip(stream, length - n)) break;
        }
        break;
    }
    }
    RwStreamClose(stream, nullptr);
    RwError err;
    RwErrorGet(&err);
    return 0;
}
