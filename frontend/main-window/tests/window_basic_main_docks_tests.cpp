// Docks of the main window and the View-menu options.

#include "main_window_form_fixture.hpp"

#include <QDockWidget>
#include <QMessageBox>
#include <QTest>

#include "modal_watcher.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/vyn_dock.hpp"

namespace
{
constexpr QDockWidget::DockWidgetFeatures AllFeatures =
    QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;

// Invokes the window's reset slot by name through Qt's meta-object system and passes force as its
// single bool argument. invokeMethod returns false when no slot with that name and signature
// exists, which fails the test here. A failed ASSERT inside a void helper returns only from the
// helper, so the calling test goes on running after it.
void ResetDocks(VYNBasic *window, bool force)
{
    ASSERT_TRUE(QMetaObject::invokeMethod(window, "on_resetDocks_triggered", Q_ARG(bool, force)));
}

// Gives a ModalWatcher the button it should press on the message box it catches, so each test
// chooses the answer with the standard button alone.
QAbstractButton *Answer(QMessageBox *box, QMessageBox::StandardButton which)
{
    return box->button(which);
}
} // namespace

class DocksTest : public MainWindowFormTest
{
protected:
    // The window gets the same 1079 x 729 size as the first case of DockResetSizes. Waiting until
    // it is exposed means the geometry read after a reset comes from a laid-out window, not from
    // an unshown one.
    void SetUp() override
    {
        MainWindowFormTest::SetUp();
        window->resize(1079, 729);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The five docks built from the form, in the left-to-right order the reset test expects to
    // find them in the bottom area.
    QList<QDockWidget *> FormDocks()
    {
        return {Form()->scenesDock, Form()->sourcesDock, Form()->mixerDock, Form()->transitionsDock,
                Form()->controlsDock};
    }

    // Builds a dock the way one made at run time would look. It takes its object name from the
    // title and carries a "uuid" property, which AddDockWidget copies onto the menu action it
    // returns. The dock starts in the right area, so a reset has to move or hide it.
    QDockWidget *AddRuntimeDock(const char *title, const char *uuid)
    {
        auto *dock = new QDockWidget(title, window.get());
        dock->setObjectName(title);
        dock->setProperty("uuid", uuid);
        dock->setWidget(new QWidget);
        window->addDockWidget(Qt::RightDockWidgetArea, dock);
        return dock;
    }
};

TEST(DockResetSizes, ShareTheWindowInTheFixedProportions)
{
    struct Case {
        int cx, cy;
        QList<int> widths;
        int height;
    } cases[] = {
        {1079, 729, {242, 242, 316, 53, 226}, 164},
        {1920, 1080, {432, 432, 557, 96, 403}, 243},
        {1, 1, {0, 0, 1, 0, 0}, 0},
    };
    for (const Case &c : cases) {
        // The sum check proves no pixel is lost to rounding: 242 + 242 + 316 + 53 + 226 = 1079,
        // and 432 + 432 + 557 + 96 + 403 = 1920. In the 1 x 1 case the single pixel goes to the
        // third width only.
        DockResetSizes sizes = ComputeDockResetSizes(c.cx, c.cy);
        EXPECT_EQ(sizes.widths, c.widths) << c.cx;
        EXPECT_EQ(sizes.height, c.height) << c.cy;
        int sum = 0;
        for (int width : sizes.widths)
            sum += width;
        EXPECT_EQ(sum, c.cx);
    }
}

TEST_F(DocksTest, ResetShowsTheFiveDocksSideBySideInTheBottomArea)
{
    // All five form docks start hidden and the statistics dock starts shown, so the reset has to
    // show some docks and hide another.
    for (QDockWidget *dock : FormDocks())
        dock->hide();
    auto *stats = window->findChild<VYNDock *>("statsDock");
    stats->show();

    ResetDocks(window.get(), true);
    QCoreApplication::processEvents();

    // Starting at -1 lets the first dock sit at x 0. Each later dock must begin right of the last
    // pixel of the one before it, which proves both the left-to-right order and that no two docks
    // overlap.
    int previousRight = -1;
    for (QDockWidget *dock : FormDocks()) {
        EXPECT_TRUE(dock->isVisible()) << dock->objectName().toStdString();
        EXPECT_FALSE(dock->isFloating());
        EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        EXPECT_GT(dock->x(), previousRight) << dock->objectName().toStdString();
        previousRight = dock->x() + dock->width() - 1;
    }
    // The scenes and sources docks get the same width; the mixer takes the rest.
    EXPECT_NEAR(Form()->scenesDock->width(), Form()->sourcesDock->width(), 1);
    EXPECT_GT(Form()->mixerDock->width(), Form()->scenesDock->width());
    // The statistics dock is not one of the five. The reset hides it and leaves it floating, and
    // its toggle in the Docks menu follows it to unchecked.
    EXPECT_FALSE(stats->isVisible());
    EXPECT_TRUE(stats->isFloating());
    EXPECT_TRUE(Form()->toggleScenes->isChecked());
    EXPECT_FALSE(Form()->toggleStats->isChecked());
}

TEST_F(DocksTest, RuntimeDockFollowsItsMenuEntry)
{
    QDockWidget *dock = AddRuntimeDock("Plugin Dock", "1234-abcd");
    // AddDockWidget returns the new menu action. It is appended as the last entry of the Docks
    // menu, takes the dock's title as its text and its uuid as a property.
    QAction *action = window->AddDockWidget(dock);

    EXPECT_EQ(action->parent(), Form()->menuDocks);
    EXPECT_EQ(Form()->menuDocks->actions().last(), action);
    EXPECT_EQ(action->text(), "Plugin Dock");
    EXPECT_EQ(action->property("uuid").toString(), "1234-abcd");
    EXPECT_TRUE(action->isCheckable());
    // lockDocks starts checked in the form.
    EXPECT_EQ(dock->features(), QDockWidget::NoDockWidgetFeatures);

    // The action and the dock follow each other both ways: showing or closing the dock changes the
    // check mark, and checking the action shows the dock again.
    dock->show();
    EXPECT_TRUE(action->isChecked());
    dock->close();
    EXPECT_FALSE(action->isChecked());
    action->setChecked(true);
    EXPECT_TRUE(dock->isVisible());
}

TEST_F(DocksTest, RuntimeDockAddedWhileUnlockedKeepsEveryFeature)
{
    // Unlocking before the dock is added means AddDockWidget applies the unlocked feature set.
    // Unlike a form dock, a dock added at run time keeps Closable too.
    Form()->lockDocks->setChecked(false);
    QDockWidget *dock = AddRuntimeDock("Unlocked", "");
    window->AddDockWidget(dock);
    EXPECT_EQ(dock->features(), AllFeatures);
}

TEST_F(DocksTest, LockingTakesEveryFeatureAndUnlockingLeavesFormDocksUnclosable)
{
    QDockWidget *extra = AddRuntimeDock("Extra", "");
    window->AddDockWidget(extra);
    auto *stats = window->findChild<VYNDock *>("statsDock");
    // This dock is registered and then deleted, so the lock toggles below run while the window
    // still knows of a dock that no longer exists. QPointer lets the later code see that it is
    // gone.
    QPointer<QDockWidget> gone = AddRuntimeDock("Gone", "");
    window->AddDockWidget(gone);
    delete gone;

    // Checking and then unchecking makes the unlock path start from the locked state.
    Form()->lockDocks->setChecked(true);
    Form()->lockDocks->setChecked(false);
    // When the docks are unlocked, the form docks get only Movable and Floatable. The statistics
    // dock and the runtime dock keep all three features.
    for (QDockWidget *dock : FormDocks())
        EXPECT_EQ(dock->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    EXPECT_EQ(stats->features(), AllFeatures);
    EXPECT_EQ(extra->features(), AllFeatures);

    Form()->lockDocks->setChecked(true);
    for (QDockWidget *dock : FormDocks())
        EXPECT_EQ(dock->features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_EQ(stats->features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_EQ(extra->features(), QDockWidget::NoDockWidgetFeatures);
}

TEST_F(DocksTest, ResetAsksWithRuntimeDocksAndHidesThemCentred)
{
    QDockWidget *extra = AddRuntimeDock("Extra", "");
    QAction *action = window->AddDockWidget(extra);
    extra->show();

    {
        // Answering No must leave every dock as it was. The message box title is the question that
        // is checked.
        vyn_test::ModalWatcher no([](QMessageBox *box) { return Answer(box, QMessageBox::No); });
        ResetDocks(window.get(), false);
        ASSERT_EQ(no.Titles().size(), 1);
        EXPECT_EQ(no.Titles().front(), "Are you sure you want to reset the UI?");
    }
    // After No the runtime dock is still visible and still docked.
    EXPECT_TRUE(extra->isVisible());
    EXPECT_FALSE(extra->isFloating());

    {
        vyn_test::ModalWatcher yes([](QMessageBox *box) { return Answer(box, QMessageBox::Yes); });
        ResetDocks(window.get(), false);
        EXPECT_EQ(yes.Titles().size(), 1);
    }
    // After Yes the runtime dock is hidden and floating, and its menu action is unchecked.
    EXPECT_FALSE(extra->isVisible());
    EXPECT_TRUE(extra->isFloating());
    EXPECT_FALSE(action->isChecked());
    QRect frame = window->frameGeometry();
    // The dock is centred on the window's frame. With a 1079-wide window and, say, a 201-wide
    // dock, x = frame.left() + 1078 / 2 - 200 / 2 = frame.left() + 539 - 100 = frame.left() + 439.
    // Integer division rounds both halves down.
    EXPECT_EQ(extra->x(), frame.left() + (window->width() - 1) / 2 - (extra->width() - 1) / 2);
    EXPECT_EQ(extra->y(), frame.top() + (window->height() - 1) / 2 - (extra->height() - 1) / 2);

    // Forced resets (start-up) never ask.
    vyn_test::ModalWatcher watcher;
    // The watcher has no answer callback and only records titles, so an empty list proves that no
    // box appeared.
    ResetDocks(window.get(), true);
    EXPECT_TRUE(watcher.Titles().isEmpty());
}

TEST_F(DocksTest, ViewOptionsShowTheirElementAndRememberTheChoice)
{
    struct Case {
        // Each case pairs a View menu action with the key it stores under BasicWindow and a check
        // that its element is showing.
        QAction *action;
        const char *key;
        std::function<bool()> shown;
    } cases[] = {
        {Form()->toggleListboxToolbars, "ShowListboxToolbars",
         [this] { return Form()->scenesToolbar->isVisible() && Form()->sourcesToolbar->isVisible(); }},
        {Form()->toggleStatusBar, "ShowStatusBar", [this] { return Form()->statusbar->isVisible(); }},
        {Form()->toggleSourceIcons, "ShowSourceIcons", [this] { return Form()->sources->IconsVisible(); }},
        {Form()->toggleContextBar, "ShowContextToolbars", [this] { return Form()->contextContainer->isVisible(); }},
    };
    for (const Case &c : cases) {
        // Unchecking an option hides its element and writes false to the global config at once.
        c.action->setChecked(false);
        EXPECT_FALSE(c.shown()) << c.key;
        EXPECT_FALSE(config_get_bool(Global(), "BasicWindow", c.key)) << c.key;
    }

    // Reset UI turns every option back on, checks its action, shows its element and stores true.
    Form()->resetUI->trigger();
    for (const Case &c : cases) {
        EXPECT_TRUE(c.action->isChecked()) << c.key;
        EXPECT_TRUE(c.shown()) << c.key;
        EXPECT_TRUE(config_get_bool(Global(), "BasicWindow", c.key)) << c.key;
    }
}

TEST_F(DocksTest, AlwaysOnTopTogglesAndClosesTheDialogs)
{
    // The dialog is a child of the main window, so it is among the dialogs that switching
    // always-on-top closes.
    auto *dialog = new QDialog(window.get());
    dialog->show();

    // The check mark shows the state the window was given, whatever the
    // menu's own toggling did on the way.
    Form()->actionAlwaysOnTop->setChecked(true);
    Form()->actionAlwaysOnTop->trigger();
    EXPECT_FALSE(dialog->isVisible());
    // QTRY polls while processing events, for up to 2000 ms, until the window carries the
    // stay-on-top hint.
    QTRY_VERIFY_WITH_TIMEOUT(window->windowFlags() & Qt::WindowStaysOnTopHint, 2000);
    EXPECT_TRUE(Form()->actionAlwaysOnTop->isChecked());

    Form()->actionAlwaysOnTop->setChecked(false);
    Form()->actionAlwaysOnTop->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!(window->windowFlags() & Qt::WindowStaysOnTopHint), 2000);
    EXPECT_FALSE(Form()->actionAlwaysOnTop->isChecked());
    // In Qt, changing a window's flags hides it, so the window must be shown again after the
    // change.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(DocksTest, FullScreenActionSwitchesBackAndForth)
{
    // Each trigger toggles full screen. The state is polled because the window system applies the
    // change later, not inside the trigger.
    Form()->actionFullscreenInterface->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(window->isFullScreen(), 2000);
    Form()->actionFullscreenInterface->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window->isFullScreen(), 2000);
}
