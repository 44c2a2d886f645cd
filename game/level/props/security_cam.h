// SECURITYCAM: a surveillance camera of the level. Its model sweeps in a loop while a
// render camera fixed to its lens draws the world into a 256 x 256 texture that the
// level's monitor ("camera%i") and, for the camera nearest to the player, the recording
// gadget show. On level 5 a camera that sees the player raises the alarm unless a good
// loop was recorded for it. On level 6 three modelless cameras, the lab screens, film the
// laboratory boss's tubes for the monitors "screen%i".
#pragma once

#include <cstdint>

#include "app/pointer_array.h"
#include "game/level/object.h"
#include "game/level/props/security_cam_loop.h"

class Actor;
struct RwCamera;
struct RwMaterial;
struct RwTexture;
struct RwWorld;

constexpr int32_t OBJECT_KIND_SECURITYCAM = 44;
// The level's own cameras take the numbers 0 to 2; lab screen s takes 3 + s.
constexpr int32_t SECURITY_CAM_COUNT = 3;
constexpr int32_t LAB_SCREEN_COUNT = 3;
constexpr int32_t LAB_SCREEN_FIRST_INDEX = SECURITY_CAM_COUNT;
constexpr int32_t SECURITY_CAM_RASTER_SIZE = 256;
// The level on which a camera that sees the player raises the alarm.
constexpr int32_t SECURITY_CAM_ALARM_LEVEL = 5;
// The laboratory level: watch point, lab screens.
constexpr int32_t SECURITY_CAM_LAB_LEVEL = 6;
// From this level on the cameras show black.
constexpr int32_t SECURITY_CAM_BLACK_LEVEL = 7;
constexpr float SECURITY_CAM_PLAYER_RADIUS = 1.0f;

class SECURITYCAM : public OBJECT {
public:
    int32_t classIndex;  // position in g_SecurityCams, -1 when the list failed to grow
    Actor* actor;        // plays the sweep; null for the lab screens
    int32_t camIndex;
    RwTexture* texture;    // made from the camera's image raster
    float phase;           // the sweep's animation time over its duration
    SecurityCamLoop loop;  // loopState and loopUploaded, written by the recording gadget
    RwCamera* camera;
    RwV3d watchPoint;
    RwAtomic* cameraAtomic;  // the lens
    RwFrame* cameraAtomicFrame;

    explicit SECURITYCAM(SCENE* scene);
    ~SECURITYCAM() override;

    BW_DECLARE_TYPE();

    using OBJECT::CreateFromFile;
    using OBJECT::Render;
    // A camera from "<folder><name>.dff" with its sweep "<folder><name>.anm".
    virtual int32_t CreateFromFile(const char* cameraFolder, const char* modelName);
    int32_t Update(float dt) override;
    // The camera's render pass (called by Update; the cameras are not in the render list).
    virtual int32_t Render(float dt);
    // A lab screen; camIndex holds its screen number and g_ScreenCamFrames its frame.
    virtual int32_t CreateCamera(const char* screenName);

private:
    int32_t MakeRenderCamera(RwFrame* cameraFrame, float farClip, float nearClip);
    int32_t RenderCameraView(float dt);
    int32_t RenderLabScreen();
    bool GateOpen() const;
    void DrawPass(bool labScreen);
};

extern PointerArray<SECURITYCAM*> g_SecurityCams;
extern int32_t g_SecurityCamCount;
extern RwTexture* g_SecurityCamTextures[SECURITY_CAM_COUNT];
// The texture of this frame's current camera, null when there is none.
extern RwTexture* g_CurrentCamTexture;
extern RwFrame* g_ScreenCamFrames[LAB_SCREEN_COUNT];
// What the lab screens look at (written by the laboratory boss), or null.
extern RwFrame* g_ScreenCamTargets[LAB_SCREEN_COUNT];

// The first world material whose texture name (lower-cased in place) contains the text.
RwMaterial* FindWorldMaterialByTexture(RwWorld* world, const char* text);
// Material callback of FindWorldMaterialByTexture; search is its state.
RwMaterial* MatchTextureNameCB(RwMaterial* material, void* search);
// The cameras of "<objects>SecurityCams\" and, on level 6, the lab screens. 1.
int CreateSecurityCams(SCENE* scene, const char* folder);
