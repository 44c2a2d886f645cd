// The CAR's scripted drives: the two jeep rides along the track, the tow and its return,
// the drive to point 400, the chase, the jail run and the race opponents' track following.
// The mission logic switches each on with its flag; the frame update runs them in order and
// each one ends itself as the missions expect (sequence, save point, sounds).
#include <cmath>

#include "app/log.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/broken_truck.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/vehicles/car.h"
#include "platform/physics/rwp_car.h"

namespace {

// The first ride runs to the track's point 1461, twenty points ahead until point 1201.
constexpr int32_t TRACK_END_POINT = 1461;
constexpr int32_t TRACK_END_SLOW_POINT = 1201;
// The second ride runs back to point 73, twenty points behind from point 1361 down.
constexpr int32_t TRACK_START_POINT = 73;
constexpr int32_t TRACK_START_SLOW_POINT = 1361;
constexpr int32_t FAR_ADVANCE = 20;
constexpr int32_t NEAR_ADVANCE = 10;
// A ride's end waits for the car to stand.
constexpr float STANDING_SPEED = 1.0f;
constexpr int32_t SEQUENCE_FIRST_RIDE_END = 6;
constexpr int32_t SAVE_POINT_FIRST_RIDE_END = 6;
constexpr int32_t SEQUENCE_SECOND_RIDE_END = 8;
constexpr int32_t SAVE_POINT_SECOND_RIDE_END = 9;
// The first ride's end sound changes with more kills than this since the ride began (the
// mission's fourth counter holds the kill count of its start).
constexpr int32_t RIDE_KILLS_FOR_SECOND_SOUND = 10;
constexpr int32_t MISSION_COUNTER_RIDE_KILLS = 3;
// The tow: back down the track to point 30, then turned round at point 28.
constexpr int32_t TOW_LAST_POINT = 30;
constexpr int32_t TOW_TURN_POINT = 28;
constexpr float TOW_TURN_LIFT = 0.1f;
constexpr float TOW_SPEED_LIMIT = 30.0f;
constexpr float HALF_TURN = 180.0f;
// The tow's return reverses up to point 121 and drops the towed truck from point 101.
constexpr int32_t TOW_RETURN_END_POINT = 121;
constexpr int32_t TOW_DROP_POINT = 101;
// The drive to the track's point 400 steers 20 points ahead and parks at start point 4.
constexpr int32_t PARK_TRACK_POINT = 401;
constexpr int32_t PARK_START_POINT = 4;
// The chase: home to start point 2 near the track's ends, given up far away or unseen.
constexpr int32_t CHASE_END_MARGIN = 50;
constexpr int32_t CHASE_HOME_START = 2;
constexpr float CHASE_HOME_DISTANCE = 20.0f;
constexpr float CHASE_LOST_DISTANCE = 800.0f;
constexpr float CHASE_VIEW_RADIUS = 3.0f;
constexpr int32_t PARK_START_THREE = 3;
// The jail run heads for start point 0; its end is save point 10 and mission title 11.
constexpr int32_t JAIL_START_POINT = 0;
constexpr int32_t SAVE_POINT_JAIL_OVER = 10;
constexpr int32_t MISSION_TITLE_JAIL_OVER = 11;

float Distance(const RwV3d& a, const RwV3d& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A drive's end point on a track that may be shorter than the drive: its last point then.
int32_t EndPoint(int32_t point, int32_t count) { return point < count - 1 ? point : count - 1; }

void PlayOnce(SoundRecord* sound) {
    if (sound && g_SoundSystem) g_SoundSystem->Play(sound, 0);
}

void SetDriveFlag(int32_t on) {
    if (g_GameMode) g_GameMode->driveFlag = on;
}

// The game mode's escort (the sheriff riding the chasing jeep) leaves the scene.
void DismissEscort() {
    Actor* escort = g_GameMode ? g_GameMode->sheriffActor : nullptr;
    if (!escort) return;
    escort->Hide();
    escort->RemoveFromWorld();
    escort->SetActive(0);
}

// Reaches the save point and writes the profile.
void SaveAt(int32_t savePoint) {
    g_Profile.savePoint = savePoint;
    SaveProfile();
}

}  // namespace

void CAR::StopDriving() {
    ReleaseThrottle();
    Handbrake(0.0f);
}

void CAR::AdvanceTarget(int32_t by, bool wrapUp) {
    targetPoint = trackPos + by;
    if (targetPoint < 0) targetPoint += trackPointCount;
    if (wrapUp && targetPoint >= trackPointCount) targetPoint -= trackPointCount;
    // A target past the end (no wrapping asked) is the track's last point.
    if (targetPoint >= trackPointCount) targetPoint = trackPointCount - 1;
}

void CAR::RunDriveModes(float dt) {
    // The track drives need a track; the jail run does not.
    if (trackSpline && trackPointCount > 0) {
        if (toTrackEnd) DriveToTrackEnd(dt);
        if (toTrackStart) DriveToTrackStart(dt);
        if (towTimed) DriveTowTimed(dt);
        if (towReturn) DriveTowReturn(dt);
        if (toPoint400) DriveToPoint400(dt);
        if (chasePlayer) DriveChasePlayer(dt);
    }
    if (jailRun) DriveJailRun(dt);
    if (trackSpline && trackPointCount > 0 && followTrack && LevelLinkControlledObject() != this &&
        !drivetrain.stopped) {
        SteerToTarget(dt);
        AdvanceTarget(NEAR_ADVANCE, true);
    }
}

void CAR::DriveToTrackEnd(float dt) {
    const int32_t end = EndPoint(TRACK_END_POINT, trackPointCount);
    if (trackPos < end && targetPoint < end) {
        SetDriveFlag(1);
        SteerToTarget(dt);
        AdvanceTarget(trackPos < TRACK_END_SLOW_POINT ? FAR_ADVANCE : NEAR_ADVANCE, false);
        return;
    }
    StopDriving();
    if (KitSpeed() >= STANDING_SPEED) return;
    toTrackEnd = 0;
    if (g_GameMode) {
        const int32_t kills = g_Profile.mutantsKilled - g_GameMode->missionCounters[MISSION_COUNTER_RIDE_KILLS];
        PlayOnce(g_GameMode->rideEndSounds[kills > RIDE_KILLS_FOR_SECOND_SOUND ? 1 : 0]);
        g_GameMode->StartSequence(SEQUENCE_FIRST_RIDE_END);
    }
    SaveAt(SAVE_POINT_FIRST_RIDE_END);
    SetDriveFlag(0);
}

void CAR::DriveToTrackStart(float dt) {
    if (trackPos >= TRACK_START_POINT && targetPoint >= TRACK_START_POINT) {
        SetDriveFlag(1);
        SteerToTarget(dt);
        AdvanceTarget(trackPos < TRACK_START_SLOW_POINT ? -FAR_ADVANCE : -NEAR_ADVANCE, false);
        return;
    }
    StopDriving();
    SetDriveFlag(0);
    if (KitSpeed() >= STANDING_SPEED) return;
    toTrackStart = 0;
    if (g_GameMode) g_GameMode->StartSequence(SEQUENCE_SECOND_RIDE_END);
    SaveAt(SAVE_POINT_SECOND_RIDE_END);
}

void CAR::DriveTowTimed(float dt) {
    if (modeTimer > 0.0f) modeTimer -= dt;
    if (trackPos >= TOW_LAST_POINT && targetPoint >= TOW_LAST_POINT && modeTimer > 0.0f) {
        SteerToTarget(dt);
        if (KitSpeed() > TOW_SPEED_LIMIT) ReleaseThrottle();
        AdvanceTarget(-FAR_ADVANCE, false);
        return;
    }
    StopDriving();
    SteerAxis(0.0f);
    towTimed = 0;
    towReturn = 1;
    // Turned round at the tow point, just above the track.
    RwMatrix point;
    RwMatrixSetIdentity(&point);
    GetTrackPoint(TOW_TURN_POINT, &point);
    RwMatrix turned;
    RwMatrixSetIdentity(&turned);
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    RwMatrixRotate(&turned, &up, MatrixHeading(&point) + HALF_TURN, rwCOMBINEREPLACE);
    turned.pos = {point.pos.x, point.pos.y + TOW_TURN_LIFT, point.pos.z};
    PlaceAt(&turned);
    if (g_BrokenTruck) g_BrokenTruck->Attach(1);
}

void CAR::DriveTowReturn(float dt) {
    const int32_t end = EndPoint(TOW_RETURN_END_POINT, trackPointCount);
    if (trackPos < end && targetPoint < end) {
        if (trackPos < TOW_DROP_POINT || !g_BrokenTruck) {
            GetTrackPoint(targetPoint, &targetMatrix);
            ReverseTowards(&targetMatrix, dt);
            if (KitSpeed() > TOW_SPEED_LIMIT) ReleaseThrottle();
        } else if (g_BrokenTruck->attached) {
            g_BrokenTruck->Attach(0);
            if (g_GameMode) {
                PlayOnce(g_GameMode->towSound);
                g_GameMode->currentSequence = -1;
                g_GameMode->ReleaseControl();
            }
        }
        AdvanceTarget(NEAR_ADVANCE, false);
        return;
    }
    StopDriving();
    towReturn = 0;
    toPoint400 = 1;
    SetDriveFlag(0);
}

void CAR::DriveToPoint400(float dt) {
    const int32_t end = EndPoint(PARK_TRACK_POINT, trackPointCount);
    if (trackPos < end && targetPoint < end) {
        SteerToTarget(dt);
        AdvanceTarget(FAR_ADVANCE, true);
        return;
    }
    StopDriving();
    toPoint400 = 0;
    PlaceAt(&startPoints[PARK_START_POINT]);
}

void CAR::DriveChasePlayer(float dt) {
    const RwMatrix* home = &startPoints[CHASE_HOME_START];
    if (trackPos > trackPointCount - CHASE_END_MARGIN || trackPos < CHASE_END_MARGIN) {
        SteerTowards(home, dt);
        if (Distance(position, home->pos) >= CHASE_HOME_DISTANCE) return;
        ReleaseThrottle();
        ReleaseHandbrake();
    } else {
        SteerToTarget(dt);
        AdvanceTarget(NEAR_ADVANCE, true);
        const OBJECT* chased = LevelLinkControlledObject();
        const bool far =
            chased && chased->frame && Distance(position, RwFrameGetMatrix(chased->frame)->pos) > CHASE_LOST_DISTANCE;
        RwCamera* camera = scene ? scene->camera : nullptr;
        const RwSphere sphere = {position, CHASE_VIEW_RADIUS};
        const bool unseen = camera && RwCameraFrustumTestSphere(camera, &sphere) == rwSPHEREOUTSIDE;
        if (!far && !unseen) return;
        StopDriving();
        Recover();
        PlaceAt(home);
    }
    drivetrain.stopped = 1;
    engineRunning = 0;
    chasePlayer = 0;
    DismissEscort();
}

void CAR::DriveJailRun(float dt) {
    if (jailTimer > 0.0f) {
        jailTimer -= dt;
        SteerTowards(&startPoints[JAIL_START_POINT], dt);
        return;
    }
    Log("hate jail");
    if (g_GameMode) {
        g_GameMode->ReleaseControl();
        PlayOnce(g_GameMode->jailSound);
    }
    ReleaseHandbrake();
    jailRun = 0;
    SaveAt(SAVE_POINT_JAIL_OVER);
    if (g_GameMode) g_GameMode->ShowMissionText(MISSION_TITLE_JAIL_OVER);
}

void CAR::ParkAtStartThree() {
    if (chaseDone) return;
    ReleaseThrottle();
    Handbrake(0.0f);
    PlaceAt(&startPoints[PARK_START_THREE]);
    DismissEscort();
    chaseDone = 1;
}
