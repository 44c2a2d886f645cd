/*
 * Builds small pipelines out of logging nodes, unlocks them and checks the node order, error
 * codes, cluster slots and callback counts that result, then tests the pipeline heap and the
 * module defaults. A test node logs the start of its private data and calls the body of the node
 * on its output 0, so one execute leaves its path in g_pipelineLog. The fixture starts the engine,
 * clears the log and the counters and supplies a locked pipeline, since fragments are accepted
 * only while a pipeline is locked. Unlocking then validates the graph, sorts its nodes and runs
 * the init callbacks, and relocking or destroying runs the matching term callbacks.
 */
#include "engine/core/rw_pipeline.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/rw_error.h"
#include "support/test_device.h"
#include "support/engine_error.h"

namespace {

// The last values are the cluster attributes. The routing test reads 0x11 back through a packet
// slot to show that the slot took them from X.
const RwClusterDefinition kClusterX = {"X.csl", 0, 0x11};
const RwClusterDefinition kClusterY = {"Y.csl", 0, 0x22};

// The node callbacks have no argument for test data, so they report through these variables. SetUp
// resets them for each fixture test, and GraphTable also clears the log for each row.
std::vector<std::string> g_pipelineLog;
int g_defInits = 0;
int g_defTerms = 0;
int g_nodeInits = 0;
int g_nodeTerms = 0;

// One cluster as a node declares it. The TestDef constructor spreads these rows over parallel
// arrays, so index k means the same cluster in the interests, the input requirements and each
// output's requirements.
struct Interest {
    const RwClusterDefinition* cluster;
    RwUInt32 input;    // rwCLUSTERREQUIRED / OPTIONAL / NOTWANTED
    RwUInt32 output0;  // what output 0 does to it
    RwUInt32 createAlways = 0;
};

// A test node definition: its body logs its name and the first word of its private
// data (written by node init), then runs the node on output 0, if any.
struct TestDef {
    // This holds raw pointers into the name and vectors below, so a copied TestDef would still
    // point into the one it was copied from.
    RwNodeDefinition def{};
    std::string name;
    std::vector<RwClusterOfInterest> interests;
    std::vector<RwUInt32> inputs;
    std::vector<std::vector<RwUInt32>> outputReqs;
    std::vector<RwNodeOutput> outputs;
    bool fail = false;

    TestDef(std::string n, RwUInt32 numOutputs, std::vector<Interest> list = {}) : name(std::move(n)) {
        for (const Interest& i : list) {
            interests.push_back({i.cluster, i.createAlways, 0});
            inputs.push_back(i.input);
        }
        // By default each output passes every cluster on; then output 0 alone takes the values
        // from the list. The numOutputs test in the loop keeps outputReqs[0] from being touched on
        // a node with no outputs.
        outputReqs.assign(numOutputs, std::vector<RwUInt32>(list.size(), rwCLUSTERPASSED));
        for (size_t k = 0; k < list.size() && numOutputs > 0; ++k)
            outputReqs[0][k] = list[k].output0;
        // outputReqs has its final size by now, so the data pointers stored here are not moved by
        // later growth. A node with no clusters gets a null requirement list.
        for (RwUInt32 o = 0; o < numOutputs; ++o)
            outputs.push_back({"out", outputReqs[o].empty() ? nullptr : outputReqs[o].data(), rwCLUSTERPASSED});
        def.name = name.c_str();
        def.body = Body;
        // The comma expression counts the call and then returns TRUE, so definition init succeeds.
        def.definitionInit = [](RwNodeDefinition*) -> RwBool { return ++g_defInits, TRUE; };
        def.definitionTerm = [](RwNodeDefinition*) -> RwBool { return ++g_defTerms, TRUE; };
        def.nodeInit = NodeInit;
        def.nodeTerm = [](RwPipelineNode*) { ++g_nodeTerms; };
        def.numClustersOfInterest = static_cast<RwUInt32>(interests.size());
        def.clustersOfInterest = interests.data();
        def.inputRequirements = inputs.data();
        def.numOutputs = numOutputs;
        def.outputs = outputs.data();
        def.privateDataSize = 6;  // rounded up to 8
    }
    // Lets tests write &g_aa where a RwNodeDefinition* is wanted. It also means that & no longer
    // gives the address of the TestDef itself.
    RwNodeDefinition* operator&() { return &def; }

    // Steps back from the embedded definition to the TestDef around it. This works only for nodes
    // whose definition lives inside a TestDef.
    static const TestDef* Of(const RwPipelineNode* node) {
        return reinterpret_cast<const TestDef*>(reinterpret_cast<const char*>(node->definition) -
                                                offsetof(TestDef, def));
    }
    // Copies two bytes of the name with no terminator, which is why the names here are two letters
    // long and Body builds its string with an explicit length of 2.
    static RwBool NodeInit(RwPipelineNode* node) {
        ++g_nodeInits;
        std::memcpy(node->privateData, Of(node)->name.c_str(), 2);
        return TRUE;
    }
    // Logs before it looks at fail, so a failing node still shows up in the log. The pipeline
    // comes from params->data, so callers must pass the pipeline as the data argument of
    // RwPipelineExecute too. The calls nest: the result of the last body travels back through the
    // earlier ones, and a node with nothing on output 0 ends the chain with TRUE.
    static RwBool Body(RwPipelineNode* node, const RwPipelineParams* params) {
        g_pipelineLog.push_back(std::string(static_cast<const char*>(node->privateData), 2));
        if (Of(node)->fail) return FALSE;
        RwPipeline* pipeline = static_cast<RwPipeline*>(params->data);
        RwPipelineNode* next = RwPipelineNodeForwardPacket(pipeline, node, 0);
        return next ? next->definition->body(next, params) : TRUE;
    }
};

struct PipelineTest : ::testing::Test {
    // As a member it is built before SetUp and destroyed after TearDown, so the engine is still
    // running when TearDown destroys the pipeline.
    TestEngine engine;
    RwPipeline* p = nullptr;
    void SetUp() override {
        ASSERT_TRUE(engine.started);
        g_pipelineLog.clear();
        g_defInits = g_defTerms = g_nodeInits = g_nodeTerms = 0;
        // Drops any error left from before, so the codes read later belong to the test itself.
        TakeError();
        p = RwPipelineLock(RwPipelineCreate());
        ASSERT_NE(p, nullptr);
    }
    void TearDown() override { RwPipelineDestroy(p); }
};

// ---- the table of graphs -----------------------------------------------------------

struct GraphCase {
    const char* label;
    std::function<void(RwPipeline*)> build;
    // GraphTable expects a negative code to carry plugin id 0 and a positive one to carry the
    // engine's owner id.
    RwInt32 error;      // 0: unlocks
    const char* order;  // node names in their order after unlocking
};

// The number is the count of outputs: dd and jn have none and end a path, while fk can branch. The
// definitions are shared between tests, so their use counts must return to 0 when a pipeline is
// relocked or destroyed.
TestDef g_aa("aa", 1), g_bb("bb", 1), g_cc("cc", 1), g_dd("dd", 0), g_fork("fk", 2), g_join("jn", 0);
TestDef g_twice("tw", 0, {{&kClusterX, rwCLUSTEROPTIONAL, 0}, {&kClusterX, rwCLUSTEROPTIONAL, 0}});
TestDef g_nullc("nc", 0, {{nullptr, rwCLUSTEROPTIONAL, 0}});
// ki accepts X but marks it invalid on its output, and ne insists on X. Each is valid alone; the
// error arises when ne follows ki.
TestDef g_kills("ki", 1, {{&kClusterX, rwCLUSTEROPTIONAL, rwCLUSTERMADEINVALID}});
TestDef g_needs("ne", 0, {{&kClusterX, rwCLUSTERREQUIRED, 0}});

// Adds up to four definitions as one linked fragment. The list is padded with nulls because a null
// ends the variable arguments. A failed assertion returns from this helper only, not from the
// calling test.
void Add(RwPipeline* p, std::initializer_list<RwNodeDefinition*> defs) {
    std::vector<RwNodeDefinition*> d(defs);
    d.resize(4, nullptr);
    ASSERT_NE(RwPipelineAddFragment(p, nullptr, d[0], d[1], d[2], d[3], nullptr), nullptr);
}

const GraphCase kGraphs[] = {
    {"chain",
     [](RwPipeline* p) {
         Add(p, {&g_aa, &g_bb, &g_cc, &g_dd});
     },
     0, "aabbccdd"},
    {"diamond placed depth first",
     [](RwPipeline* p) {
         Add(p, {&g_fork, &g_aa, &g_join});  // fk -0-> aa -0-> jn
         Add(p, {&g_bb});                    // index 3
         // The fragment wired output 0 only, so the second branch is joined by hand: fk's output 1
         // to bb at index 3, and bb to jn at index 2. jn has two parents and must follow both, so
         // indices 0, 1, 2, 3 come out in the order 0, 1, 3, 2.
         p->nodes[0].outputs[1] = 3;
         p->nodes[3].outputs[0] = 2;
     },
     0, "fkaabbjn"},
    {"entry chosen after the others",
     [](RwPipeline* p) {
         Add(p, {&g_bb, &g_dd});
         Add(p, {&g_aa});
         // aa was added last, at index 2, and feeds bb at index 0. Unlocking has to move the entry
         // to the front and carry the links along.
         p->nodes[2].outputs[0] = 0;
         p->entryNode = 2;
     },
     0, "aabbdd"},
    {"node without input", [](RwPipeline* p) { Add(p, {&g_aa}), Add(p, {&g_dd}); }, rwERRORNODENOINPUT, nullptr},
    {"cycle",
     [](RwPipeline* p) {
         Add(p, {&g_aa, &g_bb, &g_cc});
         // cc feeds back into bb, while aa stays free of inputs. The entry is therefore valid and
         // the loop itself is what gets reported.
         p->nodes[2].outputs[0] = 1;
     },
     rwERRORPIPELINECYCLE, nullptr},
    {"entry with an input",
     [](RwPipeline* p) {
         Add(p, {&g_aa, &g_bb});
         // This is a loop as well, but it runs through the entry, so the entry error is expected
         // instead of the cycle error.
         p->nodes[1].outputs[0] = 0;
     },
     rwERRORENTRYNODE, nullptr},
    {"entry index out of range",
     [](RwPipeline* p) {
         Add(p, {&g_dd});
         p->entryNode = 3;
     },
     rwERRORENTRYNODE, nullptr},
    {"output naming no node",
     [](RwPipeline* p) {
         Add(p, {&g_aa, &g_dd});
         // The pipeline has only nodes 0 and 1, so 7 names nothing.
         p->nodes[0].outputs[0] = 7;
     },
     rwERRORNULLARG, nullptr},
    {"cluster listed twice",
     [](RwPipeline* p) {
         Add(p, {&g_aa, &g_twice});
     },
     rwERRORCLUSTERREPEATED, nullptr},
    {"null cluster", [](RwPipeline* p) { Add(p, {&g_nullc}); }, rwERRORCLUSTERNULL, nullptr},
    {"required cluster invalidated",
     [](RwPipeline* p) {
         Add(p, {&g_kills, &g_needs});
     },
     rwERRORCLUSTERINVALIDATED, nullptr},
};

TEST_F(PipelineTest, GraphTable) {
    for (const GraphCase& c : kGraphs) {
        SCOPED_TRACE(c.label);
        // Each row gets its own pipeline, apart from the fixture's, so a rejected graph cannot
        // affect the next row.
        RwPipeline* q = RwPipelineLock(RwPipelineCreate());
        ASSERT_NE(q, nullptr);
        c.build(q);
        g_pipelineLog.clear();
        RwPipeline* unlocked = RwPipelineUnlock(q);
        const RwError e = TakeError();
        if (c.error == 0) {
            ASSERT_EQ(unlocked, q);
            EXPECT_FALSE(q->locked);
            std::string order;
            for (RwUInt32 i = 0; i < q->numNodes; ++i)
                order += q->nodes[i].definition->name;
            EXPECT_EQ(order, c.order);
            // Execution visits the chain from the entry node; each body sees its own private data.
            EXPECT_EQ(RwPipelineExecute(q, q, TRUE), q);
            // Only the first name is compared, because bodies follow output 0 alone: the diamond
            // runs fk, aa, jn although bb is also among its nodes. The loop below then checks that
            // each logged name belongs to a node of this pipeline.
            EXPECT_EQ(g_pipelineLog.front(), std::string(c.order, 2));
            for (const std::string& seen : g_pipelineLog)
                EXPECT_NE(RwPipelineFindNodeByName(q, seen.c_str(), nullptr, nullptr), nullptr) << seen;
        } else {
            EXPECT_EQ(unlocked, nullptr);
            EXPECT_EQ(e.pluginID, c.error < 0 ? 0 : rwERROROWNERENGINE);
            EXPECT_EQ(e.errorCode, c.error);
            // Still locked and editable.
            EXPECT_TRUE(q->locked);
            EXPECT_NE(RwPipelineAddFragment(q, nullptr, &g_dd, nullptr), nullptr);
        }
        RwPipelineDestroy(q);
    }
}

TEST_F(PipelineTest, ChainExecutesInOrderWithPrivateData) {
    Add(p, {&g_cc, &g_aa, &g_bb, &g_dd});
    ASSERT_EQ(RwPipelineUnlock(p), p);
    EXPECT_EQ(RwPipelineExecute(p, p, FALSE), p);
    EXPECT_EQ(g_pipelineLog, (std::vector<std::string>{"cc", "aa", "bb", "dd"}));
    RwUInt32 index = 0;
    EXPECT_EQ(RwPipelineFindNodeByName(p, "bb", nullptr, &index), &p->nodes[2]);
    EXPECT_EQ(index, 2u);
    // The search starts after the node passed in, so the only bb is not found again, and the index
    // is set to -1 converted to unsigned.
    EXPECT_EQ(RwPipelineFindNodeByName(p, "bb", &p->nodes[2], &index), nullptr);
    EXPECT_EQ(index, static_cast<RwUInt32>(-1));
}

TEST_F(PipelineTest, FailingFirstBodyMakesExecuteReturnNull) {
    TestDef failing("ff", 1);
    failing.fail = true;
    Add(p, {&failing, &g_dd});
    ASSERT_EQ(RwPipelineUnlock(p), p);
    EXPECT_EQ(RwPipelineExecute(p, p, TRUE), nullptr);
    EXPECT_LE(p->packetState, static_cast<RwUInt32>(rwPACKETDESTROYED));
    // ff logs, fails and never forwards, so dd does not run.
    EXPECT_EQ(g_pipelineLog, std::vector<std::string>{"ff"});
}

TEST_F(PipelineTest, FragmentLinksItsNodesAndGivesTheFirstIndex) {
    Add(p, {&g_dd});
    // 99 is a value the call must overwrite. dd already holds index 0, so the fragment starts at 1
    // and its links run 1 to 2 to 3, with -1 on the last output because nothing follows.
    RwUInt32 first = 99;
    ASSERT_EQ(RwPipelineAddFragment(p, &first, &g_aa, &g_bb, &g_cc, nullptr), p);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(p->nodes[1].outputs[0], 2);
    EXPECT_EQ(p->nodes[2].outputs[0], 3);
    EXPECT_EQ(p->nodes[3].outputs[0], -1);
    EXPECT_EQ(p->nodes[0].numOutputs, 0u);
}

TEST_F(PipelineTest, FragmentErrorsLeaveThePipelineAsItWas) {
    TestDef wide("wd", 33);
    std::vector<Interest> many(33, Interest{&kClusterX, rwCLUSTEROPTIONAL, 0});
    TestDef crowded("cr", 1, many);
    // 63 nodes leave room for one more. The row with two nodes must therefore fail as a whole,
    // without leaving its first node behind; the other rows would fit by node count and fail on
    // their 33 outputs or 33 clusters.
    for (RwUInt32 i = 0; i < 63; ++i)
        ASSERT_EQ(RwPipelineAddFragment(p, nullptr, &g_aa, nullptr), p);
    struct {
        RwNodeDefinition* a;
        RwNodeDefinition* b;
        RwInt32 code;
    } const cases[] = {
        {&g_aa, &g_aa, rwERRORTOOMANYNODES},
        {&wide, nullptr, rwERRORTOOMANYOUTPUTS},
        {&crowded, nullptr, rwERRORTOOMANYCLUSTERS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RwPipelineAddFragment(p, nullptr, c.a, c.b, nullptr), nullptr);
        const RwError e = TakeError();
        EXPECT_EQ(e.pluginID, rwERROROWNERENGINE);
        EXPECT_EQ(e.errorCode, c.code);
        EXPECT_EQ(p->numNodes, 63u);
    }
    // The 64th node fits; the 65th does not.
    EXPECT_EQ(RwPipelineAddFragment(p, nullptr, &g_aa, nullptr), p);
    EXPECT_EQ(RwPipelineAddFragment(p, nullptr, &g_aa, nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORTOOMANYNODES);

    // A newly created pipeline starts out unlocked, which is why the other tests pass it through
    // RwPipelineLock first.
    RwPipeline* unlocked = RwPipelineCreate();
    EXPECT_EQ(RwPipelineAddFragment(unlocked, nullptr, &g_aa, nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORPIPELINENOTLOCKED);
    EXPECT_EQ(RwPipelineAddFragment(nullptr, nullptr, &g_aa, nullptr), nullptr);
    EXPECT_EQ(TakeError().errorCode, rwERRORNULLARG);
    RwPipelineDestroy(unlocked);
}

TEST_F(PipelineTest, RelockingTerminatesAndUnlockingInitialisesOncePerDefinition) {
    Add(p, {&g_aa, &g_aa, &g_dd});
    ASSERT_EQ(RwPipelineUnlock(p), p);
    // Definition init runs once for each distinct definition and node init once for each node: aa,
    // aa, dd gives 2 and 3, with aa's use count at 2.
    EXPECT_EQ(g_defInits, 2);
    EXPECT_EQ(g_nodeInits, 3);
    EXPECT_EQ(g_aa.def.useCount, 2);
    // Locking again undoes the unlock: each node is terminated, and each definition once its use
    // count drops to 0. The next unlock therefore initialises both definitions afresh, which
    // brings g_defInits to 4.
    ASSERT_EQ(RwPipelineLock(p), p);
    EXPECT_EQ(g_nodeTerms, 3);
    EXPECT_EQ(g_defTerms, 2);
    EXPECT_EQ(g_aa.def.useCount, 0);
    ASSERT_EQ(RwPipelineUnlock(p), p);
    EXPECT_EQ(g_defInits, 4);
    EXPECT_EQ(RwPipelineExecute(p, p, TRUE), p);
    EXPECT_EQ(g_pipelineLog, (std::vector<std::string>{"aa", "aa", "dd"}));
    RwPipelineDestroy(p);
    // Keeps TearDown from destroying the same pipeline a second time.
    p = nullptr;
    EXPECT_EQ(g_dd.def.useCount, 0);
    EXPECT_EQ(g_defTerms, 4);
}

TEST_F(PipelineTest, FailingNodeInitLeavesThePipelineLocked) {
    TestDef refuses("rf", 0);
    refuses.def.nodeInit = [](RwPipelineNode*) -> RwBool { return FALSE; };
    Add(p, {&g_aa, &refuses});
    EXPECT_EQ(RwPipelineUnlock(p), nullptr);
    EXPECT_TRUE(p->locked);
    // The count is back at 0 although aa itself did not refuse, so a failed unlock leaves no
    // definition in use.
    EXPECT_EQ(g_aa.def.useCount, 0);
    EXPECT_EQ(refuses.def.useCount, 0);
    // A null nodeInit is allowed, so the same locked pipeline now unlocks without being rebuilt.
    refuses.def.nodeInit = nullptr;
    EXPECT_EQ(RwPipelineUnlock(p), p);
}

TEST_F(PipelineTest, ClustersAreRoutedIntoSlots) {
    // mk makes X and Y valid on output 0; pass passes them on; use requires X and
    // takes Y if it comes.
    TestDef make(
        "mk", 1,
        {{&kClusterX, rwCLUSTERNOTWANTED, rwCLUSTERMADEVALID}, {&kClusterY, rwCLUSTERNOTWANTED, rwCLUSTERMADEVALID}});
    TestDef pass("ps", 1);
    TestDef use("us", 0, {{&kClusterY, rwCLUSTEROPTIONAL, 0}, {&kClusterX, rwCLUSTERREQUIRED, 0}});
    Add(p, {&make, &pass, &use});
    ASSERT_EQ(RwPipelineUnlock(p), p);
    EXPECT_EQ(p->packetNumSlots, 2u);
    const RwPipelineNode& m = p->nodes[0];
    const RwPipelineNode& u = p->nodes[2];
    // clusterMap is indexed by the node's own list of interests and gives a packet slot. us lists
    // Y first and X second, so X is entry 1 here but entry 0 in mk, and both must lead to the same
    // slot.
    const RwInt32 slotX = u.clusterMap[1];
    const RwInt32 slotY = u.clusterMap[0];
    ASSERT_GE(slotX, 0);
    ASSERT_GE(slotY, 0);
    EXPECT_NE(slotX, slotY);
    EXPECT_EQ(m.clusterMap[0], slotX);  // one group from maker to user
    EXPECT_EQ(u.slotTable[slotX]->definition, &kClusterX);
    EXPECT_EQ(u.slotTable[slotX]->attributes, 0x11u);
    // The masks for slots start at index 1, with index 0 kept apart from them. ps lists no
    // clusters, yet X still passes through it on output 0, which is bit 0.
    EXPECT_EQ(p->nodes[1].outputMasks[1 + slotX], 1u);
    EXPECT_EQ(p->nodes[1].outputMasks[0], 1u);
    // mk produces both clusters itself, so nothing has to be supplied at the entry.
    EXPECT_EQ(p->numEntryClusters, 0u);

    // A node that invalidates an optional cluster drops it further on.
    TestDef kill("kl", 1, {{&kClusterY, rwCLUSTEROPTIONAL, rwCLUSTERMADEINVALID}});
    RwPipeline* q = RwPipelineLock(RwPipelineCreate());
    Add(q, {&kill, &pass, &use});
    ASSERT_EQ(RwPipelineUnlock(q), q);
    // -1 means that no slot reaches this interest. Y is only optional for us, so the unlock
    // succeeds; a required cluster would have failed it.
    EXPECT_EQ(q->nodes[2].clusterMap[0], -1);
    // Y optional at the entry, X required and passed through to the user.
    ASSERT_EQ(q->numEntryClusters, 2u);
    for (RwUInt32 i = 0; i < 2; ++i) {
        const RwPipelineEntryCluster& e = q->entryClusters[i];
        EXPECT_EQ(e.requirement, e.definition == &kClusterX ? rwCLUSTERREQUIRED : rwCLUSTEROPTIONAL);
        EXPECT_EQ(q->nodes[0].slotTable[e.slot]->definition, e.definition);
    }
    // Entry clusters are sorted by the address of their definition, which is why the loop above
    // identifies each by pointer and not by position. std::less gives a defined order for pointers
    // to unrelated objects, where a plain < does not.
    EXPECT_TRUE(std::less<const void*>()(q->entryClusters[0].definition, q->entryClusters[1].definition));
    RwPipelineDestroy(q);
}

TEST(PipelineHeap, BlocksSplitAndCoalesce) {
    RwPipelineHeap* heap = RwPipelineHeapCreate(100);
    ASSERT_NE(heap, nullptr);
    // The 100 bytes asked for are raised to 1024.
    EXPECT_EQ(heap->blockSize, 1024u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heap->firstBlock) % 128, 0u);
    const RwUInt32 whole = heap->freeTable[0].size;
    void* a = RwPipelineHeapAlloc(heap, 40);
    void* b = RwPipelineHeapAlloc(heap, 64);
    void* c = RwPipelineHeapAlloc(heap, 10);
    ASSERT_TRUE(a && b && c);
    // The 40 bytes of a round up to 64, and a 32-byte header sits before the next block, so b
    // starts 96 bytes after a.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 64 + 32);
    EXPECT_EQ(RwPipelineHeapAlloc(heap, 4096), nullptr);
    // Freeing b leaves two free blocks, b and the tail. Freeing a merges it with b, so there are
    // still two. Freeing c joins that block to the tail, and one block of the original size
    // remains.
    RwPipelineHeapFree(heap, b);  // neither neighbour free
    EXPECT_EQ(heap->freeCount, 2u);
    RwPipelineHeapFree(heap, a);  // next free
    RwPipelineHeapFree(heap, c);  // both free
    ASSERT_EQ(heap->freeCount, 1u);
    EXPECT_EQ(heap->freeTable[0].size, whole);
    EXPECT_EQ(RwPipelineHeapAlloc(heap, whole), static_cast<void*>(a));
    EXPECT_TRUE(heap->resetNeeded);
    // The block taken above is never freed; the reset alone makes the heap a single free block
    // again.
    RwPipelineHeapReset(heap);
    EXPECT_EQ(heap->freeCount, 1u);
    EXPECT_FALSE(heap->resetNeeded);
    RwPipelineHeapDestroy(heap);
}

TEST(PipelineModule, DefaultRenderStateVectorAndHeap) {
    // Declared outside the inner scope, so it can be passed once more after the engine has
    // stopped, when the same call must return null.
    RwRenderStateVector v{};
    {
        TestEngine engine;
        ASSERT_TRUE(engine.started);
        ASSERT_EQ(RwRenderStateVectorGetDefault(&v), &v);
        EXPECT_EQ(v.flags, 7u);
        EXPECT_EQ(v.srcBlend, 5u);
        EXPECT_EQ(v.destBlend, 6u);
        EXPECT_EQ(v.filterMode, 2u);
        EXPECT_EQ(v.fogColour, 0xFFFFFFFFu);
        EXPECT_NE(RwPipelineGetHeap(), nullptr);
        EXPECT_EQ(RwPipelineGetMaxNodes(), 64u);
        EXPECT_EQ(RwRenderStateVectorGetDefault(nullptr), nullptr);
        EXPECT_EQ(TakeError().errorCode, rwERRORNULLARG);
    }
    EXPECT_EQ(RwPipelineGetHeap(), nullptr);
    EXPECT_EQ(RwRenderStateVectorGetDefault(&v), nullptr);
}

}  // namespace
