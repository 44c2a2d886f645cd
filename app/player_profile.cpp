/*
 * Keeps the player's progress in g_Profile and moves it to and from a fixed 680-byte little-endian
 * record in the Save folder. SaveProfile refreshes g_Profile from the running game, turns it into
 * bytes and replaces the file. ReadProfile goes the other way into a profile of the caller's,
 * checking the record first; ApplyProfile then makes such a profile the current one. ResetProfile
 * supplies the starting values and also runs at the head of each read, so a failed read leaves
 * defaults. The two conversion functions must list the same fields in the same order.
 */
#include "app/player_profile.h"

#include <cstdio>
#include <cstring>

#include "app/game_link.h"
#include "app/log.h"
#include "app/manager.h"
#include "app/save_file.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_bytes.h"
#include "platform/crt/crt.h"
#include "platform/win32/win32.h"

// The current profile: SaveProfile writes it out, while ApplyProfile and ResetProfile with a null
// argument overwrite it.
PlayerProfile g_Profile;

namespace {

// Field-by-field little-endian writer and reader over the 680-byte file image.
class ProfileBytes {
public:
    // The buffer must hold the whole record, since each Put advances the position without knowing
    // the buffer's length.
    explicit ProfileBytes(uint8_t* bytes) : bytes_(bytes) {}
    void Put(const void* data, int n) {
        std::memcpy(bytes_ + at_, data, static_cast<size_t>(n));
        at_ += n;
    }
    void PutU32(uint32_t v) {
        WriteU32(bytes_ + at_, v);
        at_ += 4;
    }
    // The cast keeps the bit pattern, so -1 is stored as four FF bytes and GetI32 turns them back
    // into -1.
    void PutI32(int32_t v) { PutU32(static_cast<uint32_t>(v)); }
    void PutF32(float v) {
        WriteF32(bytes_ + at_, v);
        at_ += 4;
    }
    void PutI32s(const int32_t* v, int n) {
        for (int i = 0; i < n; ++i)
            PutI32(v[i]);
    }
    int At() const { return at_; }

private:
    uint8_t* bytes_;
    int at_ = 0;
};

// The mirror of ProfileBytes: each Get must take the same width as the Put at that place, or every
// later field is read from the wrong offset.
class ProfileReader {
public:
    explicit ProfileReader(const uint8_t* bytes) : bytes_(bytes) {}
    void Get(void* data, int n) {
        std::memcpy(data, bytes_ + at_, static_cast<size_t>(n));
        at_ += n;
    }
    uint32_t GetU32() {
        const uint32_t v = ReadU32(bytes_ + at_);
        at_ += 4;
        return v;
    }
    int32_t GetI32() { return static_cast<int32_t>(GetU32()); }
    float GetF32() {
        const float v = ReadF32(bytes_ + at_);
        at_ += 4;
        return v;
    }
    void GetI32s(int32_t* v, int n) {
        for (int i = 0; i < n; ++i)
            v[i] = GetI32();
    }

private:
    const uint8_t* bytes_;
    int at_ = 0;
};

const char* SaveFolder() { return g_Manager ? g_Manager->saveFolder : ""; }

// A profile file is one record; anything near this size is not one.
constexpr DWORD kMaxProfileFileSize = 65536;
constexpr int32_t kMaxLives = 999;
// Matches the 32 entries of the slot arrays in the profile, so the highest valid weapon slot is
// 31.
constexpr int32_t kWeaponSlots = 32;
constexpr int32_t kLastSavePoint = 21;

// Brings a field read from a file into its range, with a logged error when it was out.
void Clamp(int32_t* value, int32_t low, int32_t high, const char* field, const char* path) {
    // A value in range passes without a log line. Otherwise the old value is logged before it is
    // replaced: lives of -5 become 0, and 1200 become 999.
    if (*value >= low && *value <= high) return;
    LogError("ERROR::PROFILE:%s has %s %d, out of %d..%d", path, field, *value, low, high);
    *value = *value < low ? low : high;
}

// A profile name becomes a file name in the Save folder: it must not lead out of it.
bool SafeProfileName(const char* name) { return !std::strpbrk(name, "\\/:") && !std::strstr(name, ".."); }

}  // namespace

// Writing field by field keeps the file layout independent of how the compiler lays out the
// struct. A new, moved or resized field changes the format and needs the same change in
// ProfileFromBytes.
void ProfileToBytes(const PlayerProfile* p, uint8_t* bytes) {
    ProfileBytes out(bytes);
    out.Put(p->name, 9);
    out.Put(p->padding0, 3);
    // The 9 name bytes and 3 padding bytes put this field at offset 12.
    out.PutI32(p->savePoint);
    out.PutI32(p->highestSavePoint);
    out.PutI32(p->difficulty);
    out.PutI32(p->lives);
    out.PutI32(p->citizensKilled);
    out.PutI32(p->mutantsKilled);
    out.PutI32(p->weaponSlot);
    out.PutF32(p->drunkenness);
    out.PutF32(p->health);
    // Seven integers and two floats after offset 12 bring the arrays to offset 48; four arrays of
    // 32 four-byte values take 512 bytes and end at 560.
    out.PutI32s(p->slotValue1, 32);
    out.PutI32s(p->slotValue2, 32);
    out.PutI32s(p->slotValue3, 32);
    out.PutI32s(p->keysFound, 32);
    out.PutI32(p->hasLighter);
    out.PutI32(p->catapultFound);
    out.PutI32(p->winchFound);
    out.PutI32(p->blood);
    out.PutI32(p->reticle);
    out.PutI32(p->truckMovedA);
    out.PutI32(p->truckMovedB);
    out.PutI32(p->returnedToTown);
    out.PutI32(p->moonshine);
    out.PutI32(p->savedMoonshine);
    out.PutF32(p->savedDrunkenness);
    out.PutI32s(p->mapFound, 5);
    out.PutI32s(p->quipFlags, PROFILE_QUIP_WORDS);
    out.PutI32(p->modeValue28C);
    out.PutI32(p->modeValue290);
    out.PutI32(p->modeValue294);
    out.PutI32(p->mansionVisited);
    out.PutI32(p->returnSavePoint);
    // The last 8 of the 680 bytes start here, at offset 672: two single bytes, two of padding and
    // the four of the magic.
    out.Put(&p->random2A0, 1);
    out.Put(&p->random2A1, 1);
    out.Put(p->padding1, 2);
    out.PutU32(p->magic);
}

// Only converts: the magic and the ranges are left to ReadProfile, which checks them before the
// values reach its caller.
void ProfileFromBytes(PlayerProfile* p, const uint8_t* bytes) {
    ProfileReader in(bytes);
    in.Get(p->name, 9);
    p->name[8] = '\0';  // a name without its terminator must not run into the next field
    in.Get(p->padding0, 3);
    p->savePoint = in.GetI32();
    p->highestSavePoint = in.GetI32();
    p->difficulty = in.GetI32();
    p->lives = in.GetI32();
    p->citizensKilled = in.GetI32();
    p->mutantsKilled = in.GetI32();
    p->weaponSlot = in.GetI32();
    p->drunkenness = in.GetF32();
    p->health = in.GetF32();
    in.GetI32s(p->slotValue1, 32);
    in.GetI32s(p->slotValue2, 32);
    in.GetI32s(p->slotValue3, 32);
    in.GetI32s(p->keysFound, 32);
    p->hasLighter = in.GetI32();
    p->catapultFound = in.GetI32();
    p->winchFound = in.GetI32();
    p->blood = in.GetI32();
    p->reticle = in.GetI32();
    p->truckMovedA = in.GetI32();
    p->truckMovedB = in.GetI32();
    p->returnedToTown = in.GetI32();
    p->moonshine = in.GetI32();
    p->savedMoonshine = in.GetI32();
    p->savedDrunkenness = in.GetF32();
    in.GetI32s(p->mapFound, 5);
    in.GetI32s(p->quipFlags, PROFILE_QUIP_WORDS);
    p->modeValue28C = in.GetI32();
    p->modeValue290 = in.GetI32();
    p->modeValue294 = in.GetI32();
    p->mansionVisited = in.GetI32();
    p->returnSavePoint = in.GetI32();
    in.Get(&p->random2A0, 1);
    in.Get(&p->random2A1, 1);
    in.Get(p->padding1, 2);
    p->magic = in.GetU32();
}

// A null argument means the current profile, and only then are the loop steps logged.
int ResetProfile(PlayerProfile* p) {
    const bool current = p == nullptr;
    if (current) p = &g_Profile;
    std::memset(p->name, 0, sizeof(p->name));
    p->savePoint = 0;
    p->highestSavePoint = 0;
    p->difficulty = 2;
    p->lives = 3;
    p->citizensKilled = 0;
    p->mutantsKilled = 0;
    p->weaponSlot = 0;
    p->drunkenness = 50.0f;
    p->health = 30.0f;
    for (int i = 0; i < 32; ++i) {
        if (current) Log("profile #1 i=%i", i);
        p->slotValue1[i] = 0;
        p->slotValue2[i] = 0;
        p->slotValue3[i] = 0;
        p->keysFound[i] = 0;
    }
    // These entries are set after the loop because it zeroes all 32. ApplyProfile forces entry 0
    // to 1 as well.
    p->slotValue1[0] = 1;
    p->slotValue1[16] = 1;
    p->slotValue2[16] = 100;
    p->slotValue3[16] = 99;
    p->hasLighter = 0;
    p->catapultFound = 0;
    p->winchFound = 0;
    p->blood = 1;
    p->reticle = 1;
    p->truckMovedA = 0;
    p->truckMovedB = 0;
    p->returnedToTown = 0;
    p->moonshine = 2;
    // The saved pair starts equal to moonshine and drunkenness, 2 and 50; SaveProfile brings them
    // level again when live state was copied.
    p->savedMoonshine = 2;
    p->savedDrunkenness = 50.0f;
    std::memset(p->mapFound, 0, sizeof(p->mapFound));
    std::memset(p->quipFlags, 0, sizeof(p->quipFlags));
    p->modeValue28C = 1;
    p->modeValue290 = 1;
    p->modeValue294 = 0;
    p->mansionVisited = 0;
    p->returnSavePoint = 15;
    // Set here so that a profile that was only reset and then saved is accepted by ReadProfile.
    p->magic = kProfileMagic;
    // Each reset draws two numbers from the random sequence, so ReadProfile advances it even when
    // the file turns out to be missing.
    p->random2A0 = static_cast<uint8_t>(crt_rand() % 10);
    // A draw of 2 picks -1, which leaves random2A1 at its previous value; the other draws store
    // 11, 12, 14 or 15.
    static const int kSecondRandom[5] = {11, 12, -1, 14, 15};
    int pick = kSecondRandom[crt_rand() % 5];
    if (pick >= 0) p->random2A1 = static_cast<uint8_t>(pick);
    if (g_SoundSystem) g_SoundSystem->PrepareRadio();
    return 1;
}

// Returns 0 for a refused name or a failed write. By then g_Profile has already taken over the
// live state.
int SaveProfile() {
    Log("Saving Profile");
    // The hook is optional. Without it, or when it returns 0, the profile is saved as it stands
    // and the saved pair keeps its values.
    if (g_GameLink.copyLiveState && g_GameLink.copyLiveState(&g_Profile)) {
        g_Profile.savedMoonshine = g_Profile.moonshine;
        g_Profile.savedDrunkenness = g_Profile.drunkenness;
    }
    // The highest save point only rises: reaching 7 after 5 stores 7, and going back to 3 leaves
    // it at 7.
    if (g_Profile.savePoint > g_Profile.highestSavePoint) g_Profile.highestSavePoint = g_Profile.savePoint;
    // The name is terminated first because the check and the path below read it as a string.
    g_Profile.name[sizeof(g_Profile.name) - 1] = '\0';
    if (!SafeProfileName(g_Profile.name)) {
        LogError("ERROR::PROFILE:Bad profile name %s", g_Profile.name);
        return 0;
    }
    char path[600];
    std::snprintf(path, sizeof(path), "%s\\%s.pqd", SaveFolder(), g_Profile.name);
    Log("Profile file %s", path);

    // Stale temporaries of earlier interrupted saves of this profile go first.
    RemoveStaleSaveTemporaries(path);
    Log("Writing Profile");
    uint8_t bytes[kProfileFileSize];
    ProfileToBytes(&g_Profile, bytes);
    Log("Checking Bytes");
    // The record replaces the file only once it is whole: a crash or a full disk never
    // costs the previous save.
    if (!SaveFileAtomically(path, bytes, kProfileFileSize)) return 0;
    Log("Profile Saved");
    return 1;
}

// Takes the file name with its extension, whereas SaveProfile adds ".pqd" itself. Apart from a
// null p, every failure returns 0 with the caller's profile at its reset values.
int ReadProfile(PlayerProfile* p, const char* fileName) {
    if (!p) return 0;
    ResetProfile(p);
    Log("Loading Profile");
    char path[600];
    std::snprintf(path, sizeof(path), "%s\\%s", SaveFolder(), fileName ? fileName : "");
    // A share mode of 0 makes the open fail while another handle to the file is in use, and keeps
    // others out until it is closed.
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A missing file or folder is an ordinary result and returns 0 without an error line;
        // other causes are logged.
        if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
            LogError("ERROR::PROFILE:Could not read %s", path);
        return 0;
    }
    const DWORD size = GetFileSize(file, nullptr);
    if (size == INVALID_FILE_SIZE || size > kMaxProfileFileSize) {
        CloseHandle(file);
        LogError("ERROR::PROFILE:%s is not a profile", path);
        return 0;
    }
    uint8_t bytes[kProfileFileSize];
    DWORD got = 0;
    // Only the first 680 bytes are read, so a longer file up to the size limit is accepted and its
    // tail ignored.
    BOOL ok = ReadFile(file, bytes, kProfileFileSize, &got, nullptr);
    // Closed before the checks, so none of the returns below has to release the handle.
    CloseHandle(file);
    // A short or damaged record is refused and never reaches the caller's profile.
    if (!ok || got != kProfileFileSize) {
        LogError("ERROR::PROFILE:%s is too short (%u bytes)", path, static_cast<unsigned>(got));
        return 0;
    }
    // The record is decoded into a local, so a wrong magic leaves the caller's profile at its
    // defaults.
    PlayerProfile read;
    ProfileFromBytes(&read, bytes);
    if (read.magic != kProfileMagic) {
        LogError("ERROR::PROFILE:%s is not a profile", path);
        return 0;
    }
    // Later code indexes tables with these.
    Clamp(&read.difficulty, 0, 3, "difficulty", path);
    Clamp(&read.lives, 0, kMaxLives, "lives", path);
    // Brought into 0 to 31: a stored 40 becomes 31 and is logged, and the rest of the profile is
    // still used.
    Clamp(&read.weaponSlot, 0, kWeaponSlots - 1, "weapon slot", path);
    Clamp(&read.savePoint, 0, kLastSavePoint, "save point", path);
    Clamp(&read.highestSavePoint, 0, kLastSavePoint, "highest save point", path);
    *p = read;
    return 1;
}

// Builds the result in a copy and assigns it in one step, so p may also point to g_Profile itself.
void ApplyProfile(const PlayerProfile* p) {
    if (!p) return;
    // Every field but the padding; the name as a terminated string.
    PlayerProfile copy = *p;
    // The padding already in g_Profile is kept, so these bytes do not come from the profile being
    // applied.
    std::memcpy(copy.padding0, g_Profile.padding0, sizeof(copy.padding0));
    std::memcpy(copy.padding1, g_Profile.padding1, sizeof(copy.padding1));
    // Clearing first leaves no old characters behind the terminator: "Bob" gives three letters and
    // six zero bytes. At most 8 characters are copied, so the ninth byte stays zero.
    std::memset(copy.name, 0, sizeof(copy.name));
    std::memcpy(copy.name, p->name, strnlen(p->name, sizeof(copy.name) - 1));
    g_Profile = copy;
    // Entry 0 is forced to 1 whatever the applied profile holds, as ResetProfile does.
    g_Profile.slotValue1[0] = 1;
}
