// Names the user gives (sources, scenes, filters, profiles, collections) are
// shown as written wherever the program shows them: markup in a name is text,
// an image tag in it loads nothing and a bold tag makes nothing bold.

#include "settings_window_fixture.hpp"

#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

#include <functional>
#include <string>
#include <vector>

#include <vyn-frontend-api.h>

#include "file_open_watch.hpp"
#include "mixer/adv_audio_control.hpp"
#include "mixer/volume_control.hpp"
#include "modal_watcher.hpp"
#include "properties/visibility_item_widget.hpp"

#include "ui_window_basic_main.h"

namespace
{

// What a label, box or tool tip shows of `text` in `format`: markup is read
// as rich text (and its images loaded) unless the format says plain text.
QString Shown(const QString &text, Qt::TextFormat format)
{
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

void CountPresses(void *, vyn_hotkey_id, vyn_hotkey_t *, bool) {}

} // namespace

class NamesAsText : public SettingsWindowTest
{
protected:
    void TearDown() override
    {
        for (vyn_hotkey_id id : hotkeys)
            vyn_hotkey_unregister(id);
        SettingsWindowTest::TearDown();
    }

    // Every label below `widget` whose text starts like the name (a long
    // name is cut), drawn so that any image its text names would be loaded.
    std::vector<QLabel *> NameLabels(QWidget *widget) const
    {
        widget->grab();
        std::vector<QLabel *> found;
        for (QLabel *label : widget->findChildren<QLabel *>())
            if (label->text().contains(name.left(10)))
                found.push_back(label);
        return found;
    }

    // A label shows the name as written, as much of it as fits, with the
    // whole name as tool tip when it is cut.
    void ExpectLabelShowsName(QLabel *label) const
    {
        QString shown = Shown(label->text(), label->textFormat());
        EXPECT_TRUE(shown.contains(name) || (shown.endsWith("...") && name.startsWith(shown.chopped(3))))
            << shown.toStdString();
        if (!label->toolTip().isEmpty())
            EXPECT_TRUE(Shown(label->toolTip(), Qt::AutoText).contains(name)) << label->toolTip().toStdString();
    }

    // Runs a removal through its menu action and answers No to its question,
    // which names what is to go.
    void AskToRemove(const char *action, int &checked)
    {
        vyn_test::ModalWatcher watcher([&](QMessageBox *box) -> QAbstractButton * {
            box->grab();
            EXPECT_TRUE(Shown(box->text(), box->textFormat()).contains(name)) << box->text().toStdString();
            checked++;
            return box->button(QMessageBox::No);
        });
        window->findChild<QAction *>(action)->trigger();
    }

    QString name;
    std::vector<vyn_hotkey_id> hotkeys;
};

TEST_F(NamesAsText, EveryPlaceShowsTheNameAsWritten)
{
    StartWindow();
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    char path[512];
    ASSERT_GT(GetConfigPath(path, sizeof(path), "Kelbo/markup.png"), 0);
    ASSERT_TRUE(image.save(path));
    // Long enough to be cut where labels cut names.
    name = QString("A<img src=\"%1\"><b>B</b> and a tail that makes the name longer than eighty characters").arg(path);
    const std::string utf8 = name.toStdString();

    VYNSourceAutoRelease source = CreateInput(utf8.c_str());
    VYNSourceAutoRelease filter = CreateInput((utf8 + " filter").c_str());

    struct Place {
        const char *where;
        std::function<void(int &checked)> show;
    };
    const Place places[] = {
        {"mixer strip",
         [&](int &checked) {
             VolControl control(source, true, false);
             for (QLabel *label : NameLabels(&control)) {
                 ExpectLabelShowsName(label);
                 checked++;
             }
         }},
        {"studio mode labels",
         [&](int &checked) {
             config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "StudioModeLabels", true);
             VYNSource scene = window->GetCurrentSceneSource();
             vyn_source_set_name(scene, (utf8 + " scene").c_str());
             window->SetPreviewProgramMode(true);
             window->UpdatePreviewProgramIndicators();
             for (QLabel *label : NameLabels(window.get())) {
                 ExpectLabelShowsName(label);
                 checked++;
             }
             window->SetPreviewProgramMode(false);
         }},
        {"filter list",
         [&](int &checked) {
             VisibilityItemWidget item(filter);
             for (QLabel *label : NameLabels(&item)) {
                 ExpectLabelShowsName(label);
                 checked++;
             }
         }},
        {"hotkeys page",
         [&](int &checked) {
             hotkeys.push_back(vyn_hotkey_register_source(source, "markup.key", utf8.c_str(), CountPresses, nullptr));
             VYNBasicSettings settings(window.get());
             for (QLabel *label : NameLabels(&settings)) {
                 ExpectLabelShowsName(label);
                 checked++;
             }
         }},
        {"advanced audio properties",
         [&](int &checked) {
             QWidget holder;
             auto *grid = new QGridLayout(&holder);
             VYNAdvAudioCtrl control(grid, source);
             control.ShowAudioControl(grid);
             for (QLabel *label : NameLabels(&holder)) {
                 ExpectLabelShowsName(label);
                 checked++;
             }
         }},
        {"scene collection removal",
         [&](int &checked) {
             ASSERT_TRUE(vyn_frontend_add_scene_collection(utf8.c_str()));
             AskToRemove("actionRemoveSceneCollection", checked);
         }},
        {"profile removal",
         [&](int &checked) {
             vyn_frontend_create_profile(utf8.c_str());
             AskToRemove("actionRemoveProfile", checked);
         }},
    };

    for (const Place &place : places) {
        SCOPED_TRACE(place.where);
        vyn_test::FileOpenWatch watch(path);
        ASSERT_TRUE(watch.Watching());
        int checked = 0;
        place.show(checked);
        EXPECT_GT(checked, 0) << "the name was not found there";
        EXPECT_FALSE(watch.Opened()) << "the image in the name was loaded";
    }
}
