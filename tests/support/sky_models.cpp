#include "tests/support/sky_models.h"

#include "engine/world/rw_clump.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "tests/support/level_scene_models.h"
#include "tests/support/model_kit.h"
#include "tests/support/temp_tree.h"

namespace {

constexpr RwRGBA kSkyTop = {70, 120, 200, 255};
constexpr RwRGBA kSkyHorizon = {190, 215, 240, 255};
constexpr float kSkyAnimSeconds = 10.0f;

}  // namespace

bool WriteSkyboxModel(const std::string& modelsFolder) {
    // Eight corners, prelit (the sky takes no light): the upper four deep blue, the lower
    // four the pale horizon, so the sides fade from one to the other.
    constexpr RwInt32 kCorners = 8, kTriangles = 12;
    RwGeometry* box = RwGeometryCreate(kCorners, kTriangles, rwGEOMFLAGPRELIT);
    if (!box) return false;
    for (RwInt32 i = 0; i < kCorners; ++i) {
        const bool up = (i & 2) != 0;
        box->morphTarget[0].verts[i] = {(i & 1) ? SAMPLE_SKY_HALF : -SAMPLE_SKY_HALF,
                                        up ? SAMPLE_SKY_HALF : -SAMPLE_SKY_HALF,
                                        (i & 4) ? SAMPLE_SKY_HALF : -SAMPLE_SKY_HALF};
        box->preLitLum[i] = up ? kSkyTop : kSkyHorizon;
    }
    RwMaterial* material = RwMaterialCreate();
    material->color = {255, 255, 255, 255};
    // Two triangles a face, wound to face the box's inside (back-face culling keeps them).
    const RwUInt16 faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int f = 0; f < 6; ++f) {
        const RwUInt16* q = faces[f];
        RwTriangle* t = &box->triangles[2 * f];
        RwGeometryTriangleSetVertices(box, t, q[0], q[2], q[1]);
        RwGeometryTriangleSetVertices(box, t + 1, q[0], q[3], q[2]);
        RwGeometryTriangleSetMaterial(box, t, material);
        RwGeometryTriangleSetMaterial(box, t + 1, material);
    }
    RwMaterialDestroy(material);
    RwMorphTargetCalcBoundingSphere(&box->morphTarget[0], &box->morphTarget[0].boundingSphere);
    RwGeometryUnlock(box);
    RwClump* sky = MakeActorClump();
    AddAtomic(sky, RwClumpGetFrame(sky), box);
    RwGeometryDestroy(box);
    const std::string folder = modelsFolder + "/Skybox/skybox0/";
    return WriteModelFile(folder + "skybox.dff", sky) &&
           WriteFileWithFolders(folder + "skybox.anm", SlideAnimBytes(1, kSkyAnimSeconds, 0.0f));
}
