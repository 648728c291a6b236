// The context menu of the source list and the preview: the entries it
// offers for the selection and the source's flags, the per-item choices,
// and the commands its entries reach.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <string>

#include <core/vyn-test.h>
#include <util/config-file.h>
#include <vyn.hpp>

#include "canvas/window_basic_preview.hpp"
#include "modal_watcher.hpp"
#include "properties/window_basic_filters.hpp"
#include "properties/window_basic_properties.hpp"
#include "source_menu_fixture.hpp"

namespace
{

// Closes every popup menu that opens while fn runs, recording the entries
// of each, and lets inspect look at the menu first.
QList<QStringList> RunClosingPopups(const std::function<void()> &fn,
                                    const std::function<void(QMenu *)> &inspect = nullptr)
{
    // A 5 ms timer runs while fn runs, and it can only fire if fn spins an event loop, as a
    // blocking popup does. The timer stops when it is destroyed on return.
    QList<QStringList> seen;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // A tick with no popup open does nothing.
        if (!menu)
            return;
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << (action->isSeparator() ? QString("-") : action->text());
        seen << texts;
        if (inspect)
            inspect(menu);
        // Closing the popup lets a blocking exec inside fn return, so fn finishes.
        menu->close();
    });
    timer.start(5);
    fn();
    return seen;
}

// Prefers a custom button with the Yes role and falls back to the standard Yes button, which may
// be null.
QAbstractButton *PressYes(QMessageBox *box)
{
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::YesRole)
            return button;
    }
    return box->button(QMessageBox::Yes);
}

// The same lookup as PressYes, for the No role.
QAbstractButton *PressNo(QMessageBox *box)
{
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::NoRole)
            return button;
    }
    return box->button(QMessageBox::No);
}

} // namespace

class SourceMenuTests : public SourceMenuTest
{
protected:
    void SetUp() override
    {
        SourceMenuTest::SetUp();
        // Every test starts with one current scene named "Scene".
        scene = AddScene("Scene");
    }

    // Adds a source of the type to the scene; its row is 0 (topmost).
    VYNSource AddSource(const char *type, const char *name, uint32_t cx = 0, uint32_t cy = 0)
    {
        // New items go on top, so the source added last is row 0.
        VYNSource source = Create(type, name, cx, cy);
        AddToScene(scene, source);
        return source;
    }

    // The scene item behind a row, read from the source list's model.
    VYNSceneItem RowItem(int row) const { return tree->GetStm()->Get(row); }

    // The profile's base and output sizes and the running video's.
    void ExpectVideoSize(uint32_t width, uint32_t height) const
    {
        // Checks that the profile's stored sizes and the running video agree with the expected
        // size.
        config_t *config = window->Config();
        EXPECT_EQ(config_get_uint(config, "Video", "BaseCX"), width);
        EXPECT_EQ(config_get_uint(config, "Video", "BaseCY"), height);
        EXPECT_EQ(config_get_uint(config, "Video", "OutputCX"), width);
        EXPECT_EQ(config_get_uint(config, "Video", "OutputCY"), height);
        vyn_video_info info = {};
        ASSERT_TRUE(vyn_get_video_info(&info));
        EXPECT_EQ(info.base_width, width);
        EXPECT_EQ(info.base_height, height);
        EXPECT_EQ(info.output_width, width);
        EXPECT_EQ(info.output_height, height);
    }

    // Builds the menu for the row and triggers the entry at the path of
    // locale keys (a sub-menu's title, then its entry).
    void Trigger(int row, std::initializer_list<const char *> path)
    {
        // Each key looks up an entry in the current menu and steps into its sub-menu; the entry
        // for the last key is triggered, e.g. {"ScaleFiltering", "ScaleFiltering.Area"}.
        QMenu popup;
        BuildPopup(popup, row, false);
        QMenu *menu = &popup;
        QAction *action = nullptr;
        for (const char *key : path) {
            ASSERT_TRUE(menu) << key;
            action = Find(menu, QTStr(key));
            ASSERT_TRUE(action) << key;
            menu = action->menu();
        }
        action->trigger();
        // Lets the effects that the command posts take place before the caller checks them.
        QCoreApplication::sendPostedEvents();
    }

    vyn_scene_t *scene = nullptr;
};

TEST_F(SourceMenuTests, EmptySpaceOffersAddingAndTheClipboard)
{
    AddSource("as_alpha", "One");
    // A source exists but nothing is selected, and the menu is built for empty space (-1).
    SelectRow(-1);

    std::unique_ptr<QMenu> add(window->CreateAddSourcePopupMenu());
    QMenu popup;
    BuildPopup(popup, -1, false, add.get());
    // Add, separator, the three copy and paste entries, separator, the two filter entries,
    // separator.
    EXPECT_EQ(Texts(&popup), (QStringList{QTStr("Add"), "-", Form()->actionCopySource->text(),
                                          Form()->actionPasteRef->text(), Form()->actionPasteDup->text(), "-",
                                          Form()->actionCopyFilters->text(), Form()->actionPasteFilters->text(), "-"}));
    // The menu passed in is used as the Add sub-menu itself.
    EXPECT_EQ(Find(&popup, QTStr("Add"))->menu(), add.get());
    // The window's own action object is placed in the menu, not a copy of it.
    EXPECT_TRUE(popup.actions().contains(Form()->actionCopySource));
}

TEST_F(SourceMenuTests, GroupingEntryFollowsTheSelection)
{
    AddSource("as_alpha", "One");
    AddSource("as_alpha", "Two");
    // The group is added last, so it is row 0 and the two sources are rows 1 and 2.
    ASSERT_TRUE(vyn_scene_add_group(scene, "Group A"));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(tree->GetStm()->Count(), 3);

    // Group only for several plain items, ungroup only when the group alone is selected; a mixed
    // or empty selection shows neither.
    struct Case {
        std::vector<int> rows;
        bool group;
        bool ungroup;
    } cases[] = {
        {{1, 2}, true, false}, // two plain items
        {{0}, false, true},    // the group
        {{0, 1}, false, false},
        {{}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows.size());
        tree->selectionModel()->clearSelection();
        for (int row : c.rows)
            tree->selectionModel()->select(tree->model()->index(row, 0), QItemSelectionModel::Select);
        QMenu popup;
        BuildPopup(popup, -1, false);
        EXPECT_EQ(Find(&popup, QTStr("Basic.Main.GroupItems")) != nullptr, c.group);
        EXPECT_EQ(Find(&popup, QTStr("Basic.Main.Ungroup")) != nullptr, c.ungroup);
    }

    // The entry reaches the list's grouping command.
    SelectRow(1);
    tree->selectionModel()->select(tree->model()->index(2, 0), QItemSelectionModel::Select);
    QMenu popup;
    BuildPopup(popup, -1, false);
    // Grouping rows 1 and 2 makes a second group, counted among the top-level items below.
    Find(&popup, QTStr("Basic.Main.GroupItems"))->trigger();
    QCoreApplication::sendPostedEvents();
    int groups = 0;
    vyn_scene_enum_items(
        scene,
        [](vyn_scene_t *, vyn_sceneitem_t *item, void *param) {
            *static_cast<int *>(param) += vyn_sceneitem_is_group(item) ? 1 : 0;
            return true;
        },
        &groups);
    EXPECT_EQ(groups, 2);
}

TEST_F(SourceMenuTests, ItemEntriesFollowTheSourceFlags)
{
    struct Case {
        const char *type;
        bool hideMixer;
        bool deinterlacing;
        bool interact;
        bool properties;
    } cases[] = {
        {"as_camera", true, true, true, true},    // asynchronous video with audio and interaction
        {"as_mic", true, false, false, false},    // audio only
        {"as_alpha", false, false, false, false}, // synchronous video
        {"as_image", false, false, false, true},  // configurable
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // Each case adds its source on top, so row 0 is always the current case's source.
        AddSource(c.type, c.type);
        SelectRow(0);
        QMenu popup;
        BuildPopup(popup, 0, false);

        EXPECT_EQ(Find(&popup, QTStr("HideMixer")) != nullptr, c.hideMixer);
        EXPECT_EQ(SubMenu(&popup, "Deinterlacing") != nullptr, c.deinterlacing);
        EXPECT_EQ(Find(&popup, QTStr("Interact")) != nullptr, c.interact);
        QAction *properties = Find(&popup, QTStr("Properties"));
        ASSERT_TRUE(properties);
        // Properties is always offered but enabled only for types with a properties callback
        // (as_camera and as_image here).
        EXPECT_EQ(properties->isEnabled(), c.properties);

        // Entries that every item gets, whatever its flags.
        for (const char *key :
             {"Rename", "Remove", "ResizeOutputSizeOfSource", "SourceWindow", "Screenshot.Source", "Filters"})
            EXPECT_TRUE(Find(&popup, QTStr(key))) << key;
        for (const char *key : {"ChangeBG", "ScaleFiltering", "BlendingMode", "BlendingMethod", "SourceProjector"})
            EXPECT_TRUE(SubMenu(&popup, key)) << key;
        EXPECT_TRUE(popup.actions().contains(Form()->orderMenu->menuAction()));
        EXPECT_TRUE(popup.actions().contains(Form()->transformMenu->menuAction()));
        // The plain source-list menu has no preview enable entry.
        EXPECT_FALSE(Find(&popup, QTStr("Basic.Main.PreviewConextMenu.Enable")));
    }
}

TEST_F(SourceMenuTests, ResizeToSourceNeedsAtLeastEightPixels)
{
    struct Case {
        uint32_t cx, cy;
        bool enabled;
    } cases[] = {{7, 1080, false}, {1080, 7, false}, {8, 8, true}, {1920, 1080, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cx) + "x" + std::to_string(c.cy));
        AddSource("as_alpha", (std::to_string(c.cx) + "x" + std::to_string(c.cy)).c_str(), c.cx, c.cy);
        QMenu popup;
        BuildPopup(popup, 0, false);
        EXPECT_EQ(Find(&popup, QTStr("ResizeOutputSizeOfSource"))->isEnabled(), c.enabled);
    }
}

TEST_F(SourceMenuTests, PerItemChoicesShowTheCurrentValueAndApplyTheirOwn)
{
    AddSource("as_camera", "Camera");
    SelectRow(0);
    VYNSceneItem item = RowItem(0);
    vyn_source_t *source = vyn_sceneitem_get_source(item);
    vyn_sceneitem_set_scale_filter(item, VYN_SCALE_LANCZOS);

    {
        QMenu popup;
        BuildPopup(popup, 0, false);
        QMenu *scale = SubMenu(&popup, "ScaleFiltering");
        ASSERT_TRUE(scale);
        // Keys in menu order with each entry's "mode" value: Bilinear comes third with 3 and
        // Bicubic fourth with 2, so menu order is not numeric order.
        QStringList keys = {"Disable",
                            "ScaleFiltering.Point",
                            "ScaleFiltering.Bilinear",
                            "ScaleFiltering.Bicubic",
                            "ScaleFiltering.Lanczos",
                            "ScaleFiltering.Area"};
        std::vector<int> values = {0, 1, 3, 2, 4, 5};
        ASSERT_EQ(scale->actions().size(), keys.size());
        for (int i = 0; i < keys.size(); i++) {
            QAction *action = scale->actions()[i];
            EXPECT_EQ(action->text(), QTStr(keys[i].toUtf8().constData()));
            EXPECT_EQ(action->property("mode").toInt(), values[size_t(i)]);
            EXPECT_TRUE(action->isCheckable());
            // Only Lanczos is checked, the filter set on the item above.
            EXPECT_EQ(action->isChecked(), values[size_t(i)] == VYN_SCALE_LANCZOS);
        }
        QMenu *deinterlace = SubMenu(&popup, "Deinterlacing");
        ASSERT_TRUE(deinterlace);
        // Twelve entries, the tenth of them a separator.
        EXPECT_EQ(deinterlace->actions().size(), 12);
        EXPECT_TRUE(deinterlace->actions()[9]->isSeparator());
    }

    struct Case {
        const char *menu;
        const char *entry;
        std::function<int()> read;
        int expected;
    } cases[] = {
        {"ScaleFiltering", "ScaleFiltering.Bicubic", [&] { return int(vyn_sceneitem_get_scale_filter(item)); }, 2},
        {"ScaleFiltering", "ScaleFiltering.Bilinear", [&] { return int(vyn_sceneitem_get_scale_filter(item)); }, 3},
        {"BlendingMode", "BlendingMode.Screen", [&] { return int(vyn_sceneitem_get_blending_mode(item)); }, 3},
        {"BlendingMethod", "BlendingMethod.SrgbOff", [&] { return int(vyn_sceneitem_get_blending_method(item)); }, 1},
        {"Deinterlacing", "Deinterlacing.Yadif2x", [&] { return int(vyn_source_get_deinterlace_mode(source)); }, 8},
        {"Deinterlacing", "Deinterlacing.BottomFieldFirst",
         [&] { return int(vyn_source_get_deinterlace_field_order(source)); }, 1},
    };
    // The cases run in order, each building a fresh menu; the second scale case shows a later
    // choice replacing an earlier one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        Trigger(0, {c.menu, c.entry});
        EXPECT_EQ(c.read(), c.expected);
    }

    // Checked afterwards: the value now applied.
    QMenu popup;
    BuildPopup(popup, 0, false);
    // Screen was applied by one of the cases above and Normal is no longer checked.
    EXPECT_TRUE(Find(SubMenu(&popup, "BlendingMode"), QTStr("BlendingMode.Screen"))->isChecked());
    EXPECT_FALSE(Find(SubMenu(&popup, "BlendingMode"), QTStr("BlendingMode.Normal"))->isChecked());
}

TEST_F(SourceMenuTests, PerItemEntriesActOnTheRowTheMenuWasOpenedOn)
{
    AddSource("as_alpha", "Bottom");
    AddSource("as_camera", "Top");
    // The camera, added last, is row 0 and is asynchronous video, so row 0 has a deinterlacing
    // menu.
    ASSERT_EQ(vyn_source_get_output_flags(vyn_sceneitem_get_source(RowItem(0))) & VYN_SOURCE_ASYNC_VIDEO,
              uint32_t(VYN_SOURCE_ASYNC_VIDEO));
    tree->selectionModel()->select(tree->model()->index(0, 0), QItemSelectionModel::Select);
    tree->selectionModel()->select(tree->model()->index(1, 0), QItemSelectionModel::Select);
    QCoreApplication::sendPostedEvents();

    // Both rows are selected; the menu opened on the lower one changes only it.
    Trigger(1, {"BlendingMode", "BlendingMode.Darken"});
    Trigger(1, {"BlendingMethod", "BlendingMethod.SrgbOff"});
    Trigger(1, {"ScaleFiltering", "ScaleFiltering.Area"});
    EXPECT_EQ(vyn_sceneitem_get_blending_mode(RowItem(1)), VYN_BLEND_DARKEN);
    EXPECT_EQ(vyn_sceneitem_get_blending_method(RowItem(1)), VYN_BLEND_METHOD_SRGB_OFF);
    EXPECT_EQ(vyn_sceneitem_get_scale_filter(RowItem(1)), VYN_SCALE_AREA);
    EXPECT_EQ(vyn_sceneitem_get_blending_mode(RowItem(0)), VYN_BLEND_NORMAL);
    EXPECT_EQ(vyn_sceneitem_get_blending_method(RowItem(0)), VYN_BLEND_METHOD_DEFAULT);
    EXPECT_EQ(vyn_sceneitem_get_scale_filter(RowItem(0)), VYN_SCALE_DISABLE);

    // Deinterlacing is offered on row 0, the camera, and acts on its source.
    Trigger(0, {"Deinterlacing", "Deinterlacing.Yadif"});
    EXPECT_EQ(vyn_source_get_deinterlace_mode(vyn_sceneitem_get_source(RowItem(0))), VYN_DEINTERLACE_MODE_YADIF);

    // Rename edits only the widget of the row the menu was opened on; edit mode is left with false
    // before going on.
    Trigger(1, {"Rename"});
    ASSERT_TRUE(tree->GetItemWidget(1));
    EXPECT_TRUE(tree->GetItemWidget(1)->IsEditing());
    EXPECT_FALSE(tree->GetItemWidget(0)->IsEditing());
    tree->GetItemWidget(1)->ExitEditMode(false);

    // An entry that names no row (built elsewhere) acts on the first selected
    // row.
    QAction elsewhere;
    // The "mode" property holds the value SetBlendingMode applies.
    elsewhere.setProperty("mode", int(VYN_BLEND_LIGHTEN));
    // Connects to the window slot by name with the older SIGNAL/SLOT macros.
    QObject::connect(&elsewhere, SIGNAL(triggered()), window.get(), SLOT(SetBlendingMode()));
    elsewhere.trigger();
    EXPECT_EQ(vyn_sceneitem_get_blending_mode(RowItem(0)), VYN_BLEND_LIGHTEN);
    // Row 1 keeps the Darken set earlier.
    EXPECT_EQ(vyn_sceneitem_get_blending_mode(RowItem(1)), VYN_BLEND_DARKEN);
}

TEST_F(SourceMenuTests, EntriesReachTheirCommands)
{
    VYNSource mic = AddSource("as_mic", "Mic");
    AddSource("as_image", "Picture");
    AddSource("as_camera", "Camera");
    // Rows: Camera, Picture, Mic.

    SelectRow(2);
    // HideMixer toggles mixer_hidden in the source's private settings; the second trigger turns it
    // off again.
    Trigger(2, {"HideMixer"});
    VYNDataAutoRelease priv = vyn_source_get_private_settings(mic);
    EXPECT_TRUE(vyn_data_get_bool(priv, "mixer_hidden"));
    {
        QMenu popup;
        BuildPopup(popup, 2, false);
        EXPECT_TRUE(Find(&popup, QTStr("HideMixer"))->isChecked());
    }
    Trigger(2, {"HideMixer"});
    // Reads the same settings object as before and expects the second toggle to show there.
    EXPECT_FALSE(vyn_data_get_bool(priv, "mixer_hidden"));

    SelectRow(1);
    VYNDataAutoRelease itemPriv = vyn_sceneitem_get_private_settings(RowItem(1));
    // Set to 4 first, so that Clear's reset to 0 can be seen.
    vyn_data_set_int(itemPriv, "color-preset", 4);
    Trigger(1, {"ChangeBG", "Clear"});
    EXPECT_EQ(vyn_data_get_int(itemPriv, "color-preset"), 0);

    Trigger(1, {"Properties"});
    // The Properties and Filters dialogs are found as children of the window.
    EXPECT_TRUE(window->findChild<VYNBasicProperties *>());
    Trigger(1, {"Filters"});
    EXPECT_TRUE(window->findChild<VYNBasicFilters *>());

    SelectRow(1);
    Trigger(1, {"Rename"});
    ASSERT_TRUE(tree->GetItemWidget(1));
    EXPECT_TRUE(tree->GetItemWidget(1)->IsEditing());
    tree->GetItemWidget(1)->ExitEditMode(false);

    SelectRow(0);
    {
        // The watcher answers the confirmation with Yes; its scope ends before the items are
        // checked.
        vyn_test::ModalWatcher watcher(PressYes);
        Trigger(0, {"Remove"});
    }
    // Items lists bottom-most first, so after Camera on top is removed, Mic and Picture remain.
    EXPECT_EQ(Items(scene), (std::vector<std::string>{"Mic", "Picture"}));
}

TEST_F(SourceMenuTests, PreviewMenuStartsWithThePreviewCommands)
{
    AddSource("as_alpha", "One");
    SelectRow(0);

    QMenu popup;
    BuildPopup(popup, 0, true);
    QList<QAction *> actions = popup.actions();
    // The first seven entries are the preview commands ending in a separator; the item entries
    // follow.
    ASSERT_GE(actions.size(), 7);
    EXPECT_EQ(actions[0]->text(), QTStr("Basic.Main.PreviewConextMenu.Enable"));
    EXPECT_TRUE(actions[0]->isCheckable());
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_EQ(actions[1], Form()->actionLockPreview);
    EXPECT_EQ(actions[2], Form()->scalingMenu->menuAction());
    EXPECT_EQ(actions[3]->text(), QTStr("PreviewProjector"));
    EXPECT_TRUE(actions[3]->menu());
    EXPECT_EQ(actions[4]->text(), QTStr("PreviewWindow"));
    EXPECT_EQ(actions[5]->text(), QTStr("Screenshot.Preview"));
    EXPECT_TRUE(actions[6]->isSeparator());
    EXPECT_TRUE(Find(&popup, QTStr("Rename")));
}

TEST_F(SourceMenuTests, PreviewEnableEntryIsDisabledInStudioMode)
{
    SetStudioModeFlag(true);
    QMenu popup;
    BuildPopup(popup, -1, true);
    QAction *enable = Find(&popup, QTStr("Basic.Main.PreviewConextMenu.Enable"));
    ASSERT_TRUE(enable);
    EXPECT_FALSE(enable->isEnabled());
    // Switched off again once the check is done.
    SetStudioModeFlag(false);
}

TEST_F(SourceMenuTests, SourceListAndPreviewOpenThePopup)
{
    AddSource("as_alpha", "One");
    SelectRow(0);

    QList<QStringList> seen = RunClosingPopups(
        [&] { emit tree->customContextMenuRequested(tree->visualRect(tree->model()->index(0, 0)).center()); });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].first(), QTStr("Add"));
    EXPECT_TRUE(seen[0].contains(QTStr("Rename")));

    seen = RunClosingPopups([&] { emit Form()->preview->customContextMenuRequested(QPoint()); });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].first(), QTStr("Basic.Main.PreviewConextMenu.Enable"));
    EXPECT_TRUE(seen[0].contains(QTStr("Rename")));
}

TEST_F(SourceMenuTests, NoSceneNoSourceListMenu)
{
    // Removing the only scene leaves the list empty, and then no menu opens at all.
    vyn_source_remove(vyn_scene_get_source(scene));
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(scenes->count(), 0);

    QList<QStringList> seen = RunClosingPopups([&] { emit tree->customContextMenuRequested(QPoint(1, 1)); });
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(SourceMenuTests, OnlyTheLastPopupsSubMenusStayAlive)
{
    AddSource("as_camera", "Camera");
    SelectRow(0);

    std::vector<QPointer<QMenu>> first;
    // The preview popup keeps seven sub-menus alive; the next, non-preview popup deletes them and
    // the colour chooser and keeps six, with no preview projector.
    RunClosingPopups([&] { window->CreateSourcePopupMenu(0, true); });
    for (QMenu *menu : LiveSubMenus())
        first.emplace_back(menu);
    // Preview projector, source projector, scale filtering, blending mode and
    // method, colour, deinterlacing.
    EXPECT_EQ(first.size(), 7u);
    QPointer<QWidget> colorSelect = ColorChooser();
    ASSERT_TRUE(colorSelect);

    RunClosingPopups([&] { window->CreateSourcePopupMenu(0, false); });
    for (const QPointer<QMenu> &menu : first)
        EXPECT_FALSE(menu);
    EXPECT_FALSE(colorSelect);
    EXPECT_EQ(LiveSubMenus().size(), 6u);
}

TEST_F(SourceMenuTests, AFailedResizeKeepsThePreviousSizeAndSaysSo)
{
    ASSERT_TRUE(InitVideo(1280, 720));
    AddSource("as_alpha", "Big", 640, 360);
    SelectRow(0);
    // The engine refuses the video reset.
    vyn_test_set_fail(VYN_TEST_FAIL_RESET_VIDEO, true);

    QStringList titles, texts;
    {
        // Yes answers the confirmation; the second dialog is the failure notice, which the watcher
        // also records.
        vyn_test::ModalWatcher watcher(PressYes);
        Trigger(0, {"ResizeOutputSizeOfSource"});
        titles = watcher.Titles();
        texts = watcher.Texts();
    }
    // Switched off right after the trigger, before any assertion that could end the test early.
    vyn_test_set_fail(VYN_TEST_FAIL_RESET_VIDEO, false);
    // Two dialogs: the confirmation, then the failure notice, with the same title.
    EXPECT_EQ(titles, (QStringList{QTStr("ResizeOutputSizeOfSource"), QTStr("ResizeOutputSizeOfSource")}));
    EXPECT_EQ(texts.value(1), QTStr("ResizeOutputSizeOfSource.Failed"));

    // The stored sizes and the running video keep 1280 by 720.
    ExpectVideoSize(1280, 720);

    // The item was not fitted to a canvas that never came.
    vyn_transform_info transform = {};
    vyn_sceneitem_get_info(RowItem(0), &transform);
    EXPECT_EQ(transform.bounds_type, VYN_BOUNDS_NONE);
}

TEST_F(SourceMenuTests, ResizeOutputToSourceAsksAndResizesTheVideo)
{
    ASSERT_TRUE(InitVideo(1280, 720));
    AddSource("as_alpha", "Big", 640, 360);
    SelectRow(0);

    {
        // Declining shows one dialog whose text is the prompt, a blank line and the continue line,
        // and changes no size.
        vyn_test::ModalWatcher watcher(PressNo);
        Trigger(0, {"ResizeOutputSizeOfSource"});
        EXPECT_EQ(watcher.Titles(), QStringList{QTStr("ResizeOutputSizeOfSource")});
        EXPECT_EQ(watcher.Texts(), QStringList{QTStr("ResizeOutputSizeOfSource.Text") + "\n\n" +
                                               QTStr("ResizeOutputSizeOfSource.Continue")});
    }
    EXPECT_EQ(config_get_uint(window->Config(), "Video", "BaseCX"), 1280u);

    {
        vyn_test::ModalWatcher watcher(PressYes);
        Trigger(0, {"ResizeOutputSizeOfSource"});
    }
    // Accepting sets base, output and video to the source's 640 by 360.
    ExpectVideoSize(640, 360);

    // The item is fitted to the new canvas.
    vyn_transform_info transform = {};
    vyn_sceneitem_get_info(RowItem(0), &transform);
    // The item's bounds use scale inner and equal the new canvas, 640 by 360.
    EXPECT_EQ(transform.bounds_type, VYN_BOUNDS_SCALE_INNER);
    EXPECT_FLOAT_EQ(transform.bounds.x, 640.0f);
    EXPECT_FLOAT_EQ(transform.bounds.y, 360.0f);
}

TEST_F(SourceMenuTests, FilterEntriesFollowTheSourcesFiltersWhenAMenuOpens)
{
    // A filter type whose create returns the source pointer as its data and whose destroy does
    // nothing.
    vyn_source_info info = {};
    info.id = "sm_tint";
    info.type = VYN_SOURCE_TYPE_FILTER;
    info.output_flags = VYN_SOURCE_VIDEO;
    info.get_name = [](void *) { return "Tint"; };
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    info.destroy = [](void *) {};
    vyn_register_source(&info);

    VYNSource source = AddSource("as_image", "Picture");
    SelectRow(0);
    // Builds a fresh popup on each call, so the entry reflects the filters at that moment.
    auto popupCopyFilters = [&] {
        QMenu popup;
        BuildPopup(popup, 0, false);
        return Find(&popup, Form()->actionCopyFilters->text())->isEnabled();
    };
    // The Edit menu is shown around the read, because the check expects the entry's state to be
    // set once the menu opens.
    auto editMenuEnabled = [&](QAction *action) {
        QMenu *edit = Form()->menuBasic_MainMenu_Edit;
        edit->popup(QPoint(0, 0));
        bool enabled = action->isEnabled();
        edit->close();
        return enabled;
    };
    // With no filters, Copy Filters is disabled.
    EXPECT_FALSE(popupCopyFilters());

    // The selected source gains its first filter while it stays selected.
    VYNSourceAutoRelease tint = vyn_source_create("sm_tint", "Tint", nullptr, nullptr);
    vyn_source_filter_add(source, tint);
    EXPECT_TRUE(popupCopyFilters()) << "the source menu";
    vyn_source_filter_remove(source, tint);
    EXPECT_FALSE(popupCopyFilters());
    vyn_source_filter_add(source, tint);
    EXPECT_TRUE(editMenuEnabled(Form()->actionCopyFilters)) << "the Edit menu";

    // Filters copied elsewhere (the scene list's menu) can be pasted onto the
    // selected source from the menus.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SceneCopyFilters", Qt::DirectConnection));
    EXPECT_TRUE(editMenuEnabled(Form()->actionPasteFilters));
}
