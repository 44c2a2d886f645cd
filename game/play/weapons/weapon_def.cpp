#include "game/play/weapons/weapon_def.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/log.h"
#include "app/manager.h"
#include "app/ui/image_2d.h"
#include "engine/core/rw_texture.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "game/effects/particle_setup.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/projectile.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/crt/crt.h"
#include "platform/win32/win32.h"
#include "platform/win32/win32_profile.h"

WeaponDef g_WeaponDefs[WEAPON_COUNT];
int32_t g_InfiniteSupplies = 0;
RwClump* g_ProjectileModels[PROJECTILE_MODEL_COUNT];
RwClump* g_LandedPorkChop = nullptr;
ObjectArray g_ExplodedObjects{6};
RwTexture* g_GadgetScreenTexture = nullptr;
RwMaterial* g_GadgetScreenMaterial = nullptr;

namespace {

// Every key is read through a buffer of this size; a longer name is cut to 31 characters.
constexpr DWORD WEAPON_VALUE_SIZE = 32;
// Large enough to tell that a name was longer than the row holds.
constexpr DWORD WEAPON_NAME_PROBE_SIZE = 256;

void WeaponsPath(char* path, size_t size) {
    std::snprintf(path, size, "%s\\Weapons\\weapons.dat", g_Manager ? g_Manager->modelsFolder : ".");
}

struct WeaponReader {
    const char* section;
    const char* path;

    void Text(const char* key, const char* def, char* out, DWORD size) const {
        GetPrivateProfileStringA(section, key, def, out, size, path);
    }
    int32_t Int(const char* key, const char* def) const {
        char text[WEAPON_VALUE_SIZE];
        Text(key, def, text, sizeof(text));
        return crt_atoi(text);
    }
    float Float(const char* key, const char* def) const {
        char text[WEAPON_VALUE_SIZE];
        Text(key, def, text, sizeof(text));
        return static_cast<float>(crt_atof(text));
    }
};

// A value the weapon code cannot work with is raised to the least it can, and logged.
void ClampInt(int32_t type, const char* key, int32_t* value, int32_t least) {
    if (*value >= least) return;
    Log("LoadWeapons: Weapon%i %s %i raised to %i", type, key, *value, least);
    *value = least;
}
void ClampFloat(int32_t type, const char* key, float* value) {
    if (*value >= 0.0f) return;
    Log("LoadWeapons: Weapon%i %s %.2f raised to 0", type, key, static_cast<double>(*value));
    *value = 0.0f;
}

// The whole of weapons.dat is read once before its rows to tell a sound file from one that
// is missing, cut short or garbled; a larger file than this is not a weapon table.
constexpr DWORD WEAPON_FILE_MAX = 1u << 20;

// Keys whose values are numbers; "Name" and keys the table does not know take any text.
constexpr const char* WEAPON_NUMBER_KEYS[] = {
    "NumClips",        "AmmoPerClip",   "HasTracer",    "FireSpeed",    "ReloadSpeed",    "AnimFireSpeed",
    "AnimReloadSpeed", "AnimIdleSpeed", "BreatheSpeed", "EjectSpeed",   "ShootDistance",  "MuzFire",
    "MuzSmoke",        "Spark",         "TracerWidth",  "TracerLength", "ExplosionScale", "AoEType",
    "AoESize",         "Damage",        "Force"};

bool SameKey(const char* a, size_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsNumberKey(const char* key, size_t length) {
    for (const char* known : WEAPON_NUMBER_KEYS)
        if (SameKey(key, length, known)) return true;
    return false;
}

// A number as the C conversions read it: optional sign, then a digit or a point and a digit.
bool StartsWithNumber(const char* text, const char* end) {
    while (text < end && (*text == ' ' || *text == '\t'))
        ++text;
    if (text < end && (*text == '-' || *text == '+')) ++text;
    if (text < end && *text == '.') ++text;
    return text < end && std::isdigit(static_cast<unsigned char>(*text));
}

// Checks one line; false with the reason written when it is neither blank, a comment, a
// section header nor a key with a value (a number where the key wants one).
bool WeaponLineSound(const char* line, const char* end, int32_t* weaponSections, char* why, size_t whySize,
                     int32_t lineNumber) {
    while (line < end && (*line == ' ' || *line == '\t'))
        ++line;
    while (end > line && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        --end;
    if (line == end || *line == ';' || *line == '#') return true;
    if (*line == '[') {
        if (end[-1] != ']' || end - line < 3) {
            std::snprintf(why, whySize, "line %i: a section header without its end", lineNumber);
            return false;
        }
        int32_t type = -1;
        char tail = 0;
        const std::string name(line + 1, static_cast<size_t>(end - line - 2));
        if (std::sscanf(name.c_str(), "Weapon%d%c", &type, &tail) == 1 && type >= 0 && type < WEAPON_COUNT)
            ++*weaponSections;
        return true;
    }
    const char* equals = static_cast<const char*>(std::memchr(line, '=', static_cast<size_t>(end - line)));
    if (!equals || equals == line) {
        std::snprintf(why, whySize, "line %i: neither a section nor a key with a value", lineNumber);
        return false;
    }
    const char* keyEnd = equals;
    while (keyEnd > line && (keyEnd[-1] == ' ' || keyEnd[-1] == '\t'))
        --keyEnd;
    if (IsNumberKey(line, static_cast<size_t>(keyEnd - line)) && !StartsWithNumber(equals + 1, end)) {
        std::snprintf(why, whySize, "line %i: %.*s is not a number", lineNumber, static_cast<int>(keyEnd - line), line);
        return false;
    }
    return true;
}

// True when the file can be read and reads as a weapon table; otherwise the reason.
bool WeaponsFileSound(const char* path, char* why, size_t whySize) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::snprintf(why, whySize, "missing");
        return false;
    }
    const DWORD size = GetFileSize(file, nullptr);
    std::string text;
    bool read = size != INVALID_FILE_SIZE && size <= WEAPON_FILE_MAX;
    if (read) {
        text.resize(size);
        DWORD got = 0;
        read = size == 0 || (ReadFile(file, text.data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(file);
    if (!read) {
        std::snprintf(why, whySize, "unreadable");
        return false;
    }
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            std::snprintf(why, whySize, "not text");
            return false;
        }
    }
    int32_t weaponSections = 0;
    int32_t lineNumber = 1;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!lineEnd) lineEnd = end;
        if (!WeaponLineSound(at, lineEnd, &weaponSections, why, whySize, lineNumber)) return false;
        at = lineEnd + (lineEnd < end ? 1 : 0);
        ++lineNumber;
    }
    if (weaponSections == 0) {
        std::snprintf(why, whySize, "no weapon section");
        return false;
    }
    return true;
}

void FreeRowImages(WeaponDef* row) {
    DestroyImage2D(row->targetImage);
    DestroyImage2D(row->targetLockedImage);
    row->targetImage = nullptr;
    row->targetLockedImage = nullptr;
}

void ReadRow(int32_t type, const char* path) {
    WeaponDef* row = &g_WeaponDefs[type];
    char section[32];
    std::snprintf(section, sizeof(section), "Weapon%i", type);
    const WeaponReader in{section, path};

    char name[WEAPON_NAME_PROBE_SIZE];
    in.Text("Name", section, name, sizeof(name));
    if (std::strlen(name) >= static_cast<size_t>(WEAPON_NAME_SIZE)) {
        Log("LoadWeapons: Weapon%i name cut to %i characters", type, WEAPON_NAME_SIZE - 1);
        name[WEAPON_NAME_SIZE - 1] = '\0';
    }
    for (char* c = name; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    std::memcpy(row->Name, name, std::strlen(name) + 1);

    row->NumClips = in.Int("NumClips", "20");
    row->AmmoPerClip = in.Int("AmmoPerClip", "20");
    row->HasTracer = in.Int("HasTracer", "1");
    row->FireSpeed = in.Float("FireSpeed", "1.0");
    row->ReloadSpeed = in.Float("ReloadSpeed", "1.0");
    row->AnimFireSpeed = in.Float("AnimFireSpeed", "1.0");
    row->AnimReloadSpeed = in.Float("AnimReloadSpeed", "1.0");
    row->AnimIdleSpeed = in.Float("AnimIdleSpeed", "1.0");
    row->BreatheSpeed = in.Float("BreatheSpeed", "1.0");
    row->EjectSpeed = in.Float("EjectSpeed", "1.0");
    row->ShootDistance = in.Float("ShootDistance", "100.0");
    row->MuzFire = in.Float("MuzFire", "1.0");
    row->MuzSmoke = in.Float("MuzSmoke", "1.0");
    row->Spark = in.Float("Spark", "1.0");
    row->TracerWidth = in.Float("TracerWidth", "1.0");
    row->TracerLength = in.Float("TracerLength", "1.0");
    row->ExplosionScale = in.Float("ExplosionScale", "1.0");
    row->AoEType = in.Int("AoEType", "1");
    row->AoESize = in.Float("AoESize", "1.0");
    row->Damage = static_cast<float>(in.Int("Damage", "2"));
    row->Force = static_cast<float>(in.Int("Force", "10")) * 0.5f;

    // A clip below one round would reload every frame; negative counts and sizes mean
    // nothing to the weapon code.
    ClampInt(type, "AmmoPerClip", &row->AmmoPerClip, 1);
    ClampInt(type, "NumClips", &row->NumClips, 0);
    ClampFloat(type, "AoESize", &row->AoESize);
    ClampFloat(type, "ShootDistance", &row->ShootDistance);

    // Images a load before this one left are freed first, so none is lost.
    FreeRowImages(row);
    // The cross-hairs "Target%i" and "TargetLocked%i" of the textures' Interface folder.
    SetEffectImagePath("Interface");
    char image[64];
    std::snprintf(image, sizeof(image), "Target%i", type);
    row->targetImage = CreateImage2D(image);
    std::snprintf(image, sizeof(image), "TargetLocked%i", type);
    row->targetLockedImage = CreateImage2D(image);
}

}  // namespace

WeaponDef* WeaponDefAt(int32_t type) {
    if (type < 0) type = 0;
    if (type >= WEAPON_COUNT) type = WEAPON_COUNT - 1;
    return &g_WeaponDefs[type];
}

int32_t LoadWeapons() {
    // The previous scene's DestroyWeapons destroyed what these held.
    for (RwClump*& model : g_ProjectileModels)
        model = nullptr;
    g_LandedPorkChop = nullptr;
    char path[1024];
    WeaponsPath(path, sizeof(path));
    char why[128];
    if (!WeaponsFileSound(path, why, sizeof(why))) {
        // No weapon works from a table that is not there or cannot be trusted: every row
        // is left empty (no name, no range, no rounds), and the game goes on without them.
        LogError("ERROR::LoadWeapons:%s is %s; the weapon table is empty", path, why);
        for (WeaponDef& row : g_WeaponDefs) {
            FreeRowImages(&row);
            row = WeaponDef{};
        }
        return 0;
    }
    for (int32_t type = 0; type < WEAPON_COUNT; ++type)
        ReadRow(type, path);
    return 1;
}

int32_t SaveWeapons() {
    char path[1024];
    WeaponsPath(path, sizeof(path));
    int32_t ok = 1;
    // All the rows' keys replace the file once.
    Win32ProfileBatch batch(path);
    for (int32_t type = 0; type < WEAPON_COUNT; ++type) {
        const WeaponDef& row = g_WeaponDefs[type];
        char section[32];
        std::snprintf(section, sizeof(section), "Weapon%i", type);
        auto put = [&](const char* key, const char* format, auto value) {
            char text[64];
            std::snprintf(text, sizeof(text), format, value);
            if (!WritePrivateProfileStringA(section, key, text, path)) ok = 0;
        };
        auto putF = [&](const char* key, float value) { put(key, "%.2f", static_cast<double>(value)); };
        put("Name", "%s", row.Name);
        put("NumClips", "%i", row.NumClips);
        put("AmmoPerClip", "%i", row.AmmoPerClip);
        put("HasTracer", "%i", row.HasTracer);
        putF("TracerWidth", row.TracerWidth);
        putF("TracerLength", row.TracerLength);
        putF("FireSpeed", row.FireSpeed);
        putF("ReloadSpeed", row.ReloadSpeed);
        putF("AnimFireSpeed", row.AnimFireSpeed);
        putF("AnimReloadSpeed", row.AnimReloadSpeed);
        putF("ShootDistance", row.ShootDistance);
        putF("BreatheSpeed", row.BreatheSpeed);
        putF("IdleSpeed", row.AnimIdleSpeed);
        putF("DeathSpeed", row.DeathSpeed);
        putF("EjectSpeed", row.EjectSpeed);
        putF("MuzFire", row.MuzFire);
        putF("MuzSmoke", row.MuzSmoke);
        putF("Spark", row.Spark);
        putF("Explosion", row.ExplosionScale);
        put("AoEType", "%i", row.AoEType);
        putF("AoESize", row.AoESize);
        putF("Damage", row.Damage);
        put("Force", "%i", static_cast<int32_t>(row.Force * 2.0f + (row.Force >= 0.0f ? 0.5f : -0.5f)));
        // The reader's own keys, so that edits of these two survive the next load.
        putF("AnimIdleSpeed", row.AnimIdleSpeed);
        putF("ExplosionScale", row.ExplosionScale);
    }
    if (!batch.Commit()) ok = 0;
    if (!ok) Log("SaveWeapons: Could not write %s", path);
    return ok;
}

int32_t DestroyWeapons() {
    for (WeaponDef& row : g_WeaponDefs)
        FreeRowImages(&row);
    // The scene deleted its objects first: a catapult load in flight belonged to one of
    // them, so the clearing must not touch it.
    for (int32_t i = 0; i < g_Projectiles.count; ++i)
        if (g_Projectiles.data[i]->type == WEAPON_CATAPULT) {
            g_Projectiles.data[i]->modelClump = nullptr;
            g_Projectiles.data[i]->carriedTarget = nullptr;
        }
    ClearProjectiles();
    for (RwClump*& model : g_ProjectileModels) {
        DestroyWorldClump(model);
        model = nullptr;
    }
    DestroyWorldClump(g_LandedPorkChop);
    g_LandedPorkChop = nullptr;
    if (g_GadgetScreenTexture) RwTextureDestroy(g_GadgetScreenTexture);
    g_GadgetScreenTexture = nullptr;
    g_GadgetScreenMaterial = nullptr;
    return 1;
}
