/*
 * Keeps copies of the matrices and lights last given to the Direct3D 9 device and skips the device
 * call when a new value matches its copy. Matrix setters compare against g_transform and then go
 * through Send, which stores the copy and calls SetTransform. The world setter also uses
 * g_worldIsIdentity to skip repeated identities without a comparison. Matrix copies come from a
 * pool that RwD3D9ResetTransformCache creates, so before that call matrices are sent uncached.
 * Lights live in an array that grows to the highest index set.
 */
#include "engine/d3d9/d3d9_transform.h"

#include <cstring>

#include "engine/core/rw_freelist.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_memory.h"
#include "engine/d3d9/d3d9_device.h"

namespace {

constexpr RwUInt32 kTransformStates = 260;
constexpr RwUInt32 kMatrixPoolHint = 0x30411;
constexpr RwUInt32 kLightCacheHint = 0x1030411;

struct CachedLight {
    D3DLIGHT9 light;
    RwInt32 enabled;
};

// Indexed directly by transform state, so a state must be below kTransformStates; D3DTS_WORLD is
// 256 and fits. A null entry means nothing is cached, and RwD3D9GetTransform then reports the
// identity.
D3DMATRIX* g_transform[kTransformStates];
RwFreeList* g_matrixPool = nullptr;
RwBool g_worldIsIdentity = FALSE;
CachedLight* g_lights = nullptr;
RwInt32 g_lightCount = 0;

const D3DMATRIX kIdentity = {
    {{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}}};

IDirect3DDevice9* Device() { return RwD3D9Globals.device; }

// Compares bits, not values: 0.0f and -0.0f count as different, which costs one extra device call,
// while NaNs with the same bits count as equal.
bool SameWords(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

// Copies m into the state's entry (taking one from the pool when empty); false when no entry could be had.
bool Cache(RwUInt32 state, const D3DMATRIX& m) {
    if (g_transform[state] == nullptr) {
        if (g_matrixPool == nullptr) return false;
        g_transform[state] = static_cast<D3DMATRIX*>(RwFreeListAlloc(g_matrixPool, kMatrixPoolHint));
        if (g_transform[state] == nullptr) return false;
    }
    *g_transform[state] = m;
    return true;
}

// Caching is optional here: with no pool or no free entry the matrix still reaches the device, and
// the null entry makes the next call send again.
RwBool Send(RwUInt32 state, const D3DMATRIX& m) {
    if (!Cache(state, m)) g_transform[state] = nullptr;
    return Device() && SUCCEEDED(Device()->SetTransform((D3DTRANSFORMSTATETYPE)state, &m)) ? TRUE : FALSE;
}

void ReturnMatrices() {
    for (D3DMATRIX*& entry : g_transform) {
        if (entry && g_matrixPool) RwFreeListFree(g_matrixPool, entry);
        entry = nullptr;
    }
}

bool FloatsEqual(const float* a, const float* b, int n) { return SameWords(a, b, sizeof(float) * (size_t)n); }

}  // namespace

RwBool RwD3D9SetTransform(RwUInt32 state, const D3DMATRIX* matrix) {
    const D3DMATRIX& m = matrix ? *matrix : kIdentity;
    if (g_transform[state] && SameWords(g_transform[state], &m, sizeof(D3DMATRIX))) return TRUE;
    if (state == D3DTS_WORLD) g_worldIsIdentity = matrix == nullptr ? TRUE : FALSE;
    return Send(state, m);
}

void RwD3D9GetTransform(RwUInt32 state, D3DMATRIX* out) {
    if (out == nullptr) return;
    *out = g_transform[state] ? *g_transform[state] : kIdentity;
}

RwBool RwD3D9SetTransformWorld(const RwMatrix* matrix) {
    // The flag alone decides, and the elements are not read, so code that edits a matrix must keep
    // rwMATRIXIDENTITY in step with its contents.
    if (matrix == nullptr || (matrix->flags & rwMATRIXIDENTITY)) {
        if (g_worldIsIdentity) return TRUE;
        g_worldIsIdentity = TRUE;
        return Send(D3DTS_WORLD, kIdentity);
    }
    // The four vectors become the rows and the fourth column is 0, 0, 0, 1: a pos of (5, 0, 2)
    // gives the last row 5, 0, 2, 1.
    const D3DMATRIX m = {
        {{matrix->right.x, matrix->right.y, matrix->right.z, 0.0f, matrix->up.x, matrix->up.y, matrix->up.z, 0.0f,
          matrix->at.x, matrix->at.y, matrix->at.z, 0.0f, matrix->pos.x, matrix->pos.y, matrix->pos.z, 1.0f}}};
    if (!g_worldIsIdentity && g_transform[D3DTS_WORLD] && SameWords(g_transform[D3DTS_WORLD], &m, sizeof(m)))
        return TRUE;
    g_worldIsIdentity = FALSE;
    return Send(D3DTS_WORLD, m);
}

void RwD3D9ResetTransformCache(void) {
    if (g_matrixPool == nullptr) g_matrixPool = RwFreeListCreate(sizeof(D3DMATRIX), 15, 16, kMatrixPoolHint);
    ReturnMatrices();
    // Stays FALSE although the identity is cached next, so the first identity given to
    // RwD3D9SetTransformWorld after a reset is sent, not skipped.
    g_worldIsIdentity = FALSE;
    Cache(D3DTS_WORLD, kIdentity);
}

void RwD3D9TransformCacheDestroy(void) {
    // Entries must go back before their pool is destroyed.
    ReturnMatrices();
    if (g_matrixPool) RwFreeListDestroy(g_matrixPool);
    g_matrixPool = nullptr;
    g_worldIsIdentity = FALSE;
}

// The light type selects which fields count beyond the diffuse colour: a directional light has no
// position to compare, so moving Position alone leaves two such lights equal.
RwBool RwD3D9LightsEqual(const D3DLIGHT9* a, const D3DLIGHT9* b) {
    if (a->Type != b->Type || !FloatsEqual(&a->Diffuse.r, &b->Diffuse.r, 3)) return FALSE;
    switch (a->Type) {
    case D3DLIGHT_POINT: return FloatsEqual(&a->Position.x, &b->Position.x, 3) && FloatsEqual(&a->Range, &b->Range, 1);
    case D3DLIGHT_SPOT:
        return FloatsEqual(&a->Position.x, &b->Position.x, 3) && FloatsEqual(&a->Direction.x, &b->Direction.x, 3) &&
               FloatsEqual(&a->Range, &b->Range, 1) && FloatsEqual(&a->Theta, &b->Theta, 1) &&
               FloatsEqual(&a->Phi, &b->Phi, 1);
    case D3DLIGHT_DIRECTIONAL: return FloatsEqual(&a->Direction.x, &b->Direction.x, 3);
    default: return TRUE;
    }
}

RwBool RwD3D9SetLight(RwInt32 index, const D3DLIGHT9* light) {
    if (index < 0 || light == nullptr) return FALSE;
    if (index >= g_lightCount) {
        auto* grown =
            static_cast<CachedLight*>(RwRealloc(g_lights, sizeof(CachedLight) * (size_t)(index + 1), kLightCacheHint));
        // The old cache stays valid when it cannot grow; the light is not sent.
        if (grown == nullptr) return FALSE;
        // Zeroes the skipped entries too: setting index 5 with a count of 2 clears entries 2 to 5,
        // so all of them start out disabled.
        std::memset(grown + g_lightCount, 0, sizeof(CachedLight) * (size_t)(index + 1 - g_lightCount));
        g_lights = grown;
        g_lightCount = index + 1;
    } else if (RwD3D9LightsEqual(light, &g_lights[index].light)) {
        return TRUE;
    }
    g_lights[index].light = *light;
    return Device() && SUCCEEDED(Device()->SetLight((DWORD)index, light)) ? TRUE : FALSE;
}

RwBool RwD3D9EnableLight(RwInt32 index, RwBool enable) {
    // A light that was never cached has nothing to switch, and this counts as success; set a light
    // before enabling it.
    if (index < 0 || index >= g_lightCount) return TRUE;
    const RwInt32 on = enable ? 1 : 0;
    if (g_lights[index].enabled == on) return TRUE;
    g_lights[index].enabled = on;
    return Device() && SUCCEEDED(Device()->LightEnable((DWORD)index, on)) ? TRUE : FALSE;
}

void RwD3D9LightCacheEmpty(void) {
    RwFree(g_lights);
    g_lights = nullptr;
    g_lightCount = 0;
}

RwBool RwD3D9LightCacheRestore(void) {
    RwBool ok = TRUE;
    for (RwInt32 i = 0; i < g_lightCount && Device(); ++i) {
        Device()->SetLight((DWORD)i, &g_lights[i].light);
        ok = SUCCEEDED(Device()->LightEnable((DWORD)i, g_lights[i].enabled)) ? TRUE : FALSE;
    }
    return ok;
}

RwInt32 RwD3D9LightCacheCount(void) { return g_lightCount; }
