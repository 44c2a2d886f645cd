// Convex hulls through qhull. Coplanar facets are merged, so faces come out as polygons.
extern "C" {
#include <libqhull_r/qhull_ra.h>
}

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/physics/rwp_hull.h"

// Turns a point cloud into a closed polygon mesh by handing the points to qhull as one flat
// coordinate array. When qhull succeeds, its linked lists of vertices and facets are copied into
// arrays that the returned hull owns, and interior points drop out. When it fails, as for points
// in one plane, the result is null. RwpHullRelease gives back what a successful build allocated.
RwpHull* RwpHullBuild(const RwpV3d* points, int32_t count) {
    if (!points || count < 4) return nullptr;
    std::vector<coordT> coords;
    coords.reserve(size_t(count) * 3);
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return nullptr;
        coords.insert(coords.end(), {points[i].x, points[i].y, points[i].z});
    }
    qhT qhData;
    qhT* qh = &qhData;
    QHULL_LIB_CHECK
    qh_zero(qh, nullptr);
    FILE* errors = std::fopen("/dev/null", "w");
    char options[] = "qhull";
    RwpHull* hull = nullptr;
    if (qh_new_qhull(qh, 3, count, coords.data(), False, options, nullptr, errors) == 0) {
        hull = new RwpHull{};
        // Vertices that qhull discards while building leave gaps in the ids, so faces are
        // renumbered to positions in the packed array.
        std::map<int, int32_t> index;  // qhull vertex id -> our vertex
        std::vector<RwpV3d> vertices;
        std::vector<int32_t> starts{0}, indices;
        vertexT* vertex;
        FORALLvertices {
            index[int(vertex->id)] = int32_t(vertices.size());
            vertices.push_back(RwpV3d{float(vertex->point[0]), float(vertex->point[1]), float(vertex->point[2])});
        }
        facetT* facet;
        FORALLfacets {
            setT* ordered = qh_facet3vertex(qh, facet);
            vertexT** vertexp;
            FOREACHvertex_(ordered) indices.push_back(index[int(vertex->id)]);
            qh_settempfree(qh, &ordered);
            starts.push_back(int32_t(indices.size()));
        }
        hull->numVertices = int32_t(vertices.size());
        hull->vertices = new RwpV3d[vertices.size()];
        std::copy(vertices.begin(), vertices.end(), hull->vertices);
        // starts opens with 0 and gains one end offset per face: a cube gives 0, 4, 8 and so on to
        // 24, seven entries for six faces.
        hull->numFaces = int32_t(starts.size()) - 1;
        hull->faceStart = new int32_t[starts.size()];
        std::copy(starts.begin(), starts.end(), hull->faceStart);
        hull->faceIndices = new int32_t[indices.size() ? indices.size() : 1];
        std::copy(indices.begin(), indices.end(), hull->faceIndices);
    }
    // Needed after a failed build too: qhull's long blocks go first, then qh_memfreeshort drops
    // its short-block memory.
    qh_freeqhull(qh, !qh_ALL);
    int longLeft, shortLeft;
    qh_memfreeshort(qh, &longLeft, &shortLeft);
    if (errors) std::fclose(errors);
    return hull;
}

void RwpHullRelease(RwpHull* hull) {
    if (!hull) return;
    delete[] hull->vertices;
    delete[] hull->faceStart;
    delete[] hull->faceIndices;
    delete hull;
}
