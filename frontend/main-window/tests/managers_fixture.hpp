#pragma once

// A running engine, the global configuration and a main window with its
// profile open, for the profile and scene-collection managers and the
// front-end callbacks table. The events the window fires are recorded.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <util/config-file.h>
#include <util/platform.h>
#include <vyn-frontend-api.h>
#include <vyn.hpp>

#include "process_until.hpp"
#include "main-window/window_basic_main.hpp"
#include "scene-editing/name_dialog.hpp"
#include "shell/output_file_names.hpp"
#include "shell/vyn_app.hpp"

#include "ui_window_basic_main.h"

// Reaches the window's save-suppression counter.
class VYNManagersTest
{
public:
    static std::atomic<int64_t> &DisableSaving(VYNBasic *window) { return window->disableSaving; }
};

namespace vyn_test
{

// Answers the modal dialogs that open while it lives, in order: a name
// dialog gets the next text (nullopt cancels it), a directory or file dialog
// the next path, a message box its default or escape button (the titles are
// kept).
class DialogAnswers
{
public:
    explicit DialogAnswers(std::deque<std::optional<std::string>> answers_) : answers(std::move(answers_))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { Answer(); });
        timer.start(5);
    }

    QStringList boxTitles;
    QStringList boxTexts;
    int namesAsked = 0;

private:
    void Answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;

        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxTitles << box->windowTitle();
            boxTexts << box->text();
            QAbstractButton *button = box->button(QMessageBox::Yes);
            if (!button)
                button =
                    box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton()) : box->escapeButton();
            if (button)
                button->click();
            else
                box->close();
            return;
        }

        auto *dialog = qobject_cast<QDialog *>(modal);
        if (!dialog)
            return;
        std::optional<std::string> answer;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        if (auto *name = qobject_cast<NameDialog *>(dialog)) {
            namesAsked++;
            if (answer)
                name->findChild<QLineEdit *>("userText")->setText(QString::fromStdString(*answer));
        } else if (auto *files = qobject_cast<QFileDialog *>(dialog)) {
            if (answer) {
                QString path = QString::fromStdString(*answer);
                if (files->fileMode() == QFileDialog::Directory)
                    files->setDirectory(path);
                else
                    files->selectFile(path);
            }
        }
        // Closed from the event loop, so a box it opens is answered as well.
        int result = answer ? QDialog::Accepted : QDialog::Rejected;
        QMetaObject::invokeMethod(
            dialog, [dialog, result] { dialog->done(result); }, Qt::QueuedConnection);
    }

    std::deque<std::optional<std::string>> answers;
    QTimer timer;
};

class ManagersTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!App()->GlobalConfigFile())
            App()->AppInit();
    }

    void SetUp() override
    {
        ASSERT_TRUE(vyn_startup("en-US", nullptr, nullptr));
        config_set_string(Global(), "Basic", "Profile", "Untitled");
        config_set_string(Global(), "Basic", "ProfileDir", "Untitled");
        window = std::make_unique<VYNBasic>();
        ASSERT_TRUE(window->InitBasicConfig());
        window->RefreshProfiles();
        VYNManagersTest::DisableSaving(window.get()) = 0;
        vyn_frontend_add_event_callback(RecordEvent, this);
    }

    void TearDown() override
    {
        vyn_frontend_remove_event_callback(RecordEvent, this);
        window.reset();
        vyn_shutdown();
    }

    static void RecordEvent(enum vyn_frontend_event event, void *data)
    {
        static_cast<ManagersTest *>(data)->events.push_back(event);
    }

    static config_t *Global() { return App()->GlobalConfigFile(); }

    static std::string ProfilesPath()
    {
        char path[512];
        EXPECT_GT(GetConfigPath(path, sizeof(path), "Kelbo/basic/profiles/"), 0);
        return path;
    }

    static std::string ScenesPath()
    {
        char path[512];
        EXPECT_GT(GetConfigPath(path, sizeof(path), "Kelbo/basic/scenes/"), 0);
        return path;
    }

    // A profile folder with a basic.ini of that text.
    static void WriteProfile(const std::string &dir, const std::string &ini)
    {
        std::string path = ProfilesPath() + dir;
        os_mkdirs(path.c_str());
        ASSERT_TRUE(os_quick_write_utf8_file((path + "/basic.ini").c_str(), ini.c_str(), ini.size(), false));
    }

    // A scene in the window's scene list, as the collection's load puts it there.
    void AddScene(const char *name)
    {
        VYNSceneAutoRelease scene = vyn_scene_create(name);
        auto *item = new QListWidgetItem(QString::fromUtf8(name));
        item->setData(Qt::UserRole, QVariant::fromValue(VYNScene(scene)));
        window->ui->scenes->addItem(item);
    }

    static bool Exists(const std::string &path) { return os_file_exists(path.c_str()); }

    static std::string ReadIniString(const std::string &file, const char *section, const char *name)
    {
        ConfigFile config;
        if (config.Open(file.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
            return "<no file>";
        const char *value = config_get_string(config, section, name);
        return value ? value : "<unset>";
    }

    static QStringList MenuEntries(QMenu *menu)
    {
        QStringList entries;
        for (QAction *action : menu->actions()) {
            if (!action->property("file_name").isNull())
                entries << action->text();
        }
        return entries;
    }

    QAction *MenuEntry(QMenu *menu, const QString &text)
    {
        for (QAction *action : menu->actions()) {
            if (!action->property("file_name").isNull() && action->text() == text)
                return action;
        }
        return nullptr;
    }

    // Runs the GUI thread's events until done() holds or a few seconds pass.
    static bool ProcessUntil(const std::function<bool()> &done, int timeoutMs = 10000)
    {
        return vyn_test::ProcessUntil(done, timeoutMs);
    }

    std::unique_ptr<VYNBasic> window;
    std::vector<int> events;
};

} // namespace vyn_test
