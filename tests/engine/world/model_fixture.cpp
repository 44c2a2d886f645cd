/*
 * Counts live engine objects and reads objects out of byte vectors. AttachLiveCounters zeroes
 * g_live and registers a zero-size plugin on each of seven registries; from then on the plugin's
 * constructor and destructor step the field for that object type. Live() returns a copy, so two
 * snapshots taken at different times can be compared with ==.
 */
#include "model_fixture.h"

#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_stream.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "support/engine_error.h"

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
    // Registration answers an offset, and 0 is a valid one, so only a negative answer counts as
    // failure.
    return registerPlugin(0, kCounterPlugin, Construct<Field>, Destruct<Field>, nullptr) >= 0;
}

}  // namespace

LiveObjects Live() { return g_live; }

RwBool AttachLiveCounters(void) {
    g_live = {};
    return Count<&LiveObjects::frames>(RwFrameRegisterPlugin) &&
           Count<&LiveObjects::geometries>(RwGeometryRegisterPlugin) &&
           Count<&LiveObjects::materials>(RwMaterialRegisterPlugin) &&
           Count<&LiveObjects::atomics>(RwAtomicRegisterPlugin) && Count<&LiveObjects::clumps>(RwClumpRegisterPlugin) &&
           Count<&LiveObjects::lights>(RwLightRegisterPlugin) && Count<&LiveObjects::cameras>(RwCameraRegisterPlugin);
}

void* ReadBytesRaw(const std::vector<uint8_t>& bytes, const std::function<void*(RwStream*)>& read) {
    // The stream wants a mutable pointer. The copy is freed on return, so what read returns must
    // not point into it.
    std::vector<uint8_t> copy = bytes;
    RwStreamMemory mem = {copy.data(), (RwUInt32)copy.size()};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    void* result = read(stream);
    RwStreamClose(stream, nullptr);
    return result;
}
