#!/usr/bin/env bash
# Fails when an include crosses the layers the wrong way:
# - an outside library's header (SDL, OpenAL, FFmpeg, Bullet) above platform/;
# - a game/ header outside game/ (the program's entry, app/main.cpp, and the game-link
#   filling it shares with the whole-program tests, app/game_layers.cpp, excepted);
# - an app/ header inside engine/ or platform/;
# - a header of the game layers above the level (effects, play, creatures, menus) inside
#   game/level/, which reaches them only through game/level/level_link.h.
# Prints each offending line as file:line: include.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
report() {
    local rule="$1"
    shift
    local hits
    hits=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' "$@" 2>/dev/null)
    if [ -n "$hits" ]; then
        echo "layer check: $rule"
        echo "$hits"
        status=1
    fi
}
report "outside-library header above platform/" \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL2?/|SDL[_.]|AL/|libav|libsw|btBullet|Bullet|BulletCollision/|BulletDynamics/|LinearMath/)' \
    app engine game
report "game/ header outside game/" \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"game/' \
    app engine platform --exclude=main.cpp --exclude=game_layers.cpp
report "app/ header inside engine/ or platform/" \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"app/' \
    engine platform
report "higher game layer's header inside game/level/" \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"game/(effects|play|creatures|menus)/' \
    game/level
[ $status -eq 0 ] && echo "layer check: passed"
exit $status
