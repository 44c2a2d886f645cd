#include "engine/core/rw_object.h"

#include "engine/core/rw_frame.h"

RwObjectHasFrame* RwObjectHasFrameSetFrame(void* object, RwFrame* frame) {
    auto* owner = static_cast<RwObjectHasFrame*>(object);
    if (owner->object.parent != nullptr && rwLLLinkAttached(&owner->lFrame)) rwLinkListRemoveLLLink(&owner->lFrame);
    owner->object.parent = frame;
    rwLLLinkInitialize(&owner->lFrame);
    if (frame != nullptr) {
        // The new frame is marked dirty so the object's sync callback runs at the
        // next synchronisation; the old frame is left as it is.
        rwLinkListAddLLLink(&frame->objectList, &owner->lFrame);
        RwFrameMarkDirty(frame);
    }
    return owner;
}

RwObjectHasFrame* RwObjectHasFrameReleaseFrame(void* object) {
    auto* owner = static_cast<RwObjectHasFrame*>(object);
    if (owner->object.parent != nullptr && rwLLLinkAttached(&owner->lFrame)) {
        rwLinkListRemoveLLLink(&owner->lFrame);
        rwLLLinkInitialize(&owner->lFrame);
    }
    return owner;
}
