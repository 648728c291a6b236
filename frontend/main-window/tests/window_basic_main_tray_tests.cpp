// The system tray icon and hiding the main window with its dialogs.

#include "main_window_form_fixture.hpp"

#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

namespace
{
QStringList MenuTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QString("-") : action->text());
    return texts;
}
} // namespace

class TrayTest : public MainWindowFormTest
{
protected:
    // The window is shown and fully exposed before SystemTrayInit runs, so the tray is built for a
    // window that is already on screen; a failed exposure stops the test before any tray setup.
    void SetUp() override
    {
        MainWindowFormTest::SetUp();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->SystemTrayInit();
    }
};

// Expects the whole menu in a fixed order, with "-" for separators; later tests reach entries by
// position: 0 is Show/Hide, 2 is the preview projector, 7 is the replay buffer and 8 is the
// virtual camera.
TEST_F(TrayTest, MenuListsTheWindowProjectorsOutputsAndExit)
{
    QSystemTrayIcon *icon = window->GetSystemTrayIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), "Kelbo-VYN-Real-Time");
    // Passes for a mask icon or for any icon that is not null.
    EXPECT_TRUE(icon->icon().isMask() || !icon->icon().isNull());

    QMenu *menu = icon->contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(MenuTexts(menu), QStringList({"Show", "-", "Fullscreen Projector (Preview)",
                                            "Fullscreen Projector (Program)", "-", "Start Streaming", "Start Recording",
                                            "Start Replay Buffer", "Start Virtual Camera", "-", "Exit"}));

    // Without the engine's virtual camera the entry stays disabled.
    QList<QAction *> actions = menu->actions();
    // Index 8 is "Start Virtual Camera" and index 7 is "Start Replay Buffer" in the list checked
    // above.
    EXPECT_FALSE(actions[8]->isEnabled());
    EXPECT_TRUE(actions[7]->isEnabled());

    // Each projector sub-menu lists every screen, tagged with its index.
    QMenu *preview = actions[2]->menu();
    QList<QScreen *> screens = QGuiApplication::screens();
    // There is exactly one entry per screen, so the loop below covers the whole sub-menu.
    ASSERT_EQ(preview->actions().size(), screens.size());
    for (int i = 0; i < screens.size(); i++) {
        // The "monitor" property holds the screen's index in QGuiApplication::screens(), and the
        // text begins with that screen's name.
        EXPECT_EQ(preview->actions()[i]->property("monitor").toInt(), i);
        EXPECT_TRUE(preview->actions()[i]->text().startsWith(screens[i]->name()));
    }
}

// Adds a stale entry and then activates the icon. The count falls back to the screen count, so
// each activation rebuilds the sub-menu instead of appending to it. Both the Trigger and the
// Context reasons are checked.
TEST_F(TrayTest, EveryActivationListsTheScreensAnew)
{
    QMenu *preview = window->GetSystemTrayIcon()->contextMenu()->actions()[2]->menu();
    preview->addAction("stale entry");
    window->IconActivated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(preview->actions().size(), QGuiApplication::screens().size());
    window->IconActivated(QSystemTrayIcon::Context);
    EXPECT_EQ(preview->actions().size(), QGuiApplication::screens().size());
}

TEST_F(TrayTest, HidingTakesTheDialogsAlongAndShowingPutsThemBack)
{
    // The dialogs are children of the window, so the window owns them and deletes them with
    // itself.
    auto *first = new QDialog(window.get());
    auto *second = new QDialog(window.get());
    // Each dialog gets a different position, so the test can check that each one comes back to its
    // own place and not to another's.
    first->move(100, 120);
    second->move(300, 50);
    first->show();
    second->show();
    QAction *showHide = window->GetSystemTrayIcon()->contextMenu()->actions()[0];

    // On hiding, the dialogs go at once, the toggle's text becomes "Show" and the preview is
    // replaced by the disabled widget. The window itself may vanish later, hence the timed wait.
    // Hiding stores the window geometry under BasicWindow/geometry.
    window->ToggleShowHide();
    EXPECT_FALSE(first->isVisible());
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(showHide->text(), "Show");
    EXPECT_TRUE(Form()->previewDisabledWidget->isVisibleTo(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 2000);
    EXPECT_NE(config_get_string(Global(), "BasicWindow", "geometry"), nullptr);

    // The dialogs are moved while hidden, so the check below proves that showing puts back the
    // positions saved at hiding time: (100,120) and (300,50), not (0,0).
    first->move(0, 0);
    second->move(0, 0);
    window->ToggleShowHide();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 2000);
    EXPECT_EQ(showHide->text(), "Hide");
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(first->pos(), QPoint(100, 120));
    EXPECT_EQ(second->pos(), QPoint(300, 50));
    EXPECT_TRUE(Form()->preview->isVisibleTo(window.get()));
    EXPECT_FALSE(Form()->previewDisabledWidget->isVisibleTo(window.get()));
    // Removes the stored geometry so later tests do not start from this test's window placement.
    config_remove_value(Global(), "BasicWindow", "geometry");
}

TEST_F(TrayTest, ADialogDeletedWhileHiddenIsSkippedWhenTheWindowComesBack)
{
    auto *first = new QDialog(window.get());
    auto *second = new QDialog(window.get());
    auto *third = new QDialog(window.get());
    first->move(100, 120);
    third->move(300, 50);
    for (QDialog *dialog : {first, second, third})
        dialog->show();

    window->ToggleShowHide();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 2000);
    EXPECT_FALSE(second->isVisible());

    // Closed for good while the window sat in the tray (a plug-in's dialog,
    // a window that deletes itself).
    delete second;

    // Showing restores only the dialogs that still exist. The third dialog keeps (300,50), so the
    // saved places are not shifted along when the second one is gone.
    window->ToggleShowHide();
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 2000);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(third->isVisible());
    EXPECT_EQ(first->pos(), QPoint(100, 120));
    EXPECT_EQ(third->pos(), QPoint(300, 50)) << "the dialogs after it keep their own places";
    config_remove_value(Global(), "BasicWindow", "geometry");
}

TEST_F(TrayTest, ModalDialogOrMessageBoxKeepsTheWindowShown)
{
    // The modal dialog is never shown, yet it alone is enough to keep the window from hiding.
    auto *modal = new QDialog(window.get());
    modal->setWindowModality(Qt::WindowModal);
    window->ToggleShowHide();
    // Processing events gives any deferred hide its chance to run before visibility is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    delete modal;

    // A shown message box keeps the window visible even when it is non-modal.
    auto *box = new QMessageBox(QMessageBox::Information, "t", "x", QMessageBox::Ok, window.get());
    box->setWindowModality(Qt::NonModal);
    box->show();
    window->ToggleShowHide();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    delete box;

    // With both the dialog and the box deleted, the same toggle now hides the window.
    window->ToggleShowHide();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 2000);
}

TEST_F(TrayTest, SettingsShowOrHideTheIconWithoutRebuildingIt)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "no system tray on this platform";
    // SystemTray(false) reads SysTrayEnabled and shows or hides the existing icon. The pointer
    // compared at the end shows the icon object is reused, not rebuilt.
    QSystemTrayIcon *icon = window->GetSystemTrayIcon();
    config_set_bool(Global(), "BasicWindow", "SysTrayEnabled", false);
    window->SystemTray(false);
    EXPECT_FALSE(icon->isVisible());
    config_set_bool(Global(), "BasicWindow", "SysTrayEnabled", true);
    window->SystemTray(false);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(window->GetSystemTrayIcon(), icon);
}

// Without SysTrayMinimizeToTray, minimising only swaps the preview for the disabled widget.
// Restoring the window state brings the preview back, and the window stays visible throughout.
TEST_F(TrayTest, MinimisingWithoutTheTraySettingOnlyStopsThePreview)
{
    config_set_bool(Global(), "BasicWindow", "SysTrayMinimizeToTray", false);
    window->setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(Form()->previewDisabledWidget->isVisibleTo(window.get()));
    EXPECT_FALSE(Form()->preview->isVisibleTo(window.get()));

    window->setWindowState(Qt::WindowNoState);
    EXPECT_TRUE(Form()->preview->isVisibleTo(window.get()));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(TrayTest, MinimisingWithTheTraySettingHidesIntoTheTray)
{
    // The icon is shown first; on a platform where it still is not visible, minimising to the tray
    // cannot be tested, so the test is skipped.
    window->GetSystemTrayIcon()->show();
    if (!window->GetSystemTrayIcon()->isVisible())
        GTEST_SKIP() << "the tray icon cannot show on this platform";
    config_set_bool(Global(), "BasicWindow", "SysTrayMinimizeToTray", true);
    window->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 2000);
    // Resets the setting so later tests minimise without hiding into the tray.
    config_set_bool(Global(), "BasicWindow", "SysTrayMinimizeToTray", false);
}
