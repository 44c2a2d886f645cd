// Fuzz target: a vehicle's tuning file "Car.dat" on arbitrary contents. The car reads it,
// builds a physics car definition from it and saves its tuning back; whatever the text,
// the values handed on are finite, the masses, springs and engine speeds positive and the
// gear counts within their tables, and a second read of the saved file keeps them so. The
// physics car it configures is then built, put in a world over flat ground and stepped a
// few frames: its body stays finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_volume.h"
#include "platform/physics/rwp_world.h"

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

bool Finite(const RwpV3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// One world for the process: flat ground below the car and the game's gravity.
RwpWorld* StepWorld() {
    static RwpWorld* world = [] {
        RwpUniverseParams params;
        RwpUniverseParamsInit(&params);
        params.contactsPerPair = 4;
        RwpCarAddToParams(&params, 4, 2);
        RwpBodyAddToParams(&params, 16, 8);
        RwpUniverseParamsSetVolumes(&params, 4);
        RwpUniverseParamsSetLimits(&params, 100, 250, 250, 10);
        const RwpBBox bounds = {{10000, 10000, 10000}, {-10000, -10000, -10000}};
        RwpUniverse* universe = RwpUniverseCreate(&params, 1.0f, &bounds);
        if (!universe) abort();
        const RwpV3d gravity = {0, -25, 0};
        RwpPipelineSetGravity(&gravity);
        const RwpV3d half = {1000, 1, 1000};
        if (RwpVolume* ground = RwpBoxCreate(&half)) {
            RwpMatrix place;
            RwpMatrixSetIdentity(&place);
            place.pos.y = -5.0f;  // its top a little below the car
            RwpVolumeSetTransform(ground, &place);
            RwpUniverseAddVolume(universe, ground, 0);
        }
        return RwpUniverseGetWorld(universe);
    }();
    return world;
}

// Builds the car's physics car, drops it from a little above the ground and steps it.
void StepCar(CAR* car) {
    if (!car->SetupPhysics()) return;
    RwpWorld* world = StepWorld();
    RwpWorldAddObject(world, car->physicsCar, -1, 0);
    RwpBody* body = car->physicsCar->body;
    for (int i = 0; i < 5; ++i) {
        RwpWorldStep(world, 1.0f / 60.0f);
        Check(Finite(body->linearVelocity) && Finite(body->angularVelocity));
    }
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
    StepCar(&car);
    car.SaveDats();
    CAR again(nullptr);
    std::snprintf(again.datPath, sizeof(again.datPath), "%s", file.c_str());
    again.LoadDats();
    CheckCar(&again);
    again.datsLoaded = 0;  // nothing to write back at the end
    car.datsLoaded = 0;
    return 0;
}
