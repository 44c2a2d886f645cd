// Fuzz target: the PNG reader on arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "engine/core/rw_error.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_png.h"
#include "fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = fuzz::Setup();
    fuzz::WriteScratch(data, size);
    if (RwImage* image = RwImageReadPNG(path.c_str())) RwImageDestroy(image);
    RwError err;
    RwErrorGet(&err);
    return 0;
}
