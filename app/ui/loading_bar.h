// The loading bar: a 400 x 20 pixel bar near the bottom of the screen, drawn straight to
// the screen between the loading steps of a level, before the frame loop resumes.
#pragma once

struct Rw2dPath;
class SCENE;

class LoadingBar {
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 20;
    static constexpr int kBottom = 60;  // 2D space: pixels above the screen's bottom edge

    SCENE* owner;     // its game camera is drawn into and shown
    Rw2dPath* bar;    // the filled part, percent x 4 pixels wide
    Rw2dPath* frame;  // the whole bar
    int percent;      // 0 to 100

    explicit LoadingBar(SCENE* owner);
    ~LoadingBar();
    LoadingBar(const LoadingBar&) = delete;
    LoadingBar& operator=(const LoadingBar&) = delete;

    // Makes the two paths. 0 when either cannot be made.
    int Create();
    // Inside a frame's 2D pass: shows the bar at one percent. Returns 1.
    int Begin();
    // Between loading steps: adds to the percentage (at most 100), draws the bar into the
    // owner's game camera and shows it in the application window. Returns 1.
    int Advance(int amount);
    // Frees the paths and forgets the owner.
    void Destroy();

private:
    void SetBar();
    void Draw();
};
