// The edit-transform dialog over real scene items of the main window's edited
// scene: what it shows, what each control writes, how it follows the engine,
// and the one undo entry it records when it closes.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSpinBox>

#include <functional>
#include <memory>
#include <string>

#include <vyn.hpp>

#include "canvas/tests/preview_fixture.hpp"
#include "scene-editing/tests/item_state.hpp"
#include "main-window/window_basic_main.hpp"
#include "properties/window_basic_transform.hpp"
#include "scene-editing/scene_tree.hpp"
#include "shell/vyn_app.hpp"

// Each test gets a freshly started engine, a main window with its engine callbacks installed, and
// one scene named "Scene" made current in the window's scene list. The undo stack is then cleared,
// so only what the test itself does can show up on it.
class TransformDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // App initialisation runs only while no text lookup exists yet. Later tests in the same
        // process reuse it, while the engine is started and shut down for every test.
        if (!App()->GetTextLookup())
            App()->AppInit();
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        // Registers the "canvas_test_rect" source type that Add creates its items from.
        RectSource::Register();
        window = std::make_unique<VYNBasic>();
        window->InitVYNCallbacks();
        scene = VYNScene::Adopt(vyn_scene_create("Scene"));
        // Delivers the window's queued notifications so the new scene is in the list before row 0
        // is selected. The assertion below checks that selecting row 0 made exactly this scene
        // current.
        QCoreApplication::sendPostedEvents();
        window->ui->scenes->setCurrentRow(0);
        ASSERT_EQ(window->GetCurrentScene().Get(), scene.Get());
        window->UndoStack().clear();
    }

    void TearDown() override
    {
        // Clears channel 0 before the window goes, since the retargeting test puts its own sources
        // there.
        vyn_set_output_source(0, nullptr);
        window.reset();
        QCoreApplication::sendPostedEvents();
        // A plain sendPostedEvents leaves DeferredDelete events queued. This second call destroys
        // the widgets the window scheduled with deleteLater while the engine is still running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The scene reference is released before vyn_shutdown, so nothing of the engine outlives
        // it.
        scene = nullptr;
        vyn_shutdown();
    }

    // Creates a test rect source of cx by cy pixels and adds it to the given scene, or to the
    // fixture's scene when none is given. It then sets the item's position. The local source
    // reference is dropped on return, and the returned item is held by its scene.
    vyn_sceneitem_t *Add(const char *name, float x, float y, int cx, int cy, vyn_scene_t *to = nullptr)
    {
        VYNDataAutoRelease settings = vyn_data_create();
        vyn_data_set_int(settings, "width", cx);
        vyn_data_set_int(settings, "height", cy);
        VYNSourceAutoRelease source = vyn_source_create("canvas_test_rect", name, settings, nullptr);
        vyn_sceneitem_t *item = vyn_scene_add(to ? to : scene.Get(), source);
        SetItemPos(item, x, y);
        // Lets the window's queued handlers see the new item before the test goes on.
        QCoreApplication::sendPostedEvents();
        return item;
    }

    // Opens the dialog from the Edit menu for the selected item.
    VYNBasicTransform *Open(vyn_sceneitem_t *item)
    {
        // The selection has to reach the window before the action runs, because the dialog opens
        // on the selected item.
        vyn_sceneitem_select(item, true);
        QCoreApplication::sendPostedEvents();
        // The slot is invoked by name through the meta-object system, so it must stay a slot with
        // exactly this name. The result is whatever the window holds afterwards, which may be
        // null.
        QMetaObject::invokeMethod(window.get(), "on_actionEditTransform_triggered");
        return window->transformDialog;
    }

    void Close()
    {
        window->transformDialog->close();
        // Flushing deferred deletes destroys the closed dialog. The assertion then expects the
        // window's pointer to it to have been cleared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(window->transformDialog);
    }

    // Controls are looked up by object name and come back null when the open dialog has no child
    // of that name and type.
    QDoubleSpinBox *Spin(const char *name) { return window->transformDialog->findChild<QDoubleSpinBox *>(name); }
    QSpinBox *Crop(const char *name) { return window->transformDialog->findChild<QSpinBox *>(name); }
    QComboBox *Combo(const char *name) { return window->transformDialog->findChild<QComboBox *>(name); }
    QAction *UndoAction() { return window->ui->actionMainUndo; }

    std::unique_ptr<VYNBasic> window;
    VYNScene scene;
};

// Checks both directions of the mapping between the nine entries of the alignment list and
// alignment bits. For example, entry 8 maps to bits 10, and expected[10] maps bits 10 back to
// entry 8.
TEST(TransformAlignment, ListEntriesAndAlignmentBitsMapBothWays)
{
    // Alignment values 0 to 10 and beyond; contradictory sets show top left.
    const int expected[] = {4, 3, 5, 0, 1, 0, 2, 0, 7, 6, 8};
    for (uint32_t align = 0; align < 11; align++)
        EXPECT_EQ(TransformAlignToList(align), expected[align]) << align;
    // Values past the known range fall back to entry 0, like the contradictory sets.
    EXPECT_EQ(TransformAlignToList(11), 0);
    EXPECT_EQ(TransformAlignToList(255), 0);

    const uint32_t bits[] = {5, 4, 6, 1, 0, 2, 9, 8, 10};
    // Round trip: every list index gives bits that map back to that same index.
    for (int index = 0; index < 9; index++) {
        EXPECT_EQ(TransformListToAlign(index), bits[index]) << index;
        EXPECT_EQ(TransformAlignToList(TransformListToAlign(index)), index);
    }
}

// The size controls show the source size times the scale: 1920 × 0.5 = 960 and 1080 × 0.5 = 540.
// Writing a size turns it back into a scale: 1920 / 1920 = 1.0, and 270 / 1080 = 0.25.
TEST_F(TransformDialogTest, ControlsShowTheItemAndEachWritesItsValueToTheEngine)
{
    vyn_sceneitem_t *item = Add("Camera", 100, 50, 1920, 1080);
    SetItemScale(item, 0.5f, 0.5f);
    // Left together with right is a contradictory set, so the list shows "Top Left".
    vyn_sceneitem_set_alignment(item, VYN_ALIGN_LEFT | VYN_ALIGN_RIGHT);

    VYNBasicTransform *dialog = Open(item);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), "Edit Transform for 'Camera'");
    EXPECT_DOUBLE_EQ(Spin("positionX")->value(), 100.0);
    EXPECT_DOUBLE_EQ(Spin("sizeX")->value(), 960.0);
    EXPECT_DOUBLE_EQ(Spin("sizeY")->value(), 540.0);
    EXPECT_EQ(Combo("align")->currentIndex(), 0);
    EXPECT_EQ(Combo("align")->currentText(), "Top Left");
    // With no bounds type, the bounds alignment control starts disabled.
    EXPECT_FALSE(Combo("boundsAlign")->isEnabled());

    struct Case {
        const char *control;
        double value;
        std::function<double()> written;
    } cases[] = {
        {"positionX", 12.5, [&] { return ItemInfo(item).pos.x; }},
        {"positionY", -7.25, [&] { return ItemInfo(item).pos.y; }},
        {"rotation", 33.5, [&] { return ItemInfo(item).rot; }},
        {"sizeX", 1920.0, [&] { return ItemInfo(item).scale.x; }},
        {"sizeY", 270.0, [&] { return ItemInfo(item).scale.y; }},
    };
    const double expected[] = {12.5, -7.25, 33.5, 1.0, 0.25};
    // Each control is written in turn, and its engine value is checked right after its own write.
    // Values are compared as floats because the engine stores floats.
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].control);
        Spin(cases[i].control)->setValue(cases[i].value);
        EXPECT_FLOAT_EQ(float(cases[i].written()), float(expected[i]));
    }

    // List entry 8 writes bottom and right, the last entry of the mapping tested above.
    Combo("align")->setCurrentIndex(8);
    EXPECT_EQ(ItemInfo(item).alignment, uint32_t(VYN_ALIGN_BOTTOM | VYN_ALIGN_RIGHT));

    struct CropCase {
        const char *control;
        int value;
        std::function<int()> written;
    } crops[] = {
        {"cropLeft", 11, [&] { return ItemCrop(item).left; }},
        {"cropRight", 12, [&] { return ItemCrop(item).right; }},
        {"cropTop", 13, [&] { return ItemCrop(item).top; }},
        {"cropBottom", 14, [&] { return ItemCrop(item).bottom; }},
    };
    // The crop controls are integer spin boxes, and each one writes its own edge.
    for (const CropCase &c : crops) {
        SCOPED_TRACE(c.control);
        Crop(c.control)->setValue(c.value);
        EXPECT_EQ(c.written(), c.value);
    }
    // Earlier values stay as they were written.
    EXPECT_FLOAT_EQ(ItemInfo(item).pos.x, 12.5f);
    EXPECT_EQ(ItemCrop(item).left, 11);
}

// Choosing a bounded type seeds the bounds with the source size, 640 × 360, and enables the bounds
// controls. Choosing none disables them but leaves the last width shown.
TEST_F(TransformDialogTest, ChoosingABoundsTypeSeedsTheSourceSizeAndNoneDisablesTheBoundsControls)
{
    vyn_sceneitem_t *item = Add("Camera", 0, 0, 640, 360);
    Open(item);

    // The enum value is used as the combo index, so this relies on the list order matching the
    // enum.
    Combo("boundsType")->setCurrentIndex(VYN_BOUNDS_STRETCH);
    EXPECT_TRUE(Combo("boundsAlign")->isEnabled());
    EXPECT_TRUE(Spin("boundsWidth")->isEnabled());
    EXPECT_DOUBLE_EQ(Spin("boundsWidth")->value(), 640.0);
    EXPECT_DOUBLE_EQ(Spin("boundsHeight")->value(), 360.0);
    vyn_transform_info info = ItemInfo(item);
    EXPECT_EQ(info.bounds_type, VYN_BOUNDS_STRETCH);
    EXPECT_FLOAT_EQ(info.bounds.x, 640.0f);
    EXPECT_FLOAT_EQ(info.bounds.y, 360.0f);

    // Bounds alignment entry 2 maps to top and right, the same mapping the main alignment list
    // uses.
    Combo("boundsAlign")->setCurrentIndex(2);
    EXPECT_EQ(ItemInfo(item).bounds_alignment, uint32_t(VYN_ALIGN_TOP | VYN_ALIGN_RIGHT));
    Spin("boundsWidth")->setValue(800.0);
    EXPECT_FLOAT_EQ(ItemInfo(item).bounds.x, 800.0f);

    // A second bounded type keeps the bounds the user set.
    Combo("boundsType")->setCurrentIndex(VYN_BOUNDS_SCALE_INNER);
    EXPECT_FLOAT_EQ(ItemInfo(item).bounds.x, 800.0f);

    // Back to none: the engine's bounds type changes, while the width control keeps the 800 it
    // showed.
    Combo("boundsType")->setCurrentIndex(VYN_BOUNDS_NONE);
    EXPECT_FALSE(Combo("boundsAlign")->isEnabled());
    EXPECT_FALSE(Spin("boundsHeight")->isEnabled());
    EXPECT_DOUBLE_EQ(Spin("boundsWidth")->value(), 800.0);
    EXPECT_EQ(ItemInfo(item).bounds_type, VYN_BOUNDS_NONE);
}

// A 0×0 source gives no size to derive a scale from. The size write leaves the scale at 1 while
// the position write still lands.
TEST_F(TransformDialogTest, ASourceWithoutASizeKeepsItsScaleWhileOtherValuesAreWritten)
{
    vyn_sceneitem_t *item = Add("Empty", 0, 0, 0, 0);
    Open(item);

    Spin("sizeX")->setValue(500.0);
    Spin("positionX")->setValue(40.0);
    EXPECT_FLOAT_EQ(ItemInfo(item).scale.x, 1.0f);
    EXPECT_FLOAT_EQ(ItemInfo(item).scale.y, 1.0f);
    EXPECT_FLOAT_EQ(ItemInfo(item).pos.x, 40.0f);
}

// Changes made straight through the engine reach the open dialog's controls once queued events are
// delivered.
TEST_F(TransformDialogTest, ControlsFollowChangesMadeElsewhere)
{
    vyn_sceneitem_t *item = Add("Camera", 0, 0, 640, 360);
    Open(item);

    SetItemPos(item, 321.0f, 123.0f);
    vyn_sceneitem_crop crop = {1, 2, 3, 4};
    vyn_sceneitem_set_crop(item, &crop);
    vyn_sceneitem_set_rot(item, 45.0f);
    // The dialog's updates from engine signals arrive queued, so nothing is checked before this
    // flush.
    QCoreApplication::sendPostedEvents();
    EXPECT_DOUBLE_EQ(Spin("positionX")->value(), 321.0);
    EXPECT_DOUBLE_EQ(Spin("positionY")->value(), 123.0);
    EXPECT_DOUBLE_EQ(Spin("rotation")->value(), 45.0);
    EXPECT_EQ(Crop("cropBottom")->value(), 4);
}

// The dialog shows the most recently selected item. When that item is deselected, it falls back on
// another selected one, and with none left it disables itself.
TEST_F(TransformDialogTest, TheDialogFollowsTheSelectionAndDisablesItselfWithoutOne)
{
    vyn_sceneitem_t *first = Add("First", 10, 0, 100, 100);
    vyn_sceneitem_t *second = Add("Second", 20, 0, 100, 100);
    VYNBasicTransform *dialog = Open(first);

    vyn_sceneitem_select(second, true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->CurrentItem(), second);
    EXPECT_EQ(dialog->windowTitle(), "Edit Transform for 'Second'");
    EXPECT_DOUBLE_EQ(Spin("positionX")->value(), 20.0);

    // Deselecting the shown item falls back on what is still selected.
    vyn_sceneitem_select(second, false);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->CurrentItem(), first);
    EXPECT_TRUE(dialog->isEnabled());

    vyn_sceneitem_select(first, false);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->CurrentItem(), nullptr);
    EXPECT_FALSE(dialog->isEnabled());
    EXPECT_EQ(dialog->windowTitle(), "No source selected");
    // A disabled dialog keeps the values of the last item it showed, here the first item's x of
    // 10.
    EXPECT_DOUBLE_EQ(Spin("positionX")->value(), 10.0);

    // Removing the shown item moves on to the selection, or to nothing.
    vyn_sceneitem_select(second, true);
    // The item selected last becomes the shown one, which the assertion confirms before the
    // removal steps.
    vyn_sceneitem_select(first, true);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(dialog->CurrentItem(), first);
    vyn_sceneitem_remove(first);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->CurrentItem(), second);
    vyn_sceneitem_remove(second);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->CurrentItem(), nullptr);
    EXPECT_FALSE(dialog->isEnabled());
}

// A scene placed on output channel 0 makes the dialog follow that scene's selection. A source on
// that channel that is not a scene leaves the dialog where it was.
TEST_F(TransformDialogTest, AProgramSceneOnChannelZeroRetargetsTheDialogAndATransitionThereDoesNot)
{
    vyn_sceneitem_t *item = Add("Camera", 0, 0, 100, 100);
    VYNBasicTransform *dialog = Open(item);

    // Swapping the transition that usually holds channel 0.
    VYNSourceAutoRelease notAScene = vyn_source_create("canvas_test_rect", "Not a scene", nullptr, nullptr);
    // The non-scene source changes nothing: the item and the enabled state stay.
    vyn_set_output_source(0, notAScene);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->CurrentItem(), item);
    EXPECT_TRUE(dialog->isEnabled());

    VYNSceneAutoRelease other = vyn_scene_create("Other");
    vyn_sceneitem_t *unselected = Add("Unselected", 0, 0, 100, 100, other);
    vyn_sceneitem_t *selected = Add("Selected", 0, 0, 100, 100, other);
    vyn_sceneitem_select(selected, true);
    // The other scene already has a selected item, so the dialog switches to it as soon as the
    // scene is output.
    vyn_set_output_source(0, vyn_scene_get_source(other));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->CurrentItem(), selected);

    // From now on the dialog follows that scene's selection.
    vyn_sceneitem_select(unselected, true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialog->CurrentItem(), unselected);
}

// Closing compares the item with its state at opening time. The number of writes does not matter,
// and all the changes of one opening become a single entry.
TEST_F(TransformDialogTest, ClosingRecordsOneEntryOnlyWhenSomethingChanged)
{
    vyn_sceneitem_t *item = Add("Camera", 100, 100, 640, 360);

    Open(item);
    Close();
    // The streamed text shows which entry appeared if the check fails.
    EXPECT_FALSE(UndoAction()->isEnabled()) << UndoAction()->text().toStdString();

    // Moved and moved back: nothing to undo.
    Open(item);
    Spin("positionX")->setValue(150.0);
    // Writing back the opening value leaves nothing to record.
    Spin("positionX")->setValue(100.0);
    Close();
    EXPECT_FALSE(UndoAction()->isEnabled());

    Open(item);
    Spin("positionX")->setValue(150.0);
    Spin("rotation")->setValue(90.0);
    Close();
    // Two changes in one opening give one entry, named after the fixture's scene.
    EXPECT_EQ(UndoAction()->text(), "Undo Transform source(s) in 'Scene'");

    // Undo restores both values at once and empties the stack, so the undo action turns disabled.
    window->UndoStack().undo();
    EXPECT_FLOAT_EQ(ItemInfo(item).pos.x, 100.0f);
    EXPECT_FLOAT_EQ(ItemInfo(item).rot, 0.0f);
    EXPECT_FALSE(UndoAction()->isEnabled());
    window->UndoStack().redo();
    EXPECT_FLOAT_EQ(ItemInfo(item).pos.x, 150.0f);
    EXPECT_FLOAT_EQ(ItemInfo(item).rot, 90.0f);
}

// The dialog's Reset button runs the main window's reset. That reset records its own undo entry,
// and the dialog's controls pick up the reset values.
TEST_F(TransformDialogTest, ResetRunsTheMainWindowsResetWithItsOwnEntryAndTheDialogFollows)
{
    vyn_sceneitem_t *item = Add("Camera", 50, 60, 640, 360);
    vyn_sceneitem_set_rot(item, 20.0f);
    VYNBasicTransform *dialog = Open(item);

    dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Reset)->click();
    // The reset's effect on the controls arrives through queued updates.
    QCoreApplication::sendPostedEvents();
    EXPECT_FLOAT_EQ(ItemInfo(item).pos.x, 0.0f);
    EXPECT_FLOAT_EQ(ItemInfo(item).rot, 0.0f);
    EXPECT_DOUBLE_EQ(Spin("positionX")->value(), 0.0);
    EXPECT_DOUBLE_EQ(Spin("rotation")->value(), 0.0);
    // The entry on top is the reset's own, not a transform entry from the dialog.
    EXPECT_EQ(UndoAction()->text(), "Undo Transform Reset in 'Scene'");
}
