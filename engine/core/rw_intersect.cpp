#include "engine/core/rw_intersect.h"

#include <cmath>

#include "engine/core/rw_v3d.h"

namespace {

inline float Axis(const RwV3d& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

inline uint32_t Outcode(const RwBBox* box, const RwV3d* v) {
    uint32_t code = 0;
    if (v->x > box->sup.x)
        code |= 1;
    else if (v->x < box->inf.x)
        code |= 2;
    if (v->y > box->sup.y)
        code |= 4;
    else if (v->y < box->inf.y)
        code |= 8;
    if (v->z > box->sup.z)
        code |= 16;
    else if (v->z < box->inf.z)
        code |= 32;
    return code;
}

// Does the line a + t d cross the face of the given outcode bit strictly inside the face?
// Each condition is multiplied through by d's component along the face's axis, so nothing
// is divided; a zero component never hits.
bool EdgeCrossesFace(const RwBBox* box, const RwV3d& a, const RwV3d& d, uint32_t bit) {
    int axis;
    float plane;
    switch (bit) {
    case 1: axis = 0, plane = box->sup.x; break;
    case 2: axis = 0, plane = box->inf.x; break;
    case 4: axis = 1, plane = box->sup.y; break;
    case 8: axis = 1, plane = box->inf.y; break;
    case 16: axis = 2, plane = box->sup.z; break;
    default: axis = 2, plane = box->inf.z; break;
    }
    const float den = Axis(d, axis);
    if (den == 0.0f) return false;
    const float num = plane - Axis(a, axis);
    for (int o = 0; o < 3; ++o) {
        if (o == axis) continue;
        // inf < a + (num / den) d < sup, times den.
        const float lo = (Axis(box->inf, o) - Axis(a, o)) * den;
        const float hi = (Axis(box->sup, o) - Axis(a, o)) * den;
        const float mid = num * Axis(d, o);
        if (den > 0.0f) {
            if (!(lo < mid && mid < hi)) return false;
        } else {
            if (!(hi < mid && mid < lo)) return false;
        }
    }
    return true;
}

inline bool SameSign(float a, float b) { return std::signbit(a) == std::signbit(b); }

}  // namespace

bool RwCollisionTestSphereTriangle(const RwSphere* sphere, const RwV3d* v0, const RwV3d* v1, const RwV3d* v2,
                                   RwV3d* outNormal, float* outDistance) {
    const RwV3d& c = sphere->center;
    const float r = sphere->radius;
    RwV3d d0, d1, d2;
    RwV3dSub(&d0, v0, &c);
    RwV3dSub(&d1, v1, &c);
    RwV3dSub(&d2, v2, &c);

    // Cheap rejection: all three vertices beyond the sphere on one side of one axis.
    for (int axis = 0; axis < 3; ++axis) {
        const float a = Axis(d0, axis), b = Axis(d1, axis), e = Axis(d2, axis);
        if (!std::signbit(a) && !std::signbit(b) && !std::signbit(e) && !std::signbit(a - r) && !std::signbit(b - r) &&
            !std::signbit(e - r))
            return false;
        if (std::signbit(a) && std::signbit(b) && std::signbit(e) && std::signbit(r + a) && std::signbit(r + b) &&
            std::signbit(r + e))
            return false;
    }

    RwV3d e1, e2, n;
    RwV3dSub(&e1, v1, v0);
    RwV3dSub(&e2, v2, v0);
    RwV3dCrossProduct(&n, &e1, &e2);
    *outNormal = n;
    const float nn = RwV3dDotProduct(&n, &n);
    if (nn <= 0.0f) return false;
    const float inv = RwInvSqrt(nn);
    n = RwV3d{n.x * inv, n.y * inv, n.z * inv};
    *outNormal = n;

    const float dist = RwV3dDotProduct(&n, &d0);
    if (dist < -r || dist > r) return false;
    *outDistance = -dist;

    const float r2 = r * r;
    const float s0 = RwV3dDotProduct(&d0, &d0), s1 = RwV3dDotProduct(&d1, &d1), s2 = RwV3dDotProduct(&d2, &d2);
    if (s0 <= r2 || s1 <= r2 || s2 <= r2) return true;

    // The centre's nearest vertex: reject when the centre lies behind both edges leaving it.
    if (s0 < s1 && s2 >= s0) {
        if (RwV3dDotProduct(&d1, &d0) > s0 && RwV3dDotProduct(&d2, &d0) > s0) return false;
    } else if (s0 >= s1 && s2 >= s1) {
        if (RwV3dDotProduct(&d1, &d0) > s1 && RwV3dDotProduct(&d2, &d1) > s1) return false;
    } else {
        if (RwV3dDotProduct(&d2, &d0) > s2 && RwV3dDotProduct(&d2, &d1) > s2) return false;
    }

    // Each edge: the centre's foot on the edge line; reject when the sphere misses the line
    // and the centre lies outside that edge.
    const RwV3d* edges[3][3] = {{&d0, &d1, &d2}, {&d1, &d2, &d0}, {&d2, &d0, &d1}};
    for (const auto& edge : edges) {
        const RwV3d& da = *edge[0];
        RwV3d e;
        RwV3dSub(&e, edge[1], &da);
        const float t = RwV3dDotProduct(&da, &e) / RwV3dDotProduct(&e, &e);
        const RwV3d p{da.x - t * e.x, da.y - t * e.y, da.z - t * e.z};
        const float pp = RwV3dDotProduct(&p, &p);
        if (pp > r2 && RwV3dDotProduct(&p, edge[2]) > pp) return false;
    }
    return true;
}

bool RwCollisionTestBBoxTriangle(const RwBBox* box, const RwV3d* v0, const RwV3d* v1, const RwV3d* v2) {
    const uint32_t c0 = Outcode(box, v0);
    if (c0 == 0) return true;
    const uint32_t c1 = Outcode(box, v1);
    if (c1 == 0) return true;
    const uint32_t c2 = Outcode(box, v2);
    if (c2 == 0) return true;
    if ((c0 & c1 & c2) != 0) return false;

    // Edges that do not lie wholly beyond one face: test the faces they cross.
    const RwV3d* ends[3][2] = {{v0, v1}, {v0, v2}, {v1, v2}};
    const uint32_t codes[3][2] = {{c0, c1}, {c0, c2}, {c1, c2}};
    for (int i = 0; i < 3; ++i) {
        if ((codes[i][0] & codes[i][1]) != 0) continue;
        const uint32_t cross = codes[i][0] ^ codes[i][1];
        const RwV3d& a = *ends[i][0];
        RwV3d d;
        RwV3dSub(&d, ends[i][1], &a);
        for (uint32_t bit = 1; bit <= 32; bit <<= 1) {
            if ((cross & bit) && EdgeCrossesFace(box, a, d, bit)) return true;
        }
    }

    // The box diagonal most nearly along the normal against the triangle.
    RwV3d e1, e2, n;
    RwV3dSub(&e1, v1, v0);
    RwV3dSub(&e2, v2, v0);
    RwV3dCrossProduct(&n, &e1, &e2);
    RwV3d s0, dir;
    s0.x = box->inf.x;
    dir.x = box->sup.x - box->inf.x;
    if (SameSign(n.y, n.x)) {
        s0.y = box->inf.y;
        dir.y = box->sup.y - box->inf.y;
    } else {
        s0.y = box->sup.y;
        dir.y = box->inf.y - box->sup.y;
    }
    if (SameSign(n.z, n.x)) {
        s0.z = box->inf.z;
        dir.z = box->sup.z - box->inf.z;
    } else {
        s0.z = box->sup.z;
        dir.z = box->inf.z - box->sup.z;
    }
    RwV3d s;
    RwV3dSub(&s, &s0, v0);
    const float den = -RwV3dDotProduct(&dir, &n);
    const float num = RwV3dDotProduct(&s, &n);
    if (den >= 0.0f) {
        if (!(0.0f < num && num < den)) return false;
    } else {
        if (!(den < num && num < 0.0f)) return false;
    }
    RwV3d c;
    RwV3dCrossProduct(&c, &s, &dir);
    const float u = RwV3dDotProduct(&c, &e2);
    const float w = -RwV3dDotProduct(&c, &e1);
    if (den >= 0.0f) return 0.0f < u && u < den && w > 0.0f && u + w < den;
    return u < 0.0f && u > den && w < 0.0f && u + w > den;
}

void RwCollTreeBoxQueryStart(RwCollTreeBoxQuery* q, const RwCollTree* tree, const RwBBox* box, const RwBBox* clipBox) {
    q->top = q->stack;
    const RwBBox& t = tree->bbox;
    const bool overlap = t.inf.x <= box->sup.x && box->inf.x <= t.sup.x && t.inf.y <= box->sup.y &&
                         box->inf.y <= t.sup.y && t.inf.z <= box->sup.z && box->inf.z <= t.sup.z;
    if (!overlap) return;
    q->tree = tree;
    q->box = *box;
    q->clipBox = *clipBox;
    q->root.type = 0;
    q->root.leafCount =
        tree->numNodes == 0 ? static_cast<uint8_t>(tree->numEntries & 0xFF) : static_cast<uint8_t>(rwCOLLTREEBRANCH);
    q->root.index = 0;
    q->root.bound = 0.0f;
    uint32_t flags = 0;
    if (t.inf.x < clipBox->inf.x) flags |= rwCOLLTREECLIPINFX;
    if (clipBox->sup.x < t.sup.x) flags |= rwCOLLTREECLIPSUPX;
    if (t.inf.y < clipBox->inf.y) flags |= rwCOLLTREECLIPINFY;
    if (clipBox->sup.y < t.sup.y) flags |= rwCOLLTREECLIPSUPY;
    if (t.inf.z < clipBox->inf.z) flags |= rwCOLLTREECLIPINFZ;
    if (clipBox->sup.z < t.sup.z) flags |= rwCOLLTREECLIPSUPZ;
    q->top->child = &q->root;
    q->top->clipFlags = flags;
    ++q->top;
}

namespace {

// The first entry of the leftmost leaf (right = false) or one past the last entry of the
// rightmost leaf (right = true) below a descriptor; false for a malformed tree.
bool SubtreeEdge(const RwCollTree* tree, const RwCollTreeChild* child, bool right, uint32_t* out) {
    for (uint32_t steps = 0; child->leafCount == rwCOLLTREEBRANCH; ++steps) {
        if (child->index >= tree->numNodes || steps > tree->numNodes) return false;
        const RwCollTreeNode& node = tree->nodes[child->index];
        child = right ? &node.right : &node.left;
    }
    *out = right ? static_cast<uint32_t>(child->index) + child->leafCount : child->index;
    return true;
}

}  // namespace

bool RwCollTreeBoxQueryNext(RwCollTreeBoxQuery* q, uint16_t* firstEntry, uint16_t* entryCount, uint32_t* clipFlags) {
    const RwCollTree* tree = q->tree;
    while (q->top > q->stack) {
        RwCollTreeBoxQueryEntry e = *--q->top;
        // A well-formed tree is descended in at most numNodes steps; more means a cycle.
        for (uint32_t steps = 0;; ++steps) {
            const RwCollTreeChild* child = e.child;
            if (child->leafCount != rwCOLLTREEBRANCH) {
                *firstEntry = child->index;
                *entryCount = child->leafCount;
                *clipFlags = e.clipFlags;
                return true;
            }
            // Wholly inside the clip box: hand out the subtree's whole run at once.
            if (e.clipFlags == 0) {
                uint32_t first = 0, end = 0;
                if (!SubtreeEdge(tree, child, false, &first) || !SubtreeEdge(tree, child, true, &end)) break;
                *firstEntry = static_cast<uint16_t>(first);
                *entryCount = static_cast<uint16_t>(end - first);
                *clipFlags = 0;
                return true;
            }
            if (child->index >= tree->numNodes || steps > tree->numNodes) break;  // malformed: drop it
            const RwCollTreeNode& node = tree->nodes[child->index];
            const int axis = (node.left.type >> 2) & 3;
            if (axis > 2) break;
            const uint32_t infBit = 1u << (2 * axis), supBit = 2u << (2 * axis);
            if (node.right.bound <= Axis(q->box.sup, axis)) {
                if (Axis(q->box.inf, axis) <= node.left.bound) {
                    // Both children: the left one waits on the stack. When the stack is full the
                    // whole branch goes out as one run, a superset that the caller clips.
                    if (q->top == q->stack + rwCOLLTREEQUERYSTACKSIZE) {
                        uint32_t first = 0, end = 0;
                        if (!SubtreeEdge(tree, child, false, &first) || !SubtreeEdge(tree, child, true, &end)) break;
                        *firstEntry = static_cast<uint16_t>(first);
                        *entryCount = static_cast<uint16_t>(end - first);
                        *clipFlags = e.clipFlags;
                        return true;
                    }
                    uint32_t leftFlags = e.clipFlags;
                    if (node.left.bound <= Axis(q->clipBox.sup, axis)) leftFlags &= ~supBit;
                    q->top->child = &node.left;
                    q->top->clipFlags = leftFlags;
                    ++q->top;
                    if (Axis(q->clipBox.inf, axis) <= node.right.bound) e.clipFlags &= ~infBit;
                }
                e.child = &node.right;
            } else {
                e.child = &node.left;
            }
        }
    }
    return false;
}
