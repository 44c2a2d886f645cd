/*
 * Exercises the DirectShow filter graph from creation to playback, using small WAV files written
 * to a temporary tree under the .qsm extension. Each graph is built through COM, given a file with
 * RenderFile and driven through its control, event and audio interfaces. The list of running files
 * shows whether sound is playing at a given moment. COM is initialized before each test, and after
 * it no graph may be left alive.
 */
#include "platform/dshow/dshow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dshow/dshow_testing.h"
#include "support/temp_tree.h"
#include "support/wav_writer.h"
#include "platform/win32/win32.h"

namespace {

// Widens byte by byte and adds the terminating zero, which suits plain ASCII paths only. Callers
// pass data() of the temporary straight into RenderFile, where it lives until the call returns.
std::vector<uint16_t> Wide(const std::string& s) {
    std::vector<uint16_t> w(s.begin(), s.end());
    w.push_back(0);
    return w;
}

// Owns one reference to each interface. The null checks matter because Make can stop halfway and
// leave the later pointers unset.
struct Graph {
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* event = nullptr;
    IBasicAudio* audio = nullptr;
    ~Graph() {
        if (audio) audio->Release();
        if (event) event->Release();
        if (control) control->Release();
        if (graph) graph->Release();
    }
};

class DShowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.ok());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    // Runs after the test body has returned, so its local Graph objects have already released
    // their interfaces when the count is checked.
    void TearDown() override {
        CoUninitialize();
        EXPECT_EQ(DShowTestGraphCount(), 0) << "every graph released";
    }
    // QueryInterface adds a reference for each pointer it hands out, which is why Graph releases
    // all four separately.
    void Make(Graph* g) {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&g->graph)),
                  S_OK);
        ASSERT_EQ(g->graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g->control)), S_OK);
        ASSERT_EQ(g->graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&g->event)), S_OK);
        ASSERT_EQ(g->graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&g->audio)), S_OK);
    }
    TempTree tree_;
};

TEST_F(DShowTest, RenderFileTellsWhetherAFileCanBePlayed) {
    ASSERT_TRUE(WriteWav(tree_.Path("song0.qsm"), 8000, 1, Tone(8000, 0.2)));
    tree_.WriteFile("junk.qsm", "not music at all, not even close");
    struct Case {
        const char* name;
        bool playable;
    } cases[] = {{"song0.qsm", true}, {"junk.qsm", false}, {"missing.qsm", false}};
    for (const Case& c : cases) {
        // A fresh graph for each case keeps a file rendered earlier from affecting the next
        // result.
        Graph g;
        Make(&g);
        HRESULT hr = g.graph->RenderFile(Wide(tree_.Path(c.name)).data(), nullptr);
        EXPECT_EQ(SUCCEEDED(hr), c.playable) << c.name;
        EXPECT_TRUE(DShowTestRunningFiles().empty()) << "rendering does not start playback";
    }
}

TEST_F(DShowTest, SongPlaysToItsEndAndReportsCompletionOnce) {
    // Samples are interleaved, so 2 * 800 values are 800 stereo frames, or 0.1 s at 8000 Hz.
    ASSERT_TRUE(WriteWav(tree_.Path("short.qsm"), 8000, 2, std::vector<int16_t>(2 * 800, 1000)));
    Graph g;
    Make(&g);
    LONG code = -1;
    LONG_PTR p1 = 0, p2 = 0;
    EXPECT_EQ(g.event->GetEvent(&code, &p1, &p2, 0), E_ABORT) << "no event before playing";
    EXPECT_EQ(g.event->FreeEventParams(code, p1, p2), S_OK) << "freeing after a failed take is harmless";
    ASSERT_EQ(g.graph->RenderFile(Wide(tree_.Path("short.qsm")).data(), nullptr), S_OK);
    ASSERT_EQ(g.control->Pause(), S_OK) << "a pause before the first run, as the radio may do";
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_EQ(DShowTestRunningFiles().size(), 1u);
    HRESULT hr = E_ABORT;
    // E_ABORT means no event has arrived yet; another result ends the loop. With 2000 tries and 5
    // ms sleeps, the wait gives up after roughly ten seconds instead of hanging.
    for (int i = 0; i < 2000 && hr == E_ABORT; ++i) {
        hr = g.event->GetEvent(&code, &p1, &p2, 0);
        if (hr == E_ABORT) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(hr, S_OK) << "a 0.1 s song ends";
    EXPECT_EQ(code, EC_COMPLETE);
    g.event->FreeEventParams(code, p1, p2);
    EXPECT_EQ(g.event->GetEvent(&code, &p1, &p2, 50), E_ABORT) << "one completion per song";
}

TEST_F(DShowTest, PauseRunStopAndForcedCompletion) {
    ASSERT_TRUE(WriteWav(tree_.Path("long.qsm"), 8000, 1, Tone(8000, 10.0)));
    Graph g;
    Make(&g);
    EXPECT_TRUE(FAILED(g.control->Run())) << "nothing rendered yet";
    ASSERT_EQ(g.graph->RenderFile(Wide(tree_.Path("long.qsm")).data(), nullptr), S_OK);
    g.control->Pause();
    g.control->Run();
    EXPECT_EQ(DShowTestRunningFiles().size(), 1u) << "a run after a pause that never ran starts playing";
    g.control->Pause();
    EXPECT_TRUE(DShowTestRunningFiles().empty()) << "paused";
    g.control->Run();
    ASSERT_EQ(DShowTestRunningFiles().size(), 1u);
    EXPECT_NE(DShowTestRunningFiles()[0].find("long.qsm"), std::string::npos);
    // Ends the ten-second song at once. The GetEvent below has a timeout of 0, so the completion
    // must already be queued when this call returns.
    DShowTestCompleteAll();
    LONG code = 0;
    LONG_PTR p1, p2;
    ASSERT_EQ(g.event->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    g.control->Stop();
    EXPECT_TRUE(DShowTestRunningFiles().empty());
}

TEST_F(DShowTest, VolumeInHundredthsOfADecibel) {
    Graph g;
    Make(&g);
    // Starts at 1, a value put_Volume rejects, so reading 0 proves that get_Volume wrote the
    // result.
    LONG v = 1;
    EXPECT_EQ(g.audio->get_Volume(&v), S_OK);
    EXPECT_EQ(v, 0) << "full volume at first";
    EXPECT_EQ(g.audio->put_Volume(-584), S_OK);
    g.audio->get_Volume(&v);
    EXPECT_EQ(v, -584);
    EXPECT_EQ(g.audio->put_Volume(-10000), S_OK) << "silent";
    // The accepted range is -10000 to 0 with both ends included; 1 and -10001 each lie one step
    // outside it.
    EXPECT_EQ(g.audio->put_Volume(1), E_INVALIDARG);
    EXPECT_EQ(g.audio->put_Volume(-10001), E_INVALIDARG);
}

TEST_F(DShowTest, CreationFailuresAndUnknownInterfaces) {
    void* p = nullptr;
    DShowTestFailCreate(1);
    EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &p)));
    EXPECT_EQ(p, nullptr);
    // The forced failure must be off again, so that the E_NOINTERFACE below comes from the unknown
    // interface id alone.
    DShowTestFailCreate(0);
    const IID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DShowCreateFilterGraph(other, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
}

}  // namespace
