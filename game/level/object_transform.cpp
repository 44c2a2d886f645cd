#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "game/level/object.h"
#include "platform/physics/rwp_body.h"

void OBJECT::SetTransform(const RwMatrix* matrix) {
    if (!matrix || !frame) return;
    // The body is bound to the frame's matrix: the kit takes the new pose before its next
    // step.
    *RwFrameGetMatrix(frame) = *matrix;
    RwMatrixUpdate(RwFrameGetMatrix(frame));
    RwFrameMarkDirty(frame);
    if (body) {
        body->linearVelocity = {0.0f, 0.0f, 0.0f};
        body->angularVelocity = {0.0f, 0.0f, 0.0f};
        RwpBodyUpdateBounds(body);
    }
}
