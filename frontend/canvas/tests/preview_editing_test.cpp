// Editing items with the pointer: moving with snapping, stretching with and
// without the aspect ratio, cropping, rotating with angle snapping, and the
// one undo entry per drag.

#include "preview_fixture.hpp"

#include <QGuiApplication>

#include <cmath>

#include <graphics/vec3.h>

namespace
{

using H = PreviewHandleFlags;

// Canvas pixels map one to one onto the widget; the window is on screen so
// pointer events reach the preview through its native window.
class PreviewEditingTest : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        window->resize(1600, 1000);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        PixelRatio() = 1.0f;
        config_t *global = App()->GlobalConfigFile();
        config_set_bool(global, "BasicWindow", "SnappingEnabled", true);
        config_set_bool(global, "BasicWindow", "ScreenSnapping", true);
        config_set_bool(global, "BasicWindow", "SourceSnapping", true);
        config_set_bool(global, "BasicWindow", "CenterSnapping", false);
        config_set_double(global, "BasicWindow", "SnapDistance", 10.0);
    }

    QWindow *Target() { return Preview()->windowHandle(); }

    void Event(QTest::MouseAction action, int x, int y, Qt::KeyboardModifiers modifiers)
    {
        SetPlacement(0, 0, scale);
        QTest::mouseEvent(action, Target(), action == QTest::MouseMove ? Qt::NoButton : Qt::LeftButton, modifiers,
                          QPoint(x, y));
    }

    // A drag in widget pixels, ending where it ends.
    void Drag(int x1, int y1, int x2, int y2, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Event(QTest::MousePress, x1, y1, modifiers);
        Event(QTest::MouseMove, (x1 + x2) / 2, (y1 + y2) / 2, modifiers);
        Event(QTest::MouseMove, x2, y2, modifiers);
        Event(QTest::MouseRelease, x2, y2, modifiers);
    }

    float scale = 1.0f;
};

vec2 Scale(vyn_sceneitem_t *item)
{
    vec2 scale;
    vyn_sceneitem_get_scale(item, &scale);
    return scale;
}

vyn_sceneitem_crop Crop(vyn_sceneitem_t *item)
{
    vyn_sceneitem_crop crop;
    vyn_sceneitem_get_crop(item, &crop);
    return crop;
}

} // namespace

TEST_F(PreviewEditingTest, MovesSnapToTheCanvasEdgeUnlessControlIsHeld)
{
    // Snap distance 10 device pixels at scale 0.5: 20 canvas pixels.
    scale = 0.5f;
    vyn_sceneitem_t *item = AddRect("A", 15, 300, 100, 100);
    vyn_sceneitem_select(item, true);

    // Widget pixels are two canvas pixels: a move of 2 down leaves the left
    // edge 15 pixels from the canvas edge.
    Drag(33, 175, 33, 176);
    EXPECT_FLOAT_EQ(Pos(item).x, 0.0f);
    EXPECT_FLOAT_EQ(Pos(item).y, 302.0f);

    vec2 back = Vec(15, 300);
    vyn_sceneitem_set_pos(item, &back);
    Drag(33, 175, 33, 176, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(Pos(item).x, 15.0f);
    EXPECT_FLOAT_EQ(Pos(item).y, 302.0f);
}

TEST_F(PreviewEditingTest, MovesSnapToOtherItemsOnlyOnAFreeAxis)
{
    // Snap distance 20 canvas pixels.
    scale = 0.5f;
    vyn_sceneitem_t *moving = AddRect("Moving", 400, 300, 100, 100);
    vyn_sceneitem_t *other = AddRect("Other", 600, 320, 100, 100);
    vyn_sceneitem_select(moving, true);

    // The right edge ends 4 pixels left of the other item's left edge.
    Drag(225, 175, 273, 175);
    EXPECT_FLOAT_EQ(Pos(moving).x, 500.0f);
    EXPECT_FLOAT_EQ(Pos(moving).y, 300.0f);
    EXPECT_FLOAT_EQ(Pos(other).x, 600.0f);

    // Ending 4 pixels from the canvas's right edge and 2 from the other
    // item's left edge: the canvas takes the axis first.
    vec2 start = Vec(1700, 300);
    vyn_sceneitem_set_pos(moving, &start);
    vec2 beyond = Vec(1918, 300);
    vyn_sceneitem_set_pos(other, &beyond);
    Drag(875, 175, 933, 175);
    EXPECT_FLOAT_EQ(Pos(moving).x, 1820.0f);
}

TEST_F(PreviewEditingTest, CentreSnappingSkipsASelectionAsWideAsTheCanvas)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "CenterSnapping", true);
    vyn_sceneitem_t *item = AddRect("A", 100, 100, 200, 100);
    vyn_sceneitem_select(item, true);
    // Centre 200 + 757 = 957, 3 pixels off the canvas centre 960.
    Drag(150, 150, 907, 150);
    EXPECT_FLOAT_EQ(Pos(item).x, 860.0f);

    vyn_sceneitem_t *wide = AddRect("Wide", 0, 500, 1915, 100);
    vyn_sceneitem_select(item, false);
    vyn_sceneitem_select(wide, true);
    // Within the snap distance of the canvas's width: screen snapping pulls
    // the left edge back to 0 and no centring moves it again.
    Drag(900, 550, 905, 550);
    EXPECT_FLOAT_EQ(Pos(wide).x, 0.0f);
}

TEST_F(PreviewEditingTest, StretchingKeepsTheAspectUnlessShiftIsHeld)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SnappingEnabled", false);
    vyn_sceneitem_t *item = AddRect("A", 100, 100, 200, 100);
    vyn_sceneitem_select(item, true);

    // The right handle: the height follows the width.
    Drag(300, 150, 400, 150);
    EXPECT_FLOAT_EQ(Scale(item).x, 1.5f);
    EXPECT_FLOAT_EQ(Scale(item).y, 1.5f);
    EXPECT_FLOAT_EQ(Pos(item).x, 100.0f);

    // With Shift only the dragged side moves.
    Drag(400, 175, 300, 175, Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(Scale(item).x, 1.0f);
    EXPECT_FLOAT_EQ(Scale(item).y, 1.5f);
}

TEST_F(PreviewEditingTest, StretchingABoundedItemPastItsOtherSideFlipsToAPositiveBox)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SnappingEnabled", false);
    vyn_sceneitem_t *item = AddRect("A", 100, 100, 200, 100);
    vyn_sceneitem_set_bounds_type(item, VYN_BOUNDS_STRETCH);
    vec2 bounds = Vec(200, 100);
    vyn_sceneitem_set_bounds(item, &bounds);
    vyn_sceneitem_select(item, true);

    // The left handle dragged 50 pixels past the right side.
    Drag(100, 150, 350, 150);
    vec2 now;
    vyn_sceneitem_get_bounds(item, &now);
    EXPECT_FLOAT_EQ(now.x, 50.0f);
    EXPECT_FLOAT_EQ(now.y, 100.0f);
    EXPECT_FLOAT_EQ(Pos(item).x, 300.0f);
}

TEST_F(PreviewEditingTest, CroppingWithAltStaysWithinTheSource)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SnappingEnabled", false);
    vyn_sceneitem_t *item = AddRect("A", 100, 100, 200, 100);
    vyn_sceneitem_select(item, true);

    // The left handle with Alt crops 40 pixels.
    Drag(100, 150, 140, 150, Qt::AltModifier);
    EXPECT_EQ(Crop(item).left, 40);
    EXPECT_EQ(Crop(item).right, 0);
    EXPECT_FLOAT_EQ(Pos(item).x, 140.0f);
    EXPECT_FLOAT_EQ(Scale(item).x, 1.0f);

    // Dragging outwards past the source's edge undoes the crop and no more.
    Drag(140, 150, 20, 150, Qt::AltModifier);
    EXPECT_EQ(Crop(item).left, 0);
    EXPECT_FLOAT_EQ(Pos(item).x, 100.0f);

    // Far past the other side two source pixels stay.
    Drag(100, 150, 600, 150, Qt::AltModifier);
    EXPECT_EQ(Crop(item).left, 198);

    // Mirrored: the limits follow the flip.
    vyn_sceneitem_crop none = {};
    vyn_sceneitem_set_crop(item, &none);
    vec2 flip = Vec(-1, 1);
    vyn_sceneitem_set_scale(item, &flip);
    vec2 pos = Vec(300, 100);
    vyn_sceneitem_set_pos(item, &pos);
    // The box now runs from 300 leftwards to 100; its left handle is at 300.
    Drag(300, 150, 500, 150, Qt::AltModifier);
    EXPECT_EQ(Crop(item).left, 0);
    Drag(300, 150, 260, 150, Qt::AltModifier);
    EXPECT_EQ(Crop(item).left, 40);
}

TEST_F(PreviewEditingTest, RotationSnapsAtRightAnglesAndInStepsWithShift)
{
    vyn_sceneitem_t *item = AddRect("A", 400, 400, 200, 200);
    vyn_sceneitem_select(item, true);
    // The knob is 30 pixels above the top centre (500, 400); the pivot is
    // the centre (500, 500).
    struct Case {
        int x, y;
        Qt::KeyboardModifiers modifiers;
        float rotation;
    } cases[] = {
        // 3 degrees off the right angle: exactly 90.
        {700, 510, Qt::NoModifier, 90.0f},
        // With Shift in 15 degree steps.
        {700, 450, Qt::ShiftModifier, 75.0f},
        // With Control it follows the pointer.
        {700, 510, Qt::ControlModifier, float(std::atan2(10.0, 200.0) * 180.0 / M_PI + 90.0)},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.rotation);
        vyn_sceneitem_set_rot(item, 0.0f);
        vec2 pos = Vec(400, 400);
        vyn_sceneitem_set_pos(item, &pos);
        Drag(500, 370, test.x, test.y, test.modifiers);
        EXPECT_NEAR(vyn_sceneitem_get_rot(item), test.rotation, 0.01);
    }
}

TEST_F(PreviewEditingTest, EachDragIsOneUndoEntryThatReturnsTheTransforms)
{
    vyn_sceneitem_t *item = AddRect("A", 300, 300, 100, 100);
    vyn_sceneitem_select(item, true);

    // A click without a move records nothing.
    Event(QTest::MousePress, 350, 350, Qt::NoModifier);
    Event(QTest::MouseRelease, 350, 350, Qt::NoModifier);
    EXPECT_FALSE(Form()->actionMainUndo->isEnabled());

    // A drag that ends where it started records nothing either.
    Event(QTest::MousePress, 350, 350, Qt::NoModifier);
    Event(QTest::MouseMove, 450, 350, Qt::NoModifier);
    Event(QTest::MouseMove, 350, 350, Qt::NoModifier);
    Event(QTest::MouseRelease, 350, 350, Qt::NoModifier);
    EXPECT_FLOAT_EQ(Pos(item).x, 300.0f);
    EXPECT_FALSE(Form()->actionMainUndo->isEnabled());

    Drag(350, 350, 550, 450);
    EXPECT_FLOAT_EQ(Pos(item).x, 500.0f);
    ASSERT_TRUE(Form()->actionMainUndo->isEnabled());
    EXPECT_EQ(Form()->actionMainUndo->text(), "Undo Transform source(s) in 'Scene'");

    window->UndoStack().undo();
    EXPECT_FLOAT_EQ(Pos(item).x, 300.0f);
    EXPECT_FLOAT_EQ(Pos(item).y, 300.0f);
    window->UndoStack().redo();
    EXPECT_FLOAT_EQ(Pos(item).x, 500.0f);
    EXPECT_FLOAT_EQ(Pos(item).y, 400.0f);
}

TEST_F(PreviewEditingTest, LockedItemsAndLockedGroupsStayPut)
{
    vyn_sceneitem_t *locked = AddRect("Locked", 100, 100, 100, 100);
    vyn_sceneitem_t *free = AddRect("Free", 600, 100, 100, 100);
    vyn_sceneitem_select(locked, true);
    vyn_sceneitem_select(free, true);
    vyn_sceneitem_set_locked(locked, true);

    Drag(650, 150, 700, 200);
    EXPECT_FLOAT_EQ(Pos(free).x, 650.0f);
    EXPECT_FLOAT_EQ(Pos(locked).x, 100.0f);

    // A stretch of an item that became locked ends quietly.
    vyn_sceneitem_select(locked, false);
    Event(QTest::MousePress, 750, 200, Qt::NoModifier);
    vyn_sceneitem_set_locked(free, true);
    Event(QTest::MouseMove, 800, 260, Qt::NoModifier);
    Event(QTest::MouseRelease, 800, 260, Qt::NoModifier);
    EXPECT_FLOAT_EQ(Scale(free).x, 1.0f);
}

TEST_F(PreviewEditingTest, ChildrenOfGroupsMoveInCanvasPixelsUnlessTheGroupIsLocked)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SnappingEnabled", false);
    vyn_sceneitem_t *child = AddRect("Child", 300, 300, 100, 100);
    vyn_sceneitem_t *sibling = AddRect("Sibling", 600, 300, 100, 100);
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Group");
    vyn_sceneitem_group_add_item(group, child);
    vyn_sceneitem_group_add_item(group, sibling);
    vyn_sceneitem_select(child, true);

    auto canvasCorner = [](vyn_sceneitem_t *item, vyn_sceneitem_t *parent) {
        matrix4 box, draw;
        vyn_sceneitem_get_box_transform(item, &box);
        vyn_sceneitem_get_draw_transform(parent, &draw);
        vec3 corner;
        vec3_set(&corner, 0.0f, 0.0f, 0.0f);
        vec3_transform(&corner, &corner, &box);
        vec3_transform(&corner, &corner, &draw);
        return corner;
    };
    vec3 before = canvasCorner(child, group);
    ASSERT_NEAR(before.x, 300.0f, 0.01);

    Drag(350, 350, 400, 370);
    vec3 after = canvasCorner(child, group);
    EXPECT_NEAR(after.x, 350.0f, 0.01);
    EXPECT_NEAR(after.y, 320.0f, 0.01);
    EXPECT_NEAR(canvasCorner(sibling, group).x, 600.0f, 0.01);

    vyn_sceneitem_set_locked(group, true);
    Drag(400, 370, 450, 390);
    EXPECT_NEAR(canvasCorner(child, group).x, 350.0f, 0.01);
}
