/*
 * Pushes made-up key events into the SDL event hub and checks which listeners hear of them and
 * when, then checks how environment variables decide whether a run counts as headless. Both
 * listeners write to one shared log, so it shows their order as well as their calls. The hub is
 * reached through free functions and not an object, so the first test resets it before pushing
 * anything.
 */
#include "platform/sdl/sdl_events.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped.h"

namespace {

struct Seen {
    std::vector<std::string> calls;
};

void First(const void* event, void* user) {
    static_cast<Seen*>(user)->calls.push_back(
        "first " + std::to_string(static_cast<const SDL_Event*>(event)->key.keysym.scancode));
}

void Second(const void* event, void* user) {
    static_cast<Seen*>(user)->calls.push_back(
        "second " + std::to_string(static_cast<const SDL_Event*>(event)->key.keysym.scancode));
}

SDL_Event Key(SDL_Scancode code) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = code;
    return e;
}

TEST(SdlEvents, ScriptedEventsReachTheListenersInOrder) {
    SdlEventsReset();
    Seen seen;
    Win32AddEventListener(First, &seen);
    Win32AddEventListener(Second, &seen);
    // The listeners are registered with a pointer to the local seen, so they have to go even when
    // an assert leaves early. On a full run First is removed twice, the second time with nothing
    // left to remove.
    AtScopeExit removeListeners([&seen] {
        Win32RemoveEventListener(First, &seen);
        Win32RemoveEventListener(Second, &seen);
    });
    SDL_Event a = Key(SDL_SCANCODE_A), b = Key(SDL_SCANCODE_B);
    Win32PushEvent(&a);
    Win32PushEvent(&b);
    Win32PushEvent(nullptr);
    EXPECT_TRUE(SdlEventsScriptedWaiting());
    a.key.keysym.scancode = SDL_SCANCODE_C;  // the hub keeps its own copy

    SDL_Event taken;
    bool scripted = false;
    ASSERT_TRUE(SdlEventsTake(&taken, &scripted));
    EXPECT_TRUE(scripted);
    EXPECT_EQ(taken.key.keysym.scancode, SDL_SCANCODE_A);
    // Listeners are called when an event is taken, not when it is pushed: B was pushed while First
    // still listened, yet reaches just Second.
    Win32RemoveEventListener(First, &seen);
    ASSERT_TRUE(SdlEventsTake(&taken, &scripted));
    EXPECT_EQ(taken.key.keysym.scancode, SDL_SCANCODE_B);
    EXPECT_FALSE(SdlEventsScriptedWaiting());
    EXPECT_FALSE(SdlEventsTake(&taken, &scripted)) << "nothing waits: SDL's events are not running here";
    // SDL numbers the scancodes of A and B as 4 and 5.
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"first 4", "second 4", "second 5"}))
        << "listeners in the order they were added; a removed one sees nothing more";

    Win32PushEvent(&b);
    SdlEventsReset();
    EXPECT_FALSE(SdlEventsScriptedWaiting()) << "a reset drops scripted events";
    EXPECT_EQ(seen.calls.size(), 3u);
}

TEST(SdlEvents, HeadlessFollowsTheEnvironment) {
    struct Case {
        const char* headless;
        const char* driver;
        const char* display;
        const char* wayland;
        bool expected;
    } cases[] = {
        {nullptr, nullptr, ":0", nullptr, false},    {nullptr, nullptr, nullptr, "wayland-0", false},
        {nullptr, nullptr, nullptr, nullptr, true},  {nullptr, nullptr, "", "", true},
        {"1", nullptr, ":0", nullptr, true},         {"0", nullptr, ":0", nullptr, false},
        {nullptr, "OFFSCREEN", ":0", nullptr, true}, {nullptr, "dummy", ":0", nullptr, true},
        {nullptr, "x11", ":0", nullptr, false},
    };
    for (const Case& c : cases) {
        // All four variables are given for each case, so that the machine's own environment does
        // not decide the result.
        ScopedEnv headless("BRACKWELL_HEADLESS", c.headless);
        ScopedEnv driver("SDL_VIDEODRIVER", c.driver);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        // A null char pointer must not be streamed, hence the dashes.
        EXPECT_EQ(Win32IsHeadless(), c.expected)
            << (c.headless ? c.headless : "-") << " " << (c.driver ? c.driver : "-") << " "
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-");
    }
}

}  // namespace
