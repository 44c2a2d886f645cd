// The engine's single pending error. Engine functions do not log: they record
// the first error since the last RwErrorGet and return null, false or -1.
#pragma once

#include "engine/core/rw_types.h"

struct RwError {
    RwInt32 pluginID;  // owner: 0 for core codes, 1 for the engine's modules, else a plugin id
    RwInt32 errorCode;
};

// The owner id of the engine's own modules.
#define rwERROROWNERENGINE 1

// The record's value when nothing is pending.
#define rwERRORNONE ((RwInt32)0x80000000)

// Core codes (bit 31 set; always stored with owner 0).
#define rwERRORBADENGINESTATE ((RwInt32)0x80000001)   // open while not initialised
#define rwERRORFILEOPEN ((RwInt32)0x80000002)         // a stream's file cannot be opened
#define rwERRORBADENUM ((RwInt32)0x80000003)          // enumerated argument out of range
#define rwERRORBADVERSION ((RwInt32)0x80000004)       // chunk missing or version out of range
#define rwERRORIMAGEDEPTH ((RwInt32)0x80000008)       // image depth not handled
#define rwERRORMASKDEPTH ((RwInt32)0x80000009)        // image depth not handled by a mask operation
#define rwERRORIMAGESIZE ((RwInt32)0x8000000A)        // two images differ in size
#define rwERRORRASTERDEPTH ((RwInt32)0x8000000C)      // raster depth a conversion cannot handle
#define rwERRORRASTERFORMAT ((RwInt32)0x8000000D)     // raster format a conversion cannot handle
#define rwERRORRASTERLOCKED ((RwInt32)0x8000000E)     // raster already locked, or of a type that cannot be
#define rwERRORRASTERNOTLOCKED ((RwInt32)0x80000011)  // unlock of a raster that is not locked
#define rwERRORNOMEMORY ((RwInt32)0x80000013)         // out of memory
#define rwERRORNULLARG ((RwInt32)0x80000016)          // required argument null or invalid
#define rwERRORPLUGINREFUSED ((RwInt32)0x80000017)    // registration after open, or duplicate id
#define rwERRORPIPELINENODE ((RwInt32)0x80000018)     // pipeline node cannot be set up
#define rwERRORREAD ((RwInt32)0x8000001A)             // stream read short or failed
#define rwERRORWRITE ((RwInt32)0x8000001C)            // stream write failed

// Module codes (owner rwERROROWNERENGINE).
#define rwERRORENDOFSTREAM 5       // read or skip past the end of the data
#define rwERRORRESOURCES 12        // resource arena cannot satisfy an allocation
#define rwERRORSTREAMACCESS 13     // bad stream access type
#define rwERRORSTREAMTYPE 14       // bad stream type
#define rwERRORTEXTURENOTFOUND 22  // texture not found
#define rwERRORDEVICEREQUEST 24    // device request not handled
#define rwERRORZEROVECTOR 25       // zero-length vector

// Pipeline codes (owner rwERROROWNERENGINE), raised while a pipeline is edited or unlocked.
#define rwERRORPIPELINECYCLE 28       // a node is not reached through all of its inputs
#define rwERRORCLUSTERINVALIDATED 29  // a node invalidates a cluster that a later node requires
#define rwERRORCLUSTERREPEATED 30     // a cluster of interest listed twice
#define rwERRORCLUSTERNULL 31         // a cluster of interest given as null
#define rwERRORPIPELINESCRATCH 32     // the cluster records exhaust the scratch space
#define rwERRORNODENOINPUT 34         // a node other than the entry node has no input
#define rwERRORENTRYNODE 36           // the entry node is missing or has an input
#define rwERRORTOOMANYCLUSTERS 40     // a definition with more than 32 clusters of interest
#define rwERRORTOOMANYOUTPUTS 41      // a definition with more than 32 outputs
#define rwERRORTOOMANYNODES 42        // more nodes than the pipeline holds
#define rwERRORPIPELINENOTLOCKED 52   // an edit of a pipeline that is not locked

// Immediate-mode codes (owner rwERROROWNERENGINE).
#define rwERRORIM3DNOBATCH 35          // a render call without a transformed batch
#define rwERRORIM3DPRIMTYPE 37         // a primitive type without a render pipeline
#define rwERRORIM3DTOOMANYVERTICES 50  // more than 65536 vertices in one batch

// Keeps err unless an error is already pending; returns err.
RwError* RwErrorSet(RwError* err);
// Copies the pending error into out and clears it; returns out.
RwError* RwErrorGet(RwError* out);
// Returns code; an explanatory text given with it is not stored.
RwInt32 RwErrorMakeCode(RwInt32 code, ...);

// Builds {owner, code} and records it.
inline void RwErrorRaise(RwInt32 owner, RwInt32 code) {
    RwError err = {owner, code};
    RwErrorSet(&err);
}
// True when an error is pending (without clearing it).
RwBool RwErrorPending(void);
