// DEVPAGE: what the developer tuning pages share. A page is a panel at the top-left of the
// screen without box, frame or title: DEVMENU chooses one of the six others, which tune
// the player, the current vehicle, the sky, a particle definition or the current weapon
// row with sliders that act at once. Each showing rebuilds the widgets from the current
// values; hiding deletes them. Esc answers 5, Enter 4 (DEVMENU: the highlighted page),
// Up and Down move the highlight, Left and Right move the highlighted slider. A value
// outside its slider's range is shown as it is, the knob off the track, and jumps into the
// range at the first touch.
#pragma once

#include <cstdint>

#include "app/ui/t_slider.h"
#include "game/menus/panel.h"

class MANAGER;
struct Image2D;

class DEVPAGE : public PANEL {
public:
    Image2D* sliderTrack;  // "Rule" of the pause-menu pictures, owned
    Image2D* sliderKnob;   // "Bar", owned
    int32_t shown;         // the last on flag given to OnActivate

    DEVPAGE(MANAGER* manager, int childId, int flags, const char* typeName);
    ~DEVPAGE() override;

    using PANEL::OnActivate;
    // on 0 hides (deleting the widgets); otherwise shows at (x, y), builds the widgets from
    // the current values when there are none and highlights the page's first item. 0 when
    // a slider picture cannot be loaded.
    int OnActivate(int on, SCENE* showScene, int32_t x, int32_t y);
    int OnKey(uint8_t code, uint8_t state) override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int Execute(float dt) override;
    int Render(float dt) override;

protected:
    // Hiding: what the page does before its widgets go (the pages that edit a file write it).
    virtual void OnHide() {}
    // Showing, after the pictures loaded and before the widgets are built.
    virtual void OnShow() {}
    virtual void BuildWidgets() = 0;
    // The item that takes the highlight at each showing; -1 for none.
    virtual int32_t FirstItem() const { return buttons.count > 0 ? 0 : -1; }
    // A button chosen by a click or Enter.
    virtual void DoItem(int32_t) {}
    // Enter's answer: the highlighted button on DEVMENU; the other pages close with 4.
    virtual void OnEnter() { okRequest = 1; }
    // A non-zero answer waiting besides the two requests (DEVMENU's choice), 0 for none.
    virtual int PendingAnswer() { return 0; }

    // A continuous slider at an offset in screen pixels from the origin, whose callback
    // receives this page.
    void AddSlider(int32_t id, int32_t dx, int32_t dy, float value, float minimum, float maximum, const char* label,
                   TSliderCallback callback);
    // A text button at an offset in screen pixels from the origin, with the menu sounds.
    void AddPageButton(int32_t id, int32_t dx, int32_t dy, int32_t w, int32_t h, const char* text, int32_t normal,
                       int32_t shadow);
};

// The developer pages by the child id the game mode gives them: a new page built inactive,
// or null for another id.
InteractionMode* CreateDeveloperPage(MANAGER* manager, int32_t id);
// Shows (1) or hides (0) the page of that child id at the top-left corner. 0 for another id.
int ShowDeveloperPage(InteractionMode* page, int32_t id, int32_t on, SCENE* scene);
