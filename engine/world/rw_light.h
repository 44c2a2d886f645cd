// Lights: engine objects on frames. Directional and ambient lights light their whole
// world; point and spot lights light what lies within their radius.
#pragma once

#include "engine/core/rw_engine.h"
#include "engine/core/rw_object.h"
#include "engine/core/rw_plugin.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_types.h"

enum : RwUInt32 {
    rwID_LIGHTMODULE = 0x505,
    rwCHUNKLIGHT = 0x12,
};

enum : RwUInt8 {
    rwOBJTYPELIGHT = 3,
};

enum RwLightType : RwUInt8 {
    rwLIGHTDIRECTIONAL = 1,
    rwLIGHTAMBIENT = 2,
    rwLIGHTPOINT = 128,
    rwLIGHTSPOT = 129,
    rwLIGHTSPOTSOFT = 130,
};

enum : RwUInt8 {
    rwLIGHTFLAGATOMICS = 0x01,
    rwLIGHTFLAGSECTORS = 0x02,
    rwLIGHTPRIVATEGREY = 0x01,  // private flag: red = green = blue
};

struct RwLight {
    RwObjectHasFrame object;  // subtype = the light type
    RwReal radius;
    RwRGBAReal color;
    RwReal minusCosAngle;
    RwLinkList WorldSectorsInLight;
    RwLLLink inWorld;
    RwUInt16 lightFrame;
};

// The light registry (extensions of every light).
extern RwPluginRegistry lightTKList;

RwLight* RwLightCreate(RwUInt8 type);
RwBool RwLightDestroy(RwLight* light);
RwLight* RwLightSetRadius(RwLight* light, RwReal radius);
RwLight* RwLightSetColor(RwLight* light, const RwRGBAReal* color);
RwLight* RwLightSetConeAngle(RwLight* light, RwReal angle);
RwReal RwLightGetConeAngle(const RwLight* light);
inline RwReal RwLightGetRadius(const RwLight* light) { return light->radius; }
inline const RwRGBAReal* RwLightGetColor(const RwLight* light) { return &light->color; }
inline RwBool RwLightIsGrey(const RwLight* light) {
    return (light->object.object.privateFlags & rwLIGHTPRIVATEGREY) != 0;
}
inline RwUInt8 RwLightGetFlags(const RwLight* light) { return light->object.object.flags; }
inline RwLight* RwLightSetFlags(RwLight* light, RwUInt8 flags) {
    light->object.object.flags = flags;
    return light;
}
inline RwUInt8 RwLightGetType(const RwLight* light) { return light->object.object.subType; }
// Point and spot lights (types 128 and above) are tied to the world sectors they reach;
// directional and ambient lights light their whole world.
inline RwBool RwLightIsLocal(const RwLight* light) { return RwLightGetType(light) >= rwLIGHTPOINT; }
inline RwFrame* RwLightGetFrame(const RwLight* light) { return static_cast<RwFrame*>(light->object.object.parent); }
inline RwLight* RwLightSetFrame(RwLight* light, RwFrame* frame) {
    RwObjectHasFrameSetFrame(light, frame);
    return light;
}
RwInt32 RwLightRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwLightRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB);
// The body of a light chunk (its header already found).
RwLight* RwLightStreamRead(RwStream* stream);

extern const RwEngineModule rwLightModule;  // 0x505
