// The CAR's control setters, its physics step (control record to physics car inputs), the
// frame update (damage, wheels on the ground, recovery), track following and the replay
// frame.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_spline.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/effects/effect_index.h"
#include "game/effects/particle_emitter.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/vehicle_probe.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_car.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"

namespace {

// Speeds up to 35 give a speed factor of 0 and each unit above adds 0.005, so 135 gives 0.5 and
// 235 or more gives 1.
constexpr float SPEED_FACTOR_START = 35.0f;
constexpr float SPEED_FACTOR_SCALE = 0.005f;
constexpr float STEER_RATE_MIN = 1.0f;
// At a speed factor of 1, one step with the turn key held leaves 0.65 of the steer rate, before
// the further loss by dt.
constexpr float STEER_SPEED_DAMPING = 0.35f;
constexpr float STEER_RETURN_RATE = 60.0f;
constexpr float THROTTLE_RATE = 0.5f;
constexpr float REVERSE_THROTTLE_RATE = 0.25f;
constexpr float BRAKE_RAMP = 2.0f;
constexpr float DIRECTION_SWITCH_SPEED = 0.1f;
constexpr float HOLD_STILL_SPEED = 1.0f;
constexpr float FRONT_GRIP = 2.0f;
constexpr float BACK_GRIP = 4.0f;
constexpr float SLIDE_GRIP_LONG = 1.0f;
constexpr float SLIDE_GRIP_LAT = 0.5f;
constexpr float SLIDE_SPEED = 35.0f;
// Damage taken of a health loss: less on the easy difficulties.
constexpr float DAMAGE_SHARE = 0.8f;
constexpr float DAMAGE_SHARE_EASY = 0.4f;
constexpr int32_t EASY_DAMAGE_DIFFICULTY = 2;
constexpr float WRECK_TIME = 3.0f;
// Below this speed a car asked to stop lets the player out.
constexpr float LEAVE_SPEED = 2.0f;
// The sequence a wreck with the player aboard starts.
constexpr int32_t WRECK_SEQUENCE = 0;
constexpr float ENGINE_IDLE_RPM = 1200.0f;
constexpr float WHEEL_PROBE_LIFT = 2.0f;
// The wheel probe starts 2 above the hub, so a length of 3 reaches 1 below it.
constexpr float WHEEL_CONTACT_PROBE = 3.0f;
constexpr float SURFACE_PROBE_LIFT = 1.0f;
constexpr float SURFACE_PROBE_DROP = 2.0f;
constexpr float GROUND_PROBE_LIFT = 1.0f;
constexpr float GROUND_PROBE_DROP = 100.0f;
constexpr float NO_GROUND_HEIGHT = 10000.0f;
constexpr float AIRBORNE_RECOVER_TIME = 4.0f;
constexpr float UPSIDE_DOWN_RECOVER_TIME = 2.0f;
constexpr float BOOST_TIME = 5.0f;
constexpr float BOOST_ACCELERATION = 1.0f;
// Applies while backing along the track; driving forwards along it uses the lower limit below.
constexpr float FOLLOW_RELEASE_SPEED_HIGH = 80.0f;
constexpr float FOLLOW_RELEASE_SPEED = 60.0f;
constexpr float STEER_RELEASE_SPEED = 50.0f;
// Degrees per radian as the steering uses it.
constexpr float STEER_DEGREES = 57.21733f;
constexpr uint32_t ANALOG_BITS = CF_MOVE_AXIS | CF_TURN_AXIS | 0x40u | CF_BRAKE_AXIS;
// Ground alpha above which a wheel on grass always throws grass, and at or below which dust.
constexpr int32_t GRASS_ALPHA_HIGH = 192;
constexpr int32_t GRASS_ALPHA_LOW = 64;

// Tyre sounds: wheels needed, and the speeds above which a wheel spins, skids or drifts.
constexpr int32_t TYRE_SOUND_WHEELS = 2;
constexpr float TYRE_SPIN_SPEED = 1.0f;
constexpr float TYRE_SKID_ENGINE_SPEED = 10.0f;
constexpr float TYRE_DRIFT_SPEED = 50.0f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

bool IsController(const OBJECT* object) { return LevelLinkControlledObject() == object; }

// A car put back while the player drives it takes the camera with it at once.
void ResetDriverCamera(const OBJECT* car) {
    if (g_GameMode && IsController(car)) g_GameMode->UpdateCameraMode(1);
}

}  // namespace

// Between the two limits the remainder of the random number decides. With alpha 192 the divisor is
// 128, so a remainder of 64 gives dust and 65 gives grass. The divisor can't be zero, since alpha
// is above 64 by then.
int32_t GrassGivesDust(int32_t alpha, int32_t random) {
    if (alpha > GRASS_ALPHA_HIGH) return 0;
    if (alpha <= GRASS_ALPHA_LOW) return 1;
    return (random % (alpha - GRASS_ALPHA_LOW)) > GRASS_ALPHA_LOW ? 0 : 1;
}

// --- Control setters ---

void CAR::Throttle(float value) { ControlPress(&controls, CF_MOVE, &controls.move, value); }

// Lets go of the brake as well, so a caller that wants to coast and brake must set the brake after
// this call, as SteerAlong does.
void CAR::ReleaseThrottle() {
    ReleaseBrake();
    ControlRelease(&controls, CF_MOVE, &controls.move);
}

// Only the size of the value is kept, so the direction has to come from the gear: an automatic in
// any gear below first is put into first, and ReverseAxis puts it into reverse.
void CAR::ThrottleAxis(float value) {
    ControlPress(&controls, CF_MOVE_AXIS, &controls.moveAxis, std::fabs(value));
    if (drivetrain.automatic && drivetrain.gear < GEAR_FIRST) drivetrain.gear = GEAR_FIRST;
}

// Shares one field and flag with Throttle. ApplyThrottleAndBrake tells the two apart by the sign
// of controls.move.
void CAR::Reverse(float value) { ControlPress(&controls, CF_MOVE, &controls.move, -value); }

void CAR::ReleaseReverse() {
    ReleaseBrake();
    if (drivetrain.automatic) controls.flags &= ~CF_MOVE;
}

void CAR::ReverseAxis(float value) {
    ControlPress(&controls, CF_MOVE_AXIS, &controls.moveAxis, std::fabs(value));
    if (drivetrain.automatic) drivetrain.gear = GEAR_REVERSE;
}

// The argument is ignored. Each call asks for one step's time more pedal than before, up to 1,
// using the stepTime that PreUpdate stored; with steps of 0.02 that is fifty calls for a full
// pedal.
void CAR::Brake(float) {
    ControlPress(&controls, CF_BRAKE, &controls.strafe, std::min(controls.strafe + stepTime, 1.0f));
}

void CAR::ReleaseBrake() {
    ControlRelease(&controls, CF_BRAKE, &controls.strafe);
    controls.auxAxis = 0.0f;
}

// Full pedal at once, plus a handbrake mark that lasts only until the end of Update, so it has to
// be set again for each frame it should hold.
void CAR::Handbrake(float) {
    ControlPress(&controls, CF_BRAKE, &controls.strafe, 1.0f);
    handbrake = 1;
}

// The handbrake mark itself needs no reset here because Update zeroes it every frame.
void CAR::ReleaseHandbrake() { ReleaseBrake(); }

void CAR::BrakeAxis(float value) { ControlPress(&controls, CF_BRAKE_AXIS, &controls.auxAxis, value); }

void CAR::Steer(float value) { ControlPress(&controls, CF_TURN, &controls.turn, value); }

void CAR::ReleaseSteer() { ControlRelease(&controls, CF_TURN, &controls.turn); }

void CAR::SteerAxis(float value) { ControlTurnAxis(&controls, value); }

void CAR::ShiftDown() {
    if (!drivetrain.automatic) drivetrain.ShiftDown();
}

void CAR::ShiftUp() {
    if (!drivetrain.automatic) drivetrain.ShiftUp();
}

// Each boost uses up one moonshine, and nothing happens when none is left.
void CAR::Boost() {
    if (g_Profile.moonshine <= 0) return;
    // A second boost during one restarts the time on the same raised curve.
    boostLeft = BOOST_TIME;
    // SetAcceleration is given the raised value, then the field is put back to the plain one.
    // Update later passes that field to SetAcceleration to end the boost, and a second boost
    // starts from it too, so boosts don't add up.
    const float stored = acceleration;
    SetAcceleration(stored + BOOST_ACCELERATION, nullptr);
    acceleration = stored;
    g_Profile.moonshine -= 1;
}

// Without a physics car the speed reads as 0, which Update takes as standing still when the car
// was asked to stop.
float CAR::KitSpeed() const { return physicsCar ? RwpCarGetSpeed(physicsCar) : 0.0f; }

// --- Physics step ---

int32_t CAR::PreUpdate(float dt) {
    // The flags are cleared before the handbrake goes on. The other way round would wipe the brake
    // flag that Handbrake has just set.
    if (leaveWhenStopped || jailRun) {
        controls.flags = 0;
        Handbrake(0.0f);
    }
    // Kept for Brake, which gets no time step of its own.
    stepTime = dt;
    return ApplyControls(dt);
}

// A turn key moves the angle step by step, an axis sets it directly, and with neither the wheels
// swing back to the centre. The key wins when both flags are set.
void CAR::ApplySteering(float dt, float speedFactor) {
    if (controls.flags & CF_TURN) {
        // Restores the floor that the decay at the end of this branch would otherwise eat through
        // while the key stays down.
        steerRate = std::max(steerRate, STEER_RATE_MIN);
        // Steering back across the centre turns at twice the steer speed.
        if ((steerAngle > 0.0f && controls.turn < 0.0f) || (steerAngle < 0.0f && controls.turn > 0.0f))
            steerRate = 2.0f * steerSpeed;
        steerAngle = Clamp(steerAngle + dt * controls.turn * steerRate, -wheelAngleMax, wheelAngleMax);
        // Holding the key slows the steering from step to step, and more so at speed. With dt 0.02
        // and a speed factor of 0.5 the rate keeps 0.98 * 0.825, about 0.81 of itself.
        steerRate *= (1.0f - dt) * (1.0f - speedFactor * STEER_SPEED_DAMPING);
    } else if (controls.flags & CF_TURN_AXIS) {
        steerAngle = wheelAngleMax * controls.turnAxis;
    } else {
        // With the controls let go the rate starts afresh, so the next key press steers at full
        // steer speed again.
        steerRate = steerSpeed;
        const float step = STEER_RETURN_RATE * dt;
        // The max and min stop the return at the centre instead of swinging past it: an angle of
        // 0.5 with a step of 1.2 ends at 0.
        steerAngle = steerAngle > 0.0f ? std::max(steerAngle - step, 0.0f) : std::min(steerAngle + step, 0.0f);
    }
    // The clamp lets a NaN through, and the next step builds on this angle, so one bad value would
    // otherwise stay and reach the physics car.
    if (!std::isfinite(steerAngle)) steerAngle = 0.0f;
    if (physicsCar) RwpCarSetSteerAngle(physicsCar, steerAngle);
}

// Turns the key flags into throttle and brake values from 0 to 1 that build up over time. The
// throttle has no sign; whether it drives forwards or backwards depends on the gear.
void CAR::ApplyThrottleAndBrake(float dt) {
    const float signedSpeed = physicsCar ? RwpCarGetForwardSpeed(physicsCar) : 0.0f;
    // Read once at the start, so a gear change made below only affects the choice of pedal on the
    // next step.
    const bool inReverse = physicsCar && physicsCar->gear == rwpCARGEARREVERSE;
    // A move key against the direction of travel brakes at twice the pedal's rate; the
    // pedal's release below must not eat half of it.
    bool moveBraking = false;
    if (controls.flags & CF_MOVE) {
        const bool forwardKey = controls.move > 0.0f;
        if (forwardKey && !inReverse) {
            // Half a unit per second, so full throttle takes two seconds from rest; in reverse the
            // quarter rate makes it four.
            throttle = std::min(throttle + dt * THROTTLE_RATE, 1.0f);
            // Driving off drops the brake at once, but a handbrake keeps what has built up.
            if (!handbrake) brake = 0.0f;
        } else if (forwardKey) {
            brake = std::min(brake + BRAKE_RAMP * dt, 1.0f);
            throttle = 0.0f;
            moveBraking = true;
            // The car leaves reverse only when it has almost stopped. At -5 the key just brakes;
            // above -0.1 the gear goes to 0 and the next step can accelerate.
            if (signedSpeed > -DIRECTION_SWITCH_SPEED && physicsCar) RwpCarSetGear(physicsCar, 0);
        } else if (!inReverse) {
            brake = std::min(brake + BRAKE_RAMP * dt, 1.0f);
            throttle = 0.0f;
            moveBraking = true;
            // The mirror case: reverse is engaged once the forward speed is below 0.1.
            if (signedSpeed < DIRECTION_SWITCH_SPEED && physicsCar) RwpCarSetGear(physicsCar, rwpCARGEARREVERSE);
        } else {
            throttle = std::min(throttle + dt * REVERSE_THROTTLE_RATE, 1.0f);
            if (!handbrake) brake = 0.0f;
        }
    } else {
        throttle = std::max(throttle - dt, 0.0f);
    }
    // The pedal adds to the braking of a move key. With dt 0.02, the key against the direction of
    // travel gives 0.04 and the pedal another 0.02.
    if (controls.flags & CF_BRAKE)
        brake = std::min(brake + dt, 1.0f);
    else if (std::fabs(signedSpeed) < HOLD_STILL_SPEED && !(controls.flags & CF_MOVE))
        brake = 1.0f;  // a car left alone holds still
    else if (!moveBraking)
        brake = std::max(brake - dt, 0.0f);
    if (physicsCar) {
        physicsCar->throttle = Clamp(throttle, 0.0f, 1.0f);
        RwpCarSetBrakes(physicsCar, brake);
    }
}

// Passes the controls on to the physics car before it moves: stop override first, then steering
// and pedals, then grip. A car with no physics car, or one outside a physics world, is left as it
// is.
int32_t CAR::ApplyControls(float dt) {
    if (!physicsCar || !physicsCar->body->world) return 1;
    RwpWorld* world = physicsCar->body->world;
    // A sleeping or disabled body wouldn't respond to the inputs set below, so it is brought back
    // first.
    if (!physicsCar->body->active) RwpWorldWakeObject(world, physicsCar);
    if (!physicsCar->body->enabled) RwpWorldEnableObject(world, physicsCar, 1);
    const float speedFactor =
        Clamp((std::fabs(RwpCarGetSpeed(physicsCar)) - SPEED_FACTOR_START) * SPEED_FACTOR_SCALE, 0.0f, 1.0f);
    // The contact marks start clear on every step. UpdateWheels and UpdateRecovery read them later
    // in the frame.
    physicsCar->airborne = 0;
    for (RwpCarWheel& wheel : physicsCar->wheels)
        wheel.noContact = 0;
    // TakeDamage sets this on a wreck. It has to override the player's input before the steering
    // and pedals are worked out, so the car rolls out with its wheels straight.
    if (drivetrain.stopped) {
        ReleaseSteer();
        ReleaseThrottle();
        SteerAxis(0.0f);
        ThrottleAxis(0.0f);
    }
    ApplySteering(dt, speedFactor);
    ApplyThrottleAndBrake(dt);
    // The physics car's definition has the say on quality; the car's own value serves only when
    // there is no definition.
    const float q = physicsCar->def ? physicsCar->def->quality : quality;
    for (int32_t i = 0; i < rwpCARWHEELS; ++i) {
        RwpCarWheel& wheel = physicsCar->wheels[i];
        // Wheels 0 and 1 are the front pair. A quality of 0.5 gives them a grip of 1 and the back
        // pair 2, and a negative quality ends at 0.
        const float grip = std::max((i < 2 ? FRONT_GRIP : BACK_GRIP) * q, 0.0f);
        wheel.grip[0] = wheel.grip[1] = grip;
        // A truck on the handbrake above 35 loses most of its rear grip, from 4 in both entries to
        // 1 and 0.5 at quality 1, so the tail can slide out.
        if (i >= 2 && kind == OBJECT_KIND_TRUCK && handbrake && RwpCarGetSpeed(physicsCar) > SLIDE_SPEED) {
            wheel.grip[0] = std::max(SLIDE_GRIP_LONG * q, 0.0f);
            wheel.grip[1] = std::max(SLIDE_GRIP_LAT * q, 0.0f);
        }
    }
    // The axis values of the controlled car are used up here and must be supplied again for the
    // next step. Other cars keep theirs.
    if (IsController(this)) controls.turnAxis = controls.moveAxis = 0.0f;
    return 1;
}

// --- Frame update ---

void CAR::TakeDamage() {
    float health = target.health;
    // Only a loss is scaled; a repair counts in full. From 50, a hit of 60 takes off 24 on the
    // easy difficulties and leaves 26, while at the normal share it takes off 48 and leaves 2.
    if (health < lastHealth) {
        const float share = g_Profile.difficulty < EASY_DAMAGE_DIFFICULTY ? DAMAGE_SHARE_EASY : DAMAGE_SHARE;
        health = lastHealth - (lastHealth - health) * share;
        target.health = health;
    }
    // Becomes the base for the next frame. It must be the scaled health, or the same hit would be
    // counted again.
    lastHealth = health;
    if (health > 0.0f) return;
    effects.isWrecked = 1;
    // Everything in this block happens once per wreck: the log line, the explosion, the fire and
    // the timer. The marks outside it are set on each frame spent without health.
    if (!drivetrain.wrecked) {
        Log("Car %i wrecked", carNumber);
        if (g_GameMode && g_SoundSystem && g_GameMode->explosionSound && frame)
            g_SoundSystem->PlayAttached(g_GameMode->explosionSound, frame);
        if (g_GameMode && g_GameMode->driveFlag) {
            if (g_SoundSystem) g_SoundSystem->StopAll();
            g_GameMode->driveFlag = 0;
        }
        // The fire burns while the burning flag is set: a repair puts it out.
        SpawnEffect11(clump, nullptr, EFFECT_BURNING, &burning);
        drivetrain.wrecked = 1;
        drivetrain.stopped = 1;
        wreckTimer = WRECK_TIME;
    }
    burning = 1;
}

void CAR::UpdateWreck(float dt) {
    if (wreckTimer <= 0.0f) return;
    // Because a timer at or below zero returns above, the code past the next check is reached only
    // on the one frame in which the time runs out.
    wreckTimer -= dt;
    if (wreckTimer > 0.0f || !burning || !g_GameMode) return;
    // The fire has burnt out the drive: the game mode hears which clump blew up.
    if (!IsController(this) && !g_GameMode->driveFlag) return;
    g_GameMode->blownUpClump = clump;
    // A sequence starts only when currentSequence is -1, so one already under way isn't replaced.
    if (g_GameMode->currentSequence == -1) g_GameMode->StartSequence(WRECK_SEQUENCE);
}

// The first pass sets each wheel on the ground and records what it touches. The second turns that
// and the physics car's water marks into splashes and wheel effects. Update must zero
// wheelsOnGround and splashCount beforehand, since both are only added to here.
void CAR::UpdateWheels(float) {
    RwWorld* world = scene ? scene->world : nullptr;
    for (int32_t i = 0; i < VEHICLE_WHEEL_COUNT; ++i) {
        VehicleWheel* wheel = wheels[i];
        if (!wheel || !wheel->frame) continue;
        wheel->worldMatrix = *RwFrameGetLTM(wheel->frame);
        wheel->contactPrev = wheel->contact;
        const RwV3d at = wheel->worldMatrix.pos;
        const RwpCarWheel* kit = physicsCar ? &physicsCar->wheels[i] : nullptr;
        // Contact is taken from the physics car, not from the probe: a wheel can be set on ground
        // the probe found and still count as off the ground.
        const bool compressed = kit && kit->contact != 0.0f && !kit->noContact;
        // A loose wheel looks down exactly as far as its own radius below the hub, so it is lifted
        // out of the ground but not pulled down to it.
        const float length = compressed ? WHEEL_CONTACT_PROBE : wheel->radius + WHEEL_PROBE_LIFT;
        const RwV3d top = {at.x, at.y + WHEEL_PROBE_LIFT, at.z};
        const RwV3d bottom = {at.x, top.y - length, at.z};
        VehicleProbeHit hit;
        if (VehicleProbe(world, &top, &bottom, &hit)) {
            // The wheel sits on the ground it found.
            RwMatrix* m = RwFrameGetMatrix(wheel->frame);
            // Shifts the hub to one radius above the hit. With the hub at 5, ground at 4.2 and a
            // radius of 1, it rises by 0.2.
            m->pos.y += hit.point.y + wheel->radius - at.y;
            FrameMatrixChanged(wheel->frame);
        }
        if (!compressed) {
            wheel->contact = 0;
            continue;
        }
        // A second probe finds the surface, over a line that doesn't depend on the wheel's size:
        // from 1 above the hub to 2 below.
        const RwV3d from = {at.x, at.y + SURFACE_PROBE_LIFT, at.z};
        const RwV3d to = {at.x, at.y - SURFACE_PROBE_DROP, at.z};
        if (VehicleProbe(world, &from, &to, &hit) && hit.material >= 0) {
            wheel->material = hit.material;
            wheel->surface = scene->GetSurfaceType(hit.material);
            wheel->groundAlpha = hit.alpha;
        } else {
            // The material and alpha keep their last values, but the negative surface stops
            // SpawnWheelEffects from throwing anything up.
            wheel->surface = -1;
        }
        wheel->contact = 1;
        wheelsOnGround += 1;
    }
    if (!physicsCar) return;
    const float speed = std::fabs(RwpCarGetSpeed(physicsCar));
    for (int32_t i = 0; i < VEHICLE_WHEEL_COUNT; ++i) {
        VehicleWheel* wheel = wheels[i];
        RwpCarWheel& kit = physicsCar->wheels[i];
        // The mark is cleared once used, so each report of water gives one splash. The count lets
        // UpdateRecovery treat a car in water like one in the air.
        if (kit.water) {
            if (wheel && wheel->frame) SplashAt(wheel->frame, &wheel->worldMatrix, 0);
            splashCount += 1;
            kit.water = 0;
        }
        if (wheel && wheel->frame) SpawnWheelEffects(i, wheel, speed);
    }
}

// Puts back a car that has been off the ground for over 4 seconds or on its roof for over 2. Each
// case has its own timer, which returns to zero as soon as the condition ends.
void CAR::UpdateRecovery(float dt) {
    if (!frame) return;
    const RwMatrix* m = RwFrameGetMatrix(frame);
    const bool kitAirborne = physicsCar && physicsCar->airborne;
    if (wheelsOnGround > 0 && !kitAirborne) {
        airTime = 0.0f;
        // The place to return to is stored only when all wheels touched both on this frame and the
        // last, which keeps landings and half-tipped positions out of it.
        if (wheelsOnGround == VEHICLE_WHEEL_COUNT && wheelsOnGroundPrev == VEHICLE_WHEEL_COUNT) lastSafe = *m;
    } else if (wheelsOnGroundPrev == 0 || splashCount > 0 || kitAirborne) {
        airTime += dt;
        if (airTime > AIRBORNE_RECOVER_TIME) {
            airTime = 0.0f;
            Recover();
            ResetDriverCamera(this);
        }
    } else {
        airTime = 0.0f;
    }
    // The up axis points below the horizon, so the car is tipped by more than 90 degrees.
    if (m->up.y < 0.0f) {
        upsideDownTime += dt;
        if (upsideDownTime > UPSIDE_DOWN_RECOVER_TIME) {
            // Back on its wheels where it last stood, turned about its up axis.
            upsideDownTime = 0.0f;
            RwMatrix turned = lastSafe;
            // Negating two axes is a half turn about the third. Negating just one would mirror the
            // car.
            turned.right = {-turned.right.x, -turned.right.y, -turned.right.z};
            turned.at = {-turned.at.x, -turned.at.y, -turned.at.z};
            controls.flags = 0;
            PlaceAt(&turned);
            ResetDriverCamera(this);
        }
    } else {
        upsideDownTime = 0.0f;
    }
}

SoundRecord* CAR::SoundNamed(const char* file) const {
    // A name that isn't loaded gives null, and UpdateSounds then plays nothing for it.
    for (int32_t i = 0; i < soundCount; ++i)
        if (soundNames[i] && std::strcmp(soundNames[i], file) == 0) return sounds[i];
    return nullptr;
}

// Starts the engine and drift sounds only when they aren't already playing, since this runs every
// frame and would otherwise restart them.
void CAR::UpdateSounds() {
    if (!g_SoundSystem || !frame) return;
    // The engine runs while the GAMEMODE says so, or for a player car shown by its
    // alternative clump at the lowest detail.
    if (engineSound) {
        const bool running = engineRunning || (!visible && g_DetailLevel == 0 && isPlayerCar);
        if (running && !g_SoundSystem->IsPlaying(engineSound))
            g_SoundSystem->PlayAttached(engineSound, frame);
        else if (!running)
            g_SoundSystem->Stop(engineSound);
    }
    if (!isPlayerCar || !visible || !physicsCar) return;
    const float speed = RwpCarGetSpeed(physicsCar);
    int32_t spinning = 0, skidding = 0, drifting = 0, onDirt = 0, onGravel = 0, onGrass = 0, onTiles = 0;
    for (int32_t i = 0; i < VEHICLE_WHEEL_COUNT; ++i) {
        const VehicleWheel* w = wheels[i];
        // Only wheels on the ground count towards the tyre sounds.
        if (!w || !w->contact) continue;
        const RwpCarWheel& kit = physicsCar->wheels[i];
        if (kit.skid && speed > TYRE_SPIN_SPEED) spinning += 1;
        if (kit.skid && physicsCar->engineSpeed > TYRE_SKID_ENGINE_SPEED) skidding += 1;
        if (w->driftFlag && speed > TYRE_DRIFT_SPEED) drifting += 1;
        onDirt += w->surface == SURFACE_DIRT;
        onGravel += w->surface == SURFACE_GRAVEL;
        onGrass += w->surface == SURFACE_GRASS;
        onTiles += w->surface == SURFACE_TILES;
    }
    SoundRecord* drift = SoundNamed("drift.wav");
    if (drifting >= TYRE_SOUND_WHEELS) {
        if (drift && !g_SoundSystem->IsPlaying(drift)) g_SoundSystem->PlayAttached(drift, frame);
        // The drift sound takes the place of the skid sound, so the spinning wheels are
        // discounted.
        spinning = 0;
    } else if (drift) {
        g_SoundSystem->Stop(drift);
    }
    if (SoundRecord* burnout = SoundNamed("burnout.smx")) g_SoundSystem->Stop(burnout);
    SoundRecord* surface = nullptr;
    const bool direct = drifting < TYRE_SOUND_WHEELS && skidding >= TYRE_SOUND_WHEELS;
    // The skid sound needs at least two spinning wheels and not one on grass, gravel or dirt. A
    // single wheel on tiles keeps it silent.
    if (!direct && spinning >= TYRE_SOUND_WHEELS && onGrass + onGravel + onDirt == 0) {
        if (!onTiles) surface = SoundNamed("skid.smx");
    } else if (onDirt >= TYRE_SOUND_WHEELS) {
        surface = SoundNamed("dirt2.smx");
    } else if (onGravel >= TYRE_SOUND_WHEELS) {
        surface = SoundNamed("gravel2.smx");
    }
    // Acts only on a change, so a surface sound plays on undisturbed while the ground stays the
    // same.
    if (surface != currentSurfaceSound) {
        if (currentSurfaceSound) g_SoundSystem->Stop(currentSurfaceSound);
        if (surface) g_SoundSystem->PlayAttached(surface, frame);
        currentSurfaceSound = surface;
    }
}

int32_t CAR::Animate(float) {
    CopyFrameVectors();
    AnimateWheelEffects();
    wheelsOnGroundPrev = wheelsOnGround;
    int32_t touching = 0;
    for (const VehicleWheel* w : wheels)
        if (w && w->contact) touching += 1;
    // Works as a yes or no here, not as the count Update keeps: two or more touching wheels give
    // 1, a single one gives 0.
    wheelsOnGround = touching > 1 ? 1 : 0;
    return 1;
}

// Runs after the physics step. Damage comes first, then the wheels, then recovery and sounds,
// which depend on the wheel results; the controls that last one frame are cleared near the end.
int32_t CAR::Update(float dt) {
    // The kit's step wrote the body and wheel placements into the frames' matrices.
    if (physicsCar && physicsCar->body->world && frame) {
        FrameMatrixChanged(frame);
        for (VehicleWheel* wheel : wheels)
            if (wheel && wheel->frame) FrameMatrixChanged(wheel->frame);
    }
    TakeDamage();
    UpdateWreck(dt);
    CopyFrameVectors();
    if (boostLeft > 0.0f) {
        boostLeft -= dt;
        if (boostLeft <= 0.0f) {
            // The acceleration field still holds the plain value, because Boost put it back.
            SetAcceleration(acceleration, nullptr);
            boostLeft = 0.0f;
        }
    }
    const float engineSpeed = physicsCar ? physicsCar->engineSpeed : 0.0f;
    effects.engineIdle = (engineRunning && engineSpeed < ENGINE_IDLE_RPM) ? 1 : 0;
    // Last frame's count is saved before the reset; UpdateRecovery compares the two.
    wheelsOnGroundPrev = wheelsOnGround;
    wheelsOnGround = 0;
    splashCount = 0;
    UpdateWheels(dt);
    groundHeight = NO_GROUND_HEIGHT;
    if (frame && scene) {
        const RwV3d from = {position.x, position.y + GROUND_PROBE_LIFT, position.z};
        const RwV3d to = {position.x, position.y - GROUND_PROBE_DROP, position.z};
        VehicleProbeHit hit;
        // This is the height above the ground, not the ground's own height: a car at 12 over
        // ground at 10.5 gets 1.5.
        if (VehicleProbe(scene->world, &from, &to, &hit)) groundHeight = position.y - hit.point.y;
    }
    if (kind == OBJECT_KIND_CAR || kind == OBJECT_KIND_TRUCK) UpdateRecovery(dt);
    UpdateSounds();
    if (physicsCar) {
        effects.reverseLight = physicsCar->gear == rwpCARGEARREVERSE ? 1 : 0;
        drivetrain.rpm = physicsCar->engineSpeed;
        drivetrain.SetSpeed(RwpCarGetForwardSpeed(physicsCar));
        // The physics car counts its forward gears from 0, so its gear 0 becomes GEAR_FIRST. A
        // stopped drivetrain keeps the gear it had.
        if (!drivetrain.stopped)
            drivetrain.gear = physicsCar->gear == rwpCARGEARREVERSE ? GEAR_REVERSE : physicsCar->gear + GEAR_FIRST;
    }
    drivetrain.Update(dt);
    // Must be read before the axis flags and the handbrake are cleared below, or the light would
    // miss both.
    effects.brakeLight = ((controls.flags & (CF_BRAKE | CF_BRAKE_AXIS)) || handbrake) ? 1 : 0;
    // Axis flags last one frame, while key flags stay until released. Clearing them ahead of
    // RunDriveModes lets an axis set there survive to the next physics step.
    controls.flags &= ~ANALOG_BITS;
    if (trackSpline) FindNearestTrackPoint();
    RunDriveModes(dt);
    handbrake = 0;
    // A car left to stop on its own lets the player out once it stands.
    if (leaveWhenStopped && KitSpeed() < LEAVE_SPEED) {
        Recover();
        leaveWhenStopped = 0;
        if (g_GameMode) {
            g_GameMode->ReleaseControl();
            g_GameMode->UseVehicle();
        }
    }
    return 1;
}

// --- Track following ---

void CAR::FindNearestTrackPoint() {
    if (!trackSpline || trackPointCount <= 0) return;
    prevTrackPos = trackPos;
    // An index outside the track would be read by the first distance below, so it falls back to
    // the first point.
    if (trackPos < 0 || trackPos >= trackPointCount) trackPos = 0;
    auto distanceTo = [&](int32_t i) {
        RwV3d p = {};
        RwSplineGetControlPoint(trackSpline, i, &p);
        const float dx = p.x - position.x, dy = p.y - position.y, dz = p.z - position.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    trackDist = distanceTo(trackPos);
    for (int32_t i = 0; i < trackPointCount; ++i) {
        const float d = distanceTo(i);
        // On a tie the current point stays, since only a strictly smaller distance replaces it.
        if (d < trackDist) {
            trackDist = d;
            trackPos = i;
        }
    }
    GetTrackPoint(trackPos, &trackMatrix);
    trackPosF = static_cast<float>(trackPos);
}

void CAR::SteerToTarget(float dt) {
    if (!trackSpline) return;
    GetTrackPoint(targetPoint, &targetMatrix);
    SteerTowards(&targetMatrix, dt);
}

// Gives the angle from the car's forward axis to the point, positive to the right and held within
// the limit. A point 45 degrees to the right gives about 44.9, or 30 with a limit of 30.
static float SteerAngleTo(const RwV3d* from, const RwMatrix* car, const RwV3d* to, float limit) {
    RwV3d d = {to->x - from->x, to->y - from->y, to->z - from->z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // At the point itself there is no direction: keep straight on.
    if (!(length > 0.0f)) return 0.0f;
    d = {d.x / length, d.y / length, d.z / length};
    const float s = d.x * car->right.x + d.y * car->right.y + d.z * car->right.z;
    // Rounding can push the product just past 1, for which acos has no answer.
    const float c = Clamp(d.x * car->at.x + d.y * car->at.y + d.z * car->at.z, -1.0f, 1.0f);
    float angle = std::acos(c) * STEER_DEGREES;
    if (s < 0.0f) angle = -angle;
    return Clamp(angle, -limit, limit);
}

// Steers at a point with a direction of 1 for forwards or -1 for backwards. Above the speed limit
// it only lets the throttle go and coasts.
void CAR::SteerAt(const RwMatrix* matrix, float direction) {
    if (!frame || !matrix) return;
    const float angle = SteerAngleTo(&position, RwFrameGetMatrix(frame), &matrix->pos, wheelAngleMax);
    targetWord = 0;
    const float speed = KitSpeed();
    bool release;
    if (followTrack)
        release = speed > (direction > 0.0f ? FOLLOW_RELEASE_SPEED : FOLLOW_RELEASE_SPEED_HIGH);
    else
        release = speed > STEER_RELEASE_SPEED;
    if (release)
        ReleaseThrottle();
    else
        Throttle(direction);
    // The axis takes a share of full lock, which ApplySteering multiplies by wheelAngleMax again:
    // 15 of 30 is passed as 0.5.
    SteerAxis(wheelAngleMax != 0.0f ? angle / wheelAngleMax : 0.0f);
}

void CAR::SteerTowards(const RwMatrix* matrix, float) { SteerAt(matrix, 1.0f); }

void CAR::ReverseTowards(const RwMatrix* matrix, float) { SteerAt(matrix, -1.0f); }

// Chooses its speed by the sharpness of the turn and by skidding, where SteerAt uses fixed speed
// limits.
void CAR::SteerAlong(const RwMatrix* matrix, float, int32_t fast) {
    if (!frame || !matrix) return;
    const float limit = steerLimit * STEER_DEGREES;
    const float angle = SteerAngleTo(&position, RwFrameGetMatrix(frame), &matrix->pos, limit);
    constexpr float FAST_LIMIT_MPH = 50.0f, TURN_LIMIT = 15.0f, TURN_MPH = 80.0f, BRAKE_MPH = 90.0f;
    bool skidding = false;
    if (physicsCar)
        for (const RwpCarWheel& wheel : physicsCar->wheels)
            skidding = skidding || wheel.skid;
    if (fast && drivetrain.mph > FAST_LIMIT_MPH) {
        ReleaseThrottle();
    } else if (!skidding && (std::fabs(angle) <= TURN_LIMIT || drivetrain.mph <= TURN_MPH)) {
        Throttle(1.0f);
    } else {
        ReleaseThrottle();
        // Comes after ReleaseThrottle, which also zeroes the brake axis.
        if (drivetrain.mph > BRAKE_MPH) BrakeAxis(0.5f);
    }
    SteerAxis(limit != 0.0f ? angle / limit : 0.0f);
}
