// DYNAMICOBJECT: scenery placed many times from one layout file. A model with three
// level-of-detail parts ("lod0", "lod1", "lod2") renders as one atomic that swaps its
// geometry by the depth in front of the camera.
#pragma once

#include <cstdint>

#include "game/level/object.h"

constexpr int32_t OBJECT_KIND_DYNAMIC = 8;
constexpr float DYNAMIC_LOD0_DISTANCE = 40.0f;
constexpr float DYNAMIC_LOD1_DISTANCE = 100.0f;
constexpr float DYNAMIC_LOD2_DISTANCE = 700.0f;
constexpr int32_t DYNAMIC_LOD_LEVELS = 3;
// From this save point on, layout files named with "arrow" place nothing.
constexpr int32_t DYNAMIC_ARROW_LAST_SAVE_POINT = 19;

class DYNAMICOBJECT : public OBJECT {
public:
    int32_t reservedWord;
    void* reservedPointer;
    RwAtomic* lod[DYNAMIC_LOD_LEVELS];  // the clone's parts tagged "lod0", "lod1", "lod2"
    int32_t lodFlag;                    // 1: renders through lod0's levels of detail
    float lodDistance[DYNAMIC_LOD_LEVELS];

    explicit DYNAMICOBJECT(SCENE* scene);
    ~DYNAMICOBJECT() override;

    BW_DECLARE_TYPE();

    using OBJECT::Create;
    virtual int32_t Create(const RwMatrix* matrix, const char* modelName, const char* layoutFolder);

private:
    int32_t SetUpLevelsOfDetail();
};

// The level of detail of the atomic: 0 nearer than its first distance along the camera's
// view, 1 nearer than the second, else 2.
int32_t DynamicLODCallback(RwAtomic* atomic);
// The scenery of every layout file of "<objects>Dynamics\". 1.
int CreateDYNAMICOBJECTs(SCENE* scene, const char* folder);
