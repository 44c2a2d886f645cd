#include "game/creatures/creature_loaders.h"

#include "app/log.h"

namespace {

// Every creature class still to be built: its loader logs the folder and creates nothing.
int LoadNothing(const char* className, const char* folder) {
    Log("%s: no creatures created from %s", className, folder ? folder : "");
    return 1;
}

}  // namespace

#define BW_CREATURE_LOADER(Name, ClassName) \
    int Name(SCENE*, const char* folder, int32_t) { return LoadNothing(ClassName, folder); }

BW_CREATURE_LOADER(CreateGuards, "GUARD")
BW_CREATURE_LOADER(CreateDeputies, "GUARD")
BW_CREATURE_LOADER(CreateOrvane, "ORVANE")
BW_CREATURE_LOADER(CreateBoonder, "BOONDER")
BW_CREATURE_LOADER(CreateBoonderIdle, "BOONDER")
BW_CREATURE_LOADER(CreateZanna, "ZANNA")
BW_CREATURE_LOADER(CreateCerebrus, "CEREBRUS")
BW_CREATURE_LOADER(CreateGoat, "GOAT")
BW_CREATURE_LOADER(CreateVoodoo, "VOODOO")
BW_CREATURE_LOADER(CreateConfederates, "CONFEDERATE")
BW_CREATURE_LOADER(CreateDNA, "DNA")
BW_CREATURE_LOADER(CreateVelmira, "VELMIRA")
BW_CREATURE_LOADER(CreateSewerMutants, "SEWERMUTANT")
BW_CREATURE_LOADER(CreateTownsfolk, "TOWNSFOLK")
BW_CREATURE_LOADER(CreateDogs, "DOG")
BW_CREATURE_LOADER(CreateGrubwells, "GRUBWELL")
BW_CREATURE_LOADER(CreateChickens, "CHICKEN")
BW_CREATURE_LOADER(CreateMutants, "MUTANT")

#undef BW_CREATURE_LOADER

int32_t SewerMutantCount() { return 0; }
int32_t GuardsAllDown() { return 1; }
int32_t ElevatorGuardsDown() { return 1; }
int32_t ZannaExists() { return 0; }
