// LOADGAME: the saved player profiles (up to ten rows), the chosen profile's difficulty,
// body counts and lives, and the save points it has reached. Choosing a save point puts
// it into g_Profile and answers 4. In a game only the current profile's save points are
// offered.
#pragma once

#include <cstdint>

#include "app/player_profile.h"
#include "app/pointer_array.h"
#include "game/menus/panel.h"

class LOADGAME : public PANEL {
public:
    // Button ids: rows 0..9, then Delete, Up, Down and the save-point name.
    static constexpr int32_t kRowCount = 10;
    static constexpr int32_t ID_DELETE = 10;
    static constexpr int32_t ID_UP = 11;
    static constexpr int32_t ID_DOWN = 12;
    static constexpr int32_t ID_SAVE_POINT = 14;
    // The last save point; the names table ends there.
    static constexpr int32_t kLastSavePoint = 21;

    POPUP* orangeBox;
    POPUP* frameBox;
    POPUP* rightBox;
    POPUP* leftBox;
    PointerArray<PlayerProfile*> profiles;  // the records listed, owned
    PlayerProfile* selected;                // the profile shown: a listed record or g_Profile; null for none
    int32_t savePoint;                      // the save point shown

    LOADGAME(MANAGER* manager, int childId, int flags);
    ~LOADGAME() override;

    BW_DECLARE_TYPE();

    using PANEL::OnActivate;
    // on 0 hides; otherwise shows at (x, y) (-1: the default place) and lists the profiles
    // of the save folder (in the front end) or the current profile (in a game).
    int OnActivate(int on, SCENE* showScene, int32_t x, int32_t y);
    // The item action of every button.
    void Select(int32_t id);
    // Sets the text of the save-point button to the name of savePoint.
    void GetSavePointName();
    int OnKey(uint8_t code, uint8_t state) override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int Execute(float dt) override;
    int Render(float dt) override;

    // One text of the selected profile's statistics, at a design offset of the panel.
    struct StatisticsLine {
        float dx, dy;
        char text[48];
    };
    static constexpr int32_t kStatisticsLines = 6;
    // The statistics block drawn for a profile: the heading, the difficulty, the body count
    // of citizens and mutants, and the lives.
    static void StatisticsText(const PlayerProfile& profile, StatisticsLine (&out)[kStatisticsLines]);

    // The name of a save point ("Zannas Callin" outside 0..21).
    static const char* SavePointName(int32_t savePoint);
    static const char* DifficultyName(int32_t difficulty);

private:
    // Frees the listed records and empties the list.
    void FreeProfiles();
    // Reads the save folder's profiles into the rows; the first is applied at once.
    void ListProfiles();
};

// The profile row last selected, 0..9.
extern int32_t g_LoadGameRow;
