#include "game/play/vehicles/truck.h"

#include <cmath>

#include "app/sound/sound_system.h"
#include "engine/world/rw_atomic.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/camera/camera_def.h"
#include "game/level/scene.h"
#include "game/play/weapons/weapon_model.h"
#include "platform/physics/rwp_car.h"

BW_DEFINE_TYPE(TRUCK, "TRUCK", nullptr, CAR::StaticType());

namespace {

// The arm's parts in the truck's model.
const char* const CATAPULT_ATOMICS[] = {"catarm", "catchain", "catpiston", "catpistonb", "cathead"};
// The truck's camera definition; its alternate camera looks over the catapult.
constexpr int32_t CAMERA_DEF_TRUCK = 29;
// The catapult works only while the truck stands nearly still.
constexpr float CATAPULT_MAX_SPEED = 1.0f;

}  // namespace

TRUCK::TRUCK(SCENE* scene) : CAR(scene) { kind = OBJECT_KIND_TRUCK; }

TRUCK::~TRUCK() = default;

// The truck is built as a car; a truck whose car failed is no truck either.
int32_t TRUCK::Create(const char* ignored, const char* folderPath, int32_t number, int32_t player, float trackFraction,
                      const RwMatrix* start) {
    if (!CAR::Create(ignored, folderPath, number, player, trackFraction, start)) return 0;
    fireLatched = 0;
    ShowCatapult(0);
    return 1;
}

void TRUCK::ShowCatapult(int32_t on) {
    catapultShown = on ? 1u : 0u;
    if (scene) {
        if (!on) {
            scene->SelectCamera(CAMERA_DEF_TRUCK, 0);
        } else if (g_CameraManager && g_CameraManager->cameras.count > 0) {
            const int32_t last = g_CameraManager->cameras.count - 1;
            const CameraDef* def = g_CameraManager->Definition(last < CAMERA_DEF_TRUCK ? last : CAMERA_DEF_TRUCK);
            if (def && def->altCameraIndex >= 0) scene->SelectCamera(def->altCameraIndex, 0);
        }
    }
    for (const char* name : CATAPULT_ATOMICS) {
        RwAtomic* atomic = FindAtomicByName(clump, name);
        if (!atomic) continue;
        const RwUInt8 flags = RwAtomicGetFlags(atomic);
        RwAtomicSetFlags(atomic, static_cast<RwUInt8>(on ? flags | rwATOMICFLAGRENDER : flags & ~rwATOMICFLAGRENDER));
    }
}

// A press is handled once until the button is released, and only at a near standstill.
// Without its loading and throwing the catapult answers with the empty click.
void TRUCK::FireCatapult() {
    if (fireLatched) return;
    if (physicsCar && std::fabs(RwpCarGetSpeed(physicsCar)) > CATAPULT_MAX_SPEED) return;
    if (clickSound && g_SoundSystem) g_SoundSystem->Play(clickSound, 0);
}

void TRUCK::ReleaseFire() { fireLatched = 0; }
