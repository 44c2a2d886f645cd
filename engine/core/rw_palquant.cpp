/*
 * Colours are gathered as weighted sums in the leaves of a tree, and those sums are then turned
 * into palette entries. RwPalQuantInit must come first, then RwPalQuantAddImage once per image,
 * one RwPalQuantResolvePalette, and RwPalQuantMatchImage, which walks the same tree to read the
 * indices that resolving stored. If the leaves fit the palette they each get an entry; otherwise
 * boxes of leaf cells are cut in two until the palette is full or no cut helps. The depth and the
 * spread table are shared by all quantisers, so the depth must stay fixed from RwPalQuantInit
 * until the tree is freed.
 */
#include "engine/core/rw_palquant.h"

#include <cmath>
#include <cstring>

#include "engine/core/rw_freelist.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_rgba.h"

namespace {

// Red and blue are scaled relative to green, whose weight is 1, so errors in them count for less;
// StatsToColor divides the scale out again.
constexpr RwReal kRedWeight = 0.50936967f;   // 0.299 / 0.587
constexpr RwReal kBlueWeight = 0.19420783f;  // 0.114 / 0.587
// 1/255, which maps a channel byte to the range 0 to 1.
constexpr RwReal kUnit = 0.003921569f;

// Bits kept per channel, and also the number of tree levels below the root. At 6 each axis has 64
// leaf cells, each 4 byte values wide.
RwUInt32 g_depth = 6;
RwUInt32 g_spread[256];

void Clear(RwPalQuantStats* s) { std::memset(s, 0, sizeof(*s)); }

// The squared distance of two statistics' means.
RwReal MeanDistance(const RwPalQuantStats& a, const RwPalQuantStats& b) {
    // Both weights must be non-zero; MergeStats and FindCut test this before calling.
    const RwReal dr = a.r / a.weight - b.r / b.weight;
    const RwReal dg = a.g / a.weight - b.g / b.weight;
    const RwReal db = a.b / a.weight - b.b / b.weight;
    const RwReal da = a.a / a.weight - b.a / b.weight;
    return dr * dr + dg * dg + db * db + da * da;
}

// The merged error is both errors plus the spread between the two means, d / (1/wa + 1/wb). With
// weights 1 and 3 and a squared distance of 4 that adds 4 / (4/3) = 3. The result is built in a
// local because callers pass the same object as into and a.
void MergeStats(RwPalQuantStats* into, const RwPalQuantStats& a, const RwPalQuantStats& b) {
    RwPalQuantStats out;
    Clear(&out);
    out.weight = a.weight + b.weight;
    out.r = a.r + b.r;
    out.g = a.g + b.g;
    out.b = a.b + b.b;
    out.a = a.a + b.a;
    if (a.weight > 0 && b.weight > 0)
        out.squared = a.squared + b.squared + MeanDistance(a, b) / (1.0f / a.weight + 1.0f / b.weight);
    else
        out.squared = a.squared + b.squared;
    out.index = into->index;
    *into = out;
}

RwPalQuantNode* NewNode(RwPalQuant* quant) {
    auto* node = static_cast<RwPalQuantNode*>(RwFreeListAlloc(quant->nodes, 0x30411));
    if (node) std::memset(node, 0, sizeof(*node));
    return node;
}

// Interleaves the channels into one nibble per level, the topmost kept bits in the lowest nibble,
// with red as bit 3 and alpha as bit 0. At depth 6 a red of 128 becomes 32, whose top bit gives
// child 8 at the root.
RwUInt32 PathWord(const RwUInt8* c) {
    const RwUInt32 shift = 8 - g_depth;
    return (g_spread[c[0] >> shift] << 3) | (g_spread[c[1] >> shift] << 2) | (g_spread[c[2] >> shift] << 1) |
           g_spread[c[3] >> shift];
}

// The leaf of a colour, created on the way down; null when out of nodes.
RwPalQuantNode* GetLeaf(RwPalQuant* quant, const RwUInt8* c) {
    RwUInt32 path = PathWord(c);
    RwPalQuantNode* node = quant->root;
    for (RwUInt32 level = 0; node && level < g_depth; ++level, path >>= 4) {
        // A reference to the parent's slot, so storing the new node also links it. If allocation
        // fails the slot stays null and the loop ends.
        RwPalQuantNode*& next = node->child[path & 15];
        if (next == nullptr) next = NewNode(quant);
        node = next;
    }
    return node;
}

void AddColor(RwPalQuant* quant, const RwUInt8* c, RwReal w) {
    RwPalQuantNode* leaf = GetLeaf(quant, c);
    if (leaf == nullptr) return;
    // Only the offset inside the leaf cell is summed; Accumulate adds the cell's origin later. At
    // depth 6 a value of 130 adds 2, and its cell starts at 128.
    const RwUInt32 cellMask = (1u << (8 - g_depth)) - 1;
    const RwReal r = (RwReal)(c[0] & cellMask) * kUnit * kRedWeight;
    const RwReal g = (RwReal)(c[1] & cellMask) * kUnit;
    const RwReal b = (RwReal)(c[2] & cellMask) * kUnit * kBlueWeight;
    const RwReal a = (RwReal)(c[3] & cellMask) * kUnit;
    RwPalQuantStats& s = leaf->stats;
    s.weight += w;
    s.r += w * r;
    s.g += w * g;
    s.b += w * b;
    s.a += w * a;
    s.squared += w * (r * r + g * g + b * b + a * a);
}

// The level alone decides, so callers must pass the node's true level.
bool IsLeaf(const RwPalQuantNode* node, RwUInt32 level) { return level == g_depth; }

// Visits the children of an inner node at the given level with the origin and edge
// length of their cells.
template <typename Visit>
void ForChildren(RwPalQuantNode* node, RwUInt32 level, const RwUInt32 origin[4], Visit visit) {
    // Child cells are half the parent's edge: at depth 6, 32 below the root and 1 at level 5. The
    // level must be below g_depth or the shift count wraps.
    const RwUInt32 half = 1u << (g_depth - 1 - level);
    for (RwUInt32 i = 0; i < 16; ++i) {
        RwPalQuantNode* child = node->child[i];
        if (child == nullptr) continue;
        const RwUInt32 childOrigin[4] = {origin[0] + ((i >> 3) & 1) * half, origin[1] + ((i >> 2) & 1) * half,
                                         origin[2] + ((i >> 1) & 1) * half, origin[3] + (i & 1) * half};
        visit(child, childOrigin, half);
    }
}

// Post-order: leaves turn their sums absolute and their squares into an error;
// inner nodes become the merge of their children.
void Accumulate(RwPalQuantNode* node, RwUInt32 level, const RwUInt32 origin[4]) {
    // Must run once per tree: a second pass would add the origins again and read the errors as
    // sums of squares.
    RwPalQuantStats& s = node->stats;
    if (IsLeaf(node, level)) {
        // Sum of squares less the squared sum over the weight. Values 0 and 2 with weight 1 give 4
        // - 4/2 = 2, the squared error around their mean of 1.
        RwReal error = s.weight > 0 ? s.squared - (s.r * s.r + s.g * s.g + s.b * s.b + s.a * s.a) / s.weight : 0;
        // Rounding can leave a tiny negative, and the negated test also turns a NaN into 0.
        if (!(error >= 0)) error = 0;
        s.squared = error;
        const RwUInt32 shift = 8 - g_depth;
        // Moving the sums by the origin leaves the error unchanged, but the error has to be
        // computed first, while sums and squares are still relative to the same point.
        s.r += s.weight * (RwReal)(origin[0] << shift) * kUnit * kRedWeight;
        s.g += s.weight * (RwReal)(origin[1] << shift) * kUnit;
        s.b += s.weight * (RwReal)(origin[2] << shift) * kUnit * kBlueWeight;
        s.a += s.weight * (RwReal)(origin[3] << shift) * kUnit;
        return;
    }
    const RwUInt8 index = s.index;
    Clear(&s);
    s.index = index;
    ForChildren(node, level, origin, [&](RwPalQuantNode* child, const RwUInt32* o, RwUInt32) {
        Accumulate(child, level + 1, o);
        MergeStats(&s, s, child->stats);
    });
}

RwInt32 CountLeaves(const RwPalQuantNode* node, RwUInt32 level) {
    if (IsLeaf(node, level)) return 1;
    RwInt32 n = 0;
    for (const RwPalQuantNode* child : node->child)
        if (child) n += CountLeaves(child, level + 1);
    return n;
}

RwRGBA StatsToColor(const RwPalQuantStats& s) {
    auto channel = [](RwReal v) -> RwUInt8 {
        const RwInt32 i = (RwInt32)v;
        return (RwUInt8)(i > 255 ? 255 : i < 0 ? 0 : i);
    };
    RwRGBA c = {0, 0, 0, 0};
    if (s.weight <= 0) return c;
    c.red = channel(s.r / s.weight * 1.9632107f * 255.99f);
    c.green = channel(s.g / s.weight * 255.99f);
    c.blue = channel(s.b / s.weight * 5.1491227f * 255.99f);
    c.alpha = channel(s.a / s.weight * 255.99f);
    return c;
}

// The palette must have room for all leaves, and the indices must fit a byte; the caller checks
// the leaf count first.
void AssignLeafIndices(RwPalQuantNode* node, RwUInt32 level, RwRGBA* palette, RwInt32* next) {
    if (IsLeaf(node, level)) {
        node->stats.index = (RwUInt8)*next;
        palette[*next] = StatsToColor(node->stats);
        ++*next;
        return;
    }
    for (RwPalQuantNode* child : node->child)
        if (child) AssignLeafIndices(child, level + 1, palette, next);
}

// Cell extent of a node: origin and size in leaf-cell units on every axis.
bool Inside(const RwUInt32 origin[4], RwUInt32 size, const RwPalQuantBox& box) {
    // Box maxima are exclusive, so a cell from 0 to 32 is inside a box from 0 to 32 but does not
    // overlap one from 32 to 64.
    for (int k = 0; k < 4; ++k)
        if (origin[k] < box.min[k] || origin[k] + size > box.max[k]) return false;
    return true;
}
bool Overlaps(const RwUInt32 origin[4], RwUInt32 size, const RwPalQuantBox& box) {
    for (int k = 0; k < 4; ++k)
        if (origin[k] + size <= box.min[k] || origin[k] >= box.max[k]) return false;
    return true;
}

void SumBox(RwPalQuantNode* node, RwUInt32 level, const RwUInt32 origin[4], const RwPalQuantBox& box,
            RwPalQuantStats* out) {
    const RwUInt32 size = 1u << (g_depth - level);
    // A node wholly inside is added without visiting its children, which works only once
    // Accumulate has filled the inner nodes.
    if (Inside(origin, size, box)) {
        MergeStats(out, *out, node->stats);
        return;
    }
    // Box edges lie on whole leaf cells, so a leaf that is not inside is entirely outside.
    if (IsLeaf(node, level) || !Overlaps(origin, size, box)) return;
    ForChildren(node, level, origin,
                [&](RwPalQuantNode* child, const RwUInt32* o, RwUInt32) { SumBox(child, level + 1, o, box, out); });
}

RwPalQuantStats BoxStats(RwPalQuant* quant, const RwPalQuantBox& box) {
    RwPalQuantStats s;
    Clear(&s);
    const RwUInt32 origin[4] = {0, 0, 0, 0};
    SumBox(quant->root, 0, origin, box, &s);
    return s;
}

// Bisects the axis instead of trying each plane. It returns the box's own error and leaves *cut
// alone when no cut lowers it.
RwReal FindCut(RwPalQuant* quant, const RwPalQuantBox& box, int axis, RwUInt32* cut, const RwPalQuantStats& boxStats) {
    RwReal best = boxStats.squared;
    RwUInt32 lo = box.min[axis], hi = box.max[axis];
    while (hi - lo > 1) {
        // Strictly between lo and hi, so a cut found here leaves at least one cell on each side.
        const RwUInt32 mid = lo + (hi - lo) / 2;
        RwPalQuantBox lowerBox = box;
        lowerBox.max[axis] = mid;
        const RwPalQuantStats lower = BoxStats(quant, lowerBox);
        RwPalQuantStats upper;
        Clear(&upper);
        upper.weight = boxStats.weight - lower.weight;
        upper.r = boxStats.r - lower.r;
        upper.g = boxStats.g - lower.g;
        upper.b = boxStats.b - lower.b;
        upper.a = boxStats.a - lower.a;
        // An empty side makes the cut useless and would divide by zero, so the search moves
        // towards the colours.
        if (lower.weight <= 0) {
            lo = mid;
            continue;
        }
        if (upper.weight <= 0) {
            hi = mid;
            continue;
        }
        const RwReal between = MeanDistance(lower, upper) / (1.0f / lower.weight + 1.0f / upper.weight);
        // MergeStats solved for the upper half, saving a second tree walk. With a box error of 10,
        // a lower error of 2 and 5 between the means, the upper error is 3 and the total 5.
        upper.squared = boxStats.squared - lower.squared - between;
        const RwReal total = lower.squared + upper.squared;
        if (total < best) {
            best = total;
            *cut = mid;
        }
        // Move the cut into the half with the larger error.
        if (lower.squared < upper.squared)
            lo = mid;
        else
            hi = mid;
    }
    return best;
}

void AssignBoxIndex(RwPalQuantNode* node, RwUInt32 level, const RwUInt32 origin[4], const RwPalQuantBox& box,
                    RwUInt8 index) {
    const RwUInt32 size = 1u << (g_depth - level);
    // Overlap is enough here, since a leaf that overlaps a whole-cell box lies fully in it. The
    // boxes are disjoint, so no leaf is indexed twice.
    if (!Overlaps(origin, size, box)) return;
    if (IsLeaf(node, level)) {
        node->stats.index = index;
        return;
    }
    ForChildren(node, level, origin, [&](RwPalQuantNode* child, const RwUInt32* o, RwUInt32) {
        AssignBoxIndex(child, level + 1, o, box, index);
    });
}

void FreeTree(RwPalQuant* quant, RwPalQuantNode* node) {
    // Children go first because their pointers live in the node being freed.
    for (RwPalQuantNode* child : node->child)
        if (child) FreeTree(quant, child);
    RwFreeListFree(quant->nodes, node);
}

template <typename Pixel>
void ForPixels(const RwImage* image, Pixel pixel) {
    // Other depths are skipped silently: nothing is added or matched.
    if (image->depth != 4 && image->depth != 8 && image->depth != 32) return;
    for (RwInt32 y = 0; y < image->height; ++y) {
        const RwUInt8* row = image->cpPixels + (size_t)y * image->stride;
        for (RwInt32 x = 0; x < image->width; ++x) {
            // Depth 4 still uses one byte per pixel, with the low four bits as the palette index.
            const RwUInt8* c =
                image->depth == 32 ? row + 4 * x : image->palette + 4 * (row[x] & ((1 << image->depth) - 1));
            pixel(x, y, c);
        }
    }
}

}  // namespace

// The limit of 8 keeps the shift 8 - g_depth from wrapping and the cell count within g_spread.
void RwPalQuantSetMaxDepth(RwUInt8 depth) { g_depth = depth > 8 ? 8 : depth; }

RwBool RwPalQuantInit(RwPalQuant* quant) {
    const RwUInt32 cells = 1u << g_depth;
    for (RwUInt32 v = 0; v < cells; ++v) {
        RwUInt32 word = 0;
        // Bit i goes to nibble g_depth - 1 - i. At depth 6, value 32 becomes bit 0 and value 1
        // becomes bit 20.
        for (RwUInt32 i = 0; i < g_depth; ++i)
            if (v & (1u << i)) word |= 1u << (4 * (g_depth - 1 - i));
        g_spread[v] = word;
    }
    quant->nodes = RwFreeListCreate(sizeof(RwPalQuantNode), 1024, 4, 0x30411);
    quant->root = quant->nodes ? NewNode(quant) : nullptr;
    return quant->root != nullptr;
}

void RwPalQuantAddImage(RwPalQuant* quant, const RwImage* image, RwReal weight) {
    ForPixels(image, [&](RwInt32, RwInt32, const RwUInt8* c) { AddColor(quant, c, weight); });
}

RwInt32 RwPalQuantResolvePalette(RwRGBA* palette, RwInt32 colourCount, RwPalQuant* quant) {
    const RwUInt32 zero[4] = {0, 0, 0, 0};
    Accumulate(quant->root, 0, zero);
    std::memset(palette, 0, sizeof(RwRGBA) * (size_t)colourCount);
    const RwInt32 leaves = CountLeaves(quant->root, 0);
    // Each occupied cell can have its own entry, so no boxes are needed.
    if (leaves <= colourCount) {
        RwInt32 next = 0;
        AssignLeafIndices(quant->root, 0, palette, &next);
        return leaves;
    }
    const RwUInt32 cells = 1u << g_depth;
    RwInt32 boxCount = 1;
    for (int k = 0; k < 4; ++k) {
        quant->boxes[0].min[k] = 0;
        quant->boxes[0].max[k] = cells;
    }
    quant->boxStats[0] = BoxStats(quant, quant->boxes[0]);
    quant->scores[0] = quant->boxStats[0].squared;
    while (boxCount < colourCount) {
        // Split the box with the largest error next; a score of 0 means it is finished.
        RwInt32 pick = -1;
        for (RwInt32 i = 0; i < boxCount; ++i)
            if (quant->scores[i] > 0 && (pick < 0 || quant->scores[i] > quant->scores[pick])) pick = i;
        if (pick < 0) break;
        RwPalQuantBox& box = quant->boxes[pick];
        RwReal bestError = 0;
        int bestAxis = -1;
        RwUInt32 bestCut = 0;
        for (int axis = 0; axis < 4; ++axis) {
            // A cut still equal to the minimum afterwards means that no useful cut was found on
            // this axis.
            RwUInt32 cut = box.min[axis];
            const RwReal error = FindCut(quant, box, axis, &cut, quant->boxStats[pick]);
            if (bestAxis < 0 || error < bestError) {
                bestError = error;
                bestAxis = axis;
                bestCut = cut;
            }
        }
        if (bestError < quant->boxStats[pick].squared && bestCut > box.min[bestAxis] && bestCut < box.max[bestAxis]) {
            RwPalQuantBox& split = quant->boxes[boxCount];
            // Copy before narrowing: the upper part takes the new place and the lower part keeps
            // the old one.
            split = box;
            split.min[bestAxis] = bestCut;
            box.max[bestAxis] = bestCut;
            quant->boxStats[pick] = BoxStats(quant, box);
            quant->scores[pick] = quant->boxStats[pick].squared;
            quant->boxStats[boxCount] = BoxStats(quant, split);
            quant->scores[boxCount] = quant->boxStats[boxCount].squared;
            ++boxCount;
        } else {
            // Retires a box that no cut improves; otherwise it would be picked again forever.
            quant->scores[pick] = 0;
        }
    }
    const RwUInt32 origin[4] = {0, 0, 0, 0};
    // Indices are bytes and there are 256 boxes, so colourCount must not exceed 256. Entries
    // beyond boxCount stay zero, though colourCount is still returned.
    for (RwInt32 i = 0; i < colourCount && i < boxCount; ++i) {
        AssignBoxIndex(quant->root, 0, origin, quant->boxes[i], (RwUInt8)i);
        palette[i] = StatsToColor(quant->boxStats[i]);
    }
    return colourCount;
}

void RwPalQuantMatchImage(RwUInt8* pixels, RwUInt32 stride, RwPalQuant* quant, const RwImage* source) {
    ForPixels(source, [&](RwInt32 x, RwInt32 y, const RwUInt8* c) {
        // A colour that was never added gets a fresh zeroed leaf and so index 0, the same as when
        // nodes run out.
        RwPalQuantNode* leaf = GetLeaf(quant, c);
        pixels[(size_t)y * stride + x] = leaf ? leaf->stats.index : 0;
    });
}

void RwPalQuantTerm(RwPalQuant* quant) {
    // The nodes go back to their free list before it is destroyed.
    if (quant->root) FreeTree(quant, quant->root);
    quant->root = nullptr;
    if (quant->nodes) RwFreeListDestroy(quant->nodes);
    quant->nodes = nullptr;
}
