/*
 * Creates a body from a placement model and leaves it as a ragdoll. CreateOrvane passes
 * LoadTalkers a table of callbacks, which build the object and run Create. Create reads the
 * placement, builds the actor and attaches it, and Update then just steps that actor. The clump
 * and frame belong to the actor, so failure and destruction both go through TalkFreeActor.
 */
#include "game/creatures/orvane.h"

#include "app/log.h"
#include "game/creatures/creature.h"
#include "game/creatures/creature_loaders.h"
#include "game/creatures/talking_character.h"
#include "game/level/actor.h"

BW_DEFINE_TYPE(ORVANE, "ORVANE", nullptr, OBJECT::StaticType());

namespace {

const char* const ORVANE_ANIMS[] = {"idle.anm"};
constexpr int32_t ORVANE_ANIM_IDLE = 0;

}  // namespace

ORVANE::ORVANE(SCENE* owner) : OBJECT(owner) {
    clump = nullptr;
    frame = nullptr;
    mass = TALK_MASS;
}

ORVANE::~ORVANE() {
    TalkFreeActor(this, &actor);
    // Create can fail before this object is registered, so the global is cleared only when it
    // points here.
    if (g_Orvane == this) g_Orvane = nullptr;
    TalkLogDestroyed(this);
}

int32_t ORVANE::Create(const char* actorFolder, const char* modelPath, const char*) {
    RwMatrix placement = {};
    if (!TalkReadPlacement(this, actorFolder, modelPath, "ORVANE", &placement)) return 0;
    // The 1 is the length of ORVANE_ANIMS and has to grow with it.
    actor = TalkBuildActor(scene, actorFolder, "base.dff", ORVANE_ANIMS, 1, "Actor");
    if (!TalkTakeActor(this, actor, &placement)) {
        // The object stays alive after this; the caller discards it when it gets 0.
        TalkFreeActor(this, &actor);
        return 0;
    }
    // The body lies where it fell: a ragdoll with the head off and no weapon in sight.
    if (!actor->AddRagdoll("ragdoll.rws", 0)) Log("Could not add ragdoll %sragdoll.rws", actorFolder);
    TalkPlayLooping(actor, ORVANE_ANIM_IDLE);
    actor->AddToWorld();
    actor->Show(0);
    actor->SetActive(1);
    actor->SetRagdoll(1, 1, 0);
    actor->ShowWeapon(0);
    TalkFinishCreate(this, modelPath);
    return 1;
}

int32_t ORVANE::Update(float dt) {
    if (actor) actor->Update(dt);
    return 1;
}

int CreateOrvane(SCENE* scene, const char* folder, int32_t) {
    static const TalkLoader loader = {
        "CreateOrvane",
        "Loading Men",
        "Orvane",
        "OrvaneDead",
        "Orvane",
        [](SCENE* s) -> OBJECT* { return new ORVANE(s); },
        [](OBJECT* o, const char* actorFolder, const char* path, const char* name) -> int32_t {
            return static_cast<ORVANE*>(o)->Create(actorFolder, path, name);
        },
        &g_Orvane,
        nullptr};
    return LoadTalkers(scene, folder, loader);
}
