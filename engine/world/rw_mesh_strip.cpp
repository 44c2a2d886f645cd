// The strip builder: each material's triangles become strips grown across shared edges,
// then the strips are joined into one strip per material with repeated indices.
// Adjacency is found through a hash of edges and strips are joined through a table of
// their first indices, so the build stays linear in the number of triangles.
#include <cstring>

#include "engine/core/rw_memory.h"
#include "engine/world/rw_mesh.h"
#include "engine/world/rw_model_local.h"
#include "engine/world/rw_world_error.h"

namespace {

// Tag passed with each allocation made here.
constexpr RwUInt32 kTempHint = 0x10502u;

// A growable array of 16-bit indices in engine memory; a failed growth sets failed and
// drops further appends.
struct IndexArray {
    RwUInt16* data = nullptr;
    RwUInt32 count = 0;
    RwUInt32 capacity = 0;
    bool failed = false;

    ~IndexArray() {
        if (data != nullptr) RwFree(data);
    }
    void Push(RwUInt16 v) {
        if (count == capacity && !Grow(count + 1)) return;
        data[count++] = v;
    }
    // Doubles the room from a first 16 elements, so 17 appends allocate 16 and then 32. On failure
    // data and capacity stay as they were, and the destructor still frees the old block.
    bool Grow(RwUInt32 wanted) {
        if (failed) return false;
        RwUInt32 capacity2 = capacity < 16 ? 16 : capacity * 2;
        if (capacity2 < wanted) capacity2 = wanted;
        auto* grown = static_cast<RwUInt16*>(RwRealloc(data, capacity2 * 2u, kTempHint | rwMEMHINTFLAGRESIZABLE));
        if (grown == nullptr) {
            failed = true;
            return false;
        }
        data = grown;
        capacity = capacity2;
        return true;
    }
    RwUInt16 Back(RwUInt32 fromEnd) const { return data[count - 1 - fromEnd]; }
};

// Engine-memory block freed when the scope ends.
template <class T>
struct TempBlock {
    T* p;
    // Asks for at least one element, so a null p does not come from n being 0. The elements are
    // not initialised.
    explicit TempBlock(size_t n) : p(static_cast<T*>(RwMalloc(sizeof(T) * (n ? n : 1), kTempHint))) {}
    ~TempBlock() {
        if (p != nullptr) RwFree(p);
    }
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
};

// An edge in the direction in which its first triangle winds it, from v0 to v1. hashNext links the
// edges of one hash slot and ends at -1.
struct Edge {
    RwUInt16 v0, v1;
    RwInt32 tri[2];  // first and second triangle, -1 when none
    RwInt32 hashNext;
};

// Adjacency and bucket state of one material's triangles.
struct StripState {
    RwUInt32 n;
    const RwUInt16 (*x)[3];
    // edge[t][k] is the edge from vertex k of triangle t to vertex (k + 1) % 3, so vertex (k + 2)
    // % 3 lies opposite it.
    RwInt32 (*edge)[3];
    RwUInt8* used;
    // How many edges of a triangle lead to a free neighbour, 0 to 3; it also names the bucket that
    // holds the triangle.
    RwUInt8* count;
    RwInt32* prev;
    RwInt32* next;
    RwInt32 bucket[4];
    Edge* edges;
    RwUInt32 covered;

    bool Free(RwInt32 t) const { return t >= 0 && !used[t]; }
    int FreeOn(RwInt32 e) const { return Free(edges[e].tri[0]) + Free(edges[e].tri[1]); }
    RwInt32 Other(RwInt32 e, RwInt32 t) const { return edges[e].tri[0] == t ? edges[e].tri[1] : edges[e].tri[0]; }

    void Push(RwInt32 t) {
        const int b = count[t];
        prev[t] = -1;
        next[t] = bucket[b];
        if (bucket[b] >= 0) prev[bucket[b]] = t;
        bucket[b] = t;
    }
    void Unlink(RwInt32 t) {
        if (prev[t] >= 0)
            next[prev[t]] = next[t];
        else
            bucket[count[t]] = next[t];
        if (next[t] >= 0) prev[next[t]] = prev[t];
    }
    // Takes t out of its bucket and moves each free neighbour one bucket down.
    void SetUsed(RwInt32 t) {
        used[t] = 1;
        ++covered;
        Unlink(t);
        for (int k = 0; k < 3; ++k) {
            const RwInt32 o = Other(edge[t][k], t);
            if (!Free(o)) continue;
            // Unlink finds the list head through the old count and Push through the new one, hence
            // this order. A neighbour that shares two edges with t comes up twice and loses two,
            // as it was counted twice.
            Unlink(o);
            if (count[o] > 0) --count[o];
            Push(o);
        }
    }

    // Grows strip across edge e (the strip's last two indices lie on e).
    void Extend(IndexArray& strip, RwInt32 e) {
        // Each pass uses up one free triangle N, so the loop ends. A failed strip stops before
        // Back is read, since it may hold fewer than two indices.
        for (;;) {
            const RwInt32 N = Free(edges[e].tri[0]) ? edges[e].tri[0] : Free(edges[e].tri[1]) ? edges[e].tri[1] : -1;
            if (N < 0 || strip.failed) return;
            SetUsed(N);
            int k = 0;
            while (k < 2 && edge[N][k] != e)
                ++k;
            const RwUInt16 last = strip.Back(0), secondLast = strip.Back(1);
            const RwUInt16 w = x[N][(k + 2) % 3];
            // p joins the last index to the new vertex w, so after w is pushed the last two
            // indices lie on p and the strip can go on across it.
            const RwInt32 p = x[N][(k + 1) % 3] == last ? edge[N][(k + 1) % 3] : edge[N][(k + 2) % 3];
            if (FreeOn(p) > 0) {
                strip.Push(w);
                e = p;
                continue;
            }
            RwInt32 alt = -1;
            for (int j = 0; j < 3 && alt < 0; ++j)
                if (edge[N][j] != e && edge[N][j] != p) alt = edge[N][j];
            // Turns the other way by repeating the second last index. With the strip 4 5 and w = 6
            // this gives 4 5 4 6: the triangle 4 5 4 has no area, and 5 4 6 stands at an odd
            // position, where winding flips, so it still faces as 4 5 6.
            if (alt >= 0 && FreeOn(alt) > 0 && (strip.count & 1) == 0) {
                strip.Push(secondLast);
                strip.Push(w);
                e = alt;
                continue;
            }
            strip.Push(w);
            return;
        }
    }
};

struct StripRef {
    RwUInt32 offset;
    RwUInt32 count;
};

// Generates the strips of n triangles into pool, recording each strip in refs in the order
// made. Answers false when memory ran out.
bool GenerateStrips(const RwUInt16 (*tris)[3], RwUInt32 n, IndexArray& pool, StripRef* refs, RwUInt32* numRefs) {
    // Finds the smallest power of two that is at least 16 and at least 2n: 100 triangles need 200,
    // so hashBits becomes 8 and the table has 256 slots.
    RwUInt32 hashBits = 4;
    while ((1u << hashBits) < n * 2)
        ++hashBits;
    const RwUInt32 hashSize = 1u << hashBits;
    TempBlock<RwInt32> edgeOf(n * 3), prev(n), next(n), hash(hashSize);
    TempBlock<RwUInt8> used(n), count(n);
    TempBlock<Edge> edges(n * 3);
    if (!edgeOf.p || !prev.p || !next.p || !hash.p || !used.p || !count.p || !edges.p) return false;
    std::memset(hash.p, 0xFF, sizeof(RwInt32) * hashSize);
    std::memset(used.p, 0, n);
    std::memset(count.p, 0, n);

    StripState s{
        n,       tris, reinterpret_cast<RwInt32(*)[3]>(edgeOf.p), used.p, count.p, prev.p, next.p, {-1, -1, -1, -1},
        edges.p, 0};
    RwInt32 numEdges = 0;
    // Fibonacci hashing of the edge's two indices.
    auto slot = [hashBits](RwUInt16 a, RwUInt16 b) {
        return (RwUInt32)((((RwUInt64)a << 16 | b) * 0x9E3779B97F4A7C15ull) >> (64 - hashBits));
    };
    // Only oppositely wound pairs become neighbours, and an edge joins at most two triangles;
    // the most recently made open edge is matched first.
    for (RwUInt32 t = 0; t < n; ++t) {
        for (int k = 0; k < 3; ++k) {
            const RwUInt16 a = tris[t][k], b = tris[t][(k + 1) % 3];
            RwInt32 found = -1;
            for (RwInt32 e = hash.p[slot(b, a)]; e >= 0; e = edges.p[e].hashNext) {
                const Edge& E = edges.p[e];
                // The neighbour must run the edge from b to a. The last test keeps a triangle such
                // as 3 4 3 from becoming its own neighbour, as its edges 3-4 and 4-3 are opposite.
                if (E.v0 == b && E.v1 == a && E.tri[1] < 0 && E.tri[0] != (RwInt32)t) {
                    found = e;
                    break;
                }
            }
            if (found >= 0) {
                edges.p[found].tri[1] = (RwInt32)t;
                ++count.p[t];
                ++count.p[edges.p[found].tri[0]];
            } else {
                found = numEdges++;
                Edge& E = edges.p[found];
                E = {a, b, {(RwInt32)t, -1}, hash.p[slot(a, b)]};
                hash.p[slot(a, b)] = found;
            }
            s.edge[t][k] = found;
        }
    }
    // Only now are the counts final; filing a triangle earlier could leave it in a bucket that no
    // longer matches its count.
    for (RwUInt32 t = 0; t < n; ++t)
        s.Push((RwInt32)t);

    IndexArray forward, backward;
    *numRefs = 0;
    while (s.covered < n) {
        StripRef& ref = refs[(*numRefs)++];
        ref.offset = pool.count;
        if (s.bucket[0] >= 0) {
            const RwInt32 T = s.bucket[0];
            for (int k = 0; k < 3; ++k)
                pool.Push(tris[T][k]);
            s.SetUsed(T);
        } else {
            // Starts at a triangle with the fewest free neighbours. Some triangle is still free
            // and bucket 0 is empty, so the search stops by bucket 3.
            int b = 1;
            while (s.bucket[b] < 0)
                ++b;
            const RwInt32 T = s.bucket[b];
            // T is still free itself, so each value is 1, or 2 when a free neighbour lies across.
            // st is chosen so that edges st and st + 1 both have one, or else so that the only one
            // lies on st + 1, where the strip grows first. With 1, 1, 2 st is 1 and the strip
            // grows across edge 2.
            const int c0 = s.FreeOn(s.edge[T][0]), c1 = s.FreeOn(s.edge[T][1]), c2 = s.FreeOn(s.edge[T][2]);
            int st;
            if (c2 == 2 && c1 == 2)
                st = 1;
            else if (c0 == 2 && c2 == 2)
                st = 2;
            else if (c1 == 2 && c0 == 2)
                st = 0;
            else if (c1 < c0)
                st = c2 < c0 ? 2 : 1;
            else
                st = c1 <= c2 ? 1 : 0;
            forward.count = 0;
            for (int k = 0; k < 3; ++k)
                forward.Push(tris[T][(st + k) % 3]);
            // T has to be used before growing, or Extend could take it again across the same edge.
            s.SetUsed(T);
            s.Extend(forward, s.edge[T][(st + 1) % 3]);
            const RwInt32 back = s.edge[T][st];
            // Asked only now, because the forward growth may have used up that neighbour.
            if (s.FreeOn(back) > 0) {
                backward.count = 0;
                backward.Push(tris[T][(st + 1) % 3]);
                backward.Push(tris[T][st]);
                s.Extend(backward, back);
                // An even number of indices must come before the forward part to keep its winding.
                // With forward 4 5 7 and backward 5 4 6, repeating the 4 gives 4 6 4 5 7, where 4
                // 5 7 starts at position 2.
                if (backward.count & 1) backward.Push(backward.Back(1));
                // Goes in front in reverse order; the first two entries are left out because
                // forward begins with the same edge.
                for (RwUInt32 i = backward.count; i-- > 2;)
                    pool.Push(backward.data[i]);
            }
            for (RwUInt32 i = 0; i < forward.count; ++i)
                pool.Push(forward.data[i]);
        }
        ref.count = pool.count - ref.offset;
        if (forward.failed || backward.failed || pool.failed) return false;
    }
    return !pool.failed;
}

// Joins the strips (refs in the order made; the list runs newest first) into out.
bool JoinStrips(const IndexArray& pool, const StripRef* refs, RwUInt32 m, RwInt32* firstHead, IndexArray& out) {
    TempBlock<RwInt32> sameNext(m);
    TempBlock<RwUInt8> dead(m);
    if (!sameNext.p || !dead.p) return false;
    // List position i holds strip m - 1 - i.
    auto strip = [&](RwUInt32 i) -> const StripRef& { return refs[m - 1 - i]; };
    auto first = [&](RwUInt32 i) { return pool.data[strip(i).offset]; };
    std::memset(dead.p, 0, m);
    // Position 0 opens the result and stays out of the table. Filling downwards leaves the lowest
    // position, the newest strip, at the head of each chain.
    for (RwUInt32 i = m; i-- > 1;) {
        sameNext.p[i] = firstHead[first(i)];
        firstHead[first(i)] = (RwInt32)i;
    }
    const RwUInt32 start = out.count;
    for (RwUInt32 k = 0; k < strip(0).count; ++k)
        out.Push(pool.data[strip(0).offset + k]);
    RwUInt32 head = 1;
    auto firstWith = [&](RwUInt16 v) {
        RwInt32 i = firstHead[v];
        while (i >= 0 && dead.p[i])
            i = sameNext.p[i];
        firstHead[v] = i;
        return i;
    };
    for (RwUInt32 joined = 1; joined < m && !out.failed; ++joined) {
        // Every strip must start at an even distance from start to keep its winding. After 1 2 3,
        // a strip 3 4 5 gets one extra 3 and starts at 4, a strip 2 5 6 gets one extra 2, and 7 8
        // 9 gets 3 7 7 and starts at 6. The repeated indices make triangles without area.
        const RwUInt32 L = out.count - start;
        const bool odd = (L & 1) != 0;
        RwInt32 S = firstWith(out.Back(0));
        if (S >= 0) {
            if (odd) out.Push(first(S));
        } else if ((S = firstWith(out.Back(1))) >= 0) {
            out.Push(first(S));
            if (!odd) out.Push(first(S));
        } else {
            while (dead.p[head])
                ++head;
            S = (RwInt32)head;
            out.Push(out.Back(0));
            out.Push(first(S));
            if (odd) out.Push(first(S));
        }
        for (RwUInt32 k = 0; k < strip(S).count; ++k)
            out.Push(pool.data[strip(S).offset + k]);
        dead.p[S] = 1;
    }
    // Leave the first-index table clear for the next material.
    for (RwUInt32 i = 1; i < m; ++i)
        firstHead[first(i)] = -1;
    return !out.failed;
}

}  // namespace

RwMeshHeader* RwMeshBuildStrips(RwMeshBuild* build) {
    const RwUInt32 numTriangles = build->numTriangles;
    TempBlock<RwUInt32> order(numTriangles);
    if (order.p == nullptr) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    const RwUInt32 runs = rwMeshBuildSort(build, order.p);
    if (runs == 0 || runs > 0xFFFF) {
        if (runs > 0xFFFF) rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    TempBlock<RwUInt16[3]> tris(numTriangles);
    TempBlock<StripRef> refs(numTriangles);
    TempBlock<RwUInt32> runEnd(runs);
    TempBlock<RwMaterial*> runMaterial(runs);
    // One entry for each possible 16-bit vertex index, shared by all materials; JoinStrips puts it
    // back to -1 after each.
    TempBlock<RwInt32> firstHead(0x10000);
    if (!tris.p || !refs.p || !runEnd.p || !runMaterial.p || !firstHead.p) {
        rwWorldRaise(rwERRORNOMEMORY);
        return nullptr;
    }
    std::memset(firstHead.p, 0xFF, sizeof(RwInt32) * 0x10000);
    IndexArray out;
    RwUInt32 run = 0;
    for (RwUInt32 i = 0; i < numTriangles;) {
        RwMaterial* material = build->triangles[order.p[i]].material;
        RwUInt32 n = 0;
        while (i + n < numTriangles && build->triangles[order.p[i + n]].material == material) {
            std::memcpy(tris.p[n], build->triangles[order.p[i + n]].vertIndex, sizeof(RwUInt16[3]));
            ++n;
        }
        IndexArray pool;
        RwUInt32 numRefs = 0;
        if (!GenerateStrips(tris.p, n, pool, refs.p, &numRefs) ||
            !JoinStrips(pool, refs.p, numRefs, firstHead.p, out)) {
            rwWorldRaise(rwERRORNOMEMORY);
            return nullptr;
        }
        runMaterial.p[run] = material;
        runEnd.p[run++] = out.count;
        i += n;
    }
    RwMeshHeader* header = rwMeshHeaderAllocate(rwMESHHEADERTRISTRIP, runs, out.count);
    if (header == nullptr) return nullptr;
    RwMesh* meshes = RwMeshHeaderGetMeshes(header);
    RwUInt16* next = reinterpret_cast<RwUInt16*>(meshes + runs);
    // The ends are running totals: with ends 10 and 16 the meshes get 10 and 6 indices.
    for (RwUInt32 r = 0, begin = 0; r < runs; begin = runEnd.p[r++]) {
        meshes[r].indices = next;
        meshes[r].numIndices = runEnd.p[r] - begin;
        meshes[r].material = runMaterial.p[r];
        std::memcpy(next, out.data + begin, sizeof(RwUInt16) * meshes[r].numIndices);
        next += meshes[r].numIndices;
    }
    return header;
}
