/*
 * Builds the profile of a new player by writing straight into g_Profile while the panel is open.
 * OnActivate resets that profile and makes the boxes and buttons, then mouse clicks and the Enter
 * key both end in SetDifficulty, while typed characters go into the name through OnKey. Render
 * reads the profile back each frame to draw the name and light the chosen buttons, so the panel
 * keeps no copy of the choices. Start Game trims and checks the name first, and only a free name
 * of at least two characters sets okRequest and saves.
 */
#include "game/menus/new_game.h"

#include <cstring>
#include <strings.h>

#include "app/game_link.h"
#include "app/manager.h"
#include "app/player_profile.h"
#include "app/ui/popup.h"
#include "engine/core/rw_camera.h"
#include "platform/win32/win32.h"

BW_DEFINE_TYPE(NEWGAME, "NEWGAME", nullptr, InteractionMode::StaticType());

namespace {

constexpr RwRGBA kOrangeFill = {200, 128, 0, 200};
constexpr RwRGBA kOrangeOutline = {128, 128, 128, 128};
constexpr RwRGBA kNameFill = {200, 200, 0, 200};
constexpr RwRGBA kNameOutline = {200, 200, 200, 128};

// Items the keyboard highlight moves through.
constexpr int32_t kKeyboardItems = 6;

struct ButtonRow {
    int32_t id;
    float x, y, w, h;
    const char* text;
    int32_t centred;
};

// The first three ids are the difficulty values themselves, which lets SetDifficulty store an id
// directly and Render use the stored difficulty as a button id.
constexpr ButtonRow kButtons[] = {
    {DIFFICULTY_BUMPKIN, 200, 150, 298, 30, "Bumpkin", 0},   {DIFFICULTY_BRACKWELL, 200, 180, 298, 30, "Brackwell", 0},
    {DIFFICULTY_WRATHELL, 200, 210, 298, 30, "Wrathell", 0}, {NEWGAME::ID_RETICLE_ON, 200, 250, 50, 30, "ON", 0},
    {NEWGAME::ID_RETICLE_OFF, 250, 250, 50, 30, "OFF", 0},   {NEWGAME::ID_BLOOD_FULL, 180, 290, 50, 30, "ON", 0},
    {NEWGAME::ID_BLOOD_HALF, 230, 290, 50, 30, "HALF", 0},   {NEWGAME::ID_BLOOD_OFF, 300, 290, 50, 30, "OFF", 0},
    {NEWGAME::ID_START, 200, 330, 298, 44, "Start Game", 1},
};

// Name characters by scan code: digits, the three letter rows, space.
struct CharRange {
    uint8_t first;
    // Both strings of a row need the same length: ScanCodeToChar measures only this one but
    // indexes either.
    const char* lower;
    const char* upper;
};

constexpr CharRange kCharRanges[] = {
    {2, "1234567890", "1234567890"},
    {16, "qwertyuiop", "QWERTYUIOP"},
    {30, "asdfghjkl", "ASDFGHJKL"},
    {44, "zxcvbnm", "ZXCVBNM"},
    {57, " ", " "},
};

// Takes leading and trailing spaces off the profile name (a name of spaces would save
// as a blank file name).
void TrimName(char* name, size_t size) {
    // A name "  Al " gives start 2 and length 2, and ends as "Al" followed by zeros. A name of
    // nothing but spaces ends as all zeros.
    size_t start = 0;
    while (start < size && name[start] == ' ')
        ++start;
    size_t length = strnlen(name + start, size - start);
    while (length > 0 && name[start + length - 1] == ' ')
        --length;
    // Source and target overlap in the same buffer, so memmove is needed here. Clearing the whole
    // rest afterwards also matters, because OnKey writes characters without adding a terminator.
    std::memmove(name, name + start, length);
    std::memset(name + length, 0, size - length);
}

// 1 when the save folder holds a profile of this name in any letter case.
int ProfileNameTaken(const char* name) {
    // Without a manager there is no folder to search, and the name counts as free.
    if (!g_Manager) return 0;
    char pattern[300];
    std::snprintf(pattern, sizeof(pattern), "%s\\*.pqd", g_Manager->saveFolder);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    // The search also fails when the folder has no profile at all, which means the name is free.
    if (search == INVALID_HANDLE_VALUE) return 0;
    char wanted[32];
    std::snprintf(wanted, sizeof(wanted), "%s.pqd", name);
    int taken = 0;
    do {
        // Windows file names ignore letter case, so "BOB.pqd" would be overwritten by a profile
        // called "Bob".
        if (strcasecmp(found.cFileName, wanted) == 0) taken = 1;
    } while (!taken && FindNextFileA(search, &found));
    FindClose(search);
    return taken;
}

}  // namespace

NEWGAME::NEWGAME(MANAGER* owner, int childId, int modeFlags)
    : PANEL(owner, childId, modeFlags, "NEWGAME"),
      orangeBox(nullptr),
      frameBox(nullptr),
      nameBox(nullptr),
      textCursor(0),
      shift(0),
      nameUsed(0) {}

NEWGAME::~NEWGAME() {
    DeleteBox(orangeBox);
    DeleteBox(frameBox);
    DeleteBox(nameBox);
    buttons.Clear();
    children.Clear();
}

// The panel is 400 by 400: on an 800x600 screen the centred position is (200, 100). Boxes and
// buttons are made only when missing, so showing the panel again reuses them, while the profile
// and the typing state start afresh each time.
int NEWGAME::OnActivate(int on, SCENE* showScene, int32_t x, int32_t y) {
    if (!on) return Hide();
    const int32_t width = manager ? manager->screenWidth : 800;
    const int32_t height = manager ? manager->screenHeight : 600;
    ShowCommon(showScene, x, y, width / 2 - 200, height / 2 - 200);
    if (!orangeBox) orangeBox = MakeBox(25, 20, 350, 360, kOrangeFill, kOrangeOutline);
    if (!frameBox) frameBox = MakeImageBox(0, 0, 400, 400, "Frame");
    if (!nameBox) nameBox = MakeBox(50, 75, 300, 35, kNameFill, kNameOutline);
    if (buttons.count == 0) {
        for (const ButtonRow& row : kButtons)
            AddTextButton(row.id, row.x, row.y, row.w, row.h, row.text, MENU_FONT_TITLE, MENU_COLOUR_GREY,
                          MENU_COLOUR_GREY, MENU_COLOUR_YELLOW, row.centred);
    }
    ResetProfile(nullptr);
    selectedIndex = DIFFICULTY_BUMPKIN;
    buttons.SetHighlight(selectedIndex, true);
    shift = 0;
    textCursor = 0;
    nameUsed = 0;
    Log("NEWGAME Activated");
    return 1;
}

// Handles every button, not just the difficulties. An id it does not know changes nothing.
void NEWGAME::SetDifficulty(int32_t id) {
    if (id >= DIFFICULTY_WIMP && id <= DIFFICULTY_WRATHELL) {
        g_Profile.difficulty = id;
        // Lives follow from the difficulty, so the two are set together; the range check above
        // also keeps the table index valid.
        g_Profile.lives = kLivesOfDifficulty[id];
        return;
    }
    switch (id) {
    case ID_RETICLE_ON: ProfileReticle(g_Profile) = 1; return;
    case ID_RETICLE_OFF: ProfileReticle(g_Profile) = 0; return;
    case ID_BLOOD_FULL: ProfileBlood(g_Profile) = BLOOD_FULL; return;
    case ID_BLOOD_HALF: ProfileBlood(g_Profile) = BLOOD_HALF; return;
    case ID_BLOOD_OFF: ProfileBlood(g_Profile) = BLOOD_OFF; return;
    case ID_START: break;
    default: return;
    }
    // Trimming comes before the length test and the file search, so both see the name that will be
    // saved. It can shorten the name, which is why the cursor is placed again.
    TrimName(g_Profile.name, sizeof(g_Profile.name));
    textCursor = static_cast<int32_t>(strnlen(g_Profile.name, kNameLength));
    // A full name of 8 characters puts the cursor on index 7, the last one, instead of behind it.
    if (textCursor >= kNameLength) textCursor = kNameLength - 1;
    if (std::strlen(g_Profile.name) <= 1) return;
    // An existing profile of the same name would be overwritten and its progress lost.
    if (ProfileNameTaken(g_Profile.name)) {
        // okRequest stays unset, so the panel remains open and Render shows "Name already used"
        // until the name is edited.
        nameUsed = 1;
        Log("NEWGAME: profile %s exists", g_Profile.name);
        return;
    }
    nameUsed = 0;
    okRequest = 1;
    // A save that fails (a read-only Save folder) must not block play: the answer is 4.
    SaveProfile();
}

// Scan code 18 falls in the row that starts at 16, so index 2 gives 'e', or 'E' while Shift is
// held.
char NEWGAME::ScanCodeToChar(uint8_t code) const {
    for (const CharRange& range : kCharRanges) {
        const size_t count = std::strlen(range.lower);
        if (code >= range.first && code < range.first + count)
            return (shift ? range.upper : range.lower)[code - range.first];
    }
    return 0;
}

void NEWGAME::RemoveAt(int32_t index) {
    char* name = g_Profile.name;
    const int32_t size = static_cast<int32_t>(sizeof(g_Profile.name));
    // The last byte of the buffer is kept for the terminator and cannot be removed. Removing index
    // 1 from "Anna" moves the tail, zeros included, and leaves "Ana".
    if (index < 0 || index >= size - 1) return;
    std::memmove(name + index, name + index + 1, static_cast<size_t>(size - 1 - index));
    name[size - 1] = '\0';
}

// An answer of 1 means the key is used up; typed characters and editing keys answer 0.
int NEWGAME::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    char* name = g_Profile.name;
    switch (code) {
    case MENU_KEY_ESC:
        // The Esc that closes the panel is used up here, so that the host does not act
        // on it as well.
        if (state == MENU_STATE_DOWN) cancelRequest = 1;
        return 1;
    case MENU_KEY_ENTER:
        if (buttons.Press(ID_START, state)) {
            SetDifficulty(ID_START);
            return 1;
        }
        return 0;
    case MENU_KEY_UP:
    case MENU_KEY_DOWN: return MoveHighlight(code, state, kKeyboardItems);
    case MENU_KEY_LEFT_SHIFT:
    // Shift needs both its press and its release, so it is handled before the test below drops
    // every press.
    case MENU_KEY_RIGHT_SHIFT: shift = state == MENU_STATE_DOWN ? 1 : 0; return 0;
    default: break;
    }
    // Editing happens on release, so holding a key down does not repeat it. The letter's case
    // depends on Shift at that moment.
    if (state != MENU_STATE_UP) return 0;
    const int32_t length = static_cast<int32_t>(strnlen(name, kNameLength));
    if (code == MENU_KEY_BACKSPACE) {
        // On a full name the cursor rests on the last character: that one goes.
        if (textCursor == kNameLength - 1 && length == kNameLength) {
            RemoveAt(textCursor);
        } else if (textCursor > 0) {
            --textCursor;
            RemoveAt(textCursor);
        }
        nameUsed = 0;
        return 0;
    }
    if (code == MENU_KEY_DELETE) {
        // After typing, the cursor stands behind the last character and there is nothing to
        // delete, except on a full name, where it rests on the eighth.
        if (textCursor < length) RemoveAt(textCursor);
        nameUsed = 0;
        return 0;
    }
    const char c = ScanCodeToChar(code);
    if (c != 0) {
        // No terminator is written: this relies on the bytes behind the cursor being zero already.
        // On a full name the new character replaces the eighth.
        name[textCursor] = c;
        if (++textCursor >= kNameLength) textCursor = kNameLength - 1;
        nameUsed = 0;
    }
    return 0;
}

int NEWGAME::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    SetDifficulty(MouseToButton(code, state, 0));
    return 0;
}

int NEWGAME::Execute(float dt) { return PanelExecute(dt); }

int NEWGAME::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    // A begun camera update must be ended, so every early return comes before it has succeeded.
    if (!fields || !fields->camera2d || !RwCameraBeginUpdate(fields->camera2d)) return 1;
    RenderBox(orangeBox);
    RenderBox(nameBox);
    const auto text = [this](float dx, float dy, const char* line, uint32_t align) {
        DrawText(PixelX(dx), PixelY(dy), line, MENU_FONT_PLAIN, MENU_COLOUR_WHITE, align, MENU_NO_OUTLINE, 0.0f);
    };
    text(200, -50, "Press Enter to Play", MENU_ALIGN_CENTRE);
    text(200, 50, nameUsed ? "Name already used" : "Enter a Name", MENU_ALIGN_CENTRE);
    text(60, 120, "Difficulty:", MENU_ALIGN_LEFT);
    text(60, 250, "Reticle:", MENU_ALIGN_LEFT);
    text(60, 290, "Blood:", MENU_ALIGN_LEFT);
    DrawText(PixelX(200), PixelY(86), g_Profile.name, MENU_FONT_NAME, MENU_COLOUR_WHITE, MENU_ALIGN_CENTRE,
             MENU_NO_OUTLINE, 0.0f);
    if (buttons.count > 0) {
        // The highlights are set again each frame from the profile, before the buttons are drawn.
        // A blood value that is neither full nor half lights OFF.
        buttons.HighlightButton(g_Profile.difficulty, true);
        buttons.HighlightButton(ProfileReticle(g_Profile) ? ID_RETICLE_ON : ID_RETICLE_OFF, true);
        const int32_t blood = ProfileBlood(g_Profile);
        buttons.HighlightButton(blood == BLOOD_FULL   ? ID_BLOOD_FULL
                                : blood == BLOOD_HALF ? ID_BLOOD_HALF
                                                      : ID_BLOOD_OFF,
                                true);
        buttons.Render();
    }
    RenderBox(frameBox);
    // The cursor is updated after everything else, still inside the camera update, so that the
    // panel does not cover it.
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(fields->camera2d);
    return 1;
}
