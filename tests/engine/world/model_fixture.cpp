#include "model_fixture.h"

#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_model_plugin.h"
#include "support/test_device.h"

namespace {

constexpr RwUInt32 kCounterPlugin = 0x7E10;
LiveObjects g_live = {};

template <int LiveObjects::*Field>
void* Construct(void* object, RwInt32, RwInt32) {
    ++(g_live.*Field);
    return object;
}
template <int LiveObjects::*Field>
void* Destruct(void* object, RwInt32, RwInt32) {
    --(g_live.*Field);
    return object;
}

template <int LiveObjects::*Field>
bool Count(RwInt32 (*registerPlugin)(RwInt32, RwUInt32, RwPluginObjectConstructor, RwPluginObjectDestructor,
                                     RwPluginObjectCopy)) {
    return registerPlugin(0, kCounterPlugin, Construct<Field>, Destruct<Field>, nullptr) >= 0;
}

int g_display = 1;

}  // namespace

LiveObjects Live() { return g_live; }

ModelEngine::ModelEngine() : started(false) {
    g_live = {};
    TestDeviceInstall();
    if (!RwEngineInit(nullptr, 0, 0x10000)) return;
    if (!RwModelPluginAttach() || !Count<&LiveObjects::frames>(RwFrameRegisterPlugin) ||
        !Count<&LiveObjects::geometries>(RwGeometryRegisterPlugin) ||
        !Count<&LiveObjects::materials>(RwMaterialRegisterPlugin) ||
        !Count<&LiveObjects::atomics>(RwAtomicRegisterPlugin) || !Count<&LiveObjects::clumps>(RwClumpRegisterPlugin) ||
        !Count<&LiveObjects::lights>(RwLightRegisterPlugin) || !Count<&LiveObjects::cameras>(RwCameraRegisterPlugin) ||
        !RwEngineOpen(&g_display) || !RwEngineStart()) {
        TestEngineStop();
        return;
    }
    RwError ignored;
    RwErrorGet(&ignored);
    started = true;
}

ModelEngine::~ModelEngine() { TestEngineStop(); }

std::vector<uint8_t> WrittenBytes(const std::function<void(RwStream*)>& write) {
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    write(stream);
    RwStreamMemory mem = {nullptr, 0};
    RwStreamClose(stream, &mem);
    std::vector<uint8_t> bytes(mem.memBlock, mem.memBlock + mem.length);
    RwFree(mem.memBlock);
    return bytes;
}

void* ReadBytesRaw(const std::vector<uint8_t>& bytes, const std::function<void*(RwStream*)>& read) {
    std::vector<uint8_t> copy = bytes;
    RwStreamMemory mem = {copy.data(), (RwUInt32)copy.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    void* result = read(stream);
    RwStreamClose(stream, nullptr);
    return result;
}

RwError TakeError() {
    RwError err = {0, 0};
    RwErrorGet(&err);
    return err;
}
