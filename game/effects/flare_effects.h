// Lens flares of the sun and of the lighthouse lamp: a row of eight elements on the line
// from the light's screen point through the screen centre, faded in when the light comes
// into view and out when it is hidden, drawn as screen quads over the finished picture.
// The sun also gets a disc in the 3D scene at the far clip distance.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "game/effects/effect_system.h"

struct RwAtomic;
struct RwFrame;

constexpr int FLARE_ELEMENT_COUNT = 8;

struct FlareElement {
    float x, y;             // centre on the screen, in pixels
    float size;             // side of the square, in pixels
    AtlasCellRecord atlas;  // the cell and its texture rectangle
    float t;                // 0 at the light, 0.5 at the screen centre, 1 at its mirror point
    uint8_t red, green, blue, alpha;
};

// What the two flares share: the elements, the camera's planes and screen, the fade.
class FlareEffect : public EffectSystem {
public:
    explicit FlareEffect(SCENE* scene);
    ~FlareEffect() override;
    // The screen overlay: nothing while flareActive is 0; 1.
    int RenderOverlay();

    float discSize = 0.0f;
    PointerArray<FlareElement*> flareElements{6};
    float farPlane = 0.0f, nearPlane = 0.0f;
    uint16_t screenWidth = 0, screenHeight = 0;
    uint8_t elementCount = FLARE_ELEMENT_COUNT;
    float fadeIn = 0.5f;
    float fadeOut = 0.3f;
    int32_t flareActive = 0;
    float lastVisible = 0.0f;
    float visibleSince = 0.0f;
    int32_t wasVisible = 0;
    float flareClock = 1.0f;
    float flareIntensity = 0.0f;

protected:
    // Makes the eight elements with the cells of this flare, the one disc quad and the
    // planes; 0 when an element cannot be allocated (those made so far stay).
    int StartElements(const uint8_t cells[FLARE_ELEMENT_COUNT], const uint8_t glareColour[4]);
    // Places the light's screen point and works out visibility and the fade; the elements
    // from firstPlaced on go onto the line. False without a camera.
    bool TrackPoint(const RwV3d& point, bool sunWorlds, int firstPlaced, float dt);
    // The overlay alpha factor beyond flareIntensity.
    float overlayFactor = 1.0f;
};

class SunFlareEffect : public FlareEffect {
public:
    explicit SunFlareEffect(SCENE* scene);
    // Starts the flare (gSunFlareActive = 1); 0 when an element cannot be allocated.
    int Command22() override;
    // The camera matrix is not used. 1; 0 while the density is below 0.1.
    int Track(const RwMatrix* cameraMatrix, float dt);
    // The disc: 1 when drawn.
    int Render() override;

    RwV3d sunPosition = {};  // the point drawn as the sun this frame
    RwV3d sunOffset = {};    // its offset from the camera: towards the sun, at the far clip
};

class LighthouseFlareEffect : public FlareEffect {
public:
    explicit LighthouseFlareEffect(SCENE* scene);
    // Starts the flare on the lighthouse atomic (gLighthouseActive = 1); 0 when an element
    // cannot be allocated.
    int Start(RwAtomic* atomic);
    int Track(const RwMatrix* cameraMatrix, float dt);
    // Only the overlay draws.
    int Render() override { return 0; }

    RwFrame* lightFrame = nullptr;
    RwV3d drawPosition = {};
    // The lighthouse clump's frame position, taken when the flare starts.
    RwV3d lighthousePosition = {};
    // How far the beam's up axis points along the camera's view: 0 to 1.
    float beamFactor = 0.0f;
};

// The frame of the level's "sun" object (the level objects keep it).
RwFrame* SunFlareFrame();
