// NEWGAME: the start menu's panel for a new player: a name, a difficulty, the reticle and
// the amount of blood, then "Start Game", which saves the profile as a new file and
// answers 4.
#pragma once

#include <cstdint>

#include "game/menus/panel.h"

class NEWGAME : public PANEL {
public:
    // Button ids: 1..3 the difficulties, then the reticle, blood and start buttons.
    static constexpr int32_t ID_RETICLE_ON = 4;
    static constexpr int32_t ID_RETICLE_OFF = 5;
    static constexpr int32_t ID_BLOOD_FULL = 6;
    static constexpr int32_t ID_BLOOD_HALF = 7;
    static constexpr int32_t ID_BLOOD_OFF = 8;
    static constexpr int32_t ID_START = 9;
    // Characters of a name; the cursor never passes the last one.
    static constexpr int32_t kNameLength = 8;

    POPUP* orangeBox;
    POPUP* frameBox;
    POPUP* nameBox;
    int32_t textCursor;  // index into the name where the next character goes
    int32_t shift;       // 1 while a Shift key is held
    int32_t nameUsed;    // the last Start Game was refused: a profile of that name exists

    NEWGAME(MANAGER* manager, int childId, int flags);
    ~NEWGAME() override;

    BW_DECLARE_TYPE();

    using PANEL::OnActivate;
    // on 0 hides; otherwise shows at (x, y) (-1: centred) with a fresh default profile.
    int OnActivate(int on, SCENE* showScene, int32_t x, int32_t y);
    // The item action of every button.
    void SetDifficulty(int32_t id);
    int OnKey(uint8_t code, uint8_t state) override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int Execute(float dt) override;
    int Render(float dt) override;
    // The character of a key of the name entry, 0 for none.
    char ScanCodeToChar(uint8_t code) const;

private:
    // Removes the character at index from the name; the rest moves left.
    static void RemoveAt(int32_t index);
};
