// CONFIRM: the in-game offer of a challenge that earns an extra life (child 9 of the game
// mode): the challenge, "Give it a try?" and Yes or No.
#pragma once

#include <cstdint>

#include "game/menus/panel.h"

class CONFIRM : public PANEL {
public:
    static constexpr int32_t ID_YES = 0;
    static constexpr int32_t ID_NO = 1;
    static constexpr int32_t kItemCount = 2;

    POPUP* greyBox;
    POPUP* frameBox;
    int32_t challenge;  // the offered challenge

    CONFIRM(MANAGER* manager, int childId, int flags);
    ~CONFIRM() override;

    BW_DECLARE_TYPE();

    using PANEL::OnActivate;
    int OnActivate(int on, SCENE* showScene, int32_t offered);
    void DoItem(int32_t id);
    int OnKey(uint8_t code, uint8_t state) override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int Execute(float dt) override;
    int Render(float dt) override;

    // The three lines describing a challenge (the race for any unknown index).
    struct ChallengeText {
        const char* title;
        const char* second;
        const char* third;
    };
    static const ChallengeText& TextOf(int32_t challenge);
};
