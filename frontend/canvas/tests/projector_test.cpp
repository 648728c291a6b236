// Projector windows and the main window's projector commands: opening,
// refusing, closing, titles, the records saved with the collection, the
// screen menus, and what a projector draws.

#include "projector_fixture.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <vyn-frontend-api.h>

#include "canvas/window_projector.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/output_file_names.hpp"
#include "frame_wait.hpp"

using vyn_test::ProjectorFixture;

namespace
{

// Gathers each action's text in menu order; separators give empty strings.
QStringList Texts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

} // namespace

class ProjectorTest : public ProjectorFixture
{
protected:
    // Only the projector module sees a projector's windowed geometry.
    static QRect WindowedGeometry(VYNProjector *projector) { return projector->windowedGeometry; }
    // Each wrapper forwards one call into VYNProjector so that tests can reach it.
    static void OpenWindowed(VYNProjector *projector) { projector->OpenWindowedProjector(); }
    static void ResizeToContent(VYNProjector *projector) { projector->ResizeToContent(); }
    static void ToggleOnTop(VYNProjector *projector, bool on) { projector->AlwaysOnTopToggled(on); }

    // Counts only live projectors: a deleted projector's QPointer in the list turns null, so the
    // list size alone may still include closed ones.
    size_t OpenCount() const
    {
        size_t count = 0;
        for (const QPointer<VYNProjector> &projector : main->Projectors())
            count += projector ? 1 : 0;
        return count;
    }
};

TEST_F(ProjectorTest, WindowedSourceProjectorIsSmallAndTitledWithTheSource)
{
    VYNSource source = MakeColour("Camera", 64, 36, 0xFFFF0000);
    VYNProjector *projector = main->OpenProjector(source, -1, ProjectorType::Source);
    ASSERT_NE(projector, nullptr);
    // A windowed projector opens at 480 by 270 whatever the source's size, here 64 by 36.
    EXPECT_EQ(projector->size(), QSize(480, 270));
    EXPECT_EQ(projector->windowTitle(), QTStr("SourceWindow") + " - Camera");
    // The title key must have a translation, so the check above compares real text rather than the
    // key itself.
    EXPECT_NE(QTStr("SourceWindow"), QString("SourceWindow"));
    EXPECT_EQ(projector->GetMonitor(), -1);
    EXPECT_EQ(projector->GetSource().Get(), source.Get());
    EXPECT_TRUE(projector->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(projector->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(projector->windowHandle()->property("isVYNProjectorWindow").toBool());

    // Giving the source a new name retitles; the same name changes nothing.
    projector->setWindowTitle("untouched");
    // Renaming to the same name is ignored, so the title set just before stays; a real rename
    // rebuilds the title from the key and the new name.
    projector->RenameProjector("Camera", "Camera");
    EXPECT_EQ(projector->windowTitle(), "untouched");
    projector->RenameProjector("Camera", "Camera 2");
    EXPECT_EQ(projector->windowTitle(), QTStr("SourceWindow") + " - Camera 2");
}

TEST_F(ProjectorTest, TitlesFollowTypeAndMode)
{
    struct Case {
        ProjectorType type;
        const char *windowed;
        const char *fullScreen;
        bool withName;
    } cases[] = {
        {ProjectorType::Scene, "SceneWindow", "SceneProjector", true},
        {ProjectorType::Preview, "PreviewWindow", "PreviewProjector", false},
        {ProjectorType::StudioProgram, "StudioProgramWindow", "StudioProgramProjector", false},
        {ProjectorType::Multiview, "MultiviewWindowed", "MultiviewProjector", false},
    };
    VYNSceneAutoRelease scene = vyn_scene_create("Stage");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.windowed);
        // Only the scene projector has a source and so the " - Stage" suffix; the others are
        // titled with the key alone.
        vyn_source_t *source = c.withName ? vyn_scene_get_source(scene) : nullptr;
        VYNProjector *projector = main->OpenProjector(source, -1, c.type);
        ASSERT_NE(projector, nullptr);
        QString suffix = c.withName ? " - Stage" : "";
        EXPECT_EQ(projector->windowTitle(), QTStr(c.windowed) + suffix);
        // Moving to monitor 0 and retitling switches each title to its full-screen key.
        projector->SetMonitor(0);
        projector->UpdateProjectorTitle(c.withName ? "Stage" : "");
        EXPECT_EQ(projector->windowTitle(), QTStr(c.fullScreen) + suffix);
    }

    // A type no projector has is titled with the name alone.
    VYNProjector *unknown = main->OpenProjector(nullptr, -1, ProjectorType(7));
    ASSERT_NE(unknown, nullptr);
    unknown->UpdateProjectorTitle("Plain");
    EXPECT_EQ(unknown->windowTitle(), "Plain");
}

TEST_F(ProjectorTest, RefusesMonitorsThatDoNotExist)
{
    int screens = int(QGuiApplication::screens().size());
    ASSERT_GE(screens, 1);
    // Monitor indices at or past the screen count are turned down with null and add nothing to the
    // list.
    EXPECT_EQ(main->OpenProjector(nullptr, 10, ProjectorType::Preview), nullptr);
    EXPECT_EQ(main->OpenProjector(nullptr, screens, ProjectorType::Preview), nullptr);
    EXPECT_EQ(OpenCount(), 0u);

    // A valid index opens the projector full screen on that screen.
    VYNProjector *full = main->OpenProjector(nullptr, 0, ProjectorType::Preview);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetMonitor(), 0);
    EXPECT_TRUE(full->isFullScreen());
}

TEST_F(ProjectorTest, CloseExistingProjectorsClosesOnlyThoseOnTheSameScreen)
{
    config_t *global = App()->GlobalConfigFile();
    // The same three projectors are opened with the setting off and then on; ClearProjectors
    // empties the list between the two rounds.
    for (bool closeExisting : {false, true}) {
        SCOPED_TRACE(closeExisting);
        main->ClearProjectors();
        config_set_bool(global, "BasicWindow", "CloseExistingProjectors", closeExisting);

        QPointer<VYNProjector> windowed = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
        // first and second share screen 0, so with CloseExistingProjectors on, opening second
        // closes first; the windowed one, on no screen, is left alone.
        QPointer<VYNProjector> first = main->OpenProjector(nullptr, 0, ProjectorType::Preview);
        QPointer<VYNProjector> second = main->OpenProjector(nullptr, 0, ProjectorType::StudioProgram);
        ASSERT_TRUE(windowed && first && second);
        // Closing schedules deletion, so posted DeferredDelete events are delivered before the
        // QPointers are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_EQ(first.isNull(), closeExisting);
        EXPECT_FALSE(second.isNull());
        EXPECT_FALSE(windowed.isNull());
        EXPECT_EQ(OpenCount(), closeExisting ? 2u : 3u);
    }
    // The setting is removed again so later tests see the default.
    config_remove_value(global, "BasicWindow", "CloseExistingProjectors");
}

TEST_F(ProjectorTest, ClosingGoesThroughTheMainWindowList)
{
    VYNSource source = MakeColour("Camera", 64, 36, 0xFFFF0000);
    // Four projectors, each closed a different way; escaped and removed share one source.
    QPointer<VYNProjector> escaped = main->OpenProjector(source, -1, ProjectorType::Source);
    QPointer<VYNProjector> closed = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
    QPointer<VYNProjector> removed = main->OpenProjector(source, -1, ProjectorType::Source);
    QPointer<VYNProjector> kept = main->OpenProjector(nullptr, -1, ProjectorType::StudioProgram);
    ASSERT_EQ(OpenCount(), 4u);

    // Escape: the projector's own shortcut.
    QAction *escape = nullptr;
    // The Escape action is found among the projector's own actions by its shortcut; triggering it
    // closes the projector as the key would.
    for (QAction *action : escaped->actions()) {
        if (action->shortcut() == QKeySequence(Qt::Key_Escape))
            escape = action;
    }
    ASSERT_NE(escape, nullptr);
    escape->trigger();
    closed->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(escaped.isNull());
    EXPECT_TRUE(closed.isNull());
    ASSERT_FALSE(removed.isNull());

    // The source going away closes its remaining projector.
    vyn_source_remove(source);
    ASSERT_TRUE(ProcessUntil([&] { return main->Projectors().size() == 1; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(removed.isNull());
    EXPECT_FALSE(kept.isNull());
    ASSERT_EQ(main->Projectors().size(), 1u);
    EXPECT_EQ(main->Projectors()[0], kept);

    // Deleting a projector the list does not hold does nothing.
    main->DeleteProjector(nullptr);
    EXPECT_EQ(main->Projectors().size(), 1u);
}

// A projector of a source goes when the source leaves the collection with
// its last scene item, and stays while another scene shows it.
TEST_F(ProjectorTest, ASourceProjectorClosesWhenTheSourceLeavesItsLastScene)
{
    VYNSource source = MakeColour("Camera", 64, 36, 0xFFFF0000);
    VYNSceneAutoRelease first = vyn_scene_create("First");
    VYNSceneAutoRelease second = vyn_scene_create("Second");
    vyn_sceneitem_t *firstItem = vyn_scene_add(first, source);
    vyn_sceneitem_t *secondItem = vyn_scene_add(second, source);
    QPointer<VYNProjector> projector = main->OpenProjector(source, -1, ProjectorType::Source);
    ASSERT_FALSE(projector.isNull());
    // The test's handle is released before the items are removed, so the source's presence follows
    // its two scene items.
    source = nullptr;

    vyn_sceneitem_remove(firstItem);
    // Posted events are delivered so that any reaction to the first removal has run before the
    // check.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(projector.isNull()) << "another scene still shows the source";

    vyn_sceneitem_remove(secondItem);
    ASSERT_TRUE(ProcessUntil([&] { return main->Projectors().empty(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(projector.isNull());
}

// A projector opened for a source that was removed before the projector
// was made goes as well.
TEST_F(ProjectorTest, ASourceProjectorOpenedForARemovedSourceCloses)
{
    VYNSource source = MakeColour("Camera", 64, 36, 0xFFFF0000);
    // The source is removed and the resulting events handled before any projector exists, so the
    // projector has to detect a source that is already gone.
    vyn_source_remove(source);
    QCoreApplication::sendPostedEvents();

    // OpenProjector still returns a projector, which then closes through the event loop.
    QPointer<VYNProjector> projector = main->OpenProjector(source, -1, ProjectorType::Source);
    ASSERT_FALSE(projector.isNull()) << "the projector was not opened at all";
    ASSERT_TRUE(ProcessUntil([&] { return main->Projectors().empty(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(projector.isNull());
}

TEST_F(ProjectorTest, SavedRecordsRoundTripAndReopenInOrder)
{
    VYNSceneAutoRelease scene = vyn_scene_create("Stage");
    VYNSource camera = MakeColour("Camera", 64, 36, 0xFFFF0000);

    VYNProjector *sceneProjector = main->OpenProjector(vyn_scene_get_source(scene), -1, ProjectorType::Scene);
    sceneProjector->setGeometry(100, 120, 300, 200);
    VYNProjector *multiview = main->OpenProjector(nullptr, 0, ProjectorType::Multiview);
    VYNProjector *cameraProjector = main->OpenProjector(camera, -1, ProjectorType::Source);
    // Setting always-on-top by hand marks it as overridden.
    ToggleOnTop(cameraProjector, true);
    ASSERT_TRUE(sceneProjector && multiview && cameraProjector);

    // One record per projector in opening order; the type is stored as an integer, 1 for the scene
    // and 4 for the multiview, and the geometry is the base64 form of saveGeometry.
    VYNDataArrayAutoRelease saved = main->SaveProjectors();
    ASSERT_EQ(vyn_data_array_count(saved), 3u);
    {
        VYNDataAutoRelease first = vyn_data_array_item(saved, 0);
        EXPECT_STREQ(vyn_data_get_string(first, "name"), "Stage");
        EXPECT_EQ(vyn_data_get_int(first, "type"), 1);
        EXPECT_EQ(vyn_data_get_int(first, "monitor"), -1);
        // alwaysOnTop is written only for the projector whose setting was overridden, and the
        // multiview, which has no source, gets no name.
        EXPECT_FALSE(vyn_data_has_user_value(first, "alwaysOnTop"));
        EXPECT_FALSE(vyn_data_get_bool(first, "alwaysOnTopOverridden"));
        EXPECT_EQ(QByteArray(vyn_data_get_string(first, "geometry")), sceneProjector->saveGeometry().toBase64());

        VYNDataAutoRelease second = vyn_data_array_item(saved, 1);
        EXPECT_FALSE(vyn_data_has_user_value(second, "name"));
        EXPECT_EQ(vyn_data_get_int(second, "type"), 4);
        EXPECT_EQ(vyn_data_get_int(second, "monitor"), 0);

        VYNDataAutoRelease third = vyn_data_array_item(saved, 2);
        EXPECT_TRUE(vyn_data_has_user_value(third, "alwaysOnTop"));
        EXPECT_TRUE(vyn_data_get_bool(third, "alwaysOnTop"));
        EXPECT_TRUE(vyn_data_get_bool(third, "alwaysOnTopOverridden"));
    }

    // A record of a source that no longer exists is skipped; the others
    // reopen in record order with their placement.
    VYNDataAutoRelease gone = vyn_data_create();
    vyn_data_set_string(gone, "name", "Nobody");
    vyn_data_set_int(gone, "type", 0);
    vyn_data_set_int(gone, "monitor", -1);
    VYNDataArrayAutoRelease withGone = vyn_data_array_create();
    // The copy keeps the saved order, with the record for the missing source at index 1.
    for (size_t i = 0; i < 3; i++) {
        if (i == 1)
            vyn_data_array_push_back(withGone, gone);
        VYNDataAutoRelease item = vyn_data_array_item(saved, i);
        vyn_data_array_push_back(withGone, item);
    }

    // The list is emptied, then the records are loaded and opened in a separate step.
    main->ClearProjectors();
    EXPECT_TRUE(main->Projectors().empty());
    main->LoadSavedProjectors(withGone);
    main->OpenSavedProjectors();

    const auto &open = main->Projectors();
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0]->GetProjectorType(), ProjectorType::Scene);
    EXPECT_EQ(open[0]->GetSource().Get(), vyn_scene_get_source(scene));
    // The scene projector comes back at its old geometry, and the camera keeps its overridden
    // always-on-top while the scene's stays not overridden.
    EXPECT_EQ(open[0]->geometry(), QRect(100, 120, 300, 200));
    EXPECT_EQ(open[1]->GetProjectorType(), ProjectorType::Multiview);
    EXPECT_EQ(open[1]->GetMonitor(), 0);
    EXPECT_EQ(open[2]->GetSource().Get(), camera.Get());
    EXPECT_TRUE(open[2]->IsAlwaysOnTop());
    EXPECT_TRUE(open[2]->IsAlwaysOnTopOverridden());
    EXPECT_FALSE(open[0]->IsAlwaysOnTopOverridden());

    // A reset reopens the same projectors.
    main->ResetProjectors();
    ASSERT_EQ(main->Projectors().size(), 3u);
    EXPECT_EQ(main->Projectors()[2]->GetSource().Get(), camera.Get());
}

TEST_F(ProjectorTest, SavedWindowOffEveryScreenComesBackOnAScreen)
{
    VYNProjector *probe = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
    // A position of -30000, -30000 is off every screen; its saveGeometry form becomes the saved
    // record.
    probe->setGeometry(-30000, -30000, 300, 200);
    SavedProjectorInfo info;
    info.type = ProjectorType::Preview;
    info.monitor = -1;
    info.geometry = probe->saveGeometry().toBase64().toStdString();
    main->ClearProjectors();

    // Reopening moves the window to a place that WindowPositionValid accepts instead of the saved
    // spot.
    main->OpenSavedProjector(&info);
    ASSERT_EQ(main->Projectors().size(), 1u);
    EXPECT_TRUE(WindowPositionValid(main->Projectors()[0]->normalGeometry()));

    // A null record is ignored.
    main->OpenSavedProjector(nullptr);
    EXPECT_EQ(main->Projectors().size(), 1u);
}

TEST_F(ProjectorTest, SavedProjectorsOnScreensThatAreNotThereOpenAsWindows)
{
    int screens = int(QGuiApplication::screens().size());
    VYNProjector *probe = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
    probe->setGeometry(40, 50, 320, 180);
    std::string geometry = probe->saveGeometry().toBase64().toStdString();
    main->ClearProjectors();

    // Apart from -1, none of these indices is expected to name a screen.
    for (int monitor : {screens, 9, 10, -2, -1000000}) {
        SCOPED_TRACE(monitor);
        SavedProjectorInfo info;
        info.type = ProjectorType::Preview;
        info.monitor = monitor;
        info.geometry = geometry;
        main->OpenSavedProjector(&info);
        ASSERT_EQ(main->Projectors().size(), 1u);
        VYNProjector *projector = main->Projectors()[0];
        // An index without a screen falls back to -1, so the projector opens windowed with the
        // saved geometry.
        EXPECT_EQ(projector->GetMonitor(), -1);
        EXPECT_FALSE(projector->isFullScreen());
        EXPECT_EQ(projector->geometry(), QRect(40, 50, 320, 180));
        main->ClearProjectors();
    }

    // A plug-in asking for such a screen gets a window as well.
    vyn_frontend_open_projector("Preview", screens + 3, nullptr, nullptr);
    ASSERT_EQ(main->Projectors().size(), 1u);
    EXPECT_EQ(main->Projectors()[0]->GetMonitor(), -1);
}

TEST_F(ProjectorTest, SceneCollectionSavesAndReopensProjectors)
{
    main->OpenProjector(nullptr, -1, ProjectorType::StudioProgram);
    main->OpenProjector(nullptr, -1, ProjectorType::Preview);

    std::string path = ProfileDir() + "/projectors.json";
    ASSERT_TRUE(main->Save(path.c_str()));
    VYNDataAutoRelease file = vyn_data_create_from_json_file(path.c_str());
    // Save stores one record per open projector in the collection file under saved_projectors.
    VYNDataArrayAutoRelease records = vyn_data_get_array(file, "saved_projectors");
    ASSERT_EQ(vyn_data_array_count(records), 2u);

    for (bool reopen : {false, true}) {
        SCOPED_TRACE(reopen);
        // SaveProjectors in the global configuration decides whether Load reopens the records;
        // with it off, Load leaves no projectors at all, including the two that were open before.
        config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "SaveProjectors", reopen);
        main->Load(path.c_str());
        ASSERT_EQ(main->Projectors().size(), reopen ? 2u : 0u);
        if (reopen) {
            EXPECT_EQ(main->Projectors()[0]->GetProjectorType(), ProjectorType::StudioProgram);
            EXPECT_EQ(main->Projectors()[0]->windowTitle(), QTStr("StudioProgramWindow"));
            EXPECT_EQ(main->Projectors()[1]->GetProjectorType(), ProjectorType::Preview);
        }
    }

    // Clearing the collection closes them.
    main->ClearSceneData();
    EXPECT_TRUE(main->Projectors().empty());
}

TEST_F(ProjectorTest, RenamedSourcesRetitleTheirProjectors)
{
    VYNSource camera = MakeColour("Camera", 64, 36, 0xFFFF0000);
    VYNSource other = MakeColour("Other", 64, 36, 0xFF00FF00);
    VYNProjector *cameraProjector = main->OpenProjector(camera, -1, ProjectorType::Source);
    VYNProjector *otherProjector = main->OpenProjector(other, -1, ProjectorType::Source);

    // RenameSources takes the source, the new name and the old name, and retitles only that
    // source's projectors.
    main->RenameSources(camera, "Camera B", "Camera");
    EXPECT_EQ(cameraProjector->windowTitle(), QTStr("SourceWindow") + " - Camera B");
    EXPECT_EQ(otherProjector->windowTitle(), QTStr("SourceWindow") + " - Other");
}

TEST_F(ProjectorTest, ScreenMenusListEveryScreenWithItsIndex)
{
    QMenu menu;
    // One entry per screen, each carrying its screen index in the monitor property and wired to
    // the given slot on main.
    main->AddProjectorMenuMonitors(&menu, main, SLOT(OpenPreviewProjector()));
    QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(menu.actions().size(), screens.size());

    QScreen *screen = screens[0];
    QRect geometry = screen->geometry();
    qreal ratio = screen->devicePixelRatio();
    // Expected text: the simplified screen name, or the translated Display key with 1 when it is
    // empty, then the size in device pixels (logical size times ratio, up to 6 significant digits)
    // and the top-left corner in logical coordinates.
    QString name = screen->name().simplified();
    if (name.isEmpty())
        name = QTStr("Display") + " 1";
    EXPECT_EQ(menu.actions()[0]->text(), QString("%1: %2x%3 @ %4,%5")
                                             .arg(name)
                                             .arg(QString::number(geometry.width() * ratio, 'g', 6))
                                             .arg(QString::number(geometry.height() * ratio, 'g', 6))
                                             .arg(geometry.left())
                                             .arg(geometry.top()));
    EXPECT_EQ(menu.actions()[0]->property("monitor").toInt(), 0);

    // Triggering an entry opens a full-screen projector on that screen; the
    // plain signature form connects the same way.
    menu.actions()[0]->trigger();
    ASSERT_EQ(main->Projectors().size(), 1u);
    EXPECT_EQ(main->Projectors()[0]->GetProjectorType(), ProjectorType::Preview);
    EXPECT_EQ(main->Projectors()[0]->GetMonitor(), 0);

    QMenu plain;
    // The SLOT macro puts a code digit before the signature and the plain string has none; both
    // have to connect.
    main->AddProjectorMenuMonitors(&plain, main, "OpenStudioProgramProjector()");
    plain.actions()[0]->trigger();
    ASSERT_EQ(main->Projectors().size(), 2u);
    EXPECT_EQ(main->Projectors()[1]->GetProjectorType(), ProjectorType::StudioProgram);

    // The View menu's multiview menu is refilled on demand.
    main->UpdateMultiviewProjectorMenu();
    EXPECT_EQ(main->ui->multiviewProjectorMenu->actions().size(), screens.size());
    // A second call still gives one entry per screen, so the menu is cleared before it is
    // refilled.
    main->UpdateMultiviewProjectorMenu();
    EXPECT_EQ(main->ui->multiviewProjectorMenu->actions().size(), screens.size());
    main->ui->multiviewProjectorMenu->actions()[0]->trigger();
    EXPECT_EQ(main->Projectors().back()->GetProjectorType(), ProjectorType::Multiview);
    EXPECT_EQ(main->Projectors().back()->GetMonitor(), 0);

    // The View menu's windowed multiview.
    main->ui->multiviewProjectorWindowed->trigger();
    EXPECT_EQ(main->Projectors().back()->GetProjectorType(), ProjectorType::Multiview);
    EXPECT_EQ(main->Projectors().back()->GetMonitor(), -1);
    EXPECT_EQ(main->Projectors().back()->windowTitle(), QTStr("MultiviewWindowed"));
}

TEST_F(ProjectorTest, ContextMenuOffersTheModeTheWindowCanChangeTo)
{
    VYNProjector *projector = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
    QStringList entries;
    // The menu runs modally: read it as it opens, then close it.
    auto readMenu = [&] {
        QTimer::singleShot(0, [&] {
            auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (popup) {
                entries = Texts(popup);
                popup->close();
            }
        });
        QTest::mouseClick(projector, Qt::RightButton, {}, QPoint(10, 10));
    };

    readMenu();
    // A windowed projector offers resize to content; on a monitor that entry is replaced by
    // Windowed.
    EXPECT_EQ(entries, QStringList({QTStr("Fullscreen"), QTStr("ResizeProjectorWindowToContent"),
                                    QTStr("Basic.MainMenu.View.AlwaysOnTop"), QTStr("Close")}));

    projector->SetMonitor(0);
    readMenu();
    EXPECT_EQ(entries, QStringList({QTStr("Fullscreen"), QTStr("Windowed"), QTStr("Basic.MainMenu.View.AlwaysOnTop"),
                                    QTStr("Close")}));
}

TEST_F(ProjectorTest, FullScreenAndBack)
{
    // A projector created full screen returns to the small window.
    VYNProjector *created = main->OpenProjector(nullptr, 0, ProjectorType::Preview);
    // A projector that began full screen has no earlier window geometry, so it gets the default
    // 480 by 270 size and the windowed title.
    OpenWindowed(created);
    EXPECT_EQ(created->GetMonitor(), -1);
    EXPECT_EQ(created->size(), QSize(480, 270));
    EXPECT_EQ(created->windowTitle(), QTStr("PreviewWindow"));

    // A window that went full screen from its menu comes back where it was.
    VYNProjector *window = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
    window->setGeometry(50, 60, 320, 180);
    QMenu menu;
    main->AddProjectorMenuMonitors(&menu, window, SLOT(OpenFullScreenProjector()));
    // Going full screen from the menu stores the window's geometry in windowedGeometry, and
    // OpenWindowed puts it back.
    menu.actions()[0]->trigger();
    EXPECT_EQ(window->GetMonitor(), 0);
    EXPECT_EQ(window->windowTitle(), QTStr("PreviewProjector"));
    EXPECT_EQ(WindowedGeometry(window), QRect(50, 60, 320, 180));
    OpenWindowed(window);
    EXPECT_EQ(window->geometry(), QRect(50, 60, 320, 180));
}

TEST_F(ProjectorTest, HiddenCursorOnlyOnFullScreenProjectorsOtherThanTheMultiview)
{
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "HideProjectorCursor", true);
    VYNProjector *full = main->OpenProjector(nullptr, 0, ProjectorType::Preview);
    VYNProjector *multiview = main->OpenProjector(nullptr, 0, ProjectorType::Multiview);
    VYNProjector *window = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
    // With HideProjectorCursor on, only the full-screen preview blanks its cursor; the multiview
    // and the windowed projector keep the arrow.
    EXPECT_EQ(full->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(multiview->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "HideProjectorCursor", false);
    // UpdateProjectorHideCursor applies the changed setting to projectors already open.
    main->UpdateProjectorHideCursor();
    EXPECT_EQ(full->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ProjectorTest, ResizeToContentDropsTheLetterbox)
{
    VYNSource wide = MakeColour("Wide", 1920, 1080, 0xFFFF0000);
    VYNProjector *projector = main->OpenProjector(wide, -1, ProjectorType::Source);
    projector->resize(1000, 1000);
    // The width stays and the height shrinks to the source's aspect: 1000 * 1080 / 1920 = 562.5,
    // giving 562.
    ResizeToContent(projector);
    EXPECT_EQ(projector->size(), QSize(1000, 562));

    // A source without video counts as 1 by 1.
    VYNSource empty = MakeColour("Empty", 0, 0, 0xFFFF0000);
    VYNProjector *square = main->OpenProjector(empty, -1, ProjectorType::Source);
    square->resize(300, 200);
    // With a 1 by 1 aspect the 300 by 200 window shrinks to its shorter side, 200 by 200.
    ResizeToContent(square);
    EXPECT_EQ(square->size(), QSize(200, 200));
}

TEST_F(ProjectorTest, DrawsTheSourceFittedAndCentred)
{
    VYNSource tall = MakeColour("Tall", 50, 100, 0xFFFF0000);
    VYNProjector *projector = main->OpenProjector(tall, -1, ProjectorType::Source);

    // 200 by 100 shows the 50 by 100 source as 50 by 100 in the middle.
    QImage image = Draw(200, 100, [&](uint32_t cx, uint32_t cy) { VYNProjector::VYNRender(projector, cx, cy); });
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(Pixel(image, 100, 50), QColor(255, 0, 0));
    EXPECT_EQ(Pixel(image, 76, 5), QColor(255, 0, 0));
    EXPECT_EQ(Pixel(image, 73, 50), QColor(0, 0, 255));
    EXPECT_EQ(Pixel(image, 126, 50), QColor(0, 0, 255));
}

TEST_F(ProjectorTest, PreviewProjectorShowsTheProgramOutside)
{
    // Outside studio mode a preview projector draws the program output.
    VYNSource program = MakeColour("Program", CanvasCX, CanvasCY, 0xFF00FF00);
    // The green source goes on output channel 0, and two frames are pumped so the program output
    // holds it before the draw.
    vyn_set_output_source(0, program);
    ASSERT_TRUE(vyn_video_pump_frames(2, vyn_test::kFrameWaitMs));

    VYNProjector *projector = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
    QImage image =
        Draw(CanvasCX, CanvasCY, [&](uint32_t cx, uint32_t cy) { VYNProjector::VYNRender(projector, cx, cy); });
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(Pixel(image, CanvasCX / 2, CanvasCY / 2), QColor(0, 255, 0));
    // A preview projector holds no source of its own.
    EXPECT_FALSE(projector->GetSource());
    vyn_set_output_source(0, nullptr);
}

TEST_F(ProjectorTest, PluginsOpenProjectorsByTypeName)
{
    VYNSource camera = MakeColour("Camera", 64, 36, 0xFFFF0000);
    VYNProjector *probe = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
    probe->setGeometry(40, 50, 320, 180);
    std::string geometry = probe->saveGeometry().toBase64().toStdString();
    main->ClearProjectors();

    // Type names match in any case, a null type opens a preview projector, the geometry string is
    // applied, and an unknown source name opens nothing, which leaves three projectors.
    vyn_frontend_open_projector("source", -1, geometry.c_str(), "Camera");
    vyn_frontend_open_projector("MULTIVIEW", 0, nullptr, nullptr);
    vyn_frontend_open_projector(nullptr, -1, nullptr, nullptr);
    vyn_frontend_open_projector("Source", -1, nullptr, "Nobody");

    const auto &open = main->Projectors();
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0]->GetProjectorType(), ProjectorType::Source);
    EXPECT_EQ(open[0]->GetSource().Get(), camera.Get());
    EXPECT_EQ(open[0]->geometry(), QRect(40, 50, 320, 180));
    EXPECT_EQ(open[1]->GetProjectorType(), ProjectorType::Multiview);
    EXPECT_EQ(open[1]->GetMonitor(), 0);
    EXPECT_EQ(open[2]->GetProjectorType(), ProjectorType::Preview);
}

TEST_F(ProjectorTest, TrayMenusOpenFullScreenProjectors)
{
    main->SystemTrayInit();
    QMenu *tray = main->GetSystemTrayIcon()->contextMenu();
    ASSERT_NE(tray, nullptr);

    struct Case {
        const char *title;
        ProjectorType type;
    } cases[] = {{"PreviewProjector", ProjectorType::Preview},
                 {"StudioProgramProjector", ProjectorType::StudioProgram}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        QMenu *submenu = nullptr;
        // Each submenu is found among the tray menu's actions by its translated title.
        for (QAction *action : tray->actions()) {
            if (action->menu() && action->text() == QTStr(c.title))
                submenu = action->menu();
        }
        ASSERT_NE(submenu, nullptr);
        ASSERT_EQ(submenu->actions().size(), QGuiApplication::screens().size());
        submenu->actions()[0]->trigger();
        ASSERT_FALSE(main->Projectors().empty());
        EXPECT_EQ(main->Projectors().back()->GetProjectorType(), c.type);
        EXPECT_EQ(main->Projectors().back()->GetMonitor(), 0);
    }
}

TEST_F(ProjectorTest, SourceAndSceneCommandsUseTheSelection)
{
    // Nothing current, nothing selected: nothing opens.
    main->OpenSourceWindow();
    main->OpenSceneWindow();
    EXPECT_TRUE(main->Projectors().empty());

    VYNSceneAutoRelease scene = vyn_scene_create("Stage");
    VYNSource camera = MakeColour("Camera", 64, 36, 0xFFFF0000);
    vyn_sceneitem_t *item = vyn_scene_add(scene, camera);
    // The scene list row keeps the scene in Qt::UserRole; once the row is current, that scene is
    // what the scene command projects.
    auto *row = new QListWidgetItem("Stage");
    row->setData(Qt::UserRole, QVariant::fromValue(VYNScene(scene.Get())));
    main->ui->scenes->addItem(row);
    main->ui->scenes->setCurrentItem(row);

    main->OpenSourceWindow();
    EXPECT_TRUE(main->Projectors().empty()) << "no item selected";

    vyn_sceneitem_select(item, true);
    // The source list shows the scene as the preview-scene event makes it.
    main->ui->sources->GetStm()->SceneChanged();
    main->OpenSourceWindow();
    main->OpenSceneWindow();
    ASSERT_EQ(main->Projectors().size(), 2u);
    EXPECT_EQ(main->Projectors()[0]->GetProjectorType(), ProjectorType::Source);
    EXPECT_EQ(main->Projectors()[0]->GetSource().Get(), camera.Get());
    EXPECT_EQ(main->Projectors()[1]->GetProjectorType(), ProjectorType::Scene);
    EXPECT_EQ(main->Projectors()[1]->GetSource().Get(), vyn_scene_get_source(scene));
    // The scene command opens its projector windowed, at monitor -1.
    EXPECT_EQ(main->Projectors()[1]->GetMonitor(), -1);
}
