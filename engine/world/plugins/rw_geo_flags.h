// Per-triangle physics flags: four bits for every triangle of a world sector (a face flag
// and one flag per edge), kept as one blob per sector and streamed as its extension data.
// An edge flag stays set where the edge is open or convex beyond a slight angle; flat and
// concave seams between neighbouring triangles have it cleared. Geometries carry the same
// extension. The blobs are built when the physics kit starts on a world, and the kit's
// triangle list reads them.
#pragma once

#include "engine/core/rw_math.h"
#include "engine/core/rw_types.h"

struct RwCollTriangle;
struct RwGeometry;
struct RwIntersection;
struct RwStream;
struct RwWorld;
struct RwWorldSector;
struct RwpVolume;

#define rwPLUGINGEOFLAGS 0x902

// One allocation: this header, then the flag words. In the stream the blob is a u32 data
// word (written as 0, ignored when read), the u32 size and the words.
struct RwGeoFlags {
    RwUInt32* data;  // the flag words, just after this header
    RwUInt32 size;   // bytes of the blob's stream form: 8 + 4 x word count
};

// Bits of a triangle's nibble.
enum RwGeoFlagsBit : RwUInt32 {
    rwGEOFLAGFACE = 0x1,
    rwGEOFLAGEDGE0 = 0x2,  // vertex 0 to vertex 1
    rwGEOFLAGEDGE1 = 0x4,  // vertex 1 to vertex 2
    rwGEOFLAGEDGE2 = 0x8,  // vertex 2 to vertex 0
    rwGEOFLAGALL = 0xF,
};

// Register the extension on world sectors or on geometries. FALSE when already attached
// or when a registration fails.
RwBool RwGeoFlagsSectorPluginAttach(void);
RwBool RwGeoFlagsGeometryPluginAttach(void);

// The object's blob; null without one or when the plugin is not attached.
RwGeoFlags* RwWorldSectorGetGeoFlags(const RwWorldSector* sector);
RwGeoFlags* RwGeometryGetGeoFlags(const RwGeometry* geometry);

// Words of a blob for numTriangles triangles: numTriangles / 8 + 1.
RwInt32 RwGeoFlagsWordCount(RwInt32 numTriangles);
// A new blob with every bit set, attached to the sector (replacing any blob it had).
RwGeoFlags* RwWorldSectorCreateGeoFlags(RwWorldSector* sector);
// The four flags of triangle i; all four (rwGEOFLAGALL) without a blob.
RwUInt32 RwGeoFlagsGetTriangle(const RwGeoFlags* flags, RwInt32 i);

// The extension's stream and destructor callbacks (object and offset as the plugin
// registry passes them).
RwStream* RwGeoFlagsStreamWrite(RwStream* stream, RwInt32 length, const void* object, RwInt32 offset, RwInt32 size);
RwInt32 RwGeoFlagsStreamGetSize(const void* object, RwInt32 offset, RwInt32 size);
// Reads a blob of length bytes; fails when its size word differs from the length. The
// callbacks registered on sectors and geometries also fail a blob that holds fewer words
// than the object's triangles need.
RwStream* RwGeoFlagsStreamRead(RwStream* stream, RwInt32 length, void* object, RwInt32 offset, RwInt32 size);
void* RwGeoFlagsDestroyCallBack(void* object, RwInt32 offset, RwInt32 size);

// The triangle whose flags a neighbour search clears.
struct RwGeoFlagsNeighbour {
    RwUInt32 index;       // in its sector
    RwUInt32* flagWords;  // the sector blob's words
    const RwWorldSector* sector;
    const RwV3d* vertices[3];
    RwReal threshold;  // two vertices closer than this are one point: 0.1 x inradius
    RwV3d normal;      // normalised (B - A) x (C - A)
};

// Fills the record for triangle index of the sector and gives the search sphere: centred
// at the incentre, radius 1.2 x inradius, at least 0.05 x the longest side. FALSE for a
// degenerate triangle (no inradius).
RwBool RwGeoFlagsNeighbourInit(RwGeoFlagsNeighbour* record, const RwWorldSector* sector, RwInt32 index,
                               RwUInt32* flagWords, RwV3d* centre, RwReal* radius);
// Clears the record's flags that triangle index of sector (unit normal, vertices) shows
// to be inner: a shared edge that is flat, slightly convex or concave loses its flag; a
// sharp convex edge or a back-to-back twin below the face clears the face flag.
void RwGeoFlagsNeighbourTest(RwGeoFlagsNeighbour* record, const RwWorldSector* sector, RwInt32 index,
                             const RwV3d* normal, const RwV3d* const vertices[3]);

// The same test as the triangle callback of a world collision query, with the record as
// its data; it never stops the query.
RwIntersection* RwGeoFlagsNeighbourCallBack(RwIntersection* intersection, RwWorldSector* sector,
                                            RwCollTriangle* triangle, RwReal distance, void* record);

// Gives every sector of the world a new blob and fills it from each triangle's
// neighbours within its search sphere, across sectors. FALSE when the plugin is not
// attached to sectors or a blob cannot be allocated.
RwBool RwpWorldBuildTriangleBlobs(RwWorld* world);

// The physics kit's static triangle list over the world's sectors, with each sector's
// flags when it has a blob. Flags word 0.
RwpVolume* RwpTrilistCreate(RwWorld* world, RwUInt32 flags);
