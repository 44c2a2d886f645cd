// Set-up of the game-mode tests: the level tests' engine, log and data tree with the
// manager's folders in it, sample level folders and the sky box, the creature loaders and
// panels recorded through the game layer's link, and the game's globals put back after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_link.h"
#include "app/player_profile.h"
#include "engine/core/rw_raster.h"
#include "engine/core/rw_texture.h"
#include "game/level/camera/cam_functions.h"
#include "game/level/level_fixture.h"
#include "game/play/gamemode.h"
#include "game/play/play_link.h"
#include "support/level_scene_models.h"
#include "support/model_kit.h"

class GameModeTest : public LevelTest {
protected:
    void SetUp() override {
        LevelTest::SetUp();
        RwEngineInstance->stdFunc[rwSTANDARDRASTERCREATE] = RasterRecordOnly;
        RwEngineInstance->stdFunc[rwSTANDARDRASTERDESTROY] = RasterRecordOnly;
        savedRead_ = RwTextureGetReadCallBack();
        RwTextureSetReadCallBack(FindAnyTexture);
        for (const char* sub : {"Models", "Textures", "Levels", "Sounds", "Save"})
            tree_.MakeDir(sub);
        SetFolder(manager_.modelsFolder, "Models");
        SetFolder(manager_.texturesFolder, "Textures");
        SetFolder(manager_.levelsFolder, "Levels");
        SetFolder(manager_.soundsFolder, "Sounds");
        SetFolder(manager_.saveFolder, "Save");
        g_Manager = &manager_;
        // The manager opens its 2D layer on the level scene's overlay camera.
        g_GameLink.sceneFields = [](SCENE* scene) -> SceneLink* { return scene; };
        ASSERT_TRUE(WriteSkyboxFiles(tree_.Path("Models")));
        ASSERT_TRUE(WriteVehicleModelFiles(tree_.Path("Models")));
        calls().clear();
        g_PlayLink = PlayLink{};
        g_PlayLink.createGuards = Record<0>;
        g_PlayLink.createDeputies = Record<1>;
        g_PlayLink.createSewerMutants = Record<2>;
        g_PlayLink.createZombies = [](SCENE*, const char* folder, int32_t, int32_t) {
            calls().push_back(std::string("zombies ") + folder);
            return 1;
        };
        ResetProfile(&g_Profile);
        std::snprintf(g_Profile.name, sizeof(g_Profile.name), "%s", "tester");
    }
    void TearDown() override {
        RwTextureSetReadCallBack(savedRead_);
        LevelTest::TearDown();
    }

    // The sample level (world, textures, Level.dat) as Levels\Level<n>.
    void WriteLevel(int n) { ASSERT_TRUE(WriteLevelSceneFiles(tree_.Path("Levels"), "Level" + std::to_string(n))); }
    void SetFolder(char* out, const char* relative) {
        std::snprintf(out, 260, "%s\\%s", tree_.win().c_str(), relative);
    }
    // The index of the first log line that starts with the text, or -1.
    int FindLine(const std::string& text, int from = 0) const {
        const std::vector<std::string> lines = log_.Lines();
        for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        return -1;
    }

    // The error lines of the log, for failure messages.
    std::string Errors() const {
        std::string out;
        for (const std::string& line : log_.Lines())
            if (line.find("ERROR") != std::string::npos) out += line + "\n";
        return out;
    }

    static std::vector<std::string>& calls() {
        static std::vector<std::string> list;
        return list;
    }
    template <int Kind>
    static int Record(SCENE*, const char* folder, int32_t flag) {
        static const char* const names[] = {"guards", "deputies", "sewer"};
        calls().push_back(std::string(names[Kind]) + " " + folder + " " + std::to_string(flag));
        return 1;
    }

    static RwBool RasterRecordOnly(void*, void*, RwInt32) { return TRUE; }
    static RwTexture* FindAnyTexture(const RwChar* name, const RwChar*) { return MakeRasterTexture(name); }

    RwTextureCallBackRead savedRead_ = nullptr;
    MANAGER manager_;
    ScopedValue<MANAGER*> savedManager_{g_Manager};
    ScopedValue<PlayLink> playLink_{g_PlayLink};
    ScopedValue<GameLink> gameLink_{g_GameLink};
    ScopedValue<PlayerProfile> profile_{g_Profile};
    ScopedValue<int32_t> nextLevel_{g_NextLevel};
    ScopedValue<int32_t> startVehicle_{g_StartVehicle};
    ScopedValue<DMData> start_{DM_Data};
    ScopedValue<float> blood_{gBloodAmount};
    ScopedValue<int32_t> companion_{g_CompanionFlag};
    ScopedValue<int32_t> nukePlant_{g_NukePlantLoaded};
    ScopedValue<CamFunctions*> cameraManager_{g_CameraManager};
    ScopedValue<int> errors_{g_ErrorCount};
};
