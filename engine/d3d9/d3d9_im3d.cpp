/*
 * Keeps a single immediate-mode 3D batch in the module's globals and runs it through engine
 * pipelines. RwIm3DTransform fills the batch packet and executes the transform pipeline, whose
 * default node publishes the packet's address in RwD3D9Im3DRecordedPacket. The render calls then
 * complete the packet's render part and execute the pipeline held in the primitive type's slot. A
 * non-null vertices pointer marks the batch as open, and RwIm3DEnd zeroes the packet to close it.
 * RwIm3DOpen sets g_offset, through which the globals are reached, before it builds the default
 * pipelines.
 */
#include "engine/d3d9/d3d9_im3d.h"

#include <cstring>

#include "engine/core/rw_error.h"
#include "engine/core/rw_pipeline.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_im3d_local.h"

const RwEngineModule rwIm3DModule = {rwID_IM3DMODULE, sizeof(RwIm3DGlobals), RwIm3DOpen, RwIm3DClose};

// Set by the default transform node. RwIm3DEnd leaves this pointer alone but zeroes the packet
// behind it, so a reader has to test the packet's vertices as well as the pointer.
RwIm3DTransformPacket* RwD3D9Im3DRecordedPacket = nullptr;

namespace {

// Negative while the module is closed; Globals() then returns null.
RwInt32 g_offset = -1;

RwNodeDefinition g_instanceNode = {"ImmInstance.csl",
                                   RwIm3DInstanceBody,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   0,
                                   0,
                                   nullptr,
                                   nullptr,
                                   0,
                                   nullptr,
                                   0,
                                   0,
                                   0};

RwIm3DGlobals* Globals() {
    return g_offset < 0 ? nullptr : static_cast<RwIm3DGlobals*>(rwEngineGetModuleGlobals(g_offset));
}

// The render-pipeline slot of a primitive type, or -1.
RwInt32 SlotOf(RwPrimitiveType type) {
    switch (type) {
    case rwPRIMTYPETRILIST: return rwIM3DSLOTTRILIST;
    case rwPRIMTYPETRIFAN: return rwIM3DSLOTTRIFAN;
    case rwPRIMTYPETRISTRIP: return rwIM3DSLOTTRISTRIP;
    case rwPRIMTYPELINELIST: return rwIM3DSLOTLINELIST;
    case rwPRIMTYPEPOLYLINE: return rwIM3DSLOTPOLYLINE;
    // A point list has a slot, so a pipeline can be set and queried for it, but Render refuses to
    // draw the type.
    case rwPRIMTYPEPOINTLIST: return rwIM3DSLOTPOINTLIST;
    default: return -1;
    }
}

// The types the default render pipeline draws, in the order it is installed.
constexpr RwPrimitiveType kDrawnTypes[] = {rwPRIMTYPETRILIST, rwPRIMTYPETRIFAN, rwPRIMTYPETRISTRIP, rwPRIMTYPELINELIST,
                                           rwPRIMTYPEPOLYLINE};

void RaiseIm3D(RwInt32 code) { RwErrorRaise(rwERROROWNERENGINE, code); }

// A one-node pipeline of the engine's own, unlocked; null on failure.
RwPipeline* CreateOneNodePipeline(RwNodeDefinition* definition) {
    RwPipeline* pipeline = RwPipelineCreate();
    if (pipeline == nullptr) return nullptr;
    pipeline->pluginId = rwERROROWNERENGINE;
    // The steps stop at the first failure and the pipeline is then destroyed, so a caller receives
    // either a finished pipeline or none.
    if (RwPipelineLock(pipeline) && RwPipelineAddFragment(pipeline, nullptr, definition, nullptr) &&
        RwPipelineUnlock(pipeline))
        return pipeline;
    RwPipelineDestroy(pipeline);
    return nullptr;
}

// Expects primType, indices and numIndices to be in the packet already. Only the render part is
// passed to the pipeline; the submit node finds the vertices through RwD3D9Im3DRecordedPacket.
RwBool Render(RwIm3DGlobals* g, RwPrimitiveType primType) {
    const RwInt32 slot = SlotOf(primType);
    if (slot < 0 || slot == rwIM3DSLOTPOINTLIST) {
        RaiseIm3D(rwERRORIM3DPRIMTYPE);
        return FALSE;
    }
    RwIm3DRenderPacket& render = g->packet.render;
    render.pipeline = g->currentRender[slot];
    if (render.pipeline == nullptr) {
        RaiseIm3D(rwERRORIM3DPRIMTYPE);
        return FALSE;
    }
    return RwPipelineExecute(render.pipeline, &render, FALSE) != nullptr ? TRUE : FALSE;
}

// The open batch, or null with error 35.
RwIm3DGlobals* OpenBatch() {
    RwIm3DGlobals* g = Globals();
    if (g == nullptr || g->packet.vertices == nullptr) {
        RaiseIm3D(rwERRORIM3DNOBATCH);
        return nullptr;
    }
    return g;
}

}  // namespace

RwBool RwIm3DInstanceBody(RwPipelineNode*, const RwPipelineParams* params) {
    // The matrix is applied by the device at submission: nothing is transformed here.
    RwD3D9Im3DRecordedPacket = static_cast<RwIm3DTransformPacket*>(params->data);
    return TRUE;
}

RwNodeDefinition* RwImmInstanceNodeGet(void) { return &g_instanceNode; }

void* RwIm3DTransform(RwIm3DVertex* vertices, RwUInt32 numVertices, RwMatrix* matrix, RwUInt32 flags) {
    // Tested before the packet is touched, so a refused batch leaves the earlier one as it was:
    // 65536 vertices pass, 65537 raise the error.
    if (numVertices > rwIM3DMAXVERTICES) {
        RaiseIm3D(rwERRORIM3DTOOMANYVERTICES);
        return nullptr;
    }
    RwIm3DGlobals* g = Globals();
    if (g == nullptr || vertices == nullptr || g->currentTransform == nullptr) return nullptr;
    RwIm3DTransformPacket& p = g->packet;
    p.numVertices = numVertices;
    p.vertices = vertices;
    p.stride = sizeof(RwIm3DVertex);
    // Every RwIm3DVertex has a position and a colour, so both bits are forced on: a caller's 0x01
    // is stored as 0x19.
    p.flags = flags | rwIM3DVERTEXXYZ | rwIM3DVERTEXRGBA;
    p.matrix = matrix;
    return RwPipelineExecute(g->currentTransform, &p, TRUE) != nullptr ? vertices : nullptr;
}

RwBool RwIm3DRenderPrimitive(RwPrimitiveType primType) {
    RwIm3DGlobals* g = OpenBatch();
    if (g == nullptr) return FALSE;
    g->packet.render.primType = primType;
    // Null indices send the submit node to its non-indexed draw, which covers the whole batch.
    g->packet.render.indices = nullptr;
    g->packet.render.numIndices = g->packet.numVertices;
    return Render(g, primType);
}

RwBool RwIm3DRenderIndexedPrimitive(RwPrimitiveType primType, RwUInt16* indices, RwInt32 numIndices) {
    RwIm3DGlobals* g = OpenBatch();
    if (g == nullptr) return FALSE;
    // A negative count becomes 0 here; cast directly, -1 would turn into 4294967295.
    RwUInt32 count = numIndices > 0 ? (RwUInt32)numIndices : 0;
    // Whole primitives only.
    if (primType == rwPRIMTYPELINELIST) count -= count % 2;
    // Seven indices are cut to six, for two triangles or three lines. Strips, fans and polylines
    // keep their count, since each index after the first few adds a primitive.
    if (primType == rwPRIMTYPETRILIST) count -= count % 3;
    g->packet.render.primType = primType;
    g->packet.render.indices = indices;
    g->packet.render.numIndices = count;
    return Render(g, primType);
}

RwBool RwIm3DEnd(void) {
    RwIm3DGlobals* g = Globals();
    if (g == nullptr || g->packet.vertices == nullptr) return FALSE;
    std::memset(&g->packet, 0, sizeof(g->packet));
    return TRUE;
}

RwPipeline* RwIm3DSetTransformPipeline(RwPipeline* pipeline) {
    RwIm3DGlobals* g = Globals();
    if (g == nullptr) return nullptr;
    g->currentTransform = pipeline ? pipeline : g->defaultTransform;
    return g->currentTransform;
}

RwPipeline* RwIm3DSetRenderPipeline(RwPipeline* pipeline, RwPrimitiveType primType) {
    RwIm3DGlobals* g = Globals();
    const RwInt32 slot = SlotOf(primType);
    // The type is checked before the globals, so an unknown type raises the error even while the
    // module is closed.
    if (slot < 0) {
        RaiseIm3D(rwERRORIM3DPRIMTYPE);
        return nullptr;
    }
    if (g == nullptr) return nullptr;
    g->currentRender[slot] = pipeline ? pipeline : g->defaultRender[slot];
    return g->currentRender[slot];
}

RwPipeline* RwIm3DGetTransformPipeline(void) {
    RwIm3DGlobals* g = Globals();
    return g ? g->currentTransform : nullptr;
}

RwPipeline* RwIm3DGetRenderPipeline(RwPrimitiveType primType) {
    RwIm3DGlobals* g = Globals();
    const RwInt32 slot = SlotOf(primType);
    return g && slot >= 0 ? g->currentRender[slot] : nullptr;
}

// g_offset must be set first, because the new pipeline is written straight into the globals.
RwBool RwIm3DCreateTransformPipeline(void) {
    RwIm3DGlobals* g = Globals();
    RwPipeline* pipeline = CreateOneNodePipeline(RwImmInstanceNodeGet());
    if (pipeline == nullptr) return FALSE;
    g->defaultTransform = pipeline;
    RwIm3DSetTransformPipeline(pipeline);
    return TRUE;
}

void RwIm3DDestroyTransformPipeline(void) {
    RwIm3DGlobals* g = Globals();
    if (g == nullptr || g->defaultTransform == nullptr) return;
    // Only the default pipeline is destroyed here; one installed by the caller is dropped from
    // currentTransform and stays the caller's.
    RwIm3DSetTransformPipeline(nullptr);
    RwPipelineDestroy(g->defaultTransform);
    g->defaultTransform = nullptr;
    g->currentTransform = nullptr;
}

RwBool RwIm3DCreateRenderPipeline(void) {
    RwIm3DGlobals* g = Globals();
    RwPipeline* pipeline = CreateOneNodePipeline(RwD3D9SubmitNoLightNodeGet());
    if (pipeline == nullptr) return FALSE;
    // One pipeline fills all five slots, since the submit node takes the type from the render
    // packet. It must therefore be destroyed once, not per slot.
    for (RwPrimitiveType type : kDrawnTypes) {
        g->defaultRender[SlotOf(type)] = pipeline;
        RwIm3DSetRenderPipeline(pipeline, type);
    }
    // Without the driver's device (another driver is installed) there is nothing to create.
    if (RwD3D9GetCurrentD3DDevice() == nullptr) return TRUE;
    // A failure leaves the pipelines installed; RwIm3DOpen then undoes them.
    return RwD3D9Im3DCreateResources();
}

void RwIm3DDestroyRenderPipeline(void) {
    RwD3D9Im3DReleaseResources();
    RwIm3DGlobals* g = Globals();
    if (g == nullptr) return;
    // Any drawn slot would do, as they share one default. It is null when creation failed before
    // the slots were filled.
    RwPipeline* pipeline = g->defaultRender[rwIM3DSLOTTRILIST];
    for (RwPrimitiveType type : kDrawnTypes)
        RwIm3DSetRenderPipeline(nullptr, type);
    if (pipeline) RwPipelineDestroy(pipeline);
    for (RwPrimitiveType type : kDrawnTypes) {
        g->defaultRender[SlotOf(type)] = nullptr;
        g->currentRender[SlotOf(type)] = nullptr;
    }
}

void* RwIm3DOpen(void* instance, RwInt32 offset, RwInt32) {
    g_offset = offset;
    // The default slots must start null, because the destroy steps test them to learn what was
    // made.
    std::memset(Globals(), 0, sizeof(RwIm3DGlobals));
    RwD3D9Im3DRecordedPacket = nullptr;
    if (!RwIm3DCreateTransformPipeline()) {
        g_offset = -1;
        return nullptr;
    }
    if (!RwIm3DCreateRenderPipeline()) {
        RwIm3DDestroyRenderPipeline();
        RwIm3DDestroyTransformPipeline();
        // Reset last: the destroy steps still reach the globals through this offset.
        g_offset = -1;
        return nullptr;
    }
    return instance;
}

void* RwIm3DClose(void* instance, RwInt32, RwInt32) {
    RwIm3DDestroyRenderPipeline();
    RwIm3DDestroyTransformPipeline();
    RwD3D9Im3DRecordedPacket = nullptr;
    g_offset = -1;
    return instance;
}
