/*
 * Keeps the three lists that lead from a clump or frame to its target record. Lookups and removals
 * walk a list from its end, so where several entries match, the last one is taken. The lists hold
 * plain pointers to records embedded in other objects, which is why an object that goes away must
 * first pass its record to RemoveTargetEverywhere.
 */
#include "game/level/target_record.h"

TargetArray g_PropTargets(6);
TargetArray g_CreatureTargets(6);
TargetArray g_VehicleTargets(6);

int32_t RemovePropTarget(RwClump* clump) {
    for (int i = g_PropTargets.count - 1; i >= 0; --i) {
        if (g_PropTargets.data[i] && g_PropTargets.data[i]->clump == clump) return g_PropTargets.RemoveAt(i);
    }
    return 0;
}

int32_t ClearPropTargets() {
    g_PropTargets.Free();
    return 1;
}

namespace {

TargetRecord* FindTarget(TargetArray& list, const void* key, bool frameOnlyWhenSet) {
    // A null key finds no prop or creature (every such record has a null frame).
    if (!key && !frameOnlyWhenSet) return nullptr;
    for (int i = list.count - 1; i >= 0; --i) {
        TargetRecord* record = list.data[i];
        if (!record) continue;
        if (record->clump == key) return record;
        // Only vehicles skip an unset frame; without this a null key would match the first vehicle
        // that has none.
        if (frameOnlyWhenSet && !record->frame) continue;
        if (record->frame == key) return record;
    }
    return nullptr;
}

void RemoveAll(TargetArray& list, const TargetRecord* record) {
    // Going backward matters: RemoveAt moves later entries down, and those have already been
    // checked, so two neighbouring duplicates are both removed.
    for (int i = list.count - 1; i >= 0; --i) {
        if (list.data[i] == record) list.RemoveAt(i);
    }
}

}  // namespace

TargetRecord* FindPropTarget(const void* key) { return FindTarget(g_PropTargets, key, false); }

TargetRecord* FindCreatureTarget(const void* key) { return FindTarget(g_CreatureTargets, key, false); }

TargetRecord* FindVehicleTarget(const void* key) { return FindTarget(g_VehicleTargets, key, true); }

int32_t ClearTargets() {
    g_VehicleTargets.count = 0;
    g_CreatureTargets.count = 0;
    return 1;
}

void RemoveTargetEverywhere(const TargetRecord* record) {
    RemoveAll(g_PropTargets, record);
    RemoveAll(g_CreatureTargets, record);
    RemoveAll(g_VehicleTargets, record);
}
