/*
 * Gives the level's props their common tools: measuring and comparing boxes, reading a start
 * position and heading from a placement clump, walking placement folders and starting clump
 * animations. Boxes are grown vertex by vertex through atomic callbacks that share a BoxGrowth,
 * which remembers whether a first point has been seen. LoadPlacedProps drives the folder walk: it
 * visits each file, makes an object through the caller's functions, and keeps or deletes it by
 * their result. Matrices written directly through a pointer are followed by FrameMatrixChanged so
 * that the frame hierarchy picks them up.
 */
#include "game/level/props/prop_bounds.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/log.h"
#include "engine/core/rw_bbox.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/core/rw_v3d.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_world_objects.h"
#include "game/level/actor.h"
#include "game/level/load_clump.h"
#include "game/level/object.h"
#include "game/level/scene.h"
#include "platform/win32/win32.h"

namespace {

constexpr float RADIANS_TO_DEGREES = 57.29577951308232f;
constexpr float FULL_TURN = 360.0f;

// The first vertex replaces whatever the box held and later ones extend it. The flag lives in the
// growth record, so a second atomic of the same clump extends the box instead of starting over.
// Vertices come from morph target 0, the base shape.
void AddVertices(RwAtomic* atomic, const RwMatrix* toSpace, BoxGrowth* growth) {
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    if (!geometry || geometry->numMorphTargets < 1) return;
    const RwMorphTarget* target = RwGeometryGetMorphTarget(geometry, 0);
    if (!target || !target->verts) return;
    for (int i = 0; i < geometry->numVertices; ++i) {
        RwV3d p;
        RwV3dTransformPoint(&p, &target->verts[i], toSpace);
        if (!growth->first) {
            RwBBoxInitialize(growth->box, &p);
            growth->first = 1;
        } else {
            RwBBoxAddPoint(growth->box, &p);
        }
    }
}

}  // namespace

// Turns the box inside out, so that BoxHasPoints reports 0 for it and any point added would become
// both corners.
void ResetBox(RwBBox* box) {
    box->sup = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    box->inf = {FLT_MAX, FLT_MAX, FLT_MAX};
}

// Equal corners count as having points, so a box around a single vertex or a flat model passes.
int32_t BoxHasPoints(const RwBBox* box) {
    return box->sup.x >= box->inf.x && box->sup.y >= box->inf.y && box->sup.z >= box->inf.z ? 1 : 0;
}

RwAtomic* GrowBBoxByAtomicCB(RwAtomic* atomic, void* data) {
    auto* growth = static_cast<BoxGrowth*>(data);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (!frame) return atomic;
    RwMatrix toSpace = *RwFrameGetWorldMatrix(frame);
    RwClump* clump = RwAtomicGetClump(atomic);
    RwFrame* clumpFrame = clump ? RwClumpGetFrame(clump) : nullptr;
    if (clumpFrame) {
        RwMatrix inverse;
        if (RwMatrixInvert(&inverse, RwFrameGetWorldMatrix(clumpFrame))) {
            RwMatrix combined;
            // The atomic's world matrix followed by the inverse of the clump's gives coordinates
            // relative to the clump: an atomic at x 12 in a clump at x 10, neither rotated, ends
            // up at 2. The box therefore does not depend on where the clump stands. If the inverse
            // fails, the points stay in world space.
            RwMatrixMultiply(&combined, &toSpace, &inverse);
            toSpace = combined;
        }
    }
    AddVertices(atomic, &toSpace, growth);
    return atomic;
}

// Returns 1 once a vertex was found. Otherwise the box is left untouched, so callers reset it
// first.
int32_t GrowBoxOverClump(RwClump* clump, RwBBox* box) {
    BoxGrowth growth = {box, 0};
    if (clump) RwClumpForAllAtomics(clump, GrowBBoxByAtomicCB, &growth);
    return growth.first;
}

// The world-space counterpart of GrowBBoxByAtomicCB: the atomic's world matrix is used as it is.
RwAtomic* AddAtomicToWorldBBoxCB(RwAtomic* atomic, void* data) {
    RwFrame* frame = RwAtomicGetFrame(atomic);
    if (frame) AddVertices(atomic, RwFrameGetWorldMatrix(frame), static_cast<BoxGrowth*>(data));
    return atomic;
}

// Transforms the two opposite corners and sorts them again on each axis, because a rotation can
// swap them. A half turn about y takes x from -1..2 to 1 and -2, which become inf -2 and sup 1.
RwBBox TransformBoxCorners(const RwBBox* box, const RwMatrix* matrix) {
    RwV3d a, b;
    RwV3dTransformPoint(&a, &box->sup, matrix);
    RwV3d inf = box->inf;
    RwV3dTransformPoint(&b, &inf, matrix);
    RwBBox out;
    out.sup = {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
    out.inf = {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
    return out;
}

int32_t BoxesOverlap(const RwBBox* a, const RwBBox* b) {
    const float as[3] = {a->sup.x, a->sup.y, a->sup.z}, ai[3] = {a->inf.x, a->inf.y, a->inf.z};
    const float bs[3] = {b->sup.x, b->sup.y, b->sup.z}, bi[3] = {b->inf.x, b->inf.y, b->inf.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float centres = std::fabs((as[axis] + ai[axis]) * 0.5f - (bs[axis] + bi[axis]) * 0.5f);
        const float halves = std::fabs(as[axis] - ai[axis]) * 0.5f + std::fabs(bs[axis] - bi[axis]) * 0.5f;
        // One axis with a gap is enough to rule out an overlap. Touching counts as overlapping:
        // spans 0..2 and 2..4 have centres 2 apart and half sizes adding up to 2, which is not
        // greater.
        if (centres > halves) return 0;
    }
    return 1;
}

int32_t ObjectWorldBox(const OBJECT* object, RwBBox* out) {
    if (!object || !object->frame) return 0;
    *out = TransformBoxCorners(&object->bbox, RwFrameGetMatrix(object->frame));
    return 1;
}

// Returning null stops the walk, so the first atomic is the one kept. Nothing is written for an
// empty clump, so the caller must preset its pointer.
RwAtomic* FirstAtomicCB(RwAtomic* atomic, void* data) {
    *static_cast<RwAtomic**>(data) = atomic;
    return nullptr;
}

RwIntersection* MarkTouchedCB(RwIntersection*, RwCollTriangle*, RwReal, void* data) {
    *static_cast<int32_t*>(data) = 1;
    // One touched triangle answers the question, so null ends the search early.
    return nullptr;
}

// Consumes the placement: the matrix is copied out before the clump, and its frame with it, is
// destroyed.
void TakePlacementStart(RwClump* placement, RwFrame* placementFrame, RwMatrix* start, int32_t upright) {
    *start = *RwFrameGetMatrix(placementFrame);
    if (upright) MakeUpright(start);
    LogVector("Point Start ", &start->pos.x);
    RwClumpDestroy(placement);
}

// The object's clump must already be set. With a null matrix the clump stays where its own frame
// puts it.
void PlaceObjectInWorld(OBJECT* object, const RwMatrix* matrix) {
    if (object->scene && object->scene->world) RwWorldAddClump(object->scene->world, object->clump);
    object->frame = RwClumpGetFrame(object->clump);
    if (matrix) {
        *RwFrameGetMatrix(object->frame) = *matrix;
        FrameMatrixChanged(object->frame);
    }
    object->collidable = 1;
    object->visible = 1;
    object->enabled = 1;
}

float HeadingAngle(const RwMatrix* matrix) {
    RwV3d at = matrix->at;
    at.y = 0.0f;
    const float length = std::sqrt(at.x * at.x + at.z * at.z);
    // A matrix looking straight up or down has no heading; 0 is returned instead of dividing by
    // zero.
    if (length <= 0.0f) return 0.0f;
    at.x /= length;
    at.z /= length;
    // The clamp keeps rounding from pushing the value outside the range of acos, which would give
    // NaN. The arc cosine covers 0 to 180, and the sign of x picks the side: looking along -x
    // gives 90, then -90, and finally 270.
    float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, at.z))) * RADIANS_TO_DEGREES;
    if (at.x < 0.0f) angle = -angle;
    while (angle < 0.0f)
        angle += FULL_TURN;
    while (angle >= FULL_TURN)
        angle -= FULL_TURN;
    return angle;
}

// The rotation replaces the whole matrix, so the position is saved and put back. Tilt and scale
// are lost; just the turn about y survives.
void MakeUpright(RwMatrix* matrix) {
    const RwV3d position = matrix->pos;
    const float heading = HeadingAngle(matrix);
    const RwV3d yAxis = {0.0f, 1.0f, 0.0f};
    RwMatrixRotate(matrix, &yAxis, heading, rwCOMBINEREPLACE);
    matrix->pos = position;
    RwMatrixUpdate(matrix);
}

// RwMatrixUpdate refreshes the matrix's own flags after a direct write, and marking the frame
// dirty has the world matrices below it computed again.
void FrameMatrixChanged(RwFrame* frame) {
    if (!frame) return;
    RwMatrixUpdate(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
}

// Characters are lowered before being compared with cutAt, so capitals in cutAt never match.
// "Barrel_03.dff" cut at digits and dots gives "barrel_". The result is terminated whenever size
// is above 0, and a null file gives an empty name.
void ItemNameFromFile(const char* file, const char* cutAt, char* out, int size) {
    if (size <= 0) return;
    int n = 0;
    for (; file && file[n] && n < size - 1; ++n) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(file[n])));
        if (std::strchr(cutAt, c)) break;
        out[n] = c;
    }
    out[n] = '\0';
}

int32_t ForEachPlacementFile(const char* pattern, PlacementVisitor visit, void* data) {
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int32_t files = 0;
    do {
        // In a do-while, continue jumps to the condition, so a directory is skipped and the search
        // still moves on to the next entry.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        ++files;
        // The name is bare, without its folder, and sits in a buffer that the next step
        // overwrites; a visitor that wants to keep it must copy it.
        visit(found.cFileName, data);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return files;
}

int32_t ScanPlacementFolder(const char* objectFolder, const char* subfolder, const char* noFileLog,
                            PlacementVisitor visit, void* data) {
    char pattern[2048];
    std::snprintf(pattern, sizeof(pattern), "%s%s*.dff", objectFolder, subfolder);
    const int32_t files = ForEachPlacementFile(pattern, visit, data);
    // The log text is itself a format and receives the pattern.
    if (files == 0) Log(noFileLog, pattern);
    return files;
}

namespace {

struct PlacedScan {
    SCENE* scene;
    const char* objectFolder;
    const PlacedPropFolder* folder;
    PlacedPropNew make;
    PlacedPropCreate create;
    int32_t firstOnly;
    OBJECT* made;
};

void CreatePlacedFromFile(const char* fileName, void* data) {
    auto* scan = static_cast<PlacedScan*>(data);
    // Later files are passed over once one object exists. A failed file leaves made null, so the
    // next one gets its try.
    if (scan->firstOnly && scan->made) return;
    char path[2048], folder[2048], itemName[260];
    std::snprintf(path, sizeof(path), scan->folder->pathFormat, scan->objectFolder, fileName);
    std::snprintf(folder, sizeof(folder), scan->folder->folderFormat, scan->objectFolder);
    ItemNameFromFile(fileName, "0123456789.", itemName, sizeof(itemName));
    OBJECT* object = scan->make(scan->scene);
    if (!object) return;
    if (!scan->create(object, path, itemName, folder)) {
        delete object;
        Log("Failed to create point %s", path);
        return;
    }
    // The kind is set after creation succeeds, so the create function must not count on it.
    object->kind = scan->folder->kind;
    scan->made = object;
}

}  // namespace

// Returns the last object made, or null when none was. With firstOnly set, that is the first one
// that could be created.
OBJECT* LoadPlacedProps(SCENE* scene, const char* objectFolder, const PlacedPropFolder& folder, PlacedPropNew make,
                        PlacedPropCreate create, int32_t firstOnly) {
    if (!objectFolder) objectFolder = "";
    Log("%s", folder.startLog);
    char pattern[2048];
    std::snprintf(pattern, sizeof(pattern), folder.pattern, objectFolder);
    PlacedScan scan = {scene, objectFolder, &folder, make, create, firstOnly, nullptr};
    if (ForEachPlacementFile(pattern, CreatePlacedFromFile, &scan) == 0) Log(folder.noFileLog, pattern);
    return scan.made;
}

int32_t ActorAnimationStopped(const Actor* actor) {
    return actor && (actor->heldLast || actor->heldFirst || actor->animEnded) ? 1 : 0;
}

Actor* StartClumpActor(SCENE* scene, RwClump* clump, const char* folder, const char* name, int32_t loop,
                       int32_t collidable) {
    if (!clump || !folder || !name) return nullptr;
    char path[2048], file[300];
    std::snprintf(file, sizeof(file), "%s.anm", name);
    std::snprintf(path, sizeof(path), "%s%s", folder, file);
    // Opens the file just to see whether it exists. A clump without an animation is an ordinary
    // case and gives null before an actor is made or anything is logged.
    FILE* probe = win32_fopen(path, "rb");
    if (!probe) return nullptr;
    std::fclose(probe);
    auto* actor = new Actor(scene);
    if (!actor->LoadFromClump(folder, clump) || !actor->AddAnim(file) || !actor->PlayAnim(0)) {
        Log("Could not animate %s", path);
        delete actor;
        return nullptr;
    }
    if (loop) {
        actor->SetLoop(1);
    } else {
        // Without looping the actor waits on its first frame until it is told to play.
        actor->HoldFirstFrame();
    }
    actor->Show(collidable);
    actor->AddToWorld();
    actor->SetActive(1);
    return actor;
}

// Uses each atomic of a layout clump, from index first on, as a marker for one placement. The
// matrix handed to the callback belongs to the layout, which is destroyed before returning, so it
// must be copied if kept. The result is 1 once the layout loads, even when no marker was visited.
int32_t ForEachLayoutPlacement(SCENE* scene, const char* path, int32_t first, LayoutPlacement place, void* data) {
    RwClump* layout = LoadClump(path, 1, 0);
    if (!layout) return 0;
    if (scene && scene->world) RwWorldAddClump(scene->world, layout);
    const int32_t count = RwClumpGetNumAtomics(layout);
    for (int32_t i = first; i < count; ++i) {
        RwAtomic* atomic = GetAtomicByIndex(layout, i);
        if (RwFrame* frame = atomic ? RwAtomicGetFrame(atomic) : nullptr) place(RwFrameGetWorldMatrix(frame), data);
    }
    // The layout was put in the world just for the walk and has to leave it before being
    // destroyed.
    if (RwWorld* world = RwClumpGetWorld(layout)) RwWorldRemoveClump(world, layout);
    RwClumpDestroy(layout);
    return 1;
}
