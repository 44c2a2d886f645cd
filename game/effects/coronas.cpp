/*
 * Keeps the glows of vehicle lamps, world lights and light beams, and draws them as camera-facing
 * quads. The main list owns coronas that follow a frame or are beams; the group lists own fixed
 * lights, and some groups are switched in turn by a timed cycle. Update reads the camera, advances
 * the cycle, tests range, direction and sight, and collects pointers to what shows in drawList.
 * Render turns that list into quads and empties it, so an Update has to come before each Render.
 * Flags given when a corona is added are kept as pointers and read on later updates.
 */
#include "game/effects/coronas.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/world/plugins/rw_user_data.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world.h"
#include "game/effects/effect_draw.h"
#include "game/effects/effect_index.h"
#include "game/effects/flare_effects.h"
#include "game/effects/particle_def.h"
#include "game/effects/particle_emitter.h"
#include "game/effects/particle_setup.h"
#include "game/level/dynamic_light_manager.h"
#include "game/level/scene.h"
#include "game/level/vec3.h"
#include "platform/crt/crt.h"

namespace {

constexpr float MAX_STRENGTH = 0.4f;
// Matched to MAX_STRENGTH: 0.4 * 2.5 = 1, so a main-list corona of brightness 1 reaches alpha 255
// at full strength.
constexpr float STRENGTH_TO_ALPHA = 2.5f;
constexpr float NEAR_DISTANCE = 4.0f;
constexpr float GROUP_FAR_DISTANCE = 100.0f;
constexpr float MAIN_FAR_DISTANCE = 50.0f;
constexpr float CYCLE_PERIOD = 40.0f;
constexpr float AMBER_TIME = 3.0f;
constexpr float GROUP_AHEAD = 0.25f;
constexpr float GROUP_HALF_SIDE = 0.75f;
constexpr float GROUP_HALF_PAD = 0.5f;
constexpr float DRAW_IN_FRONT = 0.5f;
constexpr float SIGHT_PULL_BACK = 0.6f;
constexpr float GROUP_STRENGTH = 1.0f;
constexpr uint8_t CORONA_CELL = 10;
constexpr uint8_t BEAM_CELL = 13;
constexpr float VEHICLE_SIZE = 0.25f;
constexpr float DEFAULT_SIZE = 0.25f;
constexpr float WORLD_SIZE = 1.0f;
constexpr float LAMP_BRIGHTNESS = 0.5f;
constexpr float LAMP_JITTER = 0.05f;
constexpr float BEAM_REACH = 100.0f;
constexpr float BEAM_END_NUDGE = 0.0025f;
// A beam that runs its full reach ends 70 times its size from the middle line to either side.
constexpr float BEAM_WIDTH_FACTOR = 70.0f;
constexpr float FACING_LIMIT = -0.25f;
constexpr float FACING_OFFSET = 1.0f / 3.0f;
constexpr int JITTER_STEPS = 100;
constexpr int JITTER_HALF = 50;
constexpr int CORONA_NAME_MAX = 255;
constexpr int TEXT_MAX = 1024;
constexpr int BYTE_MASK = 0xFF;
constexpr int PARTICLE_DEF_EXHAUST = 1;

constexpr EffectRGBA RED = {255, 15, 15, 255};
constexpr EffectRGBA ORANGE = {255, 159, 15, 255};
constexpr EffectRGBA YELLOW = {255, 255, 0, 255};
constexpr EffectRGBA GREEN = {15, 255, 15, 255};
constexpr EffectRGBA BLUE = {15, 15, 255, 255};
constexpr EffectRGBA INDIGO = {191, 15, 255, 255};
constexpr EffectRGBA VIOLET = {255, 15, 255, 255};
constexpr EffectRGBA WHITE = {255, 255, 255, 255};
constexpr EffectRGBA DEFAULT_WHITE = {255, 255, 255, 0};
constexpr EffectRGBA BRAKE_RED = {255, 31, 31, 255};
constexpr EffectRGBA FOG_YELLOW = {191, 191, 15, 255};
constexpr float RED_LIGHT[4] = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr float BLUE_LIGHT[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// Finds the word anywhere in the text, so where several words could match, the order of the tests
// decides. The search is case-sensitive, which is why callers lower-case the text first.
bool Holds(const char* text, const char* word) { return text && std::strstr(text, word) != nullptr; }

// A lower-case copy of at most max characters; false for null, empty or longer text.
bool LowerCopy(const char* text, char* out, int max) {
    if (!text) return false;
    const size_t length = std::strlen(text);
    if (length == 0 || length > static_cast<size_t>(max)) return false;
    // Runs one step past the text to copy its terminator, so out needs max + 1 bytes, as the
    // callers' buffers have.
    for (size_t i = 0; i <= length; ++i)
        out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    return true;
}

// The first user-data string of the atomic's frame, lower-cased into out; false when the
// frame has none (another format, a null, empty or over-long string).
bool AtomicName(RwAtomic* atomic, char* out) {
    RwFrame* frame = atomic ? RwAtomicGetFrame(atomic) : nullptr;
    if (!frame || RwFrameGetNumUserDataArrays(frame) < 1) return false;
    RwUserDataArray* array = RwFrameGetUserDataArray(frame, 0);
    if (!array || RwUserDataArrayGetFormat(array) != rwUSERDATASTRING || array->numElements < 1 || !array->data)
        return false;
    return LowerCopy(static_cast<char**>(array->data)[0], out, CORONA_NAME_MAX);
}

RwAtomic* CollectAtomic(RwAtomic* atomic, void* data) {
    static_cast<PointerArray<RwAtomic*>*>(data)->Add(&atomic);
    return atomic;
}

RwIntersection* AnyHit(RwIntersection*, RwWorldSector*, RwCollTriangle*, float, void* data) {
    *static_cast<int*>(data) = 1;
    // Null ends the search: one hit is enough to know that the line is blocked.
    return nullptr;
}

RwIntersection* AnyAtomicTriangle(RwIntersection*, RwCollTriangle*, float, void* data) {
    *static_cast<int*>(data) = 1;
    return nullptr;
}

// The result of a walk over the atomics near a sight line: own is the light's own atomic or null,
// ended tells that the walk met it, blocked that another atomic's triangle was hit.
struct AtomicSight {
    RwAtomic* own;
    int ended;
    int blocked;
};

// The world reports atomics whose bounds the line touches, so the triangles are tested before one
// counts as blocking. Meeting the light's own atomic ends the walk, so that a lamp is not hidden
// by its own model.
RwIntersection* AtomicSightCB(RwIntersection* intersection, RwWorldSector*, RwAtomic* atomic, float, void* data) {
    auto* sight = static_cast<AtomicSight*>(data);
    if (sight->own && atomic == sight->own) {
        sight->ended = 1;
        return nullptr;
    }
    if (!atomic->geometry) return intersection;
    int hit = 0;
    RwAtomicForAllIntersections(atomic, intersection, AnyAtomicTriangle, &hit);
    if (hit) {
        sight->blocked = 1;
        return nullptr;
    }
    return intersection;
}

}  // namespace

Coronas::Coronas(SCENE* scene) : EffectSystem(scene) {
    texture = gPartiSetTextures[0];
    raster = gPartiSetRasters[0];
    cell = CORONA_CELL;
    maxStrength = MAX_STRENGTH;
    strengthToAlpha = STRENGTH_TO_ALPHA;
    nearDistance = NEAR_DISTANCE;
    groupFarDistance = GROUP_FAR_DISTANCE;
    mainFarDistance = MAIN_FAR_DISTANCE;
    // The inverse of mainFarDistance, kept so that UpdateMain can multiply. The two must be
    // changed together, or the fade no longer reaches 0 at the far distance.
    mainFadeRate = 1.0f / MAIN_FAR_DISTANCE;
    sightLine.type = rwINTERSECTLINE;
    // Starting at the full period puts the cycle in its first phase, red for the A groups and
    // green for the B groups.
    cycleTimer = CYCLE_PERIOD;
    cyclePeriod = CYCLE_PERIOD;
}

Coronas::~Coronas() {
    DestroyParticles();
    mainList.Free();
    for (PointerArray<Corona*>& list : groupLists)
        list.Free();
    drawList.Free();
}

// The counts go to 0 but the arrays keep their storage for reuse. The beam group is just emptied,
// because its coronas are the main list's and were freed there. With capacity 0 the next Update
// that has something to draw allocates new buffers.
int Coronas::DestroyParticles() {
    drawList.count = 0;
    for (int i = 0; i < mainList.count; ++i)
        RwFree(mainList.data[i]);
    mainList.count = 0;
    for (int g = 0; g < CORONA_BEAMS; ++g) {
        for (int i = 0; i < groupLists[g].count; ++i)
            RwFree(groupLists[g].data[i]);
        groupLists[g].count = 0;
    }
    groupLists[CORONA_BEAMS].count = 0;
    FreeBuffers();
    drawCount = 0;
    capacity = 0;
    return 1;
}

// Zeroed memory is relied on: fields that the adders leave alone mean strength 0, no flags, no
// frame and no jitter. The caller owns the corona until a list has taken it.
Corona* Coronas::NewCorona() { return static_cast<Corona*>(RwCalloc(1, sizeof(Corona), 0)); }

int Coronas::RemoveFrame(RwFrame* frame) {
    if (!frame) return 1;
    // The draw list may point at coronas about to be freed, so it is dropped whole and the next
    // Update fills it again.
    drawList.count = 0;
    // The groups go before the main list: a beam must leave the beam group while its memory is
    // still valid, as the main list frees it afterwards. AddWorldCorona leaves the frame of fixed
    // coronas null, so those do not match.
    for (int g = CORONA_BEAMS; g >= 0; --g) {
        PointerArray<Corona*>& list = g == CORONA_BEAMS ? groupLists[CORONA_BEAMS] : groupLists[g];
        for (int i = list.count - 1; i >= 0; --i) {
            Corona* corona = list.data[i];
            if (corona->frame != frame) continue;
            list.RemoveAt(i);
            // Beams are owned by the main list.
            if (g != CORONA_BEAMS) RwFree(corona);
        }
    }
    for (int i = mainList.count - 1; i >= 0; --i) {
        Corona* corona = mainList.data[i];
        if (corona->frame != frame) continue;
        mainList.RemoveAt(i);
        RwFree(corona);
    }
    return 1;
}

// Walks the model's named atomics and turns them into coronas or particle emitters. Addresses
// inside the block are kept by what is made here, so the block must outlive the coronas and
// emitters.
int Coronas::ScanVehicleAtomics(RwClump* clump, VehicleLightBlock* block) {
    if (!clump || !block) return 1;
    PointerArray<RwAtomic*> atomics;
    RwClumpForAllAtomics(clump, CollectAtomic, &atomics);
    // The atomic at position 0 (the body) is never examined; the scan ends at the first
    // atomic without a name.
    for (int k = 1; k < atomics.count; ++k) {
        RwAtomic* atomic = atomics.data[k];
        RwFrame* frame = RwAtomicGetFrame(atomic);
        if (!frame) continue;
        char name[CORONA_NAME_MAX + 1];
        if (!AtomicName(atomic, name)) break;
        // The order matters, and the empty branches have a purpose: names with tire, radiator or
        // one of the turbo words stop there and are not looked up among the particle definitions.
        if (Holds(name, "corona")) {
            AddVehicleCorona(atomic, name, block);
        } else if (Holds(name, "tire")) {
        } else if (Holds(name, "exhaust")) {
            ParticleEmitter* e = NewParticleEmitter();
            if (!e) continue;
            e->type = PARTICLE_DEF_EXHAUST;
            e->frame = frame;
            e->matrix = *RwFrameGetWorldMatrix(frame);
            e->intensity = block->engineSpeed;
            e->secondFlag = &block->boosting;
            AddParticleEmitter(e, 0);
        } else if (Holds(name, "radiator") || Holds(name, "turbolf") || Holds(name, "turborf") ||
                   Holds(name, "turbolr") || Holds(name, "turborr")) {
        } else {
            // Every definition of that exact name follows the frame, by its "Attached" kind.
            for (int i = 0; i < gParticleDefs.count; ++i) {
                // The atomic's name is already in lower case, so a definition whose name has a
                // capital letter does not match. Several definitions of the same name give one
                // emitter each.
                if (std::strcmp(gParticleDefs.data[i]->name, name) != 0) continue;
                ParticleEmitter* e = NewParticleEmitter();
                if (!e) break;
                const RwMatrix* world = RwFrameGetWorldMatrix(frame);
                e->type = i;
                e->kindTag = EMITTER_TAG_BY_ATTACHED;
                e->frame = frame;
                e->matrix = *world;
                e->position = world->pos;
                e->direction = world->at;
                AddParticleEmitter(e, 0);
            }
        }
    }
    // Releases the array of pointers; the atomics still belong to the clump.
    atomics.Free();
    return 1;
}

int Coronas::AddVehicleCorona(RwAtomic* atomic, const char* name, VehicleLightBlock* block) {
    RwFrame* frame = atomic ? RwAtomicGetFrame(atomic) : nullptr;
    if (!frame || !block) return 0;
    // Night is judged once, when the corona is added: by day a head or fog lamp gets none, and
    // switching the headlights on later does not add it. A missing scene counts as day.
    const bool night = scene && scene->headlightsOn;
    struct Light {
        const char* word;
        int32_t* switchWord;
        EffectRGBA colour;
        uint8_t directional;
        bool nightOnly;
        const float* light;
    };
    // Built on each call because it holds addresses inside this vehicle's block. The first word
    // found wins, so a name with both head and red becomes a headlight.
    const Light lights[] = {
        {"reverse", &block->reverseLight, WHITE, 1, false, nullptr},
        {"head", &block->headLight, WHITE, 1, true, nullptr},
        {"red", &block->redLight, RED, 0, false, RED_LIGHT},
        {"brake", &block->brakeLight, BRAKE_RED, 1, false, nullptr},
        {"fog", &block->fogLight, FOG_YELLOW, 1, true, nullptr},
        {"blue", &block->blueLight, BLUE, 0, false, BLUE_LIGHT},
    };
    const Light* chosen = nullptr;
    for (const Light& light : lights) {
        if (Holds(name, light.word)) {
            chosen = &light;
            break;
        }
    }
    if (!chosen) {
        Log("Invalid corona atomic : %s", name ? name : "");
        return 0;
    }
    if (chosen->nightOnly && !night) return 0;
    Corona* corona = NewCorona();
    if (!corona) return 0;
    corona->size = VEHICLE_SIZE;
    corona->brightness = 1.0f;
    corona->cell = cell;
    corona->coronaColour = chosen->colour;
    corona->directional = chosen->directional;
    corona->facing = 1.0f;
    // The two flags act differently in UpdateMain: a switch at 0 lets a lamp in view dim step by
    // step, while an owner flag at 0 makes it count as hidden at once, though it still fades out.
    corona->switchFlag = chosen->switchWord;
    corona->ownerFlag = block->visibleRef;
    corona->frame = frame;
    corona->visible = 1;
    if (!mainList.Add(&corona)) {
        RwFree(corona);
        return 0;
    }
    // Red and blue lamps also light their surroundings, through the same switch word, so glow and
    // light go on and off together.
    if (chosen->light && gDynamicLights)
        gDynamicLights->AddLight(frame, chosen->light, chosen->switchWord, CORONA_LIGHT_REACH);
    return 1;
}

// The text chooses the colour or kind, and the object name chooses the list. With no object name
// the light normally goes to the main list, where it follows its frame and obeys ownerFlag; in a
// group it stays where it was added and ownerFlag is not used.
int Coronas::AddWorldCorona(RwAtomic* atomic, int32_t* ownerFlag, const char* text, const char* objectName) {
    RwFrame* frame = atomic ? RwAtomicGetFrame(atomic) : nullptr;
    char words[TEXT_MAX + 1];
    char object[TEXT_MAX + 1];
    if (!frame || !LowerCopy(text, words, TEXT_MAX)) return 0;
    const char* name = LowerCopy(objectName, object, TEXT_MAX) ? object : nullptr;
    Corona* corona = NewCorona();
    if (!corona) return 0;
    corona->cell = cell;
    corona->size = WORLD_SIZE;
    corona->brightness = 1.0f;
    corona->isStatic = 1;
    // The first lighthouse lamp starts its flare in place of a corona; a further one while
    // the flare runs becomes a default corona.
    if (Holds(words, "lighthouse") && !gLighthouseActive && gLighthouseFlare) {
        RwFree(corona);
        static_cast<LighthouseFlareEffect*>(gLighthouseFlare)->Start(atomic);
        return 1;
    }
    int group = -1;  // -1: the main list
    // Turns the object name into a group: for red text, a name with "reda" gives the red A group,
    // one with "invis" the group that skips the world test, and another name the steady group.
    // Without a name the result is -1.
    auto pick = [&](const char* a, int groupA, const char* b, int groupB) {
        if (!name) return -1;
        if (a && Holds(name, a)) return groupA;
        if (b && Holds(name, b)) return groupB;
        if (Holds(name, "invis")) return static_cast<int>(CORONA_WORLD_TEST_FREE);
        return static_cast<int>(CORONA_STEADY);
    };
    bool lamp = false;
    bool beam = false;
    // The first word found decides, so a text with both red and lightbeam makes a red corona and
    // no beam.
    if (Holds(words, "red")) {
        corona->coronaColour = RED;
        group = pick("reda", CORONA_RED_A, "redb", CORONA_RED_B);
    } else if (Holds(words, "orange")) {
        corona->coronaColour = ORANGE;
        group = pick(nullptr, 0, nullptr, 0);
    } else if (Holds(words, "yellow")) {
        corona->coronaColour = YELLOW;
        group = pick("yellowa", CORONA_YELLOW_A, "yellowb", CORONA_YELLOW_B);
    } else if (Holds(words, "green")) {
        corona->coronaColour = GREEN;
        group = pick("greena", CORONA_GREEN_A, "greenb", CORONA_GREEN_B);
        // A green light in the main list is counted as well; those in a group are counted after
        // the chain, so no light is counted twice.
        if (group < 0) ++worldCount;
    } else if (Holds(words, "blue")) {
        corona->coronaColour = BLUE;
        group = pick(nullptr, 0, nullptr, 0);
    } else if (Holds(words, "indego")) {
        corona->coronaColour = INDIGO;
        group = pick(nullptr, 0, nullptr, 0);
    } else if (Holds(words, "violet")) {
        corona->coronaColour = VIOLET;
        // Violet does not go through pick, so an object name with "invis" still lands in the
        // steady group here.
        group = name ? CORONA_STEADY : -1;
    } else if (Holds(words, "lamp")) {
        corona->coronaColour = YELLOW;
        group = CORONA_STEADY;
        corona->brightness = LAMP_BRIGHTNESS;
        corona->jitter = LAMP_JITTER;
        lamp = true;
    } else if (Holds(words, "lightbeam")) {
        corona->coronaColour = WHITE;
        beam = true;
    } else {
        corona->coronaColour = DEFAULT_WHITE;
        corona->size = DEFAULT_SIZE;
        group = pick(nullptr, 0, nullptr, 0);
    }
    // Update runs the light cycle as long as this count is not 0.
    if (group >= 0) ++worldCount;

    const RwMatrix* world = RwFrameGetWorldMatrix(frame);
    if (beam) {
        corona->anchor = corona->beamStart = world->pos;
        RwIntersection line = {};
        line.type = rwINTERSECTLINE;
        line.t.line.start = world->pos;
        line.t.line.end = Vec3AddScaled(world->pos, world->at, BEAM_REACH);
        // The distance is a fraction of the line, and 1 stands for no hit, which leaves the beam
        // at its full 100 units.
        ClosestHit hit = {1.0f, {}, {}};
        if (scene && scene->world) RwCollisionWorldForAllIntersections(scene->world, &line, ClosestHitCallback, &hit);
        // A hit at 0.4 ends the beam 40 units out, plus a nudge of 0.0025 along its direction.
        corona->position = Vec3AddScaled(Vec3AddScaled(corona->beamStart, world->at, BEAM_REACH * hit.distance),
                                         world->at, BEAM_END_NUDGE);
        const RwSphere* sphere = atomic->geometry ? &atomic->boundingSphere : nullptr;
        corona->size = sphere ? sphere->radius : 0.0f;
        // The beam widens with its length: a hit at 0.4 and a radius of 0.5 give 0.4 * 0.5 * 70 =
        // 14. Without geometry the size is 0 and so is the width.
        corona->beamWidth = hit.distance * corona->size * BEAM_WIDTH_FACTOR;
        corona->cell = BEAM_CELL;
        corona->isBeam = 1;
        groupActive[CORONA_BEAMS] = 1;
    }
    if (group < 0) {
        // Main-list coronas keep the frame to follow it, and the atomic so that the sight test can
        // recognise the light's own model.
        corona->isStatic = 0;
        corona->ownerFlag = ownerFlag;
        corona->ownAtomic = atomic;
        corona->frame = frame;
    } else {
        // Just the place is kept, so a later move of the frame does not move this corona.
        corona->anchor = world->pos;
    }
    if (name && Holds(name, "cluster")) {
        EffectRGBA& c = corona->coronaColour;
        // Alpha is halved with the colour: red {255, 15, 15, 255} becomes {127, 7, 7, 127}. Render
        // takes the three colour bytes from here but works out its own alpha.
        c = {static_cast<uint8_t>(c.red / 2), static_cast<uint8_t>(c.green / 2), static_cast<uint8_t>(c.blue / 2),
             static_cast<uint8_t>(c.alpha / 2)};
    }
    corona->facing = 1.0f;
    corona->visible = 1;
    PointerArray<Corona*>& list = group >= 0 ? groupLists[group] : mainList;
    if (!list.Add(&corona)) {
        RwFree(corona);
        return 0;
    }
    // The beam group gets a second pointer to a corona that the main list already owns, which is
    // why the clean-up code does not free it from there.
    if (beam) groupLists[CORONA_BEAMS].Add(&corona);
    if (lamp) {
        if (ParticleEmitter* e = NewParticleEmitter()) {
            // A built-in kind: the flame tongues of system 35, not a definition.
            e->type = EMITTER_KIND_LAMP_FLAME;
            e->systemEmitter = 1;
            e->position = corona->anchor;
            e->cullX = corona->anchor.x;
            e->cullZ = corona->anchor.z;
            e->direction = world->at;
            e->matrix = *world;
            // The emitter watches the visible field inside the corona, so the flame shows and
            // hides with the glow. The corona must stay allocated for as long as the emitter reads
            // it.
            e->ownerFlag = &corona->visible;
            AddParticleEmitter(e, 1);
        }
    }
    groupActive[CORONA_STEADY] = 1;
    groupActive[CORONA_WORLD_TEST_FREE] = 1;
    return 1;
}

// Adds a corona that follows a frame, with the colour copied from four bytes in the order red,
// green, blue, alpha. No switch is set, so it counts as switched on; ownerFlag and hideFlag may be
// null.
int Coronas::AddCorona(RwFrame* frame, int32_t* ownerFlag, const uint8_t* colourRef, int cornerCell,
                       int32_t* hideFlag) {
    if (!frame || !colourRef) return 0;
    Corona* corona = NewCorona();
    if (!corona) return 0;
    corona->cell = static_cast<uint8_t>(cornerCell);
    corona->coronaColour = {colourRef[0], colourRef[1], colourRef[2], colourRef[3]};
    corona->size = DEFAULT_SIZE;
    corona->brightness = 1.0f;
    corona->facing = 1.0f;
    corona->ownerFlag = ownerFlag;
    corona->hideFlag = hideFlag;
    corona->frame = frame;
    corona->visible = 1;
    if (!mainList.Add(&corona)) {
        RwFree(corona);
        return 0;
    }
    return 1;
}

// Also sets up sightLine, which IsClearOfAtomics then uses, so this test has to run first. Without
// a world there is nothing to block the view.
bool Coronas::IsClearOfWorld(Corona* corona) {
    const RwV3d toLight = Vec3Unit(Vec3Sub(corona->anchor, cameraPosition));
    sightLine.type = rwINTERSECTLINE;
    sightLine.t.line.start = cameraPosition;
    // The line stops 0.6 short of the light, so that the wall or fitting it sits on does not count
    // as blocking: for a light 10 units away it is 9.4 long.
    sightLine.t.line.end = Vec3AddScaled(corona->anchor, toLight, -SIGHT_PULL_BACK);
    if (!scene || !scene->world) return true;
    int hit = 0;
    RwCollisionWorldForAllIntersections(scene->world, &sightLine, AnyHit, &hit);
    return hit == 0;
}

// Uses sightLine as the caller left it. A fixed corona has no atomic of its own to pass, so for it
// each atomic that the line hits counts as blocking.
bool Coronas::IsClearOfAtomics(Corona* corona) {
    if (!scene || !scene->world) return true;
    AtomicSight sight = {corona->isStatic ? nullptr : corona->ownAtomic, 0, 0};
    RwWorldForAllAtomicIntersections(scene->world, &sightLine, AtomicSightCB, &sight);
    return sight.blocked == 0;
}

void Coronas::Draw(Corona* corona) { drawList.Add(&corona); }

// The quad is drawn 0.5 nearer the camera so that it does not sink into the fitting. The anchor
// keeps the true place, and the position is worked out from it anew.
void Coronas::PlaceBeforeLight(Corona* corona) {
    const RwV3d toLight = Vec3Unit(Vec3Sub(corona->anchor, cameraPosition));
    corona->position = Vec3AddScaled(corona->anchor, toLight, -DRAW_IN_FRONT);
}

// Goes through the active groups and lists the fixed lights that can be seen. The beam group is
// left out, since UpdateMain draws beams from the main list.
void Coronas::UpdateGroups() {
    const RwV3d look = cameraMatrix.at;
    const RwV3d flat = Vec3Unit({look.x, 0.0f, look.z});
    const float centreX = cameraPosition.x + flat.x * GROUP_AHEAD * groupFarDistance;
    const float centreZ = cameraPosition.z + flat.z * GROUP_AHEAD * groupFarDistance;
    // With a far distance of 100 the box is centred 25 units ahead of the camera and reaches
    // 75.375 to each side. It drops far lights cheaply before the distance and sight tests.
    const float half = GROUP_HALF_SIDE * (groupFarDistance + GROUP_HALF_PAD);
    for (int g = 0; g < CORONA_BEAMS; ++g) {
        if (!groupActive[g]) continue;
        for (int i = 0; i < groupLists[g].count; ++i) {
            Corona* corona = groupLists[g].data[i];
            corona->position = corona->anchor;
            corona->inRange =
                std::fabs(corona->anchor.x - centreX) < half && std::fabs(corona->anchor.z - centreZ) < half;
            bool visible = false;
            if (corona->inRange) {
                const float dx = corona->anchor.x - cameraPosition.x, dz = corona->anchor.z - cameraPosition.z;
                const float d = std::sqrt(dx * dx + dz * dz);
                // Measured on the ground plane: 1 below 4 units, 0.04 at 100 and 0 beyond. It is
                // used as a gate here and does not dim the corona.
                corona->distanceGate = d < nearDistance       ? 1.0f
                                       : d > groupFarDistance ? 0.0f
                                                              : 1.0f - (d - nearDistance) / groupFarDistance;
                const RwV3d toLight = Vec3Unit(Vec3Sub(corona->anchor, cameraPosition));
                if (corona->distanceGate > 0.0f && Vec3Dot(toLight, look) > 0.0f) {
                    if (g == CORONA_WORLD_TEST_FREE) {
                        // This group skips IsClearOfWorld, which would have set the line, so the
                        // line is set here, right up to the light.
                        sightLine.t.line.start = cameraPosition;
                        sightLine.t.line.end = corona->anchor;
                        visible = IsClearOfAtomics(corona);
                    } else {
                        visible = IsClearOfWorld(corona) && IsClearOfAtomics(corona);
                    }
                }
            }
            corona->visible = visible ? 1 : 0;
            if (!visible) continue;
            PlaceBeforeLight(corona);
            Draw(corona);
            // Fixed lights do not fade: they are at full strength as soon as they are seen.
            corona->strength = GROUP_STRENGTH;
            if (corona->jitter > 0.0f) {
                const RwV3d r = Vec3Unit({static_cast<float>(crt_rand() % JITTER_STEPS - JITTER_HALF),
                                          static_cast<float>(crt_rand() % JITTER_STEPS - JITTER_HALF),
                                          static_cast<float>(crt_rand() % JITTER_STEPS - JITTER_HALF)});
                // Moving the corona after Draw still shows, because the draw list holds pointers.
                // The shift has a fixed length and a new random direction on each update, which
                // makes a lamp flicker.
                corona->position = Vec3AddScaled(corona->position, r, corona->jitter);
            }
        }
    }
}

void Coronas::UpdateMain(float dt) {
    const RwV3d look = cameraMatrix.at;
    for (int i = mainList.count - 1; i >= 0; --i) {
        Corona* corona = mainList.data[i];
        // A set hide flag takes the corona out at once, with no fade; its strength stays as it was
        // for when the flag clears.
        if (corona->hideFlag && *corona->hideFlag) {
            corona->visible = 0;
            continue;
        }
        bool switchedOn = !corona->switchFlag || *corona->switchFlag != 0;
        bool visible = false;
        if (corona->isBeam) {
            Draw(corona);
            visible = true;
            corona->switchFlag = nullptr;
            switchedOn = true;
        } else if ((!switchedOn && corona->strength <= 0.0f) || (corona->ownerFlag && *corona->ownerFlag == 0)) {
            // Switched off and fully faded, or its owner flag is 0: the range and sight tests are
            // skipped. If strength is left, the fade at the end of the loop still runs.
            visible = false;
        } else {
            corona->anchor = RwFrameGetWorldMatrix(corona->frame)->pos;
            const float d = Vec3Length(Vec3Sub(corona->anchor, cameraPosition));
            // The gate falls by 0.02 per unit: 0.8 at 10 units, 0 from 50 on. Like the facing
            // value below, it decides whether the corona shows, not how bright it is.
            corona->distanceGate = d < nearDistance ? 1.0f : d > mainFarDistance ? 0.0f : 1.0f - d * mainFadeRate;
            if (corona->distanceGate > 0.0f) {
                if (corona->directional) {
                    const float k = Vec3Dot(RwFrameGetWorldMatrix(corona->frame)->at, look);
                    // The lamp's direction must point against the view. Straight at the camera, k
                    // = -1 gives 0.667; k = -0.3 gives -0.033, which counts as turned away, so in
                    // effect the limit is -1/3.
                    corona->facing = k < FACING_LIMIT ? -(k + FACING_OFFSET) : 0.0f;
                } else {
                    corona->facing = 1.0f;
                }
                if (corona->facing <= 0.0f) {
                    corona->facing = 0.0f;
                } else {
                    // IsClearOfWorld comes first because it sets the sight line that
                    // IsClearOfAtomics reads.
                    visible = IsClearOfWorld(corona) && IsClearOfAtomics(corona);
                }
            }
        }
        corona->visible = visible ? 1 : 0;
        if (visible) {
            // A beam was listed already above: it goes in twice and its quad is drawn twice.
            if (!corona->isBeam) PlaceBeforeLight(corona);
            Draw(corona);
            if (!switchedOn) {
                // A lamp that is off but in view loses strength at 1 per second, so from 0.4 it
                // takes 0.4 s to go out; coming on takes as long.
                corona->strength = std::max(0.0f, corona->strength - dt);
            } else {
                corona->strength = std::min(maxStrength, corona->strength + dt);
            }
            continue;
        }
        // A corona that has just been hidden fades instead of vanishing: strength 0.1 at steps of
        // 0.03 is drawn at 0.07, 0.04 and 0.01 and then stops. Its frame is still read, so
        // RemoveFrame must be called before a frame is destroyed.
        corona->strength -= dt;
        if (corona->strength < 0.0f) {
            corona->strength = 0.0f;
            continue;
        }
        // Still fading: drawn where its frame is now.
        corona->anchor = RwFrameGetWorldMatrix(corona->frame)->pos;
        PlaceBeforeLight(corona);
        Draw(corona);
    }
}

int Coronas::Update(float dt) {
    drawList.count = 0;
    RwCamera* camera = scene ? scene->camera : nullptr;
    RwFrame* cameraFrame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (cameraFrame) {
        cameraMatrix = *RwFrameGetWorldMatrix(cameraFrame);
    } else {
        // Without a camera the tests run from the origin along the identity's axes.
        RwMatrixSetIdentity(&cameraMatrix);
    }
    cameraPosition = cameraMatrix.pos;
    if (worldCount != 0) {
        if (cycleTimer > dt) {
            cycleTimer -= dt;
        } else {
            cycleTimer = cyclePeriod;
        }
        const float half = cyclePeriod * 0.5f;
        const float t = cycleTimer;
        for (int g = CORONA_RED_A; g <= CORONA_GREEN_B; ++g)
            groupActive[g] = 0;
        // The timer runs down from 40. Above 23, A is red and B green; down to 20, B is yellow;
        // down to 3, B is red and A green; and for the last 3, A is yellow.
        if (t > half + AMBER_TIME) {
            groupActive[CORONA_RED_A] = groupActive[CORONA_GREEN_B] = 1;
        } else if (t > half) {
            groupActive[CORONA_RED_A] = groupActive[CORONA_YELLOW_B] = 1;
        } else if (t > AMBER_TIME) {
            groupActive[CORONA_RED_B] = groupActive[CORONA_GREEN_A] = 1;
        } else {
            groupActive[CORONA_RED_B] = groupActive[CORONA_YELLOW_A] = 1;
        }
    }
    UpdateGroups();
    UpdateMain(dt);
    // Coronas beyond the limit are not drawn. Groups are listed before the main list, so the
    // main-list ones drop out first.
    drawCount = static_cast<int16_t>(std::min(drawList.count, static_cast<int>(EFFECT_MAX_PARTICLES)));
    if (capacity < drawCount) {
        // Some headroom is added so that one more light in view does not force a new allocation
        // each time.
        const int grown = std::min(drawCount + EFFECT_BUFFER_HEADROOM, static_cast<int>(EFFECT_MAX_PARTICLES));
        if (EffectBuffersAlloc(&vertices, &indices, grown, EFFECT_BUFFERS_QUADS)) {
            capacity = static_cast<int16_t>(grown);
        } else {
            // A failed allocation draws nothing this time, and capacity 0 makes the next Update
            // try again.
            capacity = 0;
            drawCount = 0;
        }
    }
    if (vertices) {
        // Written on each update, because the same quad may belong to another corona, with another
        // cell, than last time.
        for (int i = 0; i < drawCount; ++i)
            EffectWriteQuadCell(vertices + i * EFFECT_QUAD_VERTICES, drawList.data[i]->cell);
    }
    return 1;
}

int Coronas::Render() {
    if (!vertices) return 0;
    EffectSetState(rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster));
    const RwV3d& r = gBillboardRight[EFFECT_BILLBOARD_STILL];
    const RwV3d& u = gBillboardUp[EFFECT_BILLBOARD_STILL];
    // Takes the shorter of the two: the list is emptied at the end, so a second Render without an
    // Update draws no coronas.
    const int count = std::min(static_cast<int>(drawCount), drawList.count);
    for (int i = 0; i < count; ++i) {
        const Corona* corona = drawList.data[i];
        RwIm3DVertex* quad = vertices + i * EFFECT_QUAD_VERTICES;
        const EffectRGBA& c = corona->coronaColour;
        const float s = corona->size;
        auto put = [&](RwIm3DVertex* v, const RwV3d& base, float rs, float us, uint8_t alpha) {
            v->x = base.x + r.x * rs + u.x * us;
            v->y = base.y + r.y * rs + u.y * us;
            v->z = base.z + r.z * rs + u.z * us;
            v->colour = EffectPackColour(alpha, c.red, c.green, c.blue);
        };
        if (corona->isBeam) {
            const float w = corona->beamWidth;
            constexpr uint8_t OPAQUE = 255;
            // A beam is a four-cornered strip, opaque and narrow at the lamp, fading to alpha 0 at
            // its wide far end.
            put(&quad[0], corona->beamStart, s, s, OPAQUE);
            put(&quad[1], corona->position, w, -s, 0);
            put(&quad[2], corona->position, -w, -s, 0);
            put(&quad[3], corona->beamStart, -s, s, OPAQUE);
        } else {
            // Just the low byte of the product is kept. With the constructor's factors a main-list
            // corona at strength 0.4 gives 255; a group corona at strength 1 gives 637, which is
            // drawn as 125.
            auxByte = static_cast<uint8_t>(
                EffectTruncate(corona->strength * strengthToAlpha * corona->brightness * 255.0f) & BYTE_MASK);
            put(&quad[0], corona->position, s, s, auxByte);
            put(&quad[1], corona->position, s, -s, auxByte);
            put(&quad[2], corona->position, -s, -s, auxByte);
            put(&quad[3], corona->position, -s, s, auxByte);
        }
    }
    EffectDrawQuadBatch(vertices, indices, count);
    drawList.count = 0;
    return 1;
}
