// Plugin registries: registration, construction order, copies, extension chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_stream.h"
#include "support/stream_bytes.h"
#include "support/test_device.h"

namespace {

constexpr RwInt32 kBaseSize = 16;
// Shared by the fixture tests, so it has to shrink back to 16 bytes whenever the engine
// terminates; otherwise the next test's plugins would start at a larger offset.
RwPluginRegistry g_registry = rwPLUGINREGISTRYINIT(kBaseSize);

std::vector<std::string> g_events;
// 0 lets the registered plugins succeed, since their ids are not 0. IdAt gives 0 for an offset no
// plugin owns, so a constructor called at a wrong offset fails even then.
RwUInt32 g_failConstructor = 0;  // plugin id whose constructor fails

// Callbacks that log "<what><id>" and check the data lies where registration said.
struct Plugin {
    RwUInt32 id;
    RwInt32 size;
    RwInt32 offset;
};
Plugin g_plugins[3];

// Callbacks are told an offset but no id, so the id is looked up from where registration placed
// the data. A wrong offset appears in the log as id 0, for example "ctor0".
RwUInt32 IdAt(RwInt32 offset) {
    for (const Plugin& p : g_plugins)
        if (p.offset == offset) return p.id;
    return 0;
}

// Fills the plugin's bytes with the low byte of its id, so 0x102 leaves 0x02. The event is logged
// before the failure check, so a constructor that fails is still seen to have run.
void* Construct(void* object, RwInt32 offset, RwInt32 size) {
    const RwUInt32 id = IdAt(offset);
    g_events.push_back("ctor" + std::to_string(id));
    if (id == g_failConstructor) return nullptr;
    std::memset(static_cast<RwUInt8*>(object) + offset, (int)id, (size_t)size);
    return object;
}
void* Destruct(void* object, RwInt32 offset, RwInt32) {
    g_events.push_back("dtor" + std::to_string(IdAt(offset)));
    return object;
}
// One offset serves both objects, because they share the registry's layout.
void* Copy(void* dst, const void* src, RwInt32 offset, RwInt32 size) {
    g_events.push_back("copy" + std::to_string(IdAt(offset)));
    std::memcpy(static_cast<RwUInt8*>(dst) + offset, static_cast<const RwUInt8*>(src) + offset, (size_t)size);
    return dst;
}

RwStream* WriteData(RwStream* stream, RwInt32 length, const void* object, RwInt32 offset, RwInt32) {
    return RwStreamWrite(stream, static_cast<const RwUInt8*>(object) + offset, (RwUInt32)length);
}
// length comes from the stream and size from registration, so the length is checked before
// anything is written into the object. A short read also counts as failure, and null tells the
// registry to stop. The event is logged first, so even a refused read leaves a trace.
RwStream* ReadData(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size) {
    g_events.push_back("read" + std::to_string(IdAt(offset)));
    if (length > size) return nullptr;
    if (RwStreamRead(stream, static_cast<RwUInt8*>(object) + offset, (RwUInt32)length) != (RwUInt32)length)
        return nullptr;
    return stream;
}
// Reports the size as registered, 5 or 3, not the rounded space the plugin takes up in the object.
RwInt32 DataSize(const void*, RwInt32, RwInt32 size) { return size; }
RwBool Always(void*, RwInt32 offset, RwInt32) {
    g_events.push_back("always" + std::to_string(IdAt(offset)));
    return TRUE;
}
RwBool Rights(void*, RwInt32, RwInt32, RwUInt32 extra) { return extra == 42; }

// Registers three plugins of 5, 8 and 3 bytes on g_registry while the engine is
// initialised but not open; plugin 2 streams nothing.
struct PluginFixture : ::testing::Test {
    // The order matters: a registry accepts plugins only after RwEngineInit and before
    // RwEngineOpen, so all registration sits between the two. Offsets are stored as they are
    // returned, because IdAt needs them once constructors run.
    void SetUp() override {
        TestDeviceInstall();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 0x1000));
        g_events.clear();
        g_failConstructor = 0;
        // The zero offsets are placeholders, replaced in the loop below.
        const Plugin wanted[3] = {{0x101, 5, 0}, {0x102, 8, 0}, {0x103, 3, 0}};
        for (int i = 0; i < 3; ++i) {
            g_plugins[i] = wanted[i];
            g_plugins[i].offset =
                RwPluginRegistryAddPlugin(&g_registry, wanted[i].size, wanted[i].id, Construct, Destruct, Copy);
        }
        RwPluginRegistryAddPluginStream(&g_registry, 0x101, ReadData, WriteData, DataSize);
        RwPluginRegistryAddPluginStream(&g_registry, 0x103, ReadData, WriteData, DataSize);
        ASSERT_TRUE(RwEngineOpen(&display));
        ASSERT_TRUE(RwEngineStart());
    }
    void TearDown() override {
        // Stopping the engine must come before the checks, since that is what empties the
        // registry.
        TestEngineStop();
        EXPECT_EQ(g_registry.sizeOfStruct, kBaseSize) << "term returns the registry to its base size";
        EXPECT_EQ(g_registry.firstRegEntry, nullptr);
    }
    // Sized from the registry after registration, so the buffer holds the base and the space of
    // all three plugins. It starts zeroed, which makes untouched bytes easy to recognise.
    std::vector<RwUInt8> NewObject() { return std::vector<RwUInt8>((size_t)g_registry.sizeOfStruct, 0); }
    int display = 1;
};

// With 8-byte pointers the sizes 5, 8 and 3 each take 8 bytes, so the plugins sit at 16, 24 and 32
// and the object ends at 40.
TEST_F(PluginFixture, RegistersAtRoundedOffsets) {
    EXPECT_EQ(g_plugins[0].offset, kBaseSize);
    EXPECT_EQ(g_plugins[1].offset, kBaseSize + 8) << "size 5 advances the object by 8";
    EXPECT_EQ(g_plugins[2].offset, kBaseSize + 16);
    EXPECT_EQ(g_registry.sizeOfStruct, kBaseSize + 24) << "size 3 rounds up to a pointer's size";
    EXPECT_EQ(g_registry.origSizeOfStruct, kBaseSize);
    EXPECT_EQ(RwPluginRegistryGetPluginOffset(&g_registry, 0x102), kBaseSize + 8);
    EXPECT_EQ(RwPluginRegistryGetPluginOffset(&g_registry, 0x999), -1);
    EXPECT_EQ(g_registry.firstRegEntry->size, 5) << "callbacks receive the size as registered";
    EXPECT_EQ(RwPluginRegistryAddPluginStream(&g_registry, 0x999, ReadData, nullptr, nullptr), -1);
    EXPECT_EQ(RwErrorPending(), FALSE) << "an unknown id raises nothing";

    // Unlike the unknown id above, which fails silently, a registration at the wrong time also
    // leaves an error behind.
    EXPECT_EQ(RwPluginRegistryAddPlugin(&g_registry, 4, 0x104, nullptr, nullptr, nullptr), -1);
    RwError err;
    RwErrorGet(&err);
    EXPECT_EQ(err.errorCode, rwERRORPLUGINREFUSED) << "registration while the engine is open";
}

TEST_F(PluginFixture, ConstructsDestroysAndCopiesInOrder) {
    std::vector<RwUInt8> a = NewObject();
    std::vector<RwUInt8> b = NewObject();
    ASSERT_EQ(RwPluginRegistryInitObject(&g_registry, a.data()), &g_registry);
    EXPECT_EQ(a[(size_t)g_plugins[1].offset], 0x02);
    RwPluginRegistryCopyObject(&g_registry, b.data(), a.data());
    RwPluginRegistryDeInitObject(&g_registry, a.data());
    // The log shows ids in decimal, so 257 is 0x101. Construction and copying follow registration
    // order and destruction runs backwards. b was never constructed, so its contents come from the
    // copy alone.
    EXPECT_EQ(g_events, (std::vector<std::string>{"ctor257", "ctor258", "ctor259", "copy257", "copy258", "copy259",
                                                  "dtor259", "dtor258", "dtor257"}));
    // The callbacks write only their own plugin's bytes, so the base and the padding are still
    // zero in both buffers and the whole objects can be compared.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0);

    g_events.clear();
    g_failConstructor = 0x103;
    EXPECT_EQ(RwPluginRegistryInitObject(&g_registry, a.data()), nullptr);
    // The failed plugin logs its constructor but gets no destructor; only those that finished are
    // undone, last one first.
    EXPECT_EQ(g_events, (std::vector<std::string>{"ctor257", "ctor258", "ctor259", "dtor258", "dtor257"}))
        << "a failed third constructor undoes the second and the first";
}

TEST_F(PluginFixture, ExtensionChunksRoundTripAndSkipUnknownData) {
    std::vector<RwUInt8> object = NewObject();
    ASSERT_NE(RwPluginRegistryInitObject(&g_registry, object.data()), nullptr);
    // Each plugin's data follows a 12-byte header, which gives 17 + 15 = 32. The outer extension
    // header is not part of this size; it makes up the remaining 12 of the 44 bytes written below.
    EXPECT_EQ(RwPluginRegistryGetSize(&g_registry, object.data()), (5 + 12) + (3 + 12))
        << "plugin 0x102 has no stream callbacks";

    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(RwPluginRegistryWriteDataChunks(&g_registry, out, object.data()), nullptr);
    std::vector<RwUInt8> bytes = CloseAndTake(out);
    ASSERT_EQ(bytes.size(), 12u + 17u + 15u);
    EXPECT_EQ(bytes[0], rwCHUNKEXTENSION);
    // The id is stored low byte first, so 0x101 reads as 0x01, 0x01.
    EXPECT_EQ(bytes[12], 0x01) << "first sub-chunk is plugin 0x101";
    EXPECT_EQ(bytes[13], 0x01);

    // Add a sub-chunk of an unregistered plugin in the middle and read into a blank object.
    std::vector<RwUInt8> withUnknown(bytes.begin(), bytes.begin() + 12 + 17);
    // A 12-byte header with id 0x0777 and length 6, then six bytes of data. It goes in at byte 29,
    // after the outer header and the first sub-chunk, so the reader must step over it correctly to
    // find plugin 0x103.
    const RwUInt8 unknown[12 + 6] = {0x77, 0x07, 0, 0, 6, 0, 0, 0, 0x16, 0, 0x02, 0x1C, 9, 9, 9, 9, 9, 9};
    withUnknown.insert(withUnknown.end(), unknown, unknown + sizeof(unknown));
    withUnknown.insert(withUnknown.end(), bytes.begin() + 12 + 17, bytes.end());
    // The outer length has to cover the inserted 18 bytes, so it rises from 32 to 50. That still
    // fits in the lowest byte, and the other three are already zero.
    withUnknown[4] = (RwUInt8)(17 + 18 + 15);
    RwPluginRegistryAddPluginStreamAlwaysCB(&g_registry, 0x102, Always);
    g_events.clear();
    // This object is never constructed, so any value found in it later was read from the stream.
    std::vector<RwUInt8> back = NewObject();
    RwStreamMemory in = {withUnknown.data(), (RwUInt32)withUnknown.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
    ASSERT_EQ(RwPluginRegistryReadDataChunks(&g_registry, stream, back.data()), &g_registry);
    RwStreamClose(stream, nullptr);
    // The unknown sub-chunk leaves no event, and the always callback runs after the reads although
    // the stream has no data for 0x102.
    EXPECT_EQ(g_events, (std::vector<std::string>{"read257", "read259", "always258"}));
    for (RwInt32 i = 0; i < 5; ++i)
        EXPECT_EQ(back[(size_t)(g_plugins[0].offset + i)], 0x01);
    for (RwInt32 i = 0; i < 3; ++i)
        EXPECT_EQ(back[(size_t)(g_plugins[2].offset + i)], 0x03);
    EXPECT_EQ(back[(size_t)g_plugins[1].offset], 0) << "no data for the plugin that streams nothing";

    // Skipping the chunk leaves the stream after it.
    stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
    ASSERT_EQ(RwPluginRegistrySkipDataChunks(&g_registry, stream), &g_registry);
    RwUInt8 after;
    // The extension was the whole stream, so reading 0 bytes shows that the skip went exactly to
    // its end.
    EXPECT_EQ(RwStreamRead(stream, &after, 1), 0u);
    RwStreamClose(stream, nullptr);
    RwError err;
    RwErrorGet(&err);
}

TEST_F(PluginFixture, EmptyExtensionIsABareHeaderAndRunsAlwaysCallbacks) {
    static RwPluginRegistry quiet = rwPLUGINREGISTRYINIT(8);  // no plugins at all
    RwStream* out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    ASSERT_NE(RwPluginRegistryWriteDataChunks(&quiet, out, nullptr), nullptr);
    std::vector<RwUInt8> bytes = CloseAndTake(out);
    ASSERT_EQ(bytes.size(), 12u) << "total 0 is written as a bare header";

    RwPluginRegistryAddPluginStreamAlwaysCB(&g_registry, 0x102, Always);
    g_events.clear();
    std::vector<RwUInt8> object = NewObject();
    // The header written by the registry without plugins is read through g_registry, which works
    // because an extension chunk does not say which registry wrote it.
    RwStreamMemory in = {bytes.data(), (RwUInt32)bytes.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
    ASSERT_EQ(RwPluginRegistryReadDataChunks(&g_registry, stream, object.data()), &g_registry);
    RwStreamClose(stream, nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{"always258"}));
}

TEST_F(PluginFixture, LyingOrTruncatedExtensionsFailCleanly) {
    std::vector<RwUInt8> object = NewObject();
    struct Case {
        const char* what;
        std::vector<RwUInt8> bytes;
    };
    // A header is three 4-byte little-endian values: id, length and version. The first row's
    // extension claims 14 bytes, a 12-byte header plus 2, while its sub-chunk claims 200. The
    // second has 4 bytes where a header needs 12. The third claims 40 with only 2 present. The
    // fourth is consistent, 12 + 5 = 17, but just 2 of the 5 data bytes follow.
    const std::vector<Case> cases = {
        {"sub-chunk longer than the extension",
         {3, 0, 0, 0, 14, 0, 0, 0, 0x16, 0, 0x02, 0x1C, 0x77, 0, 0, 0, 200, 0, 0, 0, 0x16, 0, 0x02, 0x1C, 1, 2}},
        {"extension shorter than a sub-chunk header", {3, 0, 0, 0, 4, 0, 0, 0, 0x16, 0, 0x02, 0x1C, 1, 2, 3, 4}},
        {"extension longer than the data", {3, 0, 0, 0, 40, 0, 0, 0, 0x16, 0, 0x02, 0x1C, 0x01, 0x01}},
        {"plugin data cut short",
         {3, 0, 0, 0, 17, 0, 0, 0, 0x16, 0, 0x02, 0x1C, 0x01, 0x01, 0, 0, 5, 0, 0, 0, 0x16, 0, 0x02, 0x1C, 1, 1}},
        {"old version", {3, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x03, 0, 0}},
        // A chunk of about 2 GiB in a stream of a few bytes: no plugin sees its claim.
        {"extension and sub-chunk longer than the stream",
         {3, 0, 0, 0,    12,   0xF0, 0xFF, 0x7F, 0x16, 0,    0x02, 0x1C, 0x01, 0x01,
          0, 0, 0, 0xF0, 0xFF, 0x7F, 0x16, 0,    0x02, 0x1C, 1,    2,    3,    4}},
    };
    for (const Case& c : cases) {
        g_events.clear();
        std::vector<RwUInt8> bytes = c.bytes;
        RwStreamMemory in = {bytes.data(), (RwUInt32)bytes.size()};
        RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
        EXPECT_EQ(RwPluginRegistryReadDataChunks(&g_registry, stream, object.data()), nullptr) << c.what;
        RwStreamClose(stream, nullptr);
        // Reading has moved the first stream along, so the skip gets a new one over the same
        // bytes.
        stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &in);
        if (std::string(c.what) != "plugin data cut short") {
            EXPECT_EQ(RwPluginRegistrySkipDataChunks(&g_registry, stream), nullptr) << c.what;
        }
        RwStreamClose(stream, nullptr);
        RwError err;
        RwErrorGet(&err);
        EXPECT_NE(err.errorCode, rwERRORNONE) << c.what << " leaves an error";
        // That row is exempt because its lengths agree with each other, so a plugin may start
        // reading before the data runs out.
        if (std::string(c.what) != "plugin data cut short") {
            EXPECT_EQ(g_events, std::vector<std::string>{}) << c.what << ": no plugin reads";
        }
    }
}

TEST_F(PluginFixture, InvokesRightsCallbacks) {
    std::vector<RwUInt8> object = NewObject();
    EXPECT_EQ(RwPluginRegistryInvokeRights(&g_registry, 0x101, object.data(), 42), nullptr)
        << "no rights callback registered yet";
    RwPluginRegistryAddPluginStreamRightsCB(&g_registry, 0x101, Rights);
    // Rights answers TRUE for 42 alone, so this call and the next show that the extra value
    // reaches the callback and that its answer decides the result. A refusal, a missing callback
    // and an unknown id all return null.
    EXPECT_EQ(RwPluginRegistryInvokeRights(&g_registry, 0x101, object.data(), 42), &g_registry);
    EXPECT_EQ(RwPluginRegistryInvokeRights(&g_registry, 0x101, object.data(), 1), nullptr);
    EXPECT_EQ(RwPluginRegistryInvokeRights(&g_registry, 0x555, object.data(), 42), nullptr);
}

TEST(PluginRegistry, ExtensionsStayPointerAlignedAfterAnOddBase) {
    static RwPluginRegistry odd = rwPLUGINREGISTRYINIT(12);
    TestDeviceInstall();
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_EQ(RwPluginRegistryAddPlugin(&odd, 4, 1, nullptr, nullptr, nullptr), 16)
        << "a 12-byte base puts the first extension at the next pointer boundary";
    EXPECT_EQ(RwPluginRegistryAddPlugin(&odd, 8, 2, nullptr, nullptr, nullptr), 24)
        << "a 4-byte extension leaves the next one aligned";
    ASSERT_TRUE(RwEngineTerm());
    // Termination restores the declared base of 12, not the 16 it was rounded up to.
    EXPECT_EQ(odd.sizeOfStruct, 12);
}

TEST(PluginRegistry, DuplicatesAndLimitsBeforeOpen) {
    // The first three values are the current size, the base size and the maximum size. Plugin 1
    // takes bytes 8 to 16; 9 more would reach 25 and are refused, while 8 more end exactly at 24
    // and are accepted.
    static RwPluginRegistry limited = {8, 8, 24, 0, nullptr, nullptr};
    TestDeviceInstall();
    EXPECT_EQ(RwPluginRegistryAddPlugin(&limited, 4, 1, nullptr, nullptr, nullptr), -1)
        << "no plugin module before init";
    ASSERT_TRUE(RwEngineInit(nullptr, 0, 0));
    EXPECT_EQ(RwPluginRegistryAddPlugin(&limited, 4, 1, nullptr, nullptr, nullptr), 8);
    EXPECT_EQ(RwPluginRegistryAddPlugin(&limited, 4, 1, nullptr, nullptr, nullptr), 8)
        << "a duplicate id gets the existing offset";
    EXPECT_EQ(RwPluginRegistryAddPlugin(&limited, 9, 2, nullptr, nullptr, nullptr), -1) << "past the maximum size";
    EXPECT_EQ(RwPluginRegistryAddPlugin(&limited, 8, 3, nullptr, nullptr, nullptr), 16)
        << "the size-4 extension took a pointer's size";
    EXPECT_EQ(limited.sizeOfStruct, 24);
    std::vector<RwUInt8> object(24);
    EXPECT_EQ(RwPluginRegistryInitObject(&limited, object.data()), &limited) << "default callbacks succeed";
    ASSERT_TRUE(RwEngineTerm());
    // Back at the base size, the registry takes the same ids again after the next init, starting
    // at offset 8.
    EXPECT_EQ(limited.sizeOfStruct, 8);

    // Bypassed pools keep a list of registries to empty at term.
    ASSERT_TRUE(RwEngineInit(nullptr, rwENGINEINITNOFREELISTS, 0));
    EXPECT_EQ(RwPluginRegistryAddPlugin(&limited, 4, 1, nullptr, nullptr, nullptr), 8);
    // A second registry is filled so that termination has more than one to empty.
    EXPECT_EQ(RwPluginRegistryAddPlugin(&g_registry, 4, 1, nullptr, nullptr, nullptr), kBaseSize);
    ASSERT_TRUE(RwEngineTerm());
    EXPECT_EQ(limited.sizeOfStruct, 8);
    EXPECT_EQ(g_registry.sizeOfStruct, kBaseSize);
    EXPECT_EQ(g_registry.firstRegEntry, nullptr);
}

}  // namespace
