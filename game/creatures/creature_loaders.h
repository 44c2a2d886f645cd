// The creature loaders and the queries the game mode asks of the characters. The classes
// not built yet have loaders that log their folder and create nothing, and queries that
// answer as for a level with no such creatures.
#pragma once

#include <cstdint>

class SCENE;

// (scene, folder, flag) -> 1.
int CreateGuards(SCENE* scene, const char* folder, int32_t lighterSet);
int CreateDeputies(SCENE* scene, const char* folder, int32_t flag);
int CreateOrvane(SCENE* scene, const char* folder, int32_t flag);
int CreateBoonder(SCENE* scene, const char* folder, int32_t flag);
int CreateBoonderIdle(SCENE* scene, const char* folder, int32_t flag);
int CreateZanna(SCENE* scene, const char* folder, int32_t flag);
int CreateCerebrus(SCENE* scene, const char* folder, int32_t flag);
int CreateGoat(SCENE* scene, const char* folder, int32_t flag);
int CreateVoodoo(SCENE* scene, const char* folder, int32_t flag);
int CreateConfederates(SCENE* scene, const char* folder, int32_t flag);
int CreateDNA(SCENE* scene, const char* folder, int32_t flag);
int CreateVelmira(SCENE* scene, const char* folder, int32_t flag);
int CreateSewerMutants(SCENE* scene, const char* folder, int32_t flag);
int CreateTownsfolk(SCENE* scene, const char* folder, int32_t flag);
int CreateDogs(SCENE* scene, const char* folder, int32_t flag);
int CreateGrubwells(SCENE* scene, const char* folder, int32_t flag);
int CreateChickens(SCENE* scene, const char* folder, int32_t flag);

// The sewer mutants alive: none.
int32_t SewerMutantCount();
// 0: the level has no ZANNA.
int32_t ZannaExists();
// Starts ZANNA's opening (0) or closing (1) scene; nothing without her.
void ZannaStartScene(int32_t mode);
// The character in conversation (TALKING_NONE, TALKING_ZANNA, TALKING_BOONDER) and its
// reset; nothing for a character the level does not have.
int32_t TalkingCharacter();
void ResetTalkingCharacter(int32_t who);
