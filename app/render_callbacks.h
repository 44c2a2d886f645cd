// Deferred drawing of atomics: the sorted list (alpha-blended atomics) and the additive
// list (glowing atomics). A registered atomic's render callback queues it by its squared
// distance to the scene's game camera instead of drawing it; the list's Render operation
// then draws the queue farthest first with the render callback the atomics had before.
#pragma once

struct RwAtomic;
struct RwClump;

// The render callback the first registered atomic had; queued atomics are drawn with it.
typedef RwAtomic* (*AtomicRenderCallBack)(RwAtomic* atomic);
extern AtomicRenderCallBack g_SortedAtomicDefaultCB;
extern AtomicRenderCallBack g_AdditiveAtomicDefaultCB;

// A queued atomic.
struct AtomicQueueNode {
    RwAtomic* atomic;
    float distanceSq;
    AtomicQueueNode* next;
};

// Squared distance from the atomic's world bounding-sphere centre to the game camera of the
// top mode's scene; 0 without such a camera.
float AtomicCameraDistanceSq(RwAtomic* atomic);

// Sorted list: registration, the two render callbacks it installs, the queue, the draw.
void AddSortedAtomic(RwAtomic* atomic);
// Saves the default callback when none is saved yet; then defers (flag non-zero) or draws at once.
void SetSortedAtomicCallback(RwAtomic* atomic, int flag);
RwAtomic* SortedAtomicDeferCB(RwAtomic* atomic);
RwAtomic* SortedAtomicPassCB(RwAtomic* atomic);
void InsertSortedAtomic(AtomicQueueNode* node);
void RenderSortedAtomics();
void ClearSortedAtomics();

// Additive list.
void AddAdditiveClump(RwClump* clump);
RwAtomic* AddAdditiveAtomic(RwAtomic* atomic, void* data);
void AddAdditiveAtomicNode(RwAtomic* atomic);
RwAtomic* AdditiveAtomicDeferCB(RwAtomic* atomic);
void InsertAdditiveAtomic(AtomicQueueNode* node);
void RenderAdditiveAtomics();
void ClearAdditiveAtomics();
