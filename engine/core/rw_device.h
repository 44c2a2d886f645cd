// The driver's device record and standard functions as the engine keeps them in
// RwGlobals, and the device requests the engine sends through it.
#pragma once

#include "engine/core/rw_types.h"

// Engine render states (values 1 to 30); the driver's render-state header
// completes this declaration with the enumerators.
enum RwRenderState : RwInt32;

enum RwPrimitiveType : RwInt32 {
    rwPRIMTYPENAPRIMTYPE = 0,
    rwPRIMTYPELINELIST = 1,
    rwPRIMTYPEPOLYLINE = 2,
    rwPRIMTYPETRILIST = 3,
    rwPRIMTYPETRISTRIP = 4,
    rwPRIMTYPETRIFAN = 5,
    rwPRIMTYPEPOINTLIST = 6,
};

struct RwIm2DVertex;

enum RwDeviceSystemRequest : RwInt32 {
    rwDEVICESYSTEMOPEN = 0,
    rwDEVICESYSTEMCLOSE = 1,
    rwDEVICESYSTEMSTART = 2,
    rwDEVICESYSTEMSTOP = 3,
    rwDEVICESYSTEMREGISTER = 4,
    rwDEVICESYSTEMGETNUMMODES = 5,
    rwDEVICESYSTEMGETMODEINFO = 6,
    rwDEVICESYSTEMUSEMODE = 7,
    rwDEVICESYSTEMFOCUS = 8,
    rwDEVICESYSTEMGETMODE = 10,
    rwDEVICESYSTEMSTANDARDS = 11,
    rwDEVICESYSTEMGETTEXMEMSIZE = 12,
    rwDEVICESYSTEMGETNUMSUBSYSTEMS = 13,
    rwDEVICESYSTEMGETSUBSYSTEMINFO = 14,
    rwDEVICESYSTEMGETCURRENTSUBSYSTEM = 15,
    rwDEVICESYSTEMSETSUBSYSTEM = 16,
    rwDEVICESYSTEMFINALIZESTART = 17,
    rwDEVICESYSTEMINITPIPELINE = 18,
    rwDEVICESYSTEMGETMAXTEXTURESIZE = 19,
    rwDEVICESYSTEMGETID = 22,
};

typedef RwBool (*RwSystemFunc)(RwInt32 request, void* out, void* in, RwInt32 n);
// Render-state values are pointer-sized: the texture raster and the fog density are
// passed as pointers, every other state as an integer cast to a pointer. A get writes
// an RwRaster* for the texture raster, an RwReal for the fog density and an RwUInt32
// for every other state.
typedef RwBool (*RwRenderStateSetFunction)(RwRenderState state, void* value);
typedef RwBool (*RwRenderStateGetFunction)(RwRenderState state, void* value);
typedef RwBool (*RwIm2DRenderLineFunction)(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1, RwInt32 vert2);
typedef RwBool (*RwIm2DRenderTriangleFunction)(RwIm2DVertex* vertices, RwInt32 numVertices, RwInt32 vert1,
                                               RwInt32 vert2, RwInt32 vert3);
typedef RwBool (*RwIm2DRenderPrimitiveFunction)(RwPrimitiveType primType, RwIm2DVertex* vertices, RwInt32 numVertices);
typedef RwBool (*RwIm2DRenderIndexedPrimitiveFunction)(RwPrimitiveType primType, RwIm2DVertex* vertices,
                                                       RwInt32 numVertices, RwUInt16* indices, RwInt32 numIndices);

// The driver's device record, copied into RwGlobals by request 4.
struct RwDevice {
    RwReal gammaCorrection;
    RwSystemFunc fpSystem;
    RwReal zBufferNear;
    RwReal zBufferFar;
    RwRenderStateSetFunction fpRenderStateSet;
    RwRenderStateGetFunction fpRenderStateGet;
    RwIm2DRenderLineFunction fpIm2DRenderLine;
    RwIm2DRenderTriangleFunction fpIm2DRenderTriangle;
    RwIm2DRenderPrimitiveFunction fpIm2DRenderPrimitive;
    RwIm2DRenderIndexedPrimitiveFunction fpIm2DRenderIndexedPrimitive;
    void* reserved[4];
};

typedef RwBool (*RwStandardFunc)(void* out, void* in, RwInt32 n);

// Standard-function slots, filled by request 11.
enum RwStandardFunction : RwInt32 {
    rwSTANDARDNASTANDARD = 0,
    rwSTANDARDCAMERABEGINUPDATE = 1,
    rwSTANDARDRGBTOPIXEL = 2,
    rwSTANDARDPIXELTORGB = 3,
    rwSTANDARDRASTERCREATE = 4,
    rwSTANDARDRASTERDESTROY = 5,
    rwSTANDARDIMAGEGETRASTER = 6,
    rwSTANDARDRASTERSETIMAGE = 7,
    rwSTANDARDTEXTURESETRASTER = 8,
    rwSTANDARDIMAGEFINDRASTERFORMAT = 9,
    rwSTANDARDCAMERAENDUPDATE = 10,
    rwSTANDARDSETRASTERCONTEXT = 11,
    rwSTANDARDRASTERSUBRASTER = 12,
    rwSTANDARDRASTERCLEARRECT = 13,
    rwSTANDARDRASTERCLEAR = 14,
    rwSTANDARDRASTERLOCK = 15,
    rwSTANDARDRASTERUNLOCK = 16,
    rwSTANDARDRASTERRENDER = 17,
    rwSTANDARDRASTERRENDERSCALED = 18,
    rwSTANDARDRASTERRENDERFAST = 19,
    rwSTANDARDRASTERSHOWRASTER = 20,
    rwSTANDARDCAMERACLEAR = 21,
    rwSTANDARDHINTRENDERF2B = 22,
    rwSTANDARDRASTERLOCKPALETTE = 23,
    rwSTANDARDRASTERUNLOCKPALETTE = 24,
    rwSTANDARDNATIVETEXTUREGETSIZE = 25,
    rwSTANDARDNATIVETEXTUREREAD = 26,
    rwSTANDARDNATIVETEXTUREWRITE = 27,
    rwSTANDARDRASTERGETMIPLEVELS = 28,
    rwSTANDARDNUMOFSTANDARD = 29,
};

// Answer of request 6.
struct RwVideoMode {
    RwInt32 width;
    RwInt32 height;
    RwInt32 depth;
    RwUInt32 flags;
    RwInt32 refRate;
    RwInt32 format;
};
#define rwVIDEOMODEEXCLUSIVE 1u

// Answer of request 14.
struct RwSubSystemInfo {
    RwChar name[80];
};
