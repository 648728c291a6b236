// Menu actions that open windows and folders, and dialog tracking.

#include "main_window_form_fixture.hpp"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "modal_watcher.hpp"
#include "shell/about_dialog.hpp"
#include "outputs/window_basic_stats.hpp"
#include "scene-editing/scene_tree.hpp"
#include "settings/window_basic_settings.hpp"
#include "shell/command_line.hpp"
#include "shell/qt_wrappers.hpp"

// Reaches the main window's profile configuration, which start-up opens.
class VYNBasicTest
{
public:
    // Hands back the window's own profile config by reference, so values the test writes are the
    // ones the menu handlers read.
    static ConfigFile &BasicConfig(VYNBasic *window) { return window->basicConfig; }
    // These three return the lists that EnumDialogs fills: visible dialogs, modal dialogs and
    // visible message boxes.
    static QList<QDialog *> Visible(VYNBasic *window) { return Plain(window->visDialogs); }
    static QList<QDialog *> Modal(VYNBasic *window) { return Plain(window->modalDialogs); }
    static QList<QMessageBox *> Boxes(VYNBasic *window) { return Plain(window->visMsgBoxes); }

private:
    // Turns guarded pointers into plain ones so the lists can be compared with QList<QDialog *>
    // literals. An entry whose object was destroyed comes out as nullptr instead of being dropped.
    template <typename T> static QList<T *> Plain(const QList<QPointer<T>> &guarded)
    {
        QList<T *> plain;
        for (const QPointer<T> &pointer : guarded)
            plain << pointer.data();
        return plain;
    }
};

namespace
{
// Counts the settings dialogs that open, and closes each at once.
class SettingsOpenCounter : public QObject
{
public:
    // Installed on the application, the filter sees the Show event of every widget. The destructor
    // removes it so it cannot outlive the counter.
    SettingsOpenCounter() { qApp->installEventFilter(this); }
    ~SettingsOpenCounter() override { qApp->removeEventFilter(this); }
    int opened = 0;
    std::function<void()> whileOpen;

protected:
    bool eventFilter(QObject *obj, QEvent *event) override
    {
        // Only settings dialogs are counted. With a zero timer, whileOpen and the reject run after
        // the dialog is shown, inside its own event loop. Because the dialog is the timer's
        // context, the callback is dropped if the dialog is destroyed first.
        if (event->type() == QEvent::Show && qobject_cast<VYNBasicSettings *>(obj)) {
            opened++;
            auto *dialog = static_cast<VYNBasicSettings *>(obj);
            QTimer::singleShot(0, dialog, [this, dialog] {
                if (whileOpen)
                    whileOpen();
                dialog->reject();
            });
        }
        // Returning false lets the Show event reach the dialog as usual.
        return false;
    }
};

// Records the addresses handed to the desktop.
class UrlRecorder : public QObject
{
    Q_OBJECT

public:
    UrlRecorder()
    {
        // QDesktopServices::openUrl calls Open for file and https addresses instead of handing
        // them to the desktop. The destructor unsets both handlers so later tests are not
        // affected.
        QDesktopServices::setUrlHandler("file", this, "Open");
        QDesktopServices::setUrlHandler("https", this, "Open");
    }
    ~UrlRecorder() override
    {
        QDesktopServices::unsetUrlHandler("file");
        QDesktopServices::unsetUrlHandler("https");
    }
    QList<QUrl> urls;

public slots:
    void Open(const QUrl &url) { urls << url; }
};
} // namespace

class MenusTest : public MainWindowFormTest
{
protected:
    void SetUp() override
    {
        MainWindowFormTest::SetUp();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // insideEventLoop and restart are globals that these tests set. Clearing them before the
        // base teardown keeps them from leaking into the next test.
        insideEventLoop = 0;
        restart = false;
        MainWindowFormTest::TearDown();
    }
};

TEST_F(MenusTest, SettingsWaitForABlockingJobAndOpenOnce)
{
    SettingsOpenCounter counter;
    // A second trigger while the dialog is open does nothing.
    counter.whileOpen = [this] { Form()->settingsButton->click(); };

    // While insideEventLoop is nonzero the settings action must not open the dialog yet.
    insideEventLoop = 1;
    QElapsedTimer elapsed;
    elapsed.start();
    // The trigger returns without opening anything, because the job is still blocking.
    Form()->action_Settings->trigger();
    EXPECT_EQ(counter.opened, 0);

    // Still busy at the first retry: it tries again a second later.
    QTest::qWait(1200);
    EXPECT_EQ(counter.opened, 0);
    insideEventLoop = 0;

    // Trigger at 0, a busy retry near 1 s, and an opening retry near 2 s. The lower bound of 1900
    // ms allows for timer slack. The wait of 100 ms afterwards shows that the button click made
    // while the dialog was open did not open a second one.
    QTRY_COMPARE_WITH_TIMEOUT(counter.opened, 1, 3000);
    EXPECT_GE(elapsed.elapsed(), 1900);
    QTest::qWait(100);
    EXPECT_EQ(counter.opened, 1);
}

TEST_F(MenusTest, RestartQuestionClosesOnYesAndForgetsOnNo)
{
    SettingsOpenCounter counter;
    // Setting restart while the dialog is open is what makes closing it ask the restart question.
    counter.whileOpen = [] { restart = true; };

    {
        vyn_test::ModalWatcher no([](QMessageBox *box) { return box->button(QMessageBox::No); });
        Form()->action_Settings->trigger();
        EXPECT_EQ(no.Texts(), QStringList({"VYN needs to be restarted. Do you want to restart now?"}));
    }
    // No clears restart and keeps the window. Yes keeps restart and closes the window.
    EXPECT_FALSE(restart);
    EXPECT_TRUE(window->isVisible());

    {
        vyn_test::ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
        Form()->action_Settings->trigger();
    }
    EXPECT_TRUE(restart);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MenusTest, EnumDialogsSortsVisibleModalAndMessageBoxes)
{
    // shown is a visible dialog, modalHidden is modal but never shown, nested is a dialog inside
    // another dialog, and box is a non-modal message box.
    auto *shown = new QDialog(window.get());
    shown->show();
    auto *modalHidden = new QDialog(window.get());
    modalHidden->setWindowModality(Qt::ApplicationModal);
    auto *nested = new QDialog(shown);
    nested->show();
    auto *box = new QMessageBox(QMessageBox::Information, "t", "x", QMessageBox::Ok, window.get());
    box->setWindowModality(Qt::NonModal);
    box->show();

    window->EnumDialogs();
    // Message boxes are dialogs too, so they also count among the visible dialogs.
    QList<QDialog *> visible = VYNBasicTest::Visible(window.get());
    // Only membership is checked for visible dialogs, so they are compared as sets.
    EXPECT_EQ(QSet<QDialog *>(visible.begin(), visible.end()), QSet<QDialog *>({shown, nested, box}));
    EXPECT_EQ(VYNBasicTest::Modal(window.get()), QList<QDialog *>({modalHidden}));
    EXPECT_EQ(VYNBasicTest::Boxes(window.get()), QList<QMessageBox *>({box}));

    // CloseDialogs hides every dialog that EnumDialogs recorded as visible, the nested one and the
    // message box included.
    window->CloseDialogs();
    for (QDialog *dialog : {shown, nested, static_cast<QDialog *>(box)})
        EXPECT_FALSE(dialog->isVisible());
}

TEST_F(MenusTest, StatisticsWindowIsReusedAndClosedWithTheDialogs)
{
    Form()->stats->trigger();
    QList<VYNBasicStats *> windows;
    // The statistics window is a top-level widget without a parent, so it is searched for among
    // the application's top-level widgets, not among the window's children.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *stats = qobject_cast<VYNBasicStats *>(widget); stats && stats->isVisible())
            windows << stats;
    ASSERT_EQ(windows.size(), 1);
    QPointer<VYNBasicStats> stats = windows.front();
    EXPECT_EQ(stats->parent(), nullptr);

    // A second trigger must reuse the open statistics window, not add another.
    Form()->stats->trigger();
    int visible = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<VYNBasicStats *>(widget) && widget->isVisible())
            visible++;
    EXPECT_EQ(visible, 1);

    window->CloseDialogs();
    // The statistics window is destroyed some time after CloseDialogs, so the QPointer is polled
    // until it becomes null.
    QTRY_VERIFY_WITH_TIMEOUT(stats.isNull(), 2000);
}

TEST_F(MenusTest, RecordingsFolderFollowsTheOutputMode)
{
    char path[512];
    // The profile config is opened on a file in the temp folder, so the test can set the output
    // paths without touching real settings.
    snprintf(path, sizeof(path), "%s/basic.ini", QDir::tempPath().toUtf8().constData());
    ConfigFile &config = VYNBasicTest::BasicConfig(window.get());
    ASSERT_EQ(config.Open(path, CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
    config_set_string(config, "SimpleOutput", "FilePath", "/rec/simple");
    config_set_string(config, "AdvOut", "RecFilePath", "/rec/standard");
    config_set_string(config, "AdvOut", "FFFilePath", "/rec/ffmpeg");

    // In Simple mode SimpleOutput/FilePath is used. In Advanced mode a Standard RecType uses
    // RecFilePath, and any other value, such as "Other", falls to FFFilePath.
    struct Case {
        const char *mode;
        const char *recType;
        const char *expected;
    } cases[] = {
        {"Simple", "Standard", "/rec/simple"},
        {"Advanced", "Standard", "/rec/standard"},
        {"Advanced", "FFmpeg", "/rec/ffmpeg"},
        {"Advanced", "Other", "/rec/ffmpeg"},
    };
    for (const Case &c : cases) {
        config_set_string(config, "Output", "Mode", c.mode);
        config_set_string(config, "AdvOut", "RecType", c.recType);
        // A fresh recorder in each case means exactly one address per trigger.
        UrlRecorder recorder;
        Form()->actionShow_Recordings->trigger();
        ASSERT_EQ(recorder.urls.size(), 1) << c.mode << " " << c.recType;
        EXPECT_EQ(recorder.urls.front(), QUrl::fromLocalFile(c.expected)) << c.mode << " " << c.recType;
    }
    config.Close();
}

TEST_F(MenusTest, SettingsAndProfileFoldersOpenAsLocalFiles)
{
    // The profile folder is built from ProfileDir: the settings folder ends in /Kelbo, and the
    // profile folder appends /basic/profiles/Untitled.
    config_set_string(Global(), "Basic", "ProfileDir", "Untitled");
    UrlRecorder recorder;
    Form()->actionShowSettingsFolder->trigger();
    Form()->actionShowProfileFolder->trigger();
    ASSERT_EQ(recorder.urls.size(), 2);
    EXPECT_TRUE(recorder.urls[0].toLocalFile().endsWith("/Kelbo"));
    EXPECT_TRUE(recorder.urls[1].toLocalFile().endsWith("/Kelbo/basic/profiles/Untitled"));
}

TEST_F(MenusTest, RightClickOnADockTitleOpensItsListsMenu)
{
    QSignalSpy scenesMenu(Form()->scenes, &QWidget::customContextMenuRequested);
    Form()->scenesDock->show();
    QCoreApplication::processEvents();
    // The point (10, 5) lies in the dock's title bar. childAt must return the dock itself, not a
    // child widget, for the request to count as a click on a title.
    QPoint title = Form()->scenesDock->mapTo(window.get(), QPoint(10, 5));
    ASSERT_EQ(window->childAt(title), Form()->scenesDock);

    // The scene list's own menu runs; it is closed once it shows.
    bool menuShown = false;
    // The scene list's menu runs its own blocking loop. This 5 ms timer notes the popup when it
    // appears and closes it, so emit returns.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            menuShown = true;
            popup->close();
        }
    });
    closer.start(5);

    // The window passes the request on to the scene list with the point mapped to global
    // coordinates, which the spy checks.
    emit window->customContextMenuRequested(title);
    ASSERT_EQ(scenesMenu.size(), 1);
    EXPECT_EQ(scenesMenu.front().front().toPoint(), window->mapToGlobal(title));
    EXPECT_TRUE(menuShown);
}

TEST_F(MenusTest, PermissionsAndWizardOpenModallyOverTheWindow)
{
    struct Case {
        QAction *action;
        const char *className;
    } cases[] = {{Form()->actionShowMacPermissions, "VYNPermissions"}, {Form()->autoConfigure, "AutoConfig"}};
    for (const Case &c : cases) {
        QString seen;
        // A zero-delay timer fires inside the modal dialog's own loop. There it records the class
        // name and parent and rejects the dialog, so trigger returns. seen stays empty if no modal
        // widget was active.
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal) {
                seen = modal->metaObject()->className();
                EXPECT_EQ(modal->parentWidget(), window.get());
                static_cast<QDialog *>(modal)->reject();
            }
        });
        c.action->trigger();
        EXPECT_EQ(seen, c.className);
    }
}

TEST_F(MenusTest, AboutActionReplacesTheOpenAboutDialog)
{
    // Exactly one About dialog exists after the first trigger. A second trigger deletes it and
    // shows a new one.
    Form()->actionShowAbout->trigger();
    QList<VYNAbout *> first = window->findChildren<VYNAbout *>();
    ASSERT_EQ(first.size(), 1);
    QPointer<VYNAbout> old = first.front();

    Form()->actionShowAbout->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 2000);
    QList<VYNAbout *> now = window->findChildren<VYNAbout *>();
    ASSERT_EQ(now.size(), 1);
    EXPECT_TRUE(now.front()->isVisible());
}

TEST_F(MenusTest, WebsiteOpensTheConfiguredAddress)
{
    // The configured address is removed again at the end, so later tests do not see it.
    config_set_string(Global(), "Services", "WebsiteURL", "https://example.test/home");
    UrlRecorder recorder;
    Form()->actionWebsite->trigger();
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls.front(), QUrl("https://example.test/home"));
    config_remove_value(Global(), "Services", "WebsiteURL");
}

#include "window_basic_main_menus_tests.moc"
