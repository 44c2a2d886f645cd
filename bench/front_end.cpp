// Cost of one start-menu frame with the new-game panel open, at 800 x 600 on the software
// device with 0 rasterizer workers: the menu's step, its black clear, the five picture
// buttons, the panel's boxes, texts and ten text buttons, the cursor, then the present.
//  - BM_StartMenuFrame/0: detail 0, no background video. Goal: at least 400 frames a CPU
//    second ("fps", frames per CPU second of the calling thread).
//  - BM_StartMenuFrame/1: detail 2 with the looping background video "Loop.bik" (320 x 240
//    FFV1) decoded and drawn each frame. Goal: under 5 ms a frame.
// The menu's files (pictures, font, video) are written to a temporary data tree first.

#include <benchmark/benchmark.h>

#include "front_end_fixture.h"
#include "game/menus/new_game.h"

namespace {

void BM_StartMenuFrame(benchmark::State& state) {
    FrontEnd front(state.range(0) != 0);
    if (front.ok) front.menu->DoItem(STARTMENU::ITEM_NEW);
    if (!front.ok || !(front.menu->newGamePanel->flags & InteractionMode::FLAG_ACTIVE)) {
        state.SkipWithError("no 800 x 600 device or no menu files");
        return;
    }
    for (auto _ : state)
        front.Frame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StartMenuFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
