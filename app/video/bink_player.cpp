/*
 * Plays a Bink video by decoding each frame into a raster and drawing that raster scaled to the
 * screen. Open picks a surface type from the raster or display format and opens the file;
 * RenderFrame is then called repeatedly until it returns 0. Open overwrites the handles without
 * releasing them, and there is no destructor, so the owner must call Close when done and before
 * opening again.
 */
#include "app/video/bink_player.h"

#include <cstdio>

#include "app/log.h"
#include "app/manager.h"
#include "app/sound/sound_system.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_math.h"
#include "engine/core/rw_raster.h"

namespace {

// The video library's surface type for an engine raster format, logged; -1 when the
// format has none.
int32_t SurfaceTypeOf(RwInt32 format) {
    struct Entry {
        RwInt32 format;
        int32_t type;
        const char* line;
    };
    static const Entry kTable[] = {
        {rwRASTERFORMAT1555, 8, "Raster Format 5551"}, {rwRASTERFORMAT565, 10, "Raster Format 565"},
        {rwRASTERFORMAT4444, 7, "Raster Format 4444"}, {rwRASTERFORMAT8888, 5, "Raster Format 32A"},
        {rwRASTERFORMAT888, 5, "Raster Format 24"},    {rwRASTERFORMAT555, 9, "Raster Format 555"},
    };
    for (const Entry& e : kTable) {
        // The mask drops flag bits such as mipmapping, so only the pixel layout is compared.
        if ((format & rwRASTERFORMATPIXELFORMATMASK) == e.format) {
            Log("%s", e.line);
            return e.type;
        }
    }
    Log("Raster Format Unsuported");
    return -1;
}

}  // namespace

BinkPlayer::BinkPlayer() : raster(nullptr), bink(nullptr), surfaceType(-1), loop(0), secondRaster(nullptr) {}

int BinkPlayer::Open(char* file, uint32_t copyFlags, int32_t loopVideo, int32_t withSound, int32_t useBackground) {
    // Stays 0 when no picture or video mode is found; that matches no table entry, so Open fails
    // below.
    RwInt32 format = 0;
    if (useBackground) {
        char path[600];
        std::snprintf(path, sizeof(path), "%s\\Back.png", g_Manager ? g_Manager->videoFolder : "");
        raster = RwRasterRead(path);
        if (raster) format = RwRasterGetFormat(raster);
    } else {
        RwVideoMode mode = {};
        if (g_Manager && RwEngineGetVideoModeInfo(&mode, g_Manager->selectedMode.engineIndex)) format = mode.format;
    }
    surfaceType = SurfaceTypeOf(format);
    loop = loopVideo;
    if (surfaceType == -1) {
        LogError("ERROR::Bink Unsupported primary surface format.");
        Close();
        return 0;
    }
    // The flags are added only after the -1 test, since OR-ing anything into -1 would still give
    // -1.
    surfaceType |= static_cast<int32_t>(copyFlags);
    bink = BinkOpen(file, 0x2000);
    if (!bink) {
        LogError("ERROR::Bink %s", BinkGetError());
        Close();
        return 0;
    }
    if (withSound && g_SoundSystem) {
        BinkSetSoundSystem(BinkOpenDirectSound, reinterpret_cast<ULONG_PTR>(g_SoundSystem->GetDirectSound()));
        BinkSetSoundOnOff(bink, 1);
    } else {
        BinkSetSoundOnOff(bink, 0);
    }
    BINKSUMMARY summary = {};
    BinkGetSummary(bink, &summary);
    Log("Width %i Height %i", static_cast<int>(summary.Width), static_cast<int>(summary.Height));
    return 1;
}

int BinkPlayer::RenderFrame() {
    if (!bink) return 0;
    BinkDoFrame(bink);
    // Without the background picture there is no raster, so the video advances but nothing is
    // drawn.
    if (raster) {
        if (RwUInt8* pixels = RwRasterLock(raster, 0, rwRASTERLOCKWRITE)) {
            BinkCopyToBuffer(bink, pixels, RwRasterGetStride(raster), 1024, 0, 0, static_cast<uint32_t>(surfaceType));
            RwRasterUnlock(raster);
        }
        const float scaleX = g_Manager ? g_Manager->screenScaleX : 1.0f;
        const float scaleY = g_Manager ? g_Manager->screenScaleY : 1.0f;
        RwRect rect = {0, 0, static_cast<int32_t>(1024.0f * scaleX), static_cast<int32_t>(1024.0f * scaleY)};
        RwRasterRenderScaled(raster, &rect);
    }
    // Tested after drawing, so the last frame is still shown: with 100 frames, the call that draws
    // frame 100 returns 0. The video stays open until Close.
    if (bink->FrameNum == bink->Frames && !loop) return 0;
    // Non-zero means the next frame is not due yet, so the video is not advanced and the next call
    // draws the same frame again.
    if (BinkWait(bink)) return 1;
    BinkNextFrame(bink);
    return 1;
}

int BinkPlayer::Pause(int32_t pause) {
    if (!bink) return 0;
    BinkPause(bink, pause);
    return 1;
}

// Each pointer is cleared after release, so a second call does nothing; Open also relies on this
// to clean up after a failure.
void BinkPlayer::Close() {
    if (bink) {
        BinkClose(bink);
        bink = nullptr;
    }
    if (secondRaster) {
        RwRasterDestroy(secondRaster);
        secondRaster = nullptr;
    }
    if (raster) {
        RwRasterDestroy(raster);
        raster = nullptr;
    }
}
