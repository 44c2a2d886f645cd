/*
 * Shares vertex declarations between users that ask for the same element list. Creation searches
 * g_entries for a byte-equal list and adds a reference, or re-creates a released declaration from
 * the stored elements; only a new list adds an entry. Deletion drops one reference but keeps the
 * entry, so its slot and element copy serve the next request.
 */
#include "engine/d3d9/d3d9_vertex_declaration.h"

#include <cstring>

#include "engine/core/rw_memory.h"
#include "engine/d3d9/d3d9_device.h"

namespace {

constexpr RwUInt32 kCacheHint = 0x1040411;
constexpr RwUInt32 kElementsHint = 0x40411;
constexpr RwInt32 kGrowBy = 16;

struct Entry {
    IDirect3DVertexDeclaration9* declaration;  // null while released
    RwUInt32 elementCount;                     // including the end element
    D3DVERTEXELEMENT9* elements;
};

Entry* g_entries = nullptr;
RwInt32 g_count = 0;
RwInt32 g_capacity = 0;

// The list must finish with D3DDECL_END, whose type is D3DDECLTYPE_UNUSED; nothing else stops the
// loop. Position, normal and end give 3.
RwUInt32 CountElements(const D3DVERTEXELEMENT9* elements) {
    RwUInt32 n = 0;
    while (elements[n].Type != D3DDECLTYPE_UNUSED)
        ++n;
    return n + 1;
}

}  // namespace

RwBool RwD3D9CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
    *out = nullptr;
    IDirect3DDevice9* device = RwD3D9Globals.device;
    if (device == nullptr || elements == nullptr) return FALSE;
    const RwUInt32 n = CountElements(elements);
    const size_t bytes = sizeof(D3DVERTEXELEMENT9) * n;

    for (RwInt32 i = 0; i < g_count; ++i) {
        Entry& e = g_entries[i];
        // Element order matters: the same elements in another order form a separate entry.
        if (e.elementCount != n || std::memcmp(e.elements, elements, bytes) != 0) continue;
        if (e.declaration) {
            e.declaration->AddRef();
            *out = e.declaration;
        } else if (SUCCEEDED(device->CreateVertexDeclaration(e.elements, &e.declaration))) {
            *out = e.declaration;
        } else {
            e.declaration = nullptr;
        }
        return *out != nullptr;
    }

    if (g_count == g_capacity) {
        auto* grown =
            static_cast<Entry*>(RwRealloc(g_entries, sizeof(Entry) * (size_t)(g_capacity + kGrowBy), kCacheHint));
        if (grown == nullptr) return FALSE;
        g_entries = grown;
        g_capacity += kGrowBy;
    }
    // Copied because the caller's array may not outlive the call, and allocated before the
    // declaration so that a failure has no device object to undo.
    auto* copy = static_cast<D3DVERTEXELEMENT9*>(RwMalloc(bytes, kElementsHint));
    if (copy == nullptr) return FALSE;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(device->CreateVertexDeclaration(elements, &declaration))) {
        RwFree(copy);
        return FALSE;
    }
    std::memcpy(copy, elements, bytes);
    // The cache holds no reference of its own; the initial one belongs to the caller.
    g_entries[g_count++] = {declaration, n, copy};
    *out = declaration;
    return TRUE;
}

void RwD3D9DeleteVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    if (declaration == nullptr) return;
    for (RwInt32 i = 0; i < g_count; ++i) {
        Entry& e = g_entries[i];
        if (e.declaration != declaration) continue;
        // At zero the object is gone, so the pointer is cleared and the next request for this list
        // creates it anew.
        if (e.declaration->Release() == 0) e.declaration = nullptr;
        return;
    }
}

void RwD3D9VertexDeclarationCacheEmpty(void) {
    for (RwInt32 i = 0; i < g_count; ++i) {
        Entry& e = g_entries[i];
        // Drops references still held by users as well, so their declaration pointers must not be
        // used afterwards.
        if (e.declaration)
            while (e.declaration->Release() != 0) {
            }
        RwFree(e.elements);
    }
    RwFree(g_entries);
    g_entries = nullptr;
    g_count = 0;
    g_capacity = 0;
}
