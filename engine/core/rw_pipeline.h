// Render pipelines: small graphs of nodes, each an instance of a static node
// definition whose body does one step of the work and hands on to the node on one of
// its outputs. A pipeline is built while locked (fragments of nodes), then unlocked,
// which checks and orders the graph, routes the data clusters along the edges, gives
// every node its private data and runs the definitions' set-up callbacks.
#pragma once

#include "engine/core/rw_types.h"

struct RwPipeline;
struct RwPipelineNode;
struct RwPipelineHeap;
struct RwNodeDefinition;

// What a node body receives: the caller's object and the execution heap.
struct RwPipelineParams {
    void* data;
    RwPipelineHeap* heap;
};

typedef RwBool (*RwNodeBodyFunction)(RwPipelineNode* node, const RwPipelineParams* params);
typedef RwBool (*RwNodeDefinitionCallBack)(RwNodeDefinition* definition);
typedef RwBool (*RwPipelineNodeCallBack)(RwPipelineNode* node);
typedef void (*RwPipelineNodeTermCallBack)(RwPipelineNode* node);
typedef RwBool (*RwPipelineNodeConfigureCallBack)(RwPipelineNode* node, RwPipeline* pipeline);

// A data cluster, identified by the record's address.
struct RwClusterDefinition {
    const char* name;
    RwUInt32 reserved;
    RwUInt32 attributes;  // copied into the cluster references of the nodes' slot tables
};

struct RwClusterRef {
    const RwClusterDefinition* definition;
    RwUInt32 attributes;
};

struct RwClusterOfInterest {
    const RwClusterDefinition* definition;
    RwUInt32 createAlways;  // non-zero: the node has the cluster even when no input brings it
    RwUInt32 reserved;
};

// Input requirements, one per cluster of interest.
enum : RwUInt32 {
    rwCLUSTERNOTWANTED = 0,
    rwCLUSTERREQUIRED = 1,
    rwCLUSTEROPTIONAL = 2,
};

// Output requirements: what a node does to a cluster on its way along an output.
enum : RwUInt32 {
    rwCLUSTERPASSED = 0,       // passed on unchanged
    rwCLUSTERMADEVALID = 1,    // made valid by this node
    rwCLUSTERMADEINVALID = 2,  // made invalid by this node
};

struct RwNodeOutput {
    const char* name;
    const RwUInt32* clusterRequirements;  // one per cluster of interest (null: all passed)
    RwUInt32 otherClusters;               // requirement for every other cluster
};

#define rwPIPELINEMAXOUTPUTS 32
#define rwPIPELINEMAXCLUSTERSOFINTEREST 32

struct RwNodeDefinition {
    const char* name;
    RwNodeBodyFunction body;
    RwNodeDefinitionCallBack definitionInit;  // at the first use
    RwNodeDefinitionCallBack definitionTerm;  // when the last use goes
    RwPipelineNodeCallBack nodeInit;
    RwPipelineNodeTermCallBack nodeTerm;
    RwPipelineNodeConfigureCallBack nodeConfigure;
    RwUInt32 reserved;
    RwUInt32 numClustersOfInterest;
    const RwClusterOfInterest* clustersOfInterest;
    const RwUInt32* inputRequirements;  // one per cluster of interest
    RwUInt32 numOutputs;
    const RwNodeOutput* outputs;
    RwUInt32 privateDataSize;
    RwUInt32 freeOnLastUse;  // non-zero: RwFree the definition when a destroyed pipeline drops its last use
    RwInt32 useCount;
};

// Editing state of a node while its pipeline is locked.
struct RwPipelineNodeEdit {
    RwUInt32 numInputs;
    RwUInt32 numReached;
    void* analysis;
};

struct RwPipelineNode {
    RwNodeDefinition* definition;
    RwUInt32 numOutputs;
    RwInt32* outputs;             // node index per output, -1 when unconnected
    RwClusterRef** slotTable;     // per cluster slot: the cluster this node uses, or null
    RwUInt32* outputMasks;        // [0]: outputs every cluster continues along; [1 + slot]: per slot
    void* privateData;            // the definition's private-data size
    RwInt32* clusterMap;          // slot of each cluster of interest, -1 when absent
    RwPipelineNodeEdit* editing;  // only while locked
    void* initData;               // owned by the node, freed with it
    RwUInt32 initDataSize;
};

// Packet states.
enum : RwUInt32 {
    rwPACKETNONE = 0,
    rwPACKETDESTROYED = 1,
    rwPACKETEXISTS = 2,
    rwPACKETTRAVELLING = 3,
};

#define rwPACKETSLOTEXTERNAL 2u  // the slot's data belongs to someone else and is never freed

struct RwPacketSlot {
    RwUInt32 flags;
    void* data;
    RwUInt32 numUsed;
    RwUInt32 numAlloced;
    RwClusterRef* cluster;
};

struct RwPacket {
    RwUInt16 reserved;
    RwUInt16 numSlots;
    RwPipeline* pipeline;
    RwInt32* clusterMap;
    RwUInt32* outputMasks;
    RwClusterRef** slotTable;
    RwPacketSlot slots[1];  // numSlots records
};

struct RwPipelineEntryCluster {
    const RwClusterDefinition* definition;
    RwUInt32 requirement;  // rwCLUSTERREQUIRED or rwCLUSTEROPTIONAL
    RwUInt32 slot;
};

struct RwPipeline {
    RwUInt32 locked;
    RwUInt32 numNodes;
    RwPipelineNode* nodes;
    RwUInt32 packetNumSlots;
    RwUInt32 packetState;
    RwPacket* packet;
    RwUInt32 numEntryClusters;
    RwPipelineEntryCluster* entryClusters;
    void* nodeBlock;
    RwUInt32 nodeBlockSize;
    RwUInt32 entryNode;
    RwUInt32 pluginId;
    RwUInt32 pluginData;
    void* tableBlock;  // run-time tables of the unlocked pipeline
};

// The render-state vector pipelines start from.
struct RwRenderStateVector {
    RwUInt32 flags;
    RwUInt32 shadeMode;
    RwUInt32 srcBlend;
    RwUInt32 destBlend;
    RwUInt32 textureRaster;
    RwUInt32 addressingU;
    RwUInt32 addressingV;
    RwUInt32 filterMode;
    RwUInt32 borderColour;
    RwUInt32 fogType;
    RwUInt32 fogColour;
};

// The execution heap: 128-byte aligned super blocks and a table of free blocks.
struct RwPipelineHeapBlock {
    RwPipelineHeapBlock* prev;
    RwPipelineHeapBlock* next;
    RwUInt32 size;
    struct RwPipelineHeapFreeEntry* entry;  // null when used
};
struct RwPipelineHeapFreeEntry {
    RwUInt32 size;
    RwPipelineHeapBlock* block;
};
struct RwPipelineHeap {
    RwUInt32 blockSize;
    void* superBlocks;
    RwPipelineHeapBlock* firstBlock;
    RwPipelineHeapFreeEntry* freeTable;
    RwUInt32 freeCapacity;
    RwUInt32 freeCount;
    RwUInt32 resetNeeded;
};

RwPipeline* RwPipelineCreate(void);
void RwPipelineDestroy(RwPipeline* pipeline);
RwPipeline* RwPipelineLock(RwPipeline* pipeline);
// Appends the null-terminated list of definitions, each node's output 0 linked to
// the next; firstIndex (when given) receives the index of the first new node.
RwPipeline* RwPipelineAddFragment(RwPipeline* pipeline, RwUInt32* firstIndex, ...);
RwPipeline* RwPipelineUnlock(RwPipeline* pipeline);
RwPipelineNode* RwPipelineFindNodeByName(RwPipeline* pipeline, const char* name, RwPipelineNode* after,
                                         RwUInt32* index);
// Runs the first node's body with data; null when a body failed.
RwPipeline* RwPipelineExecute(RwPipeline* pipeline, void* data, RwBool resetHeap);
// Moves the travelling packet on along output; the next node, or null at the end.
RwPipelineNode* RwPipelineNodeForwardPacket(RwPipeline* pipeline, RwPipelineNode* node, RwUInt32 output);
void RwPacketDestroy(RwPacket* packet);
RwPipelineHeap* RwPipelineGetHeap(void);
RwRenderStateVector* RwRenderStateVectorGetDefault(RwRenderStateVector* vector);
// The nodes a pipeline holds at most.
RwUInt32 RwPipelineGetMaxNodes(void);

RwPipelineHeap* RwPipelineHeapCreate(RwUInt32 size);
void RwPipelineHeapDestroy(RwPipelineHeap* heap);
void RwPipelineHeapReset(RwPipelineHeap* heap);
// A block of at least size bytes (first fit from the free table), or null.
void* RwPipelineHeapAlloc(RwPipelineHeap* heap, RwUInt32 size);
void RwPipelineHeapFree(RwPipelineHeap* heap, void* data);
