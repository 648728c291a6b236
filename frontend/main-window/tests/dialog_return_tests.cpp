// Return in a dialog confirms or closes it and never runs a button that
// resets, clears or removes. Each dialog with such buttons is opened as the
// program opens it, over data it edits: Return pressed where the focus lands,
// and Return pressed with the focus on each of those buttons, leave the data
// as it was. Return where the focus lands runs the dialog's OK, Apply or
// Close button, also after the user clicked one of its other buttons, which
// a dialog makes its default.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <media/media-remux.h>
#include <util/platform.h>

#include "collection_fixture.hpp"
#include "main-window/window_missing_files.hpp"
#include "modal_watcher.hpp"
#include "outputs/window_remux.hpp"
#include "process_until.hpp"
#include "properties/properties_view.hpp"
#include "properties/window_basic_filters.hpp"
#include "properties/window_basic_properties.hpp"
#include "properties/window_basic_transform.hpp"
#include "return_key.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/hotkey_edit.hpp"
#include "shell/log_viewer.hpp"

namespace
{

// A dialog with buttons that reset, clear or remove, and what it edits.
struct DialogCase {
    const char *name;
    // Opens the dialog as the program does, or brings the open one back.
    std::function<QDialog *()> open;
    // The dialog's buttons that reset, clear or remove, as far as they can
    // be pressed now.
    std::function<QList<QPushButton *>(QDialog *)> resets;
    // What the dialog edits, as text; none for a dialog that only shows
    // something, whose buttons are watched alone.
    std::function<std::string()> state;
    // Whether Return where the focus lands closes the dialog (with its OK or
    // Close button) or leaves it open.
    bool closes;
    // The button Return runs from where the focus lands, also after the
    // user clicked another of the dialog's buttons; none for a dialog whose
    // Return is only kept off its resets.
    std::function<QPushButton *(QDialog *)> confirm = nullptr;
    // The dialog's buttons that neither confirm nor reset, which a user may
    // click before pressing Return.
    std::function<QList<QPushButton *>(QDialog *)> others = nullptr;
};

std::string Json(vyn_data_t *data)
{
    const char *json = data ? vyn_data_get_json(data) : nullptr;
    return json ? json : "";
}

std::string SettingsOf(vyn_source_t *source)
{
    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    return Json(settings);
}

QList<QPushButton *> Pressable(const QList<QPushButton *> &buttons, QWidget *window)
{
    QList<QPushButton *> pressable;
    for (QPushButton *button : buttons) {
        if (button && button->isEnabled() && button->isVisibleTo(window))
            pressable << button;
    }
    return pressable;
}

QPushButton *BoxButton(QDialog *dialog, QDialogButtonBox::StandardButton which)
{
    auto *box = dialog->findChild<QDialogButtonBox *>("buttonBox");
    return box ? box->button(which) : nullptr;
}

// The icon buttons in a widget that screen readers know by one of the names.
QList<QPushButton *> NamedButtons(QWidget *in, const QStringList &names)
{
    QList<QPushButton *> buttons;
    for (QPushButton *button : in->findChildren<QPushButton *>()) {
        if (names.contains(button->accessibleName()))
            buttons << button;
    }
    return buttons;
}

// A widget as the report names it: its class, object name and text.
std::string Name(QWidget *widget)
{
    if (!widget)
        return "nothing";
    QString name = widget->metaObject()->className();
    if (!widget->objectName().isEmpty())
        name += "#" + widget->objectName();
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        name += " '" + button->text() + "'";
    return name.toStdString();
}

bool Shown(const QPointer<QDialog> &dialog)
{
    return dialog && dialog->isVisible();
}

// Opens the dialog, presses Return where the focus lands and then with the
// focus on each of its reset, clear and remove buttons, and checks that none
// of them ran and that what the dialog edits stayed as it was.
void ExpectReturnKeepsWhatTheDialogEdits(const DialogCase &c)
{
    QPointer<QDialog> dialog = c.open();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(vyn_test::ShowWithKeyboard(dialog));
    ASSERT_TRUE(vyn_test::ProcessUntil([&] { return !Pressable(c.resets(dialog), dialog).isEmpty(); }));
    const int resetCount = int(Pressable(c.resets(dialog), dialog).size());
    auto state = [&c] { return c.state ? c.state() : std::string(); };
    const std::string before = state();

    // Return where the focus lands when the dialog opens.
    QWidget *focus = QApplication::focusWidget();
    const std::string focusName = Name(focus);
    EXPECT_TRUE(dialog->isAncestorOf(focus)) << "the focus is on " << focusName;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QPushButton *button : c.resets(dialog)) {
        EXPECT_NE(button, focus) << button->text().toStdString() << " has the focus";
        spies.push_back(std::make_unique<QSignalSpy>(button, &QAbstractButton::clicked));
    }
    vyn_test::PressReturn();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(!Shown(dialog), c.closes) << "the focus was on " << focusName;
    for (const auto &spy : spies)
        EXPECT_EQ(spy->count(), 0);

    // Return with the focus on each button that resets, clears or removes.
    for (int i = 0; i < resetCount; i++) {
        if (!Shown(dialog)) {
            dialog = c.open();
            ASSERT_TRUE(dialog);
            ASSERT_TRUE(vyn_test::ShowWithKeyboard(dialog));
            ASSERT_TRUE(
                vyn_test::ProcessUntil([&] { return int(Pressable(c.resets(dialog), dialog).size()) == resetCount; }));
        }
        const QList<QPushButton *> pressable = Pressable(c.resets(dialog), dialog);
        ASSERT_EQ(pressable.size(), resetCount);
        QPushButton *button = pressable[i];
        SCOPED_TRACE(button->accessibleName().isEmpty() ? button->text().toStdString()
                                                        : button->accessibleName().toStdString());
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        ASSERT_TRUE(vyn_test::PressReturnOn(button));
        EXPECT_EQ(clicked.count(), 0);
        EXPECT_EQ(state(), before);
    }
    if (dialog)
        dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens the dialog and presses Return where the focus lands: the dialog's
// confirm button runs. Then, for each of its other buttons, opens it again,
// clicks that button as a user does (in a dialog a clicked button becomes the
// default), goes back to where the focus landed and presses Return there:
// the confirm button runs, not the one clicked last.
void ExpectReturnRunsTheConfirmButton(const DialogCase &c)
{
    QPointer<QDialog> dialog;
    auto open = [&]() {
        if (Shown(dialog))
            dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dialog = c.open();
        return dialog && vyn_test::ShowWithKeyboard(dialog);
    };
    ASSERT_TRUE(open());
    const int otherCount = c.others ? int(Pressable(c.others(dialog), dialog).size()) : 0;
    if (c.others)
        ASSERT_GT(otherCount, 0) << "no button to click first";
    for (int i = -1; i < otherCount; i++) {
        if (i >= 0)
            ASSERT_TRUE(open());
        QPointer<QWidget> landed = QApplication::focusWidget();
        ASSERT_TRUE(landed && dialog->isAncestorOf(landed)) << "the focus is on " << Name(landed);
        QPointer<QPushButton> clicked;
        if (i >= 0) {
            const QList<QPushButton *> others = Pressable(c.others(dialog), dialog);
            ASSERT_EQ(others.size(), otherCount);
            clicked = others[i];
            vyn_test::ClickAsAUserDoes(clicked);
            ASSERT_TRUE(Shown(dialog)) << "the click closed the dialog";
            ASSERT_TRUE(vyn_test::ShowWithKeyboard(dialog));
            ASSERT_TRUE(landed);
        }
        SCOPED_TRACE(clicked ? "after a click on " + Name(clicked) : std::string("as the dialog opened"));
        QPushButton *confirm = c.confirm(dialog);
        ASSERT_TRUE(confirm);
        QSignalSpy confirmed(confirm, &QAbstractButton::clicked);
        std::unique_ptr<QSignalSpy> again =
            clicked ? std::make_unique<QSignalSpy>(clicked.data(), &QAbstractButton::clicked) : nullptr;
        ASSERT_TRUE(vyn_test::PressReturnOn(landed));
        EXPECT_EQ(confirmed.count(), 1) << "Return on " << Name(landed);
        if (again)
            EXPECT_EQ(again->count(), 0) << Name(clicked) << " ran again";
    }
    if (Shown(dialog))
        dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A plug-in's source whose "Reset" button empties its text.
constexpr const char *ButtonSourceType = "return_test_button_source";

void RegisterButtonSource()
{
    vyn_source_info info = {};
    info.id = ButtonSourceType;
    info.type = VYN_SOURCE_TYPE_INPUT;
    info.output_flags = VYN_SOURCE_VIDEO;
    info.get_name = [](void *) { return "Return test button source"; };
    info.create = [](vyn_data_t *, vyn_source_t *source) -> void * { return source; };
    info.destroy = [](void *) {};
    info.get_properties = [](void *) {
        vyn_properties_t *props = vyn_properties_create();
        vyn_properties_add_text(props, "text", "Text", VYN_TEXT_DEFAULT);
        vyn_properties_add_button(props, "reset", "Reset", [](vyn_properties_t *, vyn_property_t *, void *data) {
            VYNDataAutoRelease settings = vyn_source_get_settings(static_cast<vyn_source_t *>(data));
            vyn_data_set_string(settings, "text", "");
            return true;
        });
        return props;
    };
    vyn_register_source(&info);
}

} // namespace

class DialogReturnTest : public CollectionTest
{
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        char path[512];
        ASSERT_GT(window->GetProfilePath(path, sizeof(path), ""), 0);
        os_mkdirs(path);
        ASSERT_GT(window->GetProfilePath(path, sizeof(path), "basic.ini"), 0);
        std::ofstream(path, std::ios::trunc) << "[General]\nName=Untitled\n"
                                                "[Video]\nBaseCX=640\nBaseCY=360\nOutputCX=640\nOutputCY=360\n"
                                                "FPSCommon=10\n";
        window->VYNInit();
        RegisterButtonSource();
    }

    void TearDown() override
    {
        media_remux_test_set_fake(0, 0, false);
        if (hotkey != VYN_INVALID_HOTKEY_ID)
            vyn_hotkey_unregister(hotkey);
        delete settings;
        delete logViewer;
        CollectionTest::TearDown();
    }

    VYNSource AddSource(const char *type, const char *name, vyn_data_t *settings)
    {
        VYNSourceAutoRelease source = vyn_source_create(type, name, settings, nullptr);
        vyn_scene_add(window->GetCurrentScene(), source);
        QCoreApplication::sendPostedEvents();
        return VYNSource(source.Get());
    }

    template <typename Dialog> Dialog *Opened()
    {
        QCoreApplication::sendPostedEvents();
        return window->findChild<Dialog *>();
    }

    std::string Bindings() const
    {
        VYNDataArrayAutoRelease saved = vyn_hotkey_save(hotkey);
        std::string text;
        for (size_t i = 0; i < vyn_data_array_count(saved); i++) {
            VYNDataAutoRelease binding = vyn_data_array_item(saved, i);
            text += Json(binding);
        }
        return text;
    }

    QTemporaryDir files;
    vyn_hotkey_id hotkey = VYN_INVALID_HOTKEY_ID;
    QPointer<VYNBasicSettings> settings;
    QPointer<VYNLogViewer> logViewer;
};

TEST_F(DialogReturnTest, ReturnNeverResetsClearsOrRemoves)
{
    // A media file that loops, with a filter; a slide show with two images.
    VYNDataAutoRelease mediaSettings = vyn_data_create();
    vyn_data_set_string(mediaSettings, "local_file", "/videos/intro.mkv");
    vyn_data_set_bool(mediaSettings, "looping", true);
    VYNSource media = AddSource("ffmpeg_source", "Intro", mediaSettings);
    VYNDataAutoRelease gradeSettings = vyn_data_create();
    vyn_data_set_double(gradeSettings, "gamma", 0.5);
    VYNSourceAutoRelease grade = vyn_source_create("color_filter", "Grade", gradeSettings, nullptr);
    vyn_source_filter_add(media, grade);

    VYNDataAutoRelease slideSettings = vyn_data_create();
    VYNDataArrayAutoRelease slides = vyn_data_array_create();
    for (const char *path : {"/images/one.png", "/images/two.png"}) {
        VYNDataAutoRelease entry = vyn_data_create();
        vyn_data_set_string(entry, "value", path);
        vyn_data_set_bool(entry, "selected", true);
        vyn_data_array_push_back(slides, entry);
    }
    vyn_data_set_array(slideSettings, "files", slides);
    VYNSource slideShow = AddSource("slideshow", "Slides", slideSettings);
    VYNDataAutoRelease buttonSettings = vyn_data_create();
    vyn_data_set_string(buttonSettings, "text", "kept");
    VYNSource buttonSource = AddSource(ButtonSourceType, "Button", buttonSettings);

    // The media item is moved and turned, and selected for the transform
    // dialog.
    vyn_sceneitem_t *item = vyn_scene_find_source(window->GetCurrentScene(), "Intro");
    ASSERT_NE(item, nullptr);
    vec2 pos = {120.0f, 80.0f};
    vyn_sceneitem_set_pos(item, &pos);
    vyn_sceneitem_set_rot(item, 30.0f);
    vyn_sceneitem_select(item, true);
    QCoreApplication::sendPostedEvents();

    // A hotkey with two bindings.
    hotkey = vyn_hotkey_register_frontend(
        "ReturnTest.Action", "Return test action", [](void *, vyn_hotkey_id, vyn_hotkey_t *, bool) {}, nullptr);
    vyn_key_combination_t combos[] = {{0, vyn_key_from_name("VYN_KEY_F7")}, {0, vyn_key_from_name("VYN_KEY_F8")}};
    vyn_hotkey_load_bindings(hotkey, combos, 2);

    // A recording remuxed once, so that both clear buttons have work.
    QString recording = files.filePath("recording.mkv");
    {
        QFile file(recording);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    media_remux_test_set_fake(1, 1, false);
    auto openRemux = [&]() -> QDialog * {
        QMetaObject::invokeMethod(window.get(), "on_actionRemux_triggered");
        auto *remux = Opened<VYNRemux>();
        RemuxQueueModel *model = remux->Model();
        if (model->Entries().isEmpty()) {
            model->setData(model->index(model->rowCount() - 1, SourceColumn), recording, Qt::EditRole);
            // Clicked as the user clicks it: the path's editor hands over the
            // focus first.
            QTest::mouseClick(BoxButton(remux, QDialogButtonBox::Ok), Qt::LeftButton);
            // The run ends with a notice; once it is answered, the clear
            // buttons are enabled.
            EXPECT_TRUE(vyn_test::ProcessUntil(
                [&] { return !model->Running() && BoxButton(remux, QDialogButtonBox::Reset)->isEnabled(); }, 20000));
        }
        return remux;
    };
    auto remuxQueue = [&]() {
        std::string text;
        auto *remux = window->findChild<VYNRemux *>();
        for (const RemuxQueueModel::RemuxQueueEntry &entry : remux->Model()->Entries())
            text += entry.sourcePath.toStdString() + " " + std::to_string(int(entry.state)) + "\n";
        return text;
    };

    const std::vector<DialogCase> cases = {
        {"media properties",
         [&] {
             window->OpenProperties(media);
             return Opened<VYNBasicProperties>();
         },
         [](QDialog *dialog) { return QList<QPushButton *>{BoxButton(dialog, QDialogButtonBox::RestoreDefaults)}; },
         [&] { return SettingsOf(media); }, true,
         [](QDialog *dialog) { return BoxButton(dialog, QDialogButtonBox::Ok); },
         [](QDialog *dialog) {
             QList<QPushButton *> buttons;
             for (QPushButton *button : dialog->findChild<VYNPropertiesView *>()->findChildren<QPushButton *>()) {
                 if (button->text() == QTStr("Browse"))
                     buttons << button;
             }
             return buttons;
         }},
        {"slide show properties",
         [&] {
             window->OpenProperties(slideShow);
             return Opened<VYNBasicProperties>();
         },
         [](QDialog *dialog) {
             auto buttons = NamedButtons(dialog->findChild<VYNPropertiesView *>(), {QTStr("Remove")});
             buttons << BoxButton(dialog, QDialogButtonBox::RestoreDefaults);
             return buttons;
         },
         [&] { return SettingsOf(slideShow); }, true},
        // A plug-in's button in the properties: only a click runs it.
        {"button property",
         [&] {
             window->OpenProperties(buttonSource);
             return Opened<VYNBasicProperties>();
         },
         [](QDialog *dialog) {
             QList<QPushButton *> buttons;
             for (QPushButton *button : dialog->findChild<VYNPropertiesView *>()->findChildren<QPushButton *>()) {
                 if (button->text() == "Reset")
                     buttons << button;
             }
             return buttons;
         },
         [&] { return SettingsOf(buttonSource); }, true},
        {"filters",
         [&] {
             window->OpenFilters(media);
             return Opened<VYNBasicFilters>();
         },
         [](QDialog *dialog) { return QList<QPushButton *>{BoxButton(dialog, QDialogButtonBox::RestoreDefaults)}; },
         [&] { return SettingsOf(grade) + SettingsOf(media); }, false},
        {"transform",
         [&] {
             // The Edit menu's entry, enabled while one source is selected.
             QMetaObject::invokeMethod(window.get(), "on_actionEditTransform_triggered");
             return Opened<VYNBasicTransform>();
         },
         [](QDialog *dialog) { return QList<QPushButton *>{BoxButton(dialog, QDialogButtonBox::Reset)}; },
         [&] {
             vec2 now;
             vyn_sceneitem_get_pos(item, &now);
             return std::to_string(now.x) + "," + std::to_string(now.y) + " " +
                    std::to_string(vyn_sceneitem_get_rot(item));
         },
         true, [](QDialog *dialog) { return BoxButton(dialog, QDialogButtonBox::Close); }},
        // After its run the focus has gone on from the Remux button, disabled
        // with one entry, to Close.
        {"remux", openRemux,
         [](QDialog *dialog) {
             return QList<QPushButton *>{BoxButton(dialog, QDialogButtonBox::Reset),
                                         BoxButton(dialog, QDialogButtonBox::RestoreDefaults)};
         },
         remuxQueue, true},
        {"settings",
         [&]() -> QDialog * {
             delete settings;
             settings = new VYNBasicSettings(window.get());
             auto *pages = settings->findChild<QListWidget *>("listWidget");
             for (int row = 0; row < pages->count(); row++) {
                 if (pages->item(row)->text() == QTStr("Basic.Settings.Hotkeys"))
                     pages->setCurrentRow(row);
             }
             settings->findChild<QLineEdit *>("hotkeyFilterSearch")->setText("Return test");
             return settings;
         },
         [](QDialog *dialog) {
             auto buttons = NamedButtons(dialog, {QTStr("Revert"), QTStr("Clear"), QTStr("Remove")});
             buttons << dialog->findChild<QPushButton *>("hotkeyFilterReset");
             return buttons;
         },
         [&] {
             // The bindings the program keeps, and those the page shows.
             std::string text = Bindings();
             if (!settings)
                 return text;
             for (VYNHotkeyEdit *edit : settings->findChildren<VYNHotkeyEdit *>()) {
                 if (edit->accessibleName() == "Return test action")
                     text += " shown '" + edit->text().toStdString() + "'";
             }
             return text + " filter '" + settings->findChild<QLineEdit *>("hotkeyFilterSearch")->text().toStdString() +
                    "'";
         },
         true, [](QDialog *dialog) { return BoxButton(dialog, QDialogButtonBox::Ok); }},
        {"log viewer",
         [&]() -> QDialog * {
             logViewer = new VYNLogViewer();
             logViewer->AddLine(LOG_WARNING, "a line the user reads");
             return logViewer;
         },
         [](QDialog *dialog) { return QList<QPushButton *>{dialog->findChild<QPushButton *>("clearButton")}; }, nullptr,
         true, [](QDialog *dialog) { return dialog->findChild<QPushButton *>("closeButton"); }},
        // Opened from the File menu, with the media file's row replaced
        // already ("1 of 1 found"): Return applies, also after a click on
        // Search.
        {"missing files",
         [&]() -> QDialog * {
             QMetaObject::invokeMethod(window.get(), "on_actionShowMissingFiles_triggered");
             VYNMissingFiles *missing = nullptr;
             if (!vyn_test::ProcessUntil([&] { return (missing = window->findChild<VYNMissingFiles *>()); }))
                 return nullptr;
             MissingFilesModel *model = missing->model();
             model->setData(model->index(0, MissingFilesColumn::NewPath), "/videos/new/intro-2.mkv", Qt::EditRole);
             return missing;
         },
         nullptr, nullptr, true, [](QDialog *dialog) { return dialog->findChild<QPushButton *>("doneButton"); },
         [](QDialog *dialog) { return QList<QPushButton *>{dialog->findChild<QPushButton *>("browseButton")}; }},
    };

    // Answers the boxes the dialogs show: the end of a remux run, and on a
    // failure the question a changed source's properties ask when closing.
    vyn_test::ModalWatcher boxes;
    for (const DialogCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.resets)
            ExpectReturnKeepsWhatTheDialogEdits(c);
        if (c.confirm)
            ExpectReturnRunsTheConfirmButton(c);
    }
}
