// OBJECT: the base class of every level object, the global registries the scene drives
// every frame, the level's object build, the shared root models, the user-data routines
// that read effect tags and tuning values out of models, and the replay records.
#pragma once

#include <cstdint>

#include "app/game_link.h"
#include "app/pointer_array.h"
#include "app/type.h"
#include "engine/core/rw_math.h"
#include "game/level/target_record.h"
#include "platform/physics/rwp_volume.h"
#include "platform/win32/win32_types.h"

class SCENE;
struct RwAtomic;
struct RwClump;
struct RwFrame;
struct RwpBody;

// Object kind codes that the level code compares.
constexpr int32_t OBJECT_KIND_NONE = 0;
constexpr int32_t OBJECT_KIND_BASE = 1;  // a plain model from the level's Objects folder
constexpr int32_t OBJECT_KIND_CAR = 4;
constexpr int32_t OBJECT_KIND_SWAMPBOAT = 38;
constexpr int32_t OBJECT_KIND_HUMAN = 65;  // humans, farm animals, the goat, the talking characters
constexpr int32_t OBJECT_KIND_TRUCK = 68;
constexpr int32_t OBJECT_KIND_LAB_CREATURE = 70;

// The level whose models skip the user-data scan.
constexpr int32_t LEVEL_WITHOUT_USER_DATA_SCAN = 8;

// One recorded frame of an object in a replay: frame number and modelling matrix.
constexpr int32_t REPLAY_HEADER_SIZE = 8;
constexpr int32_t REPLAY_FRAME_SIZE = 68;

// The saved-object record that OBJECT::Load restores an object from.
struct SavedObjectRecord {
    int32_t id;
    int32_t kind;
    char name[256];  // model path; need not be terminated
    RwV3d right, up, at, pos;
};

class OBJECT : public Type, public ObjectLink {
public:
    // ObjectLink holds `kind` (the object's kind code) and `frame` (the clump's frame).
    char name[1024];    // model path given at creation, lower-cased
    char folder[1024];  // folder of the object's data (subclasses)
    SCENE* scene;
    RwClump* clump;
    RwMatrix savedMatrix;  // the frame's modelling matrix as last saved
    RwBBox bbox;           // model bounds in the clump frame's space
    float extents[3];      // size of bbox per axis, optionally scaled
    int32_t listIndex;     // position in g_ObjectList, -1 when the append failed
    int32_t thinkIndex;    // 1-based positions in the registries, 0 when not in them
    int32_t updateIndex;
    int32_t renderIndex;
    int32_t waterIndex;
    RwMatrix startMatrix;   // placement kept by subclasses
    float scale;            // default scale of SetMatrix
    int32_t hiddenFlag;     // read by effect emitters found on the model
    int32_t bodyArg;        // second argument of CreatePhysicsBox
    RwpVolume volume;       // the box volume of the physics body
    RwpBody* body;          // the physics body, or null
    float mass;             // mass given to the kit when the body is built
    int32_t collidable;     // 1: the model's atomics take part in collision tests
    int32_t visible;        // 1: the model is shown
    int32_t enabled;        // 0: every registry loop skips the object
    int32_t counter;        // 100 at construction (subclasses)
    int32_t counter2;       // 1 at construction (subclasses)
    int32_t uniqueId;       // g_ObjectCount at construction
    int32_t frozen;         // non-zero keeps UpdateAll from updating it
    int32_t stateWord;      // cleared by the creates and Reset (subclasses)
    RwMatrix reflectSaved;  // modelling matrix saved by Reflect
    RwV3d reflectOffset;
    float waterLevelOffset;
    PointerArray<RwAtomic*> emitters;  // atomics of the model that carry particle emitters
    TargetRecord target;               // the shootable-target record
    int32_t counted;                   // 1 while the object is counted in g_ObjectCount

    explicit OBJECT(SCENE* scene);
    // Destroys the model when one is left and takes the object out of every registry and
    // target list, so that nothing keeps a pointer to it.
    ~OBJECT() override;
    OBJECT(const OBJECT&) = delete;
    OBJECT& operator=(const OBJECT&) = delete;

    BW_DECLARE_TYPE();

    virtual int32_t CreateFromModel(const char* path, int32_t a, int32_t b);           // slot 2
    virtual int32_t CreateFromFile(const char* path, int32_t a);                       // slot 3
    virtual int32_t CreateFromClump(RwClump* model, int32_t collide, int32_t show);    // slot 4
    virtual int32_t Init(int32_t collide, int32_t show);                               // slot 5
    virtual int32_t Create(const char* path);                                          // slot 6
    virtual int32_t Reset();                                                           // slot 7
    virtual int32_t CreateSpecial(const char* path);                                   // slot 8
    virtual int32_t Load(const void* record, int32_t reuse);                           // slot 9
    virtual int32_t Destroy();                                                         // slot 10
    virtual int32_t PreUpdate(float dt);                                               // slot 11
    virtual int32_t Update(float dt);                                                  // slot 12
    virtual int32_t Reflect();                                                         // slot 13
    virtual int32_t Unreflect();                                                       // slot 14
    virtual int32_t CheckVehicleHit(float dt);                                         // slot 15
    virtual int32_t Play(HANDLE file, int32_t ignored, int32_t interpolate, float t);  // slot 16
    virtual int32_t Animate(float dt);                                                 // slot 17
    virtual int32_t Render(void* arg);                                                 // slot 18
    virtual void Trigger(int32_t a, int32_t b);                                        // slot 19
    virtual int32_t HasMoved(float threshold);                                         // slot 20
    virtual int32_t Record(HANDLE file, int32_t frameNumber);                          // slot 21
    virtual void ResetPosition();                                                      // slot 22
    virtual void Respawn();                                                            // slot 23

    void SetMatrix(const RwMatrix* matrix, float scaleBy);
    void AddToThinkList(int32_t on);
    void AddToUpdateList(int32_t on);
    void AddToRenderList(int32_t on);
    void AddToWaterSurfaces(int32_t on);
    int32_t CreatePhysicsBox(int32_t a, int32_t b, const RwV3d* scaleBy);
    void ScanAtomicUserData(const char* objectName);
    void CollectEmitters(RwClump* model);
    void UpdateEmitters(float dt);
    int32_t IsWithinDistance(const RwV3d* point, float d) const;
    int32_t IsWithinHorizontalDistance(const RwV3d* point, float d) const;
    int32_t IsFacingFrame(RwFrame* other) const;
    int32_t IsInCameraView() const;

    // Registry loops and level-wide operations.
    static int32_t PreUpdateAll(float dt);
    static int32_t UpdateAll(float dt);
    static int32_t RenderAll(void* arg);
    static int32_t SelectWaterPlane(SCENE* scene);
    static void RespawnAll();
    static void DestroyAll();
    static void ClearLists();

private:
    void LeaveRegistries();
    void SetAtomicFlagsAll(uint8_t flags);
    void RegisterAtomicsSorted();
    void AddTarget(int32_t kind);
    void ScanNameRules(const char* path, bool special);
    bool FinishModel(const char* path);

public:
    // --- truckboat ---
    // Puts the object at the matrix at once: the frame's modelling matrix and, through it,
    // the kit body bound to the frame, which loses its velocity.
    void SetTransform(const RwMatrix* matrix);
};

using ObjectArray = PointerArray<OBJECT*>;

// A plane {normal, distance} with normal . p + distance = 0 on the plane.
struct WaterPlane {
    RwV3d normal;
    float distance;
};

// A model shared by name between the objects of the classes that use it.
struct RootModel {
    static constexpr int DATA_COUNT = 8;
    RwClump* clump;
    char name[256];
    char folder[1024];       // the Models folder followed by "\Objects\"
    void* data[DATA_COUNT];  // per-model data of the sharing classes (engine memory), or null
};

using ObjectsCreatedHook = void (*)(SCENE* scene, const char* levelFolder);

extern ObjectArray g_ObjectList;
extern ObjectArray g_ThinkList;
extern ObjectArray g_UpdateList;
extern ObjectArray g_RenderList;
extern ObjectArray g_WaterSurfaces;
extern RwFrame* g_SunFrame;
extern RwClump* g_SunClump;
extern PointerArray<RwClump*> g_SunClumps;
extern int32_t g_SunHidden;
// The "Water" atomic of the level's fountain object, whose grey the hydrant spray's colour
// transition sets; null on levels without one and once its object is destroyed.
extern RwAtomic* g_FountainWater;
extern OBJECT* g_CurrentWaterSurface;
extern WaterPlane g_WaterPlane;
extern int32_t g_ReflectionsEnabled;
extern int32_t g_ObjectCount;
extern ObjectsCreatedHook g_ObjectsCreatedHook;
extern PointerArray<RootModel*> g_RootModels;
// The phase the last torch found on a model took (torches take 1, 2, 0, 1, ...).
extern int32_t g_TorchPhase;

// Builds every object of a level in the loaders' fixed order, then calls the hook.
int32_t CreateObjects(SCENE* scene, const char* levelFolder);
// The plain models of the Objects folder and the panes of its Glass folder. 1.
int32_t CreateBaseObjects(SCENE* scene, const char* objectsFolder);
// Hides or shows the sun objects together and recolours the ambient light.
void ToggleSunObjects(SCENE* scene);
RootModel* AddRootModel(const char* name);
void DestroyRootModels();
// The number after the key's separator in the model's user data (never negative), or def.
float GetUserDataValue(RwClump* clump, const char* key, float def);
// That number as a byte (above 255 is 255), or def without one.
uint8_t GetUserDataByte(RwClump* clump, const char* key, uint8_t def);
// The first atomic whose first user-data string equals the key (lower-cased), or null.
RwAtomic* FindAtomicByUserData(RwClump* clump, const char* key);
// The user-data scan of a clump that belongs to no object.
void ScanClumpUserData(RwClump* clump, const char* name);
void SetObjectsCreatedHook(ObjectsCreatedHook hook);
int32_t IsWithinDistance(const RwV3d* a, const RwV3d* b, float d);
// Lowers g_ObjectCount for an object whose create failed. An object is counted once: a
// later delete (or a second call) does not lower the count again. Null lowers it as is.
void DecrementObjectCount(OBJECT* object);
// The user-data scan over a model's atomics; object is null for a clump of no object
// (its emitters then follow no object flags).
void ScanModelUserData(RwClump* clump, const char* name, OBJECT* object);
// The part of a model path below its "Levels" folder (the whole path when it has none):
// the name rules test only that part, so the folders above the data tree take no part.
const char* ObjectNameBelowLevels(const char* name);
