/*
 * Offers saved profiles and the save points each has reached, so that the player can resume from
 * one. OnActivate builds the boxes and buttons when they are missing, then takes its profile from
 * the save folder or, during a game, straight from g_Profile. Mouse clicks and Enter both end in
 * Select, which changes the shown profile or save point and raises okRequest once a save point is
 * confirmed. Render reads selected and savePoint afresh each frame, so Select has nothing to
 * redraw itself. While the front end is open, selected points into the owned profiles list and
 * must not outlive it.
 */
#include "game/menus/load_game.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/ui/popup.h"
#include "app/ui/t_button.h"
#include "engine/core/rw_camera.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(LOADGAME, "LOADGAME", nullptr, InteractionMode::StaticType());

int32_t g_LoadGameRow = 0;

namespace {

constexpr RwRGBA kOrangeFill = {200, 128, 0, 200};
constexpr RwRGBA kOrangeOutline = {128, 128, 128, 128};
constexpr RwRGBA kYellowFill = {200, 200, 0, 200};
constexpr RwRGBA kYellowOutline = {200, 200, 200, 128};

// Items the keyboard highlight moves through.
constexpr int32_t kKeyboardItems = 6;

// Save points 12, 13 and 14 share one name; stepping offers only 12.
constexpr int32_t kSwampBoat = 12;
constexpr int32_t kSkippedFirst = 13;
constexpr int32_t kSkippedLast = 14;
constexpr int32_t kAfterSkipped = 15;

// Indexed directly by save point number. The array size is fixed at kLastSavePoint + 1 = 22, so a
// list with an entry too few would still compile and leave a null name at the end.
constexpr const char* kSavePointNames[LOADGAME::kLastSavePoint + 1] = {
    "Talk to Boonder", "Find Truck Keys",  "Take a ride",    "Pickup Moonshine",   "The Covered Bridge",
    "Gun Ride 1",      "Grubwell's Farm",  "Find the Winch", "Gun Ride 2",         "Nuke Plant Blowout",
    "Court Date",      "Escape From Jail", "Swamp Boat",     "Swamp Boat",         "Swamp Boat",
    "Enter Facility",  "Elevator",         "Airlock",        "Stop the Scientist", "Find Jeep",
    "Clear Plant",     "Velmira Rescued",
};

constexpr const char* kDifficultyNames[] = {"Wimp", "Bumpkin", "Brackwell"};

// True for 13 and 14 only; 12 and 15 are the stops on either side, which Select uses when a step
// lands between them.
bool Skipped(int32_t savePoint) { return savePoint >= kSkippedFirst && savePoint <= kSkippedLast; }

// 1 when the record's stored name is the file's name without ".pqd" (in any letter case):
// a record saved under another name would be written back over that player's file.
int NameMatchesFile(const PlayerProfile& record, const char* fileName) {
    const size_t length = std::strlen(fileName);
    constexpr size_t kExtension = 4;  // ".pqd"
    // Names shorter than the extension are turned away first, because the unsigned subtraction
    // below would wrap to a huge stem.
    if (length < kExtension) return 0;
    const size_t stem = length - kExtension;
    // strnlen keeps to the array, so a stored name that fills it without a terminator is not read
    // past its end.
    const size_t nameLength = strnlen(record.name, sizeof(record.name));
    // The lengths must agree before the letters are compared: "Bob.pqd" has a stem of 3, and three
    // letters alone would also accept a record named "Bobby". "BOB.pqd" with the name "Bob"
    // passes.
    return stem == nameLength && strncasecmp(record.name, fileName, stem) == 0;
}

}  // namespace

LOADGAME::LOADGAME(MANAGER* owner, int childId, int modeFlags)
    : PANEL(owner, childId, modeFlags, "LOADGAME"),
      orangeBox(nullptr),
      frameBox(nullptr),
      rightBox(nullptr),
      leftBox(nullptr),
      selected(nullptr),
      savePoint(0) {}

LOADGAME::~LOADGAME() {
    // Only the records in the list are freed. When selected points at g_Profile, that global is
    // left alone.
    FreeProfiles();
    DeleteBox(orangeBox);
    DeleteBox(frameBox);
    DeleteBox(rightBox);
    DeleteBox(leftBox);
    buttons.Clear();
    children.Clear();
}

const char* LOADGAME::SavePointName(int32_t point) {
    if (point < 0 || point > kLastSavePoint) return "Zannas Callin";
    return kSavePointNames[point];
}

const char* LOADGAME::DifficultyName(int32_t difficulty) {
    // Levels 0 to 2 index the table; 3 and any value outside the range, negative ones included,
    // fall through to the last name.
    if (difficulty >= DIFFICULTY_WIMP && difficulty <= DIFFICULTY_BRACKWELL) return kDifficultyNames[difficulty];
    return "Wrathell";
}

void LOADGAME::FreeProfiles() {
    for (int i = 0; i < profiles.count; ++i)
        std::free(profiles.data[i]);
    profiles.Free();
    // selected may point at one of the records just freed, so it is dropped together with them.
    selected = nullptr;
}

int LOADGAME::OnActivate(int on, SCENE* showScene, int32_t x, int32_t y) {
    if (!on) return Hide();
    const int32_t width = manager ? manager->screenWidth : 800;
    const int32_t height = manager ? manager->screenHeight : 600;
    ShowCommon(showScene, x, y, width / 2 - ScaleX(200), height / 2 - ScaleX(200));
    if (!orangeBox) orangeBox = MakeBox(27, 20, 424, 360, kOrangeFill, kOrangeOutline);
    if (!frameBox) frameBox = MakeImageBox(0, 0, 480, 400, "Frame");
    if (!rightBox) rightBox = MakeBox(185, 45, 245, 180, kYellowFill, kYellowOutline);
    // These defaults have to come before the profile is chosen: ListProfiles overwrites selected
    // and selectedIndex when it accepts a record, and otherwise the highlight stays on the save
    // point button.
    selected = nullptr;
    g_LoadGameRow = 0;
    savePoint = 0;
    selectedIndex = ID_SAVE_POINT;
    const int inGame = GameLinkGameMode() != nullptr;
    if (!inGame && !leftBox) leftBox = MakeBox(60, 45, 120, 310, kYellowFill, kYellowOutline);
    // Buttons survive hiding, so they are added only while the set is empty. The rows and Delete
    // are added only when no game is running at that moment.
    if (buttons.count == 0) {
        if (!inGame) {
            // The row number is also the button id. Rows are 30 high from y = 50, so row 9 starts
            // at 320 and ends at 350, inside the left box, which runs from 45 to 355.
            for (int32_t row = 0; row < kRowCount; ++row)
                AddTextButton(row, 65, static_cast<float>(50 + 30 * row), 100, 30, "", MENU_FONT_TITLE,
                              MENU_COLOUR_GREY, MENU_COLOUR_GREY, MENU_COLOUR_YELLOW, 0);
            AddTextButton(ID_DELETE, 100, 10, 80, 30, "Delete", MENU_FONT_TITLE, MENU_COLOUR_GREY, MENU_COLOUR_GREY,
                          MENU_COLOUR_YELLOW, 0);
        }
        AddImageButton(ID_UP, 195, 130, 64, 16, "Load\\Up");
        AddImageButton(ID_DOWN, 195, 185, 64, 16, "Load\\Down");
        AddTextButton(ID_SAVE_POINT, 195, 160, 190, 20, "", MENU_FONT_TITLE, MENU_COLOUR_GREY, MENU_COLOUR_GREY,
                      MENU_COLOUR_YELLOW, 0);
    }
    if (inGame) {
        // In a game the current profile's save points are offered, up to the highest it
        // has reached.
        selected = &g_Profile;
    } else {
        ListProfiles();
    }
    if (selected) {
        // The furthest save point is offered first; Up walks back from there.
        savePoint = selected->highestSavePoint;
        GetSavePointName();
    }
    buttons.SetHighlight(selectedIndex, true);
    Log("LOADGAME Activated");
    return 1;
}

void LOADGAME::ListProfiles() {
    FreeProfiles();
    // The reset comes before anything can fail, so a profile applied earlier does not linger in
    // g_Profile when the folder yields no usable record.
    ResetProfile(&g_Profile);
    if (!manager) return;
    char pattern[300];
    std::snprintf(pattern, sizeof(pattern), "%s\\*.pqd", manager->saveFolder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return;
    // A rejected file takes no row. Its continue jumps to the loop condition, which fetches the
    // next file, while both breaks leave the loop and still reach FindClose. At ten records the
    // count test ends the search before another file is asked for.
    do {
        // The record belongs to this loop until profiles.Add succeeds, so each earlier way out has
        // to free it.
        PlayerProfile* record = static_cast<PlayerProfile*>(std::calloc(1, sizeof(PlayerProfile)));
        if (!record) break;
        if (!ReadProfile(record, found.cFileName)) {
            std::free(record);
            continue;
        }
        if (!NameMatchesFile(*record, found.cFileName)) {
            Error("ListProfiles: %s holds the profile of %.8s", found.cFileName, record->name);
            std::free(record);
            continue;
        }
        if (!profiles.Add(&record)) {
            std::free(record);
            break;
        }
        // Position in the list and row button id are kept equal, which lets Select use the id as
        // an index into profiles.
        const int32_t row = profiles.count - 1;
        if (TButton* button = static_cast<TButton*>(buttons.FindById(row))) button->SetText(record->name);
        // Row 0 is the first accepted record, not necessarily the first file found. It is applied
        // at once so that Enter works without a row being clicked.
        if (row == 0) {
            ApplyProfile(record);
            selected = record;
            g_LoadGameRow = 0;
            selectedIndex = 0;
        }
    } while (profiles.count < kRowCount && FindNextFileA(search, &found));
    FindClose(search);
}

void LOADGAME::GetSavePointName() {
    if (TButton* button = static_cast<TButton*>(buttons.FindById(ID_SAVE_POINT)))
        button->SetText(SavePointName(savePoint));
}

void LOADGAME::Select(int32_t id) {
    if (id >= 0 && id < kRowCount) {
        g_LoadGameRow = id;
        // Rows beyond the list have a button but no record: with three profiles, ids 3 to 9 stop
        // here and the shown profile stays.
        if (id >= profiles.count) return;
        PlayerProfile* record = profiles.data[id];
        ApplyProfile(record);
        selected = record;
        savePoint = record->highestSavePoint;
        GetSavePointName();
        return;
    }
    switch (id) {
    case ID_UP:
        if (!selected) return;
        if (savePoint > 0) --savePoint;
        // Stepping up from 15 gives 14, which is moved on to 12. At 0 the step does nothing.
        if (Skipped(savePoint)) savePoint = kSwampBoat;
        GetSavePointName();
        return;
    case ID_DOWN: {
        if (!selected) return;
        // Never past the highest save point reached: the step over the two unnamed ones
        // stays where it is when 15 has not been reached.
        int32_t next = savePoint < selected->highestSavePoint ? savePoint + 1 : savePoint;
        // From 12 the step gives 13, which becomes 15. With a highest point of 21 that is
        // accepted; with a highest point of 13 the test below refuses it and 12 stays.
        if (Skipped(next)) next = kAfterSkipped;
        if (next <= selected->highestSavePoint) savePoint = next;
        GetSavePointName();
        return;
    }
    case ID_SAVE_POINT:
        // Without a named profile there is nothing to start, so no request is raised.
        if (g_Profile.name[0] == '\0') return;
        // Only the save point is written here, since ApplyProfile already ran when the row was
        // chosen.
        g_Profile.savePoint = savePoint;
        okRequest = 1;
        return;
    default: return;
    }
}

int LOADGAME::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    switch (code) {
    case MENU_KEY_ESC:
        // The Esc that closes the panel is used up here, so that the host does not act
        // on it as well.
        if (state == MENU_STATE_DOWN) cancelRequest = 1;
        return 1;
    case MENU_KEY_ENTER:
        // Enter confirms the save point whichever item is highlighted; Select acts only if Press
        // reports that this key state triggered the button.
        if (buttons.Press(ID_SAVE_POINT, state)) {
            Select(ID_SAVE_POINT);
            return 1;
        }
        return 0;
    default: return MoveHighlight(code, state, kKeyboardItems);
    }
}

int LOADGAME::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    Select(MouseToButton(code, state, 0));
    return 0;
}

void LOADGAME::StatisticsText(const PlayerProfile& profile, StatisticsLine (&out)[kStatisticsLines]) {
    constexpr float COLUMN = 305.0f;
    // The gap between 100 and 250 leaves room for Up, the save point name and Down, which lie
    // between 130 and 201.
    const float rows[kStatisticsLines] = {100.0f, 250.0f, 275.0f, 295.0f, 315.0f, 340.0f};
    for (int32_t i = 0; i < kStatisticsLines; ++i) {
        out[i].dx = COLUMN;
        out[i].dy = rows[i];
    }
    std::snprintf(out[0].text, sizeof(out[0].text), "Select Save Point");
    std::snprintf(out[1].text, sizeof(out[1].text), "%s", DifficultyName(profile.difficulty));
    std::snprintf(out[2].text, sizeof(out[2].text), "Body Count");
    std::snprintf(out[3].text, sizeof(out[3].text), "Citizens: %i", profile.citizensKilled);
    std::snprintf(out[4].text, sizeof(out[4].text), "Mutants: %i", profile.mutantsKilled);
    std::snprintf(out[5].text, sizeof(out[5].text), "Lives: %i", profile.lives);
}

int LOADGAME::Execute(float dt) { return PanelExecute(dt); }

int LOADGAME::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    // Once the camera update has begun, control must reach RwCameraEndUpdate, so the early returns
    // all stand before or in this test.
    if (!fields || !fields->camera2d || !RwCameraBeginUpdate(fields->camera2d)) return 1;
    // Drawing order is stacking order: filled boxes first, then text and buttons, then the frame
    // over them, and the cursor on top.
    RenderBox(orangeBox);
    RenderBox(rightBox);
    const auto text = [this](float dx, float dy, const char* line) {
        DrawText(PixelX(dx), PixelY(dy), line, MENU_FONT_PLAIN, MENU_COLOUR_WHITE, MENU_ALIGN_CENTRE, MENU_NO_OUTLINE,
                 0.0f);
    };
    if (!GameLinkGameMode()) {
        RenderBox(leftBox);
        text(200, -50, "Press Enter to Play");
    }
    if (selected) {
        // Set again each frame, just before the buttons are drawn, so that the save point and the
        // chosen row are highlighted even after the highlight has moved elsewhere.
        buttons.HighlightButton(ID_SAVE_POINT, true);
        buttons.HighlightButton(g_LoadGameRow, true);
        StatisticsLine lines[kStatisticsLines];
        StatisticsText(*selected, lines);
        for (const StatisticsLine& line : lines)
            text(line.dx, line.dy, line.text);
    }
    buttons.Render();
    RenderBox(frameBox);
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(fields->camera2d);
    return 1;
}
