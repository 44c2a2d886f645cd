/*
 * Draws registered atomics late, in depth order, through two separate lists. Registering swaps an
 * atomic's render callback, so that when the engine renders it a node holding its squared camera
 * distance goes into the list's queue. The matching render function later pops that queue from the
 * farthest node on, draws with the list's saved default callback and frees each node. The sorted
 * list queues only while g_SceneRenderActive is set, whereas the additive list queues whenever a
 * registered atomic is rendered. Clearing a list frees its nodes but leaves the atomics' callbacks
 * as they are.
 */
#include "app/render_callbacks.h"

#include <cstdint>

#include <new>

#include "app/game_link.h"
#include "app/interaction_mode.h"
#include "app/manager.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_device.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_v3d.h"
#include "engine/plugins/particles/rw_particles.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_clump.h"

// One saved callback serves a whole list. It is taken from the first atomic and kept from then on,
// as clearing a list does not reset it.
AtomicRenderCallBack g_SortedAtomicDefaultCB = nullptr;
AtomicRenderCallBack g_AdditiveAtomicDefaultCB = nullptr;

namespace {

// Engine render states and values the passes set.
constexpr int kStateZWrite = 8;
constexpr int kStateSrcBlend = 10;
constexpr int kStateDestBlend = 11;
constexpr int kStateVertexAlpha = 12;
constexpr unsigned kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;

struct RegistrationNode {
    RwAtomic* atomic;
    RegistrationNode* next;
};

// One list: its registrations (newest first) and its queue (farthest first).
struct AtomicList {
    RegistrationNode* registered = nullptr;
    int count = 0;
    AtomicQueueNode* queue = nullptr;
};

AtomicList g_sorted;
AtomicList g_additive;

// The value travels inside the pointer argument itself, not as an address. A device without a
// state setter makes this a no-op.
void SetRenderState(int state, unsigned value) {
    if (RwEngineInstance->dOpenDevice.fpRenderStateSet != nullptr)
        RwEngineInstance->dOpenDevice.fpRenderStateSet((RwRenderState)state,
                                                       reinterpret_cast<void*>(static_cast<uintptr_t>(value)));
}

bool Registered(const AtomicList& list, const RwAtomic* atomic) {
    for (const RegistrationNode* n = list.registered; n != nullptr; n = n->next)
        if (n->atomic == atomic) return true;
    return false;
}

// Does not look for duplicates: an atomic added twice gets two registrations, yet is still queued
// once per render call because Registered stops at the first match.
void Register(AtomicList& list, RwAtomic* atomic) {
    auto* node = new (std::nothrow) RegistrationNode{atomic, list.registered};
    if (node == nullptr) return;  // the atomic stays unregistered
    list.registered = node;
    ++list.count;
}

void Clear(AtomicList& list) {
    while (list.registered != nullptr) {
        RegistrationNode* next = list.registered->next;
        delete list.registered;
        list.registered = next;
    }
    // Only the pointer is dropped here, so callers must have freed the queued nodes first.
    list.queue = nullptr;
    list.count = 0;
}

// Farthest first; among equal distances the newer node goes first.
void Insert(AtomicList& list, AtomicQueueNode* node) {
    node->next = nullptr;
    if (list.queue == nullptr || list.queue->distanceSq <= node->distanceSq) {
        node->next = list.queue;
        list.queue = node;
        return;
    }
    // With 90, 40, 10 queued, a new 40 stops at 90 and lands before the old 40, while a 5 walks on
    // to 10 and is appended.
    for (AtomicQueueNode* at = list.queue;; at = at->next) {
        if (at->next == nullptr || (node->distanceSq < at->distanceSq && node->distanceSq >= at->next->distanceSq)) {
            node->next = at->next;
            at->next = node;
            return;
        }
    }
}

// A node for the atomic at its camera distance; null when none could be made.
AtomicQueueNode* NewQueueNode(RwAtomic* atomic) {
    return new (std::nothrow) AtomicQueueNode{atomic, AtomicCameraDistanceSq(atomic), nullptr};
}

// Atomics that carry particle emitters are drawn without depth writes, so their overlapping
// quads blend instead of cutting holes in each other. Only an engine that attached the
// particle plugin gives atomics room for emitters; without it there is nothing to ask.
bool HasEmitters(RwAtomic* atomic) {
    return RwAtomicGetPluginOffset(rwID_PARTICLESTANDARDPLUGIN) >= 0 && RwParticleAtomicHasEmitters(atomic);
}

}  // namespace

float AtomicCameraDistanceSq(RwAtomic* atomic) {
    // Interpolation can leave the bounding sphere out of date, so it is refreshed before its
    // centre is read.
    if (atomic->interpolator.flags & rwINTERPOLATORDIRTYSPHERE) RwAtomicInterpolateBoundingSphere(atomic);
    RwFrame* frame = RwAtomicGetFrame(atomic);
    InteractionMode* top = g_Manager != nullptr ? g_Manager->TopMode() : nullptr;
    SceneLink* scene = top != nullptr ? GameLinkScene(top->scene) : nullptr;
    RwFrame* cameraFrame = scene != nullptr && scene->camera != nullptr ? RwCameraGetFrame(scene->camera) : nullptr;
    // Zero is the smallest possible distance, so such an atomic is drawn after those farther away.
    // Without a camera every atomic gets zero, and the queue then runs from the newest node to the
    // oldest.
    if (frame == nullptr || cameraFrame == nullptr) return 0.0f;
    RwV3d centre;
    RwV3dTransformPoints(&centre, &atomic->boundingSphere.center, 1, RwFrameGetWorldMatrix(frame));
    const RwV3d& eye = RwFrameGetWorldMatrix(cameraFrame)->pos;
    // The square root is left out because squares sort the same way: an offset of 3, 4, 12 gives 9
    // + 16 + 144 = 169, standing for 13.
    const float dx = centre.x - eye.x, dy = centre.y - eye.y, dz = centre.z - eye.z;
    return dx * dx + dy * dy + dz * dz;
}

void AddSortedAtomic(RwAtomic* atomic) {
    const int before = g_sorted.count;
    Register(g_sorted, atomic);
    // An unchanged count means the registration found no memory. The atomic then keeps its own
    // callback and is drawn as before.
    if (g_sorted.count == before) return;
    SetSortedAtomicCallback(atomic, 1);
}

void SetSortedAtomicCallback(RwAtomic* atomic, int flag) {
    // Must be read before the swap below; afterwards it would return one of this list's own
    // callbacks, which would then call itself without end.
    if (g_SortedAtomicDefaultCB == nullptr) g_SortedAtomicDefaultCB = RwAtomicGetRenderCallBack(atomic);
    RwAtomicSetRenderCallBack(atomic, flag ? SortedAtomicDeferCB : SortedAtomicPassCB);
}

RwAtomic* SortedAtomicDeferCB(RwAtomic* atomic) {
    // Outside the scene's main pass, or unregistered, or without memory to queue: drawn now.
    AtomicQueueNode* node = Registered(g_sorted, atomic) && g_SceneRenderActive ? NewQueueNode(atomic) : nullptr;
    if (node) {
        // The queue owns the node from here on, until RenderSortedAtomics or ClearSortedAtomics
        // deletes it.
        InsertSortedAtomic(node);
    } else {
        g_SortedAtomicDefaultCB(atomic);
    }
    return atomic;
}

// Keeps an atomic registered but out of the queue, until SetSortedAtomicCallback is called with a
// non-zero flag.
RwAtomic* SortedAtomicPassCB(RwAtomic* atomic) { return g_SortedAtomicDefaultCB(atomic); }

void InsertSortedAtomic(AtomicQueueNode* node) { Insert(g_sorted, node); }

void RenderSortedAtomics() {
    while (AtomicQueueNode* node = g_sorted.queue) {
        g_sorted.queue = node->next;
        if (HasEmitters(node->atomic)) {
            SetRenderState(kStateZWrite, 0);
            SetRenderState(kStateVertexAlpha, 1);
            g_SortedAtomicDefaultCB(node->atomic);
            // Fixed values go back, not the ones found earlier, so the next atomic without
            // emitters is drawn with depth writes on and vertex alpha off.
            SetRenderState(kStateZWrite, 1);
            SetRenderState(kStateVertexAlpha, 0);
        } else {
            g_SortedAtomicDefaultCB(node->atomic);
        }
        delete node;
    }
}

void ClearSortedAtomics() {
    // Nodes queued but not yet drawn are freed here, since Clear would merely forget them.
    while (AtomicQueueNode* node = g_sorted.queue) {
        g_sorted.queue = node->next;
        delete node;
    }
    Clear(g_sorted);
}

void AddAdditiveClump(RwClump* clump) { RwClumpForAllAtomics(clump, AddAdditiveAtomic, nullptr); }

// Returning the atomic, never null, lets the clump walk go on to the next one.
RwAtomic* AddAdditiveAtomic(RwAtomic* atomic, void*) {
    if (g_AdditiveAtomicDefaultCB == nullptr) g_AdditiveAtomicDefaultCB = RwAtomicGetRenderCallBack(atomic);
    AddAdditiveAtomicNode(atomic);
    RwAtomicSetRenderCallBack(atomic, AdditiveAtomicDeferCB);
    return atomic;
}

void AddAdditiveAtomicNode(RwAtomic* atomic) { Register(g_additive, atomic); }

RwAtomic* AdditiveAtomicDeferCB(RwAtomic* atomic) {
    // Never drawn here; an unregistered atomic with this callback is not drawn at all.
    if (!Registered(g_additive, atomic)) return atomic;
    // Only when no node can be allocated is the atomic drawn right here, under whatever blend
    // states are current.
    if (AtomicQueueNode* node = NewQueueNode(atomic)) {
        InsertAdditiveAtomic(node);
    } else {
        g_AdditiveAtomicDefaultCB(atomic);
    }
    return atomic;
}

void InsertAdditiveAtomic(AtomicQueueNode* node) { Insert(g_additive, node); }

void RenderAdditiveAtomics() {
    // The result is source + destination * source alpha. A source of 0.5 with alpha 0.25 over 0.8
    // gives 0.5 + 0.2 = 0.7, so a higher alpha keeps more of the background.
    SetRenderState(kStateSrcBlend, kBlendOne);
    SetRenderState(kStateDestBlend, kBlendSrcAlpha);
    SetRenderState(kStateVertexAlpha, 1);
    while (AtomicQueueNode* node = g_additive.queue) {
        g_additive.queue = node->next;
        g_AdditiveAtomicDefaultCB(node->atomic);
        delete node;
    }
    SetRenderState(kStateVertexAlpha, 0);
    // Leaves ordinary alpha blending set for whatever is drawn next, even when the queue was
    // empty.
    SetRenderState(kStateSrcBlend, kBlendSrcAlpha);
    SetRenderState(kStateDestBlend, kBlendInvSrcAlpha);
}

void ClearAdditiveAtomics() {
    while (AtomicQueueNode* node = g_additive.queue) {
        g_additive.queue = node->next;
        delete node;
    }
    Clear(g_additive);
}
