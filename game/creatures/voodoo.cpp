/*
 * Runs a character made of two models that share one spot: an idle actor and a talking one,
 * swapped while a line plays. Create builds both and shows the idle one. Update steps their
 * animation, calls Speak when the player is near and the game mode's cooldown has run out, and
 * counts talkTimer down to StopSpeaking, which swaps the models back. The cooldown and the
 * player's pending answer live in the game mode, not here.
 */
#include "game/creatures/voodoo.h"

#include <cstdio>

#include "app/log.h"
#include "app/sound/sound_record.h"
#include "engine/core/rw_frame.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/creatures/talking_character.h"
#include "game/level/actor.h"
#include "game/play/gamemode.h"
#include "platform/crt/crt.h"

BW_DEFINE_TYPE(VOODOO, "VOODOO", nullptr, OBJECT::StaticType());

namespace {

const char* const VOODOO_IDLE_ANIMS[] = {"idle.anm"};
const char* const VOODOO_TALK_ANIMS[] = {"talk.anm"};
// Both indices are 0 because each actor is built with its own one-entry animation list.
constexpr int32_t VOODOO_ANIM_IDLE = 0;
constexpr int32_t VOODOO_ANIM_TALK = 0;
constexpr float TALK_RAISE = 0.1f;  // the talking model stands this much higher
// A generator that keeps answering the previous line still ends the draw.
constexpr int32_t ANSWER_DRAWS = 64;

}  // namespace

// The draw must not be negative, or the remainder would fall below the first answer. A previous
// line outside 36 to 44 never matches, so the first draw stands.
int32_t VoodooAnswer(int32_t previous, int (*draw)()) {
    int32_t answer = VOODOO_ANSWER_FIRST + draw() % VOODOO_ANSWERS;
    for (int32_t i = 0; answer == previous && i < ANSWER_DRAWS; ++i)
        answer = VOODOO_ANSWER_FIRST + draw() % VOODOO_ANSWERS;
    // Still equal after 64 redraws, the answer moves to the next line and wraps: 40 gives 41, and
    // 44 gives 36 + (8 + 1) % 9 = 36.
    if (answer == previous) answer = VOODOO_ANSWER_FIRST + (answer - VOODOO_ANSWER_FIRST + 1) % VOODOO_ANSWERS;
    return answer;
}

VOODOO::VOODOO(SCENE* owner) : OBJECT(owner) {
    clump = nullptr;
    frame = nullptr;
    mass = TALK_MASS;
}

VOODOO::~VOODOO() {
    if (talkActor) talkActor->RemoveFromWorld();
    delete talkActor;
    talkActor = nullptr;
    TalkFreeActor(this, &actor);
    for (SoundRecord*& voice : voices)
        TalkFreeSound(&voice);
    if (g_Voodoo == this) g_Voodoo = nullptr;
    TalkLogDestroyed(this);
}

int32_t VOODOO::Create(const char* actorFolder, const char* modelPath, const char*) {
    RwMatrix placement = {};
    if (!TalkReadPlacement(this, actorFolder, modelPath, "VOODOO", &placement)) return 0;
    actor = TalkBuildActor(scene, actorFolder, "actor.dff", VOODOO_IDLE_ANIMS, 1, "Actor");
    talkActor = TalkBuildActor(scene, actorFolder, "talk.dff", VOODOO_TALK_ANIMS, 1, "TalkActor");
    // The talking actor is already built here, so a failure has to free both. A null talkActor
    // does not fail Create; Speak then plays the voice without swapping models.
    if (!TalkTakeActor(this, actor, &placement)) {
        delete talkActor;
        talkActor = nullptr;
        TalkFreeActor(this, &actor);
        return 0;
    }
    char name[64];
    for (int32_t i = 0; i < VOODOO_VOICES; ++i) {
        std::snprintf(name, sizeof(name), "voodoo\\voice%i.wav", i);
        voices[i] = TalkLoadPlain(name, SOUND_CATEGORY_FLAT);
    }
    TalkPlayLooping(actor, VOODOO_ANIM_IDLE);
    actor->AddToWorld();
    actor->Show(1);
    actor->SetActive(1);
    talkTimer = -1.0f;
    TalkFinishCreate(this, modelPath);
    return 1;
}

int32_t VOODOO::Update(float dt) {
    // While this holds, the animations and talkTimer both stand still.
    if (TalkPlayerDown()) return 1;
    if (actor) actor->Update(dt);
    if (talkActor) talkActor->Update(dt);
    GAMEMODE* game = TalkMode();
    OBJECT* controlled = TalkControlled();
    if (game && controlled && controlled->frame && game->killTauntCooldown < 0.0f &&
        TalkHorizontalDistance(TalkPosition(controlled), TalkPosition(this)) < VOODOO_REACH) {
        Speak();
    }
    const float before = talkTimer;
    talkTimer -= dt;
    // True only in the step that crosses zero, so the swap back happens once per line; the resting
    // value of -1 never triggers it.
    if (before >= 0.0f && talkTimer < 0.0f) StopSpeaking();
    return 1;
}

// Relies on Update having checked that the game mode exists.
void VOODOO::Speak() {
    GAMEMODE* game = TalkMode();
    const int32_t line = crt_rand() % VOODOO_VOICES;
    talkTimer = voiceLengths[line];
    TalkPlay(voices[line]);
    game->killTauntCooldown = VOODOO_LINE_COOLDOWN;
    // The player answers, with a line other than the last one.
    if (game->voiceTimer < 0.0f && game->voiceReady) {
        // A negative voiceTimer is required first, so an answer already counting down is not
        // replaced.
        game->voiceTimer = VOODOO_ANSWER_DELAY;
        game->voiceIndex = VoodooAnswer(game->voiceIndex, crt_rand);
    }
    if (!talkActor || !actor || !frame) return;
    // Raises a copy, leaving the frame's own matrix as it was.
    RwMatrix raised = *RwFrameGetWorldMatrix(frame);
    raised.pos.y += TALK_RAISE;
    talkActor->SetTransform(&raised);
    actor->Hide();
    TalkPlayLooping(talkActor, VOODOO_ANIM_TALK);
    talkActor->AddToWorld();
    talkActor->Show(1);
    talkActor->SetActive(1);
}

void VOODOO::StopSpeaking() {
    if (talkActor) talkActor->Hide();
    if (!actor) return;
    TalkPlayLooping(actor, VOODOO_ANIM_IDLE);
    actor->AddToWorld();
    actor->Show(1);
    actor->SetActive(1);
}

int CreateVoodoo(SCENE* scene, const char* folder, int32_t) {
    static const TalkLoader loader = {
        "CreateVoodoo",
        "Loading (wo)Men?",
        "Voodoo",
        "Voodoo",
        "Voodoo",
        [](SCENE* s) -> OBJECT* { return new VOODOO(s); },
        [](OBJECT* o, const char* actorFolder, const char* path, const char* name) -> int32_t {
            return static_cast<VOODOO*>(o)->Create(actorFolder, path, name);
        },
        &g_Voodoo,
        nullptr};
    return LoadTalkers(scene, folder, loader);
}
