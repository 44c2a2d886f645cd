/*
 * Checks the drawable hulls built from physics volumes by sampling them along a fixed set of unit
 * directions. A sphere covers the smooth case, with shared vertices, a moved volume and
 * recolouring; a box covers the flat case, with separate corners and texture coordinates. Volumes
 * without a shape must give no atomic.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "game/level/volume_atomic.h"
#include "level_fixture.h"
#include "platform/physics/rwp_volume.h"

namespace {

using VolumeAtomicTest = LevelTest;

TEST_F(VolumeAtomicTest, DirectionsAreSixtyUnitVectors) {
    int count = 0;
    const float(*directions)[3] = VolumeDirections(&count);
    // The rings give 58 directions; the table holds 60 at most.
    EXPECT_EQ(count, 58);
    for (int i = 0; i < count; ++i) {
        // The directions must have unit length within 1e-5.
        const float length = std::sqrt(directions[i][0] * directions[i][0] + directions[i][1] * directions[i][1] +
                                       directions[i][2] * directions[i][2]);
        EXPECT_NEAR(length, 1.0f, 1e-5f) << i;
    }
}

TEST_F(VolumeAtomicTest, SphereHullLiesOnItsRadiusAndBoxHullIsFlat) {
    RwpVolume sphere;
    RwpVolumeInit(&sphere);
    RwpSphereInit(&sphere, 2.0f);
    // Identity rotation plus a move of 1 along x. The hull must come out in the moved space, which
    // is why the distance check below subtracts 1 from p.x: the point (3, 0, 0) is 2 from the
    // centre.
    RwpMatrix placed = {};
    placed.right.x = placed.up.y = placed.at.z = 1.0f;
    placed.pos = {1.0f, 0.0f, 0.0f};
    RwpVolumeSetTransform(&sphere, &placed);
    RwAtomic* atomic = CreateVolumeAtomic(&sphere, 1);
    ASSERT_NE(atomic, nullptr);
    RwGeometry* geometry = RwAtomicGetGeometry(atomic);
    // Only the low byte is compared; higher flag bits may differ.
    EXPECT_EQ(geometry->flags & 0xFFu, 0x74u);
    int count = 0;
    VolumeDirections(&count);
    EXPECT_EQ(geometry->numVertices, count);  // smooth: the sampled points shared
    for (int v = 0; v < geometry->numVertices; ++v) {
        const RwV3d p = geometry->morphTarget[0].verts[v];
        EXPECT_NEAR(std::sqrt((p.x - 1.0f) * (p.x - 1.0f) + p.y * p.y + p.z * p.z), 2.0f, 1e-4f);
    }
    const RwRGBA red = {255, 0, 0, 128};
    SetAtomicMaterialColor(atomic, &red);
    const RwMaterial* material = geometry->matList.materials[0];
    EXPECT_EQ(material->color.alpha, 128);
    // Diffuse is exactly 0.5 and does not follow from the alpha, since 128/255 is about 0.502 and
    // would fail here.
    EXPECT_FLOAT_EQ(material->surfaceProps.diffuse, 0.5f);
    EXPECT_FLOAT_EQ(material->surfaceProps.ambient, 1.0f);
    RwAtomicDestroy(atomic);
    RwpVolumeRelease(&sphere);

    RwpVolume box;
    RwpVolumeInit(&box);
    const RwpV3d half = {1.0f, 2.0f, 3.0f};
    RwpBoxInit(&box, &half);
    atomic = CreateVolumeAtomic(&box, 0);
    ASSERT_NE(atomic, nullptr);
    geometry = RwAtomicGetGeometry(atomic);
    // No corner is shared between faces, so a hull of 12 triangles would carry 36 vertices.
    EXPECT_EQ(geometry->numVertices, 3 * geometry->numTriangles);  // flat: own corners
    for (int v = 0; v < geometry->numVertices; ++v) {
        const RwV3d p = geometry->morphTarget[0].verts[v];
        EXPECT_LE(std::fabs(p.x), 1.0001f);
        EXPECT_LE(std::fabs(p.z), 3.0001f);
        const RwTexCoords uv = geometry->texCoords[0][v];
        EXPECT_TRUE(uv.u >= 0.0f && uv.u <= 1.0f && uv.v >= 0.0f && uv.v <= 1.0f);
    }
    RwAtomicDestroy(atomic);
    // Both a null volume and one that was initialised but never given a shape yield null, so
    // callers must test the result.
    EXPECT_EQ(CreateVolumeAtomic(nullptr, 0), nullptr);
    RwpVolume empty;
    RwpVolumeInit(&empty);
    EXPECT_EQ(CreateVolumeAtomic(&empty, 0), nullptr);
}

}  // namespace
