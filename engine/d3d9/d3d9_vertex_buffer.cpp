/*
 * Hands out Direct3D 9 vertex memory in two ways. Static requests are cut first-fit from the free
 * ranges kept per stride, and freed stretches are merged back into those lists. Dynamic buffers
 * are tracked by records that remember the owner's pointer, so a buffer can be released before a
 * device reset and put back into that pointer afterwards. The shared dynamic buffers are built on
 * these records and filled by RwD3D9DynamicVertexBufferLock. RwD3D9VertexBufferManagerOpen must
 * run first, since it creates the pools behind every list, and a reset needs
 * RwD3D9DynamicVertexBufferRelease before it and RwD3D9DynamicVertexBufferRestore after it.
 */
#include "engine/d3d9/d3d9_vertex_buffer.h"

#include <initializer_list>

#include "engine/core/rw_freelist.h"
#include "engine/d3d9/d3d9_device.h"

namespace {

constexpr RwUInt32 kPoolHint = 0x40411;
constexpr RwUInt32 kStaticHint = 0x30411;
constexpr RwUInt32 kDynamicHint = 0x40411;
constexpr DWORD kDynamicUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
constexpr DWORD kDiscardLock = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
constexpr DWORD kAppendLock = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;

// A free stretch of a static buffer, in bytes. Stretches in use have no record, so the caller must
// hand back the same stride, size, buffer and offset it was given.
struct Range {
    RwUInt32 offset;
    RwUInt32 size;
    IDirect3DVertexBuffer9* buffer;
    Range* next;
    Range* prev;
};

// Holds the reference to a static buffer. Ranges only borrow the pointer, so a fully used buffer,
// which has no range left, can still be released at close.
struct BufferEntry {
    IDirect3DVertexBuffer9* buffer;
    BufferEntry* next;
};

struct Stride {
    RwUInt32 stride;
    Range* ranges;
    BufferEntry* buffers;
    Stride* next;
};

// One dynamic buffer. An idle record (inUse 0) keeps its buffer for reuse. While in use, owner is
// the address of the user's pointer and is written on release and restore, so that address must
// stay valid until the buffer is destroyed.
struct DynamicRecord {
    RwUInt32 size;
    RwUInt32 inUse;
    IDirect3DVertexBuffer9* buffer;
    IDirect3DVertexBuffer9** owner;
    DynamicRecord* next;
};

RwFreeList* g_stridePool = nullptr;
RwFreeList* g_rangePool = nullptr;
RwFreeList* g_bufferPool = nullptr;
RwFreeList* g_dynamicPool = nullptr;
Stride* g_strides = nullptr;
DynamicRecord* g_dynamic = nullptr;

RwInt32 g_current = 0;
// Bytes filled so far in each shared buffer; the next append starts here, rounded up to the new
// stride.
RwUInt32 g_used[rwD3D9SHAREDDYNAMICBUFFERS];
RwUInt32 g_size[rwD3D9SHAREDDYNAMICBUFFERS];
IDirect3DVertexBuffer9* g_shared[rwD3D9SHAREDDYNAMICBUFFERS];

IDirect3DDevice9* Device() { return RwD3D9Globals.device; }
bool HardwareTnL() { return (RwD3D9Globals.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0; }
// Default-pool buffers have to be released before a device reset, while system-memory ones survive
// it; this is why release and restore test HardwareTnL too.
D3DPOOL DynamicPool() { return HardwareTnL() ? D3DPOOL_DEFAULT : D3DPOOL_SYSTEMMEM; }

Stride* FindStride(RwUInt32 stride) {
    for (Stride* s = g_strides; s; s = s->next)
        if (s->stride == stride) return s;
    return nullptr;
}

void PushRange(Stride* s, Range* r) {
    r->prev = nullptr;
    r->next = s->ranges;
    if (s->ranges) s->ranges->prev = r;
    s->ranges = r;
}

// Also returns r to the pool, so r must not be used after this call.
void UnlinkRange(Stride* s, Range* r) {
    if (r->prev)
        r->prev->next = r->next;
    else
        s->ranges = r->next;
    if (r->next) r->next->prev = r->prev;
    RwFreeListFree(g_rangePool, r);
}

// A free range of the same buffer that touches [offset, offset + size), other than skip.
Range* FindNeighbour(Stride* s, IDirect3DVertexBuffer9* buffer, RwUInt32 offset, RwUInt32 size, Range* skip) {
    for (Range* r = s->ranges; r; r = r->next)
        if (r != skip && r->buffer == buffer && (r->offset + r->size == offset || offset + size == r->offset)) return r;
    return nullptr;
}

DynamicRecord* RecordOf(IDirect3DVertexBuffer9* buffer) {
    for (DynamicRecord* d = g_dynamic; d; d = d->next)
        if (d->buffer == buffer) return d;
    return nullptr;
}

// Detaches the shared slots from their records but keeps the Direct3D buffers. It finds the
// records by buffer pointer, so it must run before those buffers are released and their pointers
// cleared.
void EmptySharedSlots() {
    g_current = 0;
    for (RwInt32 i = 0; i < rwD3D9SHAREDDYNAMICBUFFERS; ++i) {
        if (g_shared[i]) {
            if (DynamicRecord* d = RecordOf(g_shared[i])) {
                d->inUse = 0;
                d->owner = nullptr;
            }
        }
        g_used[i] = 0;
        g_size[i] = 0;
        g_shared[i] = nullptr;
    }
}

// Leaves inUse and owner untouched, which is how RwD3D9DynamicVertexBufferRestore knows which
// buffers to re-create and where to store them.
void ReleaseDynamicBuffer(DynamicRecord* d) {
    if (d->buffer) d->buffer->Release();
    d->buffer = nullptr;
    if (d->owner) *d->owner = nullptr;
}

bool Fits(RwInt32 index, RwUInt32 bytes, RwUInt32 stride, RwUInt32* start) {
    const RwUInt32 used = g_used[index];
    // Rounds up to a whole vertex so the start can be expressed as a base index: with 100 bytes
    // used and a stride of 32, the start is 128, which is vertex 4.
    const RwUInt32 aligned = stride ? (used + stride - 1) / stride * stride : used;
    if (aligned + bytes > g_size[index]) return false;
    *start = aligned;
    return true;
}

}  // namespace

RwBool RwD3D9CreateVertexBuffer(RwUInt32 stride, RwUInt32 size, IDirect3DVertexBuffer9** buffer, RwUInt32* offset) {
    if (g_stridePool == nullptr || Device() == nullptr || stride == 0) return FALSE;
    Stride* s = FindStride(stride);
    if (s == nullptr) {
        s = static_cast<Stride*>(RwFreeListAlloc(g_stridePool, kStaticHint));
        if (s == nullptr) return FALSE;
        *s = {stride, nullptr, nullptr, g_strides};
        g_strides = s;
    }
    // First fit: takes the first range that is large enough, not the tightest one.
    Range* r = s->ranges;
    while (r && r->size < size)
        r = r->next;
    if (r == nullptr) {
        r = static_cast<Range*>(RwFreeListAlloc(g_rangePool, kStaticHint));
        BufferEntry* entry = static_cast<BufferEntry*>(RwFreeListAlloc(g_bufferPool, kStaticHint));
        // Rounds the standard size up to whole vertices: for a stride of 24, 131072 becomes 5462 *
        // 24 = 131088. A larger request gets a buffer of exactly its own size.
        const RwUInt32 standard = (rwD3D9STATICVERTEXBUFFERSIZE + stride - 1) / stride * stride;
        const RwUInt32 bytes = size > standard ? size : standard;
        IDirect3DVertexBuffer9* vb = nullptr;
        if (r == nullptr || entry == nullptr ||
            FAILED(Device()->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr))) {
            // Either allocation may have succeeded, so each is given back on its own; no list has
            // been touched yet.
            if (r) RwFreeListFree(g_rangePool, r);
            if (entry) RwFreeListFree(g_bufferPool, entry);
            return FALSE;
        }
        *r = {0, bytes, vb, nullptr, nullptr};
        PushRange(s, r);
        *entry = {vb, s->buffers};
        s->buffers = entry;
    }
    *buffer = r->buffer;
    *offset = r->offset;
    // Cuts the request from the front of the range. Offsets remain multiples of the stride as long
    // as sizes are, which lets callers turn them into vertex numbers.
    r->offset += size;
    r->size -= size;
    if (r->size == 0) UnlinkRange(s, r);
    return TRUE;
}

void RwD3D9DestroyVertexBuffer(RwUInt32 stride, RwUInt32 size, IDirect3DVertexBuffer9* buffer, RwUInt32 offset) {
    Stride* s = FindStride(stride);
    if (s == nullptr) return;
    // Merging works on touching ends. With [0, 100) and [200, 300) free, returning [100, 200)
    // first extends one of them, say to [100, 300), and the loop below then joins it with [0, 100)
    // into [0, 300).
    Range* grown = FindNeighbour(s, buffer, offset, size, nullptr);
    if (grown == nullptr) {
        Range* r = static_cast<Range*>(RwFreeListAlloc(g_rangePool, kStaticHint));
        if (r == nullptr) return;  // the stretch stays unused until the manager closes
        *r = {offset, size, buffer, nullptr, nullptr};
        PushRange(s, r);
        return;
    }
    // The free range begins where the returned stretch ends, so its start moves down; otherwise it
    // lies before the stretch and only its size grows.
    if (grown->offset == offset + size) grown->offset = offset;
    grown->size += size;
    // Fold the grown range into any neighbour it now touches.
    while (Range* other = FindNeighbour(s, buffer, grown->offset, grown->size, grown)) {
        if (grown->offset < other->offset) other->offset = grown->offset;
        other->size += grown->size;
        UnlinkRange(s, grown);
        grown = other;
    }
}

// Prefers an idle buffer of exactly the requested size. Failing that, it re-creates the largest
// idle record's buffer at the new size, and adds a record only when none is idle, so the list
// grows no longer than the peak number in use.
RwBool RwD3D9CreateDynamicVertexBuffer(RwUInt32 size, IDirect3DVertexBuffer9** slot) {
    if (g_dynamicPool == nullptr || Device() == nullptr) return FALSE;
    DynamicRecord* largest = nullptr;
    for (DynamicRecord* d = g_dynamic; d; d = d->next) {
        if (d->inUse) continue;
        if (d->size == size && d->buffer) {
            d->inUse = 1;
            d->owner = slot;
            *slot = d->buffer;
            return TRUE;
        }
        if (largest == nullptr || d->size > largest->size) largest = d;
    }
    DynamicRecord* record = largest;
    if (record) {
        if (record->buffer) record->buffer->Release();
        record->buffer = nullptr;
    } else {
        record = static_cast<DynamicRecord*>(RwFreeListAlloc(g_dynamicPool, kDynamicHint));
        if (record == nullptr) return FALSE;
        *record = {0, 0, nullptr, nullptr, g_dynamic};
        g_dynamic = record;
    }
    record->size = size;
    record->owner = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    if (FAILED(Device()->CreateVertexBuffer(size, kDynamicUsage, 0, DynamicPool(), &vb, nullptr))) {
        // The record stays in the list, idle and without a buffer, for a later request to take
        // over.
        record->inUse = 0;
        return FALSE;
    }
    record->inUse = 1;
    record->buffer = vb;
    record->owner = slot;
    *slot = vb;
    return TRUE;
}

// Only marks the record idle; the buffer itself lives on for the next request of its size. The
// caller's pointer is not cleared.
void RwD3D9DestroyDynamicVertexBuffer(IDirect3DVertexBuffer9* buffer) {
    if (buffer == nullptr) return;
    if (DynamicRecord* d = RecordOf(buffer)) {
        d->inUse = 0;
        d->owner = nullptr;
    }
}

RwBool RwD3D9CreateSharedDynamicVertexBuffers(void) {
    g_current = 0;
    const RwInt32 count = HardwareTnL() ? rwD3D9SHAREDDYNAMICBUFFERS : 1;
    for (RwInt32 i = 0; i < rwD3D9SHAREDDYNAMICBUFFERS; ++i) {
        g_used[i] = 0;
        // Without hardware transform only the first slot is given a size and a buffer; the others
        // start at zero.
        g_size[i] = i < count ? rwD3D9SHAREDDYNAMICBUFFERSIZE : 0;
        g_shared[i] = nullptr;
    }
    for (RwInt32 i = 0; i < count; ++i)
        if (!RwD3D9CreateDynamicVertexBuffer(rwD3D9SHAREDDYNAMICBUFFERSIZE, &g_shared[i])) return FALSE;
    return TRUE;
}

RwBool RwD3D9DynamicVertexBufferLock(RwUInt32 stride, RwUInt32 count, IDirect3DVertexBuffer9** buffer, void** data,
                                     RwUInt32* baseIndex) {
    const RwUInt32 bytes = stride * count;
    RwUInt32 start = 0;
    // Tries the current buffer, then the others. When all are too full, it moves to the next one
    // and starts again at 0, which discards the old contents. Without hardware transform, start
    // stays 0 and each lock discards.
    if (HardwareTnL()) {
        if (!Fits(g_current, bytes, stride, &start)) {
            bool found = false;
            for (RwInt32 i = 0; i < rwD3D9SHAREDDYNAMICBUFFERS && !found; ++i) {
                if (Fits(i, bytes, stride, &start)) {
                    g_current = i;
                    found = true;
                }
            }
            if (!found) {
                g_current = (g_current + 1) % rwD3D9SHAREDDYNAMICBUFFERS;
                start = 0;
            }
        }
    }
    const RwInt32 index = g_current;
    // Replaces a buffer that is too small for the request, or creates a missing one. The size only
    // ever grows here, so an oversized request leaves a larger slot behind.
    if (bytes > g_size[index] || g_shared[index] == nullptr) {
        if (g_shared[index]) RwD3D9DestroyDynamicVertexBuffer(g_shared[index]);
        if (bytes > g_size[index]) g_size[index] = bytes;
        g_shared[index] = nullptr;
        // On failure the slot stays null, the lock below reports D3DERR_INVALIDCALL, and the next
        // lock of this slot tries again.
        RwD3D9CreateDynamicVertexBuffer(g_size[index], &g_shared[index]);
        start = 0;
    }
    IDirect3DVertexBuffer9* vb = g_shared[index];
    *buffer = vb;
    HRESULT hr;
    // A discard lock lets the driver supply fresh memory instead of waiting for the GPU. An append
    // uses no-overwrite, a promise not to touch data already written, which holds because start is
    // never below the used count.
    if (start == 0) {
        g_used[index] = bytes;
        *baseIndex = 0;
        hr = vb ? vb->Lock(0, bytes, data, kDiscardLock) : D3DERR_INVALIDCALL;
    } else {
        g_used[index] = start + bytes;
        *baseIndex = start / stride;
        hr = vb ? vb->Lock(start, bytes, data, kAppendLock) : D3DERR_INVALIDCALL;
    }
    return SUCCEEDED(hr) ? TRUE : FALSE;
}

RwBool RwD3D9DynamicVertexBufferUnlock(IDirect3DVertexBuffer9* buffer) {
    return buffer && SUCCEEDED(buffer->Unlock()) ? TRUE : FALSE;
}

// With the used counts at zero, the first lock of each buffer in the new frame discards it.
void RwD3D9DynamicVertexBufferNewFrame(void) {
    for (RwUInt32& used : g_used)
        used = 0;
    g_current = (g_current + 1) % rwD3D9SHAREDDYNAMICBUFFERS;
}

void RwD3D9DynamicVertexBufferRelease(void) {
    // The shared records become idle first, so restore does not re-create them in its loop; they
    // are rebuilt by RwD3D9CreateSharedDynamicVertexBuffers.
    EmptySharedSlots();
    if (!HardwareTnL()) return;
    for (DynamicRecord* d = g_dynamic; d; d = d->next)
        ReleaseDynamicBuffer(d);
}

RwBool RwD3D9DynamicVertexBufferRestore(void) {
    if (HardwareTnL()) {
        for (DynamicRecord* d = g_dynamic; d; d = d->next) {
            // Skips idle records and those that already have a buffer, so a call after a failed
            // one carries on where it stopped.
            if (d->buffer || !d->inUse) continue;
            IDirect3DVertexBuffer9* vb = nullptr;
            if (Device() == nullptr ||
                FAILED(Device()->CreateVertexBuffer(d->size, kDynamicUsage, 0, D3DPOOL_DEFAULT, &vb, nullptr)))
                return FALSE;
            d->buffer = vb;
            if (d->owner) *d->owner = vb;
        }
    }
    return RwD3D9CreateSharedDynamicVertexBuffers();
}

RwBool RwD3D9VertexBufferManagerOpen(void) {
    RwD3D9VertexBufferManagerClose();
    g_stridePool = RwFreeListCreate(sizeof(Stride), 16, 0, kPoolHint);
    g_rangePool = RwFreeListCreate(sizeof(Range), 100, 0, kPoolHint);
    g_bufferPool = RwFreeListCreate(sizeof(BufferEntry), 100, 0, kPoolHint);
    g_dynamicPool = RwFreeListCreate(sizeof(DynamicRecord), 42, 0, kPoolHint);
    // A failure here is not passed on; RwD3D9DynamicVertexBufferLock creates a missing buffer when
    // it is needed.
    RwD3D9CreateSharedDynamicVertexBuffers();
    return TRUE;
}

void RwD3D9VertexBufferManagerClose(void) {
    // Must come before the records are freed, as it looks them up through g_dynamic.
    EmptySharedSlots();
    while (g_dynamic) {
        DynamicRecord* d = g_dynamic;
        g_dynamic = d->next;
        ReleaseDynamicBuffer(d);
        RwFreeListFree(g_dynamicPool, d);
    }
    if (g_dynamicPool) RwFreeListDestroy(g_dynamicPool);
    g_dynamicPool = nullptr;
    while (g_strides) {
        Stride* s = g_strides;
        g_strides = s->next;
        // Ranges, buffer entries and strides all return to their pools before the pools are
        // destroyed below.
        while (s->ranges)
            UnlinkRange(s, s->ranges);
        while (s->buffers) {
            BufferEntry* e = s->buffers;
            s->buffers = e->next;
            if (e->buffer) e->buffer->Release();
            RwFreeListFree(g_bufferPool, e);
        }
        RwFreeListFree(g_stridePool, s);
    }
    for (RwFreeList** pool : {&g_stridePool, &g_rangePool, &g_bufferPool}) {
        if (*pool) RwFreeListDestroy(*pool);
        *pool = nullptr;
    }
}

void RwD3D9GetSharedDynamicBufferInfo(RwD3D9SharedDynamicBufferInfo* info) {
    info->current = g_current;
    for (RwInt32 i = 0; i < rwD3D9SHAREDDYNAMICBUFFERS; ++i) {
        info->used[i] = g_used[i];
        info->size[i] = g_size[i];
        info->buffer[i] = g_shared[i];
    }
}

RwInt32 RwD3D9VertexBufferFreeRangeCount(RwUInt32 stride) {
    const Stride* s = FindStride(stride);
    RwInt32 n = 0;
    for (const Range* r = s ? s->ranges : nullptr; r; r = r->next)
        ++n;
    return n;
}
