// Fuzz target: opening a video, decoding its first frames and copying them out in every
// surface layout.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "platform/bink/bink.h"

// Each input overwrites one scratch file, which is then opened by its path; contents that do not
// open end the run there, and a video that does open is closed before returning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string host = fuzz::ScratchHost("video");
    fuzz::WriteFile(host, data, size);
    HBINK bink = BinkOpen(host.c_str(), BINKPRELOADALL);
    if (!bink) return 0;
    BINKSUMMARY summary;
    BinkGetSummary(bink, &summary);
    static const uint32_t kSurfaces[] = {BINKSURFACE32, BINKSURFACE4444, BINKSURFACE5551, BINKSURFACE555,
                                         BINKSURFACE565};
    // 64 * 4 bytes a row by 48 rows, 12288 in all; the copies pass the same pitch and height.
    std::vector<uint8_t> surface(64 * 4 * 48);
    for (uint32_t i = 0; i < 4 && i < bink->Frames; ++i) {
        BinkDoFrame(bink);
        BinkCopyToBuffer(bink, surface.data(), 64 * 4, 48, i, i, kSurfaces[i % 5] | BINKCOPYALL);
        BinkNextFrame(bink);
    }
    BinkClose(bink);
    return 0;
}
