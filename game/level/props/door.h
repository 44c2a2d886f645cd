// DOOR: doors that open when the player comes near, uses their control, or when a trigger
// word that game code attached becomes non-zero; they can be locked until a key is found,
// and screen panels beside them show "Locked" or "Open". Swinging doors turn about their
// vertical axis; animated doors play a keyframe animation.
#pragma once

#include <cstdint>

#include "game/level/object.h"

class Actor;
struct RwMaterial;
struct SoundRecord;

constexpr int32_t OBJECT_KIND_DOOR = 61;
constexpr float DOOR_SWING = 90.0f;
constexpr float DOOR_NEAR = 4.0f;
constexpr float DOOR_NEAR_VEHICLE = 10.0f;
constexpr float DOOR_CONTROL_NEAR = 3.0f;
constexpr float DOOR_BOX_RANGE = 10.0f;
constexpr float DOOR_CONTROL_OPEN_SECONDS = 20.0f;
constexpr int32_t DOOR_NO_KEY = -1;
// Doors get their panels and screens from this level on.
constexpr int32_t DOOR_PANEL_LEVEL = 3;

class DOOR : public OBJECT {
public:
    int32_t isOpen;
    float targetAngle;
    int32_t moving;
    float angle;
    float direction;
    Actor* actor;      // animated doors only
    int32_t* trigger;  // trigger word attached by name, or null
    int32_t locked;
    int32_t keyIndex;
    RwClump* panelA;
    RwClump* panelB;
    SoundRecord* openSound;
    SoundRecord* closeSound;
    RwClump* controlClump;
    float closeTimer;
    RwMaterial* screenMaterialA;
    RwMaterial* screenMaterialB;
    int32_t screenShowsLocked;
    int32_t firstUpdate;
    int32_t savedLocked;
    int32_t savedOpen;
    RwpVolume* doorVolume;  // the box in the physics universe while bodyArg is 1

    explicit DOOR(SCENE* scene);
    ~DOOR() override;

    BW_DECLARE_TYPE();

    using OBJECT::CreateFromFile;
    virtual int32_t CreateFromFile(const char* folderName, const char* doorName);
    int32_t Load(const void* record, int32_t reuse) override;
    int32_t Update(float dt) override;
    void Respawn() override;
    // An animated door: the model with an actor that plays "<name>.anm"; 1 or 0.
    virtual int32_t CreateAnimated(const char* folderName, const char* doorName);

    int32_t AssignTrigger(const char* match, int32_t* word);
    void SetKey(const char* match, int32_t key);
    void SetClosed(const char* match, int32_t closed);

    static int32_t AssignTriggerByName(const char* match, int32_t* word);
    static int32_t SetKeyByName(const char* match, int32_t key);
    static int32_t SetClosedByName(const char* match, int32_t closed);

private:
    // Steps the two kinds share: the model, panels and control (withControls), the name;
    // then, with the clump placed in the world, flags, matrices, boxes, screens.
    int32_t LoadModel(const char* folderName, const char* doorName, int32_t withControls);
    int32_t FinishCreate();
    void UpdateAnimated(float dt, int32_t near);
    void OpenAnimated();
    void CloseAnimated();
    int32_t NameMatches(const char* match) const;
    void ShowScreens(int32_t showLocked);
    void SetCollision(int32_t on);
    void PlaySound(SoundRecord* sound);
    void UpdatePhysicsBox();
    void Swing(float dt, OBJECT* controlled, int32_t near);
    void OnOpened();
};

extern PointerArray<DOOR*> g_Doors;
extern DOOR* g_MansionDoor;
extern DOOR* g_NukeDoor;
// The farmhouse door ("house0"), whose open word gates the farm zombies' rising; or null.
extern DOOR* g_FarmHouseDoor;
// The trigger word that the gate doors share, and the one of the level-1 nuke and big doors.
extern int32_t g_GateDoorTrigger;
extern int32_t g_NukeDoorTrigger;

// Creates the swinging doors of the object folder's "Doors" folder, then its animated
// doors. 1.
int CreateDoorObjects(SCENE* scene, const char* objectFolder);
// Creates the animated doors of the object folder's "AnimDoors" folder. 1.
int CreateAnimDoors(SCENE* scene, const char* objectFolder);
// The heading of the matrix's at vector about y, degrees in 0 <= a < 360.
float MatrixHeadingDegrees(const RwMatrix* matrix);
