// The user data of models: the effect tags the scan acts on and the tuning values that
// classes read by key.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "game/level/level_link.h"
#include "game/level/object.h"

// Torches take phases 1, 2, 0, 1, ... in the order they are found.
int32_t g_TorchPhase = 0;

namespace {

// Separators between a key and its number in a model frame's strings.
constexpr const char* ROOT_SEPARATORS = "+-=_ ";
// Atomic frames use the equals sign alone.
constexpr const char* ATOMIC_SEPARATORS = "=";

// Changes the buffer it is given. The cast to unsigned char is needed because tolower is undefined
// for negative char values, which letters beyond ASCII can have.
void LowerInPlace(char* text) {
    for (; *text; ++text)
        *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

// Travels through the atomic walk as its void pointer. The object is null when the scan runs for a
// bare clump; the name is used for coronas alone.
struct ScanContext {
    const char* name;
    OBJECT* object;
};

// Acts on the first non-null string of an atomic's user data.
void ActOnTag(RwAtomic* atomic, RwFrame* frame, char* tag, const ScanContext& context) {
    // Addresses rather than values are handed on, so they hold only as long as the object lives.
    // Both are null for a scan without an object.
    int32_t* visible = context.object ? &context.object->visible : nullptr;
    int32_t* hidden = context.object ? &context.object->hiddenFlag : nullptr;
    // The tests are substring searches and the first match wins, so their order counts:
    // "torch_flame" is taken as a flame. They expect a lower-cased tag, which ScanAtomicCB
    // provides.
    if (std::strstr(tag, "corona")) {
        LevelLinkAddWorldCorona(atomic, tag, visible, context.name);
        Log("Corona found on world atomic");
    } else if (std::strstr(tag, "hydrant")) {
        LevelEmitter emitter;
        emitter.type = EMITTER_TYPE_HYDRANT_SPRAY;
        emitter.attached = 1;
        emitter.matrix = *RwFrameGetWorldMatrix(frame);
        // The spray starts from the ground point probed at the frame's position, while a flame or
        // torch starts at the frame itself.
        emitter.origin = LevelLinkProbeGround(&emitter.matrix.pos);
        emitter.ownerVisible = visible;
        emitter.ownerHidden = hidden;
        LevelLinkAddEmitter(&emitter);
        Log("hydrant found on world atomic");
    } else if (std::strstr(tag, "flame")) {
        LevelEmitter emitter;
        emitter.type = EMITTER_TYPE_FLAME;
        emitter.attached = 1;
        emitter.matrix = *RwFrameGetWorldMatrix(frame);
        emitter.origin = emitter.matrix.pos;
        LevelLinkAddEmitter(&emitter);
        Log("flame found on world atomic");
    } else if (std::strstr(tag, "torch")) {
        LevelEmitter emitter;
        emitter.type = EMITTER_TYPE_TORCH;
        // A torch passes its frame as well as the matrix, and leaves the attached field as the
        // emitter's default.
        emitter.frame = frame;
        emitter.matrix = *RwFrameGetWorldMatrix(frame);
        emitter.origin = emitter.matrix.pos;
        // The counter is advanced before use and is shared by the whole program, so the numbering
        // runs on from one model to the next.
        g_TorchPhase = g_TorchPhase >= 2 ? 0 : g_TorchPhase + 1;
        emitter.phase = g_TorchPhase;
        LevelLinkAddEmitter(&emitter);
        Log("torch found on world atomic..pt=%i", EMITTER_TYPE_TORCH);
    } else {
        LevelLinkAttachNamedEmitters(tag, frame);
    }
}

// Returns the atomic on every path, because a null return would end the walk over the clump's
// remaining atomics.
RwAtomic* ScanAtomicCB(RwAtomic* atomic, void* data) {
    const auto& context = *static_cast<ScanContext*>(data);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (!frame) {
        Log("No Frame");
        return atomic;
    }
    const int count = RwFrameGetNumUserDataArrays(frame);
    if (count <= 0) Log("No User Data Array");
    for (int i = 0; i < count; ++i) {
        RwUserDataArray* array = RwFrameGetUserDataArray(frame, i);
        if (!array) {
            Log("No User Data Array");
            continue;
        }
        if (RwUserDataArrayGetFormat(array) != rwUSERDATASTRING) {
            Log("No String Data");
            continue;
        }
        for (int j = 0; j < array->numElements; ++j) {
            char* tag = const_cast<char*>(RwUserDataArrayGetString(array, j));
            if (!tag) {
                Log("Null Atomic name");
                continue;
            }
            Log("Userdata sting %s", tag);
            // The string inside the model's user data is itself rewritten, so later readers of
            // this frame find it in lower case.
            LowerInPlace(tag);
            ActOnTag(atomic, frame, tag, context);
            // One string per atomic is acted on: the scan ends here even if the tag named nothing
            // known.
            return atomic;
        }
    }
    return atomic;
}

// The number in the first string entry of the frame that holds the key; false when none.
bool FrameValue(RwFrame* frame, const char* mixedKey, const char* separators, float* out) {
    if (!frame) return false;
    // The entries are lower-cased before the search, so the key is too ("AnimSpeed").
    char key[256];
    std::snprintf(key, sizeof(key), "%s", mixedKey);
    LowerInPlace(key);
    const int count = RwFrameGetNumUserDataArrays(frame);
    for (int i = 0; i < count; ++i) {
        RwUserDataArray* array = RwFrameGetUserDataArray(frame, i);
        if (!array || RwUserDataArrayGetFormat(array) != rwUSERDATASTRING) continue;
        for (int j = 0; j < array->numElements; ++j) {
            char* entry = const_cast<char*>(RwUserDataArrayGetString(array, j));
            if (!entry) continue;
            LowerInPlace(entry);
            // With the key "speed" and the entry "speed = 1.5" on a root frame, the space after
            // the key is the separator, the skip passes "= " and strtod reads 1.5. A failure at
            // any step moves on to the next entry.
            const char* found = std::strstr(entry, key);
            if (!found) continue;
            const char* separator = std::strpbrk(found + std::strlen(key), separators);
            if (!separator) continue;
            const char* digit = separator + 1;
            // Reading starts at a digit, so a sign is passed over and a value found here is never
            // negative. GetUserDataByte depends on that.
            while (*digit && !std::isdigit(static_cast<unsigned char>(*digit)))
                ++digit;
            if (!*digit) continue;
            const float value = static_cast<float>(std::strtod(digit, nullptr));
            // A number too large for the value ("1e999") is no number: the default stands.
            if (!std::isfinite(value)) {
                LogError("ERROR::OBJECT:user data \"%s\" holds no usable number", entry);
                continue;
            }
            *out = value;
            return true;
        }
    }
    // The output is left untouched here, so a default the caller stored in it survives.
    return false;
}

struct AtomicValueSearch {
    const char* key;
    float value;
    bool found;
};

// The first atomic that yields a number wins; returning null stops the walk there.
RwAtomic* AtomicValueCB(RwAtomic* atomic, void* data) {
    auto* search = static_cast<AtomicValueSearch*>(data);
    if (FrameValue(RwAtomicGetFrame(atomic), search->key, ATOMIC_SEPARATORS, &search->value)) {
        search->found = true;
        return nullptr;
    }
    return atomic;
}

// Holds its own lower-cased copy of the key, since the caller's string is const.
struct AtomicTagSearch {
    char key[256];
    RwAtomic* found;
};

// Compares the whole first string of the first array, unlike FrameValue, which looks for the key
// anywhere in every string. "head_left" therefore does not match "head".
RwAtomic* AtomicTagCB(RwAtomic* atomic, void* data) {
    auto* search = static_cast<AtomicTagSearch*>(data);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (!frame) {
        Log("No Frame");
        return atomic;
    }
    RwUserDataArray* array = RwFrameGetNumUserDataArrays(frame) > 0 ? RwFrameGetUserDataArray(frame, 0) : nullptr;
    if (!array) {
        Log("No User Data Array");
        return atomic;
    }
    if (RwUserDataArrayGetFormat(array) != rwUSERDATASTRING) {
        Log("No String Data");
        return atomic;
    }
    const char* first = array->numElements > 0 ? RwUserDataArrayGetString(array, 0) : nullptr;
    if (!first) return atomic;
    char lowered[256];
    // Lower-cases a copy, so this search leaves the user data as it was. Both this copy and the
    // key are cut at 255 characters.
    std::snprintf(lowered, sizeof(lowered), "%s", first);
    LowerInPlace(lowered);
    if (std::strcmp(lowered, search->key) == 0) {
        search->found = atomic;
        return nullptr;
    }
    return atomic;
}

}  // namespace

// The context can live on the stack because the walk finishes before this returns.
void ScanModelUserData(RwClump* clump, const char* name, OBJECT* object) {
    if (!clump) return;
    ScanContext context = {name ? name : "", object};
    RwClumpForAllAtomics(clump, ScanAtomicCB, &context);
}

void ScanClumpUserData(RwClump* clump, const char* name) { ScanModelUserData(clump, name, nullptr); }

// The root frame has priority and the atomics are asked only when it gives no number. The
// separators differ too: "speed_3" counts on the root frame but not on an atomic, where "speed=3"
// is needed.
float GetUserDataValue(RwClump* clump, const char* key, float def) {
    if (!clump || !key || !RwClumpGetFrame(clump)) return def;
    float value = def;
    if (FrameValue(RwClumpGetFrame(clump), key, ROOT_SEPARATORS, &value)) return value;
    AtomicValueSearch search = {key, def, false};
    RwClumpForAllAtomics(clump, AtomicValueCB, &search);
    return search.found ? search.value : def;
}

// Uses -1 to tell a missing key from a real value. Values above the range are capped and fractions
// cut: 300 gives 255 and 2.9 gives 2.
uint8_t GetUserDataByte(RwClump* clump, const char* key, uint8_t def) {
    constexpr float BYTE_MAX = 255.0f;
    const float value = GetUserDataValue(clump, key, -1.0f);
    if (value < 0.0f) return def;
    return static_cast<uint8_t>(std::min(value, BYTE_MAX));
}

// Gives the first match in the clump's order, or null when no atomic carries the tag.
RwAtomic* FindAtomicByUserData(RwClump* clump, const char* key) {
    if (!clump || !key) return nullptr;
    AtomicTagSearch search = {};
    std::snprintf(search.key, sizeof(search.key), "%s", key);
    LowerInPlace(search.key);
    RwClumpForAllAtomics(clump, AtomicTagCB, &search);
    return search.found;
}
