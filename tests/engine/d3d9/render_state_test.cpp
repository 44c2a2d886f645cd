/*
 * Checks which Direct3D 9 calls the engine's state layer sends, by reading back the call log of a
 * test device. The state caches either queue a change until a flush or send it at once, so a test
 * clears the log, sets states, and then reads the log either directly or through a flush. Expected
 * calls are built as text in the log's own format and compared as strings. The caches carry over
 * from one step to the next within a test, so many expectations depend on the sets made before
 * them. Some tests also edit the global device caps, to see the state layer choose another path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "camera_fixture.h"
#include "driver_fixture.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_rgba.h"
#include "engine/core/rw_texture.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_render_state.h"

namespace {

// Values print as unsigned decimal, so an all-ones state appears as 4294967295 in the text and not
// as -1.
std::string RS(int state, unsigned value) {
    return "SetRenderState(" + std::to_string(state) + ", " + std::to_string(value) + ")";
}

// For example SS(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP) gives "SetSamplerState(1, 1, 3)".
std::string SS(int stage, int type, unsigned value) {
    return "SetSamplerState(" + std::to_string(stage) + ", " + std::to_string(type) + ", " + std::to_string(value) +
           ")";
}

// Matches whole entries and ignores position, repeats and other calls. It suits checks on a log
// that holds much else; tests that must also rule out extra calls compare the whole vector
// instead.
bool Contains(const std::vector<std::string>& log, const std::string& call) {
    for (const std::string& s : log)
        if (s == call) return true;
    return false;
}

// Starts the engine on the test device and leaves the call log on and empty for the test body. The
// log and the call counts are both measured from the last clear, so a test has to clear again
// before counting a later step.
class RenderStateCache : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A failed start ends SetUp here, and googletest then skips the test body.
        ASSERT_TRUE(DriverEngineStart(nullptr));
        D3D9TestEnableCallLog(Device(), true);
        D3D9TestClearCalls(Device());
    }
    std::vector<std::string> Log() { return D3D9TestCallLog(Device()); }
    int Calls(const char* method) { return D3D9TestCallCount(Device(), method); }
    // Clears before flushing, so the result holds only what the flush itself sent. Calls that went
    // out at once before it, such as sampler states, are lost from the log and must be read with
    // Log() first. Calls() after this likewise covers just the flush.
    std::vector<std::string> Flush() {
        D3D9TestClearCalls(Device());
        RwD3D9FlushRenderStates();
        return Log();
    }
};

// States are sent when they differ from the cached value, and opening fills the cache with an
// unknown value. That value is 0 for the fog colour, so a first fog colour of 0 compares equal and
// is not sent, while the all-ones states do go out.
TEST_F(RenderStateCache, StartSendsAllOnesStatesButNotAZeroFogColour) {
    // The device exists before the caches open, so run the open again on it to see what it sends.
    RwD3D9RenderStateOpen();
    const std::vector<std::string> log = Log();
    EXPECT_TRUE(Contains(log, RS(D3DRS_AMBIENT, 0xFFFFFFFFu)));
    EXPECT_TRUE(Contains(log, RS(D3DRS_STENCILMASK, 0xFFFFFFFFu)));
    EXPECT_TRUE(Contains(log, RS(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu)));
    EXPECT_FALSE(Contains(log, RS(D3DRS_FOGCOLOR, 0))) << "0 is the fog colour's unknown value";
    EXPECT_TRUE(Contains(log, RS(D3DRS_CULLMODE, D3DCULL_CW)));
    EXPECT_TRUE(Contains(log, "SetTextureStageState(1, 1, 1)")) << "stage 1 colour op disabled";
    // log.size() stands for "no stage state found yet", which lets the loop keep the first stage
    // state while lastRenderState keeps moving to the latest render state.
    size_t lastRenderState = 0, firstStageState = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        // rfind with position 0 can match only at the start of the string, so this is a prefix
        // test.
        if (log[i].rfind("SetRenderState(", 0) == 0) {
            lastRenderState = i;
        }
        if (log[i].rfind("SetTextureStageState(", 0) == 0 && firstStageState == log.size()) firstStageState = i;
    }
    EXPECT_LT(lastRenderState, firstStageState) << "render states go out before texture-stage states";
    EXPECT_EQ(Flush().size(), 0u) << "nothing left queued";
}

// The flush compares the final queued value with what the device holds. ZENABLE goes 0 then 1 and
// ends where it began, so it sends nothing; SRCBLEND goes ONE then ZERO and sends one call with
// ZERO.
TEST_F(RenderStateCache, QueuedStatesSendOnlyTheLastChangedValue) {
    RwD3D9SetRenderState(D3DRS_ZENABLE, 0);
    RwD3D9SetRenderState(D3DRS_ZENABLE, 1);  // back to the device's value
    RwD3D9SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    RwD3D9SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    RwD3D9SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    EXPECT_EQ(Calls("SetRenderState"), 0) << "deferred until the flush";
    // The stage call's numbers are stage 0, D3DTSS_COLOROP (1) and D3DTOP_MODULATE (4). The vector
    // comparison also fixes the order, render state first.
    EXPECT_EQ(Flush(), (std::vector<std::string>{RS(D3DRS_SRCBLEND, D3DBLEND_ZERO), "SetTextureStageState(0, 1, 4)"}));
    EXPECT_EQ(Flush().size(), 0u);
    RwUInt32 value = 0;
    RwD3D9GetRenderState(D3DRS_SRCBLEND, &value);
    EXPECT_EQ(value, (RwUInt32)D3DBLEND_ZERO);
}

// Sampler states bypass the queue, so the log is read without a flush. Three sets give two calls:
// the second clamp (3) equals the cached value, and wrap (1) differs again.
TEST_F(RenderStateCache, SamplerStatesGoAtOnceAndOnlyWhenChanged) {
    RwD3D9SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    RwD3D9SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    RwD3D9SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetSamplerState(2, 1, 3)", "SetSamplerState(2, 1, 1)"}));
}

TEST_F(RenderStateCache, EngineStatesTranslateToDeviceStates) {
    struct Case {
        RwRenderState state;
        RwUInt32 value;
        std::vector<std::string> sent;
    };
    // The rows run in order on one device, so each expectation builds on the rows above it. With
    // the depth test off but writes still on, depth stays enabled and the compare becomes ALWAYS.
    // Turning writes off then disables depth altogether, and turning the test back on enables it
    // with LESSEQUAL while writes stay off. Likewise vertex alpha turns on both blending and the
    // alpha test, and the ALWAYS function in the last row turns the test off again. Moving a row
    // changes what the others should send.
    const Case cases[] = {
        {rwRENDERSTATESRCBLEND, rwBLENDONE, {RS(D3DRS_SRCBLEND, D3DBLEND_ONE)}},
        {rwRENDERSTATESHADEMODE, rwSHADEMODEFLAT, {RS(D3DRS_SHADEMODE, D3DSHADE_FLAT)}},
        {rwRENDERSTATECULLMODE, rwCULLMODENONE, {RS(D3DRS_CULLMODE, D3DCULL_NONE)}},
        {rwRENDERSTATEZTESTENABLE, 0, {RS(D3DRS_ZFUNC, D3DCMP_ALWAYS)}},
        {rwRENDERSTATEZWRITEENABLE, 0, {RS(D3DRS_ZENABLE, 0), RS(D3DRS_ZWRITEENABLE, 0)}},
        {rwRENDERSTATEZTESTENABLE, 1, {RS(D3DRS_ZENABLE, 1), RS(D3DRS_ZFUNC, D3DCMP_LESSEQUAL)}},
        // The device reports table fog with eye-distance (w) fog, so fog goes to the table mode.
        {rwRENDERSTATEFOGTYPE, rwFOGTYPEEXPONENTIAL, {RS(D3DRS_FOGTABLEMODE, D3DFOG_EXP)}},
        {rwRENDERSTATESTENCILFUNCTION, rwCOMPARENEVER, {RS(D3DRS_STENCILFUNC, D3DCMP_NEVER)}},
        {rwRENDERSTATEALPHATESTFUNCTIONREF, 128, {RS(D3DRS_ALPHAREF, 128)}},
        {rwRENDERSTATEVERTEXALPHAENABLE, 1, {RS(D3DRS_ALPHATESTENABLE, 1), RS(D3DRS_ALPHABLENDENABLE, 1)}},
        {rwRENDERSTATEALPHATESTFUNCTION,
         rwCOMPAREALWAYS,
         {RS(D3DRS_ALPHATESTENABLE, 0), RS(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_TRUE(DriverTestSetState(c.state, c.value));
        std::vector<std::string> sent = Flush();
        // Both sides are sorted because the order of calls within a flush is not checked here.
        std::sort(sent.begin(), sent.end());
        std::vector<std::string> want = c.sent;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sent, want);
        // A marker that matches no row's value, so a get that reports success without writing the
        // answer fails the comparison below.
        RwUInt32 got = 0xDEAD;
        if (c.state != rwRENDERSTATEALPHATESTFUNCTIONREF) {
            EXPECT_TRUE(RwD3D9RenderStateGet(c.state, &got));
            EXPECT_EQ(got, c.value) << "the get answers the engine value";
        }
        EXPECT_TRUE(DriverTestSetState(c.state, c.value));
        EXPECT_EQ(Flush().size(), 0u) << "setting it again sends nothing";
    }
}

// A refused state must return false from both set and get, and the marker 77 shows that the get
// left the caller's variable alone.
TEST_F(RenderStateCache, UnsupportedAndOutOfRangeStatesFailWithoutTouchingTheAnswer) {
    for (RwInt32 id : {0, 18, 19, 31}) {
        RwUInt32 out = 77;
        EXPECT_FALSE(DriverTestSetState((RwRenderState)id, 1)) << id;
        EXPECT_FALSE(RwD3D9RenderStateGet((RwRenderState)id, &out)) << id;
        EXPECT_EQ(out, 77u) << id;
    }
    // Perspective texturing can't be turned off: a request for 0 is refused, while 1 is accepted.
    EXPECT_FALSE(DriverTestSetState(rwRENDERSTATETEXTUREPERSPECTIVE, 0));
    EXPECT_TRUE(DriverTestSetState(rwRENDERSTATETEXTUREPERSPECTIVE, 1));
}

// One engine value can't describe two different addressing modes, so the combined get fails once U
// alone is clamped. Unlike the get for an unsupported state, this failure does write the answer: 9
// becomes 0.
TEST_F(RenderStateCache, TextureAddressGetFailsWhenUAndVDiffer) {
    RwUInt32 out = 9;
    ASSERT_TRUE(DriverTestSetState(rwRENDERSTATETEXTUREADDRESSU, rwTEXTUREADDRESSCLAMP));
    EXPECT_FALSE(RwD3D9RenderStateGet(rwRENDERSTATETEXTUREADDRESS, &out));
    EXPECT_EQ(out, 0u);
    D3D9TestClearCalls(Device());
    ASSERT_TRUE(DriverTestSetState(rwRENDERSTATETEXTUREADDRESS, rwTEXTUREADDRESSMIRROR));
    // Setting the combined state sends U (type 1) and V (type 2) separately, both as mirror (2),
    // with no flush.
    EXPECT_EQ(Log(), (std::vector<std::string>{"SetSamplerState(0, 1, 2)", "SetSamplerState(0, 2, 2)"}));
    EXPECT_TRUE(RwD3D9RenderStateGet(rwRENDERSTATETEXTUREADDRESS, &out));
    EXPECT_EQ(out, (RwUInt32)rwTEXTUREADDRESSMIRROR);
}

TEST_F(RenderStateCache, FogEnableNeedsVertexOrTableFog) {
    // The caps are changed after the engine has started, and the next set already follows them.
    // Both fog bits have to go, since either kind of fog is enough to allow enabling.
    RwD3D9Globals.caps.RasterCaps &= ~(DWORD)(D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE);
    // The set reports success even though fog can't be enabled, so a caller learns the outcome
    // only by reading the state back.
    EXPECT_TRUE(DriverTestSetState(rwRENDERSTATEFOGENABLE, 1));
    RwUInt32 on = 5;
    RwD3D9RenderStateGet(rwRENDERSTATEFOGENABLE, &on);
    EXPECT_EQ(on, 0u) << "fog stays off";
    EXPECT_EQ(Flush().size(), 0u);
    RwD3D9Globals.caps.RasterCaps |= D3DPRASTERCAPS_FOGVERTEX;
    EXPECT_TRUE(DriverTestSetState(rwRENDERSTATEFOGENABLE, 1));
    EXPECT_EQ(Flush(), (std::vector<std::string>{RS(D3DRS_FOGENABLE, 1)}));
}

// Blending stays on while either vertex alpha or the bound raster's alpha asks for it. The test
// turns on both, then removes them one at a time.
TEST_F(RenderStateCache, TextureAlphaKeepsBlendingOnUntilTheRasterGoes) {
    RwRaster* alpha = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(alpha, nullptr);
    RwD3D9SetVertexAlphaEnable(TRUE);
    RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, alpha);
    // The get writes a full pointer through its argument, so this state needs a pointer-sized
    // variable and not an RwUInt32.
    RwRaster* bound = nullptr;
    RwD3D9RenderStateGet(rwRENDERSTATETEXTURERASTER, &bound);
    EXPECT_EQ(bound, alpha) << "the whole pointer comes back";
    Flush();
    EXPECT_EQ(Calls("SetTexture"), 0) << "the flush does not bind textures";
    RwD3D9SetVertexAlphaEnable(FALSE);
    RwUInt32 blend = 0;
    RwD3D9GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 1u) << "the bound raster has alpha";
    // Dropping the raster removes the last reason to blend, so both blending and the alpha test
    // are queued off. It also unbinds the raster before it is destroyed below.
    RwD3D9RenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    EXPECT_EQ(Flush(), (std::vector<std::string>{RS(D3DRS_ALPHABLENDENABLE, 0), RS(D3DRS_ALPHATESTENABLE, 0)}));
    RwRasterDestroy(alpha);
}

TEST_F(RenderStateCache, SurfacePropertiesSkipAnIdenticalMaterial) {
    const RwSurfaceProperties surface = {0.5f, 0.0f, 1.0f};
    const RwRGBA red = {255, 0, 0, 255};
    ASSERT_TRUE(RwD3D9SetSurfaceProperties(&surface, &red, rwGEOMETRYMODULATEMATERIALCOLOR));
    // 0x1 lies outside the compared mask 0x48, so surface, colour and masked flags all match the
    // first call and no second material is sent.
    ASSERT_TRUE(RwD3D9SetSurfaceProperties(&surface, &red, rwGEOMETRYMODULATEMATERIALCOLOR | 0x1));
    EXPECT_EQ(Calls("SetMaterial"), 1) << "flags outside 0x48 do not count";
    D3DMATERIAL9 m = {};
    Device()->GetMaterial(&m);
    EXPECT_FLOAT_EQ(m.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(m.Diffuse.g, 0.0f);
    // Red 255/255 times an ambient light of 1 times the coefficient 0.5 gives 0.5.
    EXPECT_FLOAT_EQ(m.Ambient.r, 0.5f) << "colour x ambient light x coefficient";
    const RwRGBA white = {255, 255, 255, 255};
    // With prelit alone, the vertex colours become the emissive source. The material goes to the
    // device at once, but the source states wait for the flush.
    ASSERT_TRUE(RwD3D9SetSurfaceProperties(&surface, &white, rwGEOMETRYPRELIT));
    EXPECT_EQ(Calls("SetMaterial"), 2);
    const std::vector<std::string> sent = Flush();
    EXPECT_TRUE(Contains(sent, RS(D3DRS_COLORVERTEX, 1)));
    EXPECT_TRUE(Contains(sent, RS(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1)));
}

TEST_F(RenderStateCache, SetTextureSendsItsSamplingAtOnceThenBindsItsRaster) {
    RwRaster* raster = RwRasterCreate(4, 4, 0, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    ASSERT_NE(raster, nullptr);
    // The binding reads only the texture's fields: one on the stack does, without the texture module.
    RwTexture stackTexture = {};
    RwTexture* texture = &stackTexture;
    texture->raster = raster;
    RwTextureSetFilterMode(texture, rwFILTERLINEARMIPLINEAR);
    RwTextureSetAddressingU(texture, rwTEXTUREADDRESSCLAMP);
    RwTextureSetAddressingV(texture, rwTEXTUREADDRESSMIRROR);

    D3D9TestClearCalls(Device());
    EXPECT_TRUE(RwD3D9SetTexture(texture, 1));
    std::vector<std::string> sent = Log();
    // Fatal on purpose: back() and pop_back() below need a log that isn't empty.
    ASSERT_EQ(sent.size(), 6u) << ::testing::PrintToString(sent);
    // The texture argument differs from run to run, so only the start of the call is compared. The
    // entry is then removed, leaving five sampler calls that can be matched exactly.
    EXPECT_EQ(sent.back().rfind("SetTexture(1, ", 0), 0u) << "the raster goes last: " << sent.back();
    sent.pop_back();
    EXPECT_EQ(sent, (std::vector<std::string>{
                        SS(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), SS(1, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR),
                        SS(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), SS(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
                        SS(1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR)}));
    EXPECT_EQ(Calls("SetTexture"), 1);
    IDirect3DBaseTexture9* bound = nullptr;
    Device()->GetTexture(1, &bound);
    EXPECT_EQ(bound, RwD3D9RasterGetTexture(raster));
    // GetTexture adds a reference to the texture it returns, which has to be given back here.
    if (bound) bound->Release();
    EXPECT_EQ(RwD3D9GetCurrentRaster(1), raster);
    D3D9TestClearCalls(Device());
    EXPECT_TRUE(RwD3D9SetTexture(texture, 1));
    EXPECT_TRUE(Log().empty()) << "the same texture again sends nothing";

    EXPECT_TRUE(RwD3D9SetTexture(nullptr, 1));
    // The count is 1 because the log was cleared before the repeated set, which sent nothing.
    EXPECT_EQ(Calls("SetTexture"), 1) << "a null texture unbinds the stage";
    EXPECT_EQ(RwD3D9GetCurrentRaster(1), nullptr);

    // On stage 0 the raster's alpha turns blending on, and unbinding turns it off.
    RwUInt32 blend = 0;
    EXPECT_TRUE(RwD3D9SetTexture(texture, 0));
    RwD3D9GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 1u);
    EXPECT_TRUE(RwD3D9SetTexture(nullptr, 0));
    RwD3D9GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, 0u);
    // Both stages have been unbound by now, so no binding still refers to the raster.
    RwRasterDestroy(raster);
}

// The steps run in order and each starts from the filter left by the one before. A new engine
// filter sends the minification and magnification filters even when they stay the same, as from
// rwFILTERPOINT to rwFILTERPOINTMIPPOINT, but the mip filter only when it differs. Repeating the
// same engine filter sends nothing.
TEST_F(RenderStateCache, TextureFilterSendsTheMipFilterOnlyWhenItChanges) {
    struct Step {
        RwUInt32 filter;
        std::vector<std::string> sent;
    };
    const Step steps[] = {
        {rwFILTERLINEARMIPLINEAR,
         {SS(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), SS(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
          SS(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR)}},
        {rwFILTERPOINT,
         {SS(0, D3DSAMP_MINFILTER, D3DTEXF_POINT), SS(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT),
          SS(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE)}},
        {rwFILTERPOINTMIPPOINT,
         {SS(0, D3DSAMP_MINFILTER, D3DTEXF_POINT), SS(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT),
          SS(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT)}},
        // The mip filter stays point: only the minification and magnification filters go.
        {rwFILTERLINEARMIPPOINT, {SS(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR), SS(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)}},
        {rwFILTERLINEARMIPPOINT, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.filter);
        D3D9TestClearCalls(Device());
        EXPECT_TRUE(DriverTestSetState(rwRENDERSTATETEXTUREFILTER, step.filter));
        EXPECT_EQ(Log(), step.sent);
        RwUInt32 got = 0;
        EXPECT_TRUE(RwD3D9RenderStateGet(rwRENDERSTATETEXTUREFILTER, &got));
        EXPECT_EQ(got, step.filter);
    }
}

TEST_F(RenderStateCache, FogDensityAndVertexFog) {
    RwReal density = 0.25f;
    // Density is passed by address, unlike the integer states, and the get fills an RwReal the
    // same way.
    EXPECT_TRUE(RwD3D9RenderStateSet(rwRENDERSTATEFOGDENSITY, &density));
    // 0.25 is 1.0 x 2^-2, so the biased exponent is 127 - 2 = 125 (0x7D) with an empty fraction,
    // which gives 0x3E800000.
    EXPECT_EQ(Flush(), (std::vector<std::string>{RS(D3DRS_FOGDENSITY, 0x3E800000u)})) << "the float's bits";
    RwReal got = 0.0f;
    EXPECT_TRUE(RwD3D9RenderStateGet(rwRENDERSTATEFOGDENSITY, &got));
    EXPECT_EQ(got, 0.25f);
    EXPECT_TRUE(RwD3D9RenderStateSet(rwRENDERSTATEFOGDENSITY, &density));
    EXPECT_EQ(Flush().size(), 0u) << "the same density sends nothing";

    // Without eye-distance fog the device gets vertex fog of the engine's type.
    RwD3D9Globals.caps.RasterCaps &= ~(DWORD)D3DPRASTERCAPS_WFOG;
    // Table fog is switched off as vertex fog takes the type, so the two modes are not active
    // together. The get below still answers the engine's type whichever mode carries it.
    EXPECT_TRUE(DriverTestSetState(rwRENDERSTATEFOGTYPE, rwFOGTYPEEXPONENTIAL2));
    std::vector<std::string> sent = Flush();
    std::sort(sent.begin(), sent.end());
    std::vector<std::string> want = {RS(D3DRS_FOGTABLEMODE, D3DFOG_NONE), RS(D3DRS_FOGVERTEXMODE, D3DFOG_EXP2)};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sent, want);
    RwUInt32 type = 0;
    EXPECT_TRUE(RwD3D9RenderStateGet(rwRENDERSTATEFOGTYPE, &type));
    EXPECT_EQ(type, (RwUInt32)rwFOGTYPEEXPONENTIAL2);
}

// A prelit geometry tinted by its material colour: the colour goes to the ambient
// render state, the vertex colours light the ambient term and the material's
// emissive colour is the colour under the ambient light.
TEST_F(RenderStateCache, PrelitTintedMaterialLightsFromTheVertexColours) {
    const RwSurfaceProperties surface = {0.5f, 0.0f, 1.0f};
    const RwRGBA orange = {255, 102, 0, 204};
    ASSERT_TRUE(RwD3D9SetSurfaceProperties(&surface, &orange, rwGEOMETRYPRELIT | rwGEOMETRYMODULATEMATERIALCOLOR));
    const std::vector<std::string> sent = Flush();
    // Alpha 204 is 0xCC, red 255 is 0xFF, green 102 is 0x66 and blue is 0, packed in that order.
    EXPECT_TRUE(Contains(sent, RS(D3DRS_AMBIENT, 0xCCFF6600u))) << "the colour as ARGB";
    EXPECT_TRUE(Contains(sent, RS(D3DRS_COLORVERTEX, 1)));
    EXPECT_TRUE(Contains(sent, RS(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1)));
    // Prelit without the tint takes emissive from the vertex colours; here those feed the ambient
    // term, so emissive comes from the material.
    EXPECT_TRUE(Contains(sent, RS(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL)));
    D3DMATERIAL9 m = {};
    Device()->GetMaterial(&m);
    EXPECT_FLOAT_EQ(m.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(m.Diffuse.g, 0.4f);
    EXPECT_FLOAT_EQ(m.Diffuse.b, 0.0f);
    EXPECT_FLOAT_EQ(m.Diffuse.a, 0.8f);
    EXPECT_FLOAT_EQ(m.Ambient.r, 0.0f);
    EXPECT_FLOAT_EQ(m.Ambient.a, 1.0f);
    EXPECT_FLOAT_EQ(m.Emissive.r, 0.5f) << "colour x ambient light x ambient coefficient";
    // Green is 102/255 = 0.4, times an ambient light of 1 and the coefficient 0.5, giving 0.2.
    EXPECT_FLOAT_EQ(m.Emissive.g, 0.2f);
    EXPECT_FLOAT_EQ(m.Emissive.a, 1.0f);
}

TEST_F(RenderStateCache, ResetSendsTheEngineStatesAgain) {
    DriverTestSetState(rwRENDERSTATECULLMODE, rwCULLMODECCW);
    RwD3D9SetRenderState(D3DRS_FOGSTART, 0x3F800000u);
    // Flushing and clearing first means the log read below holds only what the reset sends.
    RwD3D9FlushRenderStates();
    D3D9TestClearCalls(Device());
    // The reset sends its states itself, so the log is read without a flush. Depth enable goes out
    // although this test never changed it, because the reset doesn't skip values that the cache
    // already holds.
    RwD3D9RenderStateReset();
    const std::vector<std::string> log = Log();
    EXPECT_TRUE(Contains(log, RS(D3DRS_CULLMODE, D3DCULL_CCW))) << "the engine's cull mode, not the default";
    // 0x3F800000 is the bit pattern of 1.0f. It was set through the device-level call and not as
    // an engine state, and it must survive as well.
    EXPECT_TRUE(Contains(log, RS(D3DRS_FOGSTART, 0x3F800000u))) << "fog start kept across the reset";
    EXPECT_TRUE(Contains(log, RS(D3DRS_ZENABLE, 1)));
}

}  // namespace
