// The player's progress: one fixed record of 680 bytes, kept as the current profile
// g_Profile and saved in the Save folder as "<name>.pqd". The new-game screen resets and
// names it, the game mode reads and updates its fields, the load-game screen reads files
// into scratch records and applies the chosen one.
#pragma once

#include <cstdint>

constexpr uint32_t kProfileMagic = 0x001314C6;
constexpr int kProfileFileSize = 680;

// Fields in file order; the comment gives each field's offset in the file, where every
// value is stored little-endian (ints as int32, floats as f32).
// Indices into PlayerProfile::quipFlags: the player's first-time quips, each made once per
// profile.
constexpr int PROFILE_QUIP_FIRST_HIT = 0;    // 0x270
constexpr int PROFILE_QUIP_FIRST_SIGHT = 1;  // 0x274
constexpr int PROFILE_QUIP_ANIMAL_HIT = 2;   // 0x278
constexpr int PROFILE_QUIP_FIRST_RISE = 3;   // 0x27C
constexpr int PROFILE_QUIP_GHOST = 4;        // 0x280
constexpr int PROFILE_QUIP_CROC = 5;         // 0x284
// The last word of the quip array is no quip: it records that the catapult blew the plant's
// doors open.
constexpr int PROFILE_PLANT_DOORS_WORD = 6;  // 0x288
constexpr int PROFILE_QUIP_WORDS = 7;

struct PlayerProfile {
    char name[9];              // 0x000 zero-terminated, at most 8 characters
    uint8_t padding0[3];       // 0x009 kept as read, never changed
    int32_t savePoint;         // 0x00C save point reached
    int32_t highestSavePoint;  // 0x010
    int32_t difficulty;        // 0x014 0..3
    int32_t lives;             // 0x018
    int32_t citizensKilled;    // 0x01C
    int32_t mutantsKilled;     // 0x020
    int32_t weaponSlot;        // 0x024 current weapon slot at save (see SaveProfile)
    float drunkenness;         // 0x028 0..100, the player's drunkenness; copied to 0x258 at save
    float health;              // 0x02C the player's health, taken from the player at save
    int32_t slotValue1[32];    // 0x030 per weapon slot: 1 when owned (taken from the player at save)
    int32_t slotValue2[32];    // 0x0B0 per weapon slot: rounds in the clip
    int32_t slotValue3[32];    // 0x130 per weapon slot: spare clips
    int32_t keysFound[32];     // 0x1B0 one flag per entry of the game mode's key table
    int32_t hasLighter;        // 0x230 1 once the lighter is found (taken from the player at save)
    int32_t catapultFound;     // 0x234 1 once the truck has its catapult (its pickup, or save point 8 on)
    int32_t winchFound;        // 0x238 1 once the winch is taken (game mode, taken at save)
    int32_t blood;             // 0x23C 0 no blood, 1 half, 2 full
    int32_t reticle;           // 0x240 1: the aiming reticle is shown
    int32_t truckMovedA;       // 0x244 1: the covered bridge is out (set with save point 4)
    int32_t truckMovedB;       // 0x248 1: the player came near the sealed plant doors (save point 9)
    int32_t returnedToTown;    // 0x24C at save point 9, 1 makes the level load start level 0
    int32_t moonshine;         // 0x250 moonshine bottles carried; copied to 0x254 at save
    int32_t savedMoonshine;    // 0x254 the moonshine count of the last save
    float savedDrunkenness;    // 0x258 the drunkenness of the last save
    int32_t mapFound[5];       // 0x25C 1 per map found
    int32_t quipFlags[7];      // 0x270 the once-per-profile quips (PROFILE_QUIP_...), and a spare
    int32_t modeValue28C;      // 0x28C
    int32_t modeValue290;      // 0x290
    int32_t modeValue294;      // 0x294
    int32_t mansionVisited;    // 0x298 1 once the mansion door has been opened
    int32_t returnSavePoint;   // 0x29C the save point the story goes back to after the mansion
    uint8_t random2A0;         // 0x2A0 0..9, drawn at reset
    uint8_t random2A1;         // 0x2A1 11, 12, 14 or 15 (or left), drawn at reset
    uint8_t padding1[2];       // 0x2A2 kept as read, never changed
    uint32_t magic;            // 0x2A4 kProfileMagic
};

// The current profile.
extern PlayerProfile g_Profile;

// Resets p (null: g_Profile) and re-prepares the radio. Returns 1.
int ResetProfile(PlayerProfile* p);
// Writes g_Profile to "<Save folder>\<name>.pqd". While a game with a player runs, the
// live state (keys, weapons, health, lighter, current slot) is first copied in through
// GameLink::copyLiveState, and the moonshine count and drunkenness take their saved
// copies. Returns 1 when all 680 bytes reached the file; on any failure the file that was there before is left as it
// was.
int SaveProfile();
// Reads "<Save folder>\<fileName>" into p. Returns 1 for a whole record with the magic.
int ReadProfile(PlayerProfile* p, const char* fileName);
// Copies p into g_Profile, then marks weapon slot 0 as held.
void ApplyProfile(const PlayerProfile* p);

// The record in file form (680 bytes) and back. ProfileFromBytes fills every field.
void ProfileToBytes(const PlayerProfile* p, uint8_t* bytes);
void ProfileFromBytes(PlayerProfile* p, const uint8_t* bytes);
