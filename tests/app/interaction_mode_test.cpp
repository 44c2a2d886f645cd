/*
 * Exercises interaction modes on their own, as owners of child modes, and on the stack kept by a
 * MANAGER. RecordingMode writes its calls to a shared journal in order and answers with results
 * the test has set, so comparing the whole journal proves both what ran and what did not. Return
 * codes carry the contract: they decide whether an event, an update, a drawing pass or a stack
 * change goes on. The input queue, error count and screenshot counter are globals that outlive a
 * single test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/input/input_event.h"
#include "app/input/input_manager.h"
#include "app/interaction_mode.h"
#include "app/interaction_mode_child.h"
#include "app/interaction_mode_list.h"
#include "app/manager.h"
#include "app/ui/button.h"
#include "engine/core/rw_camera.h"
#include "engine/core/rw_engine.h"
#include "engine/core/rw_image.h"
#include "engine/core/rw_raster.h"
#include "support/game_stub.h"
#include "support/image_fixture.h"
#include "support/log_capture.h"
#include "support/scoped.h"

namespace {

// A mode that records every call into a shared journal ("<name>.<operation>") and
// answers with configurable results.
class RecordingMode : public InteractionMode {
public:
    // Modes start active, so tests that call HandleEvent, Update or RenderAll directly reach the
    // mode's own handlers without a stack. The base gets a null manager, and the journal must
    // outlive the mode.
    RecordingMode(const char* modeName, std::vector<std::string>* journal, int id = 0, int modeFlags = FLAG_ACTIVE)
        : InteractionMode(nullptr, id, modeFlags), journal(journal) {
        std::snprintf(name, sizeof(name), "%s", modeName);
    }

    // The active flag is set only for a non-zero result, so a refused activation leaves the flags
    // as they were.
    int OnActivate() override {
        Note("OnActivate");
        if (activateResult) {
            flags |= FLAG_ACTIVE;
        }
        return activateResult;
    }
    int Deactivate() override {
        Note("Deactivate");
        if (deactivateResult) {
            flags &= ~FLAG_ACTIVE;
        }
        return deactivateResult;
    }
    int OnKey(uint8_t code, uint8_t state) override {
        Note("OnKey " + std::to_string(code) + " " + std::to_string(state));
        return consumes;
    }
    // Values are cut to int to keep the entries short: 5.0f is noted as "5", where to_string on a
    // float would give "5.000000".
    int OnMouse(uint8_t code, uint8_t, float value1, float value2) override {
        Note("OnMouse " + std::to_string(code) + " " + std::to_string(static_cast<int>(value1)) + " " +
             std::to_string(static_cast<int>(value2)));
        return consumes;
    }
    int OnJoystick(uint8_t code, uint8_t, float, float) override {
        Note("OnJoystick " + std::to_string(code));
        return consumes;
    }
    int OnOtherDevice(uint8_t code, uint8_t, float, float) override {
        Note("OnOtherDevice " + std::to_string(code));
        return consumes;
    }
    int ProcessCommand(int childId, int childResult) override {
        Note("ProcessCommand " + std::to_string(childId) + " " + std::to_string(childResult));
        return commandResult;
    }
    int Execute(float) override {
        Note("Execute");
        return executeResult;
    }
    int Render(float) override {
        Note("Render");
        return renderResult;
    }
    int PreRender(float) override {
        Note("PreRender");
        return preRenderResult;
    }
    // Goes on to the base after noting, so the active flag is really cleared; the other overrides
    // answer from the fields below.
    int Collapse() override {
        Note("Collapse");
        return InteractionMode::Collapse();
    }

    bool active() const { return (flags & FLAG_ACTIVE) != 0; }

    std::vector<std::string>* journal;
    int activateResult = 1;
    int deactivateResult = 1;
    int consumes = 0;
    int commandResult = 1;
    int executeResult = MODE_RESULT_CONTINUE;
    int renderResult = 1;
    int preRenderResult = 1;

private:
    void Note(const std::string& what) { journal->push_back(std::string(name) + "." + what); }
};

using Journal = std::vector<std::string>;

// IsKindOf answers a distance, not a plain yes: 1 for the record itself, 2 for its parent, 3 for
// its grandparent and 0 for no relation. InteractionModeList therefore gives 2 for List and 3 for
// Type.
TEST(InteractionModeTypes, RecordsDescendAsRegistered) {
    EXPECT_STREQ(InteractionMode::StaticType()->name, "InteractionMode");
    EXPECT_EQ(InteractionMode::StaticType()->factory, nullptr);
    EXPECT_STREQ(MANAGER::StaticType()->name, "MANAGER");
    EXPECT_EQ(MANAGER::StaticType()->factory, nullptr);
    EXPECT_EQ(MANAGER::StaticType()->parent, Type::StaticType());

    TypeRecord* stack = InteractionModeList::StaticType();
    EXPECT_STREQ(stack->name, "InteractionModeList");
    EXPECT_EQ(stack->IsKindOf(List::StaticType()), 2);
    EXPECT_EQ(stack->IsKindOf(Type::StaticType()), 3);
    EXPECT_EQ(stack->IsKindOf(InteractionMode::StaticType()), 0);
    EXPECT_EQ(InteractionModeChild::StaticType()->IsKindOf(List::StaticType()), 2);

    // An object has to answer with the record whose factory made it. The cast to List holds
    // because both records descend from List, and the caller owns the object, hence the delete.
    for (TypeRecord* record : {stack, InteractionModeChild::StaticType()}) {
        Type* made = record->factory();
        ASSERT_NE(made, nullptr) << record->name;
        EXPECT_EQ(made->GetType(), record);
        EXPECT_EQ(static_cast<List*>(made)->count, 0);
        delete made;
    }

    Journal journal;
    RecordingMode mode("A", &journal);
    EXPECT_EQ(mode.GetType()->IsKindOf(InteractionMode::StaticType()), 1)
        << "a subclass without a record of its own answers the base record";
}

// A button that counts its deletions.
class CountedButton : public Button {
public:
    explicit CountedButton(int* deleted)
        : Button(1, 0, 1, 0, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f),
          deleted(deleted) {}
    ~CountedButton() override { ++*deleted; }
    int* deleted;
};

// The inner scope ends the mode's life before the count is read. The list owns the buttons once
// they are added, so the test keeps no pointers and expects two deletions.
TEST(InteractionModeButtons, ModeStartsWithEmptyButtonListAndDeletesItsButtons) {
    std::vector<std::string> journal;
    int deleted = 0;
    {
        RecordingMode mode("MENU", &journal);
        EXPECT_EQ(mode.buttons.count, 0);
        EXPECT_EQ(mode.buttons.GetType(), ButtonList::StaticType());
        ASSERT_EQ(mode.buttons.Add(new CountedButton(&deleted)), 1);
        ASSERT_EQ(mode.buttons.Add(new CountedButton(&deleted)), 1);
    }
    EXPECT_EQ(deleted, 2);
}

// Types 1 to 4 have a handler, while 0 and 5 lie just outside that range. Type 2 with code 30 and
// values 5.0f and 7.0f is noted as "A.OnMouse 30 5 7".
TEST(InteractionModeEvents, DeviceTypeChoosesTheHandler) {
    struct Case {
        uint8_t type;
        const char* expected;  // nullptr: no handler runs
    };
    const Case cases[] = {
        {0, nullptr},           {1, "A.OnKey 30 1"},       {2, "A.OnMouse 30 5 7"},
        {3, "A.OnJoystick 30"}, {4, "A.OnOtherDevice 30"}, {5, nullptr},
    };
    for (const Case& c : cases) {
        Journal journal;
        RecordingMode mode("A", &journal);
        // A handler that runs now returns 1, so the 0 expected for types 0 and 5 means that none
        // was reached.
        mode.consumes = 1;
        const int result = mode.HandleEvent(c.type, 30, 1, 5.0f, 7.0f);
        if (c.expected) {
            EXPECT_EQ(result, 1) << "device type " << int(c.type);
            EXPECT_EQ(journal, Journal{c.expected}) << "device type " << int(c.type);
        } else {
            EXPECT_EQ(result, 0) << "device type " << int(c.type);
            EXPECT_TRUE(journal.empty()) << "device type " << int(c.type);
        }
    }
}

// The modes are locals, so the child list must not delete what it is given. The owner consumes in
// the first two parts, which makes the result 1 either way; the journal shows who took the event.
TEST(InteractionModeEvents, ChildrenSeeEventsFirstAndCanConsumeThem) {
    Journal journal;
    RecordingMode owner("Owner", &journal);
    RecordingMode first("First", &journal, 1);
    RecordingMode second("Second", &journal, 2);
    owner.children.Add(&first);
    owner.children.Add(&second);
    owner.consumes = 1;

    EXPECT_EQ(owner.HandleEvent(1, 57, 1, 0, 0), 1);
    EXPECT_EQ(journal, (Journal{"First.OnKey 57 1", "Second.OnKey 57 1", "Owner.OnKey 57 1"}))
        << "no child consumed: the owner's handler runs last";

    journal.clear();
    second.consumes = 1;
    EXPECT_EQ(owner.HandleEvent(1, 57, 2, 0, 0), 1);
    EXPECT_EQ(journal, (Journal{"First.OnKey 57 2", "Second.OnKey 57 2"}))
        << "a consuming child keeps the owner's OnKey from being called";

    journal.clear();
    // The active flag guards a mode's own handler, not the walk over its children. The result is 0
    // because neither child consumes and the owner's handler is skipped.
    owner.flags &= ~InteractionMode::FLAG_ACTIVE;
    second.consumes = 0;
    EXPECT_EQ(owner.HandleEvent(1, 57, 1, 0, 0), 0);
    EXPECT_EQ(journal, (Journal{"First.OnKey 57 1", "Second.OnKey 57 1"}))
        << "an inactive owner still passes events to its children";

    journal.clear();
    first.flags &= ~InteractionMode::FLAG_ACTIVE;
    second.flags &= ~InteractionMode::FLAG_ACTIVE;
    EXPECT_EQ(owner.HandleEvent(1, 57, 1, 0, 0), 0);
    EXPECT_TRUE(journal.empty()) << "inactive modes run no handlers";
}

// Execute results other than 2 end the frame for the mode: Update hands them back unchanged. The
// child is there so that a missing "Child.Execute" entry proves it was skipped.
TEST(InteractionModeUpdate, ResultCodesOfExecute) {
    for (int result : {0, 1, 3, 6, 7}) {
        Journal journal;
        RecordingMode owner("Owner", &journal);
        RecordingMode child("Child", &journal, 4);
        owner.children.Add(&child);
        owner.executeResult = result;
        EXPECT_EQ(owner.Update(0.02f), result);
        EXPECT_EQ(journal, Journal{"Owner.Execute"}) << "result " << result << " skips the children this frame";
    }

    Journal journal;
    RecordingMode owner("Owner", &journal);
    RecordingMode child("Child", &journal, 4);
    owner.children.Add(&child);
    EXPECT_EQ(owner.Update(0.02f), MODE_RESULT_CONTINUE);
    EXPECT_EQ(journal, (Journal{"Owner.Execute", "Child.Execute"})) << "2 goes on to the children";

    journal.clear();
    owner.flags = 0;
    EXPECT_EQ(owner.Update(0.02f), MODE_RESULT_CONTINUE);
    EXPECT_EQ(journal, Journal{"Child.Execute"}) << "an inactive owner still updates its children";
}

// A child result other than continue goes with the child's id to the owner's ProcessCommand, so id
// 11 with result 5 gives "ProcessCommand 11 5". The walk stops there. Answers 0 and 1 from
// ProcessCommand turn into continue, while 3 is passed up.
TEST(InteractionModeUpdate, ChildResultsGoToTheOwnersProcessCommand) {
    Journal journal;
    RecordingMode owner("Owner", &journal);
    RecordingMode first("First", &journal, 11);
    RecordingMode second("Second", &journal, 12);
    owner.children.Add(&first);
    owner.children.Add(&second);
    first.executeResult = 5;

    EXPECT_EQ(owner.Update(0.0f), MODE_RESULT_CONTINUE) << "ProcessCommand answered 1";
    EXPECT_EQ(journal, (Journal{"Owner.Execute", "First.Execute", "Owner.ProcessCommand 11 5"}))
        << "the remaining children wait for the next frame";

    journal.clear();
    owner.commandResult = MODE_RESULT_COMMAND;
    EXPECT_EQ(owner.Update(0.0f), MODE_RESULT_COMMAND) << "3 from ProcessCommand is reported to the MANAGER";

    journal.clear();
    first.executeResult = MODE_RESULT_CONTINUE;
    second.executeResult = MODE_RESULT_POP;
    owner.commandResult = 0;
    EXPECT_EQ(owner.Update(0.0f), MODE_RESULT_CONTINUE);
    EXPECT_EQ(journal, (Journal{"Owner.Execute", "First.Execute", "Second.Execute", "Owner.ProcessCommand 12 0"}));
}

// Drawing counts only 1 as success, so 4, 8 and 9 stop the pass although they are non-zero. A
// child's failure is flattened to 0, while the owner's own code comes back unchanged.
TEST(InteractionModeDrawing, OwnerDrawsBeforeItsChildrenAndFailuresStopThePass) {
    Journal journal;
    RecordingMode owner("Owner", &journal);
    RecordingMode first("First", &journal);
    RecordingMode second("Second", &journal);
    owner.children.Add(&first);
    owner.children.Add(&second);

    EXPECT_EQ(owner.PreRenderAll(0.0f), 1);
    EXPECT_EQ(owner.RenderAll(0.0f), 1);
    EXPECT_EQ(journal, (Journal{"Owner.PreRender", "First.PreRender", "Second.PreRender", "Owner.Render",
                                "First.Render", "Second.Render"}));

    journal.clear();
    first.renderResult = 4;
    first.preRenderResult = 4;
    EXPECT_EQ(owner.RenderAll(0.0f), 0) << "a failing child makes the pass report 0";
    EXPECT_EQ(owner.PreRenderAll(0.0f), 0);
    EXPECT_EQ(journal, (Journal{"Owner.Render", "First.Render", "Owner.PreRender", "First.PreRender"}));

    journal.clear();
    owner.renderResult = 9;
    owner.preRenderResult = 8;
    EXPECT_EQ(owner.RenderAll(0.0f), 9) << "the owner's own failing result is handed back";
    EXPECT_EQ(owner.PreRenderAll(0.0f), 8);
    EXPECT_EQ(journal, (Journal{"Owner.Render", "Owner.PreRender"}));

    journal.clear();
    // The owner's renderResult is still 9, but an inactive owner's Render is not called, so it
    // cannot stop the pass.
    owner.flags = 0;
    first.renderResult = 1;
    EXPECT_EQ(owner.RenderAll(0.0f), 1);
    EXPECT_EQ(journal, (Journal{"First.Render", "Second.Render"})) << "an inactive owner still draws its children";
}

// A MANAGER with a mode stack, and three modes made active by being pushed.
class ModeStackTest : public ::testing::Test {
protected:
    // RecordingMode starts active, so the flags are cleared here; an active flag seen later must
    // come from a stack operation.
    ModeStackTest() : a("A", &journal), b("B", &journal), c("C", &journal) {
        a.flags = b.flags = c.flags = 0;
        manager.modeStack = new InteractionModeList(&manager);
    }
    // The destructor body runs before members are destroyed, so the stack goes while the manager
    // and modes still exist.
    ~ModeStackTest() override { delete manager.modeStack; }

    InteractionModeList& stack() { return *manager.modeStack; }

    LogCapture log;
    Journal journal;
    MANAGER manager;
    RecordingMode a, b, c;
};

// The old top is deactivated before the new mode is activated. Pushing A on an empty stack has
// nothing to deactivate, so "Deactivating" is logged for the second push alone.
TEST_F(ModeStackTest, PushDeactivatesTheTopAndActivatesTheNewMode) {
    EXPECT_EQ(manager.PushMode(&a), 1);
    EXPECT_EQ(manager.PushMode(&b), 1);
    EXPECT_EQ(journal, (Journal{"A.OnActivate", "A.Deactivate", "B.OnActivate"}));
    EXPECT_EQ(manager.TopMode(), &b);
    EXPECT_EQ(stack().count, 2);
    EXPECT_FALSE(a.active());
    EXPECT_TRUE(b.active());
    EXPECT_EQ(stack().head->owns, 0) << "the stack does not own its modes";
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{"Pushing", "Activating", "Pushing", "Deactivating", "Activating"}));
}

// A push can fail at two points. If the top refuses Deactivate, nothing has changed; if the new
// mode refuses OnActivate, the top is already deactivated and is not activated again.
TEST_F(ModeStackTest, RefusedPushLeavesTheStackAsDescribed) {
    manager.PushMode(&a);
    a.deactivateResult = 0;
    journal.clear();
    EXPECT_EQ(manager.PushMode(&b), 0);
    EXPECT_EQ(journal, Journal{"A.Deactivate"}) << "a refused Deactivate stops the push";
    EXPECT_EQ(manager.TopMode(), &a);
    EXPECT_TRUE(a.active());

    a.deactivateResult = 1;
    b.activateResult = 0;
    journal.clear();
    EXPECT_EQ(manager.PushMode(&b), 0);
    EXPECT_EQ(journal, (Journal{"A.Deactivate", "B.OnActivate"}));
    EXPECT_EQ(manager.TopMode(), &a) << "the old top stays on the stack";
    EXPECT_FALSE(a.active()) << "already deactivated";
    EXPECT_EQ(stack().count, 1);

    EXPECT_EQ(manager.PushMode(nullptr), 0);
    EXPECT_EQ(stack().count, 1);
}

TEST_F(ModeStackTest, SwitchReplacesTheTop) {
    EXPECT_EQ(manager.SwitchMode(&a), 0) << "an empty stack has nothing to switch";
    manager.PushMode(&a);
    manager.PushMode(&b);
    journal.clear();
    EXPECT_EQ(manager.SwitchMode(&c), 1);
    EXPECT_EQ(journal, (Journal{"B.Deactivate", "C.OnActivate"}));
    EXPECT_EQ(stack().count, 2);
    EXPECT_EQ(manager.TopMode(), &c);
    EXPECT_EQ(stack().GetAt(0), &a);

    // The old top is taken off before the new mode is asked, so C is gone when B refuses. A caller
    // that gets 0 cannot assume the stack is as it was.
    b.activateResult = 0;
    EXPECT_EQ(manager.SwitchMode(&b), 0);
    EXPECT_EQ(stack().count, 1) << "a refused OnActivate leaves the stack one shorter";
    EXPECT_EQ(manager.TopMode(), &a);

    a.deactivateResult = 0;
    EXPECT_EQ(manager.SwitchMode(&c), 0);
    EXPECT_EQ(manager.TopMode(), &a) << "a refused Deactivate changes nothing";
}

TEST_F(ModeStackTest, PopActivatesTheModeBelowOnlyWhenAsked) {
    EXPECT_EQ(manager.PopMode(1), 0) << "an empty stack";
    manager.PushMode(&a);
    manager.PushMode(&b);
    manager.PushMode(&c);
    journal.clear();
    // Drops the lines from the three pushes. The count logged by the pop is taken before the
    // removal, hence 3 and not 2.
    log.Clear();

    EXPECT_EQ(manager.PopMode(1), 1);
    EXPECT_EQ(journal, (Journal{"C.Deactivate", "B.OnActivate"}));
    EXPECT_EQ(manager.TopMode(), &b);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Poping", "Stack Count 3"}));

    journal.clear();
    EXPECT_EQ(manager.PopMode(0), 1);
    EXPECT_EQ(journal, Journal{"B.Deactivate"});
    EXPECT_FALSE(a.active()) << "with activateBelow 0 the mode below stays inactive";

    journal.clear();
    EXPECT_EQ(manager.PopMode(1), 1);
    EXPECT_EQ(journal, Journal{"A.Deactivate"}) << "the last mode has nothing below it";
    EXPECT_EQ(manager.TopMode(), nullptr);
    EXPECT_EQ(stack().count, 0);
}

// The top leaves only after the mode below has accepted activation, so a refusal at either step
// keeps B in place. In the second case B stays there inactive.
TEST_F(ModeStackTest, RefusedPopKeepsTheTop) {
    manager.PushMode(&a);
    manager.PushMode(&b);
    b.deactivateResult = 0;
    EXPECT_EQ(manager.PopMode(1), 0);
    EXPECT_EQ(manager.TopMode(), &b);

    b.deactivateResult = 1;
    a.activateResult = 0;
    EXPECT_EQ(manager.PopMode(1), 0);
    EXPECT_EQ(manager.TopMode(), &b) << "the deactivated top stays when the mode below refuses";
    EXPECT_FALSE(b.active());
}

// Collapse pops down to one mode and then calls that mode's own Collapse. The logged counts are 3
// and 2 before the two pops, then 1 for what is left.
TEST_F(ModeStackTest, CollapseReturnsToTheBottomMode) {
    EXPECT_EQ(manager.Collapse(), 0) << "an empty stack";
    manager.PushMode(&a);
    manager.PushMode(&b);
    manager.PushMode(&c);
    journal.clear();
    log.Clear();

    EXPECT_EQ(manager.Collapse(), 1);
    EXPECT_EQ(journal, (Journal{"C.Deactivate", "B.Deactivate", "A.Collapse"}))
        << "the modes above are popped without activating the ones below";
    EXPECT_EQ(manager.TopMode(), &a);
    EXPECT_EQ(stack().count, 1);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Collapsing", "Poping", "Stack Count 3", "Poping", "Stack Count 2",
                                                     "Collapsing Count1"}));
}

// Popping ends at the first refusal, and the mode then on top receives the Collapse call. The
// result is 1 with two modes left, so success does not mean the bottom was reached.
TEST_F(ModeStackTest, CollapseStopsAtAModeThatRefusesToLeave) {
    manager.PushMode(&a);
    manager.PushMode(&b);
    manager.PushMode(&c);
    b.deactivateResult = 0;
    journal.clear();
    EXPECT_EQ(manager.Collapse(), 1);
    EXPECT_EQ(journal, (Journal{"C.Deactivate", "B.Deactivate", "B.Collapse"}));
    EXPECT_EQ(stack().count, 2);
}

// Leaving the stack drops its node but not the mode, so the same pointer can be pushed again. The
// creator keeps ownership and deletes the mode once.
TEST_F(ModeStackTest, ModesLeavingTheStackAreNotDeleted) {
    std::vector<int> deleted;
    struct Counted : RecordingMode {
        Counted(Journal* j, std::vector<int>* deleted) : RecordingMode("D", j), deleted(deleted) {}
        ~Counted() override { deleted->push_back(1); }
        std::vector<int>* deleted;
    };
    Counted* mode = new Counted(&journal, &deleted);
    manager.PushMode(mode);
    manager.PopMode(1);
    manager.PushMode(mode);
    stack().Clear();
    EXPECT_TRUE(deleted.empty());
    delete mode;
    EXPECT_EQ(deleted.size(), 1u);
}

// One key event is queued before the three passes run. It stays queued only if Execute continues
// and both drawing passes return 1; a pre-render result of 5 is enough to flush it.
TEST(InteractionModeUpdate, ResultsOtherThanContinueFlushTheQueuedInput) {
    struct Case {
        int execute;
        int render;
        int preRender;
        bool flushed;
    };
    const Case cases[] = {
        {MODE_RESULT_CONTINUE, 1, 1, false}, {MODE_RESULT_POP, 1, 1, true},
        {MODE_RESULT_COLLAPSE, 1, 1, true},  {7, 1, 1, true},
        {MODE_RESULT_CONTINUE, 0, 1, true},  {MODE_RESULT_CONTINUE, 1, 5, true},
    };
    for (const Case& c : cases) {
        MANAGER manager;
        InputManager input;
        manager.inputManager = &input;
        Journal journal;
        RecordingMode mode("A", &journal);
        mode.manager = &manager;
        mode.executeResult = c.execute;
        mode.renderResult = c.render;
        mode.preRenderResult = c.preRender;
        ASSERT_EQ(QueueInputEvent(INPUT_DEVICE_KEYBOARD, 28, 0, INPUT_STATE_DOWN, 0, 0), 1);
        mode.Update(0.0f);
        mode.PreRenderAll(0.0f);
        mode.RenderAll(0.0f);
        EXPECT_EQ(g_InputEvents.count == 0, c.flushed)
            << "execute " << c.execute << ", render " << c.render << ", pre-render " << c.preRender;
        // The first case leaves its event in the global queue, so the queue is emptied to let the
        // next case start with just its own.
        input.Flush();
    }
}

// Error formats like printf and returns 0, the value the stack takes as a refusal from OnActivate.
// The exact count of 1 needs the global to be 0 on entry.
TEST(InteractionModeServices, ErrorLogsTheTypeNameAndCounts) {
    LogCapture log;
    Journal journal;
    RecordingMode mode("SPLASH", &journal);
    EXPECT_EQ(mode.Error("could not load %s (%i)", "Back.png", 3), 0);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ERROR::SPLASH:could not load Back.png (3)"});
    EXPECT_EQ(g_ErrorCount, 1);
}

// The menu folder ends in a backslash so that a file name can be appended directly, while the
// textures folder is stored without one.
TEST(InteractionModeServices, MenuFolderIsBuiltFromTheTexturesFolder) {
    MANAGER manager;
    std::snprintf(manager.texturesFolder, sizeof(manager.texturesFolder), "C:\\Game\\Data\\Textures");
    InteractionMode mode(&manager, 0, 0);
    EXPECT_STREQ(mode.folder, "");
    mode.SetMenuFolder("Options");
    EXPECT_STREQ(mode.folder, "C:\\Game\\Data\\Textures\\Menu\\Options\\");
    EXPECT_EQ(mode.scene, nullptr);
    EXPECT_EQ(mode.selectedIndex, 0);
    EXPECT_EQ(mode.manager, &manager);
}

// The extra bit beside the active flag is there to survive: after Collapse the flags must be
// exactly 1.
TEST(InteractionModeServices, BaseOperationsAnswerTheirDefaults) {
    InteractionMode mode(nullptr, 3, InteractionMode::FLAG_ACTIVE | 1);
    EXPECT_EQ(mode.OnActivate(), 1);
    EXPECT_EQ(mode.Deactivate(), 1);
    EXPECT_EQ(mode.HandleEvent(1, 1, 1, 0, 0), 0) << "the base handlers consume nothing";
    EXPECT_EQ(mode.ProcessCommand(1, 5), 1);
    EXPECT_EQ(mode.Update(0.0f), MODE_RESULT_CONTINUE);
    EXPECT_EQ(mode.RenderAll(0.0f), 1);
    EXPECT_EQ(mode.PreRenderAll(0.0f), 1);
    EXPECT_EQ(mode.Release(), 1);
    EXPECT_EQ(mode.Collapse(), 1);
    EXPECT_EQ(mode.flags, 1) << "Collapse clears only the active flag";
}

// Screenshots: the game camera's frame buffer written as numbered BMP files in the
// Save folder, and nothing done without a camera raster.
// The driver's image-from-raster function: a fixed colour for every pixel.
RwBool FillImage(void* out, void*, RwInt32) {
    auto* image = static_cast<RwImage*>(out);
    // Rows are stride bytes apart and pixels four bytes wide, so pixel (3, 1) starts at stride +
    // 12. The image must already have its pixel memory.
    for (RwInt32 y = 0; y < image->height; ++y)
        for (RwInt32 x = 0; x < image->width; ++x)
            std::memcpy(image->cpPixels + y * image->stride + 4 * x, "\x10\x20\x30\xff", 4);
    return TRUE;
}

// The links are added one at a time: no scene, no camera, then a camera with a 4 by 2 frame
// buffer. The two early calls must not use up a number, as the first real shot is expected in
// screen0.bmp.
TEST(InteractionModeScreenShot, WritesNumberedBmpFilesFromTheGameCamera) {
    LogCapture log;
    GameStubGuard game;
    ImageFixtureEnv env;
    ASSERT_TRUE(env.ok);
    RwEngineInstance->stdFunc[rwSTANDARDIMAGEGETRASTER] = FillImage;

    MANAGER manager;
    ScopedValue<MANAGER*> savedManager(g_Manager);
    ScopedValue<int> savedCount(g_ScreenShotCount);
    g_Manager = &manager;
    g_ScreenShotCount = 0;  // as at the start of a run
    // The last character of the path is cut because the save folder is kept without a closing
    // separator, like the textures folder.
    const std::string save = env.Path("");
    std::snprintf(manager.saveFolder, sizeof(manager.saveFolder), "%s", save.substr(0, save.size() - 1).c_str());

    InteractionMode mode(&manager, 0, 0);
    mode.ScreenShot();  // no scene: nothing happens
    SCENE scene;
    mode.scene = &scene;
    mode.ScreenShot();  // no camera: nothing happens

    RwRaster raster;
    std::memset(&raster, 0, sizeof(raster));
    raster.width = 4;
    raster.height = 2;
    RwCamera camera;
    std::memset(&camera, 0, sizeof(camera));
    camera.frameBuffer = &raster;
    scene.camera = &camera;
    mode.ScreenShot();
    mode.ScreenShot();

    const std::string first = env.ReadFile("screen0.bmp");
    // The headers take 14 + 40 bytes. A row of 4 pixels at 3 bytes is 12 bytes, already a multiple
    // of 4, so it needs no padding and the file has 54 + 24 = 78 bytes.
    ASSERT_EQ(first.size(), 54u + 2 * 12) << "a 24-bit BMP of 4 x 2 pixels";
    // FillImage wrote the bytes 10 20 30 ff in hex as red, green, blue and alpha; the file
    // reverses the colours and drops alpha.
    EXPECT_EQ(first.substr(54, 3), std::string("\x30\x20\x10", 3)) << "blue, green, red";
    EXPECT_EQ(env.ReadFile("screen1.bmp"), first) << "the second shot is number 1";
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Screen Shot " + env.Path("screen0.bmp")), 1);

    // A new run numbers its shots past those of earlier runs.
    g_ScreenShotCount = 0;
    // The counter is back at 0, but screen0.bmp and screen1.bmp exist, so the shot has to move on
    // to number 2.
    mode.ScreenShot();
    EXPECT_FALSE(env.ReadFile("screen2.bmp").empty()) << "screen0 and screen1 are kept";
    // The log was not cleared, so a count still at 1 proves that screen0.bmp was not written
    // again.
    const auto later = log.Lines();
    EXPECT_EQ(std::count(later.begin(), later.end(), "Screen Shot " + env.Path("screen0.bmp")), 1);
}

}  // namespace
