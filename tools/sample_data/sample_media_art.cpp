// The pictures of the front end: the mouse cursor, the splash and loading screens, the
// start menu's buttons with their labels, the panels' frame, slider, arrows and select
// bars, the map and credits pages, and the video background.
#include <cstdio>
#include <string>

#include "tools/sample_data/sample_media_local.h"

namespace sample_media {

namespace {

// The front end's design screen, which full-screen pictures fill.
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 600;
// Videos are copied into the top-left corner of a 1024 x 1024 background raster.
constexpr int kVideoBackSize = 1024;
constexpr int kButtonWidth = 256;
constexpr int kButtonHeight = 64;
constexpr int kMapCount = 5;

constexpr RwRGBA kBlack = {0, 0, 0, 255};
constexpr RwRGBA kWhite = {255, 255, 255, 255};
constexpr RwRGBA kGrey = {200, 200, 200, 255};
constexpr RwRGBA kYellow = {255, 220, 64, 255};
constexpr RwRGBA kNight = {12, 16, 40, 255};
constexpr RwRGBA kDusk = {70, 40, 60, 255};
constexpr RwRGBA kGold = {200, 160, 60, 255};

// The pictures of one screen share one set of label faces.
struct Faces {
    Typeface title, label, small;
    bool Open() { return title.Open(kSansBoldFile, 64) && label.Open(kSansBoldFile, 26) && small.Open(kSansFile, 18); }
};

// A full-screen picture: a dusk gradient with a title and a line under it.
bool WriteScreen(const MediaTree& tree, const Faces& faces, const std::string& relative, const std::string& title,
                 const std::string& line) {
    Canvas c(kScreenWidth, kScreenHeight);
    c.Gradient(0, 0, kScreenWidth, kScreenHeight, kNight, kDusk);
    faces.title.DrawCentred(&c, title, 0, 200, kScreenWidth, 300, kWhite);
    faces.small.DrawCentred(&c, line, 0, 320, kScreenWidth, 360, kGrey);
    return c.WritePNG(tree, relative);
}

// A button face: a translucent plate with a border, brighter and with a yellow label
// while highlighted.
Canvas ButtonFace(const Typeface& face, int width, int height, const std::string& label, bool on) {
    Canvas c(width, height);
    c.Gradient(0, 0, width, height, on ? RwRGBA{90, 70, 30, 230} : RwRGBA{30, 30, 50, 200},
               on ? RwRGBA{50, 35, 10, 230} : RwRGBA{10, 10, 20, 200});
    c.Border(0, 0, width, height, 2, on ? kYellow : kGrey);
    face.DrawCentred(&c, label, 0, 0, width, height, on ? kYellow : kWhite);
    return c;
}

// A button face with an arrow pointing left, right, up or down in place of a label.
Canvas ArrowFace(int width, int height, char direction, bool on) {
    Canvas c = ButtonFace(Typeface(), width, height, "", on);
    const float cx = width * 0.5f, cy = height * 0.5f, r = height * 0.3f;
    const RwRGBA colour = on ? kYellow : kWhite;
    switch (direction) {
    case 'L': c.Triangle(cx - r, cy, cx + r, cy - r, cx + r, cy + r, colour); break;
    case 'R': c.Triangle(cx + r, cy, cx - r, cy - r, cx - r, cy + r, colour); break;
    case 'U': c.Triangle(cx, cy - r, cx - 2 * r, cy + r, cx + 2 * r, cy + r, colour); break;
    default: c.Triangle(cx, cy + r, cx - 2 * r, cy - r, cx + 2 * r, cy - r, colour); break;
    }
    return c;
}

bool WriteOffOn(const MediaTree& tree, const std::string& base, const Canvas& off, const Canvas& on) {
    return off.WritePNG(tree, base + "-Off.png") && on.WritePNG(tree, base + "-On.png");
}

bool WriteCursor(const MediaTree& tree) {
    // An arrow with its tip on the top-left pixel, where the pointer is.
    Canvas c(32, 32);
    c.Triangle(0, 0, 0, 24, 17, 17, kBlack);
    c.Triangle(1.5f, 3.5f, 1.5f, 20, 13, 16, kWhite);
    c.Triangle(7, 16, 11, 15, 14, 27, kBlack);
    return c.WritePNG(tree, "Data/Textures/Cursors/cursor0.png");
}

bool WriteStartMenu(const MediaTree& tree, const Faces& faces) {
    struct Item {
        const char* name;
        const char* label;
    };
    static const Item kItems[] = {
        {"New", "New Game"}, {"Load", "Load Game"}, {"Options", "Options"}, {"Credits", "Credits"}, {"Exit", "Exit"}};
    for (const Item& item : kItems)
        if (!WriteOffOn(tree, std::string("Data/Textures/Menu/Start/") + item.name,
                        ButtonFace(faces.label, kButtonWidth, kButtonHeight, item.label, false),
                        ButtonFace(faces.label, kButtonWidth, kButtonHeight, item.label, true)))
            return false;
    return WriteScreen(tree, faces, "Data/Textures/Menu/Start/Back.png", "Brackwell", "Developer start");
}

bool WritePanels(const MediaTree& tree, const Faces& faces) {
    // The frame lies over the panels' boxes, stretched to each: a border, clear inside.
    Canvas frame(256, 256);
    frame.Border(0, 0, 256, 256, 6, kGold);
    frame.Border(9, 9, 247, 247, 2, {120, 90, 30, 255});
    if (!frame.WritePNG(tree, "Data/Textures/Menu/Frame.png")) return false;

    // Slider track (216 pixels, the sliders' travel) and knob.
    Canvas rule(216, 16);
    rule.FillRect(0, 10, 216, 14, kGrey);
    rule.FillRect(0, 14, 216, 16, {90, 90, 90, 255});
    Canvas bar(16, 24);
    bar.Gradient(0, 0, 16, 24, kYellow, kGold);
    bar.Border(0, 0, 16, 24, 1, kBlack);
    if (!rule.WritePNG(tree, "Data/Textures/Menu/Pause/Rule.png") ||
        !bar.WritePNG(tree, "Data/Textures/Menu/Pause/Bar.png"))
        return false;

    const std::string menu = "Data/Textures/Menu/";
    if (!WriteOffOn(tree, menu + "Load/Up", ArrowFace(64, 16, 'U', false), ArrowFace(64, 16, 'U', true)) ||
        !WriteOffOn(tree, menu + "Load/Down", ArrowFace(64, 16, 'D', false), ArrowFace(64, 16, 'D', true)) ||
        !WriteOffOn(tree, menu + "Info/Left", ArrowFace(kButtonWidth, kButtonHeight, 'L', false),
                    ArrowFace(kButtonWidth, kButtonHeight, 'L', true)) ||
        !WriteOffOn(tree, menu + "Info/Right", ArrowFace(kButtonWidth, kButtonHeight, 'R', false),
                    ArrowFace(kButtonWidth, kButtonHeight, 'R', true)) ||
        !WriteOffOn(tree, menu + "Options/Select", ButtonFace(faces.small, 125, 25, "", false),
                    ButtonFace(faces.small, 125, 25, "", true)))
        return false;

    for (int i = 0; i < kMapCount; ++i) {
        // A map page: a grid over land colour, its number in the corner.
        Canvas map(256, 256, {90, 120, 70, 255});
        for (int line = 0; line < 256; line += 32) {
            map.FillRect(line, 0, line + 1, 256, {60, 80, 50, 255});
            map.FillRect(0, line, 256, line + 1, {60, 80, 50, 255});
        }
        map.Border(0, 0, 256, 256, 2, kBlack);
        faces.label.Draw(&map, "Map " + std::to_string(i + 1), 10, 34, kWhite);
        if (!map.WritePNG(tree, menu + "Info/Map" + std::to_string(i) + ".png")) return false;
    }

    Canvas credits(256, 512, {0, 0, 0, 160});
    static const char* const kLines[] = {"Brackwell",           "", "Sample data", "made by the",
                                         "project's own tools", "", "Glyphs from", "DejaVu Sans"};
    int baseline = 60;
    for (const char* line : kLines) {
        faces.small.DrawCentred(&credits, line, 0, baseline - 20, 256, baseline + 4, kWhite);
        baseline += 40;
    }
    return credits.WritePNG(tree, menu + "Credits/Credits.png");
}

}  // namespace

bool WriteArt(const MediaTree& tree) {
    Faces faces;
    if (!faces.Open() || !WriteCursor(tree)) return false;
    if (!WriteScreen(tree, faces, "Data/Textures/Menu/Splash/Splash.png", "Brackwell", "Sample data") ||
        !WriteScreen(tree, faces, "Data/Textures/Menu/Splash/ESRB.png", "Rating", "Not rated: sample data") ||
        !WriteScreen(tree, faces, "Data/Textures/Menu/Load/Load.png", "Loading", "Please wait"))
        return false;
    if (!WriteStartMenu(tree, faces) || !WritePanels(tree, faces)) return false;
    // The videos' background: the part of it that the screen shows is a dusk picture
    // beside and below the small videos drawn over its top-left corner.
    Canvas back(kVideoBackSize, kVideoBackSize, kBlack);
    back.Gradient(0, 0, kScreenWidth, kScreenHeight, kNight, kDusk);
    faces.label.Draw(&back, "Brackwell", kScreenWidth - 200, kScreenHeight - 40, kGrey);
    return back.WritePNG(tree, "Data/Video/Back.png");
}

}  // namespace sample_media
