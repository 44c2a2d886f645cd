// Fuzz target: the spline reader, then evaluation of what it read, on arbitrary payloads.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/rw_error.h"
#include "engine/world/plugins/rw_spline.h"
#include "fuzz_engine.h"

namespace {

void AttachSpline() {
    if (!RwSplinePluginAttach()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Start-up runs once per process and is given the callback that attaches the spline plugin. A
    // failed start aborts, because returning quietly would let every input pass untested.
    static const bool started = fuzz::StartOnLifecycleDevice(RwDevice{}, 0x10000, AttachSpline);
    if (!started) abort();
    RwStreamMemory mem = {const_cast<RwUInt8*>(data), static_cast<RwUInt32>(size)};
    RwStream* stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &mem);
    if (!stream) return 0;
    if (RwSpline* spline = RwSplineStreamRead(stream)) {
        RwMatrix m;
        const RwV3d up = {0, 1, 0};
        // -2.5 and 1.7 lie outside 0 to 1, so evaluation also meets times before the start and
        // past the end.
        for (float t : {0.0f, 0.3f, 1.0f, 1.7f, -2.5f})
            RwSplineEvaluateMatrix(spline, rwSPLINEPATHNICEENDS, t, &up, &m);
        // This call also covers a missing up vector.
        RwSplineEvaluateMatrix(spline, rwSPLINEPATHSMOOTH, 0.5f, nullptr, &m);
        RwSplineDestroy(spline);
    }
    RwStreamClose(stream, nullptr);
    RwError err;
    RwErrorGet(&err);
    return 0;
}
