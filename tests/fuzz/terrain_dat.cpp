// Fuzz target: a level's flora cache "Terrain.dat". Each input is written as the file of a
// small map; the grid is filled from it only when the file is the cells alone or the cells
// followed by the name of this very map, and every cell of a filled grid can be looked up.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "game/level/props/flora.h"

namespace {

constexpr size_t kMaxInput = 65536;
constexpr int32_t kSide = 8;
constexpr size_t kCellBytes = kSide * kSide * sizeof(TerrainCell);
constexpr size_t kTrailerBytes = 20;

void Check(bool ok) {
    if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const std::string folderHost = fuzz::ScratchHost("terrain");
    static const std::string folder = fuzz::ScratchWindows("terrain") + "\\";
    static const bool made = mkdir(folderHost.c_str(), 0700) == 0 || true;
    (void)made;
    fuzz::WriteFile(folderHost + "/Terrain.dat", data, size);
    FLORA flora(nullptr);
    flora.cellsX = flora.cellsZ = kSide;
    flora.mapWidthX = flora.mapWidthZ = static_cast<float>(kSide);
    flora.mapOriginX = -4.0f;
    flora.mapOriginZ = 2.0f;
    Check(flora.AllocateCells() == 1);
    const int32_t loaded = flora.LoadTerrain(folder.c_str());
    Check(!loaded || size == kCellBytes || size == kCellBytes + kTrailerBytes);
    if (loaded)
        for (int32_t z = 0; z < kSide; ++z)
            for (int32_t x = 0; x < kSide; ++x)
                Check(flora.CellAt(x - 4, z + 2) != nullptr);
    Check(flora.CellAt(-5, 2) == nullptr && flora.CellAt(4, 2) == nullptr);
    return 0;
}
