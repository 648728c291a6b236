// The main window's form and its construction.

#include "main_window_form_fixture.hpp"

#include <QDockWidget>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSpinBox>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "canvas/window_basic_preview.hpp"
#include "scene-editing/scene_tree.hpp"
#include "shell/vyn_dock.hpp"

namespace
{
// The entries of a menu: action object names, "-" for separators.
QStringList MenuEntries(QMenu *menu)
{
    // Each entry is the action's object name, or the submenu's object name for an action that
    // opens a submenu, or "-" for a separator.
    QStringList entries;
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            entries << "-";
        else if (action->menu())
            entries << action->menu()->objectName();
        else
            entries << action->objectName();
    }
    return entries;
}
} // namespace

TEST_F(MainWindowFormTest, MenuBarHoldsTheMenusWithTheirEntriesInOrder)
{
    QStringList menus;
    // Every menu bar entry is expected to open a submenu, so each one is named by that submenu.
    for (QAction *action : Form()->menubar->actions())
        menus << action->menu()->objectName();
    EXPECT_EQ(menus, QStringList({"menu_File", "menuBasic_MainMenu_Edit", "viewMenu", "menuDocks", "profileMenu",
                                  "sceneCollectionMenu", "menuTools", "menuBasic_MainMenu_Help"}));

    struct Case {
        QMenu *menu;
        QStringList entries;
    } cases[] = {
        {Form()->menu_File,
         {"actionShow_Recordings", "actionRemux", "-", "action_Settings", "actionShowSettingsFolder",
          "actionShowProfileFolder", "-", "actionE_xit"}},
        {Form()->menuBasic_MainMenu_Edit,
         {"actionMainUndo", "actionMainRedo", "-", "actionCopySource", "actionPasteRef", "actionPasteDup", "-",
          "actionCopyFilters", "actionPasteFilters", "-", "transformMenu", "orderMenu", "scalingMenu",
          "actionLockPreview", "-", "actionAdvAudioProperties", "-"}},
        {Form()->viewMenu,
         {"resetUI", "actionFullscreenInterface", "-", "toggleListboxToolbars", "toggleContextBar", "toggleSourceIcons",
          "toggleStatusBar", "-", "stats", "-", "multiviewProjectorMenu", "multiviewProjectorWindowed", "-",
          "actionAlwaysOnTop"}},
        {Form()->menuDocks,
         {"lockDocks", "resetDocks", "-", "toggleScenes", "toggleSources", "toggleMixer", "toggleTransitions",
          "toggleControls", "toggleStats"}},
        {Form()->menuBasic_MainMenu_Help,
         {"actionHelpPortal", "actionWebsite", "actionDiscord", "-", "menuLogFiles", "menuCrashLogs", "-",
          "actionRepair", "actionCheckForUpdates", "actionShowAbout", "actionShowMacPermissions", "-"}},
        {Form()->orderMenu, {"actionMoveUp", "actionMoveDown", "-", "actionMoveToTop", "actionMoveToBottom"}},
        {Form()->menuTools, {"autoConfigure", "-"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MenuEntries(c.menu), c.entries) << c.menu->objectName().toStdString();
}

TEST_F(MainWindowFormTest, TextsComeFromTheLocaleAndUnknownKeysShowThemselves)
{
    // Titles and texts go through the locale, so a dock or button shows the translated string, not
    // the key.
    EXPECT_EQ(Form()->scenesDock->windowTitle(), "Scenes");
    EXPECT_EQ(Form()->mixerDock->windowTitle(), "Audio Mixer");
    EXPECT_EQ(Form()->menuDocks->title(), "&Docks");
    EXPECT_EQ(Form()->streamButton->text(), "Start Streaming");
    EXPECT_EQ(Form()->transitionDuration->suffix(), " ms");
    // The context bar is filled only while it shows, or when forced.
    EXPECT_EQ(Form()->contextSourceLabel->text(), "TextLabel");
    // A forced update fills the context bar even while it is hidden. With no source selected, the
    // properties button is disabled.
    window->UpdateContextBar(true);
    EXPECT_EQ(Form()->contextSourceLabel->text(), "No source selected");
    EXPECT_FALSE(Form()->sourcePropertiesButton->isEnabled());
    // Theme identifiers pass through the translator and stay as they are.
    EXPECT_EQ(Form()->actionMixerToolbarAdvAudio->property("themeID").toString(), "cogsIcon");
    EXPECT_EQ(Form()->transitionProps->property("toolButton").toString(), "true");
    // The "toolButton" value is compared as the string "true" above, but it keeps its bool type
    // after translation.
    EXPECT_EQ(Form()->transitionAdd->property("toolButton").typeId(), QMetaType::Bool);
}

TEST_F(MainWindowFormTest, ActionsStartWithTheFormsStateAndShortcuts)
{
    // These actions start disabled and stay so until something becomes pasteable, undoable or
    // checkable.
    for (QAction *action : {Form()->actionPasteRef, Form()->actionPasteFilters, Form()->actionPasteTransform,
                            Form()->actionMainUndo, Form()->actionMainRedo, Form()->actionCheckForUpdates})
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    EXPECT_FALSE(Form()->actionHelpPortal->isVisible());
    EXPECT_FALSE(Form()->actionDiscord->isVisible());

    // Actions made inside a menu are parented to that menu, while actions used only by toolbars
    // are parented to the window.
    EXPECT_EQ(Form()->actionCopySource->parent(), Form()->menuBasic_MainMenu_Edit);
    EXPECT_EQ(Form()->resetUI->parent(), Form()->viewMenu);
    EXPECT_EQ(Form()->actionAddScene->parent(), window.get());

    EXPECT_EQ(Form()->actionFitToScreen->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F));
    EXPECT_EQ(Form()->actionMoveToBottom->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_End));
    EXPECT_EQ(Form()->actionFullscreenInterface->shortcut(), QKeySequence(Qt::Key_F11));

    // The constructor replaces the form's Del with Backspace.
    EXPECT_EQ(Form()->actionRemoveScene->shortcuts(), QList<QKeySequence>({QKeySequence(Qt::Key_Backspace)}));
    // WidgetWithChildrenShortcut makes a remove shortcut fire only while focus is inside a widget
    // that holds the action. The three checks below name those widgets.
    EXPECT_EQ(Form()->actionRemoveScene->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    EXPECT_EQ(Form()->actionRemoveSource->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    EXPECT_TRUE(Form()->scenes->actions().contains(Form()->actionRemoveScene));
    EXPECT_TRUE(Form()->preview->actions().contains(Form()->actionRemoveSource));
    EXPECT_TRUE(Form()->sources->actions().contains(Form()->actionRemoveSource));

    // Redo answers to both sequences, in this order.
    EXPECT_EQ(Form()->actionMainRedo->shortcuts(), QList<QKeySequence>({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
                                                                        QKeySequence(Qt::CTRL | Qt::Key_Y)}));
    EXPECT_EQ(Form()->actionMainUndo->shortcutContext(), Qt::ApplicationShortcut);
    EXPECT_EQ(Form()->action_Settings->menuRole(), QAction::PreferencesRole);
    EXPECT_EQ(Form()->actionE_xit->menuRole(), QAction::QuitRole);
}

TEST_F(MainWindowFormTest, DeleteRemovesOnlyInTheWidgetThatHoldsTheAction)
{
    // A form on a plain window keeps the form's own Del shortcut.
    QMainWindow plain;
    // The bare form is set up without the VYNBasic constructor, so none of its shortcut changes
    // apply.
    Ui::VYNBasic form;
    form.setupUi(&plain);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));

    int removedScenes = 0;
    QObject::connect(form.actionRemoveScene, &QAction::triggered, [&] { removedScenes++; });

    // Delete with focus in the transitions widget must not remove a scene. Delete with focus in
    // the scene list removes one.
    form.transitions->setFocus();
    QTest::keyClick(form.transitions, Qt::Key_Delete);
    EXPECT_EQ(removedScenes, 0);

    form.scenes->setFocus();
    QTest::keyClick(form.scenes, Qt::Key_Delete);
    EXPECT_EQ(removedScenes, 1);
}

TEST_F(MainWindowFormTest, WindowKeepsAnObjectNameGivenBeforeTheForm)
{
    QMainWindow named;
    named.setObjectName("Custom");
    Ui::VYNBasic form;
    // setupUi keeps a name the window already has and gives the form's own name only to an unnamed
    // window.
    form.setupUi(&named);
    EXPECT_EQ(named.objectName(), "Custom");

    QMainWindow unnamed;
    Ui::VYNBasic second;
    second.setupUi(&unnamed);
    EXPECT_EQ(unnamed.objectName(), "VYNBasic");
}

TEST_F(MainWindowFormTest, ToolbarButtonsCarryTheirActionsThemeIDs)
{
    // A toolbar button built for an action carries the action's themeID property, so the theme can
    // style the button.
    QWidget *add = Form()->scenesToolbar->widgetForAction(Form()->actionAddScene);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->property("themeID").toString(), "addIconSmall");
    QWidget *menu = Form()->mixerToolbar->widgetForAction(Form()->actionMixerToolbarMenu);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->property("themeID").toString(), "menuIconSmall");
}

TEST_F(MainWindowFormTest, TitleNamesProductVersionProfileAndCollection)
{
    // With version string V the title reads "Kelbo-VYN-Real-Time V - Profile: Untitled - Scenes:
    // Untitled".
    config_set_string(Global(), "Basic", "Profile", "Untitled");
    config_set_string(Global(), "Basic", "SceneCollection", "Untitled");
    window->UpdateTitleBar();

    QString expected = QString::fromStdString("Kelbo-VYN-Real-Time " + VYNApp::GetVersionString() +
                                              " - Profile: Untitled - Scenes: Untitled");
    EXPECT_EQ(window->windowTitle(), expected);
}

TEST_F(MainWindowFormTest, ConstructorBuildsTheStatisticsDockAndPairsTheDocks)
{
    // The constructor builds the statistics dock floating, hidden and 700 x 200, and registers it
    // in the bottom area.
    auto *stats = window->findChild<VYNDock *>("statsDock");
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(stats->isFloating());
    EXPECT_TRUE(stats->isHidden());
    EXPECT_EQ(stats->size(), QSize(700, 200));
    EXPECT_EQ(stats->windowTitle(), "Stats");
    EXPECT_EQ(window->dockWidgetArea(stats), Qt::BottomDockWidgetArea);

    EXPECT_FALSE(Form()->broadcastButton->isVisibleTo(window.get()));
    EXPECT_FALSE(Form()->previewDisabledWidget->isVisibleTo(window.get()));
    EXPECT_TRUE(window->testAttribute(Qt::WA_NativeWindow));
    EXPECT_EQ(window->contextMenuPolicy(), Qt::CustomContextMenu);

    struct Pair {
        QDockWidget *dock;
        QAction *action;
    } pairs[] = {{Form()->scenesDock, Form()->toggleScenes},     {Form()->sourcesDock, Form()->toggleSources},
                 {Form()->mixerDock, Form()->toggleMixer},       {Form()->transitionsDock, Form()->toggleTransitions},
                 {Form()->controlsDock, Form()->toggleControls}, {stats, Form()->toggleStats}};
    // The window is shown first so that showing a dock really makes it visible and its toggle
    // follows.
    window->show();
    // Each toggle starts unchecked. Showing its dock checks it, and unchecking it hides the dock.
    for (const Pair &pair : pairs) {
        EXPECT_FALSE(pair.action->isChecked());
        pair.dock->show();
        EXPECT_TRUE(pair.action->isChecked()) << pair.dock->objectName().toStdString();
        pair.action->setChecked(false);
        EXPECT_TRUE(pair.dock->isHidden()) << pair.dock->objectName().toStdString();
    }
}

TEST_F(MainWindowFormTest, ContextBarSizeFollowsTheCentralWidgetWithOneQueuedUpdatePerChange)
{
    using Size = VYNBasic::ContextBarWidthClass;
    struct Step {
        int width;
        Size size;
        int queued;
    } steps[] = {
        {740, Size::Wide, 0},   {739, Size::Medium, 1}, {600, Size::Medium, 0}, {599, Size::Narrow, 1},
        {300, Size::Narrow, 0}, {600, Size::Medium, 1}, {740, Size::Wide, 1},
    };
    for (const Step &step : steps) {
        // A new counter for each step, and posted meta-calls are delivered before counting, so
        // each count covers only that step's change.
        QueuedCallCounter counter(window.get());
        Form()->centralwidget->resize(step.width, 300);
        emit Form()->preview->DisplayResized();
        EXPECT_EQ(window->GetContextBarWidthClass(), step.size) << step.width;
        QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
        EXPECT_EQ(counter.Count(), step.queued) << step.width;
    }
}

// The native window goes in the widget's own destructor, after the main
// window's part is gone, and sends its signals until then: they reach
// nothing of that part, whose slot would use the window's form, gone by then
// (UndefinedBehaviorSanitizer names the call on the half-destroyed window).
TEST_F(MainWindowFormTest, ItsNativeWindowsSignalsDuringTheTeardownReachNothing)
{
    // As a child, this widget is destroyed by the widget destructor after the VYNBasic part has
    // already run. Its callback therefore fires at the stage the test is about.
    struct AtTeardown : QWidget {
        AtTeardown(QWidget *parent, std::function<void()> run_) : QWidget(parent), run(std::move(run_)) {}
        ~AtTeardown() override { run(); }
        std::function<void()> run;
    };

    window->show();
    QWindow *handle = window->windowHandle();
    ASSERT_TRUE(handle);
    // While the window lives, a move to another screen fits the window's
    // parts to its size again.
    Form()->centralwidget->resize(300, 300);
    // A 300-wide central widget is below 600, so the screen change has to bring the class down to
    // Narrow.
    emit handle->screenChanged(handle->screen());
    ASSERT_EQ(window->GetContextBarWidthClass(), VYNBasic::ContextBarWidthClass::Narrow);

    bool tornDown = false;
    // The emission during teardown must reach no slot of the window. The test passes if tornDown
    // is set and nothing crashes.
    new AtTeardown(window.get(), [&] {
        tornDown = true;
        emit handle->screenChanged(handle->screen());
    });
    window.reset();
    EXPECT_TRUE(tornDown);
}

TEST_F(MainWindowFormTest, FirstStartCentresTheStatisticsDockOnTheScreenSize)
{
    // The first start places the window relative to the primary screen's size, so the expected
    // dock position is computed from it.
    QSize screen = QGuiApplication::primaryScreen()->size();
    auto *stats = window->findChild<VYNDock *>("statsDock");
    // 1079 x 729 window, 700 x 200 dock: half sizes rounded away from zero.
    QPoint expected(screen.width() / 2 - window->width() / 2 + 540 - 350,
                    screen.height() / 2 - window->height() / 2 + 365 - 100);
    EXPECT_EQ(window->size(), QSize(1079, 729));
    EXPECT_EQ(stats->pos(), expected);
}

TEST_F(MainWindowFormTest, StoredGeometryPlacesTheWindowAndCentresTheStatisticsDockOnIt)
{
    QWidget probe;
    probe.setGeometry(30, 40, 601, 401);
    // The saved geometry of a 601 x 401 probe goes into the global config, where a newly built
    // window restores it.
    config_set_string(Global(), "BasicWindow", "geometry", probe.saveGeometry().toBase64().constData());

    VYNBasic restored;
    auto *stats = restored.findChild<VYNDock *>("statsDock");
    EXPECT_EQ(restored.size(), QSize(601, 401));
    // Half of 601 is 300.5, taken away from zero to 301; half of 401 to 201.
    EXPECT_EQ(stats->pos(), restored.pos() + QPoint(301 - 350, 201 - 100));
    // The stored geometry is removed so later windows start as on a first run.
    config_remove_value(Global(), "BasicWindow", "geometry");
}

TEST_F(MainWindowFormTest, StoredGeometryOffEveryScreenComesBackOnThePrimaryScreen)
{
    QWidget probe;
    // The geometry lies far outside any screen. The restored window keeps its size but is moved so
    // that its centre falls on the primary screen.
    probe.setGeometry(40000, 40000, 900, 600);
    config_set_string(Global(), "BasicWindow", "geometry", probe.saveGeometry().toBase64().constData());

    VYNBasic restored;
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(restored.geometry().center())) << restored.x() << "," << restored.y();
    EXPECT_EQ(restored.size(), QSize(900, 600));
    config_remove_value(Global(), "BasicWindow", "geometry");
}
