/*
 * Keeps track of which world every atomic, light, camera and clump is in, and which world sectors
 * each atomic and local light reaches, so that a camera can draw just the sectors and atomics in
 * its view. Adding an object records its world and marks its frame dirty; the ties to sectors are
 * made later, when the sync callbacks run. A camera's sync collects its visible sectors, its begin
 * update sets the current world and starts a new render frame, and RwWorldRender then walks that
 * stored list. The plugin destructors undo both ties and memberships, whichever side is destroyed
 * first.
 */
#include "engine/world/rw_world_objects.h"

#include <cstddef>
#include <initializer_list>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_memory.h"
#include "engine/core/rw_resources.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_world_error.h"

namespace {

// Hints passed with the allocations here: one for the two tie pools, one for single ties and one
// for the cameras' sector arrays.
constexpr RwUInt32 kPoolHint = 0x40507u;
constexpr RwUInt32 kTieHint = 0x30507u;
constexpr RwUInt32 kVisibleHint = 0x1030507u;
// Sector pointers added to a camera's array each time it fills up.
constexpr RwInt32 kVisibleGrowth = 50;

// Ties come from the two pools; freed ties wait on a chain of their own (linked through
// their sector link) and are taken again first, so that re-tying a moved object costs the
// same however many ties are in use.
struct TiePool {
    RwFreeList* pool;
    // Head of the chain of freed ties, null when there are none; AllocTie pops it and FreeTie
    // pushes onto it.
    RwSectorTie* spare;
};

// Lives inside the engine instance at g_moduleOffset. Atomics and lights have separate pools, so a
// tie must be freed into the same TiePool it was taken from.
struct ObjectsGlobals {
    TiePool atomicTies;
    TiePool lightTies;
};

// The extensions. Atomics and cameras also sit in a list of their world, so that a world
// destroyed before its members leaves none of them pointing at it.
struct CameraExt {
    // Array owned by the camera, null until the first visible sector is stored. It holds pointers
    // to sectors that belong to the world.
    RwWorldSector** sectors;
    // Capacity of the array in pointers; the first count entries are the valid ones, so count
    // never exceeds space.
    RwInt32 space;
    RwInt32 count;
    // Null while the camera is in no world; inWorld is linked in that world's camera list exactly
    // while this is set.
    RwWorld* world;
    // The callbacks found on the camera at construction. The replacements installed here call on
    // to them, and CameraDestruct puts them back.
    RwCameraCallBack beginUpdate;
    RwCameraCallBack endUpdate;
    RwObjectHasFrameSyncFunction sync;
    RwLLLink inWorld;
};

// The sync saved here is the one the atomic had before RwWorldAtomicSyncCallBack took its place;
// it may be null.
struct AtomicExt {
    RwWorld* world;
    RwObjectHasFrameSyncFunction sync;
    RwLLLink inWorld;
};

struct ClumpExt {
    RwWorld* world;
};

// Needs no list link of its own, because a light hangs in the world's light lists by its inWorld
// member.
struct LightExt {
    RwWorld* world;
    RwObjectHasFrameSyncFunction sync;
};

// Lists of the atomics and cameras whose extension names this world. WorldDestruct empties them;
// lights and clumps are found through lists in RwWorld itself.
struct WorldExt {
    RwLinkList atomics;
    RwLinkList cameras;
};

// Byte offsets of the module globals and of each extension inside its object. A negative value
// means not registered, and the accessors below do not check for it.
RwInt32 g_moduleOffset = -1;
RwInt32 g_cameraOffset = -1;
RwInt32 g_atomicOffset = -1;
RwInt32 g_clumpOffset = -1;
RwInt32 g_lightOffset = -1;
RwInt32 g_worldOffset = -1;

// Usable only after the module has opened, since ObjectsModuleOpen is what sets the offset.
ObjectsGlobals* Globals() { return static_cast<ObjectsGlobals*>(rwEngineGetModuleGlobals(g_moduleOffset)); }

// Adds the plugin offset to the object's address. The const is cast away so that one accessor
// serves both the getters and the code that changes the extension.
template <typename Ext>
Ext* ExtOf(const void* object, RwInt32 offset) {
    return reinterpret_cast<Ext*>(reinterpret_cast<RwUInt8*>(const_cast<void*>(object)) + offset);
}
CameraExt* Ext(const RwCamera* camera) { return ExtOf<CameraExt>(camera, g_cameraOffset); }
AtomicExt* Ext(const RwAtomic* atomic) { return ExtOf<AtomicExt>(atomic, g_atomicOffset); }
ClumpExt* Ext(const RwClump* clump) { return ExtOf<ClumpExt>(clump, g_clumpOffset); }
LightExt* Ext(const RwLight* light) { return ExtOf<LightExt>(light, g_lightOffset); }
WorldExt* Ext(const RwWorld* world) { return ExtOf<WorldExt>(world, g_worldOffset); }

// The object whose extension holds a world-list link.
RwAtomic* AtomicOfWorldLink(RwLLLink* link) {
    // Two steps back: from the link to the extension that holds it, then by the plugin offset to
    // the start of the atomic.
    return reinterpret_cast<RwAtomic*>(reinterpret_cast<RwUInt8*>(rwLLLinkGetData(link, AtomicExt, inWorld)) -
                                       g_atomicOffset);
}
RwCamera* CameraOfWorldLink(RwLLLink* link) {
    return reinterpret_cast<RwCamera*>(reinterpret_cast<RwUInt8*>(rwLLLinkGetData(link, CameraExt, inWorld)) -
                                       g_cameraOffset);
}

// A tie carries two links, one for the sector's list and one for the object's, so the matching
// function must be used for the list being walked.
RwSectorTie* TieOfSectorLink(RwLLLink* link) { return rwLLLinkGetData(link, RwSectorTie, inSector); }
RwSectorTie* TieOfObjectLink(RwLLLink* link) { return rwLLLinkGetData(link, RwSectorTie, inObject); }

// The object must begin with an RwObject whose parent is its frame. An object without a frame is
// left alone, so it gets no sync from here.
void MarkFrameDirty(void* object) {
    if (auto* frame = static_cast<RwFrame*>(static_cast<RwObject*>(object)->parent)) RwFrameMarkDirty(frame);
}

// A reused tie still holds stale links and an old sector; the caller has to fill in object and
// sector and link both lists. Answers null when the spare chain is empty and the pool gives
// nothing.
RwSectorTie* AllocTie(TiePool& ties) {
    if (RwSectorTie* tie = ties.spare) {
        ties.spare = reinterpret_cast<RwSectorTie*>(tie->inSector.next);
        return tie;
    }
    return static_cast<RwSectorTie*>(RwFreeListAlloc(ties.pool, kTieHint));
}

// Unlinks a tie from its sector and its object and keeps it for the next tie.
void FreeTie(TiePool& ties, RwSectorTie* tie) {
    // Both links must come off before inSector.next is reused for the spare chain, or the sector's
    // list would lose its neighbours.
    rwLinkListRemoveLLLink(&tie->inSector);
    rwLinkListRemoveLLLink(&tie->inObject);
    tie->object = nullptr;
    tie->inSector.next = reinterpret_cast<RwLLLink*>(ties.spare);
    ties.spare = tie;
}

// Frees every tie of an object's tie list.
void FreeObjectTies(RwLinkList* list, TiePool& ties) {
    // FreeTie takes the first tie off this list, so the loop moves on by itself and ends when the
    // list is empty.
    while (!rwLinkListEmpty(list))
        FreeTie(ties, TieOfObjectLink(rwLinkListGetFirstLLLink(list)));
}

// Frees every tie of a sector's list.
void FreeSectorTies(RwLinkList* list, TiePool& ties) {
    while (!rwLinkListEmpty(list))
        FreeTie(ties, TieOfSectorLink(rwLinkListGetFirstLLLink(list)));
}

// The type is the byte offset of the coordinate in an RwV3d: 0 for x, 4 for y, and anything else
// is read as z.
RwReal AxisOf(const RwV3d& v, RwInt32 type) { return type == 0 ? v.x : type == 4 ? v.y : v.z; }

// Calls reach for every world sector whose cell the box reaches through the plane tree:
// left when the box starts below the left value, right when it ends above the right value.
// Trees are at most rwMAXSECTORDEPTH planes deep, so the stack cannot overflow.
template <typename Reach>
void ForSectorsInBox(RwSector* root, const RwBBox& box, Reach reach) {
    // The left and right ranges may overlap. With leftValue 12 and rightValue 8, a box from 9 to
    // 11 passes both tests (9 < 12 and 11 > 8), so the right subtree is stacked and the left is
    // walked first. A box from 13 to 15 goes right only.
    RwSector* stack[rwMAXSECTORDEPTH + 1];
    RwInt32 top = 0;
    RwSector* current = root;
    while (current != nullptr) {
        // A negative type marks a world sector, which is a leaf: hand it over and go back to the
        // latest stacked subtree, or finish when the stack is empty.
        if (current->type < 0) {
            reach(reinterpret_cast<RwWorldSector*>(current));
            current = top > 0 ? stack[--top] : nullptr;
            continue;
        }
        auto* plane = reinterpret_cast<RwPlaneSector*>(current);
        const bool left = AxisOf(box.inf, plane->type) < plane->leftValue;
        const bool right = AxisOf(box.sup, plane->type) > plane->rightValue;
        if (left && right) {
            stack[top++] = plane->rightSubTree;
            current = plane->leftSubTree;
        } else if (left) {
            current = plane->leftSubTree;
        } else if (right) {
            current = plane->rightSubTree;
        } else {
            // The box lies in the gap between the two children, so this branch holds nothing for
            // it.
            current = top > 0 ? stack[--top] : nullptr;
        }
    }
}

// Ties an object to every sector the box reaches: at the front of the sector's list and of
// the object's. Answers false when the pool is exhausted (the ties made so far stay).
bool TieToSectors(RwWorld* world, const RwBBox& box, void* object, RwLinkList* objectTies, bool light) {
    // Must match the pool used when the object's ties are freed: lightTies for lights, atomicTies
    // for atomics.
    TiePool& pool = light ? Globals()->lightTies : Globals()->atomicTies;
    bool ok = true;
    ForSectorsInBox(world->rootSector, box, [&](RwWorldSector* sector) {
        // The tree walk cannot be stopped from inside, so after a failure the remaining sectors
        // are passed over and the error is raised once only.
        if (!ok) return;
        RwSectorTie* tie = AllocTie(pool);
        if (tie == nullptr) {
            rwWorldRaise(rwERRORNOMEMORY);
            ok = false;
            return;
        }
        tie->object = object;
        tie->sector = sector;
        // Adding at the front means that a tie made while WalkTies is under way on this list lands
        // behind its cursor and is not visited by that walk.
        rwLinkListAddLLLink(light ? &sector->lightsInWorldSector : &sector->collAtomicsInWorldSector, &tie->inSector);
        rwLinkListAddLLLink(objectTies, &tie->inObject);
    });
    return ok;
}

RwBBox BoxAround(const RwV3d& centre, RwReal radius) {
    // The upper corner comes first in the braces. A centre x of 10 with radius 3 gives sup.x 13
    // and inf.x 7.
    return {{centre.x + radius, centre.y + radius, centre.z + radius},
            {centre.x - radius, centre.y - radius, centre.z - radius}};
}

// Walks a sector's tie list with a cursor tie linked after the current one, so that the
// callback may free the tie it was given. Cursors of other walks (no object) are passed over.
template <typename Visit>
void WalkTies(RwLinkList* ties, Visit visit) {
    // Zeroed, so its object is null, which is how other walks over the same list recognise a
    // cursor. It lives on the stack and is linked into the list only while visit runs.
    RwSectorTie cursor = {};
    RwLLLink* end = rwLinkListGetTerminator(ties);
    for (RwLLLink* link = rwLinkListGetFirstLLLink(ties); link != end;) {
        RwSectorTie* tie = TieOfSectorLink(link);
        if (tie->object == nullptr) {
            link = link->next;
            continue;
        }
        // With ties A and B, the list reads A, cursor, B during the call on A. If the callback
        // frees A, or even both, the cursor's own links are kept up to date by the removals, and
        // its next still leads to what is left or to the terminator. The sector itself must
        // outlive the walk, since the list head is in it.
        cursor.inSector.prev = link;
        cursor.inSector.next = link->next;
        link->next->prev = &cursor.inSector;
        link->next = &cursor.inSector;
        const bool more = visit(tie->object);
        // Read after the callback, not before, because the callback may have removed the tie that
        // used to follow.
        RwLLLink* next = cursor.inSector.next;
        rwLinkListRemoveLLLink(&cursor.inSector);
        // The cursor is already unlinked here, so stopping early leaves no stack address in the
        // list.
        if (!more) break;
        link = next;
    }
}

// The sectors the camera's view reaches, in the world's render order, culled against the
// frustum planes by each sector's cell box.
void CollectVisibleSectors(RwCamera* camera, CameraExt* ext) {
    // Needs a camera that is in a world and has a frame; RwWorldCameraSyncCallBack checks both
    // before calling.
    const RwWorld* world = ext->world;
    const RwBBox& box = camera->frustumBoundBox;
    const RwV3d p = RwFrameGetLTM(RwCameraGetFrame(camera))->pos;
    // Any render order other than back to front is treated as front to back.
    const bool frontToBack = world->renderOrder != rwRENDERORDERBACKTOFRONT;
    RwInt32 count = 0;
    RwSector* stack[rwMAXSECTORDEPTH + 1];
    RwInt32 top = 0;
    RwSector* current = world->rootSector;
    while (current != nullptr) {
        if (current->type >= 0) {
            auto* plane = reinterpret_cast<RwPlaneSector*>(current);
            const bool left = AxisOf(box.inf, plane->type) < plane->leftValue;
            const bool right = AxisOf(box.sup, plane->type) > plane->rightValue;
            if (left && right) {
                // Say the plane is at 10 and the camera at 4, so the camera is on the left. Front
                // to back takes the left subtree now and stacks the right; back to front does the
                // reverse. Deciding this at every plane orders the whole list without a sort.
                const bool cameraLeft = plane->value >= AxisOf(p, plane->type);
                const bool leftFirst = cameraLeft == frontToBack;
                stack[top++] = leftFirst ? plane->rightSubTree : plane->leftSubTree;
                current = leftFirst ? plane->leftSubTree : plane->rightSubTree;
            } else {
                // Unlike ForSectorsInBox, a box that reaches neither side goes on into the right
                // subtree here; the frustum test on the cell still decides whether a sector is
                // kept.
                current = left ? plane->leftSubTree : plane->rightSubTree;
            }
            continue;
        }
        auto* sector = reinterpret_cast<RwWorldSector*>(current);
        // The next subtree is taken before the visibility test, so that the continue for a culled
        // sector moves on instead of meeting the same sector again.
        current = top > 0 ? stack[--top] : nullptr;
        const RwBBox& cell = sector->boundingBox;
        bool visible = true;
        for (const RwFrustumPlane& fp : camera->frustumPlanes) {
            const RwV3d& n = fp.plane.normal;
            // Signed distance from the plane to one corner of the cell, the corner being picked
            // per axis by the closest flags. With normal (1, 0, 0), distance 5 and closestX set, a
            // cell whose inf.x is 6 gives 1 and is culled, while an inf.x of 3 gives -2 and passes
            // this plane. One plane with a positive result is enough to reject the sector.
            const RwReal d = n.x * (fp.closestX ? cell.inf.x : cell.sup.x) +
                             n.y * (fp.closestY ? cell.inf.y : cell.sup.y) +
                             n.z * (fp.closestZ ? cell.inf.z : cell.sup.z) - fp.plane.distance;
            if (d > 0.0f) {
                visible = false;
                break;
            }
        }
        if (!visible) continue;
        // Full, which is also the case at the very first sector, as space and count both start at
        // 0. Capacity then goes 0, 50, 100 and so on, and is kept from one sync to the next.
        if (count == ext->space) {
            const size_t bytes = sizeof(RwWorldSector*) * (size_t)(ext->space + kVisibleGrowth);
            auto* grown = static_cast<RwWorldSector**>(
                ext->sectors != nullptr ? RwRealloc(ext->sectors, bytes, kVisibleHint) : RwMalloc(bytes, kVisibleHint));
            if (grown == nullptr) {
                rwWorldRaise(rwERRORNOMEMORY);
                // The sectors gathered so far remain in the array and count below still covers
                // them, so the camera sees a shortened list.
                break;
            }
            ext->sectors = grown;
            ext->space += kVisibleGrowth;
        }
        ext->sectors[count++] = sector;
    }
    ext->count = count;
}

// Works for an atomic in no world too: then there is no list to leave and the steps just reset the
// extension. The instance data in repEntry is released as well, so it has to be built again before
// the atomic is next drawn.
void TakeAtomicOut(RwAtomic* atomic) {
    AtomicExt* ext = Ext(atomic);
    if (atomic->repEntry != nullptr) RwResourcesFreeResEntry(atomic->repEntry);
    FreeObjectTies(&atomic->llWorldSectorsInAtomic, Globals()->atomicTies);
    // The world pointer tells whether the link is in a list, so it must be tested before it is
    // cleared below.
    if (ext->world != nullptr) rwLinkListRemoveLLLink(&ext->inWorld);
    rwLLLinkInitialize(&ext->inWorld);
    ext->world = nullptr;
}

// Ties are freed first whatever the light's type; a directional or ambient light is never tied, so
// its list is simply empty.
void TakeLightOut(RwLight* light) {
    LightExt* ext = Ext(light);
    FreeObjectTies(&light->WorldSectorsInLight, Globals()->lightTies);
    // Only a light added through RwWorldAddLight is unlinked here.
    if (ext->world != nullptr && rwLLLinkAttached(&light->inWorld)) {
        rwLinkListRemoveLLLink(&light->inWorld);
        // Reset so that rwLLLinkAttached answers false from now on and a second call does not
        // unlink again.
        rwLLLinkInitialize(&light->inWorld);
    }
    ext->world = nullptr;
}

void TakeCameraOut(RwCamera* camera) {
    CameraExt* ext = Ext(camera);
    if (ext->world != nullptr) rwLinkListRemoveLLLink(&ext->inWorld);
    rwLLLinkInitialize(&ext->inWorld);
    ext->world = nullptr;
    // The stored pointers refer to sectors of the world being left, so the list is emptied. The
    // array stays allocated for the next world.
    ext->count = 0;
}

// Unlinks a clump from its world's clump list, moving the world's clump cursor past it.
void UnlinkClump(RwClump* clump) {
    ClumpExt* ext = Ext(clump);
    // The clump must be in a world; callers test ext->world first. The clump's atomics, lights and
    // cameras are not touched here.
    RwWorld* world = ext->world;
    world->numClumpsInWorld--;
    if (world->currentClumpLink == &clump->inWorldLink) world->currentClumpLink = clump->inWorldLink.next;
    rwLinkListRemoveLLLink(&clump->inWorldLink);
    rwLLLinkInitialize(&clump->inWorldLink);
    ext->world = nullptr;
}

// Extension callbacks.

void* CameraConstruct(void* object, RwInt32, RwInt32) {
    auto* camera = static_cast<RwCamera*>(object);
    CameraExt* ext = Ext(camera);
    *ext = {nullptr, 0, 0, nullptr, camera->beginUpdate, camera->endUpdate, camera->object.sync, {nullptr, nullptr}};
    camera->beginUpdate = RwWorldCameraBeginUpdate;
    camera->endUpdate = RwWorldCameraEndUpdate;
    camera->object.sync = RwWorldCameraSyncCallBack;
    return object;
}

void* CameraDestruct(void* object, RwInt32, RwInt32) {
    auto* camera = static_cast<RwCamera*>(object);
    CameraExt* ext = Ext(camera);
    // Leaves the world first, while the link is still valid; the array is freed afterwards, with
    // count already at 0.
    TakeCameraOut(camera);
    if (ext->sectors != nullptr) RwFree(ext->sectors);
    ext->sectors = nullptr;
    ext->space = 0;
    camera->beginUpdate = ext->beginUpdate;
    camera->endUpdate = ext->endUpdate;
    camera->object.sync = ext->sync;
    return object;
}

void* CameraCopy(void* dst, const void* src, RwInt32, RwInt32) {
    // A copy joins the world of its source. It gets its own link and starts with no visible
    // sectors until its frame is synced.
    if (RwWorld* world = Ext(static_cast<const RwCamera*>(src))->world)
        RwWorldAddCamera(world, static_cast<RwCamera*>(dst));
    return dst;
}

void* AtomicConstruct(void* object, RwInt32, RwInt32) {
    auto* atomic = static_cast<RwAtomic*>(object);
    *Ext(atomic) = {nullptr, atomic->object.sync, {nullptr, nullptr}};
    atomic->object.sync = RwWorldAtomicSyncCallBack;
    // One behind the current frame, so that a new atomic does not count as already drawn. With the
    // frame at 1 the stamp is 0; at 0 the cast wraps it to 65535.
    atomic->renderFrame = (RwUInt16)(RwEngineInstance->renderFrame - 1);
    return object;
}

// Does what TakeAtomicOut does apart from releasing repEntry and resetting the link, as the atomic
// is going away.
void* AtomicDestruct(void* object, RwInt32, RwInt32) {
    auto* atomic = static_cast<RwAtomic*>(object);
    AtomicExt* ext = Ext(atomic);
    FreeObjectTies(&atomic->llWorldSectorsInAtomic, Globals()->atomicTies);
    if (ext->world != nullptr) rwLinkListRemoveLLLink(&ext->inWorld);
    ext->world = nullptr;
    return object;
}

// A copied atomic is in no world.
void* AtomicCopy(void* dst, const void*, RwInt32, RwInt32) { return dst; }

void* ClumpConstruct(void* object, RwInt32, RwInt32) {
    Ext(static_cast<RwClump*>(object))->world = nullptr;
    return object;
}

// A clump destroyed while still in a world leaves the world's list, so that the world
// keeps no pointer to it.
void* ClumpDestruct(void* object, RwInt32, RwInt32) {
    auto* clump = static_cast<RwClump*>(object);
    if (Ext(clump)->world != nullptr) UnlinkClump(clump);
    return object;
}

void* ClumpCopy(void* dst, const void* src, RwInt32, RwInt32) {
    // Joins the source's world through RwWorldAddClump, which also adds whatever atomics, lights
    // and cameras the copy holds at that moment.
    if (RwWorld* world = Ext(static_cast<const RwClump*>(src))->world)
        RwWorldAddClump(world, static_cast<RwClump*>(dst));
    return dst;
}

void* LightConstruct(void* object, RwInt32, RwInt32) {
    auto* light = static_cast<RwLight*>(object);
    *Ext(light) = {nullptr, light->object.sync};
    light->object.sync = RwWorldLightSyncCallBack;
    return object;
}

// Frees the ties and, should the light still be in a world, leaves the world's light list.
void* LightDestruct(void* object, RwInt32, RwInt32) {
    TakeLightOut(static_cast<RwLight*>(object));
    return object;
}

void* LightCopy(void* dst, const void* src, RwInt32, RwInt32) {
    // A copied light joins its source's world, in the list that fits its own type.
    if (RwWorld* world = Ext(static_cast<const RwLight*>(src))->world)
        RwWorldAddLight(world, static_cast<RwLight*>(dst));
    return dst;
}

void* WorldConstruct(void* object, RwInt32, RwInt32) {
    WorldExt* ext = Ext(static_cast<RwWorld*>(object));
    rwLinkListInitialize(&ext->atomics);
    rwLinkListInitialize(&ext->cameras);
    return object;
}

// Members still in a world that is destroyed are taken out of it: their ties went with the
// sectors, and none of them keeps a pointer to the world.
void* WorldDestruct(void* object, RwInt32, RwInt32) {
    auto* world = static_cast<RwWorld*>(object);
    WorldExt* ext = Ext(world);
    // Each call unlinks the atomic it is given, so the first link is a new one every time round.
    while (!rwLinkListEmpty(&ext->atomics))
        TakeAtomicOut(AtomicOfWorldLink(rwLinkListGetFirstLLLink(&ext->atomics)));
    while (!rwLinkListEmpty(&ext->cameras))
        TakeCameraOut(CameraOfWorldLink(rwLinkListGetFirstLLLink(&ext->cameras)));
    for (RwLinkList* lights : {&world->lightList, &world->directionalLightList})
        while (!rwLinkListEmpty(lights)) {
            RwLLLink* link = rwLinkListGetFirstLLLink(lights);
            // Unlinked and reset here before TakeLightOut, which then finds the link unattached
            // and leaves it alone. The loop therefore advances even for a light whose extension
            // names no world.
            rwLinkListRemoveLLLink(link);
            rwLLLinkInitialize(link);
            TakeLightOut(rwLLLinkGetData(link, RwLight, inWorld));
        }
    // UnlinkClump reads the clump's world, so the clumps have to go while the world's count,
    // cursor and list are still intact.
    while (!rwLinkListEmpty(&world->clumpList))
        UnlinkClump(rwLLLinkGetData(rwLinkListGetFirstLLLink(&world->clumpList), RwClump, inWorldLink));
    // Keeps RwWorldSectorRender from using a destroyed world should it go during a camera update.
    if (RwEngineInstance->curWorld == world) RwEngineInstance->curWorld = nullptr;
    return object;
}

// A destroyed sector takes its ties with it, unlinking them from their atomics and lights.
void* SectorDestruct(void* object, RwInt32, RwInt32) {
    auto* sector = static_cast<RwWorldSector*>(object);
    // FreeTie also takes each tie off its object's list, so the atomics and lights survive with
    // one tie fewer.
    FreeSectorTies(&sector->collAtomicsInWorldSector, Globals()->atomicTies);
    FreeSectorTies(&sector->lightsInWorldSector, Globals()->lightTies);
    return object;
}

// The bin-mesh data of a world sector: its mesh header against its world's material list.
RwBinMeshOwner SectorMeshOwner(const RwWorldSector* sector) {
    const RwWorld* world = RwWorldSectorGetWorld(sector);
    // A null material list is the sign for "no world", and the read and size callbacks test for
    // it.
    if (world == nullptr) return {nullptr, FALSE, 0};
    return {&world->matList, (world->flags & rwGEOMFLAGPREINSTANCED) ? TRUE : FALSE, sector->numVertices};
}

RwStream* SectorMeshRead(RwStream* stream, RwInt32 length, void* object, RwInt32, RwInt32) {
    auto* sector = static_cast<RwWorldSector*>(object);
    const RwBinMeshOwner owner = SectorMeshOwner(sector);
    if (owner.matList == nullptr) return nullptr;
    RwMeshHeader* header = RwBinMeshStreamRead(stream, length, &owner);
    if (header == nullptr) return nullptr;
    // The old header is destroyed only after the new one has been read, so a failed read leaves
    // the sector with the mesh it had.
    if (sector->mesh != nullptr) RwMeshHeaderDestroy(sector->mesh);
    sector->mesh = header;
    return stream;
}

RwStream* SectorMeshWrite(RwStream* stream, RwInt32, const void* object, RwInt32, RwInt32) {
    const auto* sector = static_cast<const RwWorldSector*>(object);
    const RwBinMeshOwner owner = SectorMeshOwner(sector);
    return RwBinMeshStreamWrite(sector->mesh, &owner, stream);
}

RwInt32 SectorMeshSize(const void* object, RwInt32, RwInt32) {
    const auto* sector = static_cast<const RwWorldSector*>(object);
    const RwBinMeshOwner owner = SectorMeshOwner(sector);
    // Without a mesh or a world there is no data to measure, and the size is 0.
    if (sector->mesh == nullptr || owner.matList == nullptr) return 0;
    return (RwInt32)RwBinMeshStreamGetSize(sector->mesh, &owner);
}

// Returns the object untouched. It has the signature of a destructor as well, and is registered as
// both for the bin-mesh plugin.
void* NoConstruct(void* object, RwInt32, RwInt32) { return object; }
void* NoCopy(void* dst, const void*, RwInt32, RwInt32) { return dst; }

void* ObjectsModuleClose(void* instance, RwInt32 offset, RwInt32) {
    auto* g = reinterpret_cast<ObjectsGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    // Also called by ObjectsModuleOpen when only one pool could be made, hence the null test.
    // Clearing both members drops the spare chain, whose ties belonged to the destroyed pool.
    for (TiePool* ties : {&g->atomicTies, &g->lightTies}) {
        if (ties->pool != nullptr) RwFreeListDestroy(ties->pool);
        *ties = {nullptr, nullptr};
    }
    return instance;
}

void* ObjectsModuleOpen(void* instance, RwInt32 offset, RwInt32) {
    g_moduleOffset = offset;
    auto* g = reinterpret_cast<ObjectsGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    g->atomicTies = {RwFreeListCreateAndPreallocate((RwInt32)sizeof(RwSectorTie), 256, 8, 1, nullptr, kPoolHint),
                     nullptr};
    g->lightTies = {RwFreeListCreateAndPreallocate((RwInt32)sizeof(RwSectorTie), 32, 8, 1, nullptr, kPoolHint),
                    nullptr};
    // Both pools are needed, so if either is missing the other is given back before the failure is
    // reported.
    if (g->atomicTies.pool == nullptr || g->lightTies.pool == nullptr) {
        ObjectsModuleClose(instance, offset, 0);
        return nullptr;
    }
    // Starts at 1, so atomics made before the first camera update are stamped 0 and differ from
    // it.
    static_cast<RwGlobals*>(instance)->renderFrame = 1;
    return instance;
}

}  // namespace

RwBool RwWorldObjectsPluginAttach(void) {
    // The module's globals hold the tie pools that the callbacks below use, so nothing else is
    // registered if this fails.
    if (RwEngineRegisterPlugin((RwInt32)sizeof(ObjectsGlobals), rwID_WORLDOBJECTSMODULE, ObjectsModuleOpen,
                               ObjectsModuleClose) < 0)
        return FALSE;
    g_cameraOffset = RwCameraRegisterPlugin((RwInt32)sizeof(CameraExt), rwPLUGINWORLDOBJECTS, CameraConstruct,
                                            CameraDestruct, CameraCopy);
    g_atomicOffset = RwAtomicRegisterPlugin((RwInt32)sizeof(AtomicExt), rwPLUGINWORLDOBJECTS, AtomicConstruct,
                                            AtomicDestruct, AtomicCopy);
    g_clumpOffset = RwClumpRegisterPlugin((RwInt32)sizeof(ClumpExt), rwPLUGINWORLDOBJECTS, ClumpConstruct,
                                          ClumpDestruct, ClumpCopy);
    g_lightOffset = RwLightRegisterPlugin((RwInt32)sizeof(LightExt), rwPLUGINWORLDOBJECTS, LightConstruct,
                                          LightDestruct, LightCopy);
    g_worldOffset =
        RwWorldRegisterPlugin((RwInt32)sizeof(WorldExt), rwPLUGINWORLDOBJECTS, WorldConstruct, WorldDestruct, NoCopy);
    // Size 0, since sectors need no data of their own here: the tie lists are members of
    // RwWorldSector, and only the destructor matters.
    const RwInt32 sector = RwWorldSectorRegisterPlugin(0, rwPLUGINWORLDOBJECTS, NoConstruct, SectorDestruct, NoCopy);
    const bool meshes =
        RwWorldSectorRegisterPlugin(0, rwID_BINMESHPLUGIN, NoConstruct, NoConstruct, NoCopy) >= 0 &&
        RwWorldSectorRegisterPluginStream(rwID_BINMESHPLUGIN, SectorMeshRead, SectorMeshWrite, SectorMeshSize) >= 0;
    // The registrations above run without stopping at a failure; one negative result among them
    // makes the whole attach fail.
    return g_cameraOffset >= 0 && g_atomicOffset >= 0 && g_clumpOffset >= 0 && g_lightOffset >= 0 &&
           g_worldOffset >= 0 && sector >= 0 && meshes;
}

// Membership.

RwWorld* RwWorldAddAtomic(RwWorld* world, RwAtomic* atomic) {
    AtomicExt* ext = Ext(atomic);
    // Adding an atomic again to the world it is in leaves the list alone, so it is never linked
    // twice, and just asks for a new sync.
    if (ext->world != world) {
        if (ext->world != nullptr) TakeAtomicOut(atomic);
        ext->world = world;
        rwLinkListAddLLLink(&Ext(world)->atomics, &ext->inWorld);
    }
    // No ties are made yet. The atomic appears in sectors only after its frame has been synced and
    // RwWorldAtomicSyncCallBack has run.
    MarkFrameDirty(atomic);
    return world;
}

// The atomic leaves whatever world it is in; the world argument is only handed back and is not
// compared.
RwWorld* RwWorldRemoveAtomic(RwWorld* world, RwAtomic* atomic) {
    TakeAtomicOut(atomic);
    return world;
}

RwWorld* RwAtomicGetWorld(const RwAtomic* atomic) { return Ext(atomic)->world; }

RwBool rwAtomicIsInWorld(const RwAtomic* atomic) {
    // Looked up each time: the model modules may run without the world objects.
    const RwInt32 offset = RwAtomicGetPluginOffset(rwPLUGINWORLDOBJECTS);
    // The offset is tested first, because an unregistered extension has no memory to read.
    return offset >= 0 && ExtOf<AtomicExt>(atomic, offset)->world != nullptr;
}

RwWorld* RwWorldAddLight(RwWorld* world, RwLight* light) {
    LightExt* ext = Ext(light);
    // Also taken when the light is already in this same world: it leaves and is linked afresh, so
    // it cannot be in the list twice.
    if (ext->world != nullptr) TakeLightOut(light);
    ext->world = world;
    // Only local lights are tied to sectors, so only they need a sync here. The others go into a
    // separate list and have no place in the tree.
    if (RwLightIsLocal(light)) {
        MarkFrameDirty(light);
        rwLinkListAddLLLink(&world->lightList, &light->inWorld);
    } else {
        rwLinkListAddLLLink(&world->directionalLightList, &light->inWorld);
    }
    return world;
}

RwWorld* RwWorldRemoveLight(RwWorld* world, RwLight* light) {
    TakeLightOut(light);
    return world;
}

RwWorld* RwLightGetWorld(const RwLight* light) { return Ext(light)->world; }

RwWorld* RwWorldAddCamera(RwWorld* world, RwCamera* camera) {
    CameraExt* ext = Ext(camera);
    // Leaving first empties the old sector list, so the camera sees nothing until its next sync,
    // even when it is added again to the same world.
    if (ext->world != nullptr) TakeCameraOut(camera);
    ext->world = world;
    rwLinkListAddLLLink(&Ext(world)->cameras, &ext->inWorld);
    MarkFrameDirty(camera);
    return world;
}

RwWorld* RwWorldRemoveCamera(RwWorld* world, RwCamera* camera) {
    // Unlike the atomic and light versions, answers null when the camera is in no world.
    if (Ext(camera)->world == nullptr) return nullptr;
    TakeCameraOut(camera);
    return world;
}

RwWorld* RwCameraGetWorld(const RwCamera* camera) { return Ext(camera)->world; }

RwWorld* RwWorldAddClump(RwWorld* world, RwClump* clump) {
    ClumpExt* ext = Ext(clump);
    // Passes the clump's present world, not the new one, so that the members' worlds match and
    // they leave along with the clump.
    if (ext->world != nullptr) RwWorldRemoveClump(ext->world, clump);
    rwLinkListAddLLLink(&world->clumpList, &clump->inWorldLink);
    world->numClumpsInWorld++;
    ext->world = world;
    // The lambdas capture nothing, which lets them serve as plain callback pointers; the world
    // travels in the data argument. Members that were in another world are moved to this one.
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) {
            RwWorldAddAtomic(static_cast<RwWorld*>(data), atomic);
            return atomic;
        },
        world);
    RwClumpForAllLights(
        clump,
        [](RwLight* light, void* data) {
            RwWorldAddLight(static_cast<RwWorld*>(data), light);
            return light;
        },
        world);
    RwClumpForAllCameras(
        clump,
        [](RwCamera* camera, void* data) {
            RwWorldAddCamera(static_cast<RwWorld*>(data), camera);
            return camera;
        },
        world);
    if (RwFrame* frame = RwClumpGetFrame(clump)) {
        // Done before marking the frame dirty, so that the coming sync works from the matrix as
        // optimised.
        RwMatrixOptimize(RwFrameGetMatrix(frame), nullptr);
        RwFrameMarkDirty(frame);
    }
    return world;
}

RwWorld* RwWorldRemoveClump(RwWorld* world, RwClump* clump) {
    if (Ext(clump)->world == nullptr) {
        RwErrorRaise(rwERROROWNERWORLD, rwERRORCLUMPNOTINWORLD);
        return nullptr;
    }
    // Uses the world recorded in the clump, while the member walks below compare against the
    // argument, so the two should be the same world.
    UnlinkClump(clump);
    RwClumpForAllAtomics(
        clump,
        [](RwAtomic* atomic, void* data) {
            // A member that has since been put in another world, or in none, is left as it is.
            if (Ext(atomic)->world == data) TakeAtomicOut(atomic);
            return atomic;
        },
        world);
    RwClumpForAllLights(
        clump,
        [](RwLight* light, void* data) {
            if (Ext(light)->world == data) TakeLightOut(light);
            return light;
        },
        world);
    RwClumpForAllCameras(
        clump,
        [](RwCamera* camera, void* data) {
            if (Ext(camera)->world == data) TakeCameraOut(camera);
            return camera;
        },
        world);
    return world;
}

RwWorld* RwClumpGetWorld(const RwClump* clump) { return Ext(clump)->world; }

// Walkers.

RwWorldSector* RwWorldSectorForAllAtomics(RwWorldSector* sector, RwWorldSectorAtomicCallBack callBack, void* data) {
    WalkTies(&sector->collAtomicsInWorldSector,
             [&](void* object) { return callBack(static_cast<RwAtomic*>(object), data) != nullptr; });
    return sector;
}

RwWorldSector* RwWorldSectorForAllLights(RwWorldSector* sector, RwWorldSectorLightCallBack callBack, void* data) {
    WalkTies(&sector->lightsInWorldSector,
             [&](void* object) { return callBack(static_cast<RwLight*>(object), data) != nullptr; });
    return sector;
}

RwCamera* RwCameraForAllSectorsInFrustum(RwCamera* camera, RwWorldSectorCallBack callBack, void* data) {
    const CameraExt* ext = Ext(camera);
    // The count is read afresh on each pass, so a callback that takes the camera out of its world
    // sets it to 0 and ends the loop.
    for (RwInt32 i = 0; i < ext->count; ++i)
        if (callBack(ext->sectors[i], data) == nullptr) break;
    return camera;
}

RwInt32 RwCameraGetNumSectorsInFrustum(const RwCamera* camera) { return Ext(camera)->count; }

// Synchronisation.

RwObjectHasFrame* RwWorldAtomicSyncCallBack(RwObjectHasFrame* object) {
    auto* atomic = reinterpret_cast<RwAtomic*>(object);
    AtomicExt* ext = Ext(atomic);
    // The atomic's earlier sync runs first and may refuse by answering null, in which case the
    // existing ties stay as they were.
    if (ext->sync != nullptr && ext->sync(object) == nullptr) return nullptr;
    if (ext->world == nullptr) return object;
    // The old ties are dropped before new ones are made, so an atomic has at most one tie per
    // sector and the freed ties are at hand for reuse.
    FreeObjectTies(&atomic->llWorldSectorsInAtomic, Globals()->atomicTies);
    const RwSphere* sphere = RwAtomicGetWorldBoundingSphere(atomic);
    // The result is not used: if ties run out, the sync still succeeds and the atomic is tied only
    // to the sectors reached before that.
    TieToSectors(ext->world, BoxAround(sphere->center, sphere->radius), atomic, &atomic->llWorldSectorsInAtomic, false);
    return object;
}

RwObjectHasFrame* RwWorldLightSyncCallBack(RwObjectHasFrame* object) {
    auto* light = reinterpret_cast<RwLight*>(object);
    LightExt* ext = Ext(light);
    if (ext->sync != nullptr && ext->sync(object) == nullptr) {
        RwErrorRaise(0, rwERRORNULLARG);
        return nullptr;
    }
    RwFrame* frame = RwLightGetFrame(light);
    // Directional and ambient lights, lights in no world and lights without a frame have nothing
    // to tie, which is not an error.
    if (!RwLightIsLocal(light) || ext->world == nullptr || frame == nullptr) return object;
    FreeObjectTies(&light->WorldSectorsInLight, Globals()->lightTies);
    // The light's reach is taken as a box around its frame's world position with the radius on
    // every side, so corner sectors just beyond the sphere can be tied too.
    TieToSectors(ext->world, BoxAround(RwFrameGetLTM(frame)->pos, light->radius), light, &light->WorldSectorsInLight,
                 true);
    return object;
}

RwObjectHasFrame* RwWorldCameraSyncCallBack(RwObjectHasFrame* object) {
    auto* camera = reinterpret_cast<RwCamera*>(object);
    CameraExt* ext = Ext(camera);
    if (ext->sync != nullptr && ext->sync(object) == nullptr) return nullptr;
    // The driver's hook for the render order (standard function 40) is left empty by this
    // driver, so nothing further is called here.
    if (ext->world != nullptr && RwCameraGetFrame(camera) != nullptr) CollectVisibleSectors(camera, ext);
    return object;
}

RwCamera* RwWorldCameraBeginUpdate(RwCamera* camera) {
    CameraExt* ext = Ext(camera);
    // Null when the camera is in no world, and RwWorldSectorRender then draws nothing.
    RwEngineInstance->curWorld = ext->world;
    // Advanced once per camera update, which makes every atomic's stamp out of date so that it can
    // be drawn again for this view.
    RwEngineInstance->renderFrame++;
    return ext->beginUpdate(camera);
}

RwCamera* RwWorldCameraEndUpdate(RwCamera* camera) {
    RwEngineInstance->curWorld = nullptr;
    return Ext(camera)->endUpdate(camera);
}

// Rendering.

RwWorldSector* RwWorldRenderSectorCallBack(RwWorldSector* sector, RwWorld* world) {
    // A null answer from the sector callback also skips the atomics of that sector, but the walk
    // over the other sectors goes on.
    if (world->renderCallBack(sector) == nullptr) return sector;
    const RwCamera* camera = RwEngineInstance->curCamera;
    const RwUInt16 frame = RwEngineInstance->renderFrame;
    WalkTies(&sector->collAtomicsInWorldSector, [&](void* object) {
        auto* atomic = static_cast<RwAtomic*>(object);
        // An atomic tied to three sectors is met three times in one view. The first meeting stamps
        // it with the frame number and the other two pass over it.
        if ((RwAtomicGetFlags(atomic) & rwATOMICFLAGRENDER) && atomic->renderFrame != frame) {
            // With no current camera there is no frustum to test against, so the atomic is drawn
            // untested.
            if (camera == nullptr ||
                RwCameraFrustumTestSphere(camera, RwAtomicGetWorldBoundingSphere(atomic)) != rwSPHEREOUTSIDE)
                atomic->renderCallBack(atomic);
            // Stamped even when the sphere was outside, so the test is not repeated in the next
            // sector. As this writes to the atomic after its callback, the callback may untie the
            // atomic but must not destroy it.
            atomic->renderFrame = frame;
        }
        return true;
    });
    return sector;
}

RwWorld* RwWorldRender(RwWorld* world) {
    RwCamera* camera = RwEngineInstance->curCamera;
    if (camera == nullptr) return world;
    // The sectors come from the list the current camera collected in its own world; the world
    // argument supplies only the render callback.
    RwCameraForAllSectorsInFrustum(
        camera,
        [](RwWorldSector* sector, void* data) {
            RwWorldRenderSectorCallBack(sector, static_cast<RwWorld*>(data));
            return sector;
        },
        world);
    return world;
}

RwWorldSector* RwWorldSectorRender(RwWorldSector* sector) {
    RwWorld* world = RwEngineInstance->curWorld;
    // A current world exists only between begin and end update of a camera that is in one. Only
    // the sector itself is drawn here, not the atomics tied to it.
    if (world == nullptr) return nullptr;
    return world->renderCallBack(sector);
}

const RwEngineModule rwWorldObjectsModule = {rwID_WORLDOBJECTSMODULE, (RwInt32)sizeof(ObjectsGlobals),
                                             ObjectsModuleOpen, ObjectsModuleClose};
