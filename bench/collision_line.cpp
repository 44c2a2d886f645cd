// Line queries against level geometry: a terrain world of about 200,000 triangles in
// sectors of about 2,000, each with its collision tree, hit by short lines (bullets, wheel
// probes, camera rays of 2 units) and by long ones across the level. Short lines come
// scattered over the whole level (every query reads cold memory) and, as the game casts
// them, around a player who moves through the level. Reports queries per second for the
// tree walk and for a brute-force pass that tests every triangle of each sector whose box
// the line's box touches.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/core/rw_v3d.h"
#include "engine/world/plugins/rw_collision.h"
#include "engine/world/rw_world.h"
#include "support/coll_fixture.h"
#include "support/world_sectors.h"
#include "tests/fuzz/fuzz_engine.h"

namespace {

constexpr int kCellsX = 317, kCellsY = 316;  // 200,344 triangles
constexpr int kSectorSize = 2048;
constexpr int kLines = 4096;
constexpr int kLeafSize = 2;                     // triangles per tree leaf at most
constexpr int kLinesPerStop = 64, kAround = 20;  // lines cast at each of the player's stops, within this range

struct Level {
    RwWorld* world = nullptr;
    std::vector<RwWorldSector*> sectors;
    std::vector<RwLine> shortLines, longLines, playerLines;
};

const Level& TheLevel() {
    static const Level level = [] {
        Level l;
        RwDevice record = {};
        record.gammaCorrection = 1.0f;
        if (!fuzz::StartOnLifecycleDevice(record, 0x10000, [] {
                RwWorldPluginAttach();
                RwCollisionPluginAttach();
            }))
            return l;
        std::mt19937 rng(2024);
        l.world =
            CollReadWorld(CollWorldBody(CollTerrain(rng, kCellsX, kCellsY, 1.0f, 4.0f), kSectorSize, 0, kLeafSize));
        if (l.world == nullptr) return l;
        l.sectors = AllSectors(l.world);
        std::uniform_real_distribution<float> x(0.0f, (float)kCellsX), y(0.0f, (float)kCellsY), z(-1.0f, 6.0f),
            dir(-1.0f, 1.0f);
        for (int i = 0; i < kLines; ++i) {
            const RwV3d s = {x(rng), y(rng), z(rng)};
            RwV3d d = {dir(rng), dir(rng), dir(rng)};
            const float len = RwV3dLength(&d);
            d = {d.x * 2.0f / len, d.y * 2.0f / len, d.z * 2.0f / len};
            l.shortLines.push_back({s, {s.x + d.x, s.y + d.y, s.z + d.z}});
            l.longLines.push_back({s, {x(rng), y(rng), z(rng)}});
        }
        // The player walks diagonally across the level, one unit per stop.
        std::uniform_real_distribution<float> near(-(float)kAround, (float)kAround);
        for (int i = 0; i < kLines; ++i) {
            const float along = (float)(i / kLinesPerStop) + (float)kAround;
            const RwV3d s = {along + near(rng), along + near(rng), z(rng)};
            RwV3d d = {dir(rng), dir(rng), dir(rng)};
            const float len = RwV3dLength(&d);
            d = {d.x * 2.0f / len, d.y * 2.0f / len, d.z * 2.0f / len};
            l.playerLines.push_back({s, {s.x + d.x, s.y + d.y, s.z + d.z}});
        }
        return l;
    }();
    return level;
}

struct Nearest {
    float distance;
    int hits;
};

RwIntersection* KeepNearest(RwIntersection* is, RwWorldSector*, RwCollTriangle*, RwReal distance, void* data) {
    Nearest* n = static_cast<Nearest*>(data);
    n->distance = std::min(n->distance, distance);
    ++n->hits;
    return is;
}

void Tree(benchmark::State& state, const std::vector<RwLine> Level::*lines) {
    const Level& level = TheLevel();
    if (level.world == nullptr) {
        state.SkipWithError("no world");
        return;
    }
    const std::vector<RwLine>& all = level.*lines;
    size_t i = 0;
    long hits = 0;
    for (auto _ : state) {
        RwIntersection is;
        is.type = rwINTERSECTLINE;
        is.t.line = all[i++ % all.size()];
        Nearest n = {2.0f, 0};
        RwCollisionWorldForAllIntersections(level.world, &is, KeepNearest, &n);
        hits += n.hits;
        benchmark::DoNotOptimize(n.distance);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["queries/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["hits/query"] = (double)hits / (double)state.iterations();
}

// Every triangle of every sector whose stream box the line's box touches.
void Brute(benchmark::State& state, const std::vector<RwLine> Level::*lines) {
    const Level& level = TheLevel();
    if (level.world == nullptr) {
        state.SkipWithError("no world");
        return;
    }
    const std::vector<RwLine>& all = level.*lines;
    size_t i = 0;
    for (auto _ : state) {
        const RwLine& line = all[i++ % all.size()];
        const RwBBox box = {{std::max(line.start.x, line.end.x), std::max(line.start.y, line.end.y),
                             std::max(line.start.z, line.end.z)},
                            {std::min(line.start.x, line.end.x), std::min(line.start.y, line.end.y),
                             std::min(line.start.z, line.end.z)}};
        RwV3d delta;
        RwV3dSub(&delta, &line.end, &line.start);
        float nearest = 2.0f;
        for (const RwWorldSector* s : level.sectors) {
            const RwBBox& b = s->tightBoundingBox;
            if (b.inf.x > box.sup.x || box.inf.x > b.sup.x || b.inf.y > box.sup.y || box.inf.y > b.sup.y ||
                b.inf.z > box.sup.z || box.inf.z > b.sup.z)
                continue;
            for (int t = 0; t < s->numPolygons; ++t) {
                const RwPolygon& p = s->polygons[t];
                float d = 0.0f;
                if (RwCollisionTestLineTriangle(&line.start, &delta, &s->vertices[p.vertIndex[0]],
                                                &s->vertices[p.vertIndex[1]], &s->vertices[p.vertIndex[2]], &d))
                    nearest = std::min(nearest, d);
            }
        }
        benchmark::DoNotOptimize(nearest);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["queries/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

void BM_ShortLineTree(benchmark::State& state) { Tree(state, &Level::shortLines); }
void BM_ShortLineBruteSectors(benchmark::State& state) { Brute(state, &Level::shortLines); }
void BM_PlayerLineTree(benchmark::State& state) { Tree(state, &Level::playerLines); }
void BM_PlayerLineBruteSectors(benchmark::State& state) { Brute(state, &Level::playerLines); }
void BM_LongLineTree(benchmark::State& state) { Tree(state, &Level::longLines); }
void BM_LongLineBruteSectors(benchmark::State& state) { Brute(state, &Level::longLines); }

}  // namespace

BENCHMARK(BM_ShortLineTree);
BENCHMARK(BM_ShortLineBruteSectors);
BENCHMARK(BM_PlayerLineTree);
BENCHMARK(BM_PlayerLineBruteSectors);
BENCHMARK(BM_LongLineTree);
BENCHMARK(BM_LongLineBruteSectors);
