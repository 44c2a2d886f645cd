// The reference count the layer's COM-style objects share: AddRef and Release over a
// count that starts at 1 for the creator, the object deleting itself when Release takes
// the count to zero. For other platform components; QueryInterface stays with each
// object, which knows its own interfaces.
#pragma once

#include <atomic>

#include "platform/win32/win32_types.h"

// Interfaces are the COM-style interfaces the object implements (each derives from
// IUnknown, whose destructor is virtual, so deleting through this class runs the
// object's own destructor).
template <class... Interfaces>
class RefCounted : public Interfaces... {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};
};
