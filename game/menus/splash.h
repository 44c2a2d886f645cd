// SPLASH: the first mode of a run. It shows the rating screen, the logo video, the title
// picture and the opening video, starts the menu music and hands over to the start menu.
#pragma once

#include <cstdint>

#include "app/interaction_mode.h"

class BinkPlayer;
struct Image2D;

class SPLASH : public InteractionMode {
public:
    static constexpr float kRatingSeconds = 5.0f;
    static constexpr float kTitleSeconds = 4.0f;

    BinkPlayer* openingVideo;  // "Open.bik", owned
    BinkPlayer* logoVideo;     // "Logo.bik", owned
    Image2D* titleImage;       // "Splash", owned
    Image2D* ratingImage;      // "ESRB", owned
    float stageTimer;          // seconds left of the current still picture
    int32_t logoDone;          // the logo video ended or was skipped
    int32_t titleDone;         // the title ended or was skipped: the opening video plays
    int32_t done;              // the sequence is over: Execute moves on
    int32_t ratingDone;        // the rating screen ended: the logo video plays
    int32_t musicStarted;      // the menu music was started (once per showing)

    SPLASH(MANAGER* manager, int id, int flags);
    ~SPLASH() override;

    BW_DECLARE_TYPE();

    int OnActivate() override;
    int Deactivate() override;
    int OnMouse(uint8_t code, uint8_t state, float value1, float value2) override;
    int OnKey(uint8_t code, uint8_t state) override;
    int Execute(float dt) override;
    int Render(float dt) override;

    // A released key or mouse button: ends the current stage unless it is the rating.
    void Skip();

private:
    // Stops every sound and starts the menu music.
    void StartMenuMusic();
    void FreeMedia();
};

// 1 when the front end plays its videos: full screen and a detail level above 0.
int MenuVideosOn();

// Opens a video of the video folder into a new player (sound on, the background
// picture); null when it cannot be made: a video that cannot be opened (missing or
// damaged) is logged as skipped, for the videos are optional.
BinkPlayer* OpenMenuVideo(InteractionMode* mode, const char* file, int32_t loop, const char* allocError,
                          const char* loadError);
// Closes and deletes a player; null does nothing.
void CloseMenuVideo(BinkPlayer*& video);
