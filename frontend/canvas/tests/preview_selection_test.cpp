// Selecting scene items on the preview: hit tests, the click and drag rules
// with their modifiers, the rubber band, handles and the pointer's shape.
// Pointer events go through the preview's native window, as the window
// system delivers them, so the modifiers reach the application's state.

#include "preview_fixture.hpp"

namespace
{

// Canvas pixels map one to one onto the widget: offsets 0, scale 1.
class PreviewSelectionTest : public PreviewTest
{
protected:
    void SetUp() override
    {
        PreviewTest::SetUp();
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        SetPlacement(0, 0, 1.0f);
        PixelRatio() = 1.0f;
    }

    void TearDown() override
    {
        QTest::mouseRelease(Target(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        PreviewTest::TearDown();
    }

    QWindow *Target() { return Preview()->windowHandle(); }

    void Press(int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        SetPlacement(0, 0, 1.0f);
        QTest::mousePress(Target(), Qt::LeftButton, modifiers, QPoint(x, y));
    }
    void Move(int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        SetPlacement(0, 0, 1.0f);
        QTest::mouseEvent(QTest::MouseMove, Target(), Qt::NoButton, modifiers, QPoint(x, y));
    }
    void Release(int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseRelease(Target(), Qt::LeftButton, modifiers, QPoint(x, y));
    }
    void Click(int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Press(x, y, modifiers);
        Release(x, y, modifiers);
    }
    void Drag(int x1, int y1, int x2, int y2, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Press(x1, y1, modifiers);
        Move((x1 + x2) / 2, (y1 + y2) / 2, modifiers);
        Move(x2, y2, modifiers);
        Release(x2, y2, modifiers);
    }
};

bool Selected(vyn_sceneitem_t *item)
{
    return vyn_sceneitem_selected(item);
}

} // namespace

TEST_F(PreviewSelectionTest, ClickingAgainReachesTheItemBelow)
{
    vyn_sceneitem_t *below = AddRect("A", 100, 100, 200, 200);
    vyn_sceneitem_t *above = AddRect("B", 150, 150, 200, 200);
    vyn_sceneitem_select(above, false);

    Click(200, 200);
    EXPECT_TRUE(Selected(above));
    EXPECT_FALSE(Selected(below));
    Click(200, 200);
    EXPECT_TRUE(Selected(below));
    EXPECT_FALSE(Selected(above));
    Click(200, 200);
    EXPECT_TRUE(Selected(above));
    EXPECT_FALSE(Selected(below));

    // Empty canvas: nothing stays selected.
    Click(900, 700);
    EXPECT_FALSE(Selected(above));
    EXPECT_FALSE(Selected(below));
}

TEST_F(PreviewSelectionTest, HitTestsSkipLockedAndSilentItemsButNotHiddenOnes)
{
    vyn_sceneitem_t *item = AddRect("A", 100, 100, 100, 100);
    VYNSourceAutoRelease audio = vyn_source_create("canvas_test_audio", "Mic", nullptr, nullptr);
    vyn_scene_add(scene, audio);

    EXPECT_EQ(Preview()->GetItemAtPos(Vec(150, 150), false).Get(), item);
    EXPECT_EQ(Preview()->GetItemAtPos(Vec(250, 150), false).Get(), nullptr);

    vyn_sceneitem_set_visible(item, false);
    EXPECT_EQ(Preview()->GetItemAtPos(Vec(150, 150), false).Get(), item);
    vyn_sceneitem_set_locked(item, true);
    EXPECT_EQ(Preview()->GetItemAtPos(Vec(150, 150), false).Get(), nullptr);

    // A zero-sized box is degenerate and never hit.
    vyn_sceneitem_set_locked(item, false);
    vec2 zero = Vec(0.0f, 1.0f);
    vyn_sceneitem_set_scale(item, &zero);
    EXPECT_EQ(Preview()->GetItemAtPos(Vec(100, 100), false).Get(), nullptr);

    // Without an edited scene nothing is found.
    vyn_sceneitem_set_scale(item, &(zero = Vec(1, 1)));
    MakeCurrent(nullptr);
    EXPECT_EQ(Preview()->GetItemAtPos(Vec(150, 150), false).Get(), nullptr);
    EXPECT_FALSE(Preview()->SelectedAtPos(Vec(150, 150)));
}

TEST_F(PreviewSelectionTest, ControlClickTogglesAndDragsMoveTheSelection)
{
    vyn_sceneitem_t *a = AddRect("A", 100, 100, 100, 100);
    vyn_sceneitem_t *b = AddRect("B", 400, 100, 100, 100);
    vyn_sceneitem_select(b, false);

    Click(150, 150);
    Click(450, 150, Qt::ControlModifier);
    EXPECT_TRUE(Selected(a));
    EXPECT_TRUE(Selected(b));
    Click(450, 150, Qt::ControlModifier);
    EXPECT_TRUE(Selected(a));
    EXPECT_FALSE(Selected(b));

    // Dragging an unselected item selects only it and moves it.
    Drag(450, 150, 470, 180);
    EXPECT_FALSE(Selected(a));
    EXPECT_TRUE(Selected(b));
    EXPECT_FLOAT_EQ(Pos(b).x, 420.0f);
    EXPECT_FLOAT_EQ(Pos(b).y, 130.0f);
    EXPECT_FLOAT_EQ(Pos(a).x, 100.0f);

    // With Control it joins the selection, which then moves together.
    Drag(150, 150, 160, 140, Qt::ControlModifier);
    EXPECT_TRUE(Selected(a));
    EXPECT_TRUE(Selected(b));
    EXPECT_FLOAT_EQ(Pos(a).x, 110.0f);
    EXPECT_FLOAT_EQ(Pos(b).x, 430.0f);
    EXPECT_FLOAT_EQ(Pos(b).y, 120.0f);
}

TEST_F(PreviewSelectionTest, RubberBandWithEachModifier)
{
    vyn_sceneitem_t *a = AddRect("A", 100, 100, 100, 100);
    vyn_sceneitem_t *b = AddRect("B", 400, 100, 100, 100);
    vyn_sceneitem_t *c = AddRect("C", 100, 400, 100, 100);

    struct Case {
        const char *name;
        Qt::KeyboardModifiers modifiers;
        bool before[3];
        bool after[3];
    } cases[] = {
        // The band covers A and B.
        {"none", Qt::NoModifier, {false, false, true}, {true, true, false}},
        {"control toggles", Qt::ControlModifier, {true, false, true}, {false, true, true}},
        {"shift adds", Qt::ShiftModifier, {false, false, true}, {true, true, true}},
        {"alt removes", Qt::AltModifier, {true, true, true}, {false, false, true}},
    };
    vyn_sceneitem_t *items[] = {a, b, c};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        for (int i = 0; i < 3; i++)
            vyn_sceneitem_select(items[i], test.before[i]);
        // Right to left catches the same as left to right.
        Drag(600, 50, 50, 250, test.modifiers);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(Selected(items[i]), test.after[i]) << i;
        EXPECT_FALSE(RubberBand());
    }
}

TEST_F(PreviewSelectionTest, RubberBandCatchesCrossingEdgesButNotHiddenItems)
{
    // A long thin bar whose corners and centre lie outside the band.
    vyn_sceneitem_t *bar = AddRect("Bar", 100, 300, 600, 10);
    vyn_sceneitem_t *hidden = AddRect("Hidden", 320, 320, 20, 20);
    vyn_sceneitem_set_visible(hidden, false);

    Preview()->BoxItems(Vec(300, 280), Vec(350, 350));
    std::vector<VYNSceneItem> caught = HoverItems();
    ASSERT_EQ(caught.size(), 1u);
    EXPECT_EQ(caught[0].Get(), bar);
    EXPECT_EQ(Preview()->cursor().shape(), Qt::CrossCursor);

    // Hidden items can still be clicked.
    Click(330, 330);
    EXPECT_TRUE(Selected(hidden));
}

TEST_F(PreviewSelectionTest, HandlesUnderThePointerShapeTheCursor)
{
    vyn_sceneitem_t *item = AddRect("A", 200, 200, 200, 100);
    vyn_sceneitem_select(item, true);

    struct Case {
        int x, y;
        PreviewHandleFlags handle;
        Qt::CursorShape shape;
    } cases[] = {
        {200, 200, PreviewHandleFlags::TopLeft, Qt::SizeFDiagCursor},
        {400, 300, PreviewHandleFlags::BottomRight, Qt::SizeFDiagCursor},
        {402, 198, PreviewHandleFlags::TopRight, Qt::SizeBDiagCursor},
        {200, 250, PreviewHandleFlags::Left, Qt::SizeHorCursor},
        {300, 303, PreviewHandleFlags::Bottom, Qt::SizeVerCursor},
        // Five handle radii (6 pixels each) above the top centre.
        {300, 170, PreviewHandleFlags::Rotate, Qt::OpenHandCursor},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(testing::Message() << test.x << "," << test.y);
        Move(600, 600);
        EXPECT_EQ(Preview()->DragHandle(), uint32_t(PreviewHandleFlags::None));
        EXPECT_EQ(Preview()->cursor().shape(), Qt::ArrowCursor);
        Move(test.x, test.y);
        EXPECT_EQ(Preview()->DragHandle(), uint32_t(test.handle));
        EXPECT_EQ(Preview()->DragItem(), item);
        EXPECT_EQ(Preview()->cursor().shape(), test.shape);
    }

    // A locked item keeps the default cursor.
    vyn_sceneitem_set_locked(item, true);
    Move(600, 600);
    Move(200, 200);
    EXPECT_EQ(Preview()->cursor().shape(), Qt::ArrowCursor);

    // An unselected item has no handles.
    vyn_sceneitem_set_locked(item, false);
    vyn_sceneitem_select(item, false);
    Move(600, 600);
    Move(200, 200);
    EXPECT_EQ(Preview()->DragHandle(), uint32_t(PreviewHandleFlags::None));
}

TEST_F(PreviewSelectionTest, HoverFollowsThePointerAndLeavingClearsIt)
{
    vyn_sceneitem_t *item = AddRect("A", 100, 100, 100, 100);
    vyn_sceneitem_select(item, false);

    Move(150, 150);
    std::vector<VYNSceneItem> hovered = HoverItems();
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_EQ(hovered[0].Get(), item);
    EXPECT_TRUE(Preview()->IsHovered(item));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(Preview(), &leave);
    EXPECT_TRUE(HoverItems().empty());

    // The hovered item stays valid after the scene lets it go.
    Move(151, 151);
    vyn_sceneitem_remove(item);
    hovered = HoverItems();
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_TRUE(vyn_sceneitem_removed(hovered[0]));
}

TEST_F(PreviewSelectionTest, LockedPreviewSelectsNothing)
{
    vyn_sceneitem_t *item = AddRect("A", 100, 100, 100, 100);
    vyn_sceneitem_select(item, false);
    Preview()->SetLocked(true);
    Drag(150, 150, 200, 200);
    EXPECT_FALSE(Selected(item));
    EXPECT_FLOAT_EQ(Pos(item).x, 100.0f);
    EXPECT_FALSE(Form()->actionMainUndo->isEnabled());
}
