/*
 * Builds one alarm from each folder of the level's alarm directory and runs its ringing, blinking
 * and siren. Two level-wide flags, raised and disabled, are read by every alarm in Update, which
 * turns a change in them into a SetRinging call and then advances the timers. At rest the housing
 * is in the world; while ringing, one of two lamp models takes its place. CreateALARMs clears both
 * flags before it loads, so an earlier alarm does not carry over.
 */
#include "game/level/props/alarm.h"

#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "engine/core/rw_frame.h"
#include "app/sound/sound_system.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/level_link.h"
#include "game/level/load_clump.h"
#include "game/level/scene.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(ALARM, "ALARM", nullptr, OBJECT::StaticType());

int32_t g_AlarmRaised = 0;
int32_t g_AlarmDisabled = 0;

namespace {

constexpr float ALARM_MASS = 5.0f;
constexpr uint8_t ATOMIC_RENDER_ONLY = 4;
char g_SirenName[] = "alarm0.smx";

// Sets the flags to the render bit alone, which leaves the housing's atomics out of collision
// tests.
RwAtomic* RenderOnlyCB(RwAtomic* atomic, void*) {
    RwAtomicSetFlags(atomic, ATOMIC_RENDER_ONLY);
    return atomic;
}

// Accepts a null model or one that is in no world, so callers need not check first.
void RemoveFromWorld(RwClump* model) {
    if (!model) return;
    if (RwWorld* world = RwClumpGetWorld(model)) RwWorldRemoveClump(world, model);
}

}  // namespace

ALARM::ALARM(SCENE* owner)
    : OBJECT(owner),
      lampOffClump(nullptr),
      lampOnClump(nullptr),
      blinkTimer(0.0f),
      lampState(ALARM_LAMP_UNSET),
      ringing(0),
      ringingTime(0.0f),
      siren(nullptr) {
    mass = ALARM_MASS;
}

// Also runs for an alarm whose Create failed halfway, so each model and the siren may be null
// here. A model leaves its world before it is destroyed, or the world would keep a link to freed
// memory.
ALARM::~ALARM() {
    if (siren && g_SoundSystem) g_SoundSystem->DestroySound(siren);
    siren = nullptr;
    for (RwClump** model : {&lampOffClump, &lampOnClump}) {
        if (!*model) continue;
        RemoveFromWorld(*model);
        RwClumpDestroy(*model);
        *model = nullptr;
    }
    // The housing goes with OBJECT's destructor (it is the object's clump).
}

// Asking for the state a model already has does nothing, so a clump is never added to a world
// twice.
void ALARM::ShowClump(RwClump* model, bool show) {
    if (!model) return;
    if (!show) {
        RemoveFromWorld(model);
    } else if (!RwClumpGetWorld(model) && scene && scene->world) {
        RwWorldAddClump(scene->world, model);
    }
}

int32_t ALARM::Create(const char* alarmFolder) {
    if (!alarmFolder) return 0;
    char paths[3][1024];
    // The models load straight into the members, so those loaded before a failure already belong
    // to the object and go with it.
    RwClump** slots[3] = {&clump, &lampOffClump, &lampOnClump};
    const char* files[3] = {"base.dff", "alarm0.dff", "alarm1.dff"};
    for (int i = 0; i < 3; ++i) {
        std::snprintf(paths[i], sizeof(paths[i]), "%s%s", alarmFolder, files[i]);
        *slots[i] = LoadClump(paths[i], 1, 0);
        if (!*slots[i]) {
            LogError("Could Not load clump %s", paths[i]);
            return 0;
        }
    }
    std::snprintf(name, sizeof(name), "%s", alarmFolder);
    std::snprintf(folder, sizeof(folder), "%s", paths[0]);
    // Only the housing is shown; the lamp models stay loaded but outside the world until the alarm
    // rings.
    ShowClump(clump, true);
    collidable = 0;
    visible = 1;
    enabled = 1;
    RwClumpForAllAtomics(clump, RenderOnlyCB, nullptr);
    frame = RwClumpGetFrame(clump);
    if (frame) savedMatrix = *RwFrameGetMatrix(frame);
    // The siren may be missing. The alarm then works without sound, which is why each use of it is
    // guarded.
    siren = g_SoundSystem ? g_SoundSystem->LoadPositionalSound(g_SirenName) : nullptr;
    AddToUpdateList(1);
    ringing = 0;
    Log("Created ALARM Object %i", listIndex);
    return 1;
}

// A call on a ringing alarm stops it whatever is passed, so Update checks the ringing state before
// each call.
int32_t ALARM::SetRinging(int32_t on) {
    if (ringing) {
        // Stopping raises the alarm again: a ringing alarm stays silent only while the
        // trigger is disabled.
        g_AlarmRaised = 1;
        ringing = 0;
        ShowClump(clump, true);
        ShowClump(lampOffClump, false);
        ShowClump(lampOnClump, false);
        if (siren && g_SoundSystem) g_SoundSystem->Stop(siren);
        return 1;
    }
    if (!on) return 1;
    ringing = 1;
    g_AlarmRaised = 1;
    // The lamp models replace the housing rather than being added to it. Ringing starts with the
    // unlit one.
    ShowClump(clump, false);
    ShowClump(lampOnClump, false);
    ShowClump(lampOffClump, true);
    lampState = ALARM_LAMP_OFF;
    blinkTimer = 0.0f;
    ringingTime = 0.0f;
    // The siren sounds where the player is.
    OBJECT* controlled = LevelLinkControlledObject();
    if (siren && g_SoundSystem && controlled && controlled->frame)
        g_SoundSystem->PlayAttached(siren, controlled->frame);
    return 1;
}

int32_t ALARM::Update(float dt) {
    // Tested first, so that the raised flag SetRinging leaves behind when stopping cannot start
    // the alarm again; the next update clears it.
    if (g_AlarmDisabled) {
        g_AlarmRaised = 0;
        if (ringing) SetRinging(0);
    } else if (g_AlarmRaised && !ringing) {
        SetRinging(1);
    } else if (!g_AlarmRaised && ringing) {
        SetRinging(0);
    }
    if (!ringing) return 1;
    blinkTimer += dt;
    // Comparing the time before and after the step makes the stop happen once, in the update that
    // crosses the limit: 19.99 to 20.01 stops the siren, 20.01 to 20.03 does not.
    const bool sirenWasOn = ringingTime <= ALARM_SIREN_SECONDS;
    ringingTime += dt;
    if (sirenWasOn && ringingTime > ALARM_SIREN_SECONDS && siren && g_SoundSystem) g_SoundSystem->Stop(siren);
    if (blinkTimer > ALARM_BLINK_SECONDS) {
        // Subtracting keeps the remainder, so the blink does not drift: 1.02 leaves 0.02 for the
        // next period. At most one toggle happens per update.
        blinkTimer -= ALARM_BLINK_SECONDS;
        const bool turnOn = lampState == ALARM_LAMP_OFF;
        ShowClump(turnOn ? lampOffClump : lampOnClump, false);
        ShowClump(turnOn ? lampOnClump : lampOffClump, true);
        lampState = turnOn ? ALARM_LAMP_ON : ALARM_LAMP_OFF;
    }
    return 1;
}

// Returns 1 even when no alarm was found or loaded, so a level without alarms is no failure.
int CreateALARMs(SCENE* scene, const char* objectFolder) {
    Log("Loading ALARM Objects");
    g_AlarmRaised = 0;
    g_AlarmDisabled = 0;
    if (!objectFolder) objectFolder = "";
    char pattern[2048];
    std::snprintf(pattern, sizeof(pattern), "%sAlarms\\*", objectFolder);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) {
        Log("CreateALARMs:Could not find any Models at %s", pattern);
        return 1;
    }
    do {
        // Plain files beside the alarm folders are not alarms.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        // These two entries are directories as well and pass the test above.
        if (!std::strcmp(found.cFileName, ".") || !std::strcmp(found.cFileName, "..")) continue;
        char alarmFolder[2048];
        // The closing backslash matters: Create appends its file names directly to this path.
        std::snprintf(alarmFolder, sizeof(alarmFolder), "%sAlarms\\%s\\", objectFolder, found.cFileName);
        auto* alarm = new ALARM(scene);
        if (alarm->Create(alarmFolder)) {
            alarm->kind = OBJECT_KIND_ALARM;
        } else {
            delete alarm;
            Log("Failed to create ALARM %s", alarmFolder);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return 1;
}
