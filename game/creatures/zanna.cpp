/*
 * Plays two timed scenes for one character, an opening and a closing one, and loads her for a
 * level. StartScene blocks the player's control, rewinds both timelines and zeroes the clock.
 * Update then adds the frame time and goes to UpdateOpening or UpdateClosing, which ask a timeline
 * for the event that is due and pass it to a Fire method. Steps go by the clock, except that the
 * first talk and the last closing of the door also wait for an animation. The door reads doorOpen
 * through a pointer, so the word must outlive that link. Reset cuts a scene short.
 */
#include "game/creatures/zanna.h"

#include <cstdio>

#include "app/log.h"
#include "app/player_profile.h"
#include "app/sound/sound_record.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/level/actor.h"
#include "game/level/props/door.h"
#include "game/level/props/pickups.h"
#include "game/level/scene.h"
#include "game/play/gamemode.h"
#include "game/play/player/player.h"
#include "game/play/profile_flags.h"
#include "game/play/weapons/weapon_def.h"

BW_DEFINE_TYPE(ZANNA, "ZANNA", nullptr, OBJECT::StaticType());

namespace {

// ZannaAnim numbers these files by position and Create passes their count as a literal 4, so a
// change here has to be carried into both.
const char* const ZANNA_ANIMS[] = {"idle.anm", "talkstart.anm", "talk.anm", "talkend.anm"};
constexpr const char* DOOR_NAME = "airstream";
constexpr const char* TRUCK_KEY = "truckkey";
constexpr const char* HEAD_NAME = "Zanna";
constexpr int32_t VOICE_POSITIONAL = 0;
constexpr float VOICE_DISTANCE_SCALE = 1.0f;
constexpr int32_t DOOR_LOCKED = 1;

// The opening scene's first list: its timed events in order. The talk that follows the
// first talk start comes between 3.0 and 7.0 and waits on the animation, not the clock.
enum OpeningEvent : int32_t {
    OPEN_DRINK_SOUND = 0,  // 0.2
    OPEN_VOICE0,           // 2.0
    OPEN_DOOR,             // 3.0
    OPEN_DRINK,            // 7.0
    OPEN_TALK_END1,        // 12.0
    OPEN_TALK_START2,      // 14.0
    OPEN_TALK2,            // 16.0
    OPEN_HEAD_OFF,         // 23.0
    OPEN_TALK_START3,      // 25.0
    OPEN_TALK3,            // 27.0
    OPEN_TALK_END3,        // 30.0
    OPEN_EVENTS
};
// One time for each OpeningEvent, in seconds of sceneTime and in rising order. The events are
// taken by cursor, so one placed out of order would wait behind a later one.
const float OPENING_TIMES[OPEN_EVENTS] = {0.2f, 2.0f, 3.0f, 7.0f, 12.0f, 14.0f, 16.0f, 23.0f, 25.0f, 27.0f, 30.0f};
// OPEN_TALK_START2 plays the talk start animation again at 14.0. With this limit its end is not
// taken for the end of the first one, which would start voices[1] a second time.
constexpr float OPENING_FIRST_TALK_BEFORE = 12.0f;  // the first talk starts only before this
// The talk end animation also plays at 12.0 and 23.0. A limit past the last one, at 30.0, keeps
// the door from closing after the earlier ones.
constexpr float OPENING_DOOR_CLOSES_AFTER = 32.0f;  // the door closes after the last talk end
constexpr float OPENING_ACTOR_AFTER = 3.0f;         // she stands on her first pose until then
// The second list: the drink, then the end of the scene.
enum SecondEvent : int32_t { SECOND_DRINK = 0, SECOND_END, SECOND_EVENTS };
const float SECOND_TIMES[SECOND_EVENTS] = {33.0f, 37.0f};
// The closing scene.
enum ClosingEvent : int32_t { CLOSE_SAVE = 0, CLOSE_TALK, CLOSE_SEQUENCE, CLOSE_END, CLOSE_EVENTS };
const float CLOSING_TIMES[CLOSE_EVENTS] = {0.2f, 2.0f, 5.6f, 6.5f};

constexpr int32_t MISSION_TEXT_START = 1;
constexpr int32_t MISSION_TEXT_GAME_END = 1000;
constexpr int32_t END_CAMERA = 55;
constexpr int32_t END_SEQUENCE = 16;
constexpr int32_t PLAYER_VOICE_AFTER_OPENING = 32;
constexpr int32_t PLAYER_VOICE_AFTER_CLOSING = 42;
constexpr int32_t SLOT_FISTS = 0;
constexpr float DRUNK_AFTER_OPENING = 100.0f;
constexpr float POSE_POSITION = 0.5f;

// The player's drunkenness wears off again.
void ClearSobering() {
    if (PLAYER* player = TalkPlayer()) player->soberingPaused = 0;
}

}  // namespace

ZANNA::ZANNA(SCENE* owner) : OBJECT(owner) {
    clump = nullptr;
    frame = nullptr;
    mass = TALK_MASS;
}

ZANNA::~ZANNA() {
    TalkFreeActor(this, &actor);
    for (SoundRecord*& voice : voices)
        TalkFreeSound(&voice);
    TalkFreeSound(&drinkSound);
    // No door keeps watching a word that is gone.
    for (int i = 0; i < g_Doors.count; ++i)
        if (g_Doors.data[i] && g_Doors.data[i]->trigger == &doorOpen) g_Doors.data[i]->trigger = nullptr;
    if (g_Zanna == this) g_Zanna = nullptr;
    TalkLogDestroyed(this);
}

// The actor comes before the sounds, so neither early exit has a sound to free. A failed placement
// read leaves before the actor is built; an actor that is refused is freed here.
int32_t ZANNA::Create(const char* actorFolder, const char* modelPath, const char*) {
    RwMatrix placement = {};
    if (!TalkReadPlacement(this, actorFolder, modelPath, "ZANNA", &placement)) return 0;
    actor = TalkBuildActor(scene, actorFolder, "base.dff", ZANNA_ANIMS, 4, "Actor");
    if (!TalkTakeActor(this, actor, &placement)) {
        TalkFreeActor(this, &actor);
        return 0;
    }
    char name[64];
    for (int32_t i = 0; i < ZANNA_VOICES; ++i) {
        std::snprintf(name, sizeof(name), "events\\zannabody%i.wav", i);
        // The first voice plays from a place in the level, which FireOpening gives it when it
        // starts; the other four are flat and need none.
        voices[i] = i == VOICE_POSITIONAL ? TalkLoadPositional(name, VOICE_DISTANCE_SCALE)
                                          : TalkLoadPlain(name, SOUND_CATEGORY_FLAT);
    }
    drinkSound = TalkLoadPositional("events\\tobrindrink.wav", VOICE_DISTANCE_SCALE);
    if (!actor->AddTalkingHead(HEAD_NAME)) Log("Could not add talking head %s", HEAD_NAME);
    TalkPlayLooping(actor, ZANNA_ANIM_IDLE);
    actor->AddToWorld();
    actor->Show(1);
    actor->SetActive(1);
    TalkFinishCreate(this, modelPath);
    return 1;
}

void ZANNA::StartScene(int32_t sceneMode) {
    if (sceneRunning) return;
    mode = sceneMode == ZANNA_SCENE_CLOSING ? ZANNA_SCENE_CLOSING : ZANNA_SCENE_OPENING;
    PICKUPS::RemoveByName(TRUCK_KEY);
    if (GAMEMODE* game = TalkMode()) game->BlockControl();
    doorOpen = 0;
    DOOR::SetClosedByName(DOOR_NAME, DOOR_LOCKED);
    if (actor) {
        actor->Show(0);
        TalkPlayLooping(actor, ZANNA_ANIM_IDLE);
    }
    if (mode == ZANNA_SCENE_OPENING) {
        // The moonshine jug comes into the player's hands, half raised; a player without a
        // jug keeps the weapon in the hands.
        PLAYER* player = TalkPlayer();
        // Null without a player or without a weapon in that slot. The old weapon is put away
        // before currentSlot moves, while the slot still names it.
        PlayerWeapon* jug = player ? TalkWeapon(player, player->moonshineSlot) : nullptr;
        if (jug) {
            TalkPutAway(TalkWeapon(player, player->currentSlot));
            player->currentSlot = player->moonshineSlot;
            TalkTakeOut(jug);
            if (jug->actor && jug->idle.anim) {
                TalkPlayHeld(jug->actor, jug->idle.index);
                jug->actor->SetAnimPosition(POSE_POSITION);
            }
        }
        if (player) player->soberingPaused = 1;
        // Records whether this scene turned the ambient sounds off, so that Reset switches them on
        // again only in that case.
        ambientTaken = TalkAmbient(0) ? 1 : 0;
    }
    firstList.Reset();
    secondList.Reset();
    sceneRunning = 1;
    sceneTime = 0.0f;
}

// Can be called with no scene running. mode keeps the last scene started, and is the opening
// before the first one, so it decides here how the player's hands are put right.
int32_t ZANNA::Reset() {
    PLAYER* player = TalkPlayer();
    if (player && player->currentSlot != SLOT_FISTS && mode == ZANNA_SCENE_OPENING) {
        // The weapon of the last save comes back into the hands, drawn.
        TalkPutAway(TalkWeapon(player, player->currentSlot));
        const int32_t slot = g_Profile.weaponSlot;
        if (PlayerWeapon* weapon = TalkWeapon(player, slot)) {
            player->currentSlot = slot;
            TalkTakeOut(weapon);
            if (weapon->actor && weapon->draw.anim) TalkPlayHeld(weapon->actor, weapon->draw.index);
        }
    } else if (player && mode == ZANNA_SCENE_CLOSING) {
        if (PlayerWeapon* held = TalkWeapon(player, player->currentSlot)) {
            if (held->actor) held->actor->Hide();
        }
    }
    ClearSobering();
    doorOpen = 0;
    DOOR::SetClosedByName(DOOR_NAME, DOOR_LOCKED);
    if (actor) {
        actor->StopTalking();
        TalkPlayLooping(actor, ZANNA_ANIM_IDLE);
    }
    if (GAMEMODE* game = TalkMode()) game->ReleaseControl();
    // What the scene switched off comes back.
    if (ambientTaken) TalkAmbient(1);
    ambientTaken = 0;
    sceneRunning = 0;
    sceneTime = 0.0f;
    doorOpen = 0;
    firstList.Reset();
    secondList.Reset();
    return 1;
}

int32_t ZANNA::Update(float dt) {
    // The clock stands still while the player is down, so an unfinished scene goes on from the
    // same point afterwards.
    if (TalkPlayerDown() || !sceneRunning) return 1;
    sceneTime += dt;
    if (mode == ZANNA_SCENE_OPENING) {
        UpdateOpening();
        // The events run before this step, so an animation started in this frame also moves in it.
        // OPEN_DOOR starts the first one at 3.0, the same time the actor begins to be stepped.
        if (actor && sceneTime > OPENING_ACTOR_AFTER) actor->Update(dt);
    } else {
        UpdateClosing();
        if (actor) actor->Update(dt);
    }
    return 1;
}

void ZANNA::UpdateOpening() {
    // One event of the first list a frame, in list order: the timed events up to 3.0, the
    // first talk once its start has played, the later timed events, the door closing.
    int32_t acted = 0;
    // Up to the door event the timeline goes first. After that the finished talk start is tested
    // before the clock, so an event that falls due in the same frame cannot push the first talk
    // aside.
    if (firstList.cursor <= OPEN_DOOR) acted = FireOpening(firstList.Next(OPENING_TIMES, OPEN_EVENTS, sceneTime, 0));
    // The start animation begins at 3.0. If it has finished at 4.5, the voice and the looping talk
    // start then, and the new animation takes the place of the one tested here.
    if (!acted && TalkAnimFinished(actor, ZANNA_ANIM_TALK_START) && sceneTime < OPENING_FIRST_TALK_BEFORE) {
        TalkRestart(voices[1]);
        TalkPlayLooping(actor, ZANNA_ANIM_TALK);
        actor->StartTalking();
        acted = 1;
    }
    if (!acted) acted = FireOpening(firstList.Next(OPENING_TIMES, OPEN_EVENTS, sceneTime, 0));
    if (!acted && TalkAnimFinished(actor, ZANNA_ANIM_TALK_END) && sceneTime > OPENING_DOOR_CLOSES_AFTER) {
        doorOpen = 0;
        TalkPlayLooping(actor, ZANNA_ANIM_IDLE);
    }
    // The second list: the drink, then the end; both wait for every timed event of the
    // first list (all earlier), so that a long frame keeps their order.
    if (firstList.Done(OPEN_EVENTS)) FireSecond(secondList.Next(SECOND_TIMES, SECOND_EVENTS, sceneTime, 0));
}

// Runs one event and answers 1, or 0 for a value that is no event. That 0 tells UpdateOpening that
// nothing was due, so it may try its next step in the same frame.
int32_t ZANNA::FireOpening(int32_t event) {
    PLAYER* player = TalkPlayer();
    switch (event) {
    case OPEN_DRINK_SOUND: {
        const RwV3d at = TalkPosition(TalkControlled());
        TalkRestartAt(drinkSound, &at);
        ProfileTrailerVisit() = 0;
        // currentSlot reads fists for the length of SaveProfile and goes to the moonshine straight
        // after, so the slot in force during the save is not the one the scene plays with.
        if (player) player->currentSlot = SLOT_FISTS;
        SaveProfile();
        if (player) player->currentSlot = WEAPON_MOONSHINE;
        break;
    }
    case OPEN_VOICE0: {
        const RwV3d at = TalkPosition(this);
        TalkRestartAt(voices[0], &at);
        break;
    }
    case OPEN_DOOR:
        doorOpen = 1;
        // The test keeps an empty count from going below zero. Of 3 jugs 2 remain here, and
        // FireSecond sets the rest to 0 at 33.0.
        if (g_Profile.moonshine > 0) --g_Profile.moonshine;
        TalkPlayHeld(actor, ZANNA_ANIM_TALK_START);
        break;
    case OPEN_DRINK:
        if (player) {
            player->slotBeforeDrink = SLOT_FISTS;
            player->drinking = 1;
        }
        ClearSobering();
        TalkPlay(voices[2]);
        break;
    case OPEN_TALK_END1: TalkPlayHeld(actor, ZANNA_ANIM_TALK_END); break;
    case OPEN_TALK_START2: TalkPlayHeld(actor, ZANNA_ANIM_TALK_START); break;
    case OPEN_TALK2: TalkPlayLooping(actor, ZANNA_ANIM_TALK); break;
    case OPEN_HEAD_OFF:
        if (actor) actor->StopTalking();
        TalkPlayHeld(actor, ZANNA_ANIM_TALK_END);
        break;
    case OPEN_TALK_START3:
        if (actor) actor->StartTalking();
        TalkPlay(voices[3]);
        TalkPlayHeld(actor, ZANNA_ANIM_TALK_START);
        break;
    case OPEN_TALK3: TalkPlayLooping(actor, ZANNA_ANIM_TALK); break;
    case OPEN_TALK_END3:
        TalkPlayHeld(actor, ZANNA_ANIM_TALK_END);
        if (actor) actor->StopTalking();
        break;
    default: return 0;
    }
    return 1;
}

void ZANNA::FireSecond(int32_t event) {
    GAMEMODE* game = TalkMode();
    if (event == SECOND_DRINK) {
        if (PLAYER* player = TalkPlayer()) player->Drink();
        g_Profile.moonshine = 0;
    } else if (event == SECOND_END) {
        TalkAmbient(1);
        ambientTaken = 0;
        g_Profile.drunkenness = DRUNK_AFTER_OPENING;
        if (game) {
            game->ShowMissionText(MISSION_TEXT_START);
            game->ReleaseControl();
        }
        sceneRunning = 0;
        TalkPlayerVoice(PLAYER_VOICE_AFTER_OPENING);
    }
}

// The closing scene uses firstList alone, with its own table. StartScene has rewound it, so both
// scenes can share the cursor.
void ZANNA::UpdateClosing() { FireClosing(firstList.Next(CLOSING_TIMES, CLOSE_EVENTS, sceneTime, 0)); }

void ZANNA::FireClosing(int32_t event) {
    GAMEMODE* game = TalkMode();
    switch (event) {
    case CLOSE_SAVE:
        SaveProfile();
        doorOpen = 1;
        break;
    case CLOSE_TALK:
        TalkPlay(voices[4]);
        if (actor) actor->StartTalking();
        break;
    case CLOSE_SEQUENCE:
        if (actor) {
            actor->StopTalking();
            // The actor is hidden, not freed, so its clump can still be the camera's target below.
            actor->Hide();
        }
        if (game) {
            game->ShowMissionText(MISSION_TEXT_GAME_END);
            if (scene) scene->SelectCamera(END_CAMERA, 0);
            game->cameraTarget = actor ? actor->clump : nullptr;
            game->StartSequence(END_SEQUENCE);
        }
        break;
    case CLOSE_END:
        doorOpen = 0;
        TalkAmbient(1);
        sceneRunning = 0;
        TalkPlayerVoice(PLAYER_VOICE_AFTER_CLOSING);
        break;
    default: break;
    }
}

int CreateZanna(SCENE* scene, const char* folder, int32_t) {
    // LoadTalkers does the shared work and these functions supply the type. The last one hands the
    // address of doorOpen to the door as its trigger, which the destructor takes back.
    static const TalkLoader loader = {
        "CreateZanna",
        "Loading Men",
        "Zanna",
        "Zanna",
        "Zanna",
        [](SCENE* s) -> OBJECT* { return new ZANNA(s); },
        [](OBJECT* o, const char* actorFolder, const char* path, const char* name) -> int32_t {
            return static_cast<ZANNA*>(o)->Create(actorFolder, path, name);
        },
        &g_Zanna,
        [](OBJECT* o) { DOOR::AssignTriggerByName(DOOR_NAME, &static_cast<ZANNA*>(o)->doorOpen); }};
    return LoadTalkers(scene, folder, loader);
}
