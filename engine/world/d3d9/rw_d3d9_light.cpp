/*
 * Maps engine lights to numbered device lights and enables them for each object drawn. A set-up
 * call gives the light an index on first use, fills a shared D3DLIGHT9 template, sends it to the
 * device and queues the index in the current list. RwD3D9EnableLights then compares that queue
 * with the list enabled before it, switches only what differs and makes the queue the new previous
 * list. The walks at the end find the local lights near an atomic or sector and pass them to a
 * callback. All of it shares g_lights, so the plugin must be attached and RwD3D9LightsOpen called
 * before lights are set up.
 */
#include "engine/world/d3d9/rw_d3d9_light.h"

#include <cstring>
#include <utility>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/core/rw_memory.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"

namespace {

constexpr RwUInt32 kMemoryHint = 0x103050Du;
// Entries added at a time when a list is full.
constexpr RwUInt32 kStackGrowth = 256;
constexpr RwUInt32 kListGrowth = 8;

// A growable array that owns its storage. Setting count to 0 keeps the storage for reuse, while
// Free gives it up.
struct IndexList {
    RwInt32* indices;
    RwUInt32 count;
    RwUInt32 capacity;
};

struct LightState {
    // Byte offset of the extension inside a light, negative until the plugin is attached.
    RwInt32 offset = -1;
    IndexList freeStack = {};
    // The lowest index not handed out yet: every index held by a light or waiting on the free
    // stack is below it.
    RwInt32 nextIndex = 0;
    // Indices set up since the last enabling call, in the order they were set up.
    IndexList current = {};
    // Indices the last enabling call left switched on.
    IndexList previous = {};
    RwUInt32 maxLights = 0xFFFFFFFFu;
    // Templates reused from light to light, so a field that a set-up function does not write keeps
    // its earlier value.
    D3DLIGHT9 directional = {};
    D3DLIGHT9 local = {};
};

LightState g_lights;

// Appends an index, enlarging the storage by growth entries when full: with a growth of 8, the
// ninth push takes capacity from 8 to 16. On failure the list is unchanged, because the new
// pointer is stored only after the null test.
bool Push(IndexList& list, RwInt32 index, RwUInt32 growth) {
    if (list.count == list.capacity) {
        const RwUInt32 capacity = list.capacity + growth;
        auto* grown = static_cast<RwInt32*>(RwRealloc(list.indices, sizeof(RwInt32) * capacity, kMemoryHint));
        if (grown == nullptr) return false;
        list.indices = grown;
        list.capacity = capacity;
    }
    list.indices[list.count++] = index;
    return true;
}

void Free(IndexList& list) {
    if (list.indices != nullptr) RwFree(list.indices);
    list = {};
}

RwD3D9LightExtension* Extension(void* light, RwInt32 offset) {
    return reinterpret_cast<RwD3D9LightExtension*>(static_cast<RwUInt8*>(light) + offset);
}

void* Construct(void* light, RwInt32 offset, RwInt32) {
    *Extension(light, offset) = {-1, 1.0f, 0.0f, 5.0f};
    return light;
}

// A light's index goes back to the free stack; when that would leave every
// index handed out free, the stack is dropped and numbering starts again.
void* Destruct(void* light, RwInt32 offset, RwInt32) {
    RwD3D9LightExtension* ext = Extension(light, offset);
    // A light that was never set up holds no index, so there is nothing to hand back.
    if (ext->index < 0) return light;
    LightState& s = g_lights;
    // With indices 0 to 2 handed out, nextIndex is 3; if two are already on the stack, this one
    // makes 2 + 1 >= 3 and numbering restarts at 0.
    if ((RwInt32)s.freeStack.count + 1 >= s.nextIndex) {
        Free(s.freeStack);
        s.nextIndex = 0;
    } else {
        Push(s.freeStack, ext->index, kStackGrowth);
    }
    ext->index = -1;
    return light;
}

// The copy takes its own device index at its first set-up: sharing the
// original's would hand the index back twice when both are destroyed.
void* Copy(void* dst, const void* src, RwInt32 offset, RwInt32) {
    *Extension(dst, offset) = *Extension(const_cast<void*>(src), offset);
    Extension(dst, offset)->index = -1;
    return dst;
}

// Returns the light's index, assigning one on first use: the last index freed if there is one,
// else the next unused number. It is kept in the extension, so later set-ups overwrite the same
// device light.
RwInt32 IndexOf(RwLight* light) {
    RwD3D9LightExtension* ext = RwD3D9LightGetExtension(light);
    if (ext->index >= 0) return ext->index;
    LightState& s = g_lights;
    if (s.freeStack.count != 0)
        ext->index = s.freeStack.indices[--s.freeStack.count];
    else
        ext->index = s.nextIndex++;
    return ext->index;
}

const RwMatrix* FrameMatrix(RwLight* light) {
    RwFrame* frame = RwLightGetFrame(light);
    return frame != nullptr ? RwFrameGetWorldMatrix(frame) : nullptr;
}

// A light without a frame points along +Z, which keeps the direction from being a zero vector.
D3DVECTOR AtVector(RwLight* light) {
    const RwMatrix* m = FrameMatrix(light);
    return m != nullptr ? D3DVECTOR{m->at.x, m->at.y, m->at.z} : D3DVECTOR{0.0f, 0.0f, 1.0f};
}

// Specular and ambient stay black in both templates, so device lights contribute through their
// diffuse colour only.
void FillTemplates() {
    LightState& s = g_lights;
    const D3DCOLORVALUE black = {0.0f, 0.0f, 0.0f, 1.0f};
    s.directional = {};
    s.directional.Type = D3DLIGHT_DIRECTIONAL;
    s.directional.Diffuse = s.directional.Specular = s.directional.Ambient = black;
    s.local = {};
    s.local.Diffuse = s.local.Specular = s.local.Ambient = black;
    s.local.Falloff = 1.0f;
}

}  // namespace

RwBool RwD3D9LightPluginAttach(void) {
    g_lights.offset =
        RwLightRegisterPlugin((RwInt32)sizeof(RwD3D9LightExtension), rwID_D3D9LIGHTPLUGIN, Construct, Destruct, Copy);
    return g_lights.offset >= 0;
}

RwD3D9LightExtension* RwD3D9LightGetExtension(RwLight* light) {
    return g_lights.offset >= 0 ? Extension(light, g_lights.offset) : nullptr;
}

RwBool RwD3D9LightsOpen(void) {
    LightState& s = g_lights;
    Free(s.freeStack);
    Free(s.current);
    Free(s.previous);
    const D3DCAPS9* caps = RwD3D9GetCaps();
    // Missing caps or a reported maximum of 0 count as no limit.
    s.maxLights = caps != nullptr && caps->MaxActiveLights != 0 ? caps->MaxActiveLights : 0xFFFFFFFFu;
    RwD3D9SetAmbientLightColour(0.0f, 0.0f, 0.0f);
    FillTemplates();
    return TRUE;
}

void RwD3D9LightsClose(void) {
    Free(g_lights.freeStack);
    Free(g_lights.current);
    Free(g_lights.previous);
}

RwBool RwD3D9SetDirectionalLight(RwLight* light) {
    LightState& s = g_lights;
    const RwInt32 index = IndexOf(light);
    s.directional.Diffuse.r = light->color.red;
    s.directional.Diffuse.g = light->color.green;
    s.directional.Diffuse.b = light->color.blue;
    s.directional.Direction = AtVector(light);
    RwD3D9SetLight(index, &s.directional);
    // The device light is already set here; false means that its index could not be queued and so
    // will not be enabled.
    return Push(s.current, index, kListGrowth);
}

RwBool RwD3D9SetGlobalLights(RwUInt32 flags, RwBool directional) {
    RwReal ambient[3] = {0.0f, 0.0f, 0.0f};
    RwBool found = FALSE;
    RwWorld* world = RwEngineInstance->curWorld;
    if (world != nullptr) {
        RwLinkList* list = &world->directionalLightList;
        for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list);) {
            RwLight* light = rwLLLinkGetData(link, RwLight, inWorld);
            // Advanced first, so that the continue statements below still move the walk on.
            link = link->next;
            if ((light->object.object.flags & flags) == 0) continue;
            if (RwLightGetType(light) == rwLIGHTDIRECTIONAL) {
                if (!directional) continue;
                RwD3D9SetDirectionalLight(light);
            } else {
                ambient[0] += light->color.red;
                ambient[1] += light->color.green;
                ambient[2] += light->color.blue;
            }
            found = TRUE;
        }
    }
    RwD3D9SetAmbientLightColour(ambient[0], ambient[1], ambient[2]);
    if (!found) RwD3D9SetRenderState(D3DRS_AMBIENT, 0);
    return found;
}

RwBool RwD3D9EnableGlobalLights(RwUInt32 flags) { return RwD3D9SetGlobalLights(flags, TRUE); }

RwBool RwD3D9SetLocalLight(RwLight* light) {
    LightState& s = g_lights;
    const RwUInt8 type = RwLightGetType(light);
    // Rejected before IndexOf, so such a light uses up no index, and the divisions by the radius
    // below never meet 0.
    if (light->radius == 0.0f || (type != rwLIGHTPOINT && type != rwLIGHTSPOT && type != rwLIGHTSPOTSOFT)) return FALSE;
    const RwInt32 index = IndexOf(light);
    D3DLIGHT9& l = s.local;
    l.Diffuse.r = light->color.red;
    l.Diffuse.g = light->color.green;
    l.Diffuse.b = light->color.blue;
    const RwMatrix* m = FrameMatrix(light);
    l.Position = m != nullptr ? D3DVECTOR{m->pos.x, m->pos.y, m->pos.z} : D3DVECTOR{0.0f, 0.0f, 0.0f};
    l.Range = light->radius;
    const RwD3D9LightExtension* ext = RwD3D9LightGetExtension(light);
    l.Attenuation0 = ext->constantAttenuation;
    // Direct3D divides the light by a0 + a1*d + a2*d*d. With the default coefficients 1, 0 and 5
    // and a radius of 10, a2 is 0.05, so at distance 10 the light falls to 1/6 whatever the
    // radius.
    l.Attenuation1 = ext->linearAttenuation / light->radius;
    l.Attenuation2 = ext->quadraticAttenuation / (light->radius * light->radius);
    if (type == rwLIGHTPOINT) {
        l.Type = D3DLIGHT_POINT;
        // Clears what an earlier spot light may have left in the shared template.
        l.Direction = {0.0f, 0.0f, 0.0f};
        l.Theta = l.Phi = 0.0f;
    } else {
        l.Type = D3DLIGHT_SPOT;
        l.Direction = AtVector(light);
        // Direct3D takes the full outer cone angle, hence twice the engine's angle from the axis.
        l.Phi = 2.0f * RwLightGetConeAngle(light);
        // A hard spot has its inner cone as wide as the outer one, less 0.001 once the outer
        // reaches pi; a soft spot fades from the axis outwards.
        if (type == rwLIGHTSPOT)
            l.Theta = l.Phi >= 3.1415927f ? l.Phi - 0.001f : l.Phi;
        else
            l.Theta = 0.0f;
    }
    RwD3D9SetLight(index, &l);
    return Push(s.current, index, kListGrowth);
}

void RwD3D9EnableLights(RwBool enable, RwUInt32) {
    LightState& s = g_lights;
    if (!enable) {
        // Both lists are left alone, so previous still tells which lights the device has enabled.
        RwD3D9SetRenderState(D3DRS_LIGHTING, 0);
        return;
    }
    // Lights queued beyond the maximum are dropped. With previous {0, 1, 2} and current {1, 3},
    // the loops below disable 0 and 2, then enable 1 and 3.
    const RwUInt32 n = s.current.count < s.maxLights ? s.current.count : s.maxLights;
    for (RwUInt32 i = 0; i < s.previous.count; ++i) {
        const RwInt32 index = s.previous.indices[i];
        bool kept = false;
        for (RwUInt32 j = 0; j < n && !kept; ++j)
            kept = s.current.indices[j] == index;
        if (!kept) RwD3D9EnableLight(index, FALSE);
    }
    for (RwUInt32 j = 0; j < n; ++j)
        RwD3D9EnableLight(s.current.indices[j], TRUE);
    // Swapping reuses both arrays without copying. The count becomes n, not the queued count,
    // since lights past the maximum were never enabled.
    if (n != 0) std::swap(s.current, s.previous);
    s.previous.count = n;
    s.current.count = 0;
    RwD3D9SetRenderState(D3DRS_LIGHTING, 1);
}

namespace {

// Calls visit for every light tied to the sector whose flags meet the mask and that does
// not carry the stamp yet, stamping it first. Walkers' cursor ties (no object) are passed
// over.
template <class Visit>
void ForLightsOfSector(RwWorldSector* sector, RwUInt32 flags, RwUInt16 stamp, Visit visit) {
    RwLinkList* list = &sector->lightsInWorldSector;
    for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list);) {
        RwSectorTie* tie = rwLLLinkGetData(link, RwSectorTie, inSector);
        // Advanced before the visit, so the callback may unlink this tie.
        link = link->next;
        auto* light = static_cast<RwLight*>(tie->object);
        if (light == nullptr || !(light->object.object.flags & flags) || light->lightFrame == stamp) continue;
        light->lightFrame = stamp;
        visit(light);
    }
}

}  // namespace

void RwD3D9AtomicForAllLocalLights(RwAtomic* atomic, RwUInt32 flags, RwD3D9LocalLightCallBack callBack, void* data) {
    const RwUInt16 stamp = ++RwEngineInstance->lightFrame;
    const RwSphere* sphere = RwAtomicGetWorldBoundingSphere(atomic);
    RwLinkList* sectors = &atomic->llWorldSectorsInAtomic;
    for (RwLLLink* link = rwLinkListGetFirstLLLink(sectors); link != rwLinkListGetTerminator(sectors);) {
        RwSectorTie* tie = rwLLLinkGetData(link, RwSectorTie, inObject);
        link = link->next;
        if (tie->sector == nullptr) continue;
        ForLightsOfSector(tie->sector, flags, stamp, [&](RwLight* light) {
            RwFrame* frame = RwLightGetFrame(light);
            // Without a frame the light has no position to test.
            if (frame == nullptr) return;
            const RwV3d& p = RwFrameGetWorldMatrix(frame)->pos;
            const RwReal dx = p.x - sphere->center.x, dy = p.y - sphere->center.y, dz = p.z - sphere->center.z;
            const RwReal reach = light->radius + sphere->radius;
            // Compares squares to avoid a root. Radii 3 and 2 at distance 5 give 25 > 25, so
            // spheres that only touch do not count.
            if (reach * reach > dx * dx + dy * dy + dz * dz) callBack(light, data);
        });
    }
}

void RwD3D9WorldSectorForAllLocalLights(RwWorldSector* sector, RwUInt32 flags, RwD3D9LocalLightCallBack callBack,
                                        void* data) {
    const RwUInt16 stamp = ++RwEngineInstance->lightFrame;
    ForLightsOfSector(sector, flags, stamp, [&](RwLight* light) { callBack(light, data); });
}

// Five indices handed out with two on the free stack give 3.
RwInt32 RwD3D9LightIndicesInUse(void) { return g_lights.nextIndex - (RwInt32)g_lights.freeStack.count; }
RwInt32 RwD3D9LightQueuedCount(void) { return (RwInt32)g_lights.current.count; }
