// The transform commands of the Edit menu on the selected items of the edited
// scene: their effect, the items they leave alone, and one undo entry each.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QTimer>

#include <array>
#include <cmath>
#include <string>

#include <graphics/matrix4.h>
#include <graphics/vec3.h>

#include "canvas/tests/preview_fixture.hpp"
#include "item_state.hpp"
#include "process_until.hpp"
#include "properties/window_basic_transform.hpp"
#include "scene-editing/scene_tree.hpp"

class TransformCommandsTest : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        // Callbacks are installed before the scene is added, so the window receives the engine's
        // notifications for it.
        window->InitVYNCallbacks();
        window->AddScene(VYNSource(vyn_scene_get_source(scene)));
        Form()->scenes->setCurrentRow(0);
        // Flushes the queued updates from adding and selecting the scene so that the current-scene
        // check below sees them.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(window->GetCurrentScene().Get(), scene.Get());
        // Drops any entries left by setup, so each test's first command is the only thing on the
        // undo stack.
        window->UndoStack().clear();
    }

    // Adds a rectangle and flushes posted events, so the window and its lists have caught up
    // before the test goes on.
    vyn_sceneitem_t *Add(const char *name, float x, float y, int cx, int cy)
    {
        vyn_sceneitem_t *item = AddRect(name, x, y, cx, cy);
        QCoreApplication::sendPostedEvents();
        return item;
    }

    // Makes exactly these items selected, in the engine and the source list.
    void Select(std::initializer_list<vyn_sceneitem_t *> items)
    {
        // Clears selection on every top-level item and on the members of each group, one level
        // down, before setting the wanted items.
        vyn_scene_enum_items(
            scene,
            [](vyn_scene_t *, vyn_sceneitem_t *item, void *) {
                vyn_sceneitem_select(item, false);
                if (vyn_sceneitem_is_group(item))
                    vyn_sceneitem_group_enum_items(
                        item,
                        [](vyn_scene_t *, vyn_sceneitem_t *member, void *) {
                            vyn_sceneitem_select(member, false);
                            return true;
                        },
                        nullptr);
                return true;
            },
            nullptr);
        for (vyn_sceneitem_t *item : items)
            vyn_sceneitem_select(item, true);
        // Lets the window process the queued selection-change notifications before the command
        // runs.
        QCoreApplication::sendPostedEvents();
    }

    // Calls the window's slot by name through Qt's meta-object system; a name that matches no slot
    // makes invokeMethod return false and fails the assertion.
    void Run(const char *slot) { ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), slot)); }

    std::string States() const
    {
        // Snapshots every item's transform as JSON, so two calls can be compared as plain strings
        // to prove an exact undo or redo.
        VYNDataAutoRelease states = vyn_scene_save_transform_states(scene, true);
        return vyn_data_get_json(states);
    }

    QAction *UndoAction() { return Form()->actionMainUndo; }

    // The top-left corner of the item's bounding box, in its parent's pixels.
    static vec3 BoxTL(vyn_sceneitem_t *item)
    {
        matrix4 box;
        vyn_sceneitem_get_box_transform(item, &box);
        vec3 tl;
        // Starts at infinity so the first corner always replaces it; the component-wise minimum
        // over the four mapped corners of the unit square gives the top-left of the axis-aligned
        // bounds, even when the box is rotated or mirrored.
        vec3_set(&tl, INFINITY, INFINITY, 0.0f);
        for (auto [x, y] : {std::pair{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}}) {
            vec3 corner;
            vec3_set(&corner, x, y, 0.0f);
            vec3_transform(&corner, &corner, &box);
            vec3_min(&tl, &tl, &corner);
        }
        return tl;
    }

    // These accessors read the window's own members directly; the timer and dialog pointers are
    // null when none exists.
    QTimer *NudgeTimer() { return window->nudgeTimer; }
    bool NudgeBurstOpen() { return window->nudgeBurstOpen; }
    VYNBasicTransform *Dialog() { return window->transformDialog; }
};

TEST_F(TransformCommandsTest, RotationsWrapAtAFullTurnAndKeepTheBoxCornerInPlace)
{
    // Each case gives the rotation before the command and the one expected after, for example 270
    // + 90 = 360 wrapping to 0, 200 + 180 = 380 wrapping to 20, while 0 - 90 stays -90 instead of
    // becoming 270.
    struct Case {
        const char *slot;
        float start;
        float expected;
    } cases[] = {
        {"on_actionRotate90CW_triggered", 270.0f, 0.0f},  {"on_actionRotate90CCW_triggered", -270.0f, 0.0f},
        {"on_actionRotate90CCW_triggered", 0.0f, -90.0f}, {"on_actionRotate180_triggered", 200.0f, 20.0f},
        {"on_actionRotate90CW_triggered", 45.0f, 135.0f},
    };
    vyn_sceneitem_t *item = Add("A", 300, 200, 200, 100);
    Select({item});

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.slot) + " from " + std::to_string(c.start));
        vyn_sceneitem_set_rot(item, c.start);
        // The corner is measured after setting the start rotation, so the check below asks only
        // that the command itself pivots around the box corner.
        vec3 before = BoxTL(item);
        Run(c.slot);
        EXPECT_FLOAT_EQ(vyn_sceneitem_get_rot(item), c.expected);
        vec3 after = BoxTL(item);
        EXPECT_NEAR(after.x, before.x, 1e-3);
        EXPECT_NEAR(after.y, before.y, 1e-3);
    }
}

TEST_F(TransformCommandsTest, FlipsMirrorTheScaleAndKeepTheBoxCornerInPlace)
{
    vyn_sceneitem_t *item = Add("A", 300, 200, 200, 100);
    vyn_sceneitem_set_rot(item, 30.0f);
    SetItemScale(item, 1.5f, 0.5f);
    Select({item});

    // Rotation 30 and an unequal scale make the box corner move if the flip merely negated the
    // scale without repositioning.
    vec3 start = BoxTL(item);
    Run("on_actionFlipHorizontal_triggered");
    EXPECT_FLOAT_EQ(ItemInfo(item).scale.x, -1.5f);
    EXPECT_FLOAT_EQ(ItemInfo(item).scale.y, 0.5f);
    EXPECT_NEAR(BoxTL(item).x, start.x, 1e-3);
    EXPECT_NEAR(BoxTL(item).y, start.y, 1e-3);

    // A second horizontal flip restores the original sign, showing the flip negates rather than
    // sets the scale.
    Run("on_actionFlipHorizontal_triggered");
    EXPECT_FLOAT_EQ(ItemInfo(item).scale.x, 1.5f);
    EXPECT_FLOAT_EQ(ItemInfo(item).scale.y, 0.5f);

    Run("on_actionFlipVertical_triggered");
    EXPECT_FLOAT_EQ(ItemInfo(item).scale.x, 1.5f);
    EXPECT_FLOAT_EQ(ItemInfo(item).scale.y, -0.5f);
    EXPECT_NEAR(BoxTL(item).x, start.x, 1e-3);
    EXPECT_NEAR(BoxTL(item).y, start.y, 1e-3);
}

TEST_F(TransformCommandsTest, FitAndStretchBoundTheItemByTheCanvasKeepingItsCropAndResetClearsEverything)
{
    struct Case {
        const char *slot;
        vyn_bounds_type bounds;
    } cases[] = {{"on_actionFitToScreen_triggered", VYN_BOUNDS_SCALE_INNER},
                 {"on_actionStretchToScreen_triggered", VYN_BOUNDS_STRETCH}};
    // The 640x480 item differs from the canvas in size and aspect, so both bounds types have work
    // to do.
    vyn_sceneitem_t *item = Add("A", 300, 200, 640, 480);
    Select({item});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        // Rotation, scale, alignment and crop are dirtied again before each case, so every command
        // is judged from the same messy start.
        vyn_sceneitem_set_rot(item, 45.0f);
        SetItemScale(item, 0.5f, 2.0f);
        vyn_sceneitem_set_alignment(item, VYN_ALIGN_CENTER);
        SetItemCrop(item, 10, 20, 30, 40);

        Run(c.slot);
        vyn_transform_info info = ItemInfo(item);
        EXPECT_FLOAT_EQ(info.pos.x, 0.0f);
        EXPECT_FLOAT_EQ(info.pos.y, 0.0f);
        EXPECT_FLOAT_EQ(info.rot, 0.0f);
        EXPECT_FLOAT_EQ(info.scale.x, 1.0f);
        EXPECT_FLOAT_EQ(info.scale.y, 1.0f);
        EXPECT_EQ(info.alignment, uint32_t(VYN_ALIGN_LEFT | VYN_ALIGN_TOP));
        EXPECT_EQ(info.bounds_type, c.bounds);
        EXPECT_EQ(info.bounds_alignment, uint32_t(VYN_ALIGN_CENTER));
        // The bounds equal the canvas size, 1920x1080, with position and rotation reset and the
        // bounds centred.
        EXPECT_FLOAT_EQ(info.bounds.x, 1920.0f);
        EXPECT_FLOAT_EQ(info.bounds.y, 1080.0f);
        // Crop survives fit and stretch, unlike the reset below.
        EXPECT_EQ(ItemCrop(item).left, 10);
        EXPECT_EQ(ItemCrop(item).bottom, 40);
    }

    vyn_sceneitem_set_rot(item, 45.0f);
    Run("on_actionResetTransform_triggered");
    vyn_transform_info info = ItemInfo(item);
    EXPECT_FLOAT_EQ(info.pos.x, 0.0f);
    EXPECT_FLOAT_EQ(info.rot, 0.0f);
    EXPECT_FLOAT_EQ(info.scale.x, 1.0f);
    EXPECT_EQ(info.alignment, uint32_t(VYN_ALIGN_LEFT | VYN_ALIGN_TOP));
    EXPECT_EQ(info.bounds_type, VYN_BOUNDS_NONE);
    EXPECT_FLOAT_EQ(info.bounds.x, 0.0f);
    vyn_sceneitem_crop crop = ItemCrop(item);
    // Reset clears the crop as well, so the sum of all four sides is zero.
    EXPECT_EQ(crop.left + crop.top + crop.right + crop.bottom, 0);
}

TEST_F(TransformCommandsTest, WalkChangesSelectedUnlockedItemsAtAnyDepthAndLeavesTheRest)
{
    vyn_sceneitem_t *member = Add("Member", 0, 0, 100, 100);
    vyn_sceneitem_t *otherMember = Add("Other member", 200, 0, 100, 100);
    // Grouping member and otherMember puts them one level below the group.
    vyn_sceneitem_t *group = vyn_scene_insert_group(scene, "Group", std::array{member, otherMember}.data(), 2);
    vyn_sceneitem_t *locked = Add("Locked", 500, 0, 100, 100);
    vyn_sceneitem_t *unselected = Add("Unselected", 700, 0, 100, 100);
    vyn_sceneitem_set_locked(locked, true);
    // Both the group and one of its members are selected, so the walk must reach nested items as
    // well as top-level ones.
    Select({member, group, locked});

    Run("on_actionRotate90CW_triggered");
    EXPECT_FLOAT_EQ(vyn_sceneitem_get_rot(member), 90.0f);
    // otherMember stays at 0 though its group turned, because only each item's own rotation is
    // read.
    EXPECT_FLOAT_EQ(vyn_sceneitem_get_rot(group), 90.0f);
    EXPECT_FLOAT_EQ(vyn_sceneitem_get_rot(otherMember), 0.0f);
    EXPECT_FLOAT_EQ(vyn_sceneitem_get_rot(locked), 0.0f);
    EXPECT_FLOAT_EQ(vyn_sceneitem_get_rot(unselected), 0.0f);
}

TEST_F(TransformCommandsTest, PasteCopiesTransformAndCropOntoSelectedTopLevelItemsLockedOrNot)
{
    vyn_sceneitem_t *source = Add("Source", 10, 20, 100, 100);
    vyn_sceneitem_set_rot(source, 15.0f);
    SetItemScale(source, 2.0f, 3.0f);
    SetItemCrop(source, 5, 6, 7, 8);
    vyn_sceneitem_t *member = Add("Member", 400, 400, 100, 100);
    // member is placed inside a group so that it is selected but not top-level.
    vyn_sceneitem_t *group = vyn_scene_insert_group(scene, "Group", &member, 1);
    vyn_sceneitem_t *target = Add("Target", 600, 0, 100, 100);
    vyn_sceneitem_t *locked = Add("Locked", 800, 0, 100, 100);
    vyn_sceneitem_set_locked(locked, true);
    QCoreApplication::sendPostedEvents();

    // Paste stays disabled until something has been copied.
    EXPECT_FALSE(Form()->actionPasteTransform->isEnabled());
    Select({source});
    Run("on_actionCopyTransform_triggered");
    EXPECT_TRUE(window->transformCopied);
    EXPECT_TRUE(Form()->actionPasteTransform->isEnabled());

    vyn_transform_info memberBefore = ItemInfo(member);
    // The selection mixes a plain item, a locked item and a group member.
    Select({target, locked, member});
    Run("on_actionPasteTransform_triggered");
    // Locked items take the pasted values too, unlike the walk used by rotation.
    for (vyn_sceneitem_t *item : {target, locked}) {
        vyn_transform_info info = ItemInfo(item);
        EXPECT_FLOAT_EQ(info.pos.x, 10.0f);
        EXPECT_FLOAT_EQ(info.pos.y, 20.0f);
        EXPECT_FLOAT_EQ(info.rot, 15.0f);
        EXPECT_FLOAT_EQ(info.scale.y, 3.0f);
        vyn_sceneitem_crop crop = ItemCrop(item);
        EXPECT_EQ(crop.left, 5);
        EXPECT_EQ(crop.top, 6);
        EXPECT_EQ(crop.right, 7);
        EXPECT_EQ(crop.bottom, 8);
    }
    // The nested member keeps its position, rotation and crop, and its group is untouched as well,
    // though the group was not selected.
    EXPECT_FLOAT_EQ(ItemInfo(member).pos.x, memberBefore.pos.x);
    EXPECT_FLOAT_EQ(ItemInfo(member).rot, 0.0f);
    EXPECT_EQ(ItemCrop(member).left, 0);
    EXPECT_FLOAT_EQ(ItemInfo(group).rot, 0.0f);
}

TEST_F(TransformCommandsTest, CentringMovesTheSelectionAsAWholeAlongTheChosenAxes)
{
    // Expected offsets come from the union of Left and Right, (0, 0)-(400, 100), centred on the
    // 1920x1080 canvas: (1920 - 400) / 2 = 760 and (1080 - 100) / 2 = 490.
    struct Case {
        const char *slot;
        float dx;
        float dy;
    } cases[] = {
        {"on_actionCenterToScreen_triggered", 760.0f, 490.0f},
        {"on_actionVerticalCenter_triggered", 0.0f, 490.0f},
        {"on_actionHorizontalCenter_triggered", 760.0f, 0.0f},
    };
    vyn_sceneitem_t *left = Add("Left", 0, 0, 100, 100);
    vyn_sceneitem_t *right = Add("Right", 300, 0, 100, 100);
    // Neither counted in the union nor moved: no size on one axis.
    vyn_sceneitem_t *noSize = Add("No size", 2000, 2000, 0, 100);
    // Zero vertical scale gives Flat no height, so like No size it is neither counted nor moved.
    vyn_sceneitem_t *flat = Add("Flat", -900, -900, 100, 100);
    SetItemScale(flat, 1.0f, 0.0f);
    Select({left, right, noSize, flat});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        // Positions are reset for each case, so each command's offset is measured from the same
        // start.
        SetItemPos(left, 0.0f, 0.0f);
        SetItemPos(right, 300.0f, 0.0f);

        Run(c.slot);
        EXPECT_FLOAT_EQ(Pos(left).x, c.dx);
        EXPECT_FLOAT_EQ(Pos(left).y, c.dy);
        EXPECT_FLOAT_EQ(Pos(right).x, 300.0f + c.dx);
        EXPECT_FLOAT_EQ(Pos(right).y, c.dy);
        // Both far-away items would pull the union and shift the expected offsets if they were
        // counted.
        EXPECT_FLOAT_EQ(Pos(noSize).x, 2000.0f);
        EXPECT_FLOAT_EQ(Pos(flat).x, -900.0f);
    }
}

TEST_F(TransformCommandsTest, CentringItemsLeftOfAndAboveTheOriginCentresTheirTrueUnionBox)
{
    vyn_sceneitem_t *first = Add("First", -500, -400, 100, 100);
    vyn_sceneitem_t *second = Add("Second", -300, -300, 100, 100);
    Select({first, second});

    Run("on_actionCenterToScreen_triggered");
    // The union (-500, -400)-(-200, -200) lands centred on (960, 540).
    EXPECT_FLOAT_EQ(Pos(first).x, 810.0f);
    EXPECT_FLOAT_EQ(Pos(first).y, 440.0f);
    // Second moves by the same (1310, 840) as First, from (-300, -300) to (1010, 540).
    EXPECT_FLOAT_EQ(Pos(second).x, 1010.0f);
    EXPECT_FLOAT_EQ(Pos(second).y, 540.0f);
}

TEST_F(TransformCommandsTest, EveryMenuCommandRecordsOneEntryThatUndoesAndRedoesExactly)
{
    struct Case {
        const char *action;
        const char *label;
    } cases[] = {
        {"actionPasteTransform", "Paste Transformation in 'Scene'"},
        {"actionResetTransform", "Transform Reset in 'Scene'"},
        {"actionRotate90CW", "Rotation in 'Scene'"},
        {"actionRotate90CCW", "Rotation in 'Scene'"},
        {"actionRotate180", "Rotation in 'Scene'"},
        {"actionFlipHorizontal", "Horizontal Flip in 'Scene'"},
        {"actionFlipVertical", "Vertical Flip in 'Scene'"},
        {"actionFitToScreen", "Fit to Screen in 'Scene'"},
        {"actionStretchToScreen", "Stretch to Screen in 'Scene'"},
        {"actionCenterToScreen", "Center to Screen in 'Scene'"},
        {"actionVerticalCenter", "Vertical Center to Screen in 'Scene'"},
        {"actionHorizontalCenter", "Horizontal Center to Screen in 'Scene'"},
    };
    // Model's rotation of 10 differs from Item's 30, so pasting changes Item's state and the
    // before and after snapshots differ.
    vyn_sceneitem_t *model = Add("Model", 5, 5, 50, 50);
    vyn_sceneitem_set_rot(model, 10.0f);
    vyn_sceneitem_t *item = Add("Item", 120, 80, 300, 200);
    vyn_sceneitem_set_rot(item, 30.0f);
    SetItemScale(item, 0.75f, 1.25f);
    SetItemCrop(item, 4, 3, 2, 1);
    Add("Bystander", 900, 600, 100, 100);
    Select({model});
    Run("on_actionCopyTransform_triggered");
    Select({item});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        // Clearing the stack for each case lets the disabled undo action after one undo prove that
        // exactly one entry was pushed.
        window->UndoStack().clear();
        std::string before = States();

        // Through the menu action, as the user reaches it.
        QAction *action = window->findChild<QAction *>(c.action);
        ASSERT_TRUE(action);
        // An enabled action also proves the copy above has enabled paste.
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        std::string after = States();
        EXPECT_NE(after, before);
        EXPECT_EQ(UndoAction()->text(), QString("Undo %1").arg(c.label));

        // Undo must restore the whole-scene snapshot exactly, including the unselected bystander.
        window->UndoStack().undo();
        EXPECT_EQ(States(), before);
        EXPECT_FALSE(UndoAction()->isEnabled());
        window->UndoStack().redo();
        EXPECT_EQ(States(), after);
        // This last undo returns the scene to its starting state, so the next case begins from the
        // same snapshot.
        window->UndoStack().undo();
    }
}

TEST_F(TransformCommandsTest, CommandsWithoutASelectionStillRecordTheirEntry)
{
    Add("Item", 120, 80, 300, 200);
    Select({});
    std::string before = States();

    // Neither command moves anything, yet each pushes an entry, and the top one is the rotation
    // run last.
    Run("on_actionCenterToScreen_triggered");
    Run("on_actionRotate90CW_triggered");
    EXPECT_EQ(States(), before);
    EXPECT_EQ(UndoAction()->text(), "Undo Rotation in 'Scene'");
}

TEST_F(TransformCommandsTest, ARunOfNudgesIsOneEntryRecordedWhenTheBurstTimerFires)
{
    vyn_sceneitem_t *item = Add("A", 100, 100, 50, 50);
    vyn_sceneitem_t *other = Add("B", 300, 100, 50, 50);
    Select({item});

    // Nudges move by 1 pixel and far nudges by 10, so x = 100 + 1 + 1 - 10 = 92 and y = 100 - 1 +
    // 10 = 109.
    window->NudgeRight();
    window->NudgeRight();
    window->NudgeUp();
    window->NudgeDownFar();
    window->NudgeLeftFar();
    EXPECT_FLOAT_EQ(Pos(item).x, 92.0f);
    EXPECT_FLOAT_EQ(Pos(item).y, 109.0f);
    EXPECT_FLOAT_EQ(Pos(other).x, 300.0f);

    // Open until one second after the last nudge.
    ASSERT_TRUE(NudgeTimer());
    // The burst stays open and no entry exists while the timer runs, so undo is still disabled.
    EXPECT_TRUE(NudgeBurstOpen());
    EXPECT_TRUE(NudgeTimer()->isActive());
    EXPECT_EQ(NudgeTimer()->interval(), 1000);
    EXPECT_TRUE(NudgeTimer()->isSingleShot());
    EXPECT_FALSE(UndoAction()->isEnabled());

    // Restarting with a zero interval fires the single-shot timer on the next event loop pass
    // instead of waiting a second.
    NudgeTimer()->start(0);
    // The burst is done once it is closed and the timer pointer is null, meaning the timer has
    // been released.
    ASSERT_TRUE(vyn_test::ProcessUntil([this] { return !NudgeBurstOpen() && !NudgeTimer(); }));
    EXPECT_EQ(UndoAction()->text(), "Undo Transform source(s) in 'Scene'");

    // Undo returns to the position before the first nudge, and no further entry remains behind it.
    window->UndoStack().undo();
    EXPECT_FLOAT_EQ(Pos(item).x, 100.0f);
    EXPECT_FLOAT_EQ(Pos(item).y, 100.0f);
    EXPECT_FALSE(UndoAction()->isEnabled());
    window->UndoStack().redo();
    EXPECT_FLOAT_EQ(Pos(item).x, 92.0f);
}

TEST_F(TransformCommandsTest, ALockedPreviewIgnoresNudgesWithoutAnEntry)
{
    vyn_sceneitem_t *item = Add("A", 100, 100, 50, 50);
    Select({item});
    // With the preview locked, a nudge neither moves the item nor opens a burst or creates a
    // timer.
    Preview()->SetLocked(true);

    window->NudgeLeftFar();
    EXPECT_FLOAT_EQ(Pos(item).x, 100.0f);
    EXPECT_FALSE(NudgeBurstOpen());
    EXPECT_FALSE(NudgeTimer());
}

TEST_F(TransformCommandsTest, ANudgedItemInsideATurnedAndScaledGroupMovesAlongTheCanvas)
{
    vyn_sceneitem_t *member = Add("Member", 100, 100, 50, 50);
    vyn_sceneitem_t *other = Add("Other", 300, 300, 50, 50);
    vyn_sceneitem_t *group = vyn_scene_insert_group(scene, "Group", std::array{member, other}.data(), 2);
    // Turning the group 90 degrees and scaling it by 2 means that a raw 10-pixel change to the
    // member's position would show on the canvas as 20 pixels along the other axis.
    vyn_sceneitem_set_rot(group, 90.0f);
    SetItemScale(group, 2.0f, 2.0f);
    Select({member});

    // Maps the member's box corner from the group's space through the group's draw transform into
    // canvas pixels.
    auto canvasTL = [&] {
        matrix4 groupTransform;
        vyn_sceneitem_get_draw_transform(group, &groupTransform);
        vec3 tl = BoxTL(member);
        vec3_transform(&tl, &tl, &groupTransform);
        return tl;
    };
    vec3 before = canvasTL();
    window->NudgeRightFar();
    vec3 after = canvasTL();
    // The far nudge shows on the canvas as exactly 10 pixels to the right, with no vertical drift.
    EXPECT_NEAR(after.x - before.x, 10.0f, 1e-3);
    EXPECT_NEAR(after.y - before.y, 0.0f, 1e-3);
}

TEST_F(TransformCommandsTest, EditTransformOpensOneDialogForTheSelectedRowThatFollowsTheSceneList)
{
    vyn_sceneitem_t *item = Add("A", 100, 100, 50, 50);
    Select({});
    // With nothing selected, the command opens no dialog.
    Run("on_actionEditTransform_triggered");
    EXPECT_FALSE(Dialog());

    Select({item});
    Run("on_actionEditTransform_triggered");
    QPointer<VYNBasicTransform> first = Dialog();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(first->windowTitle(), "Edit Transform for 'A'");

    // Running the command again replaces the dialog; the old one is deleted on the deferred-delete
    // pass, so its QPointer becomes null.
    Run("on_actionEditTransform_triggered");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    ASSERT_TRUE(Dialog());

    // A second scene made current in the list is the one the dialog follows.
    VYNSceneAutoRelease second = vyn_scene_create("Second");
    // Creating a scene adds a row to the scene list once the posted events are processed.
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(Form()->scenes->count(), 2);
    VYNSourceAutoRelease rect = vyn_source_create("canvas_test_rect", "Other", nullptr, nullptr);
    vyn_sceneitem_t *otherItem = vyn_scene_add(second, rect);
    Form()->scenes->setCurrentRow(1);
    vyn_sceneitem_select(otherItem, true);
    QCoreApplication::sendPostedEvents();
    // Making the second scene current and selecting its item moves the open dialog to that item
    // and renames its title.
    EXPECT_EQ(Dialog()->CurrentItem(), otherItem);
    EXPECT_EQ(Dialog()->windowTitle(), "Edit Transform for 'Other'");

    // Because the dialog deletes itself on close, the window's pointer becomes null after the
    // deferred-delete pass.
    Dialog()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(Dialog());
}
