// The settings dialog around its form: opened from the main window with all
// its pages and the theme's page icons, its buttons, and its size on a small
// screen.

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include "main-window/window_basic_main.hpp"
#include "modal_watcher.hpp"
#include "settings/window_basic_settings.hpp"
#include "settings_test_suite.hpp"
#include "shell/vyn_app.hpp"

namespace
{

class SettingsDialog : public SettingsTestSuite
{
protected:
    void TearDown() override { App()->SetTheme("Ostrel"); }
};

QImage IconImage(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(SettingsDialog, SettingsActionOpensEveryPageWithTheThemesIcons)
{
    // The system theme draws its own page icons, unlike the form's defaults.
    ASSERT_TRUE(App()->SetTheme("System"));

    VYNBasic window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QStringList pages = {"General", "Stream", "Output", "Audio", "Video", "Hotkeys", "Accessibility", "Advanced"};
    const char *icons[] = {"general", "stream", "output", "audio", "video", "hotkeys", "accessibility", "advanced"};
    int opened = 0;
    vyn_test::ModalWatcher watcher(nullptr, [&](QDialog *dialog) {
        auto *settings = qobject_cast<VYNBasicSettings *>(dialog);
        if (!settings)
            return false;
        opened++;
        auto *list = settings->findChild<QListWidget *>("listWidget");
        auto *stack = settings->findChild<QStackedWidget *>("settingsPages");
        if (!list || !stack) {
            ADD_FAILURE() << "the dialog has no page list";
            return false;
        }
        QStringList texts;
        for (int row = 0; row < list->count(); row++) {
            texts << list->item(row)->text();
            const QString themed = QString(":/res/images/themes/system/settings/%1.svg").arg(icons[row]);
            const QString plain = QString(":/settings/images/settings/%1.svg").arg(icons[row]);
            const QImage shown = IconImage(list->item(row)->icon());
            EXPECT_EQ(shown, IconImage(QIcon(themed))) << icons[row];
            EXPECT_NE(shown, IconImage(QIcon(plain))) << icons[row];

            // Every page carries its widgets.
            QWidget *page = stack->widget(row);
            EXPECT_GE(page->findChildren<QWidget *>().size(), 5) << pages[row].toStdString();
        }
        EXPECT_EQ(texts, pages);
        EXPECT_EQ(stack->currentIndex(), 0);
        return false;
    });

    window.findChild<QAction *>("action_Settings")->trigger();
    EXPECT_EQ(opened, 1);
}

TEST_F(SettingsDialog, OkAndCancelCloseWhileApplyWaitsForAChange)
{
    struct Case {
        QDialogButtonBox::StandardButton button;
        int result;
    } cases[] = {{QDialogButtonBox::Ok, QDialog::Accepted}, {QDialogButtonBox::Cancel, QDialog::Rejected}};

    for (const Case &c : cases) {
        VYNBasicSettings settings(nullptr);
        auto *box = settings.findChild<QDialogButtonBox *>("buttonBox");
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(box->button(QDialogButtonBox::Apply)->isEnabled());

        settings.setResult(-1);
        settings.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        box->button(c.button)->click();
        EXPECT_FALSE(settings.isVisible());
        EXPECT_EQ(settings.result(), c.result);
    }
}

TEST_F(SettingsDialog, FitsASmallScreenAndItsLongPagesScroll)
{
    // The main window is the dialog's parent; any shown window does here.
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    VYNBasicSettings settings(&owner);

    // What the dialog needs at least fits a 1280x720 screen with a title bar.
    const QSize needed = settings.minimumSizeHint();
    EXPECT_LE(needed.width(), 1280);
    EXPECT_LE(needed.height(), 720 - 40);

    // The test screen is narrower than the form.
    const QRect available = settings.screen()->availableGeometry();
    ASSERT_LT(available.width(), 981);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    EXPECT_LE(settings.frameGeometry().width(), available.width());
    EXPECT_LE(settings.frameGeometry().height(), available.height());

    // Pages with a scroll area ask for little height of their own; those
    // taller than the screen scroll.
    auto *list = settings.findChild<QListWidget *>("listWidget");
    auto *pages = settings.findChild<QStackedWidget *>("settingsPages");
    ASSERT_TRUE(list && pages);
    struct Case {
        int row;
        const char *scrollArea;
        bool scrolls;
    } cases[] = {{0, "scrollArea_2", true},      {2, "simpleOutScroll", false}, {3, "scrollArea_50", false},
                 {5, "hotkeyScrollArea", false}, {6, "scrollArea_7", false},    {7, "scrollArea", true}};
    for (const Case &c : cases) {
        list->setCurrentRow(c.row);
        auto *area = settings.findChild<QScrollArea *>(c.scrollArea);
        ASSERT_NE(area, nullptr) << c.scrollArea;
        QCoreApplication::processEvents();
        EXPECT_TRUE(area->isVisible()) << c.scrollArea;
        EXPECT_LE(pages->widget(c.row)->minimumSizeHint().height(), 200) << c.scrollArea;
        EXPECT_GE(area->widget()->height(), area->widget()->minimumSizeHint().height()) << c.scrollArea;
        if (c.scrolls)
            EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << c.scrollArea << " does not scroll";
    }
}

} // namespace
