/*
 * Builds and tears down the main window. The constructor installs the front-end callbacks table,
 * then sets up the form and adds the floating statistics dock. It also registers the types that
 * queued signals carry and wires up the timers, the rename and nudge shortcuts, the dock toggles
 * and the saved geometry. The destructor flushes posted events while the engine still exists,
 * deletes dialogs and widgets, and takes the preview's draw callback off under the graphics lock
 * before freeing the drawing buffers; only then does it write the exit state and drop the browser
 * support. The smaller methods keep the title bar, layout direction and preview size in step with
 * the configuration and the screen.
 */
#include "main-window/window_basic_main.hpp"
#include "properties/window_basic_filters.hpp"
#include "properties/window_basic_interaction.hpp"
#include "properties/window_basic_transform.hpp"
#include "properties/window_basic_properties.hpp"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

#include <browser-panel.hpp>

#include <util/config-file.h>

#include "autoconfig/window_autoconfig.hpp"
#include "canvas/screenshot_obj.hpp"
#include "canvas/window_basic_preview.hpp"
#include "main-window/vyn_studio_api.hpp"
#include "mixer/window_basic_adv_audio.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "outputs/window_basic_stats.hpp"
#include "outputs/window_basic_vcam_config.hpp"
#include "outputs/window_basic_status_bar.hpp"
#include "scene-editing/scene_tree.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/about_dialog.hpp"
#include "shell/output_file_names.hpp"
#include "shell/platform.hpp"
#include "shell/proxy_style.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/shortcut_filter.hpp"
#include "shell/vyn_app.hpp"
#include "shell/vyn_dock.hpp"

#include "ui_window_basic_main.h"

namespace
{
// Rounds half of an integer to the nearest integer, an exact half away from zero.
int HalfRounded(int value)
{
    // Dividing in floating point keeps the half for lround: 1281 gives 640.5 and then 641, and -7
    // gives -3.5 and then -4, where integer division would give 640 and -3.
    return (int)std::lround(value / 2.0);
}
} // namespace

// undo_s is built from ui, so this depends on ui being declared before undo_s in the class,
// because members are initialised in declaration order, not in the order of this list.
VYNBasic::VYNBasic(QWidget *parent) : VYNMainWindow(parent), ui(new Ui::VYNBasic), undo_s(ui)
{
    // Creates the native window now, so windowHandle() below returns a window whose screenChanged
    // can be connected and which the destructor can disconnect.
    setAttribute(Qt::WA_NativeWindow);
    setAcceptDrops(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &VYNBasic::on_customContextMenuRequested);

    api = InitializeAPIInterface(this);

    SetupUiQuietly(ui.get(), this);
    ui->previewDisabledWidget->setVisible(false);
    ui->contextContainer->setStyle(new VYNContextBarProxyStyle);
    ui->broadcastButton->setVisible(false);

    // Taken right after the form is set up and before the statistics dock or any other dock is
    // added, so it holds the form's own dock arrangement.
    startingDockLayout = saveState();

    statsDock = new VYNDock();
    statsDock->setObjectName("statsDock");
    statsDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
    statsDock->setWindowTitle(QTStr("Basic.Stats"));
    addDockWidget(Qt::BottomDockWidgetArea, statsDock);
    statsDock->setVisible(false);
    statsDock->setFloating(true);
    // RestoreGeometryAndCenterStats reads this size to centre the dock, so it has to be set before
    // that call.
    statsDock->resize(700, 200);

    // The buttons the toolbars create for their actions do not carry the actions' dynamic
    // properties, so this copies each one onto its button.
    copyActionsDynamicProperties();

    // Registering the types by name lets them travel through queued connections and invocations by
    // name.
    qRegisterMetaType<int64_t>("int64_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<VYNScene>("VYNScene");
    RegisterSceneListTypes();
    qRegisterMetaType<VYNSceneItem>("VYNSceneItem");
    qRegisterMetaType<VYNSource>("VYNSource");
    qRegisterMetaType<vyn_hotkey_id>("vyn_hotkey_id");
    qRegisterMetaType<SavedProjectorInfo *>("SavedProjectorInfo *");

    ui->scenes->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->sources->setAttribute(Qt::WA_MacShowFocusRect, false);

    ui->scenes->SetGridMode(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "gridMode"));
    ui->scenes->setItemDelegate(new SceneRenameDelegate(ui->scenes));

    windowPixelRatio = devicePixelRatioF();

    auto displayResize = [this]() { OnDisplayResized(); };
    // A move to another screen and a resize of the preview both recompute the preview's size and
    // the pixel ratio.
    connect(windowHandle(), &QWindow::screenChanged, this, displayResize);
    connect(ui->preview, &VYNQTDisplay::DisplayResized, this, displayResize);

    shortcutFilter = CreateShortcutFilter(this);
    installEventFilter(shortcutFilter);

    blog(LOG_INFO, "%s", ("Kelbo-VYN-Real-Time " + VYNApp::GetVersionString()).c_str());
    blog(LOG_INFO, "---------------------------------");

    UpdateTitleBar();

    connect(ui->scenes->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, &VYNBasic::SceneNameEdited);
    connect(ui->scenes, &SceneTree::scenesReordered, this, &VYNBasic::ScenesReordered);
    connect(App(), &VYNApp::StyleChanged, this, &VYNBasic::ResetProxyStyleSliders);
    // The Edit menu's entries hang on the selection, the clipboards and the
    // sources' filters, which change in many places: it is brought up to date
    // whenever it opens.
    connect(ui->menuBasic_MainMenu_Edit, &QMenu::aboutToShow, this, &VYNBasic::UpdateEditMenu);

    // The timer refreshes the status bar's CPU figure every 3000 ms. The destructor deletes the
    // timer before destroying this usage info.
    cpuUsageInfo = os_cpu_usage_info_start();
    cpuUsageTimer = new QTimer(this);
    connect(cpuUsageTimer.data(), &QTimer::timeout, ui->statusbar, &VYNBasicStatusBar::UpdateCPUUsage);
    cpuUsageTimer->start(3000);

    // Created and connected here, but not started.
    diskSpaceTimer = new QTimer(this);
    connect(diskSpaceTimer.data(), &QTimer::timeout, this, &VYNBasic::CheckDiskSpaceRemaining);
    connect(ui->broadcastButton, &QPushButton::clicked, this, &VYNBasic::BroadcastButtonClicked);

    renameScene = new QAction(ui->scenesDock);
    // With WidgetWithChildrenShortcut, each Return shortcut acts only while focus is inside its
    // own dock, so renaming a scene and renaming a source never compete for the key.
    renameScene->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(renameScene.data(), &QAction::triggered, this, &VYNBasic::EditSceneName);
    ui->scenesDock->addAction(renameScene);

    renameSource = new QAction(ui->sourcesDock);
    renameSource->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(renameSource.data(), &QAction::triggered, this, &VYNBasic::EditSceneItemName);
    ui->sourcesDock->addAction(renameSource);

    renameScene->setShortcut({Qt::Key_Return});
    renameSource->setShortcut({Qt::Key_Return});

    ui->actionRemoveSource->setShortcuts({Qt::Key_Backspace});
    ui->actionRemoveScene->setShortcuts({Qt::Key_Backspace});

    // Qt acts on these roles on macOS, where it moves the actions into the application menu.
    ui->actionCheckForUpdates->setMenuRole(QAction::AboutQtRole);
    ui->action_Settings->setMenuRole(QAction::PreferencesRole);
    ui->actionShowMacPermissions->setMenuRole(QAction::ApplicationSpecificRole);
    ui->actionE_xit->setMenuRole(QAction::QuitRole);

    // Each nudge action is a child of the preview and uses a WidgetShortcut, so the arrow keys
    // nudge only while the preview itself has focus, and the actions are destroyed with the
    // preview.
    auto addNudge = [this](const QKeySequence &key, void (VYNBasic::*slot)()) {
        auto *nudge = new QAction(ui->preview);
        nudge->setShortcut(key);
        nudge->setShortcutContext(Qt::WidgetShortcut);
        ui->preview->addAction(nudge);
        connect(nudge, &QAction::triggered, this, slot);
    };
    addNudge(Qt::Key_Up, &VYNBasic::NudgeUp);
    addNudge(Qt::Key_Down, &VYNBasic::NudgeDown);
    addNudge(Qt::Key_Left, &VYNBasic::NudgeLeft);
    addNudge(Qt::Key_Right, &VYNBasic::NudgeRight);
    addNudge(Qt::SHIFT | Qt::Key_Up, &VYNBasic::NudgeUpFar);
    addNudge(Qt::SHIFT | Qt::Key_Down, &VYNBasic::NudgeDownFar);
    addNudge(Qt::SHIFT | Qt::Key_Left, &VYNBasic::NudgeLeftFar);
    addNudge(Qt::SHIFT | Qt::Key_Right, &VYNBasic::NudgeRightFar);

    assignDockToggle(ui->scenesDock, ui->toggleScenes);
    assignDockToggle(ui->sourcesDock, ui->toggleSources);
    assignDockToggle(ui->mixerDock, ui->toggleMixer);
    assignDockToggle(ui->transitionsDock, ui->toggleTransitions);
    assignDockToggle(ui->controlsDock, ui->toggleControls);
    assignDockToggle(statsDock, ui->toggleStats);

    ui->actionMainUndo->setShortcut(Qt::CTRL | Qt::Key_Z);
    ui->actionMainRedo->setShortcuts({Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y});
    ui->actionMainUndo->setShortcutContext(Qt::ApplicationShortcut);
    ui->actionMainRedo->setShortcutContext(Qt::ApplicationShortcut);

    ui->toggleScenes->setChecked(false);
    ui->toggleSources->setChecked(false);
    ui->toggleMixer->setChecked(false);
    ui->toggleTransitions->setChecked(false);
    ui->toggleControls->setChecked(false);
    ui->toggleStats->setChecked(false);

    UpdateContextBar(false);

    // Comes after the form is set up and the statistics dock is sized, because it uses both sizes.
    RestoreGeometryAndCenterStats();

    ui->previewDisabledWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->previewDisabledWidget, &QWidget::customContextMenuRequested, this, &VYNBasic::PreviewDisabledMenu);
    connect(ui->enablePreviewButton, &QPushButton::clicked, this, &VYNBasic::TogglePreview);

    config_t *global = App()->GlobalConfigFile();
    showSafeAreas = config_get_bool(global, "BasicWindow", "ShowSafeAreas");
    showSpacingHelpers = config_get_bool(global, "BasicWindow", "SpacingHelpersEnabled");
}

VYNBasic::~VYNBasic()
{
    // The native window goes only in the widget's own destructor, once this
    // part of the window is gone.
    if (QWindow *window = windowHandle())
        window->disconnect(this);

    // Queued calls and deferred deletions still holding engine references
    // run before the engine goes.
    QCoreApplication::sendPostedEvents();
    // A plain sendPostedEvents does not deliver deferred deletions; they need this explicit call
    // with QEvent::DeferredDelete.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Each of these deleted objects is held by a QPointer, so one that is already gone reads as
    // null and deleting it does nothing.
    delete screenshotData;
    ClearProjectors();
    DeleteStudioWidgets();
    // The timer is deleted before the usage info is destroyed on the next line, so no timeout can
    // arrive in between.
    delete cpuUsageTimer;
    os_cpu_usage_info_destroy(cpuUsageInfo);
    outputHandler.reset();
    delete shortcutFilter;
    trayIcon.reset();
    delete interaction;
    delete properties;
    delete filtersDialog;
    delete transformDialog;
    delete advAudioDialog;
    delete aboutDialog;
    delete sceneProjectorMenu;
    delete perSceneTransitionMenu;

    // RenderMain receives this window as its data, so its callback comes off under the graphics
    // lock before the window's parts go. Without a display, no callback was added.
    if (vyn_display_t *display = ui->preview->GetDisplay()) {
        vyn_enter_graphics();
        vyn_display_remove_draw_callback(display, VYNBasic::RenderMain, this);
        vyn_leave_graphics();
    }

    // Once the callback is gone, no frame can still draw with the preview's vertex buffers.
    DestroyPrimitives();
    // Delivers events posted during the teardown above.
    QCoreApplication::sendPostedEvents();
    WriteExitState();

    DestroyPanelCookieManager();
    // cef is a program-wide pointer that is null without the module, so it is cleared after the
    // delete.
    delete cef;
    cef = nullptr;
    VYNBasicVCamConfig::DestroyView();
}

VYNBasic *VYNBasic::Get()
{
    // Null when the application has no main window or its main window is not a VYNBasic.
    return qobject_cast<VYNBasic *>(App()->GetMainWindow());
}

// Example with no saved geometry, a 1920x1080 primary screen and a 1280x720 window: the reference
// is (320, 180) and the offset is (640 - 350, 360 - 100) = (290, 260). The 700x200 dock therefore
// lands at (610, 440), centred on the screen.
void VYNBasic::RestoreGeometryAndCenterStats()
{
    QPoint reference;
    const char *geometry = config_get_string(App()->GlobalConfigFile(), "BasicWindow", "geometry");
    QScreen *primary = QGuiApplication::primaryScreen();
    if (geometry) {
        restoreGeometry(QByteArray::fromBase64(QByteArray(geometry)));
        // A saved geometry that no longer lies on a screen is replaced by one of the same size,
        // centred on the primary screen. normalGeometry means a maximised window is judged by its
        // restored size.
        if (!WindowPositionValid(normalGeometry()) && primary) {
            QRect screenGeometry = primary->geometry();
            setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screenGeometry));
        }
        reference = pos();
    } else if (primary) {
        QSize screenSize = primary->size();
        reference = QPoint(screenSize.width() / 2 - width() / 2, screenSize.height() / 2 - height() / 2);
    }

    QPoint offset(HalfRounded(width()) - HalfRounded(statsDock->width()),
                  HalfRounded(height()) - HalfRounded(statsDock->height()));
    statsDock->move(reference + offset);
}

void VYNBasic::OnDisplayResized()
{
    vyn_video_info ovi;
    // This fails while video is not set up; the preview then keeps its size, but the context bar
    // and the pixel ratio are still updated.
    if (vyn_get_video_info(&ovi))
        ResizePreview(ovi.base_width, ovi.base_height);

    UpdateContextBarVisibility();

    windowPixelRatio = devicePixelRatioF();
}

void VYNBasic::copyActionsDynamicProperties()
{
    // Only these three toolbars are covered, and actions that have no widget are skipped.
    for (QToolBar *toolbar : {ui->scenesToolbar, ui->sourcesToolbar, ui->mixerToolbar}) {
        for (QAction *action : toolbar->actions()) {
            QWidget *widget = toolbar->widgetForAction(action);
            if (!widget)
                continue;
            for (const QByteArray &name : action->dynamicPropertyNames())
                widget->setProperty(name, action->property(name));
        }
    }
}

void VYNBasic::UpdateTitleBar()
{
    // Example: in studio mode, portable, with profile Main and collection Show, the title reads
    // "Kelbo-VYN-Real-Time Studio <version> - Portable Mode - <label>: Main - <label>: Show". The
    // labels are the TitleBar.Profile and TitleBar.Scenes strings, and an unset name leaves
    // nothing after its colon.
    std::string name = "Kelbo-VYN-Real-Time ";
    if (IsPreviewProgramMode())
        name += "Studio ";
    name += VYNApp::GetVersionString();
    if (VYNApp::IsPortableMode())
        name += " - Portable Mode";

    config_t *global = App()->GlobalConfigFile();
    const char *profile = config_get_string(global, "Basic", "Profile");
    const char *sceneCollection = config_get_string(global, "Basic", "SceneCollection");

    name += " - ";
    name += Str("TitleBar.Profile");
    name += ": ";
    name += profile ? profile : "";
    name += " - ";
    name += Str("TitleBar.Scenes");
    name += ": ";
    name += sceneCollection ? sceneCollection : "";

    setWindowTitle(QString::fromUtf8(name.c_str()));
}

void VYNBasic::ResetUI()
{
    bool portrait = config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "StudioPortraitLayout");
    // Portrait stacks the preview layout's items from bottom to top; otherwise they run left to
    // right.
    ui->previewLayout->setDirection(portrait ? QBoxLayout::BottomToTop : QBoxLayout::LeftToRight);
    UpdatePreviewProgramIndicators();
}

int VYNBasic::GetTransitionDuration()
{
    // Reads the duration spin box, so the result is whatever the widget currently holds.
    return ui->transitionDuration->value();
}
