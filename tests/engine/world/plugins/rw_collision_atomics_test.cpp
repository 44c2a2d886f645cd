// World atomic queries: lines, points, spheres, boxes and atomics against the bounding
// spheres of the atomics placed in a world, through the sectors the shape reaches. Worked
// cases as a table, the early stop, frames synchronised by the query, and agreement with a
// test of every atomic while atomics move between sectors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/rw_frame.h"
#include "engine/core/rw_matrix.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_atomic.h"
#include "engine/world/rw_world.h"
#include "engine/world/rw_world_objects.h"
#include "support/test_device.h"
#include "support/world_bytes.h"

namespace {

// Hits keyed by atomic, with how often each was reported and its distance.
struct AtomicHits {
    std::map<RwAtomic*, int> count;
    std::map<RwAtomic*, float> distance;
    std::map<RwAtomic*, RwWorldSector*> sector;
    // With -1 the query runs to its end, since reports is at least 1 whenever the two are
    // compared.
    int stopAfter = -1;
    int reports = 0;
};

RwIntersection* OnAtomic(RwIntersection* is, RwWorldSector* sector, RwAtomic* atomic, RwReal distance, void* data) {
    AtomicHits* h = static_cast<AtomicHits*>(data);
    ++h->count[atomic];
    h->distance[atomic] = distance;
    h->sector[atomic] = sector;
    ++h->reports;
    // Null tells the query to stop. The report has already been counted, so stopAfter = 1 stops on
    // the first atomic.
    return h->reports == h->stopAfter ? nullptr : is;
}

AtomicHits Query(RwWorld* world, RwIntersection is, int stopAfter = -1) {
    AtomicHits h;
    h.stopAfter = stopAfter;
    // The query must answer the world even when the callback stopped it early or the type is
    // unknown.
    EXPECT_EQ(RwWorldForAllAtomicIntersections(world, &is, OnAtomic, &h), world);
    return h;
}

RwIntersection LineQ(RwV3d a, RwV3d b) {
    RwIntersection is;
    is.type = rwINTERSECTLINE;
    is.t.line = {a, b};
    return is;
}
RwIntersection PointQ(RwV3d p) {
    RwIntersection is;
    is.type = rwINTERSECTPOINT;
    is.t.point = p;
    return is;
}
RwIntersection SphereQ(RwV3d c, float r) {
    RwIntersection is;
    is.type = rwINTERSECTSPHERE;
    is.t.sphere = {c, r};
    return is;
}
RwIntersection BoxQ(RwV3d inf, RwV3d sup) {
    RwIntersection is;
    is.type = rwINTERSECTBOX;
    // RwBBox stores sup before inf, the reverse of this helper's argument order.
    is.t.box = {sup, inf};
    return is;
}
RwIntersection AtomicQ(RwAtomic* a) {
    RwIntersection is;
    is.type = rwINTERSECTATOMIC;
    is.t.object = a;
    return is;
}

void MoveTo(RwFrame* frame, RwV3d pos) {
    // Replacing the matrix drops any earlier offset, so pos is absolute. Without the dirty mark
    // the next synchronisation would pass the frame by and the atomic would stay tied to its old
    // sectors.
    RwMatrixTranslate(RwFrameGetMatrix(frame), &pos, rwCOMBINEREPLACE);
    RwFrameMarkDirty(frame);
}

// Gives each test an engine and a grid world, and owns the atomics made by Place. TearDown removes
// every one of them from the world, so a test that takes an atomic out has to put it back before
// it ends.
class WorldAtomicQueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.started);
        // 4 x 4 sectors of 50 units over [-100, 100], split at x and z = -50, 0, 50.
        world = ReadWorldBytes(GridWorldBody(cells, cells, 100.0f, 1));
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override {
        for (RwAtomic* a : atomics) {
            RwWorldRemoveAtomic(world, a);
            // The frame is fetched while the atomic still exists, because destroying the atomic
            // leaves its frame to be destroyed separately.
            RwFrame* f = RwAtomicGetFrame(a);
            RwAtomicDestroy(a);
            RwFrameDestroy(f);
        }
        RwWorldDestroy(world);
    }

    RwAtomic* Place(RwV3d pos, float radius, bool collide = true) {
        RwAtomic* a = RwAtomicCreate();
        // The sphere is centred on the atomic's origin, so its world centre is exactly pos.
        a->boundingSphere = {{0, 0, 0}, radius};
        RwFrame* f = RwFrameCreate();
        MoveTo(f, pos);
        RwAtomicSetFrame(a, f);
        // Clears just the collide bit; otherwise the atomic keeps the flags it was created with.
        if (!collide) RwAtomicSetFlags(a, RwAtomicGetFlags(a) & ~rwATOMICFLAGCOLLIDE);
        RwWorldAddAtomic(world, a);
        atomics.push_back(a);
        return a;
    }

    int cells = 4;
    TestEngine engine{{RwWorldPluginAttach, RwCollisionPluginAttach}, 0x10000};
    RwWorld* world = nullptr;
    std::vector<RwAtomic*> atomics;
};

// Expected distances follow the shape. A line gives the centre's projection as a fraction of its
// length, not clamped: from x = -30 to 30, e at x = 6 gives 36 / 60 = 0.6, and a centre beyond the
// end gives more than 1. Points, spheres and atomics give centre distance over the sum of radii: e
// against a is 6 / (2 + 5). Boxes and lines of no length give 0.
TEST_F(WorldAtomicQueryTest, WorkedCases) {
    // a straddles the planes x = 0 and z = 0 (tied to four sectors); b has no collide flag.
    RwAtomic* a = Place({0, 0, 0}, 5.0f);
    RwAtomic* b = Place({25, 0, 25}, 3.0f, false);
    RwAtomic* c = Place({-25, 10, -25}, 2.0f);
    RwAtomic* d = Place({60, 0, -60}, 4.0f);
    RwAtomic* e = Place({6, 0, 0}, 2.0f);
    const std::map<std::string, RwAtomic*> names = {{"a", a}, {"b", b}, {"c", c}, {"d", d}, {"e", e}};
    RwIntersection other;
    other.type = static_cast<RwIntersectionType>(9);
    // Read as a sphere, this would reach a, c and e, so an empty result shows that the type itself
    // is refused.
    other.t.sphere = {{0, 0, 0}, 50.0f};
    struct Case {
        const char* what;
        RwIntersection is;
        std::map<std::string, float> expected;  // atomic name -> distance
    };
    const Case cases[] = {
        {"line along both split planes", LineQ({-30, 0, 0}, {30, 0, 0}), {{"a", 0.5f}, {"e", 0.6f}}},
        {"line through an atomic without the collide flag", LineQ({25, 0, 0}, {25, 0, 50}), {}},
        {"line ending short of a sphere", LineQ({-25, 10, -40}, {-25, 10, -36}), {}},
        {"line ending inside a sphere's reach past its end",
         LineQ({-25, 10, -40}, {-25, 10, -26.5f}),
         {{"c", 15.0f / 13.5f}}},
        {"line starting past a sphere", LineQ({-25, 10, -23.5f}, {-25, 10, -10}), {{"c", -1.5f / 13.5f}}},
        {"line of no length is its start point", LineQ({0, 1, 0}, {0, 1, 0}), {{"a", 0.0f}}},
        {"point", PointQ({61, 0, -61}), {{"d", std::sqrt(2.0f / 16.0f)}}},
        {"point outside every sphere", PointQ({61, 0, -66}), {}},
        {"sphere", SphereQ({-25, 10, -30}, 3.5f), {{"c", 5.0f / 5.5f}}},
        {"box near a sphere", BoxQ({-10, -1, -1}, {-4, 1, 1}), {{"a", 0.0f}}},
        {"box beside a sphere", BoxQ({-10, -1, -1}, {-5.5f, 1, 1}), {}},
        {"atomic never reports itself", AtomicQ(e), {{"a", 6.0f / 7.0f}}},
        {"atomic far from the others", AtomicQ(d), {}},
        {"unknown type", other, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const AtomicHits h = Query(world, k.is);
        std::map<std::string, float> got;
        for (const auto& [name, atomic] : names)
            if (h.count.count(atomic)) {
                // The atomic a is tied to four sectors and the line visits more than one of them,
                // so a query that did not remember what it had reported would count it twice.
                EXPECT_EQ(h.count.at(atomic), 1) << name << " reported once";
                got[name] = h.distance.at(atomic);
            }
        // The sizes are compared first because the loop below looks up expected names only and
        // would miss an extra hit, such as b.
        ASSERT_EQ(got.size(), k.expected.size());
        for (const auto& [name, distance] : k.expected) {
            ASSERT_TRUE(got.count(name)) << name;
            EXPECT_NEAR(got[name], distance, 2e-4f) << name << " (square roots come from a table)";
        }
    }
}

TEST_F(WorldAtomicQueryTest, ReportsFromTheVisitedSectorAndStopsAtOnce) {
    RwAtomic* a = Place({0, 0, 0}, 5.0f);
    Place({6, 0, 0}, 2.0f);
    Place({20, 0, 0}, 2.0f);
    const AtomicHits all = Query(world, LineQ({-30, 0, 0}, {30, 0, 0}));
    EXPECT_EQ(all.reports, 3);
    // The sector handed over holds the atomic: its cell reaches the atomic's sphere.
    const RwBBox& cell = all.sector.at(a)->boundingBox;
    // Only x and z are compared because the grid is split on those axes alone. Any of the four
    // cells that meet at the origin passes.
    EXPECT_TRUE(cell.inf.x <= 5.0f && cell.sup.x >= -5.0f && cell.inf.z <= 5.0f && cell.sup.z >= -5.0f);
    // Each of these shapes reaches all three atomics, so a single report can only come from the
    // early stop.
    for (const RwIntersection& is :
         {LineQ({-30, 0, 0}, {30, 0, 0}), SphereQ({5, 0, 0}, 20.0f), BoxQ({-30, -1, -1}, {30, 1, 1})}) {
        const AtomicHits one = Query(world, is, 1);
        EXPECT_EQ(one.reports, 1) << is.type;
    }
}

TEST_F(WorldAtomicQueryTest, MovedAtomicsAreFoundWhereTheyNowAre) {
    RwAtomic* a = Place({60, 0, -60}, 4.0f);
    EXPECT_EQ(Query(world, PointQ({60, 0, -60})).reports, 1);
    // Moved across the world by its frame only: the query brings the ties up to date.
    MoveTo(RwAtomicGetFrame(a), {-60, 0, 60});
    EXPECT_EQ(Query(world, PointQ({60, 0, -60})).reports, 0);
    EXPECT_EQ(Query(world, PointQ({-60, 0, 60})).reports, 1);
    RwWorldRemoveAtomic(world, a);
    EXPECT_EQ(Query(world, PointQ({-60, 0, 60})).reports, 0);
    // Put back because TearDown removes every placed atomic from the world.
    RwWorldAddAtomic(world, a);
}

// Whether the query's shape meets sphere s: +1 surely, -1 surely not, 0 too close to the
// boundary to say (the query's own arithmetic may go either way there).
int BruteHit(const RwIntersection& is, const RwSphere& s, const RwAtomic* self) {
    auto sq = [](float v) { return v * v; };
    auto dist2 = [&](RwV3d p, RwV3d q) { return sq(p.x - q.x) + sq(p.y - q.y) + sq(p.z - q.z); };
    auto judge = [](float d2, float limit2) {
        // The undecided band grows with the squared limit: for radii summing to 10 it is about 0.1
        // either side of 100. The added constant keeps it above zero for a tiny limit.
        const float margin = 1e-3f * (limit2 + 1e-3f);
        return d2 < limit2 - margin ? 1 : (d2 > limit2 + margin ? -1 : 0);
    };
    switch (is.type) {
    case rwINTERSECTLINE: {
        const RwV3d a = is.t.line.start, b = is.t.line.end;
        const RwV3d d = {b.x - a.x, b.y - a.y, b.z - a.z};
        const float l2 = d.x * d.x + d.y * d.y + d.z * d.z;
        float t = l2 > 0 ? ((s.center.x - a.x) * d.x + (s.center.y - a.y) * d.y + (s.center.z - a.z) * d.z) / l2 : 0;
        // Clamping picks the nearest point on the segment itself, so a sphere beyond either end
        // counts only if it reaches that end. A line of no length has t = 0 and is tested as its
        // start point.
        t = std::fmax(0.0f, std::fmin(1.0f, t));
        return judge(dist2({a.x + d.x * t, a.y + d.y * t, a.z + d.z * t}, s.center), sq(s.radius));
    }
    case rwINTERSECTPOINT: return judge(dist2(is.t.point, s.center), sq(s.radius));
    case rwINTERSECTSPHERE: return judge(dist2(is.t.sphere.center, s.center), sq(s.radius + is.t.sphere.radius));
    case rwINTERSECTBOX: {
        const RwV3d c = s.center;
        // Clamping the centre to the box gives the box's nearest point; a centre inside the box is
        // its own nearest point, at distance 0.
        const RwV3d p = {std::fmax(is.t.box.inf.x, std::fmin(c.x, is.t.box.sup.x)),
                         std::fmax(is.t.box.inf.y, std::fmin(c.y, is.t.box.sup.y)),
                         std::fmax(is.t.box.inf.z, std::fmin(c.z, is.t.box.sup.z))};
        return judge(dist2(p, c), sq(s.radius));
    }
    case rwINTERSECTATOMIC: {
        RwAtomic* q = is.t.object;
        // An atomic overlaps itself, yet the query must leave it out.
        if (q == self) return -1;
        const RwSphere& qs = q->worldBoundingSphere;
        return judge(dist2(qs.center, s.center), sq(s.radius + qs.radius));
    }
    default: return -1;
    }
}

TEST_F(WorldAtomicQueryTest, AgreesWithEveryAtomicTestedWhileAtomicsMove) {
    // A finer world: 8 x 8 sectors of 25 units.
    cells = 8;
    // No atomic has been placed yet, so the world from SetUp can be swapped for this one, which
    // TearDown then destroys.
    RwWorldDestroy(world);
    world = ReadWorldBytes(GridWorldBody(cells, cells, 100.0f, 1));
    ASSERT_NE(world, nullptr);
    // The fixed seed makes a failing round and query number reproducible.
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> pos(-80.0f, 80.0f), radius(0.5f, 10.0f), unit(0.0f, 1.0f);
    auto randomPos = [&] { return RwV3d{pos(rng), pos(rng), pos(rng)}; };
    // Every tenth atomic, 30 in all, has no collide flag and must never be reported.
    for (int i = 0; i < 300; ++i)
        Place(randomPos(), radius(rng), i % 10 != 0);
    int checked = 0, hits = 0;
    for (int round = 0; round < 8; ++round) {
        // About half the atomics move somewhere else, most by a few units, some far.
        for (RwAtomic* a : atomics) {
            if (unit(rng) < 0.5f) continue;
            RwFrame* f = RwAtomicGetFrame(a);
            RwV3d p = RwFrameGetMatrix(f)->pos;
            if (unit(rng) < 0.2f) {
                p = randomPos();
            } else {
                // A near move shifts x and z by up to 10 units, enough to cross a 25-unit sector's
                // edge. The clamp at 80 plus the largest radius of 10 keeps spheres inside the
                // world's 100.
                p.x = std::fmax(-80.0f, std::fmin(80.0f, p.x + 20.0f * (unit(rng) - 0.5f)));
                p.z = std::fmax(-80.0f, std::fmin(80.0f, p.z + 20.0f * (unit(rng) - 0.5f)));
            }
            MoveTo(f, p);
        }
        for (int n = 0; n < 500; ++n) {
            const RwV3d p = randomPos();
            RwIntersection is;
            switch (n % 6) {
            case 0: {
                // Four lines in five are short, with each component at most 5; the rest reach up
                // to 75 along an axis and can cross several sectors.
                const float len = unit(rng) < 0.8f ? 10.0f : 150.0f;
                const RwV3d d = {len * (unit(rng) - 0.5f), len * (unit(rng) - 0.5f), len * (unit(rng) - 0.5f)};
                const RwV3d e = {std::fmax(-90.0f, std::fmin(90.0f, p.x + d.x)),
                                 std::fmax(-90.0f, std::fmin(90.0f, p.y + d.y)),
                                 std::fmax(-90.0f, std::fmin(90.0f, p.z + d.z))};
                is = LineQ(p, e);
                break;
            }
            // Alternates between a point and a line parallel to the x axis, which runs along the z
            // split planes without ever crossing one.
            case 1: is = n % 12 == 1 ? LineQ(p, {p.x + 40.0f, p.y, p.z}) : PointQ(p); break;
            case 2: is = SphereQ(p, 1.0f + 9.0f * unit(rng)); break;
            case 3: {
                const RwV3d size = {10.0f * unit(rng), 10.0f * unit(rng), 10.0f * unit(rng)};
                is = BoxQ(p, {p.x + size.x, p.y + size.y, p.z + size.z});
                break;
            }
            // Remainders 4 and 5 both land here, so a third of the queries use an atomic, possibly
            // one without the collide flag.
            default: is = AtomicQ(atomics[(size_t)(unit(rng) * 299.0f)]); break;
            }
            const AtomicHits h = Query(world, is);
            for (RwAtomic* a : atomics) {
                const bool collide = (RwAtomicGetFlags(a) & rwATOMICFLAGCOLLIDE) != 0;
                // The spheres are read after the query, which has synchronised the moved frames;
                // read before it, they could still be at the old positions.
                const int expected = collide ? BruteHit(is, a->worldBoundingSphere, a) : -1;
                const int reported = h.count.count(a) ? h.count.at(a) : 0;
                // Tested ahead of the skip below, so a double report fails even where the hit
                // itself is too close to call.
                ASSERT_LE(reported, 1) << "query " << n << " type " << is.type;
                if (expected == 0) continue;
                ASSERT_EQ(reported, expected > 0 ? 1 : 0) << "round " << round << " query " << n << " type " << is.type;
                ++checked;
                hits += reported;
            }
        }
    }
    EXPECT_GT(hits, 500) << "the queries reach atomics often enough to mean something";
    // There are 8 x 500 x 300 = 1,200,000 pairs, so this fails if 200,000 or more were too close
    // to judge.
    EXPECT_GT(checked, 1000000);
}

}  // namespace
