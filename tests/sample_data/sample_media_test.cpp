// The sample media: the files the front end opens by name exist, every picture, sound,
// video and font reads back through the engine's, the platform's and the application's
// own readers, and a second run writes the same bytes.
#include "tools/sample_data/sample_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/ui/text_manager.h"
#include "engine/core/rw_file_system.h"
#include "engine/core/rw_png.h"
#include "engine/core/rw_raster.h"
#include "platform/bink/bink.h"
#include "platform/media/media.h"
#include "screen_fixture.h"
#include "support/fuzz_seed.h"
#include "support/image_fixture.h"
#include "support/test_device.h"

namespace {

// Every file below root by its path relative to root ('/'), with its bytes.
std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).generic_string()] = ReadBytes(entry.path().string());
    return files;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The media written once for the suite into a temporary folder, with a started engine
// that the readers use too.
class SampleMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        env = new ImageFixtureEnv;
        written = env->ok && SampleMediaWrite(env->HostPath("tree"));
        files = written ? FilesBelow(env->HostPath("tree")) : std::map<std::string, std::vector<uint8_t>>{};
    }
    static void TearDownTestSuite() {
        files.clear();
        delete env;
        env = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(written); }
    static std::vector<std::string> WithExtension(std::initializer_list<const char*> extensions) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : files)
            for (const char* extension : extensions)
                if (EndsWith(name, extension)) names.push_back(name);
        return names;
    }
    // The engine (drive) path of a written file.
    static std::string Drive(const std::string& name) { return env->Path("tree/" + name); }

    static inline ImageFixtureEnv* env = nullptr;
    static inline bool written = false;
    static inline std::map<std::string, std::vector<uint8_t>> files;
};

TEST_F(SampleMediaTest, WritesTheFilesTheFrontEndOpensSmallAndTheSameEveryRun) {
    // The splash sequence and start menu (fatal when missing with videos on), the cursor
    // and loading screen (always needed), the menu sounds and songs, the font list.
    const char* const kRequired[] = {
        "Data/Video/Open.bik",
        "Data/Video/Logo.bik",
        "Data/Video/Loop.bik",
        "Data/Video/Back.png",
        "Data/Textures/Menu/Splash/Splash.png",
        "Data/Textures/Menu/Splash/ESRB.png",
        "Data/Textures/Menu/Load/Load.png",
        "Data/Textures/Cursors/cursor0.png",
        "Data/Textures/Menu/Frame.png",
        "Data/Textures/Menu/Pause/Rule.png",
        "Data/Textures/Menu/Pause/Bar.png",
        "Data/Textures/Menu/Load/Up-On.png",
        "Data/Textures/Menu/Load/Down-Off.png",
        "Data/Textures/Menu/Options/Select-On.png",
        "Data/Textures/Menu/Info/Left-Off.png",
        "Data/Textures/Menu/Info/Map4.png",
        "Data/Textures/Menu/Credits/Credits.png",
        "Data/Sounds/Menu/Over.smx",
        "Data/Sounds/Menu/Click-On.wav",
        "Data/Sounds/Menu/Click-Off.wav",
        "Data/Sounds/Stations/song0.wav",
        "Data/Sounds/Stations/song2.wav",
        "Data/Sounds/Car/chevy/engine.smx",
        "Data/Fonts.ini",
    };
    for (const char* name : kRequired)
        EXPECT_TRUE(files.count(name)) << name;
    for (const char* item : {"New", "Load", "Options", "Credits", "Exit"})
        for (const char* state : {"-Off", "-On"}) {
            const std::string name = std::string("Data/Textures/Menu/Start/") + item + state + ".png";
            EXPECT_TRUE(files.count(name)) << name;
        }

    // The files seed the fuzz targets of their readers; the font names the page image that
    // the font reader's target provides.
    WriteFuzzSeed("png_read", "sample_cursor0", files.at("Data/Textures/Cursors/cursor0.png"));
    WriteFuzzSeed("media_audio", "sample_click_on", files.at("Data/Sounds/Menu/Click-On.wav"));
    WriteFuzzSeed("media_video", "sample_logo", files.at("Data/Video/Logo.bik"));
    WriteFuzzSeed("profile_ini", "sample_fonts_ini", files.at("Data/Fonts.ini"));
    std::string met(files.at("Data/Textures/Fonts/sans14.met").begin(),
                    files.at("Data/Textures/Fonts/sans14.met").end());
    met.replace(met.find("\nsans14\n"), 8, "\npage\n");
    WriteFuzzSeed("met_read", "sample_sans14", {met.begin(), met.end()});

    size_t total = 0;
    for (const auto& [name, bytes] : files)
        total += bytes.size();
    EXPECT_LT(total, size_t{4} << 20) << "the media stay a few megabytes";

    const std::string again = env->HostPath("again");
    ASSERT_TRUE(SampleMediaWrite(again));
    const auto second = FilesBelow(again);
    ASSERT_EQ(second.size(), files.size());
    for (const auto& [name, bytes] : files) {
        auto other = second.find(name);
        ASSERT_NE(other, second.end()) << name;
        EXPECT_TRUE(other->second == bytes) << name << " differs between two runs";
    }
}

TEST_F(SampleMediaTest, PicturesReadBackAtTheirSizesWithTheirLabels) {
    struct Size {
        const char* name;
        int width, height;
    } kSizes[] = {
        {"Data/Textures/Cursors/cursor0.png", 32, 32},          {"Data/Textures/Menu/Load/Load.png", 800, 600},
        {"Data/Textures/Menu/Splash/Splash.png", 800, 600},     {"Data/Textures/Menu/Splash/ESRB.png", 800, 600},
        {"Data/Textures/Menu/Start/New-Off.png", 256, 64},      {"Data/Textures/Menu/Load/Up-Off.png", 64, 16},
        {"Data/Textures/Menu/Options/Select-Off.png", 125, 25}, {"Data/Textures/Menu/Pause/Rule.png", 216, 16},
        {"Data/Textures/Menu/Info/Right-On.png", 256, 64},      {"Data/Video/Back.png", 1024, 1024},
    };
    std::map<std::string, std::pair<int, int>> sizes;
    for (const Size& s : kSizes)
        sizes[s.name] = {s.width, s.height};
    const std::vector<std::string> pictures = WithExtension({".png"});
    EXPECT_GT(pictures.size(), 30u);
    for (const std::string& name : pictures) {
        RwImage* image = RwImageReadPNG(Drive(name).c_str());
        ASSERT_NE(image, nullptr) << name;
        EXPECT_EQ(image->depth, 32) << name;
        auto size = sizes.find(name);
        if (size != sizes.end()) {
            EXPECT_EQ(image->width, size->second.first) << name;
            EXPECT_EQ(image->height, size->second.second) << name;
        }
        RwImageDestroy(image);
    }

    // A label's fully covered pixels take the label's colour exactly: white on the
    // normal face, yellow on the highlighted one.
    auto countColour = [&](const std::string& name, RwRGBA colour) {
        RwImage* image = RwImageReadPNG(Drive(name).c_str());
        if (image == nullptr) return -1;
        int count = 0;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const RwUInt8* p = ImagePixel(image, x, y);
                count += p[0] == colour.red && p[1] == colour.green && p[2] == colour.blue && p[3] == 255;
            }
        RwImageDestroy(image);
        return count;
    };
    const RwRGBA white = {255, 255, 255, 255}, yellow = {255, 220, 64, 255};
    EXPECT_GT(countColour("Data/Textures/Menu/Start/Exit-Off.png", white), 50) << "white label";
    EXPECT_EQ(countColour("Data/Textures/Menu/Start/Exit-Off.png", yellow), 0);
    EXPECT_GT(countColour("Data/Textures/Menu/Start/Exit-On.png", yellow), 50) << "yellow label and border";
    EXPECT_GT(countColour("Data/Textures/Cursors/cursor0.png", white), 20) << "the arrow's white inside";
}

TEST_F(SampleMediaTest, SoundsDecodeThroughTheMediaLayer) {
    const std::vector<std::string> sounds = WithExtension({".wav", ".smx"});
    EXPECT_EQ(sounds.size(), 18u) << "menu sounds, footsteps, songs, the engine and the weapons' hits";
    for (const std::string& name : sounds) {
        std::vector<int16_t> samples;
        int rate = 0;
        ASSERT_EQ(MediaDecodeAudioFile(Drive(name).c_str(), 1, &samples, &rate), 1) << name;
        EXPECT_EQ(rate, 22050) << name;
        EXPECT_GT(samples.size(), size_t{22050 / 50}) << name << " lasts at least 20 ms";
        EXPECT_LT(samples.size(), size_t{22050 * 5}) << name << " lasts under 5 s";
        int peak = 0;
        for (int16_t s : samples)
            peak = std::max(peak, std::abs((int)s));
        EXPECT_GT(peak, 3000) << name << " is audible";
    }
}

TEST_F(SampleMediaTest, VideosOpenAndDecodeFrames) {
    const std::vector<std::string> videos = WithExtension({".bik"});
    EXPECT_EQ(videos.size(), 3u);
    for (const std::string& name : videos) {
        HBINK bink = BinkOpen(Drive(name).c_str(), BINKPRELOADALL);
        ASSERT_NE(bink, nullptr) << name << ": " << BinkGetError();
        BINKSUMMARY summary = {};
        BinkGetSummary(bink, &summary);
        EXPECT_EQ(summary.Width, 320u) << name;
        EXPECT_EQ(summary.Height, 240u) << name;
        EXPECT_GE(summary.TotalTime, 1000u) << name << " lasts a second or two";
        EXPECT_LE(summary.TotalTime, 2000u) << name;
        // The middle frame is a lit colour field, the same in every pixel.
        for (uint32_t i = 1; i < bink->Frames / 2; ++i)
            BinkNextFrame(bink);
        ASSERT_TRUE(BinkDoFrame(bink)) << name;
        std::vector<uint32_t> pixels(320 * 240, 0);
        ASSERT_TRUE(BinkCopyToBuffer(bink, pixels.data(), 320 * 4, 240, 0, 0, BINKSURFACE32 | BINKCOPYALL)) << name;
        EXPECT_NE(pixels[0] & 0xFFFFFF, 0u) << name;
        EXPECT_EQ(pixels[0], pixels[320 * 240 - 1]) << name;
        BinkClose(bink);
    }
}

TEST(SampleMediaEngineTest, RegistersAFileSystemForTheRunWhenTheCallerHasNone) {
    TempTree tree;
    TestEngine engine;
    ASSERT_TRUE(engine.started);
    ASSERT_EQ(RwFileSystemManagerGetNumFileSystems(), 0);
    EXPECT_TRUE(SampleMediaWrite(tree.Path("tree")));
    EXPECT_TRUE(tree.Exists("tree/Data/Textures/Cursors/cursor0.png"));
    EXPECT_EQ(RwFileSystemManagerGetNumFileSystems(), 0) << "the run's file system is gone again";
}

// Fonts and the video background, read on a real device as the game reads them.
class SampleMediaScreenTest : public ScreenTest {
protected:
    // The media written into the tree, fonts looked up in its Fonts folder and the font
    // list found from its System folder, as the game does.
    bool Write() {
        if (!SampleMediaWrite(tree.Path("gen"))) return false;
        tree.MakeDir("gen/System");
        const std::string fonts = WindowsPath(tree.Path("gen/Data/Textures/Fonts")) + "\\";
        return Rw2dFontSetPath(fonts.c_str()) != nullptr && chdir(tree.Path("gen/System").c_str()) == 0;
    }
    int CountInRow(int y0, int y1, DWORD colour) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kWidth; ++x)
                n += At(x, y) == colour;
        return n;
    }
};

TEST_F(SampleMediaScreenTest, EveryFontSlotCoversAsciiAndDraws) {
    if (!Open()) GTEST_SKIP() << "no window";
    ASSERT_TRUE(Write());
    TEXT_MANAGER text(nullptr);
    for (int slot = 0; slot < TEXT_MANAGER::FONT_COUNT; ++slot) {
        ASSERT_NE(text.fonts[slot], nullptr);
        const Rw2dFont* font = text.fonts[slot]->font;
        ASSERT_NE(font, nullptr) << "slot " << slot;
        for (int code = 32; code <= 126; ++code)
            EXPECT_NE(Rw2dFontGetGlyph(font, code), nullptr) << "slot " << slot << " code " << code;
        EXPECT_GT(font->height, 10.0f);
        EXPECT_GT(font->baseline, 0.0f);
        EXPECT_LT(font->baseline, 0.5f);
    }
    // The outline layers share their coloured fonts' cells.
    for (int layer : {5, 7}) {
        const Rw2dFont* outline = text.fonts[layer]->font;
        const Rw2dFont* colour = text.fonts[layer + 1]->font;
        EXPECT_EQ(outline->height, colour->height) << layer;
        EXPECT_EQ(Rw2dFontGetGlyph(outline, 'W')->advance, Rw2dFontGetGlyph(colour, 'W')->advance) << layer;
    }

    ASSERT_TRUE(Begin());
    text.DisplayText(100, 100, "Hello", 1, kWhiteBrush, 0, -1, 0.0f);
    text.DisplayText(100, 300, "Hello", 5, kRedBrush, 0, -1, 0.0f);
    End();
    EXPECT_GT(CountInRow(80, 120, kWhitePixel), 20) << "white text in font 1";
    EXPECT_GT(CountInRow(270, 330, kRedPixel), 20) << "the coloured layer of font 5";
    EXPECT_GT(CountInRow(270, 330, kBlackPixel), 20) << "its black outline";
    EXPECT_EQ(CountInRow(270, 330, kWhitePixel), 0);
}

TEST_F(SampleMediaScreenTest, VideoBackgroundReadsAsAFormatTheMoviePlayerTakes) {
    if (!Open()) GTEST_SKIP() << "no window";
    ASSERT_TRUE(Write());
    RwRaster* back = RwRasterRead(WindowsPath(tree.Path("gen/Data/Video/Back.png")).c_str());
    ASSERT_NE(back, nullptr);
    // An opaque picture reads as 888, a translucent one as 8888: the player takes both.
    const RwInt32 format = RwRasterGetFormat(back) & rwRASTERFORMATPIXELFORMATMASK;
    EXPECT_TRUE(format == rwRASTERFORMAT888 || format == rwRASTERFORMAT8888) << format;
    EXPECT_EQ(back->width, 1024);
    EXPECT_EQ(back->height, 1024);
    RwRasterDestroy(back);
}

}  // namespace
