// The game mode's 3D and 2D passes and everything it draws over the scene: the status
// display, the message lines, the mission titles, the countdown, the per-frame timers with
// the player character's voice lines, and the developer camera editor.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/input/input_manager.h"
#include "app/log.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/sound/sound_system.h"
#include "app/ui/image_2d.h"
#include "app/ui/loading_bar.h"
#include "app/ui/text_anchor.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_v3d.h"
#include "engine/d3d9/d3d9_2d.h"
#include "game/level/actor.h"
#include "game/effects/particle_emitter.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_index.h"
#include "game/level/object.h"
#include "game/level/props/link_trigger.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/gamemode_hud.h"
#include "game/play/play_link.h"
#include "game/play/player/player.h"
#include "game/play/vehicles/swampboat.h"
#include "game/play/vehicles/truck.h"
#include "game/play/vehicles/vehicle.h"
#include "game/play/weapons/player_weapon.h"
#include "game/play/weapons/weapon_def.h"

// Nonzero makes RenderHud show the challenge panel even with no challenge running, labels its
// count "Mutants" whatever the challenge kind, and points the damage gauge at vehicles[1].
int32_t g_RideAlong = 0;
// Written by Render once a second and read by RenderHud for the frame-rate line, so it stays 0
// until the first second has been drawn.
int32_t g_FrameRate = 0;

namespace {

// Brushes of the manager.
constexpr int BRUSH_WHITE = 0;
constexpr int BRUSH_BLACK = 1;
constexpr int BRUSH_RED = 2;
constexpr int BRUSH_YELLOW = 5;
constexpr int BRUSH_GREY = 7;
constexpr int BRUSH_BROWN = 12;
constexpr int BRUSH_USER = MANAGER::USER_BRUSH;
constexpr int NO_OUTLINE = -1;
constexpr int EDITOR_RANDOM_BRUSHES = 6;

// The screen's centre at the reference resolution, from which the catapult's aim is
// measured.
constexpr int HUD_CENTRE_X = 400;
constexpr int HUD_CENTRE_Y = 300;

constexpr float MISSION_TITLE_SECONDS = 5.0f;
constexpr float COUNTDOWN_TITLE_SECONDS = 1.0f;
// StepFade never counts this value down, so a message shown with it stays up until ShowHudMessage
// gives it another time.
constexpr float HUD_TIME_UNTIL_REPLACED = -1.0f;
// StepFade looks only at the sign of a fade. Alpha moves by dt a frame, so a complete fade in or
// out lasts one second.
constexpr float FADE_IN = 1.0f;
constexpr float FADE_OUT = -1.0f;
constexpr float FADE_STEADY = 0.0f;

// Gauge art heights at the reference resolution, and the compass strip.
constexpr float HEALTH_GAUGE_ROWS = 171.0f;
constexpr float BOTTLE_GAUGE_ROWS = 63.0f;
// Columns of the compass strip that make up a full turn of 360 degrees, before scaling to the
// screen.
constexpr float COMPASS_TURN_PIXELS = 400.0f;
constexpr int32_t COMPASS_WINDOW_WIDTH = 98;
constexpr int32_t COMPASS_WINDOW_HEIGHT = 30;

// Mission title ids beyond the fixed negative ones.
constexpr int32_t TITLE_MEET_AT_COURTHOUSE = 11;
constexpr int32_t TITLE_RESCUED = 100;
constexpr int32_t TITLE_GAME_OVER = 666;
constexpr int32_t TITLE_FINALE = 1000;
constexpr int32_t TITLE_TABLE_LAST = 22;

// Voice scheduler.
constexpr float VOICE_DELAY = 0.1f;
constexpr float VOICE_COOLDOWN = 15.0f;
// The pause after a comment of the sheriff, and his look around ("drivelook.anm").
constexpr float COMMENT_COOLDOWN = 15.0f;
constexpr int32_t SHERIFF_ANIM_LOOK = 0;
constexpr float TITLE_IDLE_VOICE_SECONDS = 600.0f;
constexpr int32_t TITLE_IDLE_VOICE = 11;
constexpr float TIMERS_MAX_STEP = 0.1f;
// KillTaunt picks an entry with rand() & 3, so the length must stay at four unless that mask
// changes with it.
constexpr int32_t KILL_TAUNT_VOICES[4] = {1, 26, 23, 6};

// Levels with a rule of their own for the objective pointer.
constexpr int32_t COUNTDOWN_SEQUENCE_LEVEL = 6;
constexpr int32_t COUNTDOWN_SEQUENCE = 15;
constexpr int32_t PAUSE_DIED = 1;

// Weapon types without an icon, and the one without an ammunition count.
constexpr int32_t WEAPON_TYPE_NONE = 0;
constexpr int32_t WEAPON_TYPE_NO_ICON_A = 9;
constexpr int32_t WEAPON_TYPE_NO_ICON_B = 14;
constexpr int32_t WEAPON_TYPE_NO_AMMO = 1;

// Indexed directly by the title id in ShowMissionText, so the order matters: entry 11 is the
// courthouse title, whose id also sends a relocation request to a vehicle. Inserting a line would
// shift every id after it.
const char* const TITLE_TABLE[TITLE_TABLE_LAST + 1] = {
    "Zannas Callin",
    "Talk to Boonder",
    "Find Truck Keys",
    "Take Truck for a ride",
    "Pickup Moonshine",
    "Meet Orvane at Covered Bridge",
    "Gun Ride 1",
    "Grubwell's Farmhouse",
    "Find the Winch",
    "Gun Ride 2",
    "Nuke Plant Blowout",
    "Meet Orvane at Courthouse",
    "Escape From Jail",
    "Visit the Mansion",
    "Staying Alive",
    "Swamp Boat",
    "Enter Facility",
    "Elevator",
    "Airlock",
    "Exit Lab",
    "Find Jeep",
    "Clear Plant",
    "The End...",
};

// Prefers the mode's own manager and falls back to the global one. Both may be null, which is why
// the callers test the result before drawing.
MANAGER* HudManager(MANAGER* own) { return own ? own : g_Manager; }

// Taking the array by reference keeps sizeof at the full line size. A null text empties the line,
// and a long one is cut with its terminator kept.
void CopyLine(char (&line)[HUD_LINE_SIZE], const char* text) {
    std::snprintf(line, sizeof(line), "%s", text ? text : "");
}

// Advances one fading block; false once it has faded out (and is hidden).
bool StepFade(float dt, float& fade, float& alpha, int32_t& visible, float& time) {
    // The fade is stepped before the time. A title with 5 seconds rises for one second, holds for
    // about four, then needs one more second to fade out, so it is visible for about six in all.
    if (fade > 0.0f) {
        alpha += dt;
        if (alpha >= 1.0f) {
            alpha = 1.0f;
            fade = FADE_STEADY;
        }
    } else if (fade < 0.0f) {
        alpha -= dt;
        if (alpha <= 0.0f) {
            alpha = 0.0f;
            fade = FADE_STEADY;
            visible = 0;
            return false;
        }
    }
    // The time also runs during the fade-in. Setting it to exactly 0 on expiry keeps this block
    // from starting the fade-out a second time.
    if (time != HUD_TIME_UNTIL_REPLACED && time > 0.0f) {
        time -= dt;
        if (time <= 0.0f) {
            time = 0.0f;
            fade = FADE_OUT;
        }
    }
    return true;
}

int Trunc(float value) { return static_cast<int>(value); }

// Draws a window of an image scaled into a screen rectangle through a reusable view.
void DrawWindow(RwRaster* view, const Image2D* image, const RwRect& window, const RwRect& screen) {
    // An empty window is normal here: a gauge filled by less than one row comes out with height 0
    // and draws nothing.
    if (!view || !image || !image->raster || window.w <= 0 || window.h <= 0) return;
    // The view is pointed at a new part of the image on every draw and holds no pixels of its own,
    // so one view per gauge is enough.
    if (RwRasterSubRaster(view, image->raster, &window)) RwRasterRenderScaled(view, &screen);
}

// While a character talks, the messages, the titles and the rest of the status display are all
// left out. The message and title clocks stand still too, because their StepFade calls are
// skipped.
bool Talking() { return PlayLinkTalkingCharacter() != 0; }

void DrawCatapultCrossHair(const GAMEMODE* mode, const OBJECT* controlled) {
    int32_t x = 0, y = 0;
    if (HudCatapultCrossHair(mode, controlled, g_TargetIcon, &x, &y)) DrawImage2D(g_TargetIcon, x, y);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Layout helpers shared with the tests.

bool HudCatapultCrossHair(const GAMEMODE* mode, const OBJECT* controlled, const Image2D* icon, int32_t* x, int32_t* y) {
    // The outputs are written only when the result is true. With an aim of 0 and an icon 64 wide,
    // x becomes 0 - 32 + 400 = 368, which centres the icon on the reference screen.
    if (!mode || mode->gamePaused || !icon || !controlled || controlled->kind != OBJECT_KIND_TRUCK) return false;
    // The cast relies on the kind test above; for another kind of object it would read a member
    // that is not there.
    if (!static_cast<const TRUCK*>(controlled)->catapultShown) return false;
    *x = Trunc(mode->catapultAimX) - icon->width / 2 + HUD_CENTRE_X;
    *y = Trunc(mode->catapultAimY) - icon->height / 2 + HUD_CENTRE_Y;
    return true;
}

// The window covers the lowest rows of the art, so a gauge empties from the top. A fraction of
// 0.25 over 171 rows gives filled 42.75, windowHeight 42 and windowY 128. The unrounded filled
// value is kept because the callers place the top edge on the screen with it.
HudGauge HudGaugeWindow(float fraction, float rows, int32_t imageHeight) {
    HudGauge g{};
    if (fraction < 0.0f) fraction = 0.0f;
    if (fraction > 1.0f) fraction = 1.0f;  // health above its maximum fills the gauge, no more
    g.filled = fraction * rows;
    g.windowHeight = Trunc(g.filled);
    g.windowY = Trunc(rows - g.filled);
    // Art shorter than the gauge: the window stays inside the image.
    if (g.windowY + g.windowHeight > imageHeight) g.windowHeight = imageHeight - g.windowY;
    // Art that ends above windowY gives a negative height: with windowY 128 and an image 100 rows
    // high it would be -28. DrawWindow then skips the zero height.
    if (g.windowHeight < 0) g.windowHeight = 0;
    return g;
}

// A heading of 90 starts the window at column 100. The start is held back so that 98 columns
// always remain: an image 400 wide stops it at 302. A strip of 498 columns covers the whole turn
// without being held back. An image narrower than the window gives 0.
int32_t HudCompassWindowX(float heading, int32_t imageWidth) {
    int32_t x = Trunc(heading / 360.0f * COMPASS_TURN_PIXELS);
    if (x > imageWidth - COMPASS_WINDOW_WIDTH) x = imageWidth - COMPASS_WINDOW_WIDTH;
    return x < 0 ? 0 : x;
}

// Both parts are cut down, not rounded: 135.7 seconds gives 135 / 60 = 2 minutes and 135 % 60 = 15
// seconds, shown as 2:15.
void HudChallengeTimeText(float seconds, char* out, size_t size) {
    const int32_t whole = Trunc(seconds);
    std::snprintf(out, size, "%i:%i", Trunc(seconds / 60.0f), whole % 60);
}

// Null and empty lines are not drawn and take no room. From a top of 100, three full lines land at
// 100, 135 and 160; with the second empty, the third moves up to 135. The y of an undrawn line is
// filled in as well but has no use.
HudTitleRows HudTitleLayout(const char* const lines[3], float top) {
    // A drawn first line moves the next down by 35, a drawn second the third by 25 more.
    static constexpr float ROW_STEP[3] = {35.0f, 25.0f, 0.0f};
    HudTitleRows rows{};
    float y = top;
    for (int i = 0; i < 3; ++i) {
        rows.drawn[i] = lines[i] && lines[i][0];
        rows.y[i] = Trunc(y);
        if (rows.drawn[i]) y += ROW_STEP[i];
    }
    return rows;
}

// Here c is the cosine between the view direction and the way to the target. At 0.5 the half width
// is 24 times the scale, in full green. At 0 it reaches 48 times the scale, and it stays there for
// targets behind, where the colour goes from green to red: -0.5 gives 127 of each.
HudPointer HudPointerShape(float c, float scaleX) {
    HudPointer p{};
    const float m = 1.0f - (c > 0.0f ? c : 0.0f);
    if (c < 0.0f) {
        p.red = Trunc(-c * 255.0f);
        p.green = Trunc((1.0f + c) * 255.0f);
    } else {
        p.red = 0;
        p.green = 255;
    }
    p.halfWidth = Trunc(m * scaleX * 48.0f);
    // Dead ahead the width works out as 0; one pixel is kept so that the pointer does not vanish
    // when it is exactly on target.
    if (p.halfWidth < 1) p.halfWidth = 1;
    return p;
}

// ---------------------------------------------------------------------------------------
// The two passes.

int GAMEMODE::PreRender(float dt) {
    // The scene renders first, then the objects are drawn inside the scene camera's update. The
    // end call is made only when the begin call succeeded, so the two stay paired.
    if (!scene) return 1;
    scene->Render(nullptr, 1);
    if (scene->camera && RwCameraBeginUpdate(scene->camera)) {
        OBJECT::RenderAll(&dt);
        RwCameraEndUpdate(scene->camera);
    }
    return 1;
}

int GAMEMODE::Render(float dt) {
    // Frames drawn in the last whole second, for the frame-rate line.
    static float rateClock = 0.0f;
    // Skipped frames are counted too, since the counting comes before the early returns below. The
    // clock restarts from 0 instead of carrying over the remainder, so each count covers one
    // second or slightly more.
    static int32_t rateFrames = 0;
    ++rateFrames;
    rateClock += dt;
    if (rateClock >= 1.0f) {
        g_FrameRate = rateFrames;
        rateFrames = 0;
        rateClock = 0.0f;
    }
    // One request drops two frames in a row: the first call passes it on to skipRenderSecond, the
    // second clears both flags. Level change steps and an input flush wait until after those
    // frames, because they sit below these returns.
    if (skipRenderFrames) {
        skipRenderFrames = 0;
        skipRenderSecond = 1;
        return 1;
    }
    if (skipRenderSecond) {
        skipRenderFrames = skipRenderSecond = 0;
        return 1;
    }
    // A non-null camera2d implies a scene, which is what lets the block below use scene without
    // testing it again.
    RwCamera* camera2d = scene ? scene->camera2d : nullptr;
    if (camera2d && RwCameraBeginUpdate(camera2d)) {
        RenderHud(dt);
        // The fade is drawn after the status display so that it covers it; the loading bar comes
        // later still and stays visible over the fade.
        if (g_CameraManager && g_CameraManager->fadeType != FADE_NONE) g_CameraManager->RenderFade();
        // A level change needs two drawn frames. The first sees levelChangePending, starts the bar
        // and sets levelChangeBar; the second sees levelChangeBar and raises levelChangeReady.
        // RenderHud tests both flags, so its saving line can appear in either frame. If the camera
        // update fails, the flags keep their state for a later frame.
        if (levelChangeBar) {
            if (scene->loadingBar) scene->loadingBar->Begin();
            levelChangeBar = 0;
            levelChangeReady = 1;
        } else if (levelChangePending) {
            if (scene->loadingBar) scene->loadingBar->Begin();
            levelChangeBar = 1;
            levelChangeReady = 0;
        }
        // Cleared after both branches, so a request raised again while the bar is already up does
        // not start the two frames over.
        levelChangePending = 0;
        RwCameraEndUpdate(camera2d);
    }
    // Handled once per request and outside the 2D pass, so it works even without a 2D camera. The
    // player's look angles and controls are zeroed along with the device input; otherwise values
    // already copied into the player would go on acting.
    if (flushInputRequest) {
        MANAGER* m = HudManager(manager);
        if (m && m->inputManager) {
            m->inputManager->CentreMouse();
            m->inputManager->Flush();
        }
        if (player) {
            player->pitch = player->lookYaw = 0.0f;
            player->controls.flags = 0;
            player->controls.turn = 0.0f;
        }
        flushInputRequest = 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
// The status display.

int GAMEMODE::ObjectiveTarget(RwV3d* target) const {
    // The first rule that applies wins: the tracked point of the controlled vehicle, then the
    // rules per save point and level, then the start point after the current save point. A result
    // of 0 leaves target unwritten, so the caller must test it before use.
    OBJECT* ctl = Controlled();
    const int32_t sp = g_Profile.savePoint;
    const int32_t level = g_LevelIndex;
    auto framePos = [](const OBJECT* o, RwV3d* out) {
        if (!o || !o->frame) return 0;
        *out = RwFrameGetLTM(o->frame)->pos;
        return 1;
    };
    auto startPoint = [this](int32_t index, RwV3d* out) {
        if (!player || index < 0 || index >= PLAYER_START_POINTS) return 0;
        *out = player->startPoints[index].pos;
        return 1;
    };
    auto zone = [](int32_t index, RwV3d* out) {
        const int32_t count = g_LinkTriggers.count;
        if (count <= 0) return 0;  // no zone in the level: the default target
        // An index past the end means the last zone: asking for zone 6 in a level with four zones
        // gives zone 3.
        if (index >= count) index = count - 1;
        const LINKTRIGGER* z = g_LinkTriggers.data[index];
        if (!z || !z->frame) return 0;
        *out = RwFrameGetLTM(z->frame)->pos;
        return 1;
    };
    if (trackObjective && ctl) {
        for (VEHICLE* v : vehicles) {
            // Only the vehicle being controlled counts. The count test also protects the remainder
            // below from a division by zero.
            if (v && static_cast<OBJECT*>(v) == ctl && v->trackPointCount > 0) {
                RwMatrix m;
                // Aims at the point after the current one and wraps at the end: at position 9 of
                // 10 the next index is (9 + 1) % 10 = 0.
                v->GetTrackPoint((v->trackPos + 1) % v->trackPointCount, &m);
                *target = m.pos;
                return 1;
            }
        }
    }
    // Without a usable zone this falls through to the rules below, which for save point 9 end at
    // start point 10.
    if (sp == 9 && level == 1 && zone(0, target)) return 1;
    // Save points 12 and 20 are exceptions in these levels, leading to start points 15 and 0 where
    // the default would give 13 and 21.
    if (level <= 2) {
        if (sp == 12) return startPoint(15, target);
        if (sp == 20) return startPoint(0, target);
    } else if (level == 3 || level == 5 || level == 6) {
        // Levels 3, 5 and 6 aim at zones 5, 6 and 7. A failed lookup goes on to the default start
        // point, unlike level 7 below, where a missing vehicle means no pointer at all.
        if (zone(level == 3 ? 5 : level == 5 ? 6 : 7, target)) return 1;
    } else if (level == 7) {
        return framePos(vehicles[0], target);
    }
    // An index outside the start points, or no player, gives 0, and RenderHud then draws no
    // pointer.
    return startPoint(sp + 1, target);
}

int GAMEMODE::RenderHud(float dt) {
    MANAGER* m = HudManager(manager);
    if (!m) return 1;
    // W and H are real screen pixels, while the offsets multiplied by sx and sy are measured at
    // the reference resolution. Anything anchored to the right or bottom edge must have its offset
    // scaled before it is subtracted.
    const int W = m->screenWidth;
    const int H = m->screenHeight;
    const float sx = m->screenScaleX;
    const float sy = m->screenScaleY;
    char text[1024];

    // 1-2. Messages and titles show during sequences too.
    DrawHudMessages(dt);
    DrawMissionText(dt);
    // An open developer page keeps the display up during a sequence, but not while a character
    // talks. The challenge result time and the tally advance further down in this function, so
    // they stand still for as long as it returns here.
    if (Talking() || (currentSequence != -1 && g_DebugPage == 0)) return 1;
    // 3. A level change or deferred load is saving.
    if (levelChangeBar || levelChangePending || loadNukePlantRequest || loadFarmRequest || spawnTownZombiesRequest) {
        DrawText(W / 2 - 200, H - 100, "Saving Status...", 0, BRUSH_RED, 0, BRUSH_BLACK, 0.0f);
        return 1;
    }
    // 4-5. Frame rate and developer pages.
    if (showFps) {
        std::snprintf(text, sizeof(text), "Delta, %.8f FPS %i", static_cast<double>(dt), g_FrameRate);
        DrawText(W / 2, 10, text, 0, BRUSH_WHITE, 0, NO_OUTLINE, 0.0f);
    }
    if (g_DebugPage == DEBUG_PAGE_EMPTY) Unused19(0);
    if (g_DebugPage == DEBUG_PAGE_CAMERA_EDITOR) CameraEditor(dt);

    // 6. Challenge panel.
    if (challengeActive || challengeResultShown || challengeTally || g_RideAlong) {
        if (challengeActive) {
            DrawText(5, 5, "Time Left", 5, BRUSH_WHITE, 0, NO_OUTLINE, 0.0f);
            HudChallengeTimeText(challengeTime, text, sizeof(text));
            DrawText(Trunc(60 * sx), Trunc(30 * sy), text, 5, BRUSH_WHITE, TEXT_FLAG_RIGHT, NO_OUTLINE, 0.0f);
        } else if (challengeWon) {
            std::snprintf(text, sizeof(text), "x%i", challengeMultiplier);
            DrawText(W - 5, Trunc(125 * sy), text, 7, BRUSH_YELLOW, TEXT_FLAG_RIGHT, NO_OUTLINE, 0.0f);
        }
        const char* label = (challengeKind == CHALLENGE_BOTTLES && !g_RideAlong) ? "Bottles" : "Mutants";
        DrawText(W - 5, Trunc(65 * sy), label, 5, BRUSH_YELLOW, TEXT_FLAG_RIGHT, NO_OUTLINE, 0.0f);
        DrawNumber(W - 5, Trunc(90 * sy), challengeCount, 5, BRUSH_YELLOW, TEXT_FLAG_RIGHT, NO_OUTLINE);
    }
    // 7. Kill count.
    DrawNumber(W - 5, Trunc(15 * sy), g_Profile.mutantsKilled, 7, BRUSH_WHITE, TEXT_FLAG_RIGHT, NO_OUTLINE);
    // 8. Challenge result.
    if (challengeResultShown) {
        // This clock runs only when the panel is drawn. When it ends, a won challenge goes on to
        // the tally and a lost one simply closes.
        challengeResultTime -= dt;
        if (challengeResultTime <= 0.0f) {
            challengeResultShown = 0;
            challengeTally = challengeWon;
        }
        DrawText(W / 2, H / 2, challengeWon ? "Good Job" : "Better Luck Next Time", 7, BRUSH_BROWN, TEXT_FLAG_CENTRE,
                 NO_OUTLINE, 0.0f);
    }
    // 9. Tally: one target a frame into the kill count.
    if (challengeTally) {
        // Each frame moves one target, worth challengeMultiplier kills: 12 targets at x3 add 36
        // kills over 12 frames, and a 13th frame ends the tally. The panel above stays open
        // meanwhile, so the player sees the count run down.
        if (challengeCount > 0) {
            --challengeCount;
            g_Profile.mutantsKilled += challengeMultiplier;
            if (lifeSound && g_SoundSystem) g_SoundSystem->Play(lifeSound, 0);
        } else {
            challengeTally = 0;
        }
    }

    OBJECT* ctl = Controlled();
    const int32_t kind = ctl ? ctl->kind : 0;
    // 10. On foot: cross-hair, weapon name or icon and ammunition.
    if (kind == OBJECT_KIND_PLAYER && player && player->currentSlot >= 0 && player->currentSlot < WEAPON_COUNT) {
        const PlayerWeapon& slot = player->weapons[player->currentSlot];
        const int32_t type = slot.type;
        // The slot index and the weapon type are different numbers, and each needs its own range
        // check. A type out of range gives a null def, which leaves out the cross-hair, the icon
        // and the ammunition.
        const WeaponDef* def = (type >= 0 && type < WEAPON_COUNT) ? &g_WeaponDefs[type] : nullptr;
        if (def && def->targetImage && !player->thirdPerson && g_TargetIcon && !gamePaused)
            DrawImage2D(g_TargetIcon, Trunc(W / 2 - (g_TargetIcon->width / 2) * sx),
                        Trunc(H / 2 - (g_TargetIcon->height / 2) * sy));
        // The name takes the place of the icon and the ammunition until UpdateTimers has run this
        // time down. It belongs to weaponNameSlot, which may differ from the slot in use.
        if (weaponNameTime > 0.0f) {
            const int32_t named = weaponNameSlot;
            if (named >= 0 && named < WEAPON_COUNT) {
                const int32_t namedType = player->weapons[named].type;
                if (namedType >= 0 && namedType < WEAPON_COUNT)
                    DrawText(100, H - 40, g_WeaponDefs[namedType].Name, 3, BRUSH_GREY, 0, NO_OUTLINE, 0.0f);
            }
        } else if (def && type != WEAPON_TYPE_NONE && type != WEAPON_TYPE_NO_ICON_A && type != WEAPON_TYPE_NO_ICON_B) {
            if (player->currentSlot < GAME_WEAPON_ICONS && weaponIcons[player->currentSlot])
                DrawImage2D(weaponIcons[player->currentSlot], 5, Trunc(H - 132 * sy));
            // The figure is the total left, not just the loaded clip: 3 clips of 12 with 5 rounds
            // loaded show 3 * 12 + 5 = 41.
            if (type != WEAPON_TYPE_NO_AMMO)
                DrawNumber(Trunc(140 * sx), Trunc(H - 30 * sy), def->AmmoPerClip * slot.Clips + slot.CurrentClip, 1,
                           BRUSH_WHITE, TEXT_FLAG_RIGHT, BRUSH_BLACK);
        }
    }
    // 11. Health gauge, emptying from the top.
    if (player && player->target.health > 1.0f && bodyImage && player->target.maxHealth > 0.0f) {
        // The screen rectangle moves down by the empty part, so the bottom edge stays in place. At
        // half health filled is 85.5, and the top edge goes from H - 181 * sy to H - 95.5 * sy.
        const HudGauge g =
            HudGaugeWindow(player->target.health / player->target.maxHealth, HEALTH_GAUGE_ROWS, bodyImage->height);
        const RwRect window = {0, g.windowY, bodyImage->width, g.windowHeight};
        const RwRect screen = {Trunc(W - 129 * sx), Trunc(H - 181 * sy + (HEALTH_GAUGE_ROWS - g.filled) * sy),
                               Trunc(bodyImage->width * sx), Trunc(g.windowHeight * sy)};
        DrawWindow(bodyView, bodyImage, window, screen);
    }
    // 12. Lives and the body frame.
    if (g_Profile.lives > 0) {
        std::snprintf(text, sizeof(text), "x%i", g_Profile.lives);
        DrawText(Trunc(W - 55 * sx), Trunc(H - 50 * sy), text, 1, BRUSH_WHITE, 0, BRUSH_BLACK, 0.0f);
    }
    // Drawn after the gauge so that the frame lies over the fill; the bottle, damage and compass
    // frames follow the same order.
    if (bodyFrameImage) DrawImage2D(bodyFrameImage, Trunc(W - 129 * sx), Trunc(H - 181 * sy));
    // 13. Drunkenness and moonshine.
    if (g_Profile.drunkenness > 1.0f && bottleImage) {
        // Drunkenness runs on a scale of 100: 50 fills half of the 63 rows, which is 31.5. Values
        // above 100 are held at full by HudGaugeWindow.
        const HudGauge g = HudGaugeWindow(g_Profile.drunkenness * 0.01f, BOTTLE_GAUGE_ROWS, bottleImage->height);
        const RwRect window = {0, g.windowY, bottleImage->width, g.windowHeight};
        const RwRect screen = {Trunc(W - 186 * sx), Trunc(H - 73 * sy + (BOTTLE_GAUGE_ROWS - g.filled) * sy),
                               Trunc(bottleImage->width * sx), Trunc(g.filled * sy)};
        DrawWindow(bottleView, bottleImage, window, screen);
    }
    if (g_Profile.moonshine > 0) {
        std::snprintf(text, sizeof(text), "x%i", g_Profile.moonshine);
        DrawText(Trunc(W - 140 * sx), Trunc(H - 50 * sy), text, 1, BRUSH_WHITE, 0, BRUSH_BLACK, 0.0f);
    }
    if (bottleFrameImage) DrawImage2D(bottleFrameImage, Trunc(W - 186 * sx), Trunc(H - 73 * sy));
    // 14. Vehicle damage.
    const OBJECT* damaged = nullptr;
    // The swamp boat shows its own damage, the player on foot shows vehicles[1] only when riding
    // along, and other vehicles go through vehicleIndex or the ride-along slot. With nothing
    // chosen the fill is left out, though the damage frame is still drawn.
    if (ctl && kind == OBJECT_KIND_SWAMPBOAT) {
        damaged = ctl;
    } else if (kind == OBJECT_KIND_PLAYER) {
        if (g_RideAlong) damaged = vehicles[1];
    } else if (ctl) {
        damaged = g_RideAlong                                                ? vehicles[1]
                  : (vehicleIndex >= 0 && vehicleIndex < GAME_VEHICLE_SLOTS) ? vehicles[vehicleIndex]
                                                                             : nullptr;
        // Called for whatever is being driven here; HudCatapultCrossHair itself turns away objects
        // that are not a truck with its catapult shown.
        DrawCatapultCrossHair(this, ctl);
    }
    if (damaged && damageImage && damaged->target.maxHealth > 0.0f) {
        const HudGauge g =
            HudGaugeWindow(damaged->target.health / damaged->target.maxHealth, HEALTH_GAUGE_ROWS, damageImage->height);
        const RwRect window = {0, g.windowY, damageImage->width, g.windowHeight};
        const RwRect screen = {Trunc(W - 15 * sx), Trunc(H - 171 * sy + (HEALTH_GAUGE_ROWS - g.filled) * sy),
                               Trunc(damageImage->width * sx), Trunc(g.windowHeight * sy)};
        DrawWindow(damageView, damageImage, window, screen);
    }
    if (damageFrameImage) DrawImage2D(damageFrameImage, Trunc(W - 15 * sx), Trunc(H - 171 * sy));
    // 15-16. Compass and objective pointer.
    if (ctl && ctl->frame) {
        const RwMatrix* ltm = RwFrameGetLTM(ctl->frame);
        if (compassImage) {
            const float heading = HeadingDegrees(ltm);
            const RwRect window = {HudCompassWindowX(heading, compassImage->width), 0, COMPASS_WINDOW_WIDTH,
                                   COMPASS_WINDOW_HEIGHT};
            const RwRect screen = {Trunc(W / 2 - 49 * sx), 2, Trunc(COMPASS_WINDOW_WIDTH * sx),
                                   Trunc(COMPASS_WINDOW_HEIGHT * sy)};
            DrawWindow(compassView, compassImage, window, screen);
        }
        RwV3d target;
        if (compassPointer && ObjectiveTarget(&target)) {
            RwV3d d = {target.x - ltm->pos.x, target.y - ltm->pos.y, target.z - ltm->pos.z};
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // Standing exactly on the target leaves d at zero instead of dividing by zero. The
            // cosine is then 0, which gives a green pointer at its full width.
            if (length > 0.0f) {
                d.x /= length;
                d.y /= length;
                d.z /= length;
            }
            // The dot product uses all three axes, so a target well above or below widens the
            // pointer even when its compass direction is right.
            const float c = d.x * ltm->at.x + d.y * ltm->at.y + d.z * ltm->at.z;
            const HudPointer p = HudPointerShape(c, sx);
            // This brush is shared with the message and title text, so its colour has to be set
            // again right before each use.
            m->SetUserBrushColour(p.red, p.green, 0, 128);
            const float height = 30.0f * sy;
            // The path is kept between frames; without emptying it, every frame would add one more
            // rectangle to the fill.
            Rw2dPathEmpty(compassPointer);
            // The rectangle is centred on x = 0 and hangs below y = 0. After the move to H - 2 its
            // top lies two pixels under the screen's upper edge, level with the compass window.
            Rw2dPathRect(compassPointer, static_cast<float>(-p.halfWidth), -height, 2.0f * p.halfWidth, height);
            // The push and the pop must stay paired, or this move would carry over into later 2D
            // drawing.
            Rw2dCTMPush();
            Rw2dCTMSetIdentity();
            // The 2D toolkit counts y upwards from the bottom edge.
            Rw2dCTMTranslate(static_cast<float>(W / 2), static_cast<float>(H - 2));
            Rw2dPathFill(compassPointer, m->brushes[BRUSH_USER]);
            Rw2dCTMPop();
        }
    }
    // 17. Compass frame and countdown.
    if (compassFrameImage) DrawImage2D(compassFrameImage, Trunc(W / 2 - 50 * sx), 2);
    // Reached only when the early returns above were not taken, so the countdown is hidden during
    // sequences and saving. Its time is kept by UpdateTimer and does not depend on being drawn.
    DrawTimer(dt);
    return 1;
}

// ---------------------------------------------------------------------------------------
// Message lines.

void GAMEMODE::SetHudMessage(int32_t line, const char* text) {
    // An index outside the message lines is ignored. Setting a text does not show it;
    // ShowHudMessage does that.
    if (line < 0 || line >= HUD_MESSAGE_LINES) return;
    // Longer texts are cut to the line's 63 characters.
    CopyLine(hudMessage[line], text);
}

void GAMEMODE::ShowHudMessage(float seconds) {
    // A message already on the screen keeps its alpha and fade and takes only the new time, so
    // replacing its text does not make it start again from invisible.
    if (!hudMessageVisible) {
        hudMessageVisible = 1;
        hudMessageAlpha = 0.0f;
        hudMessageFade = FADE_IN;
    }
    hudMessageTime = seconds;
}

void GAMEMODE::DrawHudMessages(float dt) {
    if (Talking() || !hudMessageVisible) return;
    if (!StepFade(dt, hudMessageFade, hudMessageAlpha, hudMessageVisible, hudMessageTime)) return;
    MANAGER* m = HudManager(manager);
    if (!m) return;
    m->SetUserBrushColour(255, 255, 255, Trunc(hudMessageAlpha * 255.0f));
    float y = hudMessageY;
    for (const auto& line : hudMessage) {
        // Empty lines take no row, so the lines in use close up from the top whichever ones were
        // set.
        if (!line[0]) continue;
        DrawText(Trunc(hudMessageX + 15.0f), Trunc(y), line, 4, BRUSH_USER, TEXT_FLAG_CENTRE, BRUSH_BLACK, 0.0f);
        y += 20.0f * m->screenScaleY;
    }
}

// ---------------------------------------------------------------------------------------
// Mission titles.

void GAMEMODE::ShowMissionText(int32_t id) {
    // The common defaults come first and the cases below override them, so these assignments must
    // stay ahead of the switch. Resetting titleIdleTime also restarts the long wait for the idle
    // voice line in UpdateTimers.
    missionTextId = id;
    titleIdleTime = 0.0f;
    missionTextVisible = 1;
    missionTextTime = MISSION_TITLE_SECONDS;
    missionTextFade = FADE_IN;
    missionTextAlpha = 0.0f;
    switch (id) {
    case MISSION_TITLE_GO:
    case MISSION_TITLE_ONE:
    case MISSION_TITLE_TWO:
    case MISSION_TITLE_THREE: {
        static const char* const count[] = {"3", "2", "1", "GO!"};
        // The subtraction needs the four ids to be consecutive, going down from THREE to GO: THREE
        // gives index 0 and "3", GO gives index 3 and "GO!".
        CopyLine(missionText[0], count[MISSION_TITLE_THREE - id]);
        // A count starts fully opaque and fades at once. Its alpha and time fall together from 1,
        // and StepFade hides it on alpha before the time block can act.
        missionTextTime = COUNTDOWN_TITLE_SECONDS;
        missionTextAlpha = 1.0f;
        missionTextFade = FADE_OUT;
        break;
    }
    case MISSION_TITLE_BETTER_LUCK: CopyLine(missionText[0], "Better Luck Next Time"); break;
    case MISSION_TITLE_EXTRA_LIFE:
        CopyLine(missionText[0], "Earned an Extra Life");
        if (bonusSound && g_SoundSystem) g_SoundSystem->Play(bonusSound, 0);
        break;
    case TITLE_RESCUED:
        CopyLine(missionText[0], "Congratulations");
        CopyLine(missionText[1], "Velmira has been Rescued");
        // Shown at full strength from the first frame. The five seconds set above still apply,
        // after which StepFade fades it out.
        missionTextFade = FADE_STEADY;
        missionTextAlpha = 1.0f;
        break;
    case TITLE_GAME_OVER:
        CopyLine(missionText[0], "Game Over");
        CopyLine(missionText[1], "Out of Lives");
        missionTextFade = FADE_STEADY;
        missionTextAlpha = 1.0f;
        break;
    case TITLE_FINALE:
        CopyLine(missionText[0], "Congratulations Tobrin!");
        CopyLine(missionText[1], "You saved Pawpen County from the mad scientist!");
        CopyLine(missionText[2], "You are now Invulnerable");
        break;
    default:
        // An id that is neither handled above nor inside the table shows the first title instead
        // of reading past the array.
        CopyLine(missionText[0], id >= 0 && id <= TITLE_TABLE_LAST ? TITLE_TABLE[id] : TITLE_TABLE[0]);
        if (id == TITLE_MEET_AT_COURTHOUSE && vehicles[1]) vehicles[1]->relocateRequest = 1;
        break;
    }
}

void GAMEMODE::DrawMissionText(float dt) {
    if (Talking() || !missionTextVisible) return;
    if ((pausePanel && PlayLinkPanelShown(pausePanel, PANEL_PAUSE)) ||
        (mapPanel && PlayLinkPanelShown(mapPanel, PANEL_INFO)))
        return;
    // Not reached while a character talks or the pause or info panel is up, so a title loses none
    // of its time behind them.
    if (!StepFade(dt, missionTextFade, missionTextAlpha, missionTextVisible, missionTextTime)) return;
    MANAGER* m = HudManager(manager);
    if (!m) return;
    m->SetUserBrushColour(140, 98, 67, Trunc(missionTextAlpha * 255.0f));
    const int x = Trunc(missionTextX + 15.0f);
    const char* const lines[3] = {missionText[0], missionText[1], missionText[2]};
    const HudTitleRows rows = HudTitleLayout(lines, missionTextY);
    for (int i = 0; i < 3; ++i)
        if (rows.drawn[i]) DrawText(x, rows.y[i], lines[i], 7, BRUSH_USER, TEXT_FLAG_CENTRE, NO_OUTLINE, 0.0f);
}

// ---------------------------------------------------------------------------------------
// Countdown.

int GAMEMODE::StartTimer(float seconds) {
    // Starting again while a countdown runs simply replaces the time left.
    countdownRunning = 1;
    countdown.Set(seconds);
    return 1;
}

int GAMEMODE::StopTimer() {
    countdownRunning = 0;
    countdown.Set(0.0);
    return 1;
}

void GAMEMODE::UpdateTimer(float dt) {
    if (!countdownRunning) return;
    // Expired already: the sequence or the death panel was started once.
    if (countdown.Get() <= 0.0) return;
    countdown.Subtract(dt);
    if (countdown.Get() > 0.0) return;
    // Set to exactly zero so that the check at the top stops the next call. Outside the sequence
    // level countdownRunning stays set, and DrawTimer goes on showing the expired countdown.
    countdown.Set(0.0);
    if (g_LevelIndex == COUNTDOWN_SEQUENCE_LEVEL) {
        // The countdown is switched off before the sequence starts, so it is no longer drawn once
        // the sequence is over.
        StopTimer();
        StartSequence(COUNTDOWN_SEQUENCE);
        return;
    }
    // In the other levels running out of time counts as a death: the game pauses, the sounds stop
    // and the pause panel opens in its died state.
    gamePaused = 1;
    if (g_SoundSystem) g_SoundSystem->StopAll();
    if (pausePanel) PlayLinkShowPanel(pausePanel, PANEL_PAUSE, 1, scene, PAUSE_DIED);
}

void GAMEMODE::DrawTimer(float) {
    if (!countdownRunning) return;
    char text[64];
    countdown.Format(text);
    DrawText(5, 5, "Time Remaining:", 1, BRUSH_RED, 0, NO_OUTLINE, 0.0f);
    DrawText(5, 25, text, 1, BRUSH_RED, 0, NO_OUTLINE, 0.0f);
}

// ---------------------------------------------------------------------------------------
// Per-frame timers and the voice scheduler.

int GAMEMODE::UpdateTimers(float dt) {
    // A long frame counts as at most 0.1 second: after a stall of 2 seconds the timers move by
    // 0.1, so cooldowns do not all run out at once.
    if (dt > TIMERS_MAX_STEP) dt = TIMERS_MAX_STEP;
    // The cooldowns are left to run below zero, and KillTaunt tests its own for being negative.
    // The weapon name and projectile camera times stop falling once they are no longer positive.
    sequenceSkipGuard -= dt;
    killTauntCooldown -= dt;
    if (weaponNameTime > 0.0f) weaponNameTime -= dt;
    if (projectileCamTime > 0.0f) projectileCamTime -= dt;
    ambienceTimer -= dt;
    killInterval += dt;
    tauntTimer -= dt;
    for (float& taunt : farmTauntTimers)
        taunt -= dt;
    greetingCooldown -= dt;
    deputyGreetTimer -= dt;
    // The camera manager applies the editor's moves only while its page is shown.
    if (g_CameraManager) g_CameraManager->editorActive = g_DebugPage == DEBUG_PAGE_CAMERA_EDITOR ? 1 : 0;
    // Comparing the time before and after the step catches the passing of 600 seconds in a single
    // frame. If another voice line is pending or cooling down in that frame, the idle line is
    // dropped until a new title restarts the clock.
    const float idleBefore = titleIdleTime;
    titleIdleTime += dt;
    const bool idle = voiceTimer < 0.0f && voiceReady;
    if (idleBefore < TITLE_IDLE_VOICE_SECONDS && titleIdleTime >= TITLE_IDLE_VOICE_SECONDS && idle) {
        voiceTimer = VOICE_DELAY;
        voiceIndex = TITLE_IDLE_VOICE;
    }
    // One timer serves two phases, told apart by voiceReady. A request sets 0.1 second with
    // voiceReady on; when that runs out the line plays, voiceReady goes off and 15 seconds begin.
    // When those run out voiceReady comes back, and requests are accepted once the timer is below
    // zero.
    const float before = voiceTimer;
    voiceTimer -= dt;
    if (before > 0.0f && voiceTimer <= 0.0f) {
        if (!voiceReady) {
            voiceReady = 1;  // the cooldown has ended
        } else {
            // A missing sound or an index out of range plays nothing, but the cooldown below still
            // starts.
            if (voiceIndex >= 0 && voiceIndex < PLAYER_VOICE_SOUNDS && voices[voiceIndex] && g_SoundSystem)
                g_SoundSystem->Play(voices[voiceIndex], 0);
            voiceReady = 0;
            voiceTimer = VOICE_COOLDOWN;
        }
    }
    return 1;
}

void GAMEMODE::SheriffComment(int32_t line) {
    // The pause starts even when the line has no sound, and the line is logged in that case as
    // well.
    commentCooldown = COMMENT_COOLDOWN;
    if (line >= 0 && line < SHERIFF_VOICE_SOUNDS && sheriffVoices[line] && g_SoundSystem)
        g_SoundSystem->Play(sheriffVoices[line], 0);
    // A full log drops its oldest entry and leaves the last place free for the new one. The source
    // and target overlap, so this has to be memmove and not memcpy.
    if (commentLogCount >= kCommentLogSize) {
        std::memmove(commentLog, commentLog + 1, sizeof(commentLog) - sizeof(commentLog[0]));
        commentLogCount = kCommentLogSize - 1;
    }
    commentLog[commentLogCount++] = line;
    Log("Sheriff comment %i", static_cast<int>(line));
    if (sheriffActor) {
        sheriffActor->PlayAnim(SHERIFF_ANIM_LOOK);
        sheriffActor->HoldLastFrame();
    }
}

int GAMEMODE::KillTaunt() {
    // A taunt is only scheduled here; UpdateTimers plays it 0.1 second later. It is refused while
    // another voice line is waiting or cooling down, so it never replaces one.
    if (voiceTimer < 0.0f && voiceReady && killTauntCooldown < 0.0f) {
        voiceTimer = VOICE_DELAY;
        voiceIndex = KILL_TAUNT_VOICES[std::rand() & 3];
    }
    // Restarted on each call, whether or not a taunt was scheduled, so it measures the time since
    // the last call.
    killInterval = 0.0f;
    return 1;
}

// ---------------------------------------------------------------------------------------
// The developer camera editor.

void GAMEMODE::CameraEditor(float) {
    MANAGER* m = HudManager(manager);
    CamFunctions* cam = g_CameraManager;
    if (!m || !cam) return;
    InputManager* input = m->inputManager;
    // These start at the centre, so without an input manager all three movements come out as zero.
    int32_t mx = 400, my = 300, wheel = 0;
    if (input) {
        input->GetMousePosition(&mx, &my);
        input->GetMouseWheel(&wheel);
    }
    // Movement is centre minus position, so moving left or up is positive: a pointer at 390 gives
    // dx = 0.1.
    const float dx = static_cast<float>(400 - mx) * 0.01f;
    const float dy = static_cast<float>(300 - my) * 0.01f;
    const float dz = static_cast<float>(wheel) * 0.01f;
    if (!(dx == 0.0f && dy == 0.0f && dz == 0.0f && !cam->holdPosition)) cam->editorChanged = 1;
    // Putting the pointer back after reading it makes the next reading the movement since this
    // frame; otherwise the same offset would be added on every frame.
    if (input) input->SetMousePosition(400, 300);

    char text[1024];
    // The selected entry gets one of the first six brushes at random on each frame, which makes it
    // flicker and stand out.
    const auto brushFor = [](bool selected) { return selected ? std::rand() % EDITOR_RANDOM_BRUSHES : BRUSH_WHITE; };
    for (int i = 0; i < 10; ++i) {
        const int index = cam->BaseCamera + i;
        std::snprintf(text, sizeof(text), "Camera%i", index);
        DrawText(5, 50 + 25 * i, text, 0, brushFor(index == cam->CurrentCustomCam), 0, BRUSH_BLACK, 0.0f);
    }
    // The level indexes MaxMenuItem and menuValue, so a value outside 0 to 2 is treated as 0.
    // Level 0 shows only the camera list and leaves before any field can be changed.
    const int level = cam->menuLevel >= 0 && cam->menuLevel < 3 ? cam->menuLevel : 0;
    std::snprintf(text, sizeof(text), "CamFunctions->BaseCamera=%i", cam->BaseCamera);
    DrawText(5, 400, text, 0, BRUSH_WHITE, 0, BRUSH_BLACK, 0.0f);
    std::snprintf(text, sizeof(text), "CamFunctions->CurrentCustomCam=%i", cam->CurrentCustomCam);
    DrawText(5, 420, text, 0, BRUSH_WHITE, 0, BRUSH_BLACK, 0.0f);
    std::snprintf(text, sizeof(text), "CamFunctions->MaxMenuItem=%i", cam->MaxMenuItem[level]);
    DrawText(5, 440, text, 0, BRUSH_WHITE, 0, BRUSH_BLACK, 0.0f);
    if (level == 0) return;

    const int item = cam->menuValue[level];
    for (int i = 0; i < CAMERA_EDITOR_FIELDS && i <= cam->MaxMenuItem[level]; ++i)
        DrawText(100, 50 + 25 * i, cam->fieldLabels[i], 0, brushFor(i == item), 0, BRUSH_BLACK, 0.0f);
    CameraDef* def = cam->Definition(cam->CurrentCustomCam);
    if (!def) return;
    const auto line = [&](int x, int y, const char* format, double value) {
        std::snprintf(text, sizeof(text), format, value);
        DrawText(x, y, text, 0, BRUSH_WHITE, 0, BRUSH_BLACK, 0.0f);
    };
    const auto plain = [&](int x, int y, const char* words) {
        DrawText(x, y, words, 0, BRUSH_WHITE, 0, BRUSH_BLACK, 0.0f);
    };
    // The chosen field is edited live: as long as an item is selected, each frame's mouse movement
    // is added to it. Items 0 and 9 only display their value here.
    switch (item) {
    case 0: {
        static const char* const types[] = {"Unlocked", "Locked", "Rotating", "World (static)"};
        plain(300, 0, "Hitting right again will cycle thru the camera types");
        if (def->camType < 4) plain(300, 50, types[def->camType]);
        if (def->camType == 2) plain(250, 25, "Offset.z is distance when rotating, Offset.x is speed");
        break;
    }
    case 1:
    case 2: {
        // The wheel is scaled down and reversed: a reading of 120 gives dz = 1.2 and a move of
        // -0.15 along z.
        const RwV3d delta = {dx, dy, dz * -0.125f};
        if (item == 1)
            cam->AddOffset(&delta);
        else
            cam->AddLookTarget(&delta);
        const float* v = item == 1 ? def->offset : def->lookTarget;
        plain(200, 0, "Use page up/down or mouse roller to move foward and back");
        line(300, 50, "X = %f", v[0]);
        line(300, 75, "Y = %f", v[1]);
        line(300, 100, "Z = %f", v[2]);
        break;
    }
    case 3:
    case 4: {
        // Both planes share this code but differ in step: 10 pixels to the left add 0.01 to the
        // near plane and 1.0 to the far one.
        float& value = item == 3 ? def->nearClip : def->farClip;
        value += dx * (item == 3 ? 0.1f : 10.0f);
        line(300, 50, "%f", value);
        if (value <= 0.0f) plain(300, 75, "(Using default value)");
        break;
    }
    case 5:
        // The two values have separate controls: sideways mouse movement changes fov[1] and the
        // wheel changes fov[0].
        def->fov[1] += dx * 0.1f;
        def->fov[0] -= dz * 0.05f;
        plain(100, 0, "Use roller to move foward and back or pg up/down");
        line(300, 50, "X = %f", def->fov[0]);
        line(300, 75, "Y = %f", def->fov[1]);
        break;
    case 6:
        def->transitionTime += dx * 0.1f;
        line(375, 200, "%f second(s)", def->transitionTime);
        break;
    case 7:
        def->triggerTime += dx * 0.1f;
        line(375, 225, "%f second(s)", def->triggerTime);
        line(375, 250, "%f second(s)", cam->triggerClock);
        break;
    case 8:
        def->fadeTime += dx * 0.1f;
        line(375, 225, "%f second(s)", def->fadeTime);
        line(375, 250, "%f second(s)", cam->fadeDuration);
        break;
    case 9:
        plain(300, 0, "Hitting right toggles World or object(default) positioning");
        plain(375, 275, def->offsetWorld ? "World" : "Object");
        break;
    default: break;
    }
}
