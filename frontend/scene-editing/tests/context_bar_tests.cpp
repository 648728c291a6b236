// The context bar: what it shows for no selection and for each source type,
// how it follows the width class and its own visibility, and the toolbars'
// edits reaching the source's settings with one undo entry each.

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <util/config-file.h>

#include "context_bar_fixture.hpp"
#include "modal_watcher.hpp"
#include "scene-editing/context_bar_controls.hpp"
#include "scene-editing/media_controls.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// True only when the model is a QStandardItemModel and row idx is enabled; any other model counts
// as disabled.
bool ComboItemEnabled(QComboBox *combo, int idx)
{
    auto *model = qobject_cast<QStandardItemModel *>(combo->model());
    return model && model->item(idx)->isEnabled();
}

// One flat colour over 16 by 16 pixels, so reading the centre pixel (8, 8) of the bar's icon tells
// which icon was set.
QPixmap Swatch(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return pixmap;
}

// A type whose "window" list holds integers, as window and display captures
// of the platform do; one value is listed twice and one item is disabled.
constexpr const char *IntListType = "context_bar_int_list";

void RegisterIntListType()
{
    vyn_source_info info = {};
    info.id = IntListType;
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = VYN_SOURCE_VIDEO;
    info.get_name = [](void *) { return "Integer list"; };
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    info.destroy = [](void *) {};
    // The same four items go into both the "window" and the "display" list: 7 at index 0 and again
    // at 2, 42 at index 1, and 9 at index 3.
    info.get_properties = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        for (const char *name : {"window", "display"}) {
            vyn_property_t *list =
                vyn_properties_add_list(props, name, "Window", VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_INT);
            vyn_property_list_add_int(list, "First 7", 7);
            vyn_property_list_add_int(list, "Forty-two", 42);
            vyn_property_list_add_int(list, "Second 7", 7);
            // The add call returns the new item's index, 3 here, which the disable call takes.
            size_t closed = vyn_property_list_add_int(list, "Closed", 9);
            vyn_property_list_item_disable(list, closed, true);
        }
        return props;
    };
    vyn_register_source(&info);
}

// The list's name is also its label; items keep the order given, each pairing the shown text with
// the stored string.
vyn_property_t *AddStringList(vyn_properties_t *props, const char *name,
                              std::initializer_list<std::pair<const char *, const char *>> items)
{
    vyn_property_t *list = vyn_properties_add_list(props, name, name, VYN_COMBO_TYPE_LIST, VYN_COMBO_FORMAT_STRING);
    for (const auto &[text, value] : items)
        vyn_property_list_add_string(list, text, value);
    return list;
}

// The engine here registers the capture types of the platform only; the bar
// also knows the ids of other platforms' types, so these stand in for them
// with the settings their toolbars edit.
void RegisterOtherPlatformTypes()
{
    // The base sets only the type, create and destroy; create hands back the source itself as its
    // data, so destroy has nothing to free. Each copy below adds an id, output flags, a name and
    // the properties that type's toolbar reads.
    vyn_source_info base = {};
    base.type = VYN_SOURCE_TYPE_INPUT;
    base.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    base.destroy = [](void *) {};

    vyn_source_info pulse = base;
    pulse.id = "pulse_output_capture";
    pulse.output_flags = VYN_SOURCE_AUDIO;
    pulse.get_name = [](void *) { return "Audio Output Capture (PulseAudio)"; };
    pulse.get_properties = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        // A single "device_id" list with one entry, enough for the audio toolbar to fill its
        // combo.
        AddStringList(props, "device_id", {{"Default", "default"}});
        return props;
    };
    vyn_register_source(&pulse);

    vyn_source_info app = base;
    app.id = "wasapi_process_output_capture";
    app.output_flags = VYN_SOURCE_AUDIO;
    app.get_name = [](void *) { return "Application Audio Capture"; };
    app.get_properties = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        // Shown text and stored value differ, so a test can tell which of the two the toolbar
        // stores.
        AddStringList(props, "window", {{"[player] Music", "player:Music"}, {"[chat] Voice", "chat:Voice"}});
        return props;
    };
    vyn_register_source(&app);

    // A camera whose "activate" procedure switches its "active" setting.
    vyn_source_info camera = base;
    camera.id = "dshow_input";
    camera.output_flags = VYN_SOURCE_ASYNC_VIDEO;
    camera.get_name = [](void *) { return "Video Capture Device"; };
    // With "active" true by default, a new camera's toolbar starts with its button offering to
    // deactivate.
    camera.get_defaults = [](void *, vyn_data_t *settings) { vyn_data_set_default_bool(settings, "active", true); };
    camera.create = [](vyn_data_t *, vyn_source_t *source) -> void * {
        // The procedure takes the bool from the call data and applies it with vyn_source_update,
        // so the change shows up in the source's settings, where the button test reads it.
        auto activate = [](void *data, calldata_t *cd) {
            VYNDataAutoRelease change = vyn_data_create();
            vyn_data_set_bool(change, "active", calldata_bool(cd, "active"));
            vyn_source_update(static_cast<vyn_source_t *>(data), change);
        };
        // The source pointer is the procedure's data, which the lambda casts back before updating.
        proc_handler_add(vyn_source_get_proc_handler(source), "void activate(bool active)", activate, source);
        return source;
    };
    vyn_register_source(&camera);

    vyn_source_info game = base;
    game.id = "game_capture";
    game.output_flags = VYN_SOURCE_VIDEO;
    game.get_name = [](void *) { return "Game Capture"; };
    game.get_properties = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        // Index 0 is "any_fullscreen" and index 1 is "window"; the game capture test selects them
        // by these indices.
        AddStringList(props, "capture_mode", {{"Any fullscreen application", "any_fullscreen"}, {"Window", "window"}});
        vyn_property_t *windows = AddStringList(props, "window",
                                                {{"[Editor] notes.txt", "Editor:notes.txt"},
                                                 {"[Browser] Start page", "Browser:Start page"},
                                                 {"[Player] (closed)", "Player:closed"}});
        // Index 2 is the "[Player] (closed)" entry, so the window list holds two enabled entries
        // and one disabled entry.
        vyn_property_list_item_disable(windows, 2, true);
        return props;
    };
    vyn_register_source(&game);

    vyn_source_info gdi = base;
    gdi.id = "text_gdiplus";
    gdi.output_flags = VYN_SOURCE_VIDEO;
    gdi.get_name = [](void *) { return "Text (GDI+)"; };
    gdi.get_properties = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        // Font, a multiline text, read_from_file and color are the settings the text toolbar reads
        // for this type.
        vyn_properties_add_font(props, "font", "Font");
        vyn_properties_add_text(props, "text", "Text", VYN_TEXT_MULTILINE);
        vyn_properties_add_bool(props, "read_from_file", "Read from file");
        vyn_properties_add_color(props, "color", "Color");
        return props;
    };
    vyn_register_source(&gdi);
}

} // namespace

class ContextBarWidgetTest : public ContextBarTest
{
protected:
    void SetUp() override
    {
        // The extra types are registered after the base SetUp, so every test in this class can add
        // them by id.
        ContextBarTest::SetUp();
        RegisterIntListType();
        RegisterOtherPlatformTypes();
    }

    // Shows the window so the bar counts as visible, at a known width class.
    void ShowWindow(VYNBasic::ContextBarWidthClass widthClass = VYNBasic::ContextBarWidthClass::Wide)
    {
        window->show();
        QCoreApplication::sendPostedEvents();
        // The width class is written after the window is shown and its events are sent, so each
        // test starts from the class it asks for.
        SetWidthClass(widthClass);
        ASSERT_TRUE(Form()->contextContainer->isVisible());
    }

    // Null both when the slot is empty and when its widget is of some other type.
    template <typename T> T *SlotAs() const { return qobject_cast<T *>(Slot()); }
};

TEST_F(ContextBarWidgetTest, NothingSelectedShowsThePlaceholderAndDisablesTheButtons)
{
    // A colour source is selected first, so the slot is known to be filled before clearing the
    // selection is checked to empty it.
    vyn_sceneitem_t *item = Add("color_source", "Colour");
    Select(item);
    window->UpdateContextBar(true);
    ASSERT_TRUE(Slot());

    SelectNone();
    window->UpdateContextBar(true);

    EXPECT_EQ(Form()->contextSourceLabel->text(), "No source selected");
    EXPECT_FALSE(Form()->sourcePropertiesButton->isEnabled());
    EXPECT_FALSE(Form()->sourceFiltersButton->isEnabled());
    EXPECT_TRUE(Form()->sourceInteractButton->isHidden());
    EXPECT_TRUE(Form()->contextSourceIcon->isHidden());
    // With nothing selected the icon is hidden but its spacer shows, the reverse of the selected
    // case below.
    EXPECT_FALSE(Form()->contextSourceIconSpacer->isHidden());
    EXPECT_FALSE(Slot());
}

TEST_F(ContextBarWidgetTest, EachSourceTypeGetsItsToolbarOrTheMediaControls)
{
    // Each case names a type id, optional settings JSON and the class name expected in the slot;
    // an empty name means the slot must stay empty. ffmpeg_source gets the media controls only
    // when is_local_file is true; with false, like screen_capture, it gets nothing.
    struct Case {
        const char *type;
        const char *settings;
        const char *widget;
    } cases[] = {
        {"browser_source", nullptr, "BrowserToolbar"},
        {"coreaudio_input_capture", nullptr, "AudioCaptureToolbar"},
        {"pulse_output_capture", nullptr, "AudioCaptureToolbar"},
        {"wasapi_process_output_capture", nullptr, "ApplicationAudioCaptureToolbar"},
        {"window_capture", nullptr, "WindowCaptureToolbar"},
        {"display_capture", nullptr, "DisplayCaptureToolbar"},
        {"dshow_input", nullptr, "DeviceCaptureToolbar"},
        {"game_capture", nullptr, "GameCaptureToolbar"},
        {"image_source", nullptr, "ImageSourceToolbar"},
        {"color_source", nullptr, "ColorSourceToolbar"},
        {"text_ft2_source", nullptr, "TextSourceToolbar"},
        {"text_gdiplus", nullptr, "TextSourceToolbar"},
        // Media sources get the controls before any type toolbar.
        {"vlc_source", nullptr, "MediaControls"},
        {"slideshow", nullptr, "MediaControls"},
        {"ffmpeg_source", R"({"is_local_file": true})", "MediaControls"},
        {"ffmpeg_source", R"({"is_local_file": false})", ""},
        {"screen_capture", nullptr, ""},
        {InputType, nullptr, ""},
    };

    int n = 0;
    for (const Case &c : cases) {
        // A running number makes every name unique, so the label check tells this item from the
        // ones added before it.
        std::string name = std::string(c.type) + " " + std::to_string(n++);
        vyn_sceneitem_t *item = Add(c.type, name.c_str(), c.settings);
        ASSERT_TRUE(item) << c.type;
        Select(item);
        window->UpdateContextBar(true);

        EXPECT_STREQ(SlotClass(), c.widget) << c.type;
        EXPECT_EQ(Form()->contextSourceLabel->text().toStdString(), name);
        EXPECT_FALSE(Form()->contextSourceIcon->isHidden());
        EXPECT_TRUE(Form()->contextSourceIconSpacer->isHidden());
        EXPECT_TRUE(Form()->sourceFiltersButton->isEnabled());
        vyn_source_t *source = vyn_sceneitem_get_source(item);
        // The properties button follows vyn_source_configurable and the interact button follows
        // the VYN_SOURCE_INTERACTION flag, so the same two checks hold for every type without
        // per-case values.
        EXPECT_EQ(Form()->sourcePropertiesButton->isEnabled(), vyn_source_configurable(source)) << c.type;
        EXPECT_EQ(Form()->sourceInteractButton->isHidden(),
                  !(vyn_source_get_output_flags(source) & VYN_SOURCE_INTERACTION))
            << c.type;
        // Whatever fills the slot must be parented to emptySpace.
        if (Slot())
            EXPECT_EQ(Slot()->parentWidget(), Form()->emptySpace);
    }
}

TEST_F(ContextBarWidgetTest, WidthClassDecidesTheToolbarAndTheButtonTexts)
{
    vyn_sceneitem_t *item = Add("color_source", "Colour");
    Select(item);

    // The widths sit on both sides of each boundary: 740 is Wide and 739 Medium, 600 is still
    // Medium and 599 Narrow. Only Wide shows button texts, and only Narrow drops the toolbar.
    struct Case {
        int width;
        VYNBasic::ContextBarWidthClass widthClass;
        bool toolbar;
        const char *propertiesText;
    } cases[] = {
        {740, VYNBasic::ContextBarWidthClass::Wide, true, "Properties"},
        {739, VYNBasic::ContextBarWidthClass::Medium, true, ""},
        {600, VYNBasic::ContextBarWidthClass::Medium, true, ""},
        {599, VYNBasic::ContextBarWidthClass::Narrow, false, ""},
    };
    for (const Case &c : cases) {
        // Resizing the central widget and then calling UpdateContextBarVisibility is what
        // recomputes the width class from the new width.
        Form()->centralwidget->resize(c.width, 300);
        window->UpdateContextBarVisibility();
        EXPECT_EQ(window->GetContextBarWidthClass(), c.widthClass) << c.width;
        window->UpdateContextBar(true);

        EXPECT_EQ(Slot() != nullptr, c.toolbar) << c.width;
        EXPECT_EQ(Form()->sourcePropertiesButton->text(), c.propertiesText) << c.width;
        // Filters text is expected exactly when the properties text is non-empty, which here means
        // Wide only.
        EXPECT_EQ(Form()->sourceFiltersButton->text(), *c.propertiesText ? "Filters" : "") << c.width;
        // The label and the enabled filters button stay in every class, Narrow included.
        EXPECT_EQ(Form()->contextSourceLabel->text(), "Colour");
        EXPECT_TRUE(Form()->sourceFiltersButton->isEnabled());
    }
}

TEST_F(ContextBarWidgetTest, SameSourceKeepsItsToolbarAndAForcedRefreshReplacesIt)
{
    ShowWindow();
    vyn_sceneitem_t *colour = Add("color_source", "Colour");
    vyn_sceneitem_t *camera = Add("dshow_input", "Camera");
    Select(colour);
    // A non-forced refresh with the same source keeps the built toolbar; the rename shows that the
    // label is still refreshed.
    window->UpdateContextBar(false);
    QPointer<QWidget> first = Slot();
    ASSERT_TRUE(SlotAs<ColorSourceToolbar>());

    vyn_source_set_name(vyn_sceneitem_get_source(colour), "Renamed");
    window->UpdateContextBar(false);
    EXPECT_EQ(Slot(), first.data());
    EXPECT_EQ(Form()->contextSourceLabel->text(), "Renamed");

    window->UpdateContextBar(true);
    // The replaced toolbar's deletion is deferred, so the QPointer only goes null once the
    // deferred-delete events are sent.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first);
    EXPECT_TRUE(SlotAs<ColorSourceToolbar>());

    // The device toolbar is no source toolbar: every refresh rebuilds it.
    Select(camera);
    window->UpdateContextBar(false);
    QPointer<QWidget> device = SlotAs<DeviceCaptureToolbar>();
    ASSERT_TRUE(device);
    // Unlike the colour toolbar, a second non-forced refresh with the same camera is expected to
    // replace the device toolbar.
    window->UpdateContextBar(false);
    EXPECT_FALSE(device);
    EXPECT_TRUE(SlotAs<DeviceCaptureToolbar>());
}

TEST_F(ContextBarWidgetTest, HiddenBarIgnoresSelectionsUntilShown)
{
    ShowWindow();
    vyn_sceneitem_t *colour = Add("color_source", "Colour");
    vyn_sceneitem_t *image = Add("image_source", "Image");
    Select(colour);
    window->UpdateContextBar(false);
    ASSERT_TRUE(SlotAs<ColorSourceToolbar>());

    window->HideContextBar();
    // Hiding writes ShowContextToolbars as false in the global config; ShowContextBar below writes
    // it back as true.
    EXPECT_FALSE(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowContextToolbars"));
    EXPECT_TRUE(Form()->contextContainer->isHidden());

    Select(image);
    window->UpdateContextBar(false);
    // While the bar is hidden the new selection does not reach the label, which still shows the
    // earlier source.
    EXPECT_NE(Form()->contextSourceLabel->text(), "Image");

    window->ShowContextBar();
    EXPECT_TRUE(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowContextToolbars"));
    // Showing the bar catches up on the current selection, building the image toolbar without a
    // further UpdateContextBar call.
    EXPECT_TRUE(SlotAs<ImageSourceToolbar>());
    EXPECT_EQ(Form()->contextSourceLabel->text(), "Image");

    // The View menu's toggle does the same, without touching its check mark.
    Form()->toggleContextBar->setChecked(true);
    // The slot is called by name with false while the action stays checked, which keeps the slot's
    // work apart from the action's own state.
    QMetaObject::invokeMethod(window.get(), "on_toggleContextBar_toggled", Q_ARG(bool, false));
    EXPECT_TRUE(Form()->contextContainer->isHidden());
    EXPECT_TRUE(Form()->toggleContextBar->isChecked());
    EXPECT_FALSE(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "ShowContextToolbars"));
}

TEST_F(ContextBarWidgetTest, DeferredUpdateRunsAfterTheCurrentEvent)
{
    vyn_sceneitem_t *colour = Add("color_source", "Colour");
    Select(colour);
    // The deferred call only queues the refresh, so right after it the slot is still empty.
    window->UpdateContextBarDeferred(true);
    EXPECT_FALSE(Slot());
    // Sending only the window's queued meta-call events is enough to run the refresh.
    QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
    EXPECT_TRUE(SlotAs<ColorSourceToolbar>());
}

TEST_F(ContextBarWidgetTest, ScenesAndGroupsShowTheirIconsAndNoToolbar)
{
    // Red, blue and green icons let the centre pixel show which icon the bar chose: scene items
    // get the scene icon, groups the group icon and the colour source the colour icon.
    window->SetSceneIcon(QIcon(Swatch(Qt::red)));
    window->SetGroupIcon(QIcon(Swatch(Qt::blue)));
    window->SetColorIcon(QIcon(Swatch(Qt::green)));

    VYNSceneAutoRelease nested = vyn_scene_create("Nested");
    // Adding the nested scene through its source gives a scene item inside the current scene.
    vyn_sceneitem_t *sceneItem = vyn_scene_add(scene, vyn_scene_get_source(nested));
    vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Group");
    vyn_sceneitem_t *colour = Add("color_source", "Colour");
    // One send after all three adds gives the tree every row before the loop selects them.
    QCoreApplication::sendPostedEvents();

    struct Case {
        vyn_sceneitem_t *item;
        QRgb pixel;
        bool toolbar;
    } cases[] = {{sceneItem, qRgb(255, 0, 0), false}, {group, qRgb(0, 0, 255), false}, {colour, qRgb(0, 255, 0), true}};
    for (const Case &c : cases) {
        Select(c.item);
        window->UpdateContextBar(true);
        QImage icon = Form()->contextSourceIcon->pixmap().toImage();
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixel(8, 8), c.pixel);
        EXPECT_EQ(Slot() != nullptr, c.toolbar);
    }
}

// Rows that go take their selection with them: the bar no longer shows a
// source that is not in the list, whether it stood alone or in a group.
TEST_F(ContextBarWidgetTest, RemovingTheSelectedSourceEmptiesTheBar)
{
    ShowWindow();
    struct Case {
        const char *what;
        bool inGroup;
    } cases[] = {{"alone", false}, {"in a group", true}};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each pass adds a new local media clip, so the slot holds MediaControls before the
        // removal.
        vyn_sceneitem_t *item = Add("ffmpeg_source", "Clip", R"({"is_local_file": true})");
        if (c.inGroup) {
            vyn_sceneitem_t *group = vyn_scene_add_group(scene, "Group");
            // The item is moved into the group before it is selected, so its row sits under a
            // group row.
            vyn_sceneitem_group_add_item(group, item);
            QCoreApplication::sendPostedEvents();
        }
        Select(item);
        // No UpdateContextBar call is made: selecting and sending posted events is expected to
        // refresh the bar.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(Form()->contextSourceLabel->text(), "Clip");
        ASSERT_TRUE(SlotAs<MediaControls>());

        vyn_sceneitem_remove(item);
        // Removal reaches the bar through posted events, after which the bar must be back to its
        // no-selection state.
        QCoreApplication::sendPostedEvents();

        EXPECT_EQ(Form()->contextSourceLabel->text().toStdString(), "No source selected");
        EXPECT_FALSE(Slot());
        EXPECT_FALSE(Form()->sourcePropertiesButton->isEnabled());
        EXPECT_FALSE(Form()->sourceFiltersButton->isEnabled());
        EXPECT_TRUE(Form()->contextSourceIcon->isHidden());
    }
}

// ---------------------------------------------------------------------------
// Toolbar edits

class ToolbarEditTest : public ContextBarWidgetTest
{
protected:
    void SetUp() override
    {
        // A second scene that the undo test switches to, so undo can be run while another scene is
        // current.
        ContextBarWidgetTest::SetUp();
        VYNSceneAutoRelease other = vyn_scene_create("Other");
        otherScene = other.Get();
        QCoreApplication::sendPostedEvents();
    }

    // Shows the item's toolbar in the bar and returns it.
    template <typename T> T *ToolbarFor(vyn_sceneitem_t *item)
    {
        Select(item);
        // A forced refresh builds a new toolbar for the item even if the same source was already
        // shown.
        window->UpdateContextBar(true);
        return SlotAs<T>();
    }

    long long IntSetting(vyn_sceneitem_t *item, const char *key)
    {
        // Fresh settings are fetched and released on each call, so the value read is the one
        // stored at that moment.
        VYNDataAutoRelease settings = Settings(item);
        return vyn_data_get_int(settings, key);
    }

    std::string StringSetting(vyn_sceneitem_t *item, const char *key)
    {
        VYNDataAutoRelease settings = Settings(item);
        return vyn_data_get_string(settings, key);
    }

    // Answers the next colour dialog with the colour, or cancels it.
    static vyn_test::ModalWatcher ColorAnswer(QColor color)
    {
        return vyn_test::ModalWatcher(nullptr, [color](QDialog *dialog) {
            auto *colorDialog = qobject_cast<QColorDialog *>(dialog);
            // Declines a dialog that is not a colour dialog, and also declines when the colour is
            // invalid, as QColor() is; the cancel tests pass QColor().
            if (!colorDialog || !color.isValid())
                return false;
            // The colour is set on the dialog first and the dialog then accepted, so the toolbar
            // reads the chosen colour as the result.
            colorDialog->setCurrentColor(color);
            colorDialog->accept();
            return true;
        });
    }

    vyn_scene_t *otherScene = nullptr;
};

TEST_F(ToolbarEditTest, ColourChoiceIsStoredAndItsUndoRestoresTheSceneAndTheBar)
{
    ShowWindow();
    // 4278190335 is 0xff0000ff and the label reads "#ff0000": red is the lowest byte and the top
    // byte is alpha.
    vyn_sceneitem_t *item = Add("color_source", "Colour", R"({"color": 4278190335})");
    auto *toolbar = ToolbarFor<ColorSourceToolbar>(item);
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->findChild<QLabel *>("color")->text(), "#ff0000");
    EXPECT_FALSE(CanUndo());

    {
        auto watcher = ColorAnswer(QColor(0x11, 0x22, 0x33, 0x80));
        QMetaObject::invokeMethod(toolbar, "on_choose_clicked");
    }
    // QColor(0x11, 0x22, 0x33, 0x80) is stored as 0x80332211: alpha 0x80 in the top byte, then
    // blue 0x33, green 0x22 and red 0x11; the label shows "#112233" without alpha.
    EXPECT_EQ(IntSetting(item, "color"), 0x80332211LL);
    EXPECT_EQ(toolbar->findChild<QLabel *>("color")->text(), "#112233");
    EXPECT_TRUE(CanUndo());
    // The undo text names the edited source, "Colour".
    EXPECT_EQ(Form()->actionMainUndo->text(), "Undo Property Change on 'Colour'");

    // Undo from another scene: the colour comes back, the recorded scene is
    // current again and the rebuilt toolbar shows the restored colour.
    window->SetCurrentScene(VYNScene(otherScene), true);
    ASSERT_EQ(window->GetCurrentScene().Get(), otherScene);
    // Undo runs with otherScene current, so the switch back to scene has to come from the undo
    // entry.
    Undo().undo();
    EXPECT_EQ(IntSetting(item, "color"), 0xff0000ffLL);
    EXPECT_EQ(window->GetCurrentScene().Get(), scene);
    Select(item);
    // The toolbar check comes after a manual reselect and non-forced refresh.
    window->UpdateContextBar(false);
    ASSERT_TRUE(SlotAs<ColorSourceToolbar>());
    EXPECT_EQ(SlotAs<ColorSourceToolbar>()->findChild<QLabel *>("color")->text(), "#ff0000");
    // After the one undo nothing is left to undo, so the action is disabled again.
    EXPECT_FALSE(CanUndo());

    Undo().redo();
    EXPECT_EQ(IntSetting(item, "color"), 0x80332211LL);

    // Neither step leaves the entry's own bookkeeping in the source's settings.
    VYNDataAutoRelease settings = vyn_source_get_settings(vyn_sceneitem_get_source(item));
    // On failure the settings are printed as JSON to show which keys were left behind.
    EXPECT_FALSE(vyn_data_has_user_value(settings, "undo_sname")) << vyn_data_get_json(settings);
}

TEST_F(ToolbarEditTest, CancelledDialogsAndUnchangedValuesRecordNothing)
{
    vyn_sceneitem_t *colour = Add("color_source", "Colour", R"({"color": 4278190335})");
    auto *toolbar = ToolbarFor<ColorSourceToolbar>(colour);
    ASSERT_TRUE(toolbar);
    {
        // QColor() is invalid, so this handler gives the dialog no colour.
        auto watcher = ColorAnswer(QColor());
        QMetaObject::invokeMethod(toolbar, "on_choose_clicked");
    }
    EXPECT_EQ(IntSetting(colour, "color"), 0xff0000ffLL);
    {
        // The same colour again leaves the settings as they were.
        auto watcher = ColorAnswer(QColor(255, 0, 0, 255));
        // Red is the colour already stored, so accepting it must not add an undo entry.
        QMetaObject::invokeMethod(toolbar, "on_choose_clicked");
    }
    // This check comes after both attempts, so it covers both: neither the cancel nor the repeated
    // colour recorded an entry.
    EXPECT_FALSE(CanUndo());

    vyn_sceneitem_t *image = Add("image_source", "Image", R"({"file": "/tmp/before.png"})");
    auto *imageBar = ToolbarFor<ImageSourceToolbar>(image);
    ASSERT_TRUE(imageBar);
    EXPECT_EQ(imageBar->findChild<QLineEdit *>("path")->text(), "/tmp/before.png");
    EXPECT_EQ(imageBar->findChild<QLabel *>("pathLabel")->text(), "Image File");
    {
        // The watcher is built without a handler; the checks after it expect the file setting and
        // the field unchanged.
        vyn_test::ModalWatcher watcher;
        QMetaObject::invokeMethod(imageBar, "on_browse_clicked");
    }
    EXPECT_EQ(StringSetting(image, "file"), "/tmp/before.png");
    EXPECT_EQ(imageBar->findChild<QLineEdit *>("path")->text(), "/tmp/before.png");

    // A browser refresh presses the source's button and records nothing.
    vyn_sceneitem_t *browser = Add("browser_source", "Browser");
    auto *browserBar = ToolbarFor<BrowserToolbar>(browser);
    ASSERT_TRUE(browserBar);
    QMetaObject::invokeMethod(browserBar, "on_refresh_clicked");
    VYNDataAutoRelease priv = vyn_source_get_private_settings(vyn_sceneitem_get_source(browser));
    // The press shows up as a reload count of 1 under "reloads" in the private settings, not as a
    // change to the user settings.
    EXPECT_EQ(vyn_data_get_int(priv, "reloads"), 1);
    EXPECT_FALSE(CanUndo());
}

TEST_F(ToolbarEditTest, ChosenImageFileIsStored)
{
    QTemporaryDir dir;
    QString file = dir.filePath("picture.png");
    // An empty file is created so the path exists when the dialog selects it.
    QFile(file).open(QIODevice::WriteOnly);

    vyn_sceneitem_t *image = Add("image_source", "Image");
    auto *imageBar = ToolbarFor<ImageSourceToolbar>(image);
    ASSERT_TRUE(imageBar);
    {
        vyn_test::ModalWatcher watcher(nullptr, [file](QDialog *dialog) {
            auto *fileDialog = qobject_cast<QFileDialog *>(dialog);
            if (!fileDialog)
                return false;
            fileDialog->selectFile(file);
            // accept is called through the QDialog base class once the file is selected.
            static_cast<QDialog *>(fileDialog)->accept();
            return true;
        });
        QMetaObject::invokeMethod(imageBar, "on_browse_clicked");
    }
    EXPECT_EQ(StringSetting(image, "file"), file.toStdString());
    EXPECT_EQ(imageBar->findChild<QLineEdit *>("path")->text(), file);
    // Unlike the browse in the cancel test, a chosen file leaves an undo entry.
    EXPECT_TRUE(CanUndo());
}

TEST_F(ToolbarEditTest, TextColourGoesToBothFreeTypeColoursOrToTheOneColour)
{
    vyn_sceneitem_t *ft2 = Add("text_ft2_source", "FreeType", R"({"text": "Hi"})");
    auto *ft2Bar = ToolbarFor<TextSourceToolbar>(ft2);
    ASSERT_TRUE(ft2Bar);
    {
        auto watcher = ColorAnswer(QColor(1, 2, 3, 4));
        QMetaObject::invokeMethod(ft2Bar, "on_selectColor_clicked");
    }
    // With the same packing, QColor(1, 2, 3, 4) becomes 0x04030201, written to both color1 and
    // color2 of the text_ft2_source.
    EXPECT_EQ(IntSetting(ft2, "color1"), 0x04030201LL);
    EXPECT_EQ(IntSetting(ft2, "color2"), 0x04030201LL);

    vyn_sceneitem_t *gdi = Add("text_gdiplus", "GDI", R"({"text": "Hi", "color2": 5})");
    auto *gdiBar = ToolbarFor<TextSourceToolbar>(gdi);
    ASSERT_TRUE(gdiBar);
    {
        auto watcher = ColorAnswer(QColor(1, 2, 3, 4));
        QMetaObject::invokeMethod(gdiBar, "on_selectColor_clicked");
    }
    // For text_gdiplus the colour goes to color alone and color2 keeps its preset 5.
    EXPECT_EQ(IntSetting(gdi, "color"), 0x04030201LL);
    EXPECT_EQ(IntSetting(gdi, "color2"), 5);
}

TEST_F(ToolbarEditTest, TextFieldShowsOnlyForSingleLineTextsAndTypingMergesIntoOneUndo)
{
    // The field shows for one-line text that is not read from a file. text_ft2_source uses
    // from_file and text_gdiplus uses read_from_file, so from_file on a text_gdiplus source still
    // leaves the field shown; with no settings the empty text counts as one line.
    struct Case {
        const char *type;
        const char *settings;
        bool field;
    } cases[] = {
        {"text_ft2_source", R"({"text": "one line"})", true},
        {"text_ft2_source", R"({"text": "two\nlines"})", false},
        {"text_ft2_source", R"({"text": "x", "from_file": true})", false},
        {"text_gdiplus", R"({"text": "x", "read_from_file": true})", false},
        {"text_gdiplus", R"({"text": "x", "from_file": true})", true},
        {"text_gdiplus", nullptr, true},
    };
    int n = 0;
    for (const Case &c : cases) {
        vyn_sceneitem_t *item = Add(c.type, ("Text " + std::to_string(n++)).c_str(), c.settings);
        auto *bar = ToolbarFor<TextSourceToolbar>(item);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->findChild<QLineEdit *>("text")->isHidden(), !c.field) << c.settings;
        // The toolbar's emptySpace frame is expected to show exactly when the field is hidden,
        // taking its place.
        EXPECT_EQ(bar->findChild<QFrame *>("emptySpace")->isHidden(), c.field) << c.settings;
    }

    vyn_sceneitem_t *item = Add("text_gdiplus", "Typed", R"({"text": "ab"})");
    auto *bar = ToolbarFor<TextSourceToolbar>(item);
    ASSERT_TRUE(bar);
    auto *field = bar->findChild<QLineEdit *>("text");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_FALSE(CanUndo());

    int updates = 0;
    // Counting the source's "update" signals shows that every setText reaches the source at once.
    VYNSignal counter(
        vyn_source_get_signal_handler(vyn_sceneitem_get_source(item)), "update",
        [](void *data, calldata_t *) { ++*static_cast<int *>(data); }, &updates);
    for (const char *text : {"abc", "abcd", "abcde"})
        field->setText(text);
    // Three edits give three updates: "abc", "abcd" and "abcde".
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(StringSetting(item, "text"), "abcde");

    // One undo takes the text from "abcde" straight back to "ab", and nothing is left to undo, so
    // the three edits share one entry.
    Undo().undo();
    EXPECT_EQ(StringSetting(item, "text"), "ab");
    EXPECT_FALSE(CanUndo());
    Undo().redo();
    EXPECT_EQ(StringSetting(item, "text"), "abcde");
}

TEST_F(ToolbarEditTest, EditWithoutACurrentSceneKeepsItsSnapshotAndRecordsNothing)
{
    vyn_sceneitem_t *item = Add("text_gdiplus", "Typed", R"({"text": "ab"})");
    auto *bar = ToolbarFor<TextSourceToolbar>(item);
    ASSERT_TRUE(bar);

    // Only the window's current-scene field is cleared; the selection and the toolbar stay.
    ClearCurrentScene();
    bar->findChild<QLineEdit *>("text")->setText("abc");
    // The typed text still reaches the settings, but with no current scene no undo entry is
    // recorded.
    EXPECT_EQ(StringSetting(item, "text"), "abc");
    EXPECT_FALSE(CanUndo());
}

TEST_F(ToolbarEditTest, RemovedSourceLeavesAToolbarThatDoesNothing)
{
    vyn_sceneitem_t *item = Add("text_gdiplus", "Gone", R"({"text": "ab"})");
    auto *bar = ToolbarFor<TextSourceToolbar>(item);
    ASSERT_TRUE(bar);
    vyn_source_t *source = vyn_sceneitem_get_source(item);
    vyn_source_remove(source);
    QCoreApplication::sendPostedEvents();
    // After the removal and its posted events the toolbar's GetSource returns null.
    ASSERT_FALSE(bar->GetSource());

    // Typing and a colour choice with the source gone must both leave the undo stack empty.
    bar->findChild<QLineEdit *>("text")->setText("abc");
    {
        auto watcher = ColorAnswer(QColor(1, 2, 3));
        QMetaObject::invokeMethod(bar, "on_selectColor_clicked");
    }
    EXPECT_FALSE(CanUndo());
}

TEST_F(ToolbarEditTest, AudioDeviceComboListsTheDevicesAndRecordsOneUndoPerChoice)
{
    vyn_sceneitem_t *item = Add("coreaudio_input_capture", "Mic", R"({"device_id": "test_mic_1"})");
    auto *bar = ToolbarFor<AudioCaptureToolbar>(item);
    ASSERT_TRUE(bar);
    auto *combo = bar->findChild<QComboBox *>("device");
    // No activate button: the audio toolbar offers a device list and a label only.
    EXPECT_FALSE(bar->findChild<QPushButton *>("activateButton"));
    EXPECT_EQ(bar->findChild<QLabel *>("deviceLabel")->text(), "Device");
    // The three rows come from the device list the loaded modules report; the combo shows "Test
    // Microphone" for test_mic_1 and keeps each device id as item data.
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), "Test Microphone");
    EXPECT_EQ(combo->itemData(2).toString(), "test_line_in");
    EXPECT_FALSE(CanUndo()) << "filling records nothing";

    // Choosing index 2 stores its item data, test_line_in, as device_id, and one undo brings back
    // test_mic_1.
    combo->setCurrentIndex(2);
    EXPECT_EQ(StringSetting(item, "device_id"), "test_line_in");
    Undo().undo();
    EXPECT_EQ(StringSetting(item, "device_id"), "test_mic_1");
    EXPECT_FALSE(CanUndo());
}

TEST_F(ToolbarEditTest, UnlistedDeviceShowsADisabledPlaceholderOnTop)
{
    vyn_sceneitem_t *item = Add("coreaudio_input_capture", "Mic", R"({"device_id": "unplugged"})");
    auto *bar = ToolbarFor<AudioCaptureToolbar>(item);
    ASSERT_TRUE(bar);
    auto *combo = bar->findChild<QComboBox *>("device");
    // An id missing from the list adds a fourth row at index 0 that is current, disabled and has
    // no item data, while device_id keeps the missing value.
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->currentText(), "[Device not connected or not available]");
    EXPECT_FALSE(ComboItemEnabled(combo, 0));
    EXPECT_FALSE(combo->itemData(0).isValid());
    EXPECT_EQ(StringSetting(item, "device_id"), "unplugged");
}

TEST_F(ToolbarEditTest, IntegerListsMatchTheLastEqualItemAndStoreIntegers)
{
    struct Case {
        const char *settings;
        int current;
        bool enabled;
    } cases[] = {
        {R"({"window": 7})", 2, true},
        {R"({"window": 9})", 3, false},
        {R"({"window": 42})", 1, true},
    };
    for (const Case &c : cases) {
        vyn_sceneitem_t *item = Add(IntListType, "Ints", c.settings);
        VYNSource source(vyn_sceneitem_get_source(item));
        // The toolbar is built here and given the source directly, bypassing the bar's choice by
        // type id; Init fills the combo before it is read.
        WindowCaptureToolbar bar(Form()->emptySpace, source);
        bar.Init();
        auto *combo = bar.findChild<QComboBox *>("device");
        EXPECT_EQ(combo->count(), 4) << c.settings;
        EXPECT_EQ(combo->currentIndex(), c.current) << c.settings;
        EXPECT_EQ(ComboItemEnabled(combo, c.current), c.enabled) << c.settings;
        EXPECT_EQ(bar.findChild<QLabel *>("deviceLabel")->text(), "Window");
        // Each pass removes its item and source before the next pass adds another source named
        // "Ints".
        vyn_sceneitem_remove(item);
        vyn_source_remove(source);
    }

    vyn_sceneitem_t *item = Add(IntListType, "Display", R"({"display": 7})");
    DisplayCaptureToolbar bar(Form()->emptySpace, VYNSource(vyn_sceneitem_get_source(item)));
    bar.Init();
    // Index 1 is "Forty-two", so "display" is stored as the integer 42.
    bar.findChild<QComboBox *>("device")->setCurrentIndex(1);
    EXPECT_EQ(IntSetting(item, "display"), 42);
}

TEST_F(ToolbarEditTest, ApplicationAudioStoresTheItemsString)
{
    vyn_sceneitem_t *item = Add("wasapi_process_output_capture", "App", R"({"window": "player:Music"})");
    auto *bar = ToolbarFor<ApplicationAudioCaptureToolbar>(item);
    ASSERT_TRUE(bar);
    auto *combo = bar->findChild<QComboBox *>("device");
    EXPECT_EQ(combo->currentText(), "[player] Music");
    EXPECT_EQ(bar->findChild<QLabel *>("deviceLabel")->text(), "Window");
    combo->setCurrentIndex(1);
    // The stored value is the item's string "chat:Voice", not the shown text "[chat] Voice".
    EXPECT_EQ(StringSetting(item, "window"), "chat:Voice");
    EXPECT_TRUE(CanUndo());
}

TEST_F(ToolbarEditTest, DeviceButtonCallsActivateOnlyWhenInStepWithTheDevice)
{
    vyn_sceneitem_t *item = Add("dshow_input", "Camera");
    auto *bar = ToolbarFor<DeviceCaptureToolbar>(item);
    ASSERT_TRUE(bar);
    auto *button = bar->findChild<QPushButton *>("activateButton");
    ASSERT_TRUE(button);
    EXPECT_FALSE(bar->findChild<QComboBox *>("device"));
    EXPECT_FALSE(bar->findChild<QLabel *>("deviceLabel"));
    // The default "active" of true makes a new camera's button offer "Deactivate".
    EXPECT_EQ(button->text(), "Deactivate");

    auto active = [&] {
        VYNDataAutoRelease settings = Settings(item);
        return vyn_data_get_bool(settings, "active");
    };

    // The click calls the activate procedure with false, which the registered camera writes into
    // "active".
    button->click();
    EXPECT_FALSE(active());
    EXPECT_EQ(button->text(), "Activate");

    // Switched on elsewhere: the first click only brings the button in step.
    VYNDataAutoRelease on = vyn_data_create_from_json(R"({"active": true})");
    // The update switches "active" on without the button knowing, so the button still reads
    // "Activate".
    vyn_source_update(vyn_sceneitem_get_source(item), on);
    // This click is expected to leave "active" true and only turn the text back to "Deactivate".
    button->click();
    EXPECT_TRUE(active());
    EXPECT_EQ(button->text(), "Deactivate");
    button->click();
    EXPECT_FALSE(active());
    // Activation goes through the procedure rather than a settings edit, so no undo entry is
    // recorded.
    EXPECT_FALSE(CanUndo());
}

TEST_F(ToolbarEditTest, GameCaptureShowsTheWindowChooserOnlyInWindowMode)
{
    vyn_sceneitem_t *item = Add("game_capture", "Game", R"({"capture_mode": "window", "window": "Gone:window"})");
    auto *bar = ToolbarFor<GameCaptureToolbar>(item);
    ASSERT_TRUE(bar);
    auto *mode = bar->findChild<QComboBox *>("mode");
    auto *windows = bar->findChild<QComboBox *>("window");
    EXPECT_EQ(mode->currentData().toString(), "window");
    EXPECT_FALSE(windows->isHidden());
    // "Gone:window" is not in the list, and unlike the audio combo no row is added for it, so
    // three rows stay and none is current.
    EXPECT_EQ(windows->currentIndex(), -1) << "no placeholder for a missing window";
    EXPECT_EQ(windows->count(), 3);

    // Index 0 is any_fullscreen; leaving window mode hides both the window combo and its label.
    mode->setCurrentIndex(0);
    EXPECT_EQ(StringSetting(item, "capture_mode"), "any_fullscreen");
    EXPECT_TRUE(windows->isHidden());
    EXPECT_TRUE(bar->findChild<QLabel *>("windowLabel")->isHidden());

    mode->setCurrentIndex(1);
    EXPECT_FALSE(windows->isHidden());
    // Index 1 of the window list is "[Browser] Start page", stored as "Browser:Start page".
    windows->setCurrentIndex(1);
    EXPECT_EQ(StringSetting(item, "window"), "Browser:Start page");

    // The last entry is the window choice, so one undo brings back "Gone:window".
    Undo().undo();
    EXPECT_EQ(StringSetting(item, "window"), "Gone:window");
}

TEST(FontSettingFlags, BoldStartsAboveMediumWeight)
{
    // The flags are bits: bold 1, italic 2, underline 4, strike-out 8. Weight 500 sets no bold bit
    // and 600 does, so bold starts above 500; weight 700 with all three styles gives all bits, 15.
    struct Case {
        int weight;
        bool italic;
        bool underline;
        bool strikeOut;
        int flags;
    } cases[] = {
        {500, false, false, false, 0}, {600, false, false, false, 1}, {400, true, false, false, 2},
        {400, false, true, false, 4},  {400, false, false, true, 8},  {700, true, true, true, 15},
    };
    for (const Case &c : cases) {
        QFont font("Sans", 12);
        font.setWeight(QFont::Weight(c.weight));
        font.setItalic(c.italic);
        font.setUnderline(c.underline);
        font.setStrikeOut(c.strikeOut);
        EXPECT_EQ(FontSettingFlags(font), c.flags) << c.weight;
    }
}

TEST_F(ToolbarEditTest, ChosenFontIsStoredAsAFontObject)
{
    vyn_sceneitem_t *item = Add("text_gdiplus", "Text", R"({"text": "Hi"})");
    auto *bar = ToolbarFor<TextSourceToolbar>(item);
    ASSERT_TRUE(bar);
    QFont chosen;
    {
        vyn_test::ModalWatcher watcher(nullptr, [&chosen](QDialog *dialog) {
            auto *fontDialog = qobject_cast<QFontDialog *>(dialog);
            if (!fontDialog)
                return false;
            EXPECT_EQ(fontDialog->windowTitle(), "Pick a Font");
            chosen = fontDialog->currentFont();
            // Size and underline are set on the dialog and the font read back, so chosen holds
            // what the dialog really has, whatever family it picked.
            chosen.setPointSize(31);
            chosen.setUnderline(true);
            fontDialog->setCurrentFont(chosen);
            chosen = fontDialog->currentFont();
            fontDialog->accept();
            return true;
        });
        QMetaObject::invokeMethod(bar, "on_selectFont_clicked");
    }
    VYNDataAutoRelease settings = Settings(item);
    VYNDataAutoRelease font = vyn_data_get_obj(settings, "font");
    ASSERT_TRUE(font);
    // The font object holds face, size and flags; the flags must equal FontSettingFlags of the
    // chosen font, with bit 4 showing the underline.
    EXPECT_EQ(QString::fromUtf8(vyn_data_get_string(font, "face")), chosen.family());
    EXPECT_EQ(vyn_data_get_int(font, "size"), 31);
    EXPECT_EQ(vyn_data_get_int(font, "flags"), FontSettingFlags(chosen));
    EXPECT_TRUE(vyn_data_get_int(font, "flags") & 4);
    EXPECT_TRUE(CanUndo());

    // A cancelled dialog keeps the settings.
    {
        // With this default watcher the checks expect the earlier size 31 to remain.
        vyn_test::ModalWatcher watcher;
        QMetaObject::invokeMethod(bar, "on_selectFont_clicked");
    }
    VYNDataAutoRelease after = Settings(item);
    VYNDataAutoRelease kept = vyn_data_get_obj(after, "font");
    EXPECT_EQ(vyn_data_get_int(kept, "size"), 31);
}
