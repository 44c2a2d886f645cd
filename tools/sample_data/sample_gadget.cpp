/*
 * Writes the gadget's files and only then appends its row to the weapon table, which must be
 * written beforehand and stays untouched when the model fails.
 */
#include "tools/sample_data/sample_gadget.h"

#include <cstdio>

#include "tests/support/gadget_model.h"

bool WriteSampleGadget(const std::string& modelsFolder, const std::string& texturesFolder) {
    if (!WriteGadgetModel(modelsFolder, texturesFolder)) return false;
    const std::string row = GadgetWeaponRow();
    std::FILE* file = std::fopen((modelsFolder + "/Weapons/weapons.dat").c_str(), "ab");
    if (!file) return false;
    const bool ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
    return std::fclose(file) == 0 && ok;
}
