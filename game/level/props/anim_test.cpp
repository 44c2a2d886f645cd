/*
 * Sets up a row of animated test characters, one per entry of a models subfolder, plays their
 * animations and lets them be shot down. Creation loads the first usable model, all animations, an
 * optional ragdoll and the eye glows, then puts a target record in the shared creature list.
 * Update watches that record: once it is marked destroyed, the ragdoll takes over, head and gun
 * are cut loose as separate bodies, and the character is frozen. The actor owns the model, while
 * thrown parts belong to this object, so Destroy must free the parts before the actor.
 */
#include "game/level/props/anim_test.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "app/manager.h"
#include "engine/core/rw_chunk.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_stream.h"
#include "engine/plugins/skin/rw_skin.h"
#include "engine/world/plugins/rw_body_plugin.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/plugins/rw_ragdoll_def.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/level_link.h"
#include "game/level/props/prop_bounds.h"
#include "game/level/scene.h"
#include "platform/physics/rwp_body.h"
#include "platform/physics/rwp_ragdoll.h"
#include "platform/physics/rwp_world.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(ANIMTEST, "ANIMTEST", nullptr, OBJECT::StaticType());

namespace {

constexpr float ANIMTEST_MASS = 1.0f;
constexpr float PROBE_REACH = 10.0f;
// Equal to a distance of 20, the full length of the probe line from 10 above to 10 below.
constexpr float PROBE_START_BEST = 400.0f;  // squared distance
constexpr float PART_RESTITUTION = 0.5f;
constexpr float PART_FRICTION = 0.1f;
constexpr float PART_MASS = 1.0f;
constexpr float PART_DAMPING = 0.5f;
constexpr int32_t PHYSICS_GROUP_ANY = -1;
constexpr uint32_t PHYSICS_ADD_FLAGS = 1;
constexpr uint32_t BODY_FLAG_ASLEEP = 1;
constexpr uint32_t RAGDOLL_FLAG_TAKEN_OVER = 0x10000;
constexpr int32_t RAGDOLL_PUSHED_BODY = 1;
constexpr int32_t EYE_CORONA_TYPE = 8;
constexpr RwRGBA EYE_COLOUR = {192, 0, 0, 255};
constexpr RwV3d Y_AXIS = {0.0f, 1.0f, 0.0f};

// Null when the scene or its universe is absent; callers must check.
RwpWorld* BenchKitWorld(SCENE* scene) {
    return scene && scene->universe ? RwpUniverseGetWorld(scene->universe) : nullptr;
}

// The ground probe: keeps the triangle point nearest the line's start.
struct BenchGroundProbe {
    RwV3d start;
    float best;
    int32_t hit;
    RwV3d point;
};

// Returns the intersection so that the walk visits every triangle on the line. As the line starts
// above the character, the nearest triangle is normally the uppermost floor.
RwIntersection* BenchGroundProbeCB(RwIntersection* intersection, RwWorldSector*, RwCollTriangle* triangle, RwReal,
                                   void* data) {
    auto* probe = static_cast<BenchGroundProbe*>(data);
    RwV3d nearest;
    const float distance = ClosestPointOnTriangle(triangle->vertices[0], triangle->vertices[1], triangle->vertices[2],
                                                  &triangle->normal, &probe->start, &nearest);
    // The strict comparison keeps the first of two equally near triangles.
    if (distance < probe->best) {
        probe->best = distance;
        probe->hit = 1;
        probe->point = nearest;
    }
    return intersection;
}

// The names of the folder's files matching the extension pattern ("*.dff"), in the order
// the search gives them.
template <class Visit>
int32_t ForEachFileIn(const char* folder, const char* pattern, Visit&& visit) {
    // The visitor returns false to stop. The result counts the files visited, including the one
    // that stopped the search, so 0 means that none matched, not that none was accepted.
    char search[2048];
    std::snprintf(search, sizeof(search), "%s%s", folder, pattern);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(search, &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int32_t files = 0;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ++files;
        if (!visit(found.cFileName)) break;
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return files;
}

}  // namespace

ANIMTEST::ANIMTEST(SCENE* owner)
    : OBJECT(owner),
      actor(nullptr),
      hasRagdoll(0),
      ragdoll(nullptr),
      animIndex(0),
      animCount(0),
      animTime(0.0f),
      blendBase(ANIMTEST_NO_BLEND) {}

// The qualified name makes plain that this class's Destroy runs, whatever a derived class
// overrides.
ANIMTEST::~ANIMTEST() {
    ANIMTEST::Destroy();
    Log("Destroyed ANIMTEST Object %i", listIndex);
}

// Clears each pointer as it goes, so a second call on the same part does nothing.
void ANIMTEST::FreePart(AnimTestPart* part) {
    if (part->body) RwpBodyDestroy(part->body);
    part->body = nullptr;
    part->volume = nullptr;
    // A part still in the model is left alone here, since it is destroyed with the actor's clump.
    if (part->loose && part->atomic) {
        // A loose part left the model: it is the bench's to free.
        if (RwWorld* world = RwAtomicGetWorld(part->atomic)) RwWorldRemoveAtomic(world, part->atomic);
        // The atomic lets go of its frame first, because the frame is destroyed separately below.
        RwAtomicSetFrame(part->atomic, nullptr);
        RwAtomicDestroy(part->atomic);
    }
    part->atomic = nullptr;
    part->loose = 0;
    if (part->frame) {
        // A corona follows its frame by pointer, so it has to go before the frame does.
        LevelLinkRemoveCoronasOfFrame(part->frame);
        RwFrameDestroy(part->frame);
    }
    part->frame = nullptr;
}

// The order matters: the glows go while the model's frames still exist, then the parts, then the
// actor with the model. Calling it again is harmless, as every pointer is null by then.
int32_t ANIMTEST::Destroy() {
    // The eyes' glows follow frames of the model and read the object's flag.
    if (clump)
        RwClumpForAllAtomics(
            clump,
            [](RwAtomic* atomic, void*) -> RwAtomic* {
                LevelLinkRemoveCoronasOfFrame(RwAtomicGetFrame(atomic));
                return atomic;
            },
            nullptr);
    FreePart(&head);
    FreePart(&gun);
    delete actor;  // unloads and destroys the model
    actor = nullptr;
    // The ragdoll came from the actor, so only the pointer is dropped.
    ragdoll = nullptr;
    // Cleared so that OBJECT's destructor, which destroys the object's clump, does not free the
    // model a second time.
    clump = nullptr;
    frame = nullptr;
    return 1;
}

// Works one way: passing 0 changes nothing. It returns 1 whether or not the ragdoll could be
// switched on.
int32_t ANIMTEST::EnableRagdoll(int32_t on) {
    if (!on || !hasRagdoll || !ragdoll || !actor || actor->RagdollEnabled()) return 1;
    // The world pointer is read again after this, as the actor may have no world to add the
    // ragdoll to.
    if (!ragdoll->world) actor->AddRagdollToWorld();
    RwpWorld* world = ragdoll->world;
    if (!world) return 1;
    RwpWorldSetObjectActive(world, ragdoll, 1);
    RwpWorldWakeObject(world, ragdoll);
    RwpWorldEnableObject(world, ragdoll, 1);
    ragdoll->flags |= RAGDOLL_FLAG_TAKEN_OVER;
    return 1;
}

// Needs the frame and the start matrix to be set already. It changes only the height of the start
// matrix, then copies the whole pose to the frame.
void ANIMTEST::PlaceOnGround() {
    RwIntersection line = {};
    line.type = rwINTERSECTLINE;
    line.t.line.start = {startMatrix.pos.x, startMatrix.pos.y + PROBE_REACH, startMatrix.pos.z};
    line.t.line.end = {startMatrix.pos.x, startMatrix.pos.y - PROBE_REACH, startMatrix.pos.z};
    // The result point starts as the line's lower end, so a miss still gives a height: from y = 5
    // the line runs from 15 to -5, and without ground the character is put at -5.
    BenchGroundProbe probe = {line.t.line.start, PROBE_START_BEST, 0, line.t.line.end};
    // The collision world is preferred; the drawn world serves when there is none.
    RwWorld* ground = scene ? (scene->collisionWorld ? scene->collisionWorld : scene->world) : nullptr;
    if (ground) RwCollisionWorldForAllIntersections(ground, &line, BenchGroundProbeCB, &probe);
    startMatrix.pos.y = probe.point.y;
    *RwFrameGetMatrix(frame) = startMatrix;
    // The matrix was written directly, so its flags must be refreshed and the frame marked dirty
    // for its world matrix to be rebuilt.
    RwMatrixUpdate(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}

// Prepares a part but leaves it in the model; ThrowPart cuts it off later. Without an atomic of
// that tag the part stays empty and is never thrown.
void ANIMTEST::MakePartBody(AnimTestPart* part, const char* tag) {
    part->atomic = FindAtomicByUserData(clump, tag);
    if (!part->atomic) return;
    RwpBodyDef* def = RwpBodyDefCreate();
    if (def) {
        // The stored sphere of an interpolated atomic can be out of date, and its radius becomes
        // the size of the body below.
        if (part->atomic->interpolator.flags & rwINTERPOLATORDIRTYSPHERE)
            RwAtomicInterpolateBoundingSphere(part->atomic);
        part->volume = &def->volume;
        RwpSphereInit(part->volume, part->atomic->boundingSphere.radius);
        RwpVolumeSetRestitution(part->volume, PART_RESTITUTION);
        RwpVolumeSetFriction(part->volume, PART_FRICTION);
        def->damping[0] = def->damping[1] = PART_DAMPING;
        // If the mass cannot be computed the part has no body. It can still be cut loose, but then
        // it does not fall.
        if (RwpBodyDefComputeMass(def, PART_MASS, 0)) part->body = RwpBodyCreate(def);
        // The body keeps its own copy of the shape.
        part->volume = nullptr;
        RwpBodyDefRelease(def);
    }
    // An empty frame for the part to hang from once it has left the skeleton.
    part->frame = RwFrameCreate();
}

// Takes the first file that contains a ragdoll definition. If there is none, the character is kept
// and simply has no ragdoll.
void ANIMTEST::LoadRagdoll(const char* characterFolder) {
    char ragdollFile[1024] = {};
    const int32_t files = ForEachFileIn(characterFolder, "*.rws", [&](const char* file) {
        char path[2048];
        std::snprintf(path, sizeof(path), "%s%s", characterFolder, file);
        RwStream* stream = RwStreamOpen(rwSTREAMFILENAME, rwSTREAMREAD, path);
        if (!stream) return true;
        // Opens the file only to see whether the chunk is there; the actor loads it by name
        // afterwards.
        const bool holds = RwStreamFindChunk(stream, rwCHUNKRAGDOLLDEF, nullptr, nullptr);
        RwStreamClose(stream, nullptr);
        // A file without the definition is skipped.
        if (!holds) return true;
        std::snprintf(ragdollFile, sizeof(ragdollFile), "%s", file);
        return false;
    });
    if (files == 0) {
        Log("CreateANIMTESTER:Could not find any ragdolls at %s", characterFolder);
        return;
    }
    if (!ragdollFile[0] || !actor->AddRagdoll(ragdollFile, 1)) return;
    hasRagdoll = 1;
    ragdoll = actor->ragdoll;
    // It waits in the kit's world, switched off, until the character is shot.
    if (ragdoll && ragdoll->world) {
        // EnableRagdoll sets these same two switches back to 1.
        RwpWorldSetObjectActive(ragdoll->world, ragdoll, 0);
        RwpWorldEnableObject(ragdoll->world, ragdoll, 0);
    }
    Log("Find Head");
    MakePartBody(&head, "head");
    Log("Find Gun");
    MakePartBody(&gun, "gun");
}

// Each eye is looked up under two tags, the second only if the first fails. A model without either
// simply gets no glow.
void ANIMTEST::AddEyes() {
    const struct {
        const char* tag;
        const char* otherTag;
        const char* log;
    } eyes[] = {{"Left Eye", "EyeL", "Add left eye"}, {"Right Eye", "EyeR", "Add right eye"}};
    for (const auto& eye : eyes) {
        RwAtomic* atomic = FindAtomicByUserData(clump, eye.tag);
        if (!atomic) atomic = FindAtomicByUserData(clump, eye.otherTag);
        if (!atomic) continue;
        Log("%s", eye.log);
        // The glow is given the address of the visible flag, so Destroy has to remove it before
        // the object goes.
        LevelLinkAddCorona(RwAtomicGetFrame(atomic), &visible, &EYE_COLOUR, EYE_CORONA_TYPE, nullptr);
    }
}

// Returns 0 when the caller should delete the object, and 1 when it is to be kept. A folder
// without models or animations also gives 1: the object then stays disabled and off the update
// list. The folder string is lower-cased in place.
int32_t ANIMTEST::CreateANIMTESTER(char* characterFolder, const RwMatrix* matrix) {
    if (!characterFolder || !matrix) return 0;
    // Empty and disabled until it has a model and animations.
    enabled = 0;
    actor = new Actor(scene);
    char texturePath[1024];
    std::snprintf(texturePath, sizeof(texturePath), "%s\\", g_Manager ? g_Manager->texturesFolder : "");
    // Set before the model loads, since the images its textures need are looked up along this
    // path.
    RwImageSetPath(texturePath);
    for (char* c = characterFolder; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));

    // The model: the first file that loads.
    bool loaded = false;
    const int32_t models = ForEachFileIn(characterFolder, "*.dff", [&](const char* file) {
        // Returning true tries the next file, so a model that fails to load does not end the
        // search.
        if (!actor->Load(characterFolder, file)) return true;
        Log("Loaded actor %s%s", characterFolder, file);
        loaded = true;
        return false;
    });
    if (models == 0) {
        Log("CreateANIMTESTERs:Could not find any models at %s", characterFolder);
        return 1;
    }
    if (!loaded) {
        Log("ERROR:Failed to load actor %s", characterFolder);
        return 0;
    }
    clump = actor->clump;
    std::snprintf(name, sizeof(name), "%s", characterFolder);
    std::snprintf(folder, sizeof(folder), "%s", characterFolder);

    // The animations, numbered in the order the search gives them.
    const bool blender = std::strstr(characterFolder, "blender") != nullptr;
    blendBase = ANIMTEST_NO_BLEND;
    bool animFailed = false;
    int32_t index = 0;
    const int32_t anims = ForEachFileIn(characterFolder, "*.anm", [&](const char* file) {
        // One failed animation rejects the whole character, which also keeps the index in step
        // with the actor's own numbering.
        if (!actor->AddAnim(file)) {
            Log("ERROR:Failed to load anim %s", file);
            animFailed = true;
            return false;
        }
        char lower[512];
        ItemNameFromFile(file, "", lower, sizeof(lower));
        if (blender) {
            // Only blender folders look for a base animation, and the last name containing "base"
            // wins. The others have their pose set from the animation.
            if (std::strstr(lower, "base"))
                blendBase = index;
            else
                actor->SetPoseFromAnim(index);
        }
        Log("Loaded anim %s", lower);
        ++index;
        return true;
    });
    if (anims == 0) {
        Log("CreateANIMTESTER:Could not find any anims at %s", characterFolder);
        return 1;
    }
    if (animFailed) return 0;
    // Blending needs a base and a second animation to blend towards, so a single one is played
    // normally.
    if (actor->anims.count <= 1) blendBase = ANIMTEST_NO_BLEND;

    frame = RwClumpGetFrame(clump);
    if (!frame) return 0;
    startMatrix = *matrix;
    PlaceOnGround();
    mass = ANIMTEST_MASS;
    collidable = 1;
    visible = 1;
    enabled = 1;
    animCount = actor->anims.count;
    animIndex = 0;
    animTime = 0.0f;
    if (blendBase != ANIMTEST_NO_BLEND) {
        // The base stays as the source while animation 1 is played and blended in as the target.
        // Update does not cycle such a character.
        actor->SetBlendSource(blendBase);
        animIndex = 1;
        actor->PlayAnim(1);
        actor->SetBlendTarget(1);
    } else {
        actor->PlayAnim(0);
    }
    actor->SetLoop(1);
    actor->AddToWorld();
    actor->Show(1);
    actor->SetActive(1);
    // Cleared first because LoadRagdoll sets it only on success.
    hasRagdoll = 0;
    LoadRagdoll(characterFolder);
    AddEyes();

    target.clump = clump;
    target.frame = nullptr;
    target.destroyed = 0;
    target.hitState[0] = 0;
    target.hitState[1] = 0;
    target.hitOrigin = {0.0f, 0.0f, 0.0f};
    target.hitVector = {0.0f, 0.0f, 0.0f};
    target.ownerBlock = &visible;
    target.health = ANIMTEST_HEALTH;
    // The list takes the address of a pointer, so a local one is made. The record itself is a
    // member and lives as long as this object.
    TargetRecord* record = &target;
    g_CreatureTargets.Add(&record);

    savedMatrix = *RwFrameGetMatrix(frame);
    AddToUpdateList(1);
    Log("Created Anim tester %i %s", listIndex, characterFolder);
    return 1;
}

// Moves an atomic from the model to its own frame and hands it to physics. The checks make a
// second call harmless, since the part is loose by then.
void ANIMTEST::ThrowPart(AnimTestPart* part) {
    if (!part->atomic || part->loose || !part->frame || !clump) return;
    // A copy taken before the atomic changes frames, so that the part starts exactly where it was
    // on the character.
    const RwMatrix world = *RwFrameGetWorldMatrix(RwAtomicGetFrame(part->atomic));
    // Unhooks the skin from the model's bones, which the part no longer follows.
    RwSkinAtomicSetHierarchy(part->atomic, nullptr);
    // Remembered because the atomic has no world after the removal. A part that was not shown
    // stays out of the world.
    RwWorld* shownIn = RwAtomicGetWorld(part->atomic);
    if (shownIn) RwWorldRemoveAtomic(shownIn, part->atomic);
    *RwFrameGetMatrix(part->frame) = world;
    RwMatrixUpdate(RwFrameGetMatrix(part->frame));
    RwFrameMarkDirty(part->frame);
    RwAtomicSetFrame(part->atomic, part->frame);
    RwClumpRemoveAtomic(clump, part->atomic);
    // From here the clump no longer frees the atomic; this flag passes that duty to FreePart.
    part->loose = 1;
    if (shownIn) RwWorldAddAtomic(shownIn, part->atomic);
    RwpWorld* kit = BenchKitWorld(scene);
    if (!part->body || !kit) return;
    RwpAtomicSetBody(part->atomic, part->body);
    RwpWorldAddObject(kit, part->body, PHYSICS_GROUP_ANY, PHYSICS_ADD_FLAGS);
    part->body->flags &= ~BODY_FLAG_ASLEEP;
    RwpWorldSetObjectActive(kit, part->body, 1);
    RwpWorldWakeObject(kit, part->body);
    RwpWorldEnableObject(kit, part->body, 1);
    // The body was made without a position, so it is given the pose saved above. The vectors are
    // copied one by one because the two matrix types differ.
    if (RwpMatrix* bodyMatrix = RwpObjectGetBodyMatrix(part->body, 0)) {
        bodyMatrix->right = {world.right.x, world.right.y, world.right.z};
        bodyMatrix->up = {world.up.x, world.up.y, world.up.z};
        bodyMatrix->at = {world.at.x, world.at.y, world.at.z};
        bodyMatrix->pos = {world.pos.x, world.pos.y, world.pos.z};
    }
}

int32_t ANIMTEST::Update(float dt) {
    if (!enabled || frozen || !actor) return 1;
    if (hasRagdoll && actor->RagdollEnabled()) actor->FixRagdollJoints();
    // A hit is handled before anything else. With a ragdoll the character collapses; without one
    // it just stops in its current pose.
    if (target.destroyed) {
        if (hasRagdoll) {
            // The check keeps the parts from being thrown again if the ragdoll is already running.
            if (!actor->RagdollEnabled()) {
                EnableRagdoll(1);
                ThrowPart(&head);
                ThrowPart(&gun);
            }
            if (RwpBody* pushed = ragdoll ? RwpObjectGetBody(ragdoll, RAGDOLL_PUSHED_BODY) : nullptr) {
                const RwpV3d force = {target.hitVector.x, target.hitVector.y, target.hitVector.z};
                const RwpV3d at = {target.hitOrigin.x, target.hitOrigin.y, target.hitOrigin.z};
                // The shot's vector is applied as a force at the point of the hit, so an
                // off-centre hit also turns the body.
                RwpBodyAddForceAtPos(pushed, &force, &at);
            }
            // The hit has been used up, so the record is cleared.
            target.destroyed = 0;
            target.hitOrigin = {0.0f, 0.0f, 0.0f};
            target.hitVector = {0.0f, 0.0f, 0.0f};
        }
        // Shot down for good: the update list passes it by from now on.
        frozen = 1;
        return 1;
    }
    savedMatrix = *RwFrameGetMatrix(frame);
    const bool inView = IsInCameraView() != 0;
    // The model enters or leaves the world only when the view state changes, not on every update.
    // Out of view the actor is inactive too.
    if (visible && !inView) {
        visible = 0;
        if (RwClumpGetWorld(clump)) {
            actor->RemoveFromWorld();
            actor->SetActive(0);
        }
    } else if (!visible && inView) {
        visible = 1;
        if (!RwClumpGetWorld(clump)) {
            // A character coming back into view starts again from its ground pose, so any movement
            // it made before is dropped.
            actor->SetTransform(&startMatrix);
            actor->AddToWorld();
            actor->SetActive(1);
        }
    }
    // Time stands still out of view, so an animation resumes its turn where it left off.
    if (!visible) return 1;
    animTime += dt;
    if (blendBase == ANIMTEST_NO_BLEND && animTime > ANIMTEST_ANIM_SECONDS) {
        // Wraps round at the end: with three animations the order is 0, 1, 2, 0. A single one is
        // restarted.
        animIndex = animIndex + 1 >= animCount ? 0 : animIndex + 1;
        animTime = 0.0f;
        actor->PlayAnim(animIndex);
        actor->SetLoop(1);
    }
    if (actor->active) actor->Update(dt);
    if (emitters.count > 0) UpdateEmitters(dt);
    return 1;
}

// Places the characters one behind another along z. It returns 1 even when nothing was found.
int CreateANIMTESTERs(SCENE* scene, const char*) {
    Log("Loading Point Objects");
    const char* models = g_Manager ? g_Manager->modelsFolder : "";
    char pattern[1024];
    std::snprintf(pattern, sizeof(pattern), "%s\\AnimTest\\*", models);
    RwMatrix placement;
    // Replacing overwrites the uninitialised matrix completely, position included, so the position
    // is set afterwards.
    RwMatrixRotate(&placement, &Y_AXIS, ANIMTEST_HEADING, rwCOMBINEREPLACE);
    placement.pos = {0.0f, ANIMTEST_START_HEIGHT, ANIMTEST_START_Z};
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    int32_t entries = 0;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!std::strcmp(found.cFileName, ".") || !std::strcmp(found.cFileName, "..")) continue;
            // Every entry counts as a character folder, folder or not.
            ++entries;
            char characterFolder[1024];
            // Ends in a backslash because file patterns and names are appended directly.
            std::snprintf(characterFolder, sizeof(characterFolder), "%s\\AnimTest\\%s\\", models, found.cFileName);
            auto* tester = new ANIMTEST(scene);
            if (tester->CreateANIMTESTER(characterFolder, &placement)) {
                tester->kind = OBJECT_KIND_ANIMTEST;
                // The place moves on only for a character that is kept, so a failed one leaves no
                // gap in the row.
                placement.pos.z -= ANIMTEST_SPACING;
            } else {
                delete tester;
                Log("Failed to create animtest %s", characterFolder);
            }
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    // Covers both a failed search and a folder holding nothing but the two dot entries.
    if (entries == 0) Log("CreateANIMTESTERs:Could not find any Directories at %s", pattern);
    return 1;
}
