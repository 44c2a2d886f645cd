// Bounds and placement helpers that the prop classes share: boxes grown over a model's
// vertices, the overlap test of two boxes, the controlled object's box in world space, the
// heading of a placement and the scan of a placement folder.
#pragma once

#include <cstdint>
#include <type_traits>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"

class Actor;
class OBJECT;
class SCENE;
struct RwAtomic;
struct RwClump;
struct RwCollTriangle;
struct RwIntersection;
struct RwFrame;

// The box state GrowBBoxByAtomicCB grows: first is set by the first point added.
struct BoxGrowth {
    RwBBox* box;
    int32_t first;
};

// Empties the box: every later point both raises sup and lowers inf.
void ResetBox(RwBBox* box);
// 1 when the box holds at least one point (a reset box holds none).
int32_t BoxHasPoints(const RwBBox* box);
// Clump callback: adds the atomic's first morph target's vertices to the box, in the
// clump's own space when the atomic belongs to a clump, else in world space.
RwAtomic* GrowBBoxByAtomicCB(RwAtomic* atomic, void* data);
// Grows the box over every atomic of the clump in the clump's own space; 1 when any
// vertex was added.
int32_t GrowBoxOverClump(RwClump* clump, RwBBox* box);
// Clump callback: adds the vertices in world space (each atomic frame's world matrix).
RwAtomic* AddAtomicToWorldBBoxCB(RwAtomic* atomic, void* data);
// The two corners of the box transformed by the matrix, sorted per axis again.
RwBBox TransformBoxCorners(const RwBBox* box, const RwMatrix* matrix);
// 1 when the boxes overlap on every axis; touching boxes overlap.
int32_t BoxesOverlap(const RwBBox* a, const RwBBox* b);
// The object's box moved into world space by its frame's matrix; 0 without a frame.
int32_t ObjectWorldBox(const OBJECT* object, RwBBox* out);
// Clump callback: stores the atomic in the RwAtomic* that data points at and stops, so the
// clump's first atomic is found.
RwAtomic* FirstAtomicCB(RwAtomic* atomic, void* data);
// Intersection callback: sets the int32_t flag that data points at to 1 and stops at the
// first touch.
RwIntersection* MarkTouchedCB(RwIntersection* intersection, RwCollTriangle* triangle, RwReal distance, void* data);
// The heading of the matrix's at vector about the y axis, degrees in 0 <= a < 360.
float HeadingAngle(const RwMatrix* matrix);
// The matrix turned upright: a pure rotation by its heading about y, its position kept.
void MakeUpright(RwMatrix* matrix);
// Puts the frame's changed matrix into effect (updated and queued for synchronisation).
void FrameMatrixChanged(RwFrame* frame);
// Takes the placement frame's matrix as the start matrix (turned upright when asked), logs
// it and destroys the placement clump.
void TakePlacementStart(RwClump* placement, RwFrame* placementFrame, RwMatrix* start, int32_t upright);
// Adds the object's clump to its scene's world, takes the clump's frame as the object's,
// moves it to the matrix (when one is given) and makes the object collidable, visible and
// enabled.
void PlaceObjectInWorld(OBJECT* object, const RwMatrix* matrix);
// The file name lower-cased and cut at the first character of cutAt.
void ItemNameFromFile(const char* file, const char* cutAt, char* out, int size);

// One file of a placement folder: the loader's callback gets the file name.
using PlacementVisitor = void (*)(const char* fileName, void* data);
// Calls the visitor for every file matching the pattern; answers how many were found.
int32_t ForEachPlacementFile(const char* pattern, PlacementVisitor visit, void* data);
// Calls the visitor for every model file of "<objectFolder><subfolder>*.dff"; logs noFileLog
// (a format taking the pattern) when none is found. Answers how many were found.
int32_t ScanPlacementFolder(const char* objectFolder, const char* subfolder, const char* noFileLog,
                            PlacementVisitor visit, void* data);
// The same scan with a callable that gets each file name: the loaders of one object per
// model file create their object in it.
template <class Create>
int32_t ScanAndCreate(const char* objectFolder, const char* subfolder, const char* noFileLog, Create&& create) {
    using CreateType = std::remove_reference_t<Create>;
    const PlacementVisitor visit = [](const char* fileName, void* data) {
        (*static_cast<CreateType*>(data))(fileName);
    };
    return ScanPlacementFolder(objectFolder, subfolder, noFileLog, visit, &create);
}

// A layout: the model file at `path` whose atomics, from the index `first` on, each place
// one object at its frame's world matrix. The layout stays in the scene's world while
// `place` runs and is destroyed after. 0 when it does not load (nothing is placed).
using LayoutPlacement = void (*)(const RwMatrix* matrix, void* data);
int32_t ForEachLayoutPlacement(SCENE* scene, const char* path, int32_t first, LayoutPlacement place, void* data);

// Takes every entry that points at the object out of a class list (an object leaves its
// class list when it dies, so that the list never holds a freed object).
template <class T>
void RemoveFromClassList(PointerArray<T*>& list, T* object) {
    for (int i = list.count - 1; i >= 0; --i) {
        if (list.data[i] == object) list.RemoveAt(i);
    }
}

class OBJECT;
class SCENE;
class SCENE;

// An actor on the object's own clump that plays "<folder><name>.anm" (index 0), shown
// (collision-tested when collidable is set), in the world and active; looped, or held at
// its first frame. Null, with the clump left alone, when the file is missing or the
// model has no skeleton. The clump stays the object's: the actor does not destroy it.
Actor* StartClumpActor(SCENE* scene, RwClump* clump, const char* folder, const char* name, int32_t loop,
                       int32_t collidable);

// The common loader of placed props: the files of a folder pattern, each with its path,
// its folder and a name (the file name lower-cased, cut at the first digit or dot).
struct PlacedPropFolder {
    const char* startLog;
    const char* pattern;     // with the object folder
    const char* pathFormat;  // with the object folder and the file name
    const char* folderFormat;
    int32_t kind;
    const char* noFileLog;  // with the pattern
};
// Makes one prop; 1 when made. A failed one is deleted by the loader.
using PlacedPropCreate = int32_t (*)(OBJECT* object, const char* path, const char* name, const char* folder);
using PlacedPropNew = OBJECT* (*)(SCENE* scene);
// Creates the folder's props; stops after the first one made when firstOnly is set.
// Answers the last prop made, or null.
OBJECT* LoadPlacedProps(SCENE* scene, const char* objectFolder, const PlacedPropFolder& folder, PlacedPropNew make,
                        PlacedPropCreate create, int32_t firstOnly);

// 1 once the actor's animation has come to rest: held at its first or last frame, or
// ended (a play that was not looped). A missing actor counts as not stopped.
int32_t ActorAnimationStopped(const Actor* actor);
