/*
 * Shows the offer of a challenge and records the answer. OnActivate builds the boxes and buttons
 * when they are missing and keeps the offered index, from which Render picks the text. Keys and
 * mouse both end in DoItem, which only raises okRequest or cancelRequest; the panel does not start
 * the challenge itself.
 */
#include "game/menus/confirm.h"

#include "app/game_link.h"
#include "app/manager.h"
#include "app/ui/popup.h"
#include "engine/core/rw_camera.h"

BW_DEFINE_TYPE(CONFIRM, "CONFIRM", nullptr, InteractionMode::StaticType());

namespace {

constexpr RwRGBA kGreyFill = {200, 200, 200, 200};
constexpr RwRGBA kGreyOutline = {64, 64, 64, 200};

// The position in this table is the challenge index, so reordering the entries changes which text
// an offer shows.
constexpr CONFIRM::ChallengeText kChallenges[] = {
    {"Shooting Gallery", "Shoot 10 bottles", "in 25 seconds"},   {"Mutant Escape", "Kill 10 Mutants", "in 60 seconds"},
    {"Going to the Chapel", "Kill 20 Zombies", "in 60 seconds"}, {"Court Day", "Kill 20 Zombies", "in 60 seconds"},
    {"The South Rises Again", "Kill 20 Ghosts", "in 1 Minute"},
};
constexpr CONFIRM::ChallengeText kRace = {"Wanna Race", "Beat the Locals", "Around Copperhead Road"};

}  // namespace

const CONFIRM::ChallengeText& CONFIRM::TextOf(int32_t index) {
    constexpr int32_t count = static_cast<int32_t>(sizeof(kChallenges) / sizeof(kChallenges[0]));
    // With five entries, 0 to 4 pick from the table, while -1 or 5 gives the race.
    return index >= 0 && index < count ? kChallenges[index] : kRace;
}

CONFIRM::CONFIRM(MANAGER* owner, int childId, int modeFlags)
    : PANEL(owner, childId, modeFlags, "CONFIRM"), greyBox(nullptr), frameBox(nullptr), challenge(0) {}

CONFIRM::~CONFIRM() {
    DeleteBox(greyBox);
    DeleteBox(frameBox);
    buttons.Clear();
    children.Clear();
}

int CONFIRM::OnActivate(int on, SCENE* showScene, int32_t offered) {
    if (!on) return Hide();
    const int32_t width = manager ? manager->screenWidth : 800;
    const int32_t height = manager ? manager->screenHeight : 600;
    // The vertical offset is scaled horizontally as well, as the layout always had it.
    ShowCommon(showScene, -1, -1, width / 2 - ScaleX(200), height / 2 - ScaleX(200));
    challenge = offered;
    if (!greyBox) greyBox = MakeBox(25, 20, 350, 360, kGreyFill, kGreyOutline);
    if (!frameBox) frameBox = MakeImageBox(0, 0, 400, 400, "Frame");
    // Boxes and buttons are made only when missing, so showing the panel again does not add a
    // second pair of buttons.
    if (buttons.count == 0) {
        AddTextButton(ID_YES, 160, 250, 60, 30, "Yes", MENU_FONT_TITLE, MENU_COLOUR_BROWN, MENU_COLOUR_GREY,
                      MENU_COLOUR_YELLOW, 0);
        AddTextButton(ID_NO, 240, 250, 60, 30, "No", MENU_FONT_TITLE, MENU_COLOUR_BROWN, MENU_COLOUR_GREY,
                      MENU_COLOUR_YELLOW, 0);
    }
    // Each showing starts on Yes, whatever was highlighted last time.
    selectedIndex = ID_YES;
    buttons.SetHighlight(selectedIndex, true);
    Log("CONFIRM Activated");
    return 1;
}

// Any other id raises nothing, which lets OnMouse pass on the result of MouseToButton without
// testing it.
void CONFIRM::DoItem(int32_t id) {
    if (id == ID_YES) okRequest = 1;
    if (id == ID_NO) cancelRequest = 1;
}

int CONFIRM::OnKey(uint8_t code, uint8_t state) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    // Esc and Enter both accept: the offer is declined only by clicking No.
    if (code == MENU_KEY_ESC || code == MENU_KEY_ENTER) {
        // The button judges the key state; until it reports a press, the key is answered with 0
        // and no request is raised.
        if (buttons.Press(ID_YES, state)) {
            DoItem(ID_YES);
            return 1;
        }
        return 0;
    }
    return MoveHighlight(code, state, kItemCount);
}

int CONFIRM::OnMouse(uint8_t code, uint8_t state, float, float) {
    if (!(flags & FLAG_ACTIVE)) return 0;
    // While the panel is active every mouse event is answered with 1, even one that hits no
    // button.
    DoItem(MouseToButton(code, state, 1));
    return 1;
}

int CONFIRM::Execute(float dt) { return PanelExecute(dt); }

int CONFIRM::Render(float) {
    if (!(flags & FLAG_ACTIVE)) return 1;
    SceneLink* fields = GameLinkScene(scene);
    // A failed begin returns here, so RwCameraEndUpdate runs only after a begin that succeeded.
    if (!fields || !fields->camera2d || !RwCameraBeginUpdate(fields->camera2d)) return 1;
    // Drawing order is layering: the grey fill lies under the text and buttons, the frame covers
    // their edges, and the cursor comes last to stay on top.
    RenderBox(greyBox);
    const ChallengeText& text = TextOf(challenge);
    DrawText(PixelX(200), PixelY(50), text.title, MENU_FONT_TITLE, MENU_COLOUR_BROWN, MENU_ALIGN_CENTRE,
             MENU_NO_OUTLINE, 0.0f);
    // The heights are layout units that PixelY converts, like those of the title.
    const struct {
        float y;
        const char* line;
    } lines[] = {{100, text.second}, {130, text.third}, {160, "To earn an extra life!"}, {200, "Give it a try?"}};
    for (const auto& line : lines)
        DrawText(PixelX(200), PixelY(line.y), line.line, MENU_FONT_PLAIN, MENU_COLOUR_WHITE, MENU_ALIGN_CENTRE,
                 MENU_NO_OUTLINE, 0.0f);
    buttons.Render();
    RenderBox(frameBox);
    if (manager) manager->UpdateCursor();
    RwCameraEndUpdate(fields->camera2d);
    return 1;
}
