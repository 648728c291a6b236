// The undo history: its cap, the merge window of repeatable edits, the two
// switches that suspend it, and the texts and states of the menu actions.

#include <gtest/gtest.h>

#include <QAction>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "shell/undo_stack.hpp"
#include "shell/vyn_app.hpp"

namespace
{

struct TestForm {
    QAction undo{"undo"};
    QAction redo{"redo"};
    QAction *actionMainUndo = &undo;
    QAction *actionMainRedo = &redo;
    TestForm()
    {
        undo.setEnabled(false);
        redo.setEnabled(false);
    }
};

// A value edited by the recorded functions, and the calls they received.
struct Edited {
    std::string value = "0";
    std::vector<std::string> calls;
    undo_redo_fn Set()
    {
        return [this](const std::string &data) {
            value = data;
            calls.push_back(data);
        };
    }
};

class UndoStack : public testing::Test
{
protected:
    // The stack is handed the form, so the form must exist first; members initialise in
    // declaration order, and form is declared before stack.
    UndoStack() : form(std::make_unique<TestForm>()), stack(form) {}

    // The menu texts come from the program's locale.
    static void SetUpTestSuite()
    {
        // AppInit runs once for the suite, and only when no text lookup exists yet, so the menu
        // texts checked below are found without initialising an application twice.
        if (!App()->GetTextLookup())
            App()->AppInit();
    }

    // One edit of the value from its current text to `to`.
    void Edit(const QString &label, const std::string &to, bool repeatable)
    {
        // The value is changed here and then recorded. The test at 118 expects calls to hold only
        // "0" and "30", so add_action does not call the redo function. Each edit must apply
        // itself.
        std::string from = edited.value;
        edited.value = to;
        // The same recorder serves as undo and redo. On undo the stack passes `from` and on redo
        // it passes `to`: undoing 0->10 calls it with "0".
        stack.add_action(label, edited.Set(), edited.Set(), from, to, repeatable);
    }

    // Runs out the merge window as the timer would.
    void MergeWindowEnds()
    {
        // The merge timer is found by its object name among the stack's children.
        QTimer *timer = stack.findChild<QTimer *>("merge_timer");
        ASSERT_NE(timer, nullptr);
        // Stopping the timer and emitting its timeout by hand acts out the end of the window at
        // once, without waiting for the interval.
        timer->stop();
        ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout"));
    }

    // Counts the entries by undoing until the stack disables the undo action. The count depends on
    // that action's enabled state, so it cannot be used once the form is gone.
    int UndoAll()
    {
        int count = 0;
        while (form->undo.isEnabled()) {
            stack.undo();
            count++;
        }
        return count;
    }

    QAction &UndoAction() { return form->undo; }
    QAction &RedoAction() { return form->redo; }

    std::unique_ptr<TestForm> form;
    undo_stack stack;
    Edited edited;
};

} // namespace

// 5001 edits against a cap of 5000 drop only the oldest (0 -> 1). After 5000 undos the value stops
// at "1", and a further undo changes nothing.
TEST_F(UndoStack, KeepsTheNewest5000Edits)
{
    for (int i = 1; i <= 5001; i++)
        Edit("Edit", std::to_string(i), false);

    EXPECT_EQ(UndoAll(), 5000);
    // The first edit (0 -> 1) can no longer be undone.
    EXPECT_EQ(edited.value, "1");
    stack.undo();
    EXPECT_EQ(edited.value, "1");
}

// 4999 plain edits plus three merged "Volume" edits make exactly 5000 entries. Merging must not
// count as new entries, or the oldest edit (0 -> 1) would be dropped and the value would not
// return to "0".
TEST_F(UndoStack, MergingAtTheCapKeepsTheOldestEdit)
{
    for (int i = 1; i <= 4999; i++)
        Edit("Edit", std::to_string(i), false);
    Edit("Volume", "v1", true);
    Edit("Volume", "v2", true);
    Edit("Volume", "v3", true);

    EXPECT_EQ(UndoAll(), 5000);
    EXPECT_EQ(edited.value, "0");
}

// The window is a single-shot 3000 ms timer. Each merged edit restarts it, and stopping it between
// edits shows the restart.
TEST_F(UndoStack, RepeatableEditsWithinTheWindowAreOneEntry)
{
    QTimer *timer = stack.findChild<QTimer *>("merge_timer");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 3000);

    Edit("Volume", "10", true);
    EXPECT_TRUE(timer->isActive());
    // Every merged edit starts the window again.
    timer->stop();
    Edit("Volume", "20", true);
    EXPECT_TRUE(timer->isActive());
    Edit("Volume", "30", true);

    // One undo of the merged entry goes back to the value before the first merged edit ("0"), not
    // to "20". Redo goes straight to the last one ("30").
    stack.undo();
    EXPECT_EQ(edited.value, "0");
    EXPECT_FALSE(UndoAction().isEnabled());
    stack.redo();
    EXPECT_EQ(edited.value, "30");
    EXPECT_EQ(edited.calls, (std::vector<std::string>{"0", "30"}));
}

// Each case lists steps and the number of entries left. "other label": A, then B twice, gives 2.
// "label case": "V" and "v" differ, so labels compare case-sensitively. "plain edit": a plain edit
// splits the repeats into 3. "plain first": a plain entry absorbs no repeat. "undo": W is undone
// and then dropped by the new V, which does not merge into the first V, giving 2.
TEST_F(UndoStack, WhatClosesTheMergeWindow)
{
    struct Step {
        enum Kind { Repeat, Plain, TimerEnds, UndoStep } kind;
        const char *label;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        int entries;
    } cases[] = {
        {"timer", {{Step::Repeat, "V"}, {Step::TimerEnds, ""}, {Step::Repeat, "V"}}, 2},
        {"other label", {{Step::Repeat, "A"}, {Step::Repeat, "B"}, {Step::Repeat, "B"}}, 2},
        {"label case", {{Step::Repeat, "V"}, {Step::Repeat, "v"}}, 2},
        {"plain edit", {{Step::Repeat, "V"}, {Step::Plain, "V"}, {Step::Repeat, "V"}}, 3},
        {"plain first", {{Step::Plain, "V"}, {Step::Repeat, "V"}}, 2},
        {"undo", {{Step::Repeat, "V"}, {Step::Repeat, "W"}, {Step::UndoStep, ""}, {Step::Repeat, "V"}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing between cases lets each case count only its own entries. n gives each edit a
        // distinct value.
        stack.clear();
        int n = 0;
        for (const Step &step : c.steps) {
            switch (step.kind) {
            case Step::Repeat:
            case Step::Plain:
                Edit(step.label, std::to_string(++n), step.kind == Step::Repeat);
                break;
            case Step::TimerEnds:
                MergeWindowEnds();
                break;
            case Step::UndoStep:
                stack.undo();
                break;
            }
        }
        EXPECT_EQ(UndoAll(), c.entries);
    }
}

// A new edit after an undo empties redo. The repeatable "Volume" edit also does not merge into the
// undone entry, so one entry remains and redo leaves "20" in place.
TEST_F(UndoStack, NewEditAfterUndoEmptiesRedo)
{
    Edit("Volume", "10", true);
    stack.undo();
    EXPECT_TRUE(RedoAction().isEnabled());

    Edit("Volume", "20", true);
    EXPECT_FALSE(RedoAction().isEnabled());
    stack.redo();
    EXPECT_EQ(edited.value, "20");
    EXPECT_EQ(UndoAll(), 1);
}

// The undo text names the top entry and the redo text names the entry redo would replay. With
// nothing on a side, its text falls back to the plain key and its action is disabled. clear resets
// both sides.
TEST_F(UndoStack, MenuTextsNameTheEntryToReplay)
{
    Edit("Move 'A'", "1", false);
    Edit("Rename 'B'", "2", false);
    EXPECT_EQ(UndoAction().text(), QTStr("Undo.Item.Undo").arg("Rename 'B'"));
    EXPECT_EQ(RedoAction().text(), QTStr("Undo.Redo"));
    EXPECT_TRUE(UndoAction().isEnabled());
    EXPECT_FALSE(RedoAction().isEnabled());

    stack.undo();
    EXPECT_EQ(UndoAction().text(), QTStr("Undo.Item.Undo").arg("Move 'A'"));
    EXPECT_EQ(RedoAction().text(), QTStr("Undo.Item.Redo").arg("Rename 'B'"));

    stack.undo();
    EXPECT_EQ(UndoAction().text(), QTStr("Undo.Undo"));
    EXPECT_FALSE(UndoAction().isEnabled());
    EXPECT_EQ(RedoAction().text(), QTStr("Undo.Item.Redo").arg("Move 'A'"));

    stack.redo();
    stack.redo();
    EXPECT_EQ(RedoAction().text(), QTStr("Undo.Redo"));
    EXPECT_FALSE(RedoAction().isEnabled());
    EXPECT_EQ(UndoAction().text(), QTStr("Undo.Item.Undo").arg("Rename 'B'"));

    stack.clear();
    EXPECT_EQ(UndoAction().text(), QTStr("Undo.Undo"));
    EXPECT_EQ(RedoAction().text(), QTStr("Undo.Redo"));
    EXPECT_FALSE(UndoAction().isEnabled());
    EXPECT_FALSE(RedoAction().isEnabled());
}

// These are the English strings behind the keys, so the formatted texts in the previous test read,
// for example, "Undo Move".
TEST_F(UndoStack, EnglishMenuTexts)
{
    EXPECT_EQ(QTStr("Undo.Item.Undo").arg("Move"), "Undo Move");
    EXPECT_EQ(QTStr("Undo.Item.Redo").arg("Move"), "Redo Move");
    EXPECT_EQ(QTStr("Undo.Undo"), "Undo");
    EXPECT_EQ(QTStr("Undo.Redo"), "Redo");
}

// State here: One is applied and Two is undone, so undo and redo both have an entry.
TEST_F(UndoStack, SuspensionNestsAndRestoresTheActions)
{
    Edit("One", "1", false);
    Edit("Two", "2", false);
    stack.undo();

    // Suspension nests: both actions go off at once, edits are not recorded, and undo does
    // nothing, so the value keeps the directly set "x".
    stack.push_disabled();
    stack.push_disabled();
    EXPECT_FALSE(UndoAction().isEnabled());
    EXPECT_FALSE(RedoAction().isEnabled());
    Edit("Ignored", "x", false);
    stack.undo();
    EXPECT_EQ(edited.value, "x");

    // Only the pop matching the first push brings back the actions. It restores them from the
    // current history (One to undo, Two to redo).
    stack.pop_disabled();
    EXPECT_FALSE(UndoAction().isEnabled());
    EXPECT_FALSE(RedoAction().isEnabled());
    stack.pop_disabled();
    EXPECT_TRUE(UndoAction().isEnabled());
    EXPECT_TRUE(RedoAction().isEnabled());

    // Undoing One calls its undo with "0". After that only redo has an entry, and a push/pop pair
    // restores exactly that state.
    stack.undo();
    EXPECT_EQ(edited.value, "0");
    stack.push_disabled();
    stack.pop_disabled();
    EXPECT_FALSE(UndoAction().isEnabled());
    EXPECT_TRUE(RedoAction().isEnabled());
}

// disable and push_disabled are separate switches. A push/pop pair while disabled does not turn
// the actions on again, and the edit made then is not recorded.
TEST_F(UndoStack, DisableAndSuspendAreIndependent)
{
    Edit("One", "1", false);

    stack.disable();
    stack.push_disabled();
    stack.pop_disabled();
    EXPECT_FALSE(UndoAction().isEnabled());
    Edit("Ignored", "2", false);
    stack.undo();
    EXPECT_EQ(edited.value, "2");

    // enable restores undo for One, and redo stays off because there is nothing to redo.
    stack.enable();
    EXPECT_TRUE(UndoAction().isEnabled());
    EXPECT_FALSE(RedoAction().isEnabled());
    stack.undo();
    EXPECT_EQ(edited.value, "0");

    // Enabling while suspended leaves the actions to the last pop.
    stack.push_disabled();
    // disable/enable inside a suspension keep the actions off. The pop turns redo back on, since
    // the undone One can be redone.
    stack.disable();
    stack.enable();
    EXPECT_FALSE(RedoAction().isEnabled());
    stack.pop_disabled();
    EXPECT_TRUE(RedoAction().isEnabled());
}

// clear while suspended updates the menu text at once. The later pop leaves both actions off,
// because the history is empty.
TEST_F(UndoStack, ClearWhileSuspended)
{
    Edit("One", "1", false);
    stack.push_disabled();
    stack.clear();
    EXPECT_EQ(UndoAction().text(), QTStr("Undo.Undo"));
    stack.pop_disabled();
    EXPECT_FALSE(UndoAction().isEnabled());
    EXPECT_FALSE(RedoAction().isEnabled());
}

// After One (0->1) and Two (1->2), the form is destroyed. Two undos return to "0", one redo gives
// "1", and clear does not touch the value.
TEST_F(UndoStack, WorksWithoutAForm)
{
    Edit("One", "1", false);
    form.reset();
    Edit("Two", "2", true);
    // Undo is called a fixed number of times, because UndoAll reads the form's action, which no
    // longer exists.
    stack.undo();
    stack.undo();
    EXPECT_EQ(edited.value, "0");
    stack.redo();
    stack.clear();
    EXPECT_EQ(edited.value, "1");
}
