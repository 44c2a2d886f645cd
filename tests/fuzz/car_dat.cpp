// Fuzz target: a vehicle's tuning file "Car.dat" on arbitrary contents. The car reads it,
// builds a physics car definition from it and saves its tuning back; whatever the text,
// the values handed on are finite, the masses, springs and engine speeds positive and the
// gear counts within their tables, and a second read of the saved file keeps them so.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_car.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

void CheckCar(CAR* car) {
    Check(car->mass > 0.0f && std::isfinite(car->mass));
    Check(car->suspStiff > 0.0f && car->suspDamp > 0.0f && car->quality > 0.0f);
    Check(car->drivetrain.maxRpm > 0.0f && std::isfinite(car->drivetrain.revsMin));
    Check(car->drivetrain.numGears >= 1 && car->drivetrain.numGears <= DRIVETRAIN_MAX_FORWARD_GEARS);
    for (float ratio : car->drivetrain.ratios)
        Check(std::isfinite(ratio));
    RwpCarDef* def = RwpCarDefCreate();
    car->BuildCarDef(def);
    Check(def->numForward >= 0 && def->numForward <= rwpCARMAXGEARS);
    Check(std::isfinite(def->airDrag) && def->airDrag >= 0.0f && std::isfinite(def->downForce));
    for (const RwpCarWheelDef& w : def->wheels)
        Check(!std::isnan(w.spring) && !std::isnan(w.damper) && std::isfinite(w.upperTravel));
    RwpCarDefRelease(def);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string host = fuzz::ScratchHost("dat");
    static const std::string file = fuzz::ScratchWindows("dat");
    fuzz::WriteFile(host, data, size);
    CAR car(nullptr);
    std::snprintf(car.datPath, sizeof(car.datPath), "%s", file.c_str());
    car.LoadDats();
    CheckCar(&car);
    car.SaveDats();
    CAR again(nullptr);
    std::snprintf(again.datPath, sizeof(again.datPath), "%s", file.c_str());
    again.LoadDats();
    CheckCar(&again);
    again.datsLoaded = 0;  // nothing to write back at the end
    car.datsLoaded = 0;
    return 0;
}
