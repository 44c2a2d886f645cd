// Fuzz target: the game's reading of the strings in a model's user data. Each input is cut
// at its line ends into strings; the first line's strings tag the clump's root frame, the
// next lines' those of two atomics' frames ("|" separates the strings of one frame). The
// tuning values are read by key, the atomics found by tag, the frames by name and the
// effect scan run; every value found is a finite number that is never negative.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game_plugins.h"
#include "game/level/object.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr int kAtomics = 2;
const char* const kKeys[] = {"AnimSpeed", "mass", "red", "lod0", "Floor1", "x"};
const char* const kTags[] = {"fluid", "root", "lod1"};

void Check(bool ok) {
    if (!ok) abort();
}

std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t end = text.find(at, from);
        parts.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos) return parts;
        from = end + 1;
    }
}

void Tag(RwFrame* frame, const std::string& line) {
    if (line.empty()) return;
    const std::vector<std::string> strings = Split(line, '|');
    const RwInt32 at = RwFrameAddUserDataArray(frame, "name", rwUSERDATASTRING, static_cast<RwInt32>(strings.size()));
    if (at < 0) return;
    RwUserDataArray* array = RwFrameGetUserDataArray(frame, at);
    for (size_t i = 0; i < strings.size(); ++i)
        RwUserDataArraySetString(array, static_cast<RwInt32>(i), strings[i].c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const bool started = [] {
        if (!fuzz::StartGameEngine()) abort();
        return true;
    }();
    (void)started;
    // The strings end at a zero byte as the model file's do.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = Split(text.substr(0, text.find('\0')), '\n');
    RwClump* clump = RwClumpCreate();
    RwFrame* root = RwFrameCreate();
    Check(clump && root);
    RwClumpSetFrame(clump, root);
    Tag(root, lines[0]);
    for (int i = 0; i < kAtomics; ++i) {
        RwFrame* frame = RwFrameCreate();
        RwAtomic* atomic = RwAtomicCreate();
        Check(frame && atomic);
        RwFrameAddChild(root, frame);
        RwAtomicSetFrame(atomic, frame);
        RwClumpAddAtomic(clump, atomic);
        if (static_cast<size_t>(i) + 1 < lines.size()) Tag(frame, lines[static_cast<size_t>(i) + 1]);
    }
    for (const char* key : kKeys) {
        const float value = GetUserDataValue(clump, key, -1.0f);
        Check(std::isfinite(value) && (value >= 0.0f || value == -1.0f));
        GetUserDataByte(clump, key, 0);
    }
    for (const char* tag : kTags)
        FindAtomicByUserData(clump, tag);
    ScanClumpUserData(clump, "fuzz");
    RwClumpDestroy(clump);
    return 0;
}
