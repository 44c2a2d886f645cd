// Feeds outside bytes to the frame-list, camera and matrix chunk readers. The first
// byte chooses the reader; the rest is the stream, starting at the object's chunk header.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "fuzz_engine.h"

namespace {

bool StartEngine() {
    RwDevice record = {};
    record.zBufferFar = 1.0f;
    return fuzz::StartOnLifecycleDevice(record, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartEngine();
    if (!started || size < 1 || size > 1 << 20) return 0;
    RwStreamMemory mem = {const_cast<RwUInt8*>(data + 1), static_cast<RwUInt32>(size - 1)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (!stream) return 0;
    switch (data[0] % 3) {
    case 0: {
        RwFrameList list;
        if (RwStreamFindChunk(stream, rwCHUNKFRAMELIST, nullptr, nullptr) && RwFrameListStreamRead(stream, &list)) {
            RwFrameSyncDirty();
            // Roots are picked out before any frame is freed; their children go with them.
            for (int32_t i = 0; i < list.numFrames; ++i)
                if (RwFrameGetParent(list.frames[i])) list.frames[i] = nullptr;
            for (int32_t i = 0; i < list.numFrames; ++i)
                if (list.frames[i]) RwFrameDestroyHierarchy(list.frames[i]);
            RwFrameListDeinitialize(&list);
        }
        break;
    }
    case 1:
        if (RwStreamFindChunk(stream, rwCHUNKCAMERA, nullptr, nullptr))
            if (RwCamera* camera = RwCameraStreamRead(stream)) RwCameraDestroy(camera);
        break;
    default: {
        RwMatrix m;
        std::memset(&m, 0, sizeof(m));
        if (RwStreamFindChunk(stream, rwCHUNKMATRIX, nullptr, nullptr)) RwMatrixStreamRead(stream, &m);
        break;
    }
    }
    RwStreamClose(stream, nullptr);
    RwFrameSyncDirty();
    RwError err;
    RwErrorGet(&err);
    return 0;
}
