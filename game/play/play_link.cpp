/*
 * Passes calls from the game mode to the characters and menus layers through g_PlayLink, the one
 * table of function pointers. Each wrapper tests its entry before calling it, so a program that
 * has filled none of them still runs. PlayLinkLoad differs in that its caller picks the loader
 * from the table and hands it over. Entries are read again at each call, so filling one later
 * takes effect at once.
 */
#include "game/play/play_link.h"

PlayLink g_PlayLink;

int PlayLinkLoad(PlayCreatureLoader loader, SCENE* scene, const char* folder, int32_t flag) {
    return loader ? loader(scene, folder, flag) : 0;
}
int PlayLinkCreateZombies(SCENE* scene, const char* folder, int32_t flag, int32_t flag2) {
    return g_PlayLink.createZombies ? g_PlayLink.createZombies(scene, folder, flag, flag2) : 0;
}
int32_t PlayLinkSewerMutantCount() { return g_PlayLink.sewerMutantCount ? g_PlayLink.sewerMutantCount() : 0; }
// An unset guard query answers 1, so a caller waiting for the guards to fall is not held up.
int32_t PlayLinkGuardsAllDown() { return g_PlayLink.guardsAllDown ? g_PlayLink.guardsAllDown() : 1; }
int32_t PlayLinkElevatorGuardsDown() { return g_PlayLink.elevatorGuardsDown ? g_PlayLink.elevatorGuardsDown() : 1; }
int32_t PlayLinkZannaExists() { return g_PlayLink.zannaExists ? g_PlayLink.zannaExists() : 0; }
void PlayLinkZannaGiveTruckKey(int32_t arg) {
    if (g_PlayLink.zannaGiveTruckKey) g_PlayLink.zannaGiveTruckKey(arg);
}
InteractionMode* PlayLinkCreatePanel(MANAGER* manager, int32_t id) {
    return g_PlayLink.createPanel ? g_PlayLink.createPanel(manager, id) : nullptr;
}
int PlayLinkShowPanel(InteractionMode* panel, int32_t id, int32_t on, SCENE* scene, int32_t arg) {
    // A null panel, as PlayLinkCreatePanel may give, counts as not shown.
    return panel && g_PlayLink.showPanel ? g_PlayLink.showPanel(panel, id, on, scene, arg) : 0;
}
int32_t PlayLinkPanelShown(InteractionMode* panel, int32_t id) {
    return panel && g_PlayLink.panelShown ? g_PlayLink.panelShown(panel, id) : 0;
}

int32_t PlayLinkTalkingCharacter() { return g_PlayLink.talkingCharacter ? g_PlayLink.talkingCharacter() : 0; }

void PlayLinkResetTalkingCharacter(int32_t who) {
    if (g_PlayLink.resetTalkingCharacter) g_PlayLink.resetTalkingCharacter(who);
}

void PlayLinkRestartLabBoss() {
    if (g_PlayLink.restartLabBoss) g_PlayLink.restartLabBoss();
}

LabBoss* PlayLinkLabBoss() { return g_PlayLink.labBoss ? g_PlayLink.labBoss() : nullptr; }

void PlayLinkRespawnLabBoss() {
    if (g_PlayLink.respawnLabBoss) g_PlayLink.respawnLabBoss();
}
