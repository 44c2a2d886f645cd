// The game mode's view of the layers above it: the creature loaders and queries of the
// characters layer, and the in-game panels of the menus layer. game/play may not include
// their headers; it calls them through one table that the program's entry file fills.
// Every entry may be null: the wrappers then do nothing and answer 0 or null.
#pragma once

#include <cstdint>

class InteractionMode;
struct LabBoss;
class MANAGER;
class SCENE;

// A creature loader: (scene, folder, flag) -> 1 or 0; it logs and creates nothing when the
// folder has no models.
using PlayCreatureLoader = int (*)(SCENE* scene, const char* folder, int32_t flag);

struct PlayLink {
    PlayCreatureLoader createGuards = nullptr;  // flag 1: the lighter guard set
    PlayCreatureLoader createDeputies = nullptr;
    PlayCreatureLoader createOrvane = nullptr;
    PlayCreatureLoader createBoonder = nullptr;
    PlayCreatureLoader createBoonderIdle = nullptr;
    PlayCreatureLoader createZanna = nullptr;
    PlayCreatureLoader createTownsfolk = nullptr;
    PlayCreatureLoader createDogs = nullptr;
    PlayCreatureLoader createCerebrus = nullptr;
    PlayCreatureLoader createGoat = nullptr;
    PlayCreatureLoader createVoodoo = nullptr;
    PlayCreatureLoader createGrubwells = nullptr;
    PlayCreatureLoader createChickens = nullptr;
    int (*createZombies)(SCENE* scene, const char* folder, int32_t flag, int32_t flag2) = nullptr;
    PlayCreatureLoader createMutants = nullptr;
    PlayCreatureLoader createSewerMutants = nullptr;
    PlayCreatureLoader createConfederates = nullptr;
    PlayCreatureLoader createDNA = nullptr;
    PlayCreatureLoader createVelmira = nullptr;
    PlayCreatureLoader createANIMTESTERs = nullptr;
    // Queries: the sewer mutants alive; 1 when no guard (no elevator guard) is active.
    int32_t (*sewerMutantCount)() = nullptr;
    int32_t (*guardsAllDown)() = nullptr;
    int32_t (*elevatorGuardsDown)() = nullptr;
    // The ZANNA of the level: 1 when she exists; her truck key.
    int32_t (*zannaExists)() = nullptr;
    void (*zannaGiveTruckKey)(int32_t arg) = nullptr;
    // The character in conversation: TALKING_NONE, TALKING_ZANNA or TALKING_BOONDER; puts
    // it back to the start of its conversation.
    int32_t (*talkingCharacter)() = nullptr;
    void (*resetTalkingCharacter)(int32_t who) = nullptr;
    // Puts the laboratory boss back on its path (nothing when the level has none).
    void (*restartLabBoss)() = nullptr;
    // The in-game panels by id (GamePanelId): a new panel constructed with (manager, id, 1),
    // or null; shown (1) or hidden (0) with the panel's own arguments.
    InteractionMode* (*createPanel)(MANAGER* manager, int32_t id) = nullptr;
    int (*showPanel)(InteractionMode* panel, int32_t id, int32_t on, SCENE* scene, int32_t arg) = nullptr;
    // The shown flag of a panel (PAUSE, INFO), 0 when unknown.
    int32_t (*panelShown)(InteractionMode* panel, int32_t id) = nullptr;
    // --- seq ---
    // The laboratory boss of the level (game/play/lab_boss.h), or null.
    LabBoss* (*labBoss)() = nullptr;
    // --- labboss ---
    // The laboratory boss back to its save-point state (nothing when the level has none).
    void (*respawnLabBoss)() = nullptr;
};

extern PlayLink g_PlayLink;

// Null-safe calls: a null loader logs nothing and answers 0.
int PlayLinkLoad(PlayCreatureLoader loader, SCENE* scene, const char* folder, int32_t flag);
int PlayLinkCreateZombies(SCENE* scene, const char* folder, int32_t flag, int32_t flag2);
int32_t PlayLinkSewerMutantCount();
// 1 (no guard left) when nothing answers.
int32_t PlayLinkGuardsAllDown();
int32_t PlayLinkElevatorGuardsDown();
int32_t PlayLinkZannaExists();
void PlayLinkZannaGiveTruckKey(int32_t arg);
int32_t PlayLinkTalkingCharacter();
void PlayLinkResetTalkingCharacter(int32_t who);
void PlayLinkRestartLabBoss();
InteractionMode* PlayLinkCreatePanel(MANAGER* manager, int32_t id);
int PlayLinkShowPanel(InteractionMode* panel, int32_t id, int32_t on, SCENE* scene, int32_t arg);
int32_t PlayLinkPanelShown(InteractionMode* panel, int32_t id);
LabBoss* PlayLinkLabBoss();
void PlayLinkRespawnLabBoss();
