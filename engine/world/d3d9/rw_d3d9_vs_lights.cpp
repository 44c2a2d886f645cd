/*
 * Chooses the lights that act on an atomic or world sector and writes them as shader constants in
 * object space, with the counts stored in the descriptor. RwD3D9VSLightingCallBack gathers a light
 * set, and RwD3D9VSWriteLightConstants lays it out as the generator reads it from c[4]: ambient,
 * directional, point, then spot. RwD3D9VSScaleLightConstants walks that same layout to upload a
 * dimmed copy. The world-to-object helpers are given no object, so its transform must be set
 * beforehand.
 */
#include "engine/world/d3d9/rw_d3d9_vs_lights.h"

#include <cmath>
#include <cstring>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_frame.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/d3d9/rw_d3d9_light.h"
#include "engine/world/d3d9/rw_d3d9_vs_matrix.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_world.h"

namespace {

constexpr RwUInt32 kLightCountMask = 0xFFFu;  // directional, point and spot counts
constexpr RwReal kHardEdgeScale = 999.99994f;
constexpr RwReal kHardEdgeCosine = 0.999f;
constexpr RwUInt32 kMaxRegisters = 256;

template <class Fn>
void ForEachGlobalLight(RwWorld* world, Fn fn) {
    RwLinkList* list = &world->directionalLightList;
    for (RwLLLink* link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list);) {
        RwLight* light = rwLLLinkGetData(link, RwLight, inWorld);
        // The next link is read before the call, so fn may unlink the light it is given.
        link = link->next;
        fn(light);
    }
}

void Add(RwLight** list, RwUInt32* count, RwLight* light) {
    // Lights beyond the limit are dropped silently. Each count must also fit its four descriptor
    // bits.
    if (*count < rwD3D9VSMAXLIGHTSPERKIND) list[(*count)++] = light;
}

// A global light: directional lights join the list (when allowed), ambient
// lights add their colour.
void AddGlobal(RwD3D9VSLightSet& set, RwLight* light, bool directionalAllowed) {
    const RwUInt8 type = RwLightGetType(light);
    if (type == rwLIGHTDIRECTIONAL) {
        if (directionalAllowed) Add(set.directional, &set.numDirectional, light);
    } else if (type == rwLIGHTAMBIENT) {
        // Ambient lights are summed without clamping and take no shader registers of their own.
        set.ambient.red += light->color.red;
        set.ambient.green += light->color.green;
        set.ambient.blue += light->color.blue;
    }
}

void AddLocal(RwD3D9VSLightSet& set, RwLight* light) {
    const RwUInt8 type = RwLightGetType(light);
    if (type == rwLIGHTPOINT)
        Add(set.point, &set.numPoint, light);
    else if (type == rwLIGHTSPOT || type == rwLIGHTSPOTSOFT)
        Add(set.spot, &set.numSpot, light);
}

void AddLocalCallBack(RwLight* light, void* set) { AddLocal(*static_cast<RwD3D9VSLightSet*>(set), light); }

void SelectForSector(RwD3D9VSLightSet& set, RwWorld* world, RwWorldSector* sector) {
    ForEachGlobalLight(world, [&](RwLight* light) {
        // Sectors and atomics are lit under separate flags, so a light can act on one and not the
        // other.
        if (light->object.object.flags & rwLIGHTFLAGSECTORS) AddGlobal(set, light, true);
    });
    RwD3D9WorldSectorForAllLocalLights(sector, rwLIGHTFLAGSECTORS, AddLocalCallBack, &set);
}

void SelectForAtomic(RwD3D9VSLightSet& set, RwWorld* world, RwAtomic* atomic, RwUInt32 flags) {
    const bool normals = (flags & rwGEOMFLAGNORMALS) != 0;
    ForEachGlobalLight(world, [&](RwLight* light) {
        if (light->object.object.flags & rwLIGHTFLAGATOMICS) AddGlobal(set, light, normals);
    });
    // Without normals there is no angle to light by, so local and directional lights are skipped
    // and ambient alone remains.
    if (normals) RwD3D9AtomicForAllLocalLights(atomic, rwLIGHTFLAGATOMICS, AddLocalCallBack, &set);
}

float* Put(float* c, RwReal x, RwReal y, RwReal z, RwReal w) {
    c[0] = x;
    c[1] = y;
    c[2] = z;
    c[3] = w;
    return c + 4;
}

float* PutColour(float* c, const RwLight* light) {
    // The w of 0 matters: the shader's last light may add all four components to the output, and
    // this leaves alpha alone.
    return Put(c, light->color.red, light->color.green, light->color.blue, 0.0f);
}

// The light's frame in object space: its position and its at-vector.
void LightInObjectSpace(RwLight* light, RwV3d* position, RwV3d* direction) {
    RwFrame* frame = RwLightGetFrame(light);
    if (frame == nullptr) {
        *position = {0.0f, 0.0f, 0.0f};
        *direction = {0.0f, 0.0f, 1.0f};
        return;
    }
    const RwMatrix* m = RwFrameGetWorldMatrix(frame);
    RwD3D9VSWorldToObjectPoint(&m->pos, position);
    RwD3D9VSWorldToObjectDirection(&m->at, direction);
}

RwReal InverseRadius(const RwLight* light) {
    RwReal radius;
    RwD3D9VSWorldToObjectLength(light->radius, &radius);
    // A radius of 0 yields 0, with which the shader's falloff term disappears and the light
    // reaches any distance.
    return radius != 0.0f ? 1.0f / radius : 0.0f;
}

// Local lights in groups of four: one register of 1/radius values, then the
// lights' records (stride registers each, written by put).
template <class PutLight>
float* PutGroups(float* c, RwLight* const* lights, RwUInt32 count, RwUInt32 stride, PutLight put) {
    for (RwUInt32 first = 0; first < count; first += 4) {
        // The group's register is reserved first and filled lane by lane as its lights are
        // written; unused lanes stay 0. Five point lights with stride 2 take 1 + 8 + 1 + 2 = 12
        // registers, the same number the generator reserves.
        float* group = c;
        c = Put(c, 0.0f, 0.0f, 0.0f, 0.0f);
        for (RwUInt32 k = 0; k < 4 && first + k < count; ++k) {
            RwLight* light = lights[first + k];
            group[k] = InverseRadius(light);
            put(c, light);
            c += 4 * stride;
        }
    }
    return c;
}

}  // namespace

void RwD3D9VSSpotConeConstants(const RwLight* light, RwReal* scale, RwReal* bias) {
    const RwReal c = std::cos(RwLightGetConeAngle(light));
    // The factor is 0 at the cone's edge. A soft spot rises to 1 on the axis: for c = 0.5, scale
    // is 2 and bias -1, so a cosine of 0.75 gives 0.5. Cones with c near 1 take the hard edge too,
    // which also avoids dividing by zero.
    if (RwLightGetType(light) == rwLIGHTSPOT || c >= kHardEdgeCosine) {
        *scale = kHardEdgeScale;
        *bias = -c * kHardEdgeScale;
    } else {
        *scale = 1.0f / (1.0f - c);
        *bias = -c / (1.0f - c);
    }
}

float* RwD3D9VSWriteLightConstants(float* constants, RwD3D9VSDesc* desc, const RwD3D9VSLightSet* set, RwBool prelit) {
    *desc &= ~kLightCountMask;
    // The w starts the vertex alpha: prelit colours add their own to 0, other objects get 1.
    float* c = Put(constants, set->ambient.red, set->ambient.green, set->ambient.blue, prelit ? 0.0f : 1.0f);
    for (RwUInt32 i = 0; i < set->numDirectional; ++i) {
        RwV3d position, direction;
        LightInObjectSpace(set->directional[i], &position, &direction);
        // The shader uses the first light's w here as its zero when clamping, so it must stay 0.
        c = Put(c, direction.x, direction.y, direction.z, 0.0f);
        c = PutColour(c, set->directional[i]);
    }
    c = PutGroups(c, set->point, set->numPoint, 2, [](float* r, RwLight* light) {
        RwV3d position, direction;
        LightInObjectSpace(light, &position, &direction);
        r = Put(r, position.x, position.y, position.z, 0.0f);
        PutColour(r, light);
    });
    c = PutGroups(c, set->spot, set->numSpot, 4, [](float* r, RwLight* light) {
        RwV3d position, direction;
        LightInObjectSpace(light, &position, &direction);
        RwReal scale, bias;
        RwD3D9VSSpotConeConstants(light, &scale, &bias);
        r = Put(r, position.x, position.y, position.z, 0.0f);
        r = Put(r, direction.x, direction.y, direction.z, 0.0f);
        // w = 1 is the upper bound the shader clamps the spot factor to.
        r = Put(r, scale, bias, 0.5f, 1.0f);
        PutColour(r, light);
    });
    *desc |= set->numDirectional | set->numPoint << 4 | set->numSpot << 8;
    return c;
}

float* RwD3D9VSLightingCallBack(void* object, RwUInt32 objectType, float* constants, RwD3D9VSDesc* desc) {
    *desc &= ~kLightCountMask;
    RwWorld* world = RwEngineInstance->curWorld;
    RwAtomic* atomic = objectType == rwOBJTYPEATOMIC ? static_cast<RwAtomic*>(object) : nullptr;
    RwUInt32 flags = 0;
    if (atomic != nullptr)
        flags = atomic->geometry != nullptr ? atomic->geometry->flags : 0;
    else if (world != nullptr)
        flags = world->flags;
    const RwBool prelit = (flags & rwGEOMFLAGPRELIT) != 0;
    // An unlit object still writes the ambient register, as black, because each vertex-lit shader
    // reads c[4].
    RwD3D9VSLightSet set = {};
    if (!(flags & rwGEOMFLAGLIGHTING) || world == nullptr)
        return RwD3D9VSWriteLightConstants(constants, desc, &set, prelit);
    if (atomic != nullptr)
        SelectForAtomic(set, world, atomic, flags);
    else
        SelectForSector(set, world, static_cast<RwWorldSector*>(object));
    return RwD3D9VSWriteLightConstants(constants, desc, &set, prelit);
}

void RwD3D9VSScaleLightConstants(const float* constants, RwD3D9VSDesc desc, RwReal ambient, RwReal diffuse) {
    float scaled[kMaxRegisters * 4];
    const RwUInt32 dirs = RwD3D9VSDescDirectionals(desc);
    const RwUInt32 points = RwD3D9VSDescPoints(desc);
    const RwUInt32 spots = RwD3D9VSDescSpots(desc);
    // Must match the layout written above, so desc has to be the one that came with these
    // constants. Fifteen lights of each kind need 129 registers, within the local copy.
    const RwUInt32 registers = 1 + 2 * dirs + (points + 3) / 4 + 2 * points + (spots + 3) / 4 + 4 * spots;
    std::memcpy(scaled, constants, sizeof(float) * 4 * registers);
    auto scale = [&](RwUInt32 reg, RwReal factor) {
        // Only rgb is scaled; w holds alpha, zeros and clamp limits that the shader relies on.
        for (int k = 0; k < 3; ++k)
            scaled[reg * 4 + k] *= factor;
    };
    scale(0, ambient);
    RwUInt32 r = 1;
    for (RwUInt32 i = 0; i < dirs; ++i, r += 2)
        scale(r + 1, diffuse);
    for (RwUInt32 i = 0; i < points; ++i) {
        // With no directional lights, r goes from the group register 1 to the position at 2; the
        // colour is at 3, and r moves on to 4.
        if (i % 4 == 0) ++r;  // the group's register
        scale(r + 1, diffuse);
        r += 2;
    }
    for (RwUInt32 i = 0; i < spots; ++i) {
        if (i % 4 == 0) ++r;
        // A spot's colour follows its position, direction and cone registers.
        scale(r + 3, diffuse);
        r += 4;
    }
    // Register 0 of the copy is c[4], just after the transform. Without a device nothing is
    // uploaded.
    if (IDirect3DDevice9* device = RwD3D9GetCurrentD3DDevice()) device->SetVertexShaderConstantF(4, scaled, registers);
}
