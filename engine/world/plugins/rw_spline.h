// Splines: uniform cubic B-splines built so that the curve passes through the given
// control points, read from ".spl" streams and evaluated as a position with a frame
// (direction of travel, up and right). Paths for creatures, vehicles, cameras and moving
// scenery are splines.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_object.h"
#include "engine/core/rw_stream.h"
#include "engine/core/rw_types.h"

#define rwID_SPLINEPLUGIN 0x102
#define rwSPLINETYPE 12
// The chunk a ".spl" file holds.
#define rwCHUNKSPLINE 0x0C

enum RwSplineKind {
    rwSPLINETYPEOPENLOOPBSPLINE = 1,
    rwSPLINETYPECLOSEDLOOPBSPLINE = 2,
};

// Evaluation modes: at the parameter, or at an eased parameter (slow at both ends).
enum RwSplinePath {
    rwSPLINEPATHSMOOTH = 10,
    rwSPLINEPATHNICEENDS = 11,
};

// One allocation: the header, the internal points and the copy of the given points.
struct RwSpline {
    RwObject object;        // type rwSPLINETYPE
    RwInt32 numCtrlPoints;  // internal points: n + 2 open, n + 3 closed
    RwInt32 kind;           // RwSplineKind
    void* reserved;         // always null
    RwV3d* ctrlPoints;      // the n given points
    char name[32];          // from the file; not terminated when all 32 bytes are used
    RwV3d* internalPoints;  // numCtrlPoints points
};

// Registers the engine extension whose open and close build and free the basis tables.
RwBool RwSplinePluginAttach(void);

// Reads the payload of a spline chunk the caller has found. Null on a short read or a
// spline that cannot be made.
RwSpline* RwSplineStreamRead(RwStream* stream);

RwSpline* RwSplineCreate(RwInt32 numCtrlPoints, RwInt32 kind, const RwV3d* ctrlPoints);
RwBool RwSplineDestroy(RwSpline* spline);

RwInt32 RwSplineGetNumControlPoints(const RwSpline* spline);
RwV3d* RwSplineGetControlPoint(const RwSpline* spline, RwInt32 index, RwV3d* point);

// Fills the matrix with the frame at parameter t (mode rwSPLINEPATHSMOOTH or
// rwSPLINEPATHNICEENDS) and returns the length of (second derivative x unit tangent);
// -1 for another mode. up, when given, fixes the frame's up direction.
RwReal RwSplineEvaluateMatrix(const RwSpline* spline, RwInt32 mode, RwReal t, const RwV3d* up, RwMatrix* matrix);
