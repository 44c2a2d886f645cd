/*
 * Turns a physics volume into a drawable atomic. CreateVolumeAtomic takes a fixed set of
 * directions, asks the volume for a point in each, pushes that point outward by the volume's
 * radius and wraps a convex hull around the results. The hull becomes a flat shaded geometry when
 * the radius is zero and a smooth shaded one otherwise, and is released once the geometry is
 * built. The direction table is shared by all calls and is filled on the first one.
 * SetAtomicMaterialColor can recolour the result afterwards.
 */
#include "game/level/volume_atomic.h"

#include <cmath>
#include <vector>

#include "engine/core/rw_rgba.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_geometry.h"
#include "engine/world/rw_material.h"
#include "game/level/vec3.h"
#include "platform/physics/rwp_hull.h"
#include "platform/physics/rwp_volume.h"

namespace {

constexpr float DIRECTION_SPREAD = 1.78f;
constexpr float CAPSULE_MIN_MARGIN = 0.005f;
constexpr float PI = 3.14159265358979f;
constexpr RwUInt32 PROXY_GEOMETRY_FLAGS =
    rwGEOMFLAGONETEXSET | rwGEOMFLAGNORMALS | rwGEOMFLAGLIGHTING | rwGEOMFLAGMATCOLOR;

float g_Directions[VOLUME_DIRECTION_COUNT][3];
int g_DirectionCount = 0;

// Directions spread evenly over the sphere: rings of polar angle, each ring's longitudes
// offset from the last one's.
void BuildDirections() {
    // h is half the angular step, here 1.78 / sqrt(60), about 0.23. Rings lie at h, 3h, 5h and so
    // on, which gives seven of them before PI.
    const float h = DIRECTION_SPREAD / std::sqrt(static_cast<float>(VOLUME_DIRECTION_COUNT));
    bool shifted = false;
    for (float theta = h; theta < PI && g_DirectionCount < VOLUME_DIRECTION_COUNT; theta += 2.0f * h) {
        const float s = std::sin(theta);
        // Dividing by the ring's radius keeps the spacing along the ring about equal, so rings
        // near the poles get fewer points. The first ring has s of about 0.228 and g of about
        // 1.01, so phi takes 0, 2.02 and 4.04: three directions.
        const float g = h / std::fabs(s);
        // Stopping g short of the full circle keeps the last point from crowding the first. The
        // count test in both loops guards the fixed size of the table.
        for (float phi = shifted ? h : 0.0f; phi < 2.0f * PI - g && g_DirectionCount < VOLUME_DIRECTION_COUNT;
             phi += 2.0f * g) {
            g_Directions[g_DirectionCount][0] = std::cos(phi) * s;
            g_Directions[g_DirectionCount][1] = std::sin(phi) * s;
            g_Directions[g_DirectionCount][2] = std::cos(theta);
            ++g_DirectionCount;
        }
        shifted = !shifted;
    }
}

RwV3d HullVertex(const RwpHull* hull, int index) {
    const RwpV3d& v = hull->vertices[index];
    return {v.x, v.y, v.z};
}

// A face's outward normal: its corners run anticlockwise seen from outside. The largest
// corner cross product is taken so that nearly collinear corners do not decide it.
RwV3d FaceNormal(const RwpHull* hull, int face) {
    // faceStart holds one entry more than there are faces, so the next face's start is also this
    // face's end.
    const int first = hull->faceStart[face], end = hull->faceStart[face + 1];
    const RwV3d origin = HullVertex(hull, hull->faceIndices[first]);
    RwV3d sum = {0.0f, 0.0f, 0.0f};
    for (int k = first + 1; k + 1 < end; ++k) {
        const RwV3d c = Vec3Cross(Vec3Sub(HullVertex(hull, hull->faceIndices[k]), origin),
                                  Vec3Sub(HullVertex(hull, hull->faceIndices[k + 1]), origin));
        // Each cross product is as long as twice its triangle's area, so thin slivers hardly
        // affect the sum. With fewer than three corners the loop does not run and the normal is
        // zero.
        sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
    }
    return Vec3Unit(sum);
}

int TriangleCount(const RwpHull* hull) {
    int triangles = 0;
    for (int f = 0; f < hull->numFaces; ++f) {
        const int corners = hull->faceStart[f + 1] - hull->faceStart[f];
        // A fan over n corners has n - 2 triangles. The geometry is allocated from this count, so
        // the builders below must skip the same faces and cut the same fans.
        if (corners >= 3) triangles += corners - 2;
    }
    return triangles;
}

// Texture coordinates of corner k of an n-gon: around the unit square's four sides.
RwTexCoords CornerUV(int k, int n) {
    // t runs from 0 up to just under 4: its whole part picks the side and the rest is the way
    // along it. A quad gets (0,0), (1,0), (1,1), (0,1); corner 1 of a triangle has t = 1.33 and
    // gets (1, 0.33).
    const float t = 4.0f * static_cast<float>(k) / static_cast<float>(n);
    const int side = static_cast<int>(t);
    const float f = t - static_cast<float>(side);
    switch (side) {
    case 0: return {f, 0.0f};
    case 1: return {1.0f, f};
    case 2: return {1.0f - f, 1.0f};
    default: return {0.0f, 1.0f - f};
    }
}

// Every triangle gets three vertices of its own, because corners shared between faces could not
// carry each face's normal. A box with six quads gives 12 triangles and 36 vertices.
RwGeometry* FlatGeometry(const RwpHull* hull, RwMaterial* material) {
    const int triangles = TriangleCount(hull);
    RwGeometry* geometry = RwGeometryCreate(triangles * 3, triangles, PROXY_GEOMETRY_FLAGS);
    if (!geometry) return nullptr;
    RwMorphTarget* target = &geometry->morphTarget[0];
    int vertex = 0, triangle = 0;
    for (int f = 0; f < hull->numFaces; ++f) {
        const int first = hull->faceStart[f], n = hull->faceStart[f + 1] - first;
        if (n < 3) continue;
        const RwV3d normal = FaceNormal(hull, f);
        for (int k = 1; k + 1 < n; ++k) {
            const int corners[3] = {0, k, k + 1};
            for (int c : corners) {
                target->verts[vertex] = HullVertex(hull, hull->faceIndices[first + c]);
                target->normals[vertex] = normal;
                geometry->texCoords[0][vertex] = CornerUV(c, n);
                ++vertex;
            }
            // The three corners were just written, so they are the last three vertices, in the
            // face's own winding.
            RwGeometryTriangleSetVertices(geometry, &geometry->triangles[triangle], static_cast<RwUInt16>(vertex - 3),
                                          static_cast<RwUInt16>(vertex - 2), static_cast<RwUInt16>(vertex - 1));
            RwGeometryTriangleSetMaterial(geometry, &geometry->triangles[triangle], material);
            ++triangle;
        }
    }
    return geometry;
}

// Vertices are shared between faces here, so the geometry keeps the hull's numbering and the face
// indices serve directly as triangle indices.
RwGeometry* SmoothGeometry(const RwpHull* hull, RwMaterial* material) {
    const int triangles = TriangleCount(hull);
    RwGeometry* geometry = RwGeometryCreate(hull->numVertices, triangles, PROXY_GEOMETRY_FLAGS);
    if (!geometry) return nullptr;
    RwMorphTarget* target = &geometry->morphTarget[0];
    RwV3d centre = {0.0f, 0.0f, 0.0f};
    for (int v = 0; v < hull->numVertices; ++v) {
        target->verts[v] = HullVertex(hull, v);
        target->normals[v] = {0.0f, 0.0f, 0.0f};
        centre = {centre.x + target->verts[v].x, centre.y + target->verts[v].y, centre.z + target->verts[v].z};
    }
    const float inv = 1.0f / static_cast<float>(hull->numVertices);
    centre = {centre.x * inv, centre.y * inv, centre.z * inv};
    int triangle = 0;
    for (int f = 0; f < hull->numFaces; ++f) {
        const int first = hull->faceStart[f], n = hull->faceStart[f + 1] - first;
        if (n < 3) continue;
        const RwV3d normal = FaceNormal(hull, f);
        for (int k = 0; k < n; ++k) {
            // The unit normals of all faces meeting at a vertex are added, each with equal weight
            // whatever its area; the last loop brings the sum back to unit length.
            RwV3d& sum = target->normals[hull->faceIndices[first + k]];
            sum = {sum.x + normal.x, sum.y + normal.y, sum.z + normal.z};
        }
        for (int k = 1; k + 1 < n; ++k) {
            RwGeometryTriangleSetVertices(geometry, &geometry->triangles[triangle],
                                          static_cast<RwUInt16>(hull->faceIndices[first]),
                                          static_cast<RwUInt16>(hull->faceIndices[first + k]),
                                          static_cast<RwUInt16>(hull->faceIndices[first + k + 1]));
            RwGeometryTriangleSetMaterial(geometry, &geometry->triangles[triangle], material);
            ++triangle;
        }
    }
    for (int v = 0; v < hull->numVertices; ++v) {
        target->normals[v] = Vec3Unit(target->normals[v]);
        // The texture coordinates depend only on the direction from the centre in x and y, and lie
        // on a circle of radius 0.5 around (0.5, 0.5). An offset of (3, 4) has planar 5 and gives
        // (0.8, 0.9). A vertex straight above or below the centre has no such direction and takes
        // the middle.
        const float dx = target->verts[v].x - centre.x, dy = target->verts[v].y - centre.y;
        const float planar = std::sqrt(dx * dx + dy * dy);
        geometry->texCoords[0][v] = planar > 0.0f
                                        ? RwTexCoords{dx / (2.0f * planar) + 0.5f, dy / (2.0f * planar) + 0.5f}
                                        : RwTexCoords{0.5f, 0.5f};
    }
    return geometry;
}

RwMaterial* ColourMaterialCB(RwMaterial* material, void* data) {
    material->color = *static_cast<const RwRGBA*>(data);
    material->surfaceProps.ambient = 1.0f;
    material->surfaceProps.specular = 1.0f;
    material->surfaceProps.diffuse = 0.5f;
    return material;
}

}  // namespace

const float (*VolumeDirections(int* count))[3] {
    // A count of zero marks the table as not yet built. The caller gets the shared table itself,
    // not a copy, and may pass null for count.
    if (g_DirectionCount == 0) BuildDirections();
    if (count) *count = g_DirectionCount;
    return g_Directions;
}

RwAtomic* CreateVolumeAtomic(const RwpVolume* volume, int32_t useTransform) {
    if (!volume) return nullptr;
    int count = 0;
    const float(*directions)[3] = VolumeDirections(&count);
    float margin = volume->radius * 1.0f;
    // A very thin capsule is thickened so that its samples do not collapse onto a line: a radius
    // of 0.001 is sampled with 0.005.
    if (volume->type == rwpVOLUMECAPSULE && margin < CAPSULE_MIN_MARGIN) margin = CAPSULE_MIN_MARGIN;
    std::vector<RwpV3d> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const RwpV3d d = {directions[i][0], directions[i][1], directions[i][2]};
        RwpV3d q;
        // One point that cannot be had gives up the whole atomic; nothing has been allocated by
        // hand yet, so there is nothing to release.
        if (!RwpVolumeTransformPoint(volume, &d, useTransform != 0, &q)) return nullptr;
        points[static_cast<size_t>(i)] = {q.x + margin * d.x, q.y + margin * d.y, q.z + margin * d.z};
    }
    RwpHull* hull = RwpHullBuild(points.data(), count);
    if (!hull) return nullptr;
    RwMaterial* material = RwMaterialCreate();
    RwGeometry* geometry = nullptr;
    // The choice looks at the volume's own radius, not at the margin, so a capsule of radius zero
    // is still shaded flat.
    if (material) geometry = volume->radius > 0.0f ? SmoothGeometry(hull, material) : FlatGeometry(hull, material);
    RwpHullRelease(hull);
    // This gives up only the local hold on the material. The triangles keep theirs, just as the
    // atomic keeps the geometry that is given up below. Both calls also clean up when a later step
    // failed.
    if (material) RwMaterialDestroy(material);
    if (!geometry) return nullptr;
    RwMorphTargetCalcBoundingSphere(&geometry->morphTarget[0], &geometry->morphTarget[0].boundingSphere);
    RwGeometryUnlock(geometry);
    RwAtomic* atomic = RwAtomicCreate();
    if (atomic) RwAtomicSetGeometry(atomic, geometry, 0);
    RwGeometryDestroy(geometry);
    return atomic;
}

RwAtomic* SetAtomicMaterialColor(RwAtomic* atomic, const RwRGBA* colour) {
    if (!atomic || !colour) return atomic;
    if (RwGeometry* geometry = RwAtomicGetGeometry(atomic)) {
        // The callback takes a pointer to non-const data, so it is handed a local copy instead of
        // the caller's colour.
        RwRGBA copy = *colour;
        RwGeometryForAllMaterials(geometry, ColourMaterialCB, &copy);
    }
    return atomic;
}
