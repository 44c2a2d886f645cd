// The game mode's input: the three device slots turn raw events into bound actions through
// the Keymapper, the actions that mean the same whatever is controlled run here, and the
// rest go to the handler of the controlled object's kind, which calls its control setters.
#include <cfloat>
#include <cmath>

#include "app/input/input_event.h"
#include "app/input/input_manager.h"
#include "app/log.h"
#include "app/manager.h"
#include "app/settings.h"
#include "engine/core/rw_frame.h"
#include "game/level/ambient_manager.h"
#include "game/level/actor.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/scene.h"
#include "game/play/action_ids.h"
#include "game/play/gamemode.h"
#include "game/play/gamemode_input.h"
#include "game/play/play_link.h"
#include "game/play/profile_flags.h"
#include "game/play/sequence_actors.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/car.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/vehicles/truck.h"
#include "platform/win32/win32.h"

int32_t g_KeySequenceModifier = 0;
int32_t g_KeySequenceFirst = 0;
int32_t g_KeySequenceSecond = 0;
int32_t g_KeySequenceThird = 0;

namespace {

// The screen centre of the 800 by 600 frame the cursor moves in.
constexpr float CURSOR_CENTRE_X = 400.0f;
constexpr float CURSOR_CENTRE_Y = 300.0f;

// Scales of the raw axis values the handlers pass to the setters.
constexpr float TURN_AXIS_SCALE = 0.1f;
constexpr float MOVE_AXIS_SCALE = 0.001f;
constexpr float PITCH_AXIS_SCALE = -10.0f;
constexpr float STEER_AXIS_SCALE = -0.001f;

// The mouse-wheel picker walks slots 0..10, tries at most this often, and shows the name
// for these many seconds while it walks and once it has picked.
constexpr int32_t WHEEL_SLOT_LAST = 10;
constexpr int32_t WHEEL_TRIES = 31;
constexpr float WHEEL_BROWSE_TIME = 5.0f;
constexpr float WHEEL_PICK_TIME = 1.0f;
// Slots the wheel skips without the lighter, and the slots it never stops on.
constexpr int32_t WHEEL_LIGHTER_FIRST = 7;
constexpr int32_t WHEEL_LIGHTER_LAST = 10;
constexpr int32_t WEAPON_SLOT_JUG = 9;

// The weapon slots of the fists, of the second weapon, of the jar with its clip bonus.
constexpr int32_t WEAPON_SLOT_FISTS = 0;
constexpr int32_t WEAPON_SLOT_SECOND = 1;
constexpr int32_t WEAPON_SLOT_CLIP_BONUS = 10;
// What the hidden key sequence adds per weapon.
constexpr int32_t SEQUENCE_CLIP_BONUS = 10;
constexpr int32_t SEQUENCE_MOONSHINE_BONUS = 10;
constexpr float FREE_LOOK_SCALE = 0.01f;
constexpr float FREE_FORWARD_STEP = 0.15f;
// Actions 69 to 78 in order select these slots (slot 9 has no key).
constexpr int32_t WEAPON_KEY_SLOTS[ACTION_WEAPON_LAST - ACTION_WEAPON_FIRST + 1] = {2, 3, 4, 5, 6, 7, 8, 10, 11, 12};

// The warp action's chain of levels; any other level warps to the first.
constexpr int32_t WARP_FIRST_LEVEL = 3;
constexpr struct {
    int32_t from;
    int32_t to;
} WARP_CHAIN[] = {{3, 5}, {5, 6}, {6, 7}, {7, 8}};
constexpr float WARP_DELAY = 1.0f;

// On foot the use action enters a vehicle on the first levels, and on this level only
// within reach of the jeep.
constexpr int32_t USE_VEHICLE_LAST_LEVEL = 2;
constexpr int32_t JEEP_LEVEL = 7;
constexpr float JEEP_REACH = 4.0f;
constexpr int32_t HINT_LEVEL = 3;
// A car is left only at or below this speed.
constexpr float LEAVE_CAR_SPEED = 5.0f;

constexpr float FAR_CLIP_RATE = 50.0f;  // far-clip units a second
constexpr int32_t CAMERA_ALT_VIEW = 101;

bool Released(uint8_t state) { return state == INPUT_STATE_RELEASED; }

// The camera editor's steps of actions 66 and 67 on the selected item: offset and look
// target move along the view, the field of view scales.
constexpr float EDITOR_KEY_STEP = 0.06f;
constexpr float EDITOR_FOV_UP = 1.01f;
constexpr float EDITOR_FOV_DOWN = 0.99f;
constexpr int16_t EDITOR_ITEM_OFFSET = 1;
constexpr int16_t EDITOR_ITEM_LOOK_TARGET = 2;
constexpr int16_t EDITOR_ITEM_FOV = 5;
constexpr int16_t EDITOR_FIELD_LEVEL = 1;

// The camera editor's page is shown, and the settings file lets the developer's keys act.
bool EditorShown() { return g_DebugPage == DEBUG_PAGE_CAMERA_EDITOR && g_CameraManager && DeveloperMenusOn(); }

bool FreeCamera(const GAMEMODE* gm) { return gm->scene && gm->scene->cameraMode == SCENE::CAMERA_MODE_FREE; }

// In the free camera forward and back also move the camera along.
void FreeCameraStep(const GAMEMODE* gm, int32_t action) {
    if (!g_CameraManager || !FreeCamera(gm)) return;
    if (action == ACTION_FORWARD) g_CameraManager->freeForward += FREE_FORWARD_STEP;
    if (action == ACTION_BACK) g_CameraManager->freeForward -= FREE_FORWARD_STEP;
}

// Shows or hides a developer page; the camera manager edits while its page is shown.
void SetDebugPage(int32_t page) {
    g_DebugPage = page;
    if (g_CameraManager) g_CameraManager->editorActive = page == DEBUG_PAGE_CAMERA_EDITOR ? 1 : 0;
    Log("Developer page %i", static_cast<int>(page));
}

// Actions 66 and 67 on the camera editor page, by the item selected.
void EditorStep(int32_t action) {
    CamFunctions* cam = g_CameraManager;
    const float sign = action == ACTION_EDITOR_UP ? 1.0f : -1.0f;
    const RwV3d delta = {0.0f, 0.0f, sign * EDITOR_KEY_STEP};
    const int16_t item = cam->menuLevel == EDITOR_FIELD_LEVEL ? cam->menuValue[EDITOR_FIELD_LEVEL] : -1;
    if (item == EDITOR_ITEM_OFFSET) {
        cam->AddOffset(&delta);
    } else if (item == EDITOR_ITEM_LOOK_TARGET) {
        cam->AddLookTarget(&delta);
    } else if (item == EDITOR_ITEM_FOV) {
        if (CameraDef* def = cam->Definition(cam->CurrentCustomCam))
            def->fov[1] *= action == ACTION_EDITOR_UP ? EDITOR_FOV_UP : EDITOR_FOV_DOWN;
    }
    cam->editorChanged = 1;
}

// The movement actions walk the editor's menu: forward and back through the list, the
// turns between its levels (the turns mark the editor changed).
void EditorMenuMove(int32_t action) {
    CamFunctions* cam = g_CameraManager;
    switch (action) {
    case ACTION_FORWARD: cam->MenuPrevious(); break;
    case ACTION_BACK: cam->MenuNext(); break;
    case ACTION_LEFT:
    case ACTION_STRAFE_LEFT:
        cam->MenuLeft();
        cam->editorChanged = 1;
        break;
    case ACTION_RIGHT:
    case ACTION_STRAFE_RIGHT:
        cam->MenuRight();
        cam->editorChanged = 1;
        break;
    default: break;
    }
}

// A raw value times a scale, kept inside the float range: a huge axis value gives full
// deflection, never an infinity.
float AxisProduct(float value, float scale) {
    float r = value * scale;
    if (!std::isfinite(r)) r = std::copysign(FLT_MAX, r);
    return r;
}

OBJECT* AsObject(ObjectLink* link) { return static_cast<OBJECT*>(link); }

// The controlled object as a PLAYER, or null when it is none.
PLAYER* AsPlayer(ObjectLink* link) {
    if (!link || link->kind != OBJECT_KIND_PLAYER) return nullptr;
    return static_cast<PLAYER*>(AsObject(link));
}

VEHICLE* AsVehicle(ObjectLink* link) {
    if (!link || !AsObject(link)->GetType()->IsKindOf(VEHICLE::StaticType())) return nullptr;
    return static_cast<VEHICLE*>(AsObject(link));
}

CAR* AsCar(ObjectLink* link) {
    if (!link || !AsObject(link)->GetType()->IsKindOf(CAR::StaticType())) return nullptr;
    return static_cast<CAR*>(AsObject(link));
}

// The object's world position; false without a frame.
bool ObjectPosition(ObjectLink* link, RwV3d* out) {
    if (!link || !link->frame) return false;
    *out = RwFrameGetLTM(link->frame)->pos;
    return true;
}

InputManager* Input() { return g_Manager ? g_Manager->inputManager : nullptr; }

void ShowPause(GAMEMODE* gm, int32_t died) {
    if (gm->pausePanel) PlayLinkShowPanel(gm->pausePanel, PANEL_PAUSE, 1, gm->scene, died);
}

// The warp action's target level.
int32_t WarpTarget(int32_t level) {
    for (const auto& step : WARP_CHAIN) {
        if (step.from == level) return step.to;
    }
    return WARP_FIRST_LEVEL;
}

// The actions that mean the same whatever is controlled. Each goes on to the handler
// afterwards; none consumes the event.
void RunGlobalAction(GAMEMODE* gm, int32_t action, uint8_t state) {
    const bool released = Released(state);
    switch (action) {
    case ACTION_MAP:
        if (released) {
            gm->gamePaused = 1;
            if (gm->mapPanel) PlayLinkShowPanel(gm->mapPanel, PANEL_INFO, 1, gm->scene, 0);
        }
        break;
    case ACTION_WARP:
        if (released) gm->GoToLevel(WARP_DELAY, WarpTarget(g_LevelIndex));
        break;
    case ACTION_SWITCH_CONTROL:
        if (released) gm->SwitchControl(0);
        break;
    case ACTION_FLORA:
        if (released && gm->scene) gm->scene->foliageOn = !gm->scene->foliageOn;
        break;
    case ACTION_EDITOR_UP:
    case ACTION_EDITOR_DOWN:
        // The editor's keys; without its page they look up and down on foot.
        if (EditorShown()) {
            EditorStep(action);
        } else if (PLAYER* p = AsPlayer(gm->controlled)) {
            if (released) {
                p->EmptyControl();
            } else {
                p->LookPitch(action == ACTION_EDITOR_UP ? -1.0f : 1.0f);
            }
        }
        break;
    case ACTION_SHOW_FPS:
        if (released) gm->showFps = !gm->showFps;
        break;
    case ACTION_DEV_PAGE_OFF:
        // Opens the camera editor page, or closes whichever page is shown.
        if (released && DeveloperMenusOn())
            SetDebugPage(g_DebugPage == DEBUG_PAGE_NONE ? DEBUG_PAGE_CAMERA_EDITOR : DEBUG_PAGE_NONE);
        break;
    case ACTION_DEV_MENU:
        if (released && gm->devMenu) {
            PlayLinkShowPanel(gm->devMenu, PANEL_DEV_MENU, 1, gm->scene, 0);
        }
        break;
    case ACTION_FAR_CLIP_UP:
    case ACTION_FAR_CLIP_DOWN:
        if (!released && gm->scene) {
            float step = gm->lastDelta * FAR_CLIP_RATE;
            gm->scene->SetFarClip(gm->scene->farClip + (action == ACTION_FAR_CLIP_UP ? step : -step));
        }
        break;
    case ACTION_RENDER_FLAG_A:
        // The developer's views: wireframe and the collision world.
        if (released && gm->scene && DeveloperMenusOn()) gm->scene->debugWireframe = !gm->scene->debugWireframe;
        break;
    case ACTION_RENDER_FLAG_B:
        if (released && gm->scene && DeveloperMenusOn()) gm->scene->debugShowCollision = !gm->scene->debugShowCollision;
        break;
    case ACTION_DAY_CLOCK_UP:
        if (DeveloperMenusOn()) AmbientAdvanceSun(gm->lastDelta);
        break;
    case ACTION_DAY_CLOCK_DOWN:
        if (DeveloperMenusOn()) AmbientRetreatSun(gm->lastDelta);
        break;
    default: break;
    }
}

}  // namespace

int GAMEMODE::OnKey(uint8_t code, uint8_t state) {
    TrackKeySequence(code, state);
    KeymapResult record{};
    if (g_Keymapper) g_Keymapper->Map(&record, INPUT_DEVICE_KEYBOARD, code, 1.0f, 1.0f);
    return OnAction(&record, state, 1.0f, 1.0f);
}

int GAMEMODE::OnMouse(uint8_t code, uint8_t state, float x, float y) {
    KeymapResult record{};
    if (g_Keymapper) g_Keymapper->Map(&record, INPUT_DEVICE_MOUSE, code, x, y);
    // A held or pressed button moves the edited camera by the mouse's own steps; a plain
    // move moves it along the view.
    if (g_CameraManager) g_CameraManager->editRelative = state != 0 ? 1 : 0;
    PLAYER* p = AsPlayer(controlled);
    InputManager* input = Input();
    int32_t wheel = 0;
    if (p && p->currentSlot != WEAPON_SLOT_SEAT_GUN && input && input->GetMouseWheel(&wheel) == 0) {
        PickWeaponByWheel(wheel);
    }
    return OnAction(&record, state, x, y);
}

int GAMEMODE::OnJoystick(uint8_t code, uint8_t state, float value, float value2) {
    KeymapResult record{};
    if (g_Keymapper) g_Keymapper->Map(&record, INPUT_DEVICE_JOYSTICK, code, value, value2);
    return OnAction(&record, state, value, value2);
}

void GAMEMODE::PickWeaponByWheel(int32_t wheel) {
    PLAYER* p = AsPlayer(controlled);
    if (wheel == lastWheel || !p) {
        lastWheel = wheel;
        return;
    }
    const int32_t dir = wheel > lastWheel ? 1 : -1;
    for (int32_t tries = 0; tries < WHEEL_TRIES; ++tries) {
        if (weaponNameTime <= 0.0f) {
            weaponNameTime = WHEEL_BROWSE_TIME;
            weaponNameSlot = static_cast<int8_t>(p->currentSlot);
        }
        int32_t slot = weaponNameSlot + dir;
        if (slot > WHEEL_SLOT_LAST) slot = 0;
        if (slot < 0) slot = WHEEL_SLOT_LAST;
        weaponNameSlot = static_cast<int8_t>(slot);
        if (!p->hasLighter && slot >= WHEEL_LIGHTER_FIRST && slot <= WHEEL_LIGHTER_LAST) continue;
        const PlayerWeapon& w = p->weapons[slot];
        if ((w.owned || (w.loaded && g_InfiniteSupplies)) && slot != WEAPON_SLOT_SEAT_GUN && slot != WEAPON_SLOT_JUG) {
            weaponNameTime = WHEEL_PICK_TIME;
            break;
        }
    }
    lastWheel = wheel;
}

void GAMEMODE::TrackKeySequence(uint8_t code, uint8_t state) {
    if (code == KEY_SEQUENCE_MODIFIER_LEFT || code == KEY_SEQUENCE_MODIFIER_RIGHT) {
        g_KeySequenceModifier = Released(state) ? 0 : 1;
        return;
    }
    if (!g_KeySequenceModifier || !Released(state)) return;
    if (code == KEY_SEQUENCE_FIRST) {
        g_KeySequenceFirst = 1;
    } else if (code == KEY_SEQUENCE_SECOND && g_KeySequenceFirst) {
        g_KeySequenceSecond = 1;
    } else if (code == KEY_SEQUENCE_THIRD && g_KeySequenceSecond) {
        g_KeySequenceThird = 1;
    }
    if (!g_KeySequenceThird) return;
    g_KeySequenceFirst = g_KeySequenceSecond = g_KeySequenceThird = 0;
    // A profile that finished the game keeps its invulnerability: the sequence does nothing.
    if (!player || ProfileGameCompleted()) return;
    player->invulnerable = !player->invulnerable;
    g_InfiniteSupplies = !g_InfiniteSupplies;
    player->hasLighter = 1;
    PlaySequenceSound(counterSound);
    if (AsPlayer(controlled) != player || !g_InfiniteSupplies) return;
    for (int32_t i = 0; i < WEAPON_COUNT; ++i) {
        PlayerWeapon& w = player->weapons[i];
        if (!w.loaded) continue;
        w.owned = 1;
        if (i == WEAPON_SLOT_CLIP_BONUS) {
            w.CurrentClip += SEQUENCE_CLIP_BONUS * g_WeaponDefs[i].NumClips;
        } else {
            w.Clips += SEQUENCE_CLIP_BONUS;
            w.CurrentClip = g_WeaponDefs[i].NumClips;
        }
    }
    g_Profile.moonshine += SEQUENCE_MOONSHINE_BONUS;
}

int32_t GAMEMODE::OnAction(KeymapResult* record, uint8_t state, float value, float value2) {
    if (!record) return 0;
    const int32_t action = record->action;
    if (action == ACTION_NONE) return 1;
    // A broken device value never reaches a setter or the aim.
    if (!std::isfinite(value) || !std::isfinite(value2)) return 1;
    const bool released = Released(state);

    // The death sequence ends on the first press of anything.
    if (currentSequence == SEQUENCE_DEATH) {
        if (!released) {
            currentSequence = SEQUENCE_NONE;
            gamePaused = 1;
            ShowPause(this, 1);
        }
        return 1;
    }
    if (released && action == ACTION_PAUSE) {
        gamePaused = 1;
        ShowPause(this, 0);
        return 1;
    }
    if (released && action == ACTION_SCREENSHOT) {
        ScreenShot();
        return 1;
    }
    // A conversation holds every action; fire skips it and restarts from the save point.
    const int32_t talking = PlayLinkTalkingCharacter();
    if (talking != TALKING_NONE) {
        if (released && action == ACTION_FIRE) {
            PlayLinkResetTalkingCharacter(talking);
            RestartFromSavePoint();
        }
        return 1;
    }
    // Any other sequence: fire skips the ones that can be skipped.
    if (currentSequence != SEQUENCE_NONE) {
        if (released && action == ACTION_FIRE && sequenceSkipGuard <= 0.0f) {
            if (currentSequence == SEQUENCE_LAB_BOSS) {
                PlayLinkRestartLabBoss();
                if (player) player->Show();
                if (playerActor) playerActor->Hide();
                currentSequence = SEQUENCE_NONE;
                ReleaseControl();
            } else if (currentSequence == SEQUENCE_TRIGGER_ZONE || currentSequence == SEQUENCE_JEEP) {
                RestartFromSavePoint();
            }
        }
        return 1;
    }
    // The free camera looks by the cursor's offset from the screen centre and the wheel.
    if (g_CameraManager && FreeCamera(this) && g_DebugPage != DEBUG_PAGE_CAMERA_EDITOR) {
        int32_t x = 0, y = 0, wheel = 0;
        InputManager* input = Input();
        if (input && input->GetMousePosition(&x, &y) == 0) {
            input->GetMouseWheel(&wheel);
            g_CameraManager->freeLook[0] = (CURSOR_CENTRE_X - static_cast<float>(x)) * FREE_LOOK_SCALE;
            g_CameraManager->freeLook[1] = (CURSOR_CENTRE_Y - static_cast<float>(y)) * FREE_LOOK_SCALE;
            g_CameraManager->freeLook[2] = static_cast<float>(wheel);
        }
        for (float& v : g_CameraManager->freeMotion)
            v = 0.0f;
    }
    // The catapult aims at the cursor's offset from the screen centre.
    if (controlled && controlled->kind == OBJECT_KIND_TRUCK) {
        int32_t x = 0, y = 0;
        InputManager* input = Input();
        if (input && input->GetMousePosition(&x, &y) == 0) {
            catapultAimX = static_cast<float>(x) - CURSOR_CENTRE_X;
            catapultAimY = static_cast<float>(y) - CURSOR_CENTRE_Y;
        }
    }
    if (g_CameraManager) g_CameraManager->editorChanged = 0;
    if (!controlled || gamePaused || controlBlocked) return 1;

    if (action == ACTION_JUMP_KEY) {
        // Fed back as the space key, once: a space key bound to this action stops here.
        if (keyFeedbackDepth > 0) return 1;
        ++keyFeedbackDepth;
        const int result = OnKey(KEY_SPACE, released ? INPUT_STATE_RELEASED : INPUT_STATE_DOWN);
        --keyFeedbackDepth;
        return result;
    }
    // On the camera editor page the use action saves the edited camera into "Camera.ini".
    if (action == ACTION_USE && EditorShown()) {
        if (released) g_CameraManager->editorSave = 1;
        return 1;
    }
    RunGlobalAction(this, action, state);

    switch (controlled->kind) {
    case OBJECT_KIND_PLAYER: return OnPlayerAction(record, value, value2, state);
    case OBJECT_KIND_SWAMPBOAT: return OnBoatAction(record, value, value2, state);
    default: return OnCarAction(record, value, value2, state);
    }
}

int32_t GAMEMODE::OnPlayerAction(KeymapResult* record, float value, float, uint8_t state) {
    PLAYER* p = AsPlayer(controlled);
    if (!record || !p || gamePaused) return 0;
    if (!std::isfinite(value)) return 0;
    // Until the first action has passed, nothing moves the player in the air or during a
    // sequence.
    if (!infoHint && p->currentSlot != WEAPON_SLOT_SEAT_GUN) {
        if (!p->onGround || currentSequence != SEQUENCE_NONE) return 0;
        infoHint = 1;
        if (g_LevelIndex == HINT_LEVEL) infoHintPending = 1;
    }
    p->idleTimer = p->idleDelay;

    const bool released = Released(state);
    // C1: refused only in a challenge other than the ghosts; C2: refused in any challenge
    // and, after the ghosts, until a restart or another challenge.
    const bool c1 = !challengeActive || challengeKind == CHALLENGE_GHOSTS;
    const bool c2 = !challengeActive && challengeKind != CHALLENGE_GHOSTS;
    const int32_t action = record->action;
    // On the camera editor page the movement releases walk the editor's menu and stop the
    // player; their presses do nothing.
    if (EditorShown() &&
        (action == ACTION_FORWARD || action == ACTION_BACK || action == ACTION_LEFT || action == ACTION_RIGHT)) {
        if (!released) return 0;
        EditorMenuMove(action);
        if (action == ACTION_FORWARD) {
            p->StopMove();
        } else if (action == ACTION_BACK) {
            p->StopMoveBack();
        } else {
            p->StopTurn();
        }
        return 1;
    }
    FreeCameraStep(this, action);
    switch (action) {
    case ACTION_FORWARD:
        if (!c1) return 0;
        released ? p->StopMove() : p->Move(1.0f);
        return 1;
    case ACTION_BACK:
        if (!c1) return 0;
        released ? p->StopMoveBack() : p->MoveBack(-1.0f);
        return 1;
    case ACTION_LEFT:
    case ACTION_RIGHT: {
        const float dir = action == ACTION_LEFT ? 1.0f : -1.0f;
        if (p->strafeModifier) {
            released ? p->StopStrafe() : p->Strafe(dir);
        } else {
            released ? p->StopTurn() : p->Turn(dir);
        }
        return 1;
    }
    case ACTION_STRAFE_LEFT:
    case ACTION_STRAFE_RIGHT:
        if (!c1) return 0;
        released ? p->StopStrafe() : p->Strafe(action == ACTION_STRAFE_LEFT ? 1.0f : -1.0f);
        return 1;
    case ACTION_RUN:
        if (!c2) return 0;
        p->running = released ? 0 : 1;
        return 1;
    case ACTION_STRAFE_MODIFIER:
        if (!c2) return 0;
        p->strafeModifier = released ? 0 : 1;
        if (released) p->controls.strafe = 0.0f;
        return 1;
    case ACTION_TURN_AXIS: p->TurnAxis(AxisProduct(value, TURN_AXIS_SCALE)); return 1;
    case ACTION_MOVE_AXIS: {
        if (!c1) return 0;
        const float amount = std::fabs(AxisProduct(value, MOVE_AXIS_SCALE));
        if (value > 0.0f) {
            p->MoveAxis(-amount);
        } else if (value < 0.0f) {
            p->MoveAxis(amount);
        } else {
            return 0;
        }
        return 1;
    }
    case ACTION_LOOK_UP:
    case ACTION_LOOK_DOWN:
        released ? p->EmptyControl() : p->LookPitch(action == ACTION_LOOK_UP ? 1.0f : -1.0f);
        return 1;
    case ACTION_CENTRE_VIEW:
        if (released) p->pitch = 0.0f;
        return 1;
    case ACTION_LOOK_LEFT:
    case ACTION_LOOK_RIGHT:
        released ? p->ResetLookYaw() : p->LookYaw(action == ACTION_LOOK_LEFT ? 1.0f : -1.0f);
        return 1;
    case ACTION_PITCH_AXIS: p->PitchAxis(AxisProduct(value, PITCH_AXIS_SCALE)); return 1;
    case ACTION_RUN_TOGGLE:
        if (!c2) return 0;
        if (released) p->running = !p->running;
        return 1;
    case ACTION_JUMP:
        if (!c2) return 0;
        released ? p->Jump() : p->ChargeJump();
        return 1;
    case ACTION_LIGHT:
        if (released) p->ToggleLight();
        return 1;
    case ACTION_FIRE:
    case ACTION_ALT_FIRE:
        if (released) {
            p->FireReleased();
        } else if (weaponNameTime > 0.0f) {
            // A weapon picked with the wheel is taken at once instead of firing.
            weaponNameTime = 0.0f;
            p->SelectWeapon(weaponNameSlot, 0);
        } else {
            p->FirePressed(action == ACTION_ALT_FIRE ? 1 : 0);
        }
        return 1;
    case ACTION_DRINK:
        if (released) p->Drink();
        return 1;
    case ACTION_FISTS:
        if (released && !p->drinking) {
            const bool secondOwned = p->weapons[WEAPON_SLOT_SECOND].owned != 0;
            if (p->currentSlot == WEAPON_SLOT_SECOND) {
                p->SelectWeapon(WEAPON_SLOT_FISTS, 0);
            } else if (secondOwned) {
                p->SelectWeapon(WEAPON_SLOT_SECOND, 0);
            } else if (p->currentSlot != WEAPON_SLOT_FISTS) {
                p->SelectWeapon(WEAPON_SLOT_FISTS, 0);
            }
        }
        return 1;
    case ACTION_NEXT_START:
        if (released) p->NextStartPoint();
        return 1;
    case ACTION_USE: {
        if (!c1) return 0;
        p->useHeld = released ? 0 : 1;
        if (!released) return 1;
        if (g_LevelIndex >= 0 && g_LevelIndex <= USE_VEHICLE_LAST_LEVEL) {
            UseVehicle();
        } else if (g_LevelIndex == JEEP_LEVEL && vehicles[0]) {
            RwV3d a, b;
            if (ObjectPosition(p, &a) && ObjectPosition(vehicles[0], &b)) {
                RwV3d d = {a.x - b.x, a.y - b.y, a.z - b.z};
                if (RwV3dDotProduct(&d, &d) <= JEEP_REACH * JEEP_REACH) UseVehicle();
            }
        }
        return 1;
    }
    default:
        if (action >= ACTION_WEAPON_FIRST && action <= ACTION_WEAPON_LAST) {
            if (released && !p->drinking) p->SelectWeapon(WEAPON_KEY_SLOTS[action - ACTION_WEAPON_FIRST], 0);
            return 1;
        }
        return 0;
    }
}

namespace {

// The setters both vehicle handlers share. 1 when the action is one of them, 0 when not,
// -1 when it is but the handler must look at it itself, 2 when it is to be refused.
int32_t CommonVehicleAction(GAMEMODE* gm, VEHICLE* v, int32_t action, float value, bool released, bool boat) {
    // On the camera editor page the driving releases walk the editor's menu and release
    // their control; their presses do nothing.
    const bool driving = action == ACTION_FORWARD || action == ACTION_BACK || action == ACTION_LEFT ||
                         action == ACTION_RIGHT || action == ACTION_STRAFE_LEFT || action == ACTION_STRAFE_RIGHT;
    if (driving && EditorShown()) {
        if (!released) return 2;
        EditorMenuMove(action);
    } else {
        FreeCameraStep(gm, action);
    }
    switch (action) {
    case ACTION_FORWARD: released ? v->ReleaseThrottle() : v->Throttle(1.0f); return 1;
    case ACTION_BACK: released ? v->ReleaseReverse() : v->Reverse(1.0f); return 1;
    case ACTION_LEFT:
    case ACTION_STRAFE_LEFT: released ? v->ReleaseSteer() : v->Steer(1.0f); return 1;
    case ACTION_RIGHT:
    case ACTION_STRAFE_RIGHT: released ? v->ReleaseSteer() : v->Steer(-1.0f); return 1;
    case ACTION_STRAFE_MODIFIER:
    case ACTION_JUMP: released ? v->ReleaseHandbrake() : v->Handbrake(1.0f); return 1;
    case ACTION_TURN_AXIS: v->SteerAxis(AxisProduct(value, STEER_AXIS_SCALE)); return 1;
    case ACTION_MOVE_AXIS: {
        const float amount = std::fabs(AxisProduct(value, MOVE_AXIS_SCALE));
        if (value > 0.0f) {
            v->BrakeAxis(amount);
        } else if (value < 0.0f) {
            v->ThrottleAxis(amount);
        }
        return 1;
    }
    case ACTION_ALT_VIEW:
        if (released && gm->scene) gm->scene->SelectCamera(CAMERA_ALT_VIEW, 0);
        return 1;
    case ACTION_USE:
        // The boat is left at any speed; the car only when it has nearly stopped.
        if (released && boat) gm->UseVehicle();
        return released && !boat ? -1 : 1;
    default: return 0;
    }
}

}  // namespace

int32_t GAMEMODE::OnBoatAction(KeymapResult* record, float value, float, uint8_t state) {
    VEHICLE* v = AsVehicle(controlled);
    if (!record || record->action == ACTION_NONE || !v || gamePaused) return 0;
    if (!std::isfinite(value)) return 0;
    const bool released = Released(state);
    const int32_t action = record->action;
    const int32_t common = CommonVehicleAction(this, v, action, value, released, true);
    if (common == 2) return 0;
    if (common != 0) return 1;
    SWAMPBOAT* boat = controlled->kind == OBJECT_KIND_SWAMPBOAT ? static_cast<SWAMPBOAT*>(v) : nullptr;
    switch (action) {
    case ACTION_RECOVER:
        if (released && boat) {
            boat->ResetToStart(-1);
            UpdateCameraMode(1);
        }
        return 1;
    case ACTION_NEXT_START:
        if (released && boat) {
            boat->NextStartPoint(-1, 0, 0);
            UpdateCameraMode(1);
        }
        return 1;
    default: return 0;
    }
}

int32_t GAMEMODE::OnCarAction(KeymapResult* record, float value, float, uint8_t state) {
    VEHICLE* v = AsVehicle(controlled);
    if (!record || record->action == ACTION_NONE || !v || gamePaused) return 0;
    if (!std::isfinite(value)) return 0;
    const bool released = Released(state);
    const int32_t action = record->action;
    CAR* car = AsCar(controlled);
    const int32_t common = CommonVehicleAction(this, v, action, value, released, false);
    if (common == 2) return 0;
    if (common == 1) return 1;
    if (common == -1) {
        CAR* driven = vehicleIndex >= 0 && vehicleIndex < GAME_VEHICLE_SLOTS ? AsCar(vehicles[vehicleIndex]) : nullptr;
        if (driven && std::fabs(driven->KitSpeed()) <= LEAVE_CAR_SPEED) UseVehicle();
        return 1;
    }
    switch (action) {
    case ACTION_FIRE:
        if (controlled->kind == OBJECT_KIND_TRUCK) {
            TRUCK* truck = static_cast<TRUCK*>(v);
            released ? truck->ReleaseFire() : truck->FireCatapult();
        }
        return 1;
    case ACTION_DRINK:
        if (released) v->Boost();
        return 1;
    case ACTION_CYCLE_VEHICLE:
        if (released) CycleVehicle();
        return 1;
    case ACTION_RECOVER:
        if (released && car) {
            car->Recover();
            UpdateCameraMode(1);
        }
        return 1;
    case ACTION_NEXT_START:
        if (released && car) {
            car->ResetToStartPoint(car->nextStart);
            UpdateCameraMode(1);
        }
        return 1;
    default: return 0;
    }
}
