/*
 * Pipelines are edited as graphs of nodes while locked, then compiled by RwPipelineUnlock into
 * tables that let a packet travel from node to node. Unlocking checks the graph, orders it with
 * the entry first, works out which clusters each node needs and in which slot, writes the tables
 * into one block and runs the set-up callbacks. RwPipelineExecute calls the first node's body, and
 * RwPipelineNodeForwardPacket finds the next node and switches the packet to its tables.
 * RwPipelineLock reverses the compilation. All pipelines share one heap, and their node limit
 * comes from the module's globals.
 */
#include "engine/core/rw_pipeline.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <numeric>
#include <vector>

#include "engine/core/rw_engine.h"
#include "engine/core/rw_engine_local.h"
#include "engine/core/rw_error.h"
#include "engine/core/rw_freelist.h"
#include "engine/core/rw_memory.h"

namespace {

constexpr RwUInt32 kPipelineHint = 0x30409;
constexpr RwUInt32 kPoolHint = 0x40409;
constexpr RwUInt32 kBlockHint = 0x1040409;
constexpr RwUInt32 kHeapInitialSize = 4096;
// The limit given to the globals when the module opens, and the fallback when there are none.
constexpr RwUInt32 kMaxNodes = 64;

// Lives inside the engine instance at g_offset, with its size given by rwPipelineModule.
struct PipelineGlobals {
    RwFreeList* pool;
    RwRenderStateVector defaultState;
    RwUInt32 reserved[2];
    RwUInt32 maxNodes;
};

RwInt32 g_offset = -1;
RwInt32 g_openCount = 0;
RwPipelineHeap* g_heap = nullptr;
// This and the two below describe the run in progress; RwPipelineExecute sets them and clears the
// pipeline and parameters when it ends.
RwPipeline* g_current = nullptr;
RwBool g_success = FALSE;
RwPipelineParams g_params = {nullptr, nullptr};

PipelineGlobals* Globals() { return static_cast<PipelineGlobals*>(rwEngineOpenModuleGlobals(g_offset, g_openCount)); }

// The layout of every node block depends on this value, so it must not change while a pipeline
// holds a block.
RwUInt32 MaxNodes() {
    const PipelineGlobals* g = Globals();
    return g != nullptr ? g->maxNodes : kMaxNodes;
}

void Raise(RwInt32 code) { RwErrorRaise(rwERROROWNERENGINE, code); }
void RaiseCore(RwInt32 code) { RwErrorRaise(0, code); }

void FillDefaults(RwRenderStateVector* v) {
    *v = RwRenderStateVector{7, 2, 5, 6, 0, 1, 1, 2, 0xFFFFFFFFu, 0, 0xFFFFFFFFu};
}

// The editing layout of the node block: node records, then an output array of
// rwPIPELINEMAXOUTPUTS words per node, then one editing record per node.
RwUInt32 EditingBlockSize(RwUInt32 maxNodes) {
    return maxNodes * (sizeof(RwPipelineNode) + rwPIPELINEMAXOUTPUTS * sizeof(RwInt32) + sizeof(RwPipelineNodeEdit));
}

RwInt32* OutputArray(RwPipeline* p, RwUInt32 index) {
    // Offsets use the maximum node count, not the current one, so adding a node never moves the
    // arrays of the others.
    auto* base = reinterpret_cast<RwInt32*>(static_cast<RwUInt8*>(p->nodeBlock) + MaxNodes() * sizeof(RwPipelineNode));
    return base + index * rwPIPELINEMAXOUTPUTS;
}

RwPipelineNodeEdit* EditRecord(RwPipeline* p, RwUInt32 index) {
    auto* base = reinterpret_cast<RwPipelineNodeEdit*>(
        static_cast<RwUInt8*>(p->nodeBlock) +
        MaxNodes() * (sizeof(RwPipelineNode) + rwPIPELINEMAXOUTPUTS * sizeof(RwInt32)));
    return base + index;
}

// Drops one use of a definition: its term at the last use, and its memory when it
// asks for that and the caller is giving it up for good.
void ReleaseDefinition(RwNodeDefinition* def, bool mayFree) {
    if (def == nullptr) return;
    // A count already at zero does nothing, so a definition that was never set up is not
    // terminated.
    if (def->useCount > 0 && --def->useCount == 0) {
        if (def->definitionTerm) def->definitionTerm(def);
        // The caller passes false when its nodes keep pointing at the definition, as after a lock
        // or a failed unlock.
        if (mayFree && def->freeOnLastUse) RwFree(def);
    }
}

void TermNode(RwPipelineNode* node, bool mayFree) {
    // The node's own term runs first, because releasing the definition may free it.
    if (node->definition && node->definition->nodeTerm) node->definition->nodeTerm(node);
    ReleaseDefinition(node->definition, mayFree);
}

// Gives the run-time tables back and points every node at its editing record.
void ExpandToEditing(RwPipeline* p) {
    // All the pointers cleared below lead into this block, so none may outlive it. The nodes'
    // definitions, outputs and initData are kept.
    RwFree(p->tableBlock);
    p->tableBlock = nullptr;
    p->entryClusters = nullptr;
    p->numEntryClusters = 0;
    for (RwUInt32 i = 0; i < p->numNodes; ++i) {
        RwPipelineNode* node = &p->nodes[i];
        node->slotTable = nullptr;
        node->outputMasks = nullptr;
        node->privateData = nullptr;
        node->clusterMap = nullptr;
        node->editing = EditRecord(p, i);
        std::memset(node->editing, 0, sizeof(RwPipelineNodeEdit));
    }
}

// Removes the last node (undoing a fragment): unlinks every output naming it.
void RemoveLastNode(RwPipeline* p) {
    // Lowering the count first makes the loop scan only the nodes that remain. The pipeline must
    // have at least one node.
    const RwInt32 index = static_cast<RwInt32>(--p->numNodes);
    for (RwUInt32 i = 0; i < p->numNodes; ++i)
        for (RwUInt32 o = 0; o < p->nodes[i].numOutputs; ++o)
            if (p->nodes[i].outputs[o] == index) p->nodes[i].outputs[o] = -1;
    std::memset(&p->nodes[index], 0, sizeof(RwPipelineNode));
}

// ---- unlocking -----------------------------------------------------------------

// Requirement of node's output o for its cluster of interest k (or any other cluster, k < 0).
RwUInt32 OutputRequirement(const RwNodeDefinition* def, RwUInt32 o, RwInt32 k) {
    const RwNodeOutput& out = def->outputs[o];
    // A cluster the definition does not list follows the output's general rule; a listed one
    // without a requirement table is passed through.
    if (k < 0) return out.otherClusters;
    return out.clusterRequirements ? out.clusterRequirements[k] : rwCLUSTERPASSED;
}

// Index of cluster c among the definition's clusters of interest, or -1.
RwInt32 InterestIndex(const RwNodeDefinition* def, const RwClusterDefinition* c) {
    // Clusters are compared by address and the first match wins, which AnalyseClusters uses to
    // find repeats.
    for (RwUInt32 k = 0; k < def->numClustersOfInterest; ++k)
        if (def->clustersOfInterest[k].definition == c) return static_cast<RwInt32>(k);
    return -1;
}

// Rows follow the node order left by OrderNodes, and columns follow the order in which the
// clusters are first met.
struct Analysis {
    std::vector<const RwClusterDefinition*> clusters;  // distinct cluster definitions
    std::vector<std::vector<RwUInt32>> need;           // [node][cluster]: 0 absent, 1 required, 2 optional
    std::vector<std::vector<RwUInt32>> mask;           // [node][cluster]: outputs it continues along
    std::vector<std::vector<RwInt32>> slot;            // [node][cluster]: slot, -1 absent
    std::vector<RwUInt32> entryNeed;                   // what the caller's data must bring the entry node
    RwUInt32 numSlots = 0;
};

RwUInt32 Merge(RwUInt32 have, RwUInt32 req) {
    // Required wins over optional, and optional over absent: 0 with 2 gives 2, while 1 with 2
    // stays 1.
    if (have == rwCLUSTERREQUIRED || req == rwCLUSTERREQUIRED) return rwCLUSTERREQUIRED;
    return req != 0 ? req : have;
}

// Drops node j's optional use of cluster c, and that of every node further on that
// only receives it passed on from j.
void DropOptional(RwPipeline* p, Analysis& a, RwUInt32 j, size_t c) {
    // An absent or required use stops the walk, so a requirement is never dropped.
    if (a.need[j][c] != rwCLUSTEROPTIONAL) return;
    a.need[j][c] = 0;
    const RwNodeDefinition* def = p->nodes[j].definition;
    const RwInt32 k = InterestIndex(def, a.clusters[c]);
    for (RwUInt32 o = 0; o < p->nodes[j].numOutputs; ++o) {
        const RwInt32 t = p->nodes[j].outputs[o];
        if (t >= 0 && OutputRequirement(def, o, k) == rwCLUSTERPASSED) DropOptional(p, a, static_cast<RwUInt32>(t), c);
    }
}

RwInt32 AnalyseClusters(RwPipeline* p, Analysis& a) {
    // Needs ordered nodes, where every output leads to a higher index; both passes below rely on
    // it. It returns 0 or an error code and leaves the pipeline itself unchanged.
    const RwUInt32 n = p->numNodes;
    for (RwUInt32 i = 0; i < n; ++i) {
        const RwNodeDefinition* def = p->nodes[i].definition;
        for (RwUInt32 k = 0; k < def->numClustersOfInterest; ++k) {
            const RwClusterDefinition* c = def->clustersOfInterest[k].definition;
            if (c == nullptr) return rwERRORCLUSTERNULL;
            // A repeated cluster is found at its earlier position, which differs from k.
            if (InterestIndex(def, c) != static_cast<RwInt32>(k)) return rwERRORCLUSTERREPEATED;
            if (std::find(a.clusters.begin(), a.clusters.end(), c) == a.clusters.end()) a.clusters.push_back(c);
        }
    }
    const size_t numClusters = a.clusters.size();
    auto clusterIndex = [&](const RwClusterDefinition* c) {
        return static_cast<size_t>(std::find(a.clusters.begin(), a.clusters.end(), c) - a.clusters.begin());
    };
    a.need.assign(n, std::vector<RwUInt32>(numClusters, 0));
    a.mask.assign(n, std::vector<RwUInt32>(numClusters, 0));

    // Backward: what each node must be given, from what the nodes after it need.
    for (RwUInt32 i = n; i-- > 0;) {
        // All targets have higher indices, so their needs are already complete. If C requires a
        // cluster, B passes it and A makes it valid, then C and B need it but A does not.
        const RwPipelineNode& node = p->nodes[i];
        const RwNodeDefinition* def = node.definition;
        for (RwUInt32 o = 0; o < node.numOutputs; ++o) {
            const RwInt32 t = node.outputs[o];
            if (t < 0) continue;
            for (size_t c = 0; c < numClusters; ++c) {
                const RwUInt32 downstream = a.need[t][c];
                if (downstream == 0) continue;
                switch (OutputRequirement(def, o, InterestIndex(def, a.clusters[c]))) {
                // The node only hands the cluster on, so it must receive whatever the next node
                // needs.
                case rwCLUSTERPASSED: a.need[i][c] = Merge(a.need[i][c], downstream); break;
                // The node supplies the cluster itself, so the need stops here.
                case rwCLUSTERMADEVALID: break;
                default:
                    // This output does not deliver the cluster: that is fatal to a required use,
                    // while an optional one is given up.
                    if (downstream == rwCLUSTERREQUIRED) return rwERRORCLUSTERINVALIDATED;
                    DropOptional(p, a, static_cast<RwUInt32>(t), c);
                    break;
                }
            }
        }
        // A node's own inputs are added separately, since it may need a cluster on input even if
        // it makes that cluster valid on output.
        for (RwUInt32 k = 0; k < def->numClustersOfInterest; ++k) {
            const RwUInt32 req = def->inputRequirements ? def->inputRequirements[k] : rwCLUSTERNOTWANTED;
            if (req != rwCLUSTERNOTWANTED) {
                const size_t c = clusterIndex(def->clustersOfInterest[k].definition);
                a.need[i][c] = Merge(a.need[i][c], req);
            }
        }
    }

    // Copied before the forward pass, which also marks clusters that nodes create themselves; the
    // caller does not have to supply those. Node 0 is the entry after ordering.
    a.entryNeed = a.need[0];

    // Forward: which clusters travel along which outputs.
    for (RwUInt32 i = 0; i < n; ++i) {
        const RwPipelineNode& node = p->nodes[i];
        const RwNodeDefinition* def = node.definition;
        for (RwUInt32 k = 0; k < def->numClustersOfInterest; ++k) {
            // Such a cluster gets a slot even when no later node wants it.
            if (def->clustersOfInterest[k].createAlways == 0) continue;
            const size_t c = clusterIndex(def->clustersOfInterest[k].definition);
            if (a.need[i][c] == 0) a.need[i][c] = rwCLUSTEROPTIONAL;
        }
        for (RwUInt32 o = 0; o < node.numOutputs; ++o) {
            const RwInt32 t = node.outputs[o];
            if (t < 0) continue;
            for (size_t c = 0; c < numClusters; ++c) {
                // No bit is set for a cluster the next node does not use, so its data is released
                // when the packet is forwarded that way.
                if (a.need[t][c] == 0) continue;
                const RwUInt32 req = OutputRequirement(def, o, InterestIndex(def, a.clusters[c]));
                if (req == rwCLUSTERPASSED && a.need[i][c] != 0) {
                    a.mask[i][c] |= 1u << o;
                } else if (req == rwCLUSTERMADEVALID) {
                    // A node that creates a cluster needs a slot for it even though none arrives.
                    // In the chain above, A becomes optional here.
                    if (a.need[i][c] == 0) a.need[i][c] = rwCLUSTEROPTIONAL;
                    a.mask[i][c] |= 1u << o;
                }
            }
        }
    }

    // Groups: a cluster travelling along a set bit joins its copy in the next node.
    std::vector<size_t> parent(static_cast<size_t>(n) * numClusters);
    // Each node and cluster pair is numbered node * numClusters + cluster, so with 3 clusters,
    // node 2 and cluster 1 make 7. Each pair starts as a group of its own.
    std::iota(parent.begin(), parent.end(), size_t{0});
    // Finds a group's representative and shortens the path to it on the way back.
    std::function<size_t(size_t)> root = [&](size_t x) { return parent[x] == x ? x : parent[x] = root(parent[x]); };
    for (RwUInt32 i = 0; i < n; ++i)
        for (RwUInt32 o = 0; o < p->nodes[i].numOutputs; ++o) {
            const RwInt32 t = p->nodes[i].outputs[o];
            if (t < 0) continue;
            // Forwarding does not move slot data, so both ends of a link must use the same slot
            // number; joining them here ensures that.
            for (size_t c = 0; c < numClusters; ++c)
                if ((a.mask[i][c] >> o) & 1u && a.need[t][c] != 0)
                    parent[root(i * numClusters + c)] = root(static_cast<size_t>(t) * numClusters + c);
        }

    // Slots: each group takes the lowest slot no other group uses in any of its nodes.
    a.slot.assign(n, std::vector<RwInt32>(numClusters, -1));
    std::vector<std::vector<bool>> used(n, std::vector<bool>(numClusters + 1, false));
    for (size_t x = 0; x < parent.size(); ++x) {
        const size_t g = root(x);
        const size_t i0 = x / numClusters, c0 = x % numClusters;
        // Absent pairs get no slot, and pairs already served with their group are skipped.
        if (a.need[i0][c0] == 0 || a.slot[i0][c0] >= 0) continue;
        std::vector<size_t> members;
        // Starting at x misses no member, because an earlier one would already have given x its
        // slot.
        for (size_t y = x; y < parent.size(); ++y)
            if (root(y) == g && a.need[y / numClusters][y % numClusters] != 0) members.push_back(y);
        RwInt32 s = 0;
        // Clusters that never meet in a node can share a slot: one used in nodes 0 and 1 and
        // another in nodes 2 and 3 both take slot 0. Two in the same node take slots 0 and 1.
        for (;; ++s) {
            bool free = true;
            for (size_t y : members)
                if (used[y / numClusters][static_cast<size_t>(s)]) free = false;
            if (free) break;
        }
        for (size_t y : members) {
            a.slot[y / numClusters][y % numClusters] = s;
            used[y / numClusters][static_cast<size_t>(s)] = true;
        }
        a.numSlots = std::max(a.numSlots, static_cast<RwUInt32>(s) + 1);
    }
    return 0;
}

// Rounds up to a multiple of 8, so 9 becomes 16 and 0 stays 0. It keeps each array carved from the
// block at an 8-byte offset.
RwUInt32 Round8(RwUInt32 n) { return (n + 7) & ~7u; }

// Writes every node's slot table, masks, private data and cluster map into one block.
bool WriteTables(RwPipeline* p, const Analysis& a) {
    // The block is measured first and carved afterwards, so each size summed here must match a
    // take call below; a change to one needs the same change to the other.
    const RwUInt32 slots = a.numSlots;
    RwUInt32 size = 0;
    RwUInt32 numEntry = 0;
    for (RwUInt32 i = 0; i < p->numNodes; ++i) {
        const RwNodeDefinition* def = p->nodes[i].definition;
        size += Round8(slots * static_cast<RwUInt32>(sizeof(RwClusterRef*)));
        size += Round8(slots * static_cast<RwUInt32>(sizeof(RwClusterRef)));
        size += Round8((1 + slots) * 4);
        size += Round8((def->privateDataSize + 3) & ~3u);
        size += Round8(def->numClustersOfInterest * 4);
    }
    for (RwUInt32 req : a.entryNeed)
        if (req != 0) ++numEntry;
    size += numEntry * static_cast<RwUInt32>(sizeof(RwPipelineEntryCluster));
    auto* block = static_cast<RwUInt8*>(RwMalloc(size == 0 ? 8 : size, kBlockHint));
    // Nothing in the pipeline has been touched yet, so the caller only has to return it to its
    // editing state.
    if (block == nullptr) return false;
    // Zeros leave unused slots with a null reference and no output bits.
    std::memset(block, 0, size);
    p->tableBlock = block;
    RwUInt8* at = block;
    // Hands out the next part of the block. For 0 bytes it returns the current position without
    // advancing, so that pointer is not null but must not be written through.
    auto take = [&at](RwUInt32 bytes) {
        RwUInt8* got = at;
        at += Round8(bytes);
        return got;
    };
    const size_t numClusters = a.clusters.size();
    for (RwUInt32 i = 0; i < p->numNodes; ++i) {
        RwPipelineNode* node = &p->nodes[i];
        const RwNodeDefinition* def = node->definition;
        node->slotTable = reinterpret_cast<RwClusterRef**>(take(slots * sizeof(RwClusterRef*)));
        auto* refs = reinterpret_cast<RwClusterRef*>(take(slots * sizeof(RwClusterRef)));
        node->outputMasks = reinterpret_cast<RwUInt32*>(take((1 + slots) * 4));
        node->privateData = take((def->privateDataSize + 3) & ~3u);
        node->clusterMap = reinterpret_cast<RwInt32*>(take(def->numClustersOfInterest * 4));
        // Starts with every linked output; an output that ends the pipeline has no bit.
        RwUInt32 all = 0;
        for (RwUInt32 o = 0; o < node->numOutputs; ++o)
            if (node->outputs[o] >= 0) all |= 1u << o;
        for (size_t c = 0; c < numClusters; ++c) {
            const RwInt32 s = a.slot[i][c];
            if (s < 0) continue;
            refs[s] = {a.clusters[c], a.clusters[c]->attributes};
            node->slotTable[s] = &refs[s];
            node->outputMasks[1 + s] = a.mask[i][c];
            // A bit survives only if every cluster in the node continues that way. With outputs 0
            // and 1 linked, masks 3 and 1 leave 1, so output 0 drops nothing and output 1 must
            // drop a cluster.
            all &= a.mask[i][c];
        }
        // Word 0 is this summary, and slot s has its mask in word 1 + s.
        node->outputMasks[0] = all;
        for (RwUInt32 k = 0; k < def->numClustersOfInterest; ++k) {
            const auto c = static_cast<size_t>(
                std::find(a.clusters.begin(), a.clusters.end(), def->clustersOfInterest[k].definition) -
                a.clusters.begin());
            // Lets the node find its k-th cluster of interest by slot; -1 means it is absent here.
            node->clusterMap[k] = a.slot[i][c];
        }
        // Editing records are used only while locked; ExpandToEditing sets this pointer again.
        node->editing = nullptr;
    }
    // The entry list takes the rest of the block, after the last node's tables.
    p->entryClusters = reinterpret_cast<RwPipelineEntryCluster*>(at);
    p->numEntryClusters = 0;
    for (size_t c = 0; c < numClusters; ++c) {
        if (a.entryNeed[c] == 0) continue;
        p->entryClusters[p->numEntryClusters++] = {a.clusters[c], a.entryNeed[c], static_cast<RwUInt32>(a.slot[0][c])};
    }
    // Sorted by definition address; std::less gives a total order even for pointers to unrelated
    // objects. The order can differ from run to run.
    std::sort(p->entryClusters, p->entryClusters + p->numEntryClusters,
              [](const RwPipelineEntryCluster& l, const RwPipelineEntryCluster& r) {
                  return std::less<const RwClusterDefinition*>()(l.definition, r.definition);
              });
    p->packetNumSlots = slots;
    return true;
}

// Orders the nodes entry first, each node placed once all its inputs were reached
// (depth first along the outputs in order); false on a cycle.
bool OrderNodes(RwPipeline* p) {
    // Relies on the input counts that RwPipelineUnlock has just made.
    const RwUInt32 n = p->numNodes;
    std::vector<RwUInt32> order;
    std::vector<RwUInt32> reached(n, 0);
    std::function<void(RwUInt32)> place = [&](RwUInt32 i) {
        order.push_back(i);
        for (RwUInt32 o = 0; o < p->nodes[i].numOutputs; ++o) {
            const RwInt32 t = p->nodes[i].outputs[o];
            if (t < 0) continue;
            // Links are counted, not nodes: two outputs leading to the same node add two to both
            // counts, so it is placed only when the second is followed.
            if (++reached[t] == p->nodes[t].editing->numInputs) place(static_cast<RwUInt32>(t));
        }
    };
    place(p->entryNode);
    // Nodes on a cycle never have all their inputs reached, so the order comes out short. No
    // record has been changed at this point.
    if (order.size() != n) return false;
    std::vector<RwInt32> newIndex(n);
    for (RwUInt32 k = 0; k < n; ++k)
        newIndex[order[k]] = static_cast<RwInt32>(k);
    // Permute the node records and their output arrays, rewriting the indices.
    std::vector<RwPipelineNode> nodes(p->nodes, p->nodes + n);
    // The arrays are overwritten in place below, so the old outputs are copied out first.
    std::vector<RwInt32> outputs(static_cast<size_t>(n) * rwPIPELINEMAXOUTPUTS);
    for (RwUInt32 i = 0; i < n; ++i)
        std::memcpy(&outputs[i * rwPIPELINEMAXOUTPUTS], OutputArray(p, i), rwPIPELINEMAXOUTPUTS * sizeof(RwInt32));
    for (RwUInt32 k = 0; k < n; ++k) {
        const RwUInt32 from = order[k];
        p->nodes[k] = nodes[from];
        // The copied record still points at its old position's arrays, so both pointers are set
        // for the new one. The editing records are not moved, as their counts are made afresh at
        // the next unlock.
        p->nodes[k].outputs = OutputArray(p, k);
        p->nodes[k].editing = EditRecord(p, k);
        for (RwUInt32 o = 0; o < rwPIPELINEMAXOUTPUTS; ++o) {
            const RwInt32 t = outputs[from * rwPIPELINEMAXOUTPUTS + o];
            // With order 0, 2, 1 an output that named node 2 now names 1. Node indices and
            // pointers taken before the unlock may therefore refer to other nodes, even if a later
            // step fails.
            p->nodes[k].outputs[o] = t < 0 ? -1 : newIndex[t];
        }
    }
    p->entryNode = 0;
    return true;
}

// ---- the module ----------------------------------------------------------------

void* PipelineModuleOpen(void* instance, RwInt32 offset, RwInt32) {
    // Only one open at a time, since the heap and the offset are single file-level variables.
    if (g_openCount > 0) return nullptr;
    g_offset = offset;
    auto* g = reinterpret_cast<PipelineGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    g_heap = RwPipelineHeapCreate(kHeapInitialSize);
    if (g_heap == nullptr) return nullptr;
    g->pool = RwFreeListCreate(sizeof(RwPipeline), 64, 8, kPoolHint);
    if (g->pool == nullptr) {
        // Undo the heap, so that a failed open leaves nothing allocated.
        RwPipelineHeapDestroy(g_heap);
        g_heap = nullptr;
        return nullptr;
    }
    g->maxNodes = kMaxNodes;
    FillDefaults(&g->defaultState);
    g->reserved[0] = g->reserved[1] = 0;
    // Counted last, once the pool, heap and defaults are all in place.
    ++g_openCount;
    return instance;
}

void* PipelineModuleClose(void* instance, RwInt32 offset, RwInt32) {
    auto* g = reinterpret_cast<PipelineGlobals*>(static_cast<RwUInt8*>(instance) + offset);
    if (g->pool) RwFreeListDestroy(g->pool);
    g->pool = nullptr;
    RwPipelineHeapDestroy(g_heap);
    g_heap = nullptr;
    if (g_openCount > 0) --g_openCount;
    return instance;
}

}  // namespace

const RwEngineModule rwPipelineModule = {rwID_PIPELINEMODULE, static_cast<RwInt32>(sizeof(PipelineGlobals)),
                                         PipelineModuleOpen, PipelineModuleClose};

RwUInt32 RwPipelineGetMaxNodes(void) { return MaxNodes(); }

RwPipelineHeap* RwPipelineGetHeap(void) { return g_heap; }

RwRenderStateVector* RwRenderStateVectorGetDefault(RwRenderStateVector* vector) {
    if (vector == nullptr) {
        RaiseCore(rwERRORNULLARG);
        return nullptr;
    }
    PipelineGlobals* g = Globals();
    // A started engine copies out its current defaults. Before that, the only vector accepted is
    // the one inside the globals, which is filled with the built-in values; others raise an error.
    if (g != nullptr && RwEngineInstance->engineStatus == rwENGINESTATUSSTARTED) {
        *vector = g->defaultState;
        return vector;
    }
    if (g != nullptr && vector == &g->defaultState) {
        FillDefaults(vector);
        return vector;
    }
    RaiseCore(rwERRORPIPELINENODE);
    return nullptr;
}

RwPipeline* RwPipelineCreate(void) {
    PipelineGlobals* g = Globals();
    auto* p = g ? static_cast<RwPipeline*>(rwFreeListAlloc(g->pool, kPipelineHint)) : nullptr;
    if (p == nullptr) {
        RaiseCore(rwERRORNOMEMORY);
        return nullptr;
    }
    // Zeroed, the pipeline is empty and unlocked, so it must be locked before fragments can be
    // added.
    std::memset(p, 0, sizeof(*p));
    return p;
}

void RwPipelineDestroy(RwPipeline* pipeline) {
    if (pipeline == nullptr) return;
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i) {
        RwPipelineNode* node = &pipeline->nodes[i];
        // A locked pipeline's nodes were terminated when it was locked.
        if (!pipeline->locked) TermNode(node, true);
        // The pipeline owns each node's initData and frees it whether locked or not; locking does
        // not release it.
        RwFree(node->initData);
    }
    RwFree(pipeline->tableBlock);
    RwFree(pipeline->nodeBlock);
    // The record goes back to its pool only while the module's globals can still be reached.
    if (PipelineGlobals* g = Globals()) rwFreeListFree(g->pool, pipeline);
}

RwPipeline* RwPipelineLock(RwPipeline* pipeline) {
    if (pipeline == nullptr) {
        RaiseCore(rwERRORNULLARG);
        return nullptr;
    }
    if (pipeline->locked) return pipeline;
    const RwUInt32 size = EditingBlockSize(MaxNodes());
    // The block is allocated at the first lock and kept until the pipeline is destroyed; later
    // locks reuse it along with the nodes in it.
    if (pipeline->nodeBlock == nullptr) {
        pipeline->nodeBlock = RwMalloc(size, kBlockHint);
        if (pipeline->nodeBlock == nullptr) {
            RaiseCore(rwERRORNOMEMORY);
            return nullptr;
        }
        std::memset(pipeline->nodeBlock, 0, size);
        pipeline->nodeBlockSize = size;
        pipeline->nodes = static_cast<RwPipelineNode*>(pipeline->nodeBlock);
    }
    pipeline->locked = TRUE;
    // Terms run before ExpandToEditing, because a node's term may still need its private data,
    // which is freed there. Definitions are not freed, as the nodes go on using them.
    for (RwUInt32 i = 0; i < pipeline->numNodes; ++i)
        TermNode(&pipeline->nodes[i], false);
    ExpandToEditing(pipeline);
    return pipeline;
}

RwPipeline* RwPipelineAddFragment(RwPipeline* pipeline, RwUInt32* firstIndex, ...) {
    if (pipeline == nullptr) {
        RaiseCore(rwERRORNULLARG);
        return nullptr;
    }
    if (!pipeline->locked) {
        Raise(rwERRORPIPELINENOTLOCKED);
        return nullptr;
    }
    std::vector<RwNodeDefinition*> defs;
    va_list args;
    va_start(args, firstIndex);
    // The argument list must end with a null definition pointer. It is read in full first, so the
    // node limit is checked before anything is added.
    while (RwNodeDefinition* def = va_arg(args, RwNodeDefinition*))
        defs.push_back(def);
    va_end(args);
    // An empty list returns null without raising an error.
    if (defs.empty()) return nullptr;
    if (pipeline->numNodes + defs.size() > MaxNodes()) {
        Raise(rwERRORTOOMANYNODES);
        return nullptr;
    }
    const RwUInt32 first = pipeline->numNodes;
    RwInt32 failure = 0;
    for (RwNodeDefinition* def : defs) {
        if (def->numOutputs > rwPIPELINEMAXOUTPUTS) {
            failure = rwERRORTOOMANYOUTPUTS;
        } else if (def->numClustersOfInterest > rwPIPELINEMAXCLUSTERSOFINTEREST) {
            failure = rwERRORTOOMANYCLUSTERS;
        } else if (pipeline->numNodes > first) {
            // Output 0 of the node before must exist and be free.
            RwPipelineNode& prev = pipeline->nodes[pipeline->numNodes - 1];
            if (prev.numOutputs == 0 || prev.outputs[0] != -1) failure = rwERRORNODENOINPUT;
        }
        if (failure != 0) break;
        const RwUInt32 index = pipeline->numNodes;
        RwPipelineNode* node = &pipeline->nodes[index];
        std::memset(node, 0, sizeof(*node));
        node->definition = def;
        node->numOutputs = def->numOutputs;
        node->outputs = OutputArray(pipeline, index);
        // -1 means that an output leads nowhere. The whole array is filled, because OrderNodes
        // copies all of it whatever numOutputs is.
        std::fill(node->outputs, node->outputs + rwPIPELINEMAXOUTPUTS, -1);
        node->editing = EditRecord(pipeline, index);
        std::memset(node->editing, 0, sizeof(RwPipelineNodeEdit));
        if (index > first) pipeline->nodes[index - 1].outputs[0] = static_cast<RwInt32>(index);
        ++pipeline->numNodes;
    }
    if (failure != 0) {
        Raise(failure);
        // Takes back the nodes of this fragment that were already added, so it goes in whole or
        // not at all. *firstIndex is written only on success.
        while (pipeline->numNodes > first)
            RemoveLastNode(pipeline);
        return nullptr;
    }
    if (firstIndex != nullptr) *firstIndex = first;
    return pipeline;
}

// On any failure the pipeline stays locked, so it can be edited and unlocked again.
RwPipeline* RwPipelineUnlock(RwPipeline* pipeline) {
    if (pipeline == nullptr) {
        RaiseCore(rwERRORNULLARG);
        return nullptr;
    }
    if (!pipeline->locked) {
        Raise(rwERRORPIPELINENOTLOCKED);
        return nullptr;
    }
    RwPipeline* p = pipeline;
    // An empty pipeline unlocks without tables, and RwPipelineExecute refuses to run it.
    if (p->numNodes == 0) {
        p->locked = FALSE;
        return p;
    }
    if (p->entryNode >= p->numNodes || p->nodes[p->entryNode].definition == nullptr) {
        Raise(rwERRORENTRYNODE);
        return nullptr;
    }
    // Cleared each time, because an earlier failed unlock can have left counts behind.
    for (RwUInt32 i = 0; i < p->numNodes; ++i)
        p->nodes[i].editing->numInputs = p->nodes[i].editing->numReached = 0;
    for (RwUInt32 i = 0; i < p->numNodes; ++i)
        for (RwUInt32 o = 0; o < p->nodes[i].numOutputs; ++o) {
            const RwInt32 t = p->nodes[i].outputs[o];
            if (t < 0) continue;
            // An output naming no node of the pipeline is an invalid graph, not an end.
            if (static_cast<RwUInt32>(t) >= p->numNodes) {
                RaiseCore(rwERRORNULLARG);
                return nullptr;
            }
            ++p->nodes[t].editing->numInputs;
        }
    // The entry must have no inputs and every other node at least one, or it could never be
    // reached.
    for (RwUInt32 i = 0; i < p->numNodes; ++i) {
        const RwUInt32 inputs = p->nodes[i].editing->numInputs;
        if (i == p->entryNode && inputs != 0) {
            Raise(rwERRORENTRYNODE);
            return nullptr;
        }
        if (i != p->entryNode && inputs == 0) {
            Raise(rwERRORNODENOINPUT);
            return nullptr;
        }
    }
    // This also catches a separate loop, whose nodes all have inputs and so pass the check above.
    if (!OrderNodes(p)) {
        Raise(rwERRORPIPELINECYCLE);
        return nullptr;
    }
    Analysis analysis;
    if (const RwInt32 code = AnalyseClusters(p, analysis)) {
        Raise(code);
        return nullptr;
    }
    if (!WriteTables(p, analysis)) {
        // Drops any old tables and gives every node a clean editing record.
        ExpandToEditing(p);
        RaiseCore(rwERRORNOMEMORY);
        return nullptr;
    }
    // Set-up callbacks, last node first; a failure undoes the nodes already set up.
    RwInt32 initialised = static_cast<RwInt32>(p->numNodes);
    bool ok = true;
    for (RwInt32 i = static_cast<RwInt32>(p->numNodes) - 1; i >= 0 && ok; --i) {
        RwPipelineNode* node = &p->nodes[i];
        RwNodeDefinition* def = node->definition;
        // The definition's init runs only on its first use. If it fails, the count goes back to
        // zero, so its term is not called.
        if (def->useCount++ == 0 && def->definitionInit && !def->definitionInit(def)) {
            def->useCount = 0;
            ok = false;
        } else if (def->nodeInit && !def->nodeInit(node)) {
            // The node failed but its definition was set up, so only the definition's use is given
            // back; this node's term is not run.
            ReleaseDefinition(def, false);
            ok = false;
        } else {
            // The lowest node set up so far. With 4 nodes, a failure at node 1 leaves 2 here, and
            // nodes 2 and 3 are undone.
            initialised = i;
        }
    }
    // Configuring waits until every node is initialised. A failure here undoes all of them, since
    // initialised is then 0.
    for (RwInt32 i = static_cast<RwInt32>(p->numNodes) - 1; i >= 0 && ok; --i) {
        RwPipelineNode* node = &p->nodes[i];
        if (node->definition->nodeConfigure && !node->definition->nodeConfigure(node, p)) ok = false;
    }
    if (!ok) {
        // Terms come before the tables are freed, as in RwPipelineLock.
        for (RwUInt32 i = static_cast<RwUInt32>(initialised); i < p->numNodes; ++i)
            TermNode(&p->nodes[i], false);
        ExpandToEditing(p);
        RaiseCore(rwERRORPIPELINENODE);
        return nullptr;
    }
    p->entryNode = 0;
    p->locked = FALSE;
    return p;
}

RwPipelineNode* RwPipelineFindNodeByName(RwPipeline* pipeline, const char* name, RwPipelineNode* after,
                                         RwUInt32* index) {
    // All bits set means not found, and it stays so on every failing path.
    if (index != nullptr) *index = static_cast<RwUInt32>(-1);
    if (pipeline == nullptr || name == nullptr) {
        RaiseCore(rwERRORNULLARG);
        return nullptr;
    }
    // after must point into this pipeline's nodes. Passing the last match continues the search
    // behind it, so a loop can visit all nodes of one name.
    RwUInt32 start = after != nullptr ? static_cast<RwUInt32>(after - pipeline->nodes) + 1 : 0;
    for (RwUInt32 i = start; i < pipeline->numNodes; ++i) {
        const RwNodeDefinition* def = pipeline->nodes[i].definition;
        if (def != nullptr && def->name != nullptr && std::strcmp(def->name, name) == 0) {
            if (index != nullptr) *index = i;
            return &pipeline->nodes[i];
        }
    }
    return nullptr;
}

RwPipeline* RwPipelineExecute(RwPipeline* pipeline, void* data, RwBool resetHeap) {
    if (pipeline == nullptr || pipeline->locked || pipeline->numNodes == 0) {
        RaiseCore(rwERRORNULLARG);
        return nullptr;
    }
    // A reset happens only if the caller asks for it and the heap has marked itself as needing
    // one.
    if (resetHeap && g_heap != nullptr && g_heap->resetNeeded) RwPipelineHeapReset(g_heap);
    g_current = pipeline;
    g_success = TRUE;
    g_params = {data, g_heap};
    pipeline->packetState = rwPACKETNONE;
    RwPipelineNode* first = &pipeline->nodes[0];
    // Only the entry node's body is called here; forwarding returns the next node without running
    // it. A missing body counts as failure.
    if (!first->definition->body || !first->definition->body(first, &g_params)) g_success = FALSE;
    // A packet still alive when the body returns is destroyed here, so its heap data does not
    // outlast the run.
    if (pipeline->packetState > rwPACKETDESTROYED && pipeline->packet != nullptr) {
        pipeline->packetState = rwPACKETEXISTS;
        RwPacketDestroy(pipeline->packet);
    }
    g_current = nullptr;
    g_params = {nullptr, nullptr};
    return g_success ? pipeline : nullptr;
}

RwPipelineNode* RwPipelineNodeForwardPacket(RwPipeline* pipeline, RwPipelineNode* node, RwUInt32 output) {
    if (pipeline == nullptr || node == nullptr || output >= node->numOutputs) return nullptr;
    const RwInt32 next = node->outputs[output];
    // This output ends the pipeline; the packet is left as it was.
    if (next < 0) return nullptr;
    RwPipelineNode* target = &pipeline->nodes[next];
    RwPacket* packet = pipeline->packet;
    if (pipeline->packetState >= rwPACKETEXISTS && packet != nullptr) {
        const RwUInt32 bit = 1u << output;
        // The summary word makes the scan unnecessary when every cluster continues along this
        // output.
        if ((node->outputMasks[0] & bit) == 0) {
            for (RwUInt32 s = 0; s < packet->numSlots; ++s) {
                RwPacketSlot& slot = packet->slots[s];
                if ((node->outputMasks[1 + s] & bit) != 0 || slot.cluster == nullptr) continue;
                // External data belongs to someone else, so only the slot is cleared and the
                // memory is left alone.
                if ((slot.flags & rwPACKETSLOTEXTERNAL) == 0) RwPipelineHeapFree(g_heap, slot.data);
                slot = RwPacketSlot{};
            }
        }
        // Only the lookup tables change. The slots stay where they are, because a cluster keeps
        // its slot number along every link it travels.
        packet->clusterMap = target->clusterMap;
        packet->outputMasks = target->outputMasks;
        packet->slotTable = target->slotTable;
        pipeline->packetState = rwPACKETTRAVELLING;
    }
    return target;
}

void RwPacketDestroy(RwPacket* packet) {
    if (packet == nullptr) return;
    // Recorded on the pipeline, so RwPipelineExecute does not destroy the packet again after the
    // run.
    if (packet->pipeline != nullptr) packet->pipeline->packetState = rwPACKETDESTROYED;
    for (RwUInt32 s = 0; s < packet->numSlots; ++s) {
        RwPacketSlot& slot = packet->slots[s];
        if (slot.cluster == nullptr) continue;
        // Frees the slots' data and clears them, but the packet record itself is not freed here.
        if ((slot.flags & rwPACKETSLOTEXTERNAL) == 0) RwPipelineHeapFree(g_heap, slot.data);
        slot = RwPacketSlot{};
    }
}
