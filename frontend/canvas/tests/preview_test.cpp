// The preview as a display: where the canvas goes in the widget, zoom and
// panning, the lock and scaling commands, and the state kept with the
// scene collection.

#include "preview_fixture.hpp"

#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cmath>
#include <limits>

namespace
{

// Delivers the key event synchronously through sendEvent, so the widget's handler has already run
// when this returns; autoRepeat marks the event as a held-key repeat.
void SendKey(QWidget *widget, QEvent::Type type, int key, bool autoRepeat)
{
    QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(widget, &event);
}

// Sends one event at widget point (10, 10) with a vertical angle delta only and no pixel delta;
// 120 is one standard notch.
void SendWheel(QWidget *widget, int delta)
{
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

TEST_F(PreviewTest, FitPlacesTheCanvasCentredWithAnEdge)
{
    // Each case gives the widget size, the canvas size, and the offsets and scale the fit should
    // produce; the fit keeps a 10 pixel edge on every side, so a 1000 by 600 widget leaves 980 by
    // 580.
    struct Case {
        int width, height;
        uint32_t cx, cy;
        int offsetX, offsetY;
        float scale;
    } cases[] = {
        // 980 x 580 usable; the canvas is wider than the window: 980 x 551.
        {1000, 600, 1920, 1080, 10, 25, 980.0f / 1920.0f},
        // 580 usable high and 1480 wide: the height limits, 1031 x 580.
        {1500, 600, 1920, 1080, 10 + 740 - 515, 10, 580.0f / 1080.0f},
        // A square canvas in a tall widget.
        {400, 900, 100, 100, 10, 10 + 440 - 190, 380.0f / 100.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The widget is resized first so that ResizePreview fits the canvas to the new size.
        Preview()->resize(c.width, c.height);
        window->ResizePreview(c.cx, c.cy);
        // In the first case the scale is 980 / 1920 and the canvas is 551 high, with the spare
        // height split about the centre; in the third, 380 / 100 makes the canvas 380 by 380, so
        // 10 + 440 - 190 = 260 centres it in 880 usable rows.
        EXPECT_EQ(OffsetX(), c.offsetX);
        EXPECT_EQ(OffsetY(), c.offsetY);
        EXPECT_FLOAT_EQ(CanvasScale(), c.scale);
    }
}

TEST_F(PreviewTest, FixedZoomCentresAtTheFactorAndAddsThePan)
{
    Preview()->resize(1000, 600);
    // Fixed scaling replaces the fit; level 0 then means a scale of exactly 1.
    Preview()->SetFixedScaling(true);
    Preview()->SetScalingLevel(0);
    window->ResizePreview(1920, 1080);
    // 100 % in a smaller widget: the canvas overhangs on every side.
    EXPECT_FLOAT_EQ(CanvasScale(), 1.0f);
    // At scale 1 the offset is half the difference between usable and canvas size, plus the edge:
    // (980 - 1920) / 2 + 10 = -460 and (580 - 1080) / 2 + 10 = -240, which puts the canvas origin
    // left of and above the widget.
    EXPECT_EQ(OffsetX(), (980 - 1920) / 2 + 10);
    EXPECT_EQ(OffsetY(), (580 - 1080) / 2 + 10);

    // ResizePreview runs again so the offsets are computed with the pan, which adds straight on:
    // -460 + 100 = -360 and -240 - 30 = -270.
    Preview()->SetScrollingOffset(100.0f, -30.0f);
    window->ResizePreview(1920, 1080);
    EXPECT_EQ(OffsetX(), (980 - 1920) / 2 + 100 + 10);
    EXPECT_EQ(OffsetY(), (580 - 1080) / 2 - 30 + 10);
}

TEST_F(PreviewTest, ZoomStepsRescaleThePan)
{
    Preview()->SetScrollingOffset(80.0f, -40.0f);
    // SetScalingLevel sets the zoom to 1.125 to the power of the level and rescales the stored pan
    // by new over old zoom: 80 * 1.125 = 90 and -40 * 1.125 = -45.
    Preview()->SetScalingLevel(1);
    EXPECT_FLOAT_EQ(Preview()->GetScalingAmount(), 1.125f);
    EXPECT_FLOAT_EQ(ScrollOffset().x, 90.0f);
    EXPECT_FLOAT_EQ(ScrollOffset().y, -45.0f);

    // 1.125 to the power -6 is about 1 / 2.0273 = 0.4933; negative levels zoom out, and the level
    // is kept exactly as given.
    Preview()->SetScalingLevel(-6);
    EXPECT_NEAR(Preview()->GetScalingAmount(), 0.4933, 0.0001);
    EXPECT_EQ(Preview()->GetScalingLevel(), -6);
}

TEST_F(PreviewTest, WheelZoomsOnlyWhilePanningAtFixedZoom)
{
    // Counts DisplayResized emissions: each accepted wheel step adds one and each ignored event
    // none.
    QSignalSpy resized(Preview(), &VYNQTDisplay::DisplayResized);

    // Fit mode: Space does not start panning and the wheel does nothing.
    SendKey(Preview(), QEvent::KeyPress, Qt::Key_Space, false);
    // In fit mode a Space press is ignored, so the panning state that wheel zoom needs never
    // starts.
    EXPECT_FALSE(Preview()->IsPanning());
    SendWheel(Preview(), 120);
    EXPECT_EQ(Preview()->GetScalingLevel(), 0);

    Preview()->SetFixedScaling(true);
    // Without Space held the wheel does nothing either.
    SendWheel(Preview(), 120);
    EXPECT_EQ(Preview()->GetScalingLevel(), 0);
    EXPECT_EQ(resized.count(), 0);

    // An auto-repeated Space changes nothing.
    SendKey(Preview(), QEvent::KeyPress, Qt::Key_Space, true);
    EXPECT_FALSE(Preview()->IsPanning());
    // Only a press that is not a repeat starts panning, and the cursor becomes an open hand.
    SendKey(Preview(), QEvent::KeyPress, Qt::Key_Space, false);
    EXPECT_TRUE(Preview()->IsPanning());
    EXPECT_EQ(Preview()->cursor().shape(), Qt::OpenHandCursor);

    // One step per event, whatever its size.
    SendWheel(Preview(), 480);
    // Each event moves exactly one level whatever its delta: 480 (four notches) goes from 0 to 1,
    // and each -15 goes down one, ending at -1; three accepted events make three signals.
    EXPECT_EQ(Preview()->GetScalingLevel(), 1);
    SendWheel(Preview(), -15);
    SendWheel(Preview(), -15);
    EXPECT_EQ(Preview()->GetScalingLevel(), -1);
    EXPECT_EQ(resized.count(), 3);

    SendKey(Preview(), QEvent::KeyRelease, Qt::Key_Space, true);
    // A repeated release is ignored just like a repeated press, so key repeat while Space is held
    // does not end panning.
    EXPECT_TRUE(Preview()->IsPanning());
    // Releasing Space ends panning even in fit mode.
    Preview()->SetFixedScaling(false);
    // The release is still handled after fixed scaling was turned off while Space was held, so
    // panning ends and the arrow cursor returns.
    SendKey(Preview(), QEvent::KeyRelease, Qt::Key_Space, false);
    EXPECT_FALSE(Preview()->IsPanning());
    EXPECT_EQ(Preview()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(PreviewTest, DraggingWhilePanningMovesTheViewInDevicePixels)
{
    Preview()->resize(400, 300);
    Preview()->SetFixedScaling(true);
    // Panning is switched on directly through the fixture, without a Space press, and the device
    // pixel ratio is set to 2.
    PanMode() = true;
    PixelRatio() = 2.0f;
    QSignalSpy resized(Preview(), &VYNQTDisplay::DisplayResized);

    QTest::mousePress(Preview(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    // A left press while panning grabs the view, shown by the closed hand.
    EXPECT_EQ(Preview()->cursor().shape(), Qt::ClosedHandCursor);
    // The drag from (100, 100) to (130, 90) is (30, -10) logical pixels; times the ratio of 2 it
    // moves the pan by (60, -20), and the move emits one DisplayResized.
    QMouseEvent move(QEvent::MouseMove, QPointF(130, 90), QPointF(130, 90), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(Preview(), &move);
    EXPECT_FLOAT_EQ(ScrollOffset().x, 60.0f);
    EXPECT_FLOAT_EQ(ScrollOffset().y, -20.0f);
    EXPECT_EQ(resized.count(), 1);

    QTest::mouseRelease(Preview(), Qt::LeftButton, Qt::NoModifier, QPoint(130, 90));
    // Releasing the button goes back to the open hand, and panning stays on.
    EXPECT_EQ(Preview()->cursor().shape(), Qt::OpenHandCursor);

    // A right press ends panning.
    QTest::mousePress(Preview(), Qt::RightButton, Qt::NoModifier, QPoint(130, 90));
    EXPECT_FALSE(Preview()->IsPanning());
    QTest::mouseRelease(Preview(), Qt::RightButton, Qt::NoModifier, QPoint(130, 90));
}

TEST_F(PreviewTest, LockActionTogglesTheLockAndItsMark)
{
    // Each trigger of the lock action flips the preview's lock and the action's check mark
    // together.
    TriggerLockPreview();
    EXPECT_TRUE(Preview()->Locked());
    EXPECT_TRUE(Form()->actionLockPreview->isChecked());
    TriggerLockPreview();
    EXPECT_FALSE(Preview()->Locked());
    EXPECT_FALSE(Form()->actionLockPreview->isChecked());
}

TEST_F(PreviewTest, ScalingCommandsAndTheirMenu)
{
    // Base 1920 x 1080, output 1280 x 720.
    AboutToShowScalingMenu();
    EXPECT_EQ(Form()->actionScaleCanvas->text(), "Canvas (1920x1080)");
    EXPECT_EQ(Form()->actionScaleOutput->text(), "Output (1280x720)");
    EXPECT_TRUE(Form()->actionScaleOutput->isVisible());
    EXPECT_TRUE(Form()->actionScaleWindow->isChecked());

    Preview()->SetScrollingOffset(40.0f, 20.0f);
    // ScaleOutput turns on fixed zoom at the exact output-to-canvas ratio 1280 / 1920 and stores
    // level -3, so here the zoom is not 1.125 to the power of the level, which would be about
    // 0.702.
    ScaleOutput();
    EXPECT_TRUE(Preview()->IsFixedScaling());
    EXPECT_EQ(Preview()->GetScalingLevel(), -3);
    EXPECT_FLOAT_EQ(Preview()->GetScalingAmount(), 1280.0f / 1920.0f);
    AboutToShowScalingMenu();
    // Once the zoom equals the output ratio, the output entry is the only one checked.
    EXPECT_FALSE(Form()->actionScaleWindow->isChecked());
    EXPECT_FALSE(Form()->actionScaleCanvas->isChecked());
    EXPECT_TRUE(Form()->actionScaleOutput->isChecked());

    // 100 % keeps a rescaled pan.
    float panX = ScrollOffset().x;
    // Going from 2 / 3 to 1 multiplies whatever pan there was by 1 / (2 / 3) = 1.5.
    ScaleCanvas();
    EXPECT_FLOAT_EQ(Preview()->GetScalingAmount(), 1.0f);
    EXPECT_FLOAT_EQ(ScrollOffset().x, panX * 1.5f);
    AboutToShowScalingMenu();
    EXPECT_TRUE(Form()->actionScaleCanvas->isChecked());
    EXPECT_FALSE(Form()->actionScaleOutput->isChecked());

    // One wheel step from 100 %: none of the three.
    PanMode() = true;
    // With panning on, one notch up from 100 % gives 1.125, which matches none of the window,
    // canvas or output entries.
    QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Preview(), &wheel);
    AboutToShowScalingMenu();
    EXPECT_FALSE(Form()->actionScaleWindow->isChecked());
    EXPECT_FALSE(Form()->actionScaleCanvas->isChecked());
    EXPECT_FALSE(Form()->actionScaleOutput->isChecked());

    // Fitting to the window forgets the pan.
    ScaleWindow();
    // Returning to fit mode clears fixed scaling and resets the pan to zero.
    EXPECT_FALSE(Preview()->IsFixedScaling());
    EXPECT_FLOAT_EQ(ScrollOffset().x, 0.0f);
    EXPECT_FLOAT_EQ(ScrollOffset().y, 0.0f);

    // Output the size of the canvas: no output choice.
    ResetVideo(1280, 720, 1280, 720);
    AboutToShowScalingMenu();
    EXPECT_FALSE(Form()->actionScaleOutput->isVisible());
}

TEST_F(PreviewTest, PreviewOnOffAndItsPlaceholderMenu)
{
    // The window is shown first because a widget only reports isVisible when its ancestors are
    // visible too.
    window->show();
    window->DisablePreview();
    // DisablePreview clears previewDisplayOn, hides the display and shows the placeholder widget
    // in its place.
    EXPECT_FALSE(window->previewDisplayOn);
    EXPECT_FALSE(Preview()->isVisible());
    EXPECT_TRUE(Form()->previewDisabledWidget->isVisible());

    // EnablePreviewDisplay shows the display without touching previewDisplayOn; TogglePreview is
    // what flips the flag.
    window->EnablePreviewDisplay(true);
    EXPECT_TRUE(Preview()->isVisible());
    EXPECT_FALSE(window->previewDisplayOn);

    window->TogglePreview();
    EXPECT_TRUE(window->previewDisplayOn);
    EXPECT_TRUE(Preview()->isVisible());
    EXPECT_FALSE(Form()->previewDisabledWidget->isVisible());
    window->TogglePreview();
    EXPECT_FALSE(window->previewDisplayOn);

    // The placeholder's menu: enable (unchecked: no display is drawing), the
    // projector sub-menu and the windowed preview.
    QStringList texts;
    // checked starts true, so a callback that never ran fails the check below instead of passing
    // it.
    bool checkable = false, checked = true;
    // PreviewDisabledMenu does not return until its menu closes, so the entries are read from a
    // zero-delay timer that fires while the menu is open; triggering the first entry there turns
    // the preview on.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions())
            texts << action->text();
        checkable = menu->actions().at(0)->isCheckable();
        checked = menu->actions().at(0)->isChecked();
        menu->actions().at(0)->trigger();
        menu->close();
    });
    window->PreviewDisabledMenu(QPoint());
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], "Enable Preview");
    EXPECT_EQ(texts[1], "Fullscreen Projector (Preview)");
    EXPECT_EQ(texts[2], "Windowed Projector (Preview)");
    EXPECT_TRUE(checkable);
    EXPECT_FALSE(checked);
    EXPECT_TRUE(window->previewDisplayOn);
    EXPECT_TRUE(Preview()->isVisible());
}

TEST_F(PreviewTest, SafeAreaAndSpacingSwitchesFollowTheConfiguration)
{
    config_t *global = App()->GlobalConfigFile();
    config_set_bool(global, "BasicWindow", "ShowSafeAreas", true);
    config_set_bool(global, "BasicWindow", "SpacingHelpersEnabled", false);
    // Each Update call copies one setting from the global configuration into the preview.
    window->UpdatePreviewSafeAreas();
    window->UpdatePreviewSpacingHelpers();
    EXPECT_TRUE(ShowSafeAreas());
    EXPECT_FALSE(ShowSpacingHelpers());
}

TEST_F(PreviewTest, ZoomStateTravelsWithTheCollection)
{
    // The process id in the name keeps runs in parallel from sharing one file, and the file is
    // removed at the end.
    std::string file =
        QDir::temp()
            .filePath("canvas-collection-" + QString::number(QCoreApplication::applicationPid()) + ".json")
            .toStdString();
    Preview()->SetLocked(true);
    Preview()->SetFixedScaling(true);
    Preview()->SetScalingLevel(3);
    Preview()->SetScrollingOffset(12.5f, -7.25f);
    // Save writes the lock, the fixed-scaling flag, the level and the pan into the collection JSON
    // under the keys read back below.
    ASSERT_TRUE(window->Save(file.c_str()));

    VYNDataAutoRelease saved = vyn_data_create_from_json_file(file.c_str());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(vyn_data_get_bool(saved, "preview_locked"));
    EXPECT_TRUE(vyn_data_get_bool(saved, "scaling_enabled"));
    EXPECT_EQ(vyn_data_get_int(saved, "scaling_level"), 3);
    EXPECT_DOUBLE_EQ(vyn_data_get_double(saved, "scaling_off_x"), 12.5);
    EXPECT_DOUBLE_EQ(vyn_data_get_double(saved, "scaling_off_y"), -7.25);

    // Loading it back into a preview in another state restores all of it
    // and asks for a new placement.
    Preview()->SetLocked(false);
    Preview()->SetFixedScaling(false);
    Preview()->SetScalingLevel(0);
    Preview()->ResetScrollingOffset();
    // The spy is made after the reset, so only the signals from Load are counted.
    QSignalSpy resized(Preview(), &VYNQTDisplay::DisplayResized);
    window->Load(file.c_str());
    EXPECT_TRUE(Preview()->Locked());
    EXPECT_TRUE(Form()->actionLockPreview->isChecked());
    EXPECT_TRUE(Preview()->IsFixedScaling());
    EXPECT_EQ(Preview()->GetScalingLevel(), 3);
    EXPECT_FLOAT_EQ(ScrollOffset().x, 12.5f);
    EXPECT_FLOAT_EQ(ScrollOffset().y, -7.25f);
    EXPECT_GE(resized.count(), 1);

    // Without fixed scaling in the file, level and pan stay as they are.
    vyn_data_set_bool(saved, "scaling_enabled", false);
    vyn_data_set_int(saved, "scaling_level", -2);
    ASSERT_TRUE(vyn_data_save_json(saved, file.c_str()));
    // With scaling_enabled false, Load only turns fixed scaling off; the level stays at 3 instead
    // of taking the file's -2, and the pan stays at 12.5.
    window->Load(file.c_str());
    EXPECT_FALSE(Preview()->IsFixedScaling());
    EXPECT_EQ(Preview()->GetScalingLevel(), 3);
    EXPECT_FLOAT_EQ(ScrollOffset().x, 12.5f);
    QFile::remove(QString::fromStdString(file));
}

TEST_F(PreviewTest, AZoomThatIsNoUsableNumberFitsThePreview)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        long long level;
        double x, y;
        bool kept;
    } cases[] = {
        {VYNBasicPreview::MaxZoomLevel, 1e7, -1e7, true},
        {-VYNBasicPreview::MaxZoomLevel, 0, 0, true},
        {VYNBasicPreview::MaxZoomLevel + 1, 0, 0, false},
        {-100000, 0, 0, false},
        {4294967298LL, 0, 0, false}, // 2 once cut to 32 bits
        {2, nan, 0, false},
        {2, 0, inf, false},
        {2, -inf, 0, false},
        {2, 1e8, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " " << c.x << " " << c.y);
        // Each case starts from the same valid state (fit mode, level 5, pan 3, 4), so a kept
        // restore and a reset both differ from where it began.
        Preview()->SetFixedScaling(false);
        Preview()->SetScalingLevel(5);
        Preview()->SetScrollingOffset(3, 4);

        // The request is kept only if the full 64-bit level lies within plus or minus MaxZoomLevel
        // and both offsets are finite; an offset of 1e7 is kept, 1e8 is not.
        Preview()->RestoreScaling(true, c.level, c.x, c.y);
        EXPECT_EQ(Preview()->IsFixedScaling(), c.kept);
        if (c.kept) {
            EXPECT_EQ(Preview()->GetScalingLevel(), c.level);
            EXPECT_EQ(Preview()->GetScrollOffset(), QPointF(c.x, c.y));
        } else {
            // A rejected request drops fixed scaling even though it was asked for and puts level,
            // zoom and pan back to 0, 1 and the origin.
            EXPECT_EQ(Preview()->GetScalingLevel(), 0);
            EXPECT_FLOAT_EQ(Preview()->GetScalingAmount(), 1.0f);
            EXPECT_EQ(Preview()->GetScrollOffset(), QPointF(0, 0));
        }
    }

    // The wheel stops at the same bounds, so a saved zoom always loads.
    Preview()->RestoreScaling(true, VYNBasicPreview::MaxZoomLevel, 0, 0);
    SendKey(Preview(), QEvent::KeyPress, Qt::Key_Space, false);
    // At MaxZoomLevel a further notch up leaves the level where it is, while a notch down still
    // moves it, so the wheel never reaches a level that RestoreScaling would turn down.
    SendWheel(Preview(), 120);
    EXPECT_EQ(Preview()->GetScalingLevel(), VYNBasicPreview::MaxZoomLevel);
    SendWheel(Preview(), -120);
    EXPECT_EQ(Preview()->GetScalingLevel(), VYNBasicPreview::MaxZoomLevel - 1);
    SendKey(Preview(), QEvent::KeyRelease, Qt::Key_Space, false);
}

TEST_F(PreviewTest, ACropLargerThanTheSourceLeavesAnEmptyItem)
{
    // The item is 100 by 50 at (0, 0); GetItemSize gives its size after the crop.
    vyn_sceneitem_t *item = AddRect("Small", 0, 0, 100, 50);
    struct Case {
        int left, top, right, bottom;
        float cx, cy;
    } cases[] = {
        {10, 5, 20, 5, 70, 40},
        {60, 0, 60, 0, 0, 50},
        {0, 40, 0, 40, 100, 0},
        {1000, 1000, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // The crop takes left plus right off the width and top plus bottom off the height,
        // stopping at zero: 100 - 30 = 70 by 50 - 10 = 40, while 100 - 120 and 50 - 80 both end at
        // 0 instead of going negative.
        vyn_sceneitem_crop crop = {c.left, c.top, c.right, c.bottom};
        vyn_sceneitem_set_crop(item, &crop);
        vec2 size = VYNBasicPreview::GetItemSize(item);
        EXPECT_FLOAT_EQ(size.x, c.cx) << c.left;
        EXPECT_FLOAT_EQ(size.y, c.cy) << c.top;
    }
}

TEST_F(PreviewTest, TheEditedSceneIsNotReachedOnceItIsGone)
{
    EXPECT_EQ(window->GetCurrentScene().Get(), scene.Get());
    EXPECT_EQ(window->GetCurrentSceneSource().Get(), vyn_scene_get_source(scene));

    // The drawing may still read the pointer after the last reference went.
    scene = nullptr;
    // Once the scene is released, both getters return null instead of the scene the window was
    // editing.
    EXPECT_EQ(window->GetCurrentScene().Get(), nullptr);
    EXPECT_EQ(window->GetCurrentSceneSource().Get(), nullptr);
}

TEST_F(PreviewTest, ProgramViewMenuOffersProjectorsAndAScreenshot)
{
    QStringList texts;
    bool hasSubMenu = false;
    // As with the placeholder menu, the entries are read from inside the open menu and the menu is
    // then closed.
    QTimer::singleShot(0, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions())
            texts << action->text();
        // The fullscreen entry opens a sub-menu rather than acting directly.
        hasSubMenu = menu->actions().at(0)->menu() != nullptr;
        menu->close();
    });
    window->ProgramViewContextMenuRequested(QPoint());
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], "Fullscreen Projector (Program)");
    EXPECT_TRUE(hasSubMenu);
    EXPECT_EQ(texts[1], "Windowed Projector (Program)");
    EXPECT_EQ(texts[2], "Screenshot (Program)");
}

TEST_F(PreviewTest, NudgeKeysMoveTheSelectionOfTheEditedSceneUnlessLocked)
{
    vyn_sceneitem_t *selected = AddRect("A", 100, 100, 50, 50);
    vyn_sceneitem_t *other = AddRect("B", 300, 100, 50, 50);
    vyn_sceneitem_select(selected, true);

    // NudgeRight moves the selection 1 pixel and NudgeDownFar 10; the unselected item B stays at
    // 300.
    window->NudgeRight();
    window->NudgeDownFar();
    EXPECT_FLOAT_EQ(Pos(selected).x, 101.0f);
    EXPECT_FLOAT_EQ(Pos(selected).y, 110.0f);
    EXPECT_FLOAT_EQ(Pos(other).x, 300.0f);

    // A locked preview ignores nudges, so the far nudge left leaves x at 101.
    Preview()->SetLocked(true);
    window->NudgeLeftFar();
    EXPECT_FLOAT_EQ(Pos(selected).x, 101.0f);
}
