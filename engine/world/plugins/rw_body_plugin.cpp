// The atomic-to-body link of the physics kit.
#include "engine/world/plugins/rw_body_plugin.h"

#include <cstddef>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/rw_atomic.h"
#include "platform/physics/rwp_body.h"

// RwpAtomicSetBody hands a frame's RwMatrix to the kit by pointer cast, so a difference in layout
// would corrupt poses.
static_assert(sizeof(RwpMatrix) == sizeof(RwMatrix) && offsetof(RwpMatrix, pos) == offsetof(RwMatrix, pos),
              "kit matrices are engine matrices");

namespace {

// Negative until the extension is registered, which the functions below use as their test for
// being attached.
RwInt32 Offset() { return RwAtomicGetPluginOffset(rwPLUGINPHYSICSBODY); }

// Gives the slot itself, so callers can assign through it. The offset must already be known to be
// non-negative.
RwpBody*& BodyAt(const void* atomic, RwInt32 offset) {
    return *reinterpret_cast<RwpBody**>(const_cast<RwUInt8*>(static_cast<const RwUInt8*>(atomic)) + offset);
}

// After a step: the frame's modelling matrix holds the new pose.
void PoseWritten(RwpBody*, void* data) {
    RwFrame* frame = RwAtomicGetFrame(static_cast<RwAtomic*>(data));
    if (frame != nullptr) RwFrameMarkDirty(frame);
}

// The body is going: the atomic forgets it.
void BodyDestroyed(RwpBody* body, void* data) {
    const RwInt32 offset = Offset();
    // The comparison keeps a body that is no longer bound here from clearing the slot of its
    // successor.
    if (offset >= 0 && BodyAt(data, offset) == body) BodyAt(data, offset) = nullptr;
}

// Detaches the body without destroying it. Afterwards it holds neither the atomic as callback data
// nor the frame's matrix.
void Unbind(RwpBody* body) {
    RwpBodySetMatrixCB(body, nullptr, nullptr);
    RwpBodySetDestroyCB(body, nullptr, nullptr);
    RwpBodySetMatrix(body, nullptr);
}

void* Construct(void* atomic, RwInt32 offset, RwInt32) {
    BodyAt(atomic, offset) = nullptr;
    return atomic;
}

// Empties the slot and removes the callbacks before destroying the body, so BodyDestroyed is not
// called back for an atomic that is being torn down.
void* Destruct(void* atomic, RwInt32 offset, RwInt32) {
    RwpBody* body = BodyAt(atomic, offset);
    BodyAt(atomic, offset) = nullptr;
    if (body != nullptr) {
        Unbind(body);
        RwpBodyDestroy(body);
    }
    return atomic;
}

// A body moves one atomic: a copy starts without one.
void* Copy(void* dst, const void*, RwInt32 offset, RwInt32) {
    // Copying the pointer would give the body two owners, and both would destroy it.
    BodyAt(dst, offset) = nullptr;
    return dst;
}

}  // namespace

RwBool RwpBodyPluginAttach(void) {
    if (Offset() >= 0) return FALSE;
    return RwAtomicRegisterPlugin(sizeof(RwpBody*), rwPLUGINPHYSICSBODY, Construct, Destruct, Copy) >= 0;
}

RwBool RwpRagdollPluginAttach(void) { return RwEngineRegisterPlugin(0, rwPLUGINPHYSICSRAGDOLL, nullptr, nullptr) >= 0; }

RwAtomic* RwpAtomicSetBody(RwAtomic* atomic, RwpBody* body) {
    const RwInt32 offset = Offset();
    if (atomic == nullptr || offset < 0) {
        RwErrorRaise(rwPLUGINPHYSICSBODY, rwERRORNULLARG);
        return nullptr;
    }
    RwpBody*& bound = BodyAt(atomic, offset);
    // A replaced body is only unbound, so destroying it falls to the caller. Passing the body
    // already bound skips this step but still runs the rest, which picks up the atomic's current
    // frame matrix.
    if (bound != nullptr && bound != body) Unbind(bound);
    bound = body;
    if (body == nullptr) return atomic;
    RwFrame* frame = RwAtomicGetFrame(atomic);
    // An atomic without a frame leaves the body on a null matrix, the same state Unbind gives it.
    RwpBodySetMatrix(body, frame != nullptr ? reinterpret_cast<RwpMatrix*>(RwFrameGetMatrix(frame)) : nullptr);
    RwpBodySetMatrixCB(body, PoseWritten, atomic);
    RwpBodySetDestroyCB(body, BodyDestroyed, atomic);
    return atomic;
}

RwpBody* RwpAtomicGetBody(const RwAtomic* atomic) {
    const RwInt32 offset = Offset();
    return atomic != nullptr && offset >= 0 ? BodyAt(atomic, offset) : nullptr;
}
