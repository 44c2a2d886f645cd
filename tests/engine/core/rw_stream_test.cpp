// Chunk headers and versions, memory / file / file-name streams, string chunks,
// the file-system manager and the Win File System.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_file.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_file_system_local.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

// Checks the binary stream layer by writing data, closing the stream, taking its bytes and reading
// them back, with damaged copies for the failure cases. OpenRead wraps a byte vector for reading;
// the vector must stay alive and keep its size until that stream is closed, as the pointer goes
// straight to its storage. The file tests run on a fixture that starts the engine, opens the
// manager, then registers a file system over a temporary folder. Expected failures are followed by
// TakeError, so that a later check does not meet an earlier error.
RwStream* OpenRead(std::vector<RwUInt8>& bytes) {
    RwStreamMemory mem = {bytes.data(), (RwUInt32)bytes.size()};
    return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
}

// Appends the low byte first, the order in which chunk headers are stored: 0x1C020016 becomes 16
// 00 02 1C.
void StreamPutU32(std::vector<RwUInt8>& out, RwUInt32 v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((RwUInt8)(v >> (8 * i)));
}

TEST(ChunkHeader, LibraryIdPacksAndUnpacks) {
    // The build 0x16 fills the low 16 bits, the version's last digits 02 go into the bits from 16
    // up, and 0x7000 shifted left by 14 gives 0x1C000000.
    EXPECT_EQ(RwChunkLibraryIdPack(0x37002, 0x16), 0x1C020016u) << "library id of a 3.7.0.2 stream";
    RwUInt32 version = 0, build = 0;
    RwChunkLibraryIdUnpack(0x1C020016u, &version, &build);
    EXPECT_EQ(version, 0x37002u);
    EXPECT_EQ(build, 0x16u);
    // An old stamp is the version without its last two hex digits, so 0x0310 shifted left by 8
    // gives 0x31000, and there is no build to report.
    RwChunkLibraryIdUnpack(0x0310, &version, &build);
    EXPECT_EQ(version, 0x31000u) << "an id below 0x10000 is an old stamp";
    EXPECT_EQ(build, 0u);
}

TEST(ChunkHeader, FindChunkAcceptsOnlyVersions35000To37002) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    struct Case {
        RwUInt32 libraryId;  // as stored
        bool accepted;
    };
    // The range includes both ends: 0x34005 and 0x37003 fall just outside, and a build of 0xFFFF
    // changes nothing. Old stamps are widened before the comparison, so 0x0350 counts as 0x35000
    // and passes, while 0x0371 counts as 0x37100 and fails.
    const Case cases[] = {
        {RwChunkLibraryIdPack(0x35000, 0), true},
        {RwChunkLibraryIdPack(0x36003, 0xFFFF), true},
        {RwChunkLibraryIdPack(0x37002, 0x16), true},
        {RwChunkLibraryIdPack(0x34005, 1), false},
        {RwChunkLibraryIdPack(0x37003, 0x16), false},
        {RwChunkLibraryIdPack(0x3FF3F, 0), false},
        {0x0310, false},
        {0x0350, true},
        {0x0370, true},
        {0x0371, false},
        {0x0000, false},
        {0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        std::vector<RwUInt8> bytes;
        // One whole chunk: type 7, payload length 4, the library id under test, then four payload
        // bytes. The type always matches, so only the version can make the search fail.
        StreamPutU32(bytes, 7);
        StreamPutU32(bytes, 4);
        StreamPutU32(bytes, c.libraryId);
        StreamPutU32(bytes, 0xDEADBEEF);
        RwStream* stream = OpenRead(bytes);
        ASSERT_NE(stream, nullptr);
        RwUInt32 length = 0;
        const RwBool found = RwStreamFindChunk(stream, 7, &length, nullptr);
        EXPECT_EQ(found != 0, c.accepted) << std::hex << "library id 0x" << c.libraryId;
        // The error is taken in accepted cases too, where it must be rwERRORNONE; a leftover from
        // the round before would show up here.
        RwError err = TakeError();
        EXPECT_EQ(err.errorCode, c.accepted ? rwERRORNONE : rwERRORBADVERSION) << std::hex << c.libraryId;
        if (c.accepted) {
            EXPECT_EQ(length, 4u);
        }
        RwStreamClose(stream, nullptr);
    }
}

TEST(ChunkHeader, FindChunkSkipsOtherChunksAndFailsCleanlyOnLies) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(out, nullptr);
    const RwUInt8 payload[20] = {1, 2, 3};
    ASSERT_NE(RwStreamWriteChunkHeaderCurrent(out, rwCHUNKSTRUCT, 20), nullptr);
    ASSERT_NE(RwStreamWrite(out, payload, 20), nullptr);
    ASSERT_NE(RwStreamWriteChunkHeaderCurrent(out, rwCHUNKEXTENSION, 4), nullptr);
    const RwInt32 value = 0x12345678;
    ASSERT_NE(RwStreamWriteInt32(out, &value, 4), nullptr);
    // CloseAndTake ends the stream, so out must not be used or closed again. The total is two
    // 12-byte headers with payloads of 20 and 4 bytes.
    std::vector<RwUInt8> bytes = CloseAndTake(out);
    ASSERT_EQ(bytes.size(), 12u + 20u + 12u + 4u);

    RwStream* in = OpenRead(bytes);
    RwUInt32 length = 0, version = 0;
    // On success the stream stands at the first payload byte, so the value can be read straight
    // away. Reading it uses up the data, and the next search runs into the end.
    ASSERT_TRUE(RwStreamFindChunk(in, rwCHUNKEXTENSION, &length, &version)) << "the 20-byte struct chunk is skipped";
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(version, 0x37002u);
    RwInt32 got = 0;
    ASSERT_NE(RwStreamReadInt32(in, &got, 4), nullptr);
    EXPECT_EQ(got, value);
    EXPECT_FALSE(RwStreamFindChunk(in, rwCHUNKEXTENSION, nullptr, nullptr)) << "end of the data";
    EXPECT_EQ(TakeError().errorCode, rwERRORENDOFSTREAM);
    RwStreamClose(in, nullptr);

    // A chunk whose length runs past the end of the data.
    std::vector<RwUInt8> lying(bytes.begin(), bytes.begin() + 12 + 20);
    // Bytes 4 to 7 hold the length, low byte first. The 20 becomes 0xFFFF, or 65535, with only 20
    // bytes behind the header, so the struct chunk cannot be skipped to reach another one.
    lying[4] = 0xFF;
    lying[5] = 0xFF;
    in = OpenRead(lying);
    EXPECT_FALSE(RwStreamFindChunk(in, rwCHUNKEXTENSION, nullptr, nullptr));
    EXPECT_EQ(TakeError().errorCode, rwERRORENDOFSTREAM);
    RwStreamClose(in, nullptr);

    // A header cut short.
    std::vector<RwUInt8> cut(bytes.begin(), bytes.begin() + 8);
    in = OpenRead(cut);
    RwUInt32 type = 0;
    // Eight bytes cover the type and the length but not the library id. The call must fail even
    // though the one value asked for, the type, was present.
    EXPECT_FALSE(RwStreamReadChunkHeaderInfo(in, &type, nullptr, nullptr, nullptr));
    RwError err = TakeError();
    // Either code is accepted here, so the test does not fix which of the two a partial header
    // reports.
    EXPECT_TRUE(err.errorCode == rwERRORENDOFSTREAM || err.errorCode == rwERRORREAD);
    RwStreamClose(in, nullptr);
}

TEST(MemoryStream, ReadsWritesAndSkipsWithinItsData) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    std::vector<RwUInt8> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    RwStream* in = OpenRead(bytes);
    ASSERT_NE(in, nullptr);
    ASSERT_EQ(RwStreamSkip(in, 4), in);
    EXPECT_EQ(RwStreamBytesLeft(in), 4u);
    RwUInt8 buffer[10] = {};
    // A short read still delivers what there is: bytes 5 to 8 arrive, the count is 4, and the
    // error is raised alongside the data.
    EXPECT_EQ(RwStreamRead(in, buffer, 10), 4u) << "10 asked with 4 left";
    EXPECT_EQ(RwStreamBytesLeft(in), 0u);
    EXPECT_EQ(buffer[0], 5);
    RwError err = TakeError();
    EXPECT_EQ(err.pluginID, rwERROROWNERENGINE);
    EXPECT_EQ(err.errorCode, rwERRORENDOFSTREAM);
    EXPECT_EQ(RwStreamSkip(in, 0), in) << "a zero skip always succeeds";
    EXPECT_EQ(RwStreamSkip(in, 1), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORENDOFSTREAM);
    EXPECT_EQ(RwStreamWrite(in, buffer, 1), nullptr) << "a read stream takes no writes";
    // Drops the error of the refused write so that it does not reach the checks further down.
    TakeError();
    RwStreamClose(in, nullptr);

    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    std::vector<RwUInt8> big(600, 0x5A);
    ASSERT_NE(RwStreamWrite(out, big.data(), 100), nullptr);
    // nSize is the size of the block, not the amount written. The first 100 bytes get a block of
    // 512; the next 600 need 700 in total, so the block grows by 600 to 1112. The bytes taken at
    // the end still number 700.
    EXPECT_EQ(out->Type.memory.nSize, 512u);
    ASSERT_NE(RwStreamWrite(out, big.data(), 600), nullptr);
    EXPECT_EQ(out->Type.memory.nSize, 1112u) << "a write of 512 or more grows by its own size";
    std::vector<RwUInt8> written = CloseAndTake(out);
    EXPECT_EQ(written.size(), 700u);

    // Append continues after the given data in a block from the engine's allocator.
    RwStreamMemory mem = {static_cast<RwUInt8*>(RwMalloc(3, 0x30001)), 3};
    // The block is exactly full with its 3 bytes, so the 2 appended ones can only fit if the
    // stream enlarges it.
    std::memcpy(mem.memBlock, "abc", 3);
    RwStream* app = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMAPPEND, &mem);
    ASSERT_NE(RwStreamWrite(app, "de", 2), nullptr);
    std::vector<RwUInt8> appended = CloseAndTake(app);
    EXPECT_EQ(std::string(appended.begin(), appended.end()), "abcde");

    // Bad types and access modes.
    EXPECT_EQ(RwStreamOpen(static_cast<RwStreamType>(9), rwSTREAMREAD, &mem), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORSTREAMTYPE);
    EXPECT_EQ(RwStreamOpen(rwSTREAMMEMORY, static_cast<RwStreamAccessType>(7), &mem), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORSTREAMACCESS);
}

TEST(MemoryStream, LargeReadsCopyEveryByteAtAnyAlignment) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    std::vector<RwUInt8> bytes(9000);
    // Multiplying by 7 alone would repeat every 256 bytes. Adding i >> 8 shifts each page, so byte
    // 0 is 0 and byte 256 is 1, and a copy taken from the wrong page is noticed.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (RwUInt8)(i * 7 + (i >> 8));
    // Large enough for the longest read at the largest offset plus its guard byte: 15 + 8191 =
    // 8206, inside 8300. The source also suffices, as 12 + 8191 = 8203 stays below 9000 and no
    // read is cut short.
    std::vector<RwUInt8> buffer(8300);
    // Lengths around the copy's own loop (2 KB and up, 64 bytes a step) with the source
    // and the destination off their 16-byte boundaries by different amounts.
    for (RwUInt32 length : {2047u, 2048u, 2049u, 2111u, 4096u + 13u, 8191u})
        for (RwUInt32 from : {0u, 3u, 12u})
            for (size_t to : {0u, 1u, 9u, 15u}) {
                RwStream* in = OpenRead(bytes);
                ASSERT_NE(in, nullptr);
                ASSERT_EQ(RwStreamSkip(in, from), in);
                // Refilled for each combination, so the bytes on both sides of the read hold 0xEE
                // again and a stray write from an earlier round cannot hide a new one.
                std::fill(buffer.begin(), buffer.end(), 0xEE);
                EXPECT_EQ(RwStreamRead(in, buffer.data() + to, length), length);
                EXPECT_EQ(std::memcmp(buffer.data() + to, bytes.data() + from, length), 0)
                    << length << " bytes from " << from << " to " << to;
                EXPECT_EQ(buffer[to + length], 0xEE) << "nothing written past the read";
                if (to > 0) {
                    EXPECT_EQ(buffer[to - 1], 0xEE) << "nothing written before the read";
                }
                RwStreamClose(in, nullptr);
            }
}

TEST(MemoryStream, WritesRealsInPieces) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    std::vector<RwReal> values(100);
    // Multiples of one half are exact in binary floating point, so the values read back can be
    // compared for plain equality.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = 0.5f * (RwReal)i;
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    // Lengths are given in bytes, not elements: 100 reals of 4 bytes make 400.
    ASSERT_NE(RwStreamWriteReal(out, values.data(), 400), nullptr);
    std::vector<RwUInt8> bytes = CloseAndTake(out);
    ASSERT_EQ(bytes.size(), 400u);
    RwStream* in = OpenRead(bytes);
    std::vector<RwReal> back(100);
    ASSERT_NE(RwStreamReadReal(in, back.data(), 400), nullptr);
    EXPECT_EQ(back, values);
    EXPECT_EQ(RwStreamReadInt32(in, back.data(), 4), nullptr) << "nothing left";
    EXPECT_EQ(TakeError().errorCode, rwERRORENDOFSTREAM) << "the first error stays";
    RwStreamClose(in, nullptr);
}

// Backing store for a custom stream. Writes append at the end of data and leave pos alone, so the
// same state can be read from its beginning after being written.
struct CustomState {
    std::vector<RwUInt8> data;
    size_t pos = 0;
    bool closed = false;
};
RwBool CustomClose(void* d) {
    static_cast<CustomState*>(d)->closed = true;
    return TRUE;
}
// Cuts the request down to what is left and returns the real count, the way the caller learns
// about a short read.
RwUInt32 CustomRead(void* d, void* buffer, RwUInt32 n) {
    auto* s = static_cast<CustomState*>(d);
    const size_t left = s->data.size() - s->pos;
    const RwUInt32 count = n > left ? (RwUInt32)left : n;
    std::memcpy(buffer, s->data.data() + s->pos, count);
    s->pos += count;
    return count;
}
RwBool CustomWrite(void* d, const void* buffer, RwUInt32 n) {
    auto* s = static_cast<CustomState*>(d);
    const auto* p = static_cast<const RwUInt8*>(buffer);
    s->data.insert(s->data.end(), p, p + n);
    return TRUE;
}
RwBool CustomSkip(void* d, RwUInt32 n) {
    static_cast<CustomState*>(d)->pos += n;
    return TRUE;
}

TEST(CustomStream, CallsTheCallersFunctions) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    CustomState state;
    // The initializer follows the field order: close, read, write, skip, then the pointer that
    // each function receives as its first argument.
    RwStreamCustom custom = {CustomClose, CustomRead, CustomWrite, CustomSkip, &state};
    RwStream* out = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMWRITE, &custom);
    ASSERT_NE(RwStringStreamWrite("skip me", out), nullptr);
    ASSERT_NE(RwStringStreamWrite("custom", out), nullptr);
    ASSERT_TRUE(RwStreamClose(out, nullptr));
    EXPECT_TRUE(state.closed);
    RwStream* in = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom);
    ASSERT_TRUE(RwStreamFindChunk(in, rwCHUNKSTRING, nullptr, nullptr));
    // Finding the chunk consumed its header only. The payload of "skip me" is 7 characters and a
    // terminator, 8 bytes, and skipping it puts the stream at the second string's header.
    ASSERT_NE(RwStreamSkip(in, 8), nullptr);
    // With a null buffer the reader allocates the string itself, and the caller has to release it
    // with RwFree.
    RwChar* text = RwStringStreamRead(nullptr, in);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "custom");
    RwFree(text);
    RwStreamClose(in, nullptr);
}

TEST(StringChunk, PadsToFourBytesAndReadsBack) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    struct Case {
        const char* text;
        RwUInt32 payload;
    };
    // The payload counts the terminator and rounds up to a multiple of 4: "abc" takes 3 + 1 = 4,
    // "abcd" takes 5 and becomes 8, and the 12 letters of "texture_name" take 13 and become 16.
    const Case cases[] = {{"", 4}, {"abc", 4}, {"abcd", 8}, {"texture_name", 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(RwStringStreamGetSize(c.text), c.payload) << '"' << c.text << '"';
        RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
        ASSERT_EQ(RwStringStreamWrite(c.text, out), c.text);
        std::vector<RwUInt8> bytes = CloseAndTake(out);
        ASSERT_EQ(bytes.size(), 12u + c.payload);
        // Starts just past the 12-byte header and the text, so the terminator is checked together
        // with the padding.
        for (size_t i = 12 + std::strlen(c.text); i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], 0) << "zero padding of \"" << c.text << '"';
        RwStream* in = OpenRead(bytes);
        char buffer[rwSTRINGSTREAMBUFFERSIZE];
        ASSERT_EQ(RwStringStreamRead(buffer, in), buffer);
        EXPECT_STREQ(buffer, c.text);
        RwStreamClose(in, nullptr);
    }
    EXPECT_EQ(RwStringStreamGetSize(nullptr), 4u) << "null is the empty string";
}

TEST(StringChunk, ReadsWideStringsAndSkipsOtherChunks) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    std::vector<RwUInt8> bytes;
    StreamPutU32(bytes, 0x99);  // an unrelated chunk first
    StreamPutU32(bytes, 2);
    // The unrelated chunk also needs a library id in the accepted range, or the search would stop
    // at it with a version error.
    StreamPutU32(bytes, 0x1C020016);
    bytes.push_back(0xEE);
    bytes.push_back(0xEE);
    StreamPutU32(bytes, rwCHUNKUNICODESTRING);
    StreamPutU32(bytes, 6);
    StreamPutU32(bytes, 0x1C020016);
    // Each character is stored as two bytes, low byte first. The last unit is 0x0100, not zero,
    // and ends the string only because its high byte is dropped.
    for (char ch : {'W', 'i', '\0'}) {
        bytes.push_back((RwUInt8)ch);
        bytes.push_back(0x01);  // high bytes are dropped
    }
    RwStream* in = OpenRead(bytes);
    RwChar* text = RwStringStreamRead(nullptr, in);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::strlen(text), 2u) << "6 bytes are 3 characters, the last one the terminator";
    EXPECT_STREQ(text, "Wi");
    RwFree(text);
    RwStreamClose(in, nullptr);
}

TEST(StringChunk, BadStringChunksFailWithoutOverrunningBuffers) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    RwStringStreamWrite("a rather long texture name", out);
    std::vector<RwUInt8> bytes = CloseAndTake(out);

    // A sized buffer receives a cut, terminated string and the stream moves past the chunk.
    RwStream* in = OpenRead(bytes);
    char small[8];
    // Eight bytes hold seven characters and the terminator, hence "a rathe". The rest of the
    // 28-byte payload is still read off the stream, so a chunk that followed would be found.
    ASSERT_EQ(RwStringStreamReadBounded(small, sizeof(small), in), small);
    EXPECT_STREQ(small, "a rathe");
    RwUInt8 rest;
    EXPECT_EQ(RwStreamRead(in, &rest, 1), 0u) << "the whole payload was consumed";
    TakeError();
    RwStreamClose(in, nullptr);

    // A caller's buffer without a size holds the engine's string buffer size.
    const std::string longName(200, 'n');
    out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    RwStringStreamWrite(longName.c_str(), out);
    std::vector<RwUInt8> longBytes = CloseAndTake(out);
    in = OpenRead(longBytes);
    // The 16 extra bytes marked '#' lie behind the size the reader assumes, and the first of them
    // would change if it wrote one byte too many.
    std::vector<char> guarded(rwSTRINGSTREAMBUFFERSIZE + 16, '#');
    ASSERT_EQ(RwStringStreamRead(guarded.data(), in), guarded.data());
    EXPECT_EQ(std::strlen(guarded.data()), (size_t)rwSTRINGSTREAMBUFFERSIZE - 1);
    EXPECT_EQ(guarded[rwSTRINGSTREAMBUFFERSIZE], '#') << "nothing written past the buffer";
    RwStreamClose(in, nullptr);

    // A payload length past the end of the data.
    std::vector<RwUInt8> lying = bytes;
    // Only the lowest and highest length bytes change, turning 28 into 0x7F0000F0. The call is
    // made with a null buffer, so the reader must fail instead of returning a string of that
    // claimed length.
    lying[4] = 0xF0;
    lying[7] = 0x7F;
    in = OpenRead(lying);
    EXPECT_EQ(RwStringStreamRead(nullptr, in), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORENDOFSTREAM);
    RwStreamClose(in, nullptr);

    // A version outside the accepted range.
    std::vector<RwUInt8> old = bytes;
    // Bytes 8 to 11 hold the library id. They become the old stamp 0x0310, which reads as version
    // 0x31000, below the lowest accepted 0x35000.
    old[8] = 0x10;
    old[9] = 0x03;
    old[10] = 0;
    old[11] = 0;
    in = OpenRead(old);
    EXPECT_EQ(RwStringStreamRead(nullptr, in), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORBADVERSION);
    RwStreamClose(in, nullptr);
}

// A temporary folder, seen by the engine as "C:\tmp\...\".
struct TempFolder {
    // mkdtemp replaces the six X characters in place, so the name has to be a writable array and
    // not a string literal. For a folder /tmp/rwcore_ab, windows becomes "C:\tmp\rwcore_ab\".
    TempFolder() {
        char name[] = "/tmp/rwcore_XXXXXX";
        host = mkdtemp(name);
        windows = "C:" + host + "/";
        for (char& ch : windows)
            if (ch == '/') ch = '\\';
    }
    // Deletes the folder with everything in it, so tests need not remove their files. As a fixture
    // member it is destroyed after TearDown, when the file system is already closed.
    ~TempFolder() { std::filesystem::remove_all(host); }
    std::string HostPath(const std::string& name) const { return host + "/" + name; }
    std::string host;
    std::string windows;  // ends with '\'
};

struct FileSystemFixture : ::testing::Test {
    // The order matters: the manager needs a started engine, and a file system must be registered
    // before it is made the default. Four is the number of files that can be open at once, which
    // the handle test relies on.
    void SetUp() override {
        ASSERT_TRUE(TestEngineStart());
        ASSERT_TRUE(RwFileSystemManagerOpen(-1));
        fs = RwWinFileSystemCreate(4, folder.windows.c_str(), "C");
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(RwFileSystemManagerRegister(fs));
        RwFileSystemManagerSetDefault(fs);
    }
    void TearDown() override {
        // Closing the manager comes first because it frees its file system records with the
        // engine's memory functions.
        RwFileSystemManagerClose();
        TestEngineStop();
    }
    void WriteHostFile(const std::string& name, const std::string& content) {
        std::ofstream(folder.HostPath(name), std::ios::binary) << content;
    }
    std::string ReadHostFile(const std::string& name) {
        std::ifstream f(folder.HostPath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    TempFolder folder;
    RwFileSystem* fs = nullptr;
};

TEST_F(FileSystemFixture, BuildsPathsFromTheRootAndTheDevicePrefix) {
    RwFileSystem* other = RwWinFileSystemCreate(2, "d:\\", "D");
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(RwFileSystemManagerRegister(other));
    struct Case {
        const char* path;
        const char* device;  // file system chosen
        const char* built;
    };
    // The device letter matches in either case, slashes turn into backslashes, and a path without
    // a slash after the colon still lands under the root. A null built text means that only the
    // choice of file system is checked.
    const Case cases[] = {
        {"d:/data/x.txd", "D", "d:\\data\\x.txd"},
        {"D:\\data\\x.txd", "D", "d:\\data\\x.txd"},
        {"d:data/x.txd", "D", "d:\\data\\x.txd"},
        {"models\\a.dff", "C", nullptr},  // no prefix: the default file system
        {"q:\\unknown\\b.bmp", "C", nullptr},
    };
    for (const Case& c : cases) {
        // An unknown prefix such as "q:" does not fail here; it falls back to the default file
        // system, just as a path with no prefix does.
        RwFileSystem* chosen = RwFileSystemManagerGetForPath(c.path);
        ASSERT_NE(chosen, nullptr) << c.path;
        EXPECT_STREQ(chosen->deviceName, c.device) << c.path;
        if (c.built) {
            char built[256];
            ASSERT_TRUE(rwWinFileSystemBuildPath(chosen, c.path, built, sizeof(built)));
            EXPECT_STREQ(built, c.built) << c.path;
        }
    }
    char built[256];
    ASSERT_TRUE(rwWinFileSystemBuildPath(fs, "textures/wall.png", built, sizeof(built)));
    EXPECT_EQ(std::string(built), folder.windows + "textures\\wall.png");
    const std::string longPath(300, 'x');
    // 300 characters cannot fit the 256-byte buffer even without the root, and the build reports
    // failure instead of cutting the path.
    EXPECT_FALSE(rwWinFileSystemBuildPath(fs, longPath.c_str(), built, sizeof(built)));
    EXPECT_EQ(RwFopen(longPath.c_str(), "rb"), nullptr) << "a path past 255 characters";

    // Created after the path cases, so that during them "D" was the one registered name that a
    // "d:" prefix could match.
    RwFileSystem* lower = RwWinFileSystemCreate(2, "e:\\", "d");
    ASSERT_NE(lower, nullptr) << "registered device names compare exactly";
    EXPECT_TRUE(RwFileSystemManagerRegister(lower));
    // Root paths compare without regard to case, unlike device names: "D:\" clashes with the
    // mounted "d:\", although the name "E" is still unused. The next call turns this round with a
    // new root and a name already taken.
    EXPECT_EQ(RwWinFileSystemCreate(2, "D:\\", "E"), nullptr) << "a root path already mounted";
    EXPECT_EQ(RwWinFileSystemCreate(2, "f:\\", "D"), nullptr) << "a device name already registered";
    EXPECT_EQ(RwWinFileSystemCreate(2, "g:\\", "LONGNAME"), nullptr) << "names hold 7 characters";
    TakeError();
}

TEST_F(FileSystemFixture, MapsModeTextsToOpenFlags) {
    struct Case {
        const char* mode;
        RwUInt32 flags;
    };
    // The letter b is not simply ignored: it adds nothing to "r" or "w", yet "ab" gives 14 where
    // "a" gives 10. "r+" and "a+" share the value 11, which fits the check below, where "r+"
    // starts at the end.
    const Case cases[] = {{"r", 1},  {"rb", 1}, {"r+", 11}, {"w", 6},   {"wb", 6},
                          {"w+", 7}, {"a", 10}, {"ab", 14}, {"a+", 11}, {"b", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(RwFileModeToFlags(c.mode), c.flags) << c.mode;

    WriteHostFile("existing.txt", "0123456789");
    RwFile* file = RwFopen("existing.txt", "r+");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->position, 10u) << "\"r+\" opens at the end of an existing file";
    EXPECT_EQ(RwFwrite("AB", 1, 2, file), 2u);
    RwFclose(file);
    EXPECT_EQ(ReadHostFile("existing.txt"), "0123456789AB");
}

TEST_F(FileSystemFixture, FileNameStreamsWriteReadSkipAndFindChunks) {
    // The file is reached by three spellings in this test: with "C:\", with "C:/" and with no
    // prefix. All end up as chunks.bin in the temporary folder, because the device prefix gives
    // way to the file system's root.
    RwStream* out = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMWRITE, "C:\\chunks.bin");
    ASSERT_NE(out, nullptr);
    const RwUInt8 payload[20] = {9};
    RwStreamWriteChunkHeaderCurrent(out, rwCHUNKSTRUCT, 20);
    RwStreamWrite(out, payload, 20);
    RwStringStreamWrite("inside a file", out);
    ASSERT_TRUE(RwStreamClose(out, nullptr));
    // "inside a file" has 13 characters, so with its terminator and padding the payload is 16 and
    // the file comes to 60 bytes.
    EXPECT_EQ(ReadHostFile("chunks.bin").size(), 12u + 20u + 12u + 16u);

    RwStream* app = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMAPPEND, "chunks.bin");
    ASSERT_NE(app, nullptr);
    const RwInt32 tail = 77;
    RwStreamWriteChunkHeaderCurrent(app, 0x50, 4);
    RwStreamWriteInt32(app, &tail, 4);
    RwStreamClose(app, nullptr);

    RwStream* in = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, "C:/chunks.bin");
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(RwStreamFindChunk(in, rwCHUNKSTRING, nullptr, nullptr));
    // Skips the string's payload, which leaves the stream at offset 60, where the appended header
    // begins. After that header, 4 of the file's 76 bytes remain.
    ASSERT_NE(RwStreamSkip(in, 16), nullptr);
    RwUInt32 length = 0;
    ASSERT_TRUE(RwStreamFindChunk(in, 0x50, &length, nullptr)) << "the appended chunk";
    EXPECT_EQ(RwStreamBytesLeft(in), 4u) << "what is left of the file";
    RwInt32 got = 0;
    ASSERT_NE(RwStreamReadInt32(in, &got, 4), nullptr);
    EXPECT_EQ(got, 77);
    // Skipping past the end succeeds; the next read comes back short.
    EXPECT_NE(RwStreamSkip(in, 100), nullptr);
    EXPECT_EQ(RwStreamRead(in, &got, 4), 0u);
    EXPECT_EQ(TakeError().errorCode, rwERRORENDOFSTREAM);
    RwStreamClose(in, nullptr);

    EXPECT_EQ(RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, "missing.bin"), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORFILEOPEN);
    EXPECT_TRUE(RwFexist("chunks.bin"));
    EXPECT_TRUE(RwFexist("C:\\CHUNKS.BIN")) << "names are found whatever their case";
    EXPECT_FALSE(RwFexist("missing.bin"));
}

TEST_F(FileSystemFixture, FileStreamsLeaveTheCallersFileOpen) {
    // The explicit length of 12 is needed because the header contains zero bytes that would end a
    // C string. "abc" is added separately, since its letters are hex digits and would otherwise be
    // taken into the \x1C escape. The header claims 0xFFFF bytes where 3 follow.
    WriteHostFile("lying.bin", std::string("\x01\x00\x00\x00\xFF\xFF\x00\x00\x16\x00\x02\x1C", 12) + "abc");
    RwFile* file = RwFopen("lying.bin", "rb");
    ASSERT_NE(file, nullptr);
    RwStream* in = RwStreamOpen(rwSTREAMFILE, rwSTREAMREAD, file);
    ASSERT_NE(in, nullptr);
    EXPECT_FALSE(RwStreamFindChunk(in, rwCHUNKEXTENSION, nullptr, nullptr)) << "a chunk longer than the file";
    EXPECT_EQ(TakeError().errorCode, rwERRORENDOFSTREAM);
    RwStreamClose(in, nullptr);
    EXPECT_EQ(file->state, rwFILESTATEREADY) << "closing a file stream keeps the file";
    EXPECT_EQ(RwFseek(file, 0, 0), 0);
    // The refused seek must not move the file: the read after it still returns the first byte of
    // the header, 1.
    EXPECT_EQ(RwFseek(file, 0, 5), -1) << "an unknown origin";
    char buffer[4] = {};
    // The result counts elements, not bytes: one element of size 4.
    EXPECT_EQ(RwFread(buffer, 4, 1, file), 1u);
    EXPECT_EQ(buffer[0], 1);
    RwFclose(file);
    // The handle can still be examined after the close, because it belongs to the file system and
    // is only marked free.
    EXPECT_EQ(file->state, rwFILESTATEFREE);
}

TEST_F(FileSystemFixture, FgetsReadsLinesAndDropsCarriageReturns) {
    WriteHostFile("lines.txt", "first\r\nsecond line\nthird");
    RwFile* file = RwFopen("lines.txt", "r");
    ASSERT_NE(file, nullptr);
    char line[64];
    ASSERT_EQ(RwFgets(line, sizeof(line), file), line);
    EXPECT_STREQ(line, "first\n");
    // The buffer received 6 characters, yet the position is 7, since the dropped carriage return
    // still counts in the file.
    EXPECT_EQ(file->position, 7u) << "the file position lies after the line's end in the file";
    // A size of 5 leaves room for 4 characters and the terminator. No newline is added to a cut
    // line, and the next call carries on inside it at "nd line".
    ASSERT_EQ(RwFgets(line, 5, file), line);
    EXPECT_STREQ(line, "seco") << "a line longer than the buffer is cut";
    ASSERT_EQ(RwFgets(line, sizeof(line), file), line);
    EXPECT_STREQ(line, "nd line\n");
    ASSERT_EQ(RwFgets(line, sizeof(line), file), line);
    // The last line has no newline in the file and gets none in the buffer. Null comes only from
    // the call after it, when there is nothing left to read.
    EXPECT_STREQ(line, "third");
    EXPECT_TRUE(RwFeof(file));
    EXPECT_EQ(RwFgets(line, sizeof(line), file), nullptr);
    RwFclose(file);
}

TEST_F(FileSystemFixture, RunsOutOfHandlesCleanly) {
    WriteHostFile("a.bin", "a");
    std::vector<RwFile*> files;
    for (int i = 0; i < 4; ++i) {
        files.push_back(RwFopen("a.bin", "rb"));
        ASSERT_NE(files.back(), nullptr) << "handle " << i;
    }
    EXPECT_EQ(RwFopen("a.bin", "rb"), nullptr) << "all four handles taken";
    EXPECT_EQ(RwFileSystemManagerGetLastError(), 8u);
    // A handle from the middle is freed, so getting the same pointer back shows that the search
    // finds a gap and not just the end of the list.
    RwFclose(files[2]);
    RwFile* again = RwFopen("a.bin", "rb");
    EXPECT_EQ(again, files[2]) << "the freed handle is taken again";
    EXPECT_EQ(RwFopen("missing.bin", "rb"), nullptr);
    // The reopened file has the same pointer as files[2], so this loop closes it as well; closing
    // again separately would be a second close.
    for (RwFile* f : files)
        RwFclose(f);
}

// A file system of our own: one in-memory file, hooks that log.
struct MemoryFs {
    RwFile handles[2];
    std::string content = "memory file";
    std::vector<std::string> log;
};
// The hooks receive no pointer to the test's own data, so they reach the log and the content
// through this global. It must be set before registration and stay valid until the manager has
// closed.
MemoryFs* g_memFs = nullptr;

// An index past the last handle gives null instead of an address outside the array.
RwFile* MemGetHandle(RwFileSystem* fs, RwUInt32 i) { return i < fs->numHandles ? &fs->handles[i] : nullptr; }
void MemRegister(RwFileSystem*) { g_memFs->log.push_back("register"); }
void MemUnregister(RwFileSystem*) { g_memFs->log.push_back("unregister"); }
void MemDestroy(RwFileSystem*) { g_memFs->log.push_back("destroy"); }
// Logs before it decides, so refused paths appear in the log too. The comparison is exact, case
// included; 1 reports an opened file and 3 a refusal, which RwFopen turns into null.
RwInt32 MemOpen(RwFileSystem*, RwFile* file, const RwChar* path, RwUInt32 flags) {
    g_memFs->log.push_back(std::string("open ") + path + " " + std::to_string(flags));
    if (std::strcmp(path, "mem:file") != 0) return 3;
    file->state = rwFILESTATEREADY;
    file->position = 0;
    // The size is stored at open, and MemRead and MemIsEOF both measure against this value.
    file->size = g_memFs->content.size();
    return 1;
}
void MemClose(RwFile*) { g_memFs->log.push_back("close"); }
// Works as CustomRead does, but keeps the position in the handle, so two open handles would read
// independently.
RwUInt32 MemRead(RwFile* file, void* buffer, RwUInt32 n) {
    const RwUInt64 left = file->size - file->position;
    const RwUInt32 count = n > left ? (RwUInt32)left : n;
    std::memcpy(buffer, g_memFs->content.data() + file->position, count);
    file->position += count;
    return count;
}
RwBool MemIsEOF(RwFile* file) { return file->position >= file->size; }

TEST(FileSystemManager, DispatchesToRegisteredFileSystemsAndRunsTheirHooks) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    ASSERT_TRUE(RwFileSystemManagerOpen(-1));
    MemoryFs mem;
    g_memFs = &mem;
    // The manager frees the record with the engine's memory functions at close.
    auto* fs = static_cast<RwFileSystem*>(RwCalloc(1, sizeof(RwFileSystem), 0x401BE));
    ASSERT_NE(fs, nullptr);
    fs->numHandles = 2;
    fs->handles = mem.handles;
    // Every handle starts out free and points back at its file system. The array belongs to mem,
    // while the record around it is freed by the manager.
    for (RwFile& f : mem.handles)
        f = RwFile{0, 0, rwFILESTATEFREE, fs, nullptr};
    // RwCalloc left the entries that are not set here null, so the test keeps to opening, reading,
    // end checks and closing.
    fs->fn.getHandle = MemGetHandle;
    fs->fn.destroy = MemDestroy;
    fs->fn.registerHook = MemRegister;
    fs->fn.unregisterHook = MemUnregister;
    fs->fn.open = MemOpen;
    fs->fn.close = MemClose;
    fs->fn.read = MemRead;
    fs->fn.isEOF = MemIsEOF;
    std::strcpy(fs->deviceName, "mem");
    ASSERT_TRUE(RwFileSystemManagerRegister(fs));
    // The refused second registration must not run the hook: the final log contains "register"
    // just once.
    EXPECT_FALSE(RwFileSystemManagerRegister(fs)) << "a device name registers once";

    // Device names match without regard to case, so "MEM:" selects this file system, but the path
    // is handed on unchanged and MemOpen rejects it.
    RwFile* file = RwFopen("MEM:file", "rb");
    EXPECT_EQ(file, nullptr) << "the path reaches the file system as given; it refuses this one";
    EXPECT_EQ(mem.handles[0].state, rwFILESTATEFREE) << "a refused open gives the handle back";
    file = RwFopen("mem:file", "rb");
    ASSERT_EQ(file, &mem.handles[0]);
    RwStream* stream = RwStreamOpen(rwSTREAMFILE, rwSTREAMREAD, file);
    char text[16] = {};
    // Asking for 16 bytes returns the 11 there are. The rest of text was zeroed, which supplies
    // the terminator for the comparison.
    EXPECT_EQ(RwStreamRead(stream, text, sizeof(text)), 11u);
    EXPECT_STREQ(text, "memory file");
    EXPECT_EQ(TakeError().errorCode, rwERRORENDOFSTREAM) << "a short read at the end of the file";
    RwStreamClose(stream, nullptr);
    RwFclose(file);
    EXPECT_EQ(RwFopen("other:file", "rb"), nullptr) << "no match and no default";

    // Must run while mem and g_memFs are still valid, because the destroy and unregister hooks
    // write to the log from here.
    RwFileSystemManagerClose();
    // The order is part of the check: destroy runs before unregister. "close" appears once, so
    // neither the refused open nor closing the stream calls it, and "other:file" never reached
    // MemOpen. The 1 is the flag value for "rb".
    EXPECT_EQ(mem.log, (std::vector<std::string>{"register", "open MEM:file 1", "open mem:file 1", "close", "destroy",
                                                 "unregister"}));
    g_memFs = nullptr;
}

TEST(FileSystemManager, LimitsAndRefusals) {
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    EXPECT_EQ(RwFopen("x", "rb"), nullptr) << "no manager open";
    // The argument is the number of file systems the manager can hold, here a single one.
    ASSERT_TRUE(RwFileSystemManagerOpen(1));
    EXPECT_EQ(RwFopen("x", "rb"), nullptr) << "no file system registered";
    RwFileSystem* a = RwWinFileSystemCreate(1, "C:\\tmp\\", "C");
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(RwFileSystemManagerRegister(a));
    EXPECT_EQ(RwFileSystemManagerGetNumFileSystems(), 1);
    // The limit already applies when a file system is created, not first at registration; the root
    // and the name are both new, so nothing else stands in the way.
    EXPECT_EQ(RwWinFileSystemCreate(1, "C:\\other\\", "unc"), nullptr) << "the manager is full";
    // Registering does not make a file system the default. Without RwFileSystemManagerSetDefault,
    // a path with no prefix has nowhere to go.
    EXPECT_EQ(RwFopen("x.bin", "rb"), nullptr) << "no default and no device prefix";
    RwFileSystemManagerClose();
    EXPECT_EQ(RwFileSystemManagerGetNumFileSystems(), 0);
}

}  // namespace
