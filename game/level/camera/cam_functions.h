// The game's camera manager: the two engine cameras every level renders through, the
// camera definitions of "Camera.ini", the per-frame placement of the game camera around
// its target, the screen fades and the developer camera editor. One instance lives for
// the whole run, reached through g_CameraManager.
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "engine/core/rw_math.h"
#include "game/level/camera/camera_def.h"

struct RwCamera;
struct RwFrame;
struct RwRaster;
struct RwTexture;
struct RwWorld;
struct RwIm2DVertex;

// Fade types of StartFade.
enum CameraFadeType : int32_t {
    FADE_NONE = 0,
    FADE_IN_FROM_BLACK = 1,
    FADE_OUT_TO_BLACK = 2,
    FADE_DAMAGE_FLASH = 3,
    FADE_GREEN_TINT = 4,
    FADE_OUT_TO_WHITE = 5,
    FADE_IN_FROM_WHITE = 6,
};

// Camera indices with a fixed role.
constexpr int32_t CAMERA_PLAYER = 23;          // the player on foot
constexpr int32_t CAMERA_ROLLING_LAST = 3;     // 0..3 take their up vector from the target
constexpr int32_t CAMERA_ROTATE_HEADING = 5;   // Rotating camera circling with the target's heading
constexpr int32_t CAMERA_ROTATE_WORLD_Z = 38;  // Rotating camera circling with the world z axis
constexpr int32_t CAMERA_STATIC_FIRST = 61;    // static cameras of the automatic mode
constexpr int32_t CAMERA_STATIC_LAST = 68;
constexpr int32_t CAMERA_FOCUS = 107;  // stands at focusPoint and looks at the target
constexpr int32_t CAMERA_RANDOM_COUNT = 5;
constexpr int32_t CAMERA_EDITOR_FIELDS = 10;
constexpr int32_t CAMERA_YSAMPLES_MAX = 30;

class CamFunctions {
public:
    int32_t holdPosition = 0;
    int32_t playerZoom = 0;
    float modeValues[2] = {};
    float currentMaxDist = 0.0f;
    float zoomMaxDist = 0.0f;
    RwV3d lookAt = {};
    int32_t editRelative = 0;
    int32_t altCamera = 0;
    RwCamera* camera = nullptr;
    RwCamera* overlayCamera = nullptr;
    float triggerClock = 0.0f;
    float timer = 0.0f;
    int32_t editorSave = 0;
    int32_t editorChanged = 0;
    // The free camera's look (from the cursor's offset and the wheel), its motion values and
    // its forward value, written by the game mode's input while the scene's free camera runs.
    float freeLook[3] = {};
    float freeMotion[3] = {};
    float freeForward = 0.0f;
    char iniPath[1024] = {};
    int16_t previousCam = 0;
    int16_t CurrentCustomCam = 0;
    int16_t menuLevel = 0;
    int16_t PlayerCamera = CAMERA_PLAYER;
    int16_t menuValue[3] = {};
    int16_t MaxMenuItem[3] = {};
    int16_t BaseCamera = 0;
    PointerArray<CameraDef*> cameras{6};
    char fieldLabels[CAMERA_EDITOR_FIELDS][128] = {};
    RwV3d lastOffset = {};
    uint8_t ySampleCount = 4;
    uint8_t ySampleIndex = 0;
    int32_t ySampleOn = 0;
    float ySamples[CAMERA_YSAMPLES_MAX] = {};
    PointerArray<int32_t> randomCameras{6};
    float autoTimer = 0.0f;
    int32_t autoMode = 0;
    int32_t autoStarted = 0;
    float nearestStatic = 50.0f;
    RwV3d focusPoint = {};
    int32_t playerCamApplied = 0;
    int32_t playerCamIndex = 0;
    int32_t trailerCamIndex = 0;
    int32_t reverseCamIndex = 0;
    uint32_t playerCamValues[4] = {};
    RwV3d targetAt = {}, targetUp = {}, targetRight = {}, targetPos = {};
    RwV3d desiredPos = {};
    int32_t editorActive = 0;
    float transitionLeft = 0.0f;
    RwV3d frameStartPos = {};
    RwV3d transStartPos = {}, transStartOffset = {}, transStartLookAt = {};
    RwV3d cameraPos = {};
    RwV3d toDesired = {};
    float orbitAngle = 0.0f;
    int32_t screenWidth = 800;
    int32_t screenHeight = 600;
    uint32_t prevCamType = 0;
    RwFrame* cameraFrame = nullptr;
    RwMatrix* cameraMatrix = nullptr;
    int32_t activeCam = 0;
    int32_t lastCam = 0;
    int32_t snap = 0;
    int32_t fadeType = FADE_NONE;
    uint8_t fadeColour[3] = {};
    int32_t fadeAutoReset = 0;
    float fadeDuration = 0.0f;
    RwRaster* deathRaster = nullptr;
    RwTexture* deathTexture = nullptr;
    // The two timed flags that ResetFade clears and Update counts down.
    int32_t timedFlags[2] = {};
    // The value the game passes to Update, stored for the game mode.
    int32_t playerValue = 0;

    CamFunctions();
    virtual ~CamFunctions();
    CamFunctions(const CamFunctions&) = delete;
    CamFunctions& operator=(const CamFunctions&) = delete;

    // Life cycle. LoadCameraIni answers 1 in every case; it reads the death texture from
    // particlesFolder (the "particles" folder below the Textures folder).
    virtual int32_t LoadCameraIni(const char* particlesFolder);
    virtual int32_t CreateGameCamera();
    virtual int32_t CreateOverlayCamera();
    virtual int32_t FreeCameras();
    virtual int32_t DestroyCameras();
    virtual uint8_t ReadYSampleNumber(const char* levelDatPath);
    virtual int32_t WriteYSampleNumber(const char* levelDatPath);

    // Per frame. The world is the level's main world, tested for the ground below the camera
    // (null: no ground test). velocity may be null; snapCode -1 leaves snap as it is.
    virtual int32_t Update(RwWorld* world, const RwMatrix* targetMatrix, const RwV3d* velocity, float dt, float unused,
                           int32_t value, int8_t snapCode);

    // Selection.
    virtual int32_t TriggerCamera(int32_t index);
    virtual int32_t SetPlayerCam(uint32_t value, int32_t apply);
    virtual int32_t SetPlayerCamTrailer(uint32_t value, int32_t apply);
    virtual int32_t SetPlayerCamReverse(uint32_t value, int32_t apply);
    virtual int32_t SetFocusPoint(const RwV3d* point);
    // Selects a camera as the scene's camera selection does: the player camera arms the zoom.
    virtual int32_t SelectCamera(int32_t index);

    // Placement helpers of Update.
    RwV3d ComputeCameraPosition(int32_t index, float scale) const;
    RwV3d ComputeLookAt(int32_t index, float scale) const;
    void PositionUnlocked();
    void UpdateFollow();
    void PlaceFollow();
    void ClampToGround(RwWorld* world);
    void SetViewWindow(RwCamera* cam, float width, float factor) const;

    // Fades.
    virtual int32_t StartFade(int32_t type, float duration, int32_t autoReset);
    virtual int32_t ResetFade();
    virtual int32_t UpdateFade(float dt);
    virtual int32_t RenderFade();
    // Fills the fade quad for a screen of the given size; 0 while no fade runs.
    int32_t BuildFadeQuad(RwIm2DVertex (&quad)[4], float width, float height, float screenZ, float recipW) const;
    // The fade's opacity 0..255 now.
    uint8_t FadeAlpha() const;
    virtual int32_t LoadDeathTexture(const char* folder);
    virtual int32_t FreeTextures();

    // Camera editor.
    virtual int32_t MenuLeft();
    virtual int32_t MenuRight();
    virtual int32_t MenuPrevious();
    virtual int32_t MenuNext();
    virtual int32_t AddOffset(const RwV3d* delta);
    virtual int32_t AddLookTarget(const RwV3d* delta);
    virtual int32_t SaveCamera(CameraDef* def, int32_t index);
    virtual int32_t EditCamera();

    // The definition at an index clamped into the list; null while the list is empty.
    CameraDef* Definition(int32_t index) const;

private:
    // The follow camera's last heading, kept while the target looks straight up or down.
    RwV3d followHeading = {0.0f, 0.0f, 1.0f};

    int32_t ApplyPlayerCamValue(int slot, uint32_t value, int32_t apply, const int32_t (&choices)[3], int32_t* chosen,
                                const char* key);
    void MakeCurrent(int32_t index);
    void Orient(bool rollWithTarget);
    void ClearState();

public:
    // --- seq ---
    // The view width the scripted rides ease the game camera to, and the two points the
    // laboratory sequence keeps the camera between.
    float defaultViewWidth = 0.5f;
    RwV3d lookPoints[2] = {};
};

extern CamFunctions* g_CameraManager;

// The program's start-up and shutdown of the manager (through the application core's link).
int CreateCameraManager(const char* particlesFolder);
void DestroyCameraManager();
