/*
 * Draws atomics and world sectors through one-node pipelines on Direct3D 9. Executing a pipeline
 * runs the node body, which makes sure the object has an up-to-date instance entry, then calls the
 * node's lighting callback, sets the world transform and calls its render callback. Those
 * callbacks sit in the node's private data, filled by the node's init function and replaceable
 * through the setters. The module's open function creates the two pipelines and then installs the
 * execute hooks; closing undoes this in reverse. Objects without a pipeline of their own fall back
 * on the current default.
 */
#include "engine/world/d3d9/rw_d3d9_pipeline.h"

#include <cstring>

#include "engine/core/rw_camera.h"
#include "engine/core/rw_frame.h"
#include "engine/d3d9/d3d9_binding.h"
#include "engine/d3d9/d3d9_camera.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"
#include "engine/d3d9/d3d9_transform.h"
#include "engine/world/d3d9/rw_d3d9_light.h"
#include "engine/world/d3d9/rw_d3d9_mesh_render.h"
#include "engine/world/d3d9/rw_d3d9_native_data.h"
#include "engine/world/d3d9/rw_d3d9_vs_cache.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_light.h"
#include "engine/world/rw_material.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_world.h"

namespace {

RwPipeline* g_atomicPipeline = nullptr;         // the driver's own
RwPipeline* g_sectorPipeline = nullptr;         // the driver's own
RwPipeline* g_defaultAtomicPipeline = nullptr;  // what atomics without a pipeline use
// Either default may name a pipeline set from outside, so closing only clears it and destroys just
// the driver's own two.
RwPipeline* g_defaultSectorPipeline = nullptr;

// The private data is read afresh on each execution, so a callback that has been swapped takes
// effect the next time the node runs.
RwD3D9AllInOneNodeData* Callbacks(RwPipelineNode* node) {
    return static_cast<RwD3D9AllInOneNodeData*>(node->privateData);
}

RwBool AtomicNodeInit(RwPipelineNode* node) {
    *Callbacks(node) = {RwD3D9AtomicInstanceCallBack, RwD3D9AtomicReinstanceCallBack, RwD3D9AtomicLightingCallBack,
                        RwD3D9DefaultRenderCallBack};
    return TRUE;
}

// The reinstance slot stays null: the sector node body either reuses an entry as it is or builds a
// new one.
RwBool SectorNodeInit(RwPipelineNode* node) {
    *Callbacks(node) = {RwD3D9WorldSectorInstanceCallBack, nullptr, RwD3D9WorldSectorLightingCallBack,
                        RwD3D9DefaultRenderCallBack};
    return TRUE;
}

// The sizeof entry reserves the private data that AtomicNodeInit fills and Callbacks casts, so all
// three must name the same struct.
RwNodeDefinition g_atomicNode = {"nodeD3D9AtomicAllInOne.csl",
                                 RwD3D9AtomicAllInOneNodeBody,
                                 nullptr,
                                 nullptr,
                                 AtomicNodeInit,
                                 nullptr,
                                 nullptr,
                                 0,
                                 0,
                                 nullptr,
                                 nullptr,
                                 0,
                                 nullptr,
                                 sizeof(RwD3D9AllInOneNodeData),
                                 0,
                                 0};
RwNodeDefinition g_sectorNode = {"nodeD3D9WorldSectorAllInOne.csl",
                                 RwD3D9WorldSectorAllInOneNodeBody,
                                 nullptr,
                                 nullptr,
                                 SectorNodeInit,
                                 nullptr,
                                 nullptr,
                                 0,
                                 0,
                                 nullptr,
                                 nullptr,
                                 0,
                                 nullptr,
                                 sizeof(RwD3D9AllInOneNodeData),
                                 0,
                                 0};

// The alpha flag is looked up on the top-level raster, so a sub-raster answers for the raster it
// belongs to. A missing raster or extension counts as opaque.
bool TextureHasAlpha(RwTexture* texture) {
    RwRaster* raster = RwD3D9MaterialTextureGetRaster(texture);
    if (raster == nullptr) return false;
    const RwD3D9Raster* ext = RwD3D9RasterGetExtension(RwD3D9RasterTopLevel(raster));
    return ext != nullptr && ext->alpha != 0;
}

// 0xFFFFFFFF for a first argument means leave that state alone, which suits operations that use
// only the second argument.
void SetStage0(RwUInt32 colourOp, RwUInt32 colourArg1, RwUInt32 colourArg2, RwUInt32 alphaOp, RwUInt32 alphaArg1,
               RwUInt32 alphaArg2) {
    RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, colourOp);
    if (colourArg1 != 0xFFFFFFFFu) RwD3D9SetTextureStageState(0, D3DTSS_COLORARG1, colourArg1);
    RwD3D9SetTextureStageState(0, D3DTSS_COLORARG2, colourArg2);
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    if (alphaArg1 != 0xFFFFFFFFu) RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg1);
    RwD3D9SetTextureStageState(0, D3DTSS_ALPHAARG2, alphaArg2);
}

// Direct3D stops at the first stage whose colour operation is disabled, so this ends the texture
// chain after stage 0.
void DisableStage1() {
    RwD3D9SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    RwD3D9SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Stage states of a per-mesh combination: bit 0 a texture, bit 1 the material colour as
// texture factor.
void SetStageStates(RwUInt32 s, RwUInt32 last) {
    // Doubles as the "no argument" mark for SetStage0 and as the "nothing set yet" value of last.
    constexpr RwUInt32 kNone = 0xFFFFFFFFu;
    switch (s) {
    // The vertex colour alone. SELECTARG2 ignores the first argument, so it need not be set.
    case 0: SetStage0(D3DTOP_SELECTARG2, kNone, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, kNone, D3DTA_DIFFUSE); break;
    case 2:
        SetStage0(D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TFACTOR);
        break;
    default:
        // States 1 and 3 share the same stage 0, texture times vertex colour, so it is skipped
        // when the last mesh was textured as well. The test for kNone comes first because its low
        // bit is set and would pass for a textured mesh.
        if (last == kNone || !(last & 1))
            SetStage0(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        break;
    }
    // Stage 0 already combines two inputs, so the texture factor needs a second stage. Going from
    // 1 to 3 only adds this stage; going from 3 to 1 only disables it; going from 3 to 2 disables
    // it and sets stage 0 to vertex colour times factor.
    if (s == 3) {
        RwD3D9SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        RwD3D9SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
        RwD3D9SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        RwD3D9SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        RwD3D9SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        RwD3D9SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    } else if (last == 3) {
        DisableStage1();
    }
}

// Packs the colour in Direct3D's ARGB order: alpha 128 with pure red gives 0x80FF0000.
RwUInt32 ColourWord(const RwRGBA& c) {
    return (RwUInt32)c.alpha << 24 | (RwUInt32)c.red << 16 | (RwUInt32)c.green << 8 | c.blue;
}

bool Textured(RwUInt32 flags) { return (flags & (rwGEOMFLAGONETEXSET | rwGEOMFLAGMULTITEXSET)) != 0; }

// Works on the squared length, which avoids a square root. An axis scaled by 1.04 gives 1.0816 and
// passes as unit; one scaled by 1.05 gives 1.1025 and does not.
bool FarFromUnit(const RwV3d& v) {
    const RwReal l2 = v.x * v.x + v.y * v.y + v.z * v.z;
    return l2 < 0.9f || l2 > 1.1f;
}

// The engine module that holds the pipelines between engine start and stop.
void* ModuleOpen(void* instance, RwInt32, RwInt32) { return RwD3D9WorldModuleOpen() ? instance : nullptr; }
void* ModuleClose(void* instance, RwInt32, RwInt32) {
    RwD3D9WorldModuleClose();
    return instance;
}
constexpr RwUInt32 kModuleId = 0x50D;

// A null pipeline means the current default. With no default either, as after closing, the answer
// is FALSE and nothing is drawn.
RwBool ExecuteAtomic(RwPipeline* pipeline, RwAtomic* atomic) {
    if (pipeline == nullptr) pipeline = g_defaultAtomicPipeline;
    return pipeline != nullptr && RwPipelineExecute(pipeline, atomic, TRUE) != nullptr;
}

RwBool ExecuteSector(RwPipeline* pipeline, RwWorldSector* sector) {
    if (pipeline == nullptr) pipeline = g_defaultSectorPipeline;
    return pipeline != nullptr && RwPipelineExecute(pipeline, sector, TRUE) != nullptr;
}

}  // namespace

RwNodeDefinition* RwD3D9AtomicAllInOneNodeGet(void) { return &g_atomicNode; }
RwNodeDefinition* RwD3D9WorldSectorAllInOneNodeGet(void) { return &g_sectorNode; }

void RwD3D9AllInOneSetInstanceCallBack(RwPipelineNode* node, RwD3D9AllInOneInstanceCallBack callBack) {
    Callbacks(node)->instance = callBack;
}
RwD3D9AllInOneInstanceCallBack RwD3D9AllInOneGetInstanceCallBack(RwPipelineNode* node) {
    return Callbacks(node)->instance;
}
RwD3D9AllInOneLightingCallBack RwD3D9AllInOneGetLightingCallBack(RwPipelineNode* node) {
    return Callbacks(node)->lighting;
}
void RwD3D9AllInOneSetRenderCallBack(RwPipelineNode* node, RwD3D9AllInOneRenderCallBack callBack) {
    Callbacks(node)->render = callBack;
}

// Finds or builds the entry first and then draws it. An object with nothing to draw answers TRUE,
// so that FALSE is left for real failures to instance.
RwBool RwD3D9AtomicAllInOneNodeBody(RwPipelineNode* node, const RwPipelineParams* params) {
    auto* atomic = static_cast<RwAtomic*>(params->data);
    const RwD3D9AllInOneNodeData* cb = Callbacks(node);
    RwGeometry* g = atomic->geometry;
    if (g == nullptr || g->numVertices == 0 || g->mesh == nullptr || g->mesh->numMeshes == 0) return TRUE;
    const RwUInt32 flags = g->flags;
    RwResEntry* entry = nullptr;
    if (!(flags & rwGEOMFLAGPREINSTANCED)) {
        // With one morph target the vertices are the same for every atomic, so they share the
        // geometry's entry. With several, each atomic may stand at another point of its animation
        // and keeps an entry of its own.
        const bool shared = g->numMorphTargets == 1;
        RwResEntry** slot = shared ? &g->repEntry : &atomic->repEntry;
        entry = *slot;
        // An entry whose serial number differs from the mesh header's was built from other meshes;
        // it is freed and built again below.
        if (entry != nullptr && RwD3D9ResEntryGetData(entry)->serialNumber == g->mesh->serialNum) {
            // Several morph targets bring the vertices up to date on every execution; a single one
            // does so only after the geometry was locked. Without a reinstance callback the entry
            // is used as it stands and the lock mark stays set.
            if ((g->lockedSinceLastInst != 0 || g->numMorphTargets > 1) && cb->reinstance != nullptr) {
                if (!cb->reinstance(atomic, entry, cb->instance)) {
                    // The vertices may be half rewritten after a failure, so the entry is dropped
                    // rather than drawn, and the next execution builds a new one.
                    RwResourcesFreeResEntry(entry);
                    return FALSE;
                }
                atomic->interpolator.flags &= ~(RwUInt32)rwINTERPOLATORDIRTYINSTANCE;
                g->lockedSinceLastInst = 0;
            }
            // Marks the entry as in use, so that the resource manager does not reclaim it before
            // older ones.
            RwResourcesUseResEntry(entry);
        } else {
            if (entry != nullptr) RwResourcesFreeResEntry(entry);
            // The owner handed over must match the slot: the geometry for a shared entry, the
            // atomic otherwise.
            entry = RwD3D9InstanceObject(atomic, shared ? static_cast<void*>(g) : static_cast<void*>(atomic),
                                         rwD3D9OBJECTATOMIC, slot, g->mesh, cb->instance,
                                         (flags & rwGEOMFLAGNATIVEINSTANCE) != 0);
            if (entry == nullptr) return FALSE;
            g->lockedSinceLastInst = 0;
        }
    } else {
        // Pre-instanced data comes from the stream and is neither compared with the mesh nor
        // rebuilt. An empty slot just means that nothing is drawn.
        entry = g->repEntry;
        if (entry == nullptr) return TRUE;
    }
    // This flag asks for the entry to be built only, so the node stops before it touches lighting
    // or draw state.
    if (flags & rwGEOMFLAGNATIVEINSTANCE) return TRUE;
    // Must precede the lighting query below, which has to see the state this callback leaves
    // behind.
    if (cb->lighting != nullptr) cb->lighting(atomic);

    const RwMatrix* m = RwFrameGetLTM(RwAtomicGetFrame(atomic));
    RwD3D9SetTransformWorld(m);
    RwUInt32 lighting = 0;
    RwD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    // Scaling changes the length of transformed normals and so the brightness. Renormalising costs
    // time per vertex, so it is turned on only when lighting is on and an axis of a matrix not
    // flagged as normal is far from unit length.
    const bool normalize = lighting != 0 && !(m->flags & (rwMATRIXTYPENORMAL | rwMATRIXIDENTITY)) &&
                           (FarFromUnit(m->right) || FarFromUnit(m->up) || FarFromUnit(m->at));
    RwD3D9SetRenderState(D3DRS_NORMALIZENORMALS, normalize ? 1 : 0);
    if (cb->render != nullptr) cb->render(entry, atomic, rwD3D9OBJECTATOMIC, flags);
    return TRUE;
}

// The same path as for atomics, with two differences: the flags come from the current world
// instead of a geometry, and there is no reinstancing, so an entry with the right serial number is
// reused unchanged.
RwBool RwD3D9WorldSectorAllInOneNodeBody(RwPipelineNode* node, const RwPipelineParams* params) {
    auto* sector = static_cast<RwWorldSector*>(params->data);
    const RwD3D9AllInOneNodeData* cb = Callbacks(node);
    RwWorld* world = RwEngineInstance->curWorld;
    // Without a current world the flags are 0, so the sector is treated as neither pre-instanced,
    // prelit nor textured.
    const RwUInt32 flags = world != nullptr ? world->flags : 0;
    if (sector->numVertices == 0 || sector->mesh == nullptr || sector->mesh->numMeshes == 0) return TRUE;
    RwResEntry* entry = sector->repEntry;
    if (!(flags & rwGEOMFLAGPREINSTANCED)) {
        if (entry != nullptr && RwD3D9ResEntryGetData(entry)->serialNumber == sector->mesh->serialNum) {
            // The meshes are unchanged since the entry was built, so it only has to be marked as
            // used.
            RwResourcesUseResEntry(entry);
        } else {
            if (entry != nullptr) RwResourcesFreeResEntry(entry);
            entry = RwD3D9InstanceObject(sector, sector, rwD3D9OBJECTSECTOR, &sector->repEntry, sector->mesh,
                                         cb->instance, (flags & rwGEOMFLAGNATIVEINSTANCE) != 0);
            if (entry == nullptr) return FALSE;
        }
    } else if (entry == nullptr) {
        return TRUE;
    }
    if (flags & rwGEOMFLAGNATIVEINSTANCE) return TRUE;
    if (cb->lighting != nullptr) cb->lighting(sector);
    RwD3D9SetTransformWorld(nullptr);
    // An atomic drawn earlier may have left this on.
    RwD3D9SetRenderState(D3DRS_NORMALIZENORMALS, 0);
    if (cb->render != nullptr) cb->render(entry, sector, rwD3D9OBJECTSECTOR, flags);
    return TRUE;
}

// Switches the device's clipping off for an object that lies wholly inside the view, where there
// is nothing to cut. The type must match the object, because it decides the cast and the kind of
// bound: a sphere for atomics, a box for sectors.
void RwD3D9SetObjectClipping(void* object, RwUInt8 type) {
    const RwCamera* camera = RwEngineInstance->curCamera;
    // Without a camera this stays false, which keeps clipping on.
    bool inside = false;
    if (camera != nullptr) {
        if (type == rwD3D9OBJECTATOMIC)
            inside = RwD3D9CameraIsSphereFullyInsideFrustum(
                camera, RwAtomicGetWorldBoundingSphere(static_cast<RwAtomic*>(object)));
        else
            inside =
                RwD3D9CameraIsBBoxFullyInsideFrustum(camera, &static_cast<RwWorldSector*>(object)->tightBoundingBox);
    }
    RwD3D9SetRenderState(D3DRS_CLIPPING, inside ? 0 : 1);
}

// Sets the state shared by all meshes once, then takes one of two paths: a plain black pass for
// vertices with neither lighting nor prelit colours, or the general pass that picks the stage
// setup per mesh.
void RwD3D9DefaultRenderCallBack(RwResEntry* entry, void* object, RwUInt8 type, RwUInt32 flags) {
    RwD3D9ResEntry* data = RwD3D9ResEntryGetData(entry);
    RwD3D9InstancedMesh* meshes = RwD3D9ResEntryGetMeshes(data);
    RwD3D9SetPixelShader(nullptr);
    RwD3D9SetObjectClipping(object, type);
    // An unindexed entry has no index buffer, so the device keeps whichever was set before.
    if (data->indexBuffer != nullptr) RwD3D9SetIndices(data->indexBuffer);
    RwD3D9SetStreams(data->vertexStream, data->useOffsets);
    RwD3D9SetVertexDeclaration(data->vertexDeclaration);

    RwUInt32 lighting = 0;
    RwD3D9GetRenderState(D3DRS_LIGHTING, &lighting);
    if (!lighting && !(flags & rwGEOMFLAGPRELIT)) {
        // Nothing colours the vertices: black, with the textures' alpha where they have it.
        RwUInt32 dither = 0, shade = 0;
        // Both states are read here so that they can be put back once the black pass is done.
        RwD3D9GetRenderState(D3DRS_DITHERENABLE, &dither);
        RwD3D9GetRenderState(D3DRS_SHADEMODE, &shade);
        RwD3D9SetVertexAlphaEnable(FALSE);
        RwD3D9SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u);
        RwD3D9SetRenderState(D3DRS_DITHERENABLE, 0);
        RwD3D9SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        // Selects the opaque black factor for colour and alpha. The texture is named as first
        // argument already, so the loop can bring in its alpha by changing the alpha operation
        // alone.
        SetStage0(D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_TFACTOR);
        RwD3D9BindMaterialTexture(nullptr, 0);
        bool alphaTexture = false;
        // The loop tracks whether the alpha setup is active and changes the operation only on a
        // switch between meshes with and without texture alpha.
        for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
            RwTexture* texture = meshes[i].material != nullptr ? meshes[i].material->texture : nullptr;
            if (Textured(flags) && TextureHasAlpha(texture)) {
                RwD3D9BindMaterialTexture(texture, 0);
                // Texture alpha times the factor's alpha of 1 gives the texture's alpha, while the
                // colour stays black.
                if (!alphaTexture) RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
                alphaTexture = true;
            } else if (alphaTexture) {
                RwD3D9SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                RwD3D9BindMaterialTexture(nullptr, 0);
                alphaTexture = false;
            }
            RwD3D9SetVertexShader(meshes[i].vertexShader);
            RwD3D9DrawInstancedMesh(data, &meshes[i]);
        }
        RwD3D9SetRenderState(D3DRS_DITHERENABLE, dither);
        RwD3D9SetRenderState(D3DRS_SHADEMODE, shade);
        return;
    }

    // Starts from the device's actual setting, so the first mesh causes a change only if it needs
    // one.
    bool vertexAlpha = RwD3D9GetVertexAlphaEnable() != FALSE;
    constexpr RwUInt32 kNone = 0xFFFFFFFFu;
    // No combination equals kNone, so the first mesh is certain to set its stage states.
    RwUInt32 last = kNone;
    for (RwUInt32 i = 0; i < data->numMeshes; ++i) {
        const RwD3D9InstancedMesh& mesh = meshes[i];
        const RwMaterial* material = mesh.material;
        // Stands in for a missing material: opaque white without a texture, so that it changes
        // nothing in the vertex colours.
        static const RwMaterial kNoMaterial = {nullptr, {255, 255, 255, 255}, nullptr, {1.0f, 1.0f, 1.0f}, 0};
        if (material == nullptr) material = &kNoMaterial;
        // Either source is enough to need blending: a material alpha below 255 or vertices marked
        // as having alpha.
        const bool wantAlpha = material->color.alpha < 255 || mesh.vertexAlpha;
        if (wantAlpha != vertexAlpha) {
            RwD3D9SetVertexAlphaEnable(wantAlpha);
            vertexAlpha = wantAlpha;
        }
        RwUInt32 s = 0;
        if (!lighting) {
            // A white factor would multiply by 1, so white materials skip it and stay in the
            // cheaper state.
            if ((flags & rwGEOMFLAGMATCOLOR) && ColourWord(material->color) != 0xFFFFFFFFu) {
                s |= 2;
                // Set for each such mesh, even if the combination stays the same: two meshes in
                // state 2 with different colours share their stage states but not the factor.
                RwD3D9SetRenderState(D3DRS_TEXTUREFACTOR, ColourWord(material->color));
            }
        } else {
            // With lighting on, the material colour goes in through the surface properties, so bit
            // 1 stays clear and the colour is not applied twice.
            RwD3D9SetSurfaceProperties(&material->surfaceProps, &material->color, flags);
        }
        if (material->texture != nullptr && Textured(flags)) {
            s |= 1;
            RwD3D9BindMaterialTexture(material->texture, 0);
        } else {
            RwD3D9BindMaterialTexture(nullptr, 0);
        }
        // Stage states are touched only when the combination changes, and SetStageStates needs the
        // previous one to know what it may skip.
        if (s != last) {
            SetStageStates(s, last);
            last = s;
        }
        RwD3D9SetVertexShader(mesh.vertexShader);
        RwD3D9DrawInstancedMesh(data, &mesh);
    }
    // Leaves stage 1 off for whatever is drawn next, which the black pass above relies on, as it
    // sets up stage 0 only.
    if (last == 3) DisableStage1();
}

namespace {

// Sets a local light up; found turns true when it is.
void SetLocalLightCallBack(RwLight* light, void* found) {
    // Never writes FALSE, so a light that could not be set does not erase an earlier success.
    if (RwD3D9SetLocalLight(light)) *static_cast<RwBool*>(found) = TRUE;
}

}  // namespace

// Collects the lights that reach the atomic and turns lighting on only if at least one was set;
// the node body and the render callback read the outcome back from the render state.
void RwD3D9AtomicLightingCallBack(void* object) {
    auto* atomic = static_cast<RwAtomic*>(object);
    const RwGeometry* g = atomic->geometry;
    if (!(g->flags & rwGEOMFLAGLIGHTING) || RwEngineInstance->curWorld == nullptr) {
        RwD3D9EnableLights(FALSE, rwD3D9OBJECTATOMIC);
        return;
    }
    // Ambient lights add up; directional and local lights light only geometry with normals.
    const bool normals = (g->flags & rwGEOMFLAGNORMALS) != 0;
    // The global lights give found its starting value, and the local ones can only raise it to
    // TRUE.
    RwBool found = RwD3D9SetGlobalLights(rwLIGHTFLAGATOMICS, normals);
    if (normals) RwD3D9AtomicForAllLocalLights(atomic, rwLIGHTFLAGATOMICS, SetLocalLightCallBack, &found);
    RwD3D9EnableLights(found, rwD3D9OBJECTATOMIC);
}

// The counterpart for sectors, where the world's flag decides and local lights are gathered
// without a test for normals.
void RwD3D9WorldSectorLightingCallBack(void* object) {
    RwWorld* world = RwEngineInstance->curWorld;
    if (world == nullptr || !(world->flags & rwGEOMFLAGLIGHTING)) {
        RwD3D9EnableLights(FALSE, rwD3D9OBJECTSECTOR);
        return;
    }
    RwBool found = RwD3D9EnableGlobalLights(rwLIGHTFLAGSECTORS);
    RwD3D9WorldSectorForAllLocalLights(static_cast<RwWorldSector*>(object), rwLIGHTFLAGSECTORS, SetLocalLightCallBack,
                                       &found);
    RwD3D9EnableLights(found, rwD3D9OBJECTSECTOR);
}

// Pipelines.

namespace {

// Builds a pipeline with the given node as its only fragment. The fragment can be added only
// between lock and unlock; if any of the three steps fails, the half-built pipeline is destroyed
// and null returned.
RwPipeline* MakePipeline(RwNodeDefinition* definition) {
    RwPipeline* pipeline = RwPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    pipeline->pluginId = rwD3D9PIPELINEPLUGINID;
    if (RwPipelineLock(pipeline) == nullptr ||
        RwPipelineAddFragment(pipeline, nullptr, definition, nullptr) == nullptr ||
        RwPipelineUnlock(pipeline) == nullptr) {
        RwPipelineDestroy(pipeline);
        return nullptr;
    }
    return pipeline;
}

}  // namespace

// Also opens the lights and the vertex shader cache, which both pipelines draw with, so this one
// is created first and destroyed last.
RwBool RwD3D9CreateAtomicPipeline(void) {
    g_atomicPipeline = MakePipeline(&g_atomicNode);
    if (g_atomicPipeline == nullptr) return FALSE;
    RwD3D9AtomicSetDefaultPipeline(g_atomicPipeline);
    if (!RwD3D9LightsOpen()) {
        // Clears the default and frees the pipeline again, so a failure leaves no pointer behind.
        RwD3D9DestroyAtomicPipeline();
        return FALSE;
    }
    RwD3D9VSOpen();
    return TRUE;
}

RwBool RwD3D9CreateWorldSectorPipeline(void) {
    g_sectorPipeline = MakePipeline(&g_sectorNode);
    if (g_sectorPipeline == nullptr) return FALSE;
    RwD3D9WorldSectorSetDefaultPipeline(g_sectorPipeline);
    return TRUE;
}

// Empties the dynamic list, the shader cache and the lights as well as the pipeline. The null test
// lets it run after a creation that failed or a second time.
void RwD3D9DestroyAtomicPipeline(void) {
    RwD3D9DynamicListEmpty();
    RwD3D9VSCacheFlush();
    RwD3D9LightsClose();
    g_defaultAtomicPipeline = nullptr;
    if (g_atomicPipeline != nullptr) RwPipelineDestroy(g_atomicPipeline);
    g_atomicPipeline = nullptr;
}

void RwD3D9DestroyWorldSectorPipeline(void) {
    g_defaultSectorPipeline = nullptr;
    if (g_sectorPipeline != nullptr) RwPipelineDestroy(g_sectorPipeline);
    g_sectorPipeline = nullptr;
}

// Null restores the driver's own pipeline, so a caller can undo its choice without having kept the
// old pointer.
void RwD3D9AtomicSetDefaultPipeline(RwPipeline* pipeline) {
    g_defaultAtomicPipeline = pipeline != nullptr ? pipeline : g_atomicPipeline;
}
void RwD3D9WorldSectorSetDefaultPipeline(RwPipeline* pipeline) {
    g_defaultSectorPipeline = pipeline != nullptr ? pipeline : g_sectorPipeline;
}
RwPipeline* RwD3D9AtomicGetDefaultPipeline(void) { return g_defaultAtomicPipeline; }
RwPipeline* RwD3D9WorldSectorGetDefaultPipeline(void) { return g_defaultSectorPipeline; }

RwBool RwD3D9WorldModuleOpen(void) {
    // Cleared first because the failure path below destroys both pipelines, even one whose
    // creation was never tried.
    g_atomicPipeline = g_sectorPipeline = g_defaultAtomicPipeline = g_defaultSectorPipeline = nullptr;
    if (!RwD3D9CreateAtomicPipeline() || !RwD3D9CreateWorldSectorPipeline()) {
        RwD3D9DestroyWorldSectorPipeline();
        RwD3D9DestroyAtomicPipeline();
        return FALSE;
    }
    // The hooks go in only after both pipelines exist, so no object is drawn through a half-open
    // module.
    RwAtomicSetPipelineExecute(ExecuteAtomic);
    RwWorldSectorSetPipelineExecute(ExecuteSector);
    return TRUE;
}

void RwD3D9WorldModuleClose(void) {
    // The hooks are taken out first, so nothing can be sent to a pipeline while it is being
    // destroyed.
    RwAtomicSetPipelineExecute(nullptr);
    RwWorldSectorSetPipelineExecute(nullptr);
    RwD3D9DestroyWorldSectorPipeline();
    RwD3D9DestroyAtomicPipeline();
}

// Each part is attached even if an earlier one failed, which is why the results are held in
// variables instead of being chained with &&. The answer is TRUE only if all four succeeded.
RwBool RwD3D9WorldAttach(void) {
    const bool lights = RwD3D9LightPluginAttach() != FALSE;
    const bool usage = RwD3D9UsageFlagsPluginAttach() != FALSE;
    const bool native = RwD3D9NativeDataPluginAttach() != FALSE;
    const bool module = RwEngineRegisterPlugin(0, kModuleId, ModuleOpen, ModuleClose) >= 0;
    rwD3D9InstallWorldRestoreCallBack();
    return lights && usage && native && module;
}

// Goes straight to the same function that the execute hook uses, so a null pipeline falls back on
// the default here too.
RwBool RwD3D9AtomicRender(RwAtomic* atomic) { return ExecuteAtomic(atomic->pipeline, atomic); }

RwBool RwD3D9WorldSectorRender(RwWorldSector* sector) { return ExecuteSector(sector->pipeline, sector); }
