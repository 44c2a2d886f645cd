// Shared set-up of the fuzz targets. The image readers: an engine started on a device
// that accepts every request, the Win32 file system mounted as "C", and one scratch file
// that each input is written to. The stream readers: an engine started on a device that
// answers only the lifecycle requests.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/rw_device.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_file_system.h"

namespace fuzz {

inline RwDevice* Device();
// Answers every request; the register request copies the device record.
inline RwBool AcceptAll(RwInt32 request, void* out, void*, RwInt32) {
    if (request == rwDEVICESYSTEMREGISTER) *static_cast<RwDevice*>(out) = *Device();
    return TRUE;
}
inline RwDevice* Device() {
    static RwDevice device = {1.0f, AcceptAll, 0.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
    return &device;
}

// Starts the engine once and returns the engine path of the scratch file.
inline const std::string& Setup() {
    static std::string enginePath;
    if (!enginePath.empty()) return enginePath;
    const RwEngineDriver driver = {Device, nullptr};
    RwEngineSetDriver(&driver);
    static int display = 1;
    if (!RwEngineInit(nullptr, 0, 0x10000) || !RwEngineOpen(&display) || !RwEngineStart()) abort();
    if (!RwFileSystemManagerOpen(2)) abort();
    RwFileSystem* fs = RwWinFileSystemCreate(4, "C:", "C");
    if (!fs || !RwFileSystemManagerRegister(fs)) abort();
    RwFileSystemManagerSetDefault(fs);
    static std::string host = "/tmp/bw-fuzz-" + std::to_string(getpid());
    enginePath = "C:";
    for (char c : host)
        enginePath += c == '/' ? '\\' : c;
    return enginePath;
}

// The device record of the stream-reader targets; the register request copies it.
inline RwDevice& LifecycleDevice() {
    static RwDevice device;
    return device;
}
inline RwDevice* GetLifecycleDevice() { return &LifecycleDevice(); }
// Answers the register, open, close, start, stop and standards requests; refuses the rest.
inline RwBool LifecycleOnly(RwInt32 request, void* out, void*, RwInt32) {
    switch (request) {
    case rwDEVICESYSTEMREGISTER: std::memcpy(out, &LifecycleDevice(), sizeof(RwDevice)); return TRUE;
    case rwDEVICESYSTEMOPEN:
    case rwDEVICESYSTEMCLOSE:
    case rwDEVICESYSTEMSTART:
    case rwDEVICESYSTEMSTOP:
    case rwDEVICESYSTEMSTANDARDS: return TRUE;
    default: return FALSE;
    }
}

// Starts the engine on the lifecycle device, whose record is `record` with the system
// function replaced. beforeOpen, when given, runs between init and open (plugins are
// registered there).
inline bool StartOnLifecycleDevice(const RwDevice& record, RwUInt32 initFlags, void (*beforeOpen)() = nullptr) {
    LifecycleDevice() = record;
    LifecycleDevice().fpSystem = LifecycleOnly;
    const RwEngineDriver driver = {GetLifecycleDevice, nullptr};
    RwEngineSetDriver(&driver);
    static int display = 1;
    if (!RwEngineInit(nullptr, 0, initFlags)) return false;
    if (beforeOpen) beforeOpen();
    return RwEngineOpen(&display) && RwEngineStart();
}

inline void WriteScratch(const uint8_t* data, size_t size) {
    const std::string host = "/tmp/bw-fuzz-" + std::to_string(getpid());
    FILE* f = fopen(host.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

}  // namespace fuzz
