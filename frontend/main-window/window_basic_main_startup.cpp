// The main window's start-up: engine modules, the current scene collection
// and the end-of-loading event.

#include "main-window/window_basic_main.hpp"

#include <browser-panel.hpp>

#include <QStringList>
#include <QSignalBlocker>
#include <QSystemTrayIcon>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <cstdlib>
#include <string>

#include <util/config-file.h>
#include <graphics/graphics.h>
#include <graphics/math-defs.h>
#include <util/profiler.hpp>

#include "autoconfig/auth_base.hpp"
#include "outputs/window_basic_stats.hpp"
#include "scene-editing/source_tree.hpp"
#include "shell/command_line.hpp"
#include "shell/output_file_names.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/update_delegate.hpp"
#include "main-window/vyn_studio_api.hpp"
#include "shell/vyn_app.hpp"
#include "ui_window_basic_main.h"

namespace
{

void AddExtraModulePaths()
{
    const char *pluginsPath = getenv("VYN_PLUGINS_PATH");
    const char *pluginsDataPath = getenv("VYN_PLUGINS_DATA_PATH");
    if (pluginsPath && *pluginsPath && pluginsDataPath && *pluginsDataPath) {
        std::string data = std::string(pluginsDataPath) + "/%module%";
        vyn_add_module_path(pluginsPath, data.c_str());
    }

    char base[512];
    if (GetConfigPath(base, sizeof(base), "Kelbo/plugins/%module%.plugin") > 0) {
        std::string bin = std::string(base) + "/Contents/MacOS";
        std::string data = std::string(base) + "/Contents/Resources";
        vyn_add_module_path(bin.c_str(), data.c_str());
    }
}

} // namespace

void VYNBasic::ReportStartOptionsNotFound()
{
    QStringList messages;
    for (const auto &[option, name] : TakeStartOptionsNotFound()) {
        const char *flag = "--scene", *what = "scene", *key = "Basic.StatusBar.SceneNotFound";
        if (option == StartOption::Collection) {
            flag = "--collection";
            what = "scene collection";
            key = "Basic.StatusBar.CollectionNotFound";
        } else if (option == StartOption::Profile) {
            flag = "--profile";
            what = "profile";
            key = "Basic.StatusBar.ProfileNotFound";
        }
        blog(LOG_WARNING, "Command line option %s: no %s named '%s'", flag, what, name.c_str());
        messages << QTStr(key).arg(QString::fromStdString(name));
    }
    if (!messages.isEmpty())
        ShowStatusBarMessage(messages.join("; "));
}

void VYNBasic::VYNInit()
{
    ProfileScope("VYNBasic::VYNInit");

    char savePath[1024];
    if (!GetCollectionPath(savePath, sizeof(savePath)))
        throw "Failed to get scene collection json file path";

    if (!InitBasicConfig())
        throw "Failed to load basic.ini";
    if (!ResetAudio())
        throw "Failed to initialize audio";

    // A size the graphics device cannot make need not end the start: the
    // profile's default size is offered in its place.
    int videoResult = ResetVideo();
    if (videoResult == VYN_VIDEO_INVALID_PARAM && OfferDefaultVideoSize())
        videoResult = ResetVideo();

    switch (videoResult) {
    case VYN_VIDEO_SUCCESS:
        break;
    case VYN_VIDEO_NOT_SUPPORTED:
        throw "Failed to initialize video:\n\nRequired graphics API functionality not found.  Your GPU may not be "
              "supported.";
    case VYN_VIDEO_INVALID_PARAM:
        throw "Failed to initialize video:  Invalid parameters";
    case VYN_VIDEO_MODULE_NOT_FOUND:
        throw "Failed to initialize video:  Graphics module not found";
    default:
        throw "Failed to initialize video.  Your GPU may not be supported, or your graphics drivers may need to be "
              "updated.";
    }

    if (vyn_audio_monitoring_available()) {
        const char *deviceName = config_get_string(Config(), "Audio", "MonitoringDeviceName");
        const char *deviceId = config_get_string(Config(), "Audio", "MonitoringDeviceId");
        vyn_set_audio_monitoring_device(deviceName, deviceId);
        blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", deviceName, deviceId);
    }

    InitVYNCallbacks();
    InitHotkeys();

    AddExtraModulePaths();

    struct vyn_module_failure_info mfi = {};
    blog(LOG_INFO, "---------------------------------");
    vyn_load_all_modules2(&mfi);
    blog(LOG_INFO, "---------------------------------");
    vyn_log_loaded_modules();
    blog(LOG_INFO, "---------------------------------");
    vyn_post_load_modules();

    // The browser module hands out its support object when it is there.
    cef = nullptr;
    if (vyn_module_t *browser = vyn_get_module("vyn-browser")) {
        auto create = reinterpret_cast<vyn_browser_create_qcef_t>(
            os_dlsym(vyn_get_module_lib(browser), "vyn_browser_create_qcef"));
        if (create)
            cef = create();
    }

    VYNDataAutoRelease privateData = vyn_get_private_data();
    vcamEnabled = vyn_data_get_bool(privateData, "vcamEnabled");
    if (vcamEnabled)
        AddVCamButton();

    InitBasicConfigDefaults2();

    // A profile may name a simple-mode encoder this machine does not offer;
    // it falls back to x264 before the outputs are built from it.
    CheckForSimpleModeX264Fallback();

    blog(LOG_INFO, "==== Startup complete ===============================================");

    // The service comes first, as at a profile switch: the outputs take the
    // encoders its codecs allow.
    if (!InitService())
        throw "Failed to initialize service";

    // Outputs that cannot be built from the profile need not end the start:
    // the program runs with them off, says so once the window is up, and
    // Settings can mend them.
    bool outputsBuilt = BuildOutputs();
    CreateHotkeys();

    config_t *global = App()->GlobalConfigFile();
    sceneDuplicationMode = config_get_bool(global, "BasicWindow", "SceneDuplicationMode");
    swapScenesMode = config_get_bool(global, "BasicWindow", "SwapScenesMode");
    editPropertiesMode = config_get_bool(global, "BasicWindow", "EditPropertiesMode");

    if (opt_studio_mode) {
        SetPreviewProgramMode(true);
        opt_studio_mode = false;
    } else {
        SetPreviewProgramMode(config_get_bool(global, "BasicWindow", "PreviewProgramMode"));
    }

    if (config_has_user_value(global, "BasicWindow", "ShowListboxToolbars"))
        ui->toggleListboxToolbars->setChecked(config_get_bool(global, "BasicWindow", "ShowListboxToolbars"));
    if (config_has_user_value(global, "BasicWindow", "ShowStatusBar"))
        ui->toggleStatusBar->setChecked(config_get_bool(global, "BasicWindow", "ShowStatusBar"));
    ui->toggleSourceIcons->setChecked(config_get_bool(global, "BasicWindow", "ShowSourceIcons"));
    bool contextBar = config_get_bool(global, "BasicWindow", "ShowContextToolbars");
    ui->toggleContextBar->setChecked(contextBar);
    ui->contextContainer->setVisible(contextBar);
    if (contextBar)
        UpdateContextBar(true);

    UpdateEditMenu();

    // The theme's icons reach the window with its polish: the source list's
    // rows are built with them, and showing the window changes no row.
    ensurePolished();

    {
        ProfileScope("VYNBasic::Load");
        disableSaving--;
        Load(savePath);
        disableSaving++;
    }
    // Without a collection file no load consumed them: they act now, and
    // never at a later collection switch. The default collection holds no
    // scene the option could have named but its own.
    if (!opt_starting_scene.empty()) {
        VYNSourceAutoRelease named = vyn_get_source_by_name(opt_starting_scene.c_str());
        if (!named)
            NoteStartOptionNotFound(StartOption::Scene, opt_starting_scene);
    }
    ActOnStartOptions();
    ReportStartOptionsNotFound();

    config_t *globalConfig = global;
    TimedCheckForUpdates();

    previewDisplayOn = config_get_bool(globalConfig, "BasicWindow", "PreviewEnabled");
    if (!previewDisplayOn && !IsPreviewProgramMode())
        QMetaObject::invokeMethod(this, "EnablePreviewDisplay", Qt::QueuedConnection, Q_ARG(bool, previewDisplayOn));

    RefreshSceneCollections();
    RefreshProfiles();

    // From here on saving and front-end events are live.
    collectionLoaded = true;
    disableSaving--;

    // The preview's shapes wait for the graphics context, which the first
    // frame holds while the driver sets up its targets and shaders: taken
    // here, after the collection has loaded, that frame is long over, and
    // nothing draws the preview before its display is connected.
    InitPrimitives();
    ConnectPreviewDisplay();

    // With the tray enabled the window may start hidden in it.
    bool hideWindowOnStart = false;
    if (config_get_bool(globalConfig, "BasicWindow", "SysTrayEnabled") && QSystemTrayIcon::isSystemTrayAvailable())
        hideWindowOnStart = opt_minimize_tray || config_get_bool(globalConfig, "BasicWindow", "SysTrayWhenStarted");

    if (config_get_bool(globalConfig, "BasicWindow", "AlwaysOnTop") || opt_always_on_top) {
        SetAlwaysOnTop(this, true);
        ui->actionAlwaysOnTop->setChecked(true);
    }

    if (!hideWindowOnStart)
        show();

    statsDock->setWidget(new VYNBasicStats(statsDock, false));

    if (cef) {
        QAction *action = new QAction(QTStr("Basic.MainMenu.Docks.CustomBrowserDocks"), this);
        ui->menuDocks->insertAction(ui->toggleScenes, action);
        connect(action, &QAction::triggered, this, &VYNBasic::ManageExtraBrowserDocks);
        ui->menuDocks->insertSeparator(ui->toggleScenes);
        LoadExtraBrowserDocks();
    }

    const char *dockState = config_get_string(globalConfig, "BasicWindow", "DockState");
    if (!dockState || !restoreState(QByteArray::fromBase64(QByteArray(dockState))))
        on_resetDocks_triggered(true);

    if (config_get_bool(globalConfig, "General", "Pre23Defaults") &&
        !config_get_bool(globalConfig, "General", "ResetDockLock23")) {
        config_set_bool(globalConfig, "General", "ResetDockLock23", true);
        config_remove_value(globalConfig, "BasicWindow", "DocksLocked");
        config_save_safe(globalConfig, "tmp", nullptr);
    }

    bool docksLocked = config_get_bool(globalConfig, "BasicWindow", "DocksLocked");
    on_lockDocks_toggled(docksLocked);
    {
        QSignalBlocker blocker(ui->lockDocks);
        ui->lockDocks->setChecked(docksLocked);
    }

    SystemTray(true);

    TaskbarOverlayInit();
    disableColorSpaceConversion(this);

    if (!config_get_bool(globalConfig, "General", "FirstRun")) {
        config_set_bool(globalConfig, "General", "FirstRun", true);
        config_save_safe(globalConfig, "tmp", nullptr);
    }

    ToggleMixerLayout(config_get_bool(globalConfig, "BasicWindow", "VerticalVolControl"));

    if (config_get_bool(Config(), "General", "OpenStatsOnStartup"))
        on_stats_triggered();

    VYNBasicStats::InitializeValues();

    ui->viewMenu->addSeparator();
    AddProjectorMenuMonitors(ui->multiviewProjectorMenu, this, SLOT(OpenMultiviewProjector()));
    connect(ui->viewMenu->menuAction(), &QAction::hovered, this, &VYNBasic::UpdateMultiviewProjectorMenu);

    ui->sources->UpdateIcons();

    for (QAction **action : {&ui->actionUploadLastCrashLog, &ui->actionShowCrashLogs, &ui->actionRepair,
                             &ui->actionCheckForUpdates, &ui->actionFullscreenInterface}) {
        delete *action;
        *action = nullptr;
    }
    delete ui->menuCrashLogs;
    ui->menuCrashLogs = nullptr;

    UpdatePreviewProgramIndicators();

    OnFirstLoad();

    activateWindow();

    if (mfi.count > 0) {
        QString failed;
        for (size_t i = 0; i < mfi.count; i++)
            failed += QString::fromUtf8(mfi.failed_modules[i]) + "\n";
        VYNMessageBox::warning(this, QTStr("PluginsFailedToLoad.Title"), QTStr("PluginsFailedToLoad.Text").arg(failed));
    }

    if (!outputsBuilt)
        ReportOutputsFailure();

    vyn_module_failure_info_free(&mfi);
}

namespace
{

gs_vertbuffer_t *SaveLine(std::initializer_list<std::pair<float, float>> points)
{
    gs_render_start(true);
    for (const auto &[x, y] : points)
        gs_vertex2f(x, y);
    return gs_render_save();
}

} // namespace

void VYNBasic::InitPrimitives()
{
    ProfileScope("VYNBasic::InitPrimitives");

    vyn_enter_graphics();

    box = SaveLine({{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}});
    boxLeft = SaveLine({{0.0f, 0.0f}, {0.0f, 1.0f}});
    boxTop = SaveLine({{0.0f, 0.0f}, {1.0f, 0.0f}});
    boxRight = SaveLine({{1.0f, 0.0f}, {1.0f, 1.0f}});
    boxBottom = SaveLine({{0.0f, 1.0f}, {1.0f, 1.0f}});

    gs_render_start(true);
    for (int i = 0; i <= 360; i += 360 / 20) {
        float pos = RAD(float(i));
        gs_vertex2f(cosf(pos), sinf(pos));
    }
    circle = gs_render_save();

    // The safe-area guides are recorded in a nested graphics context.
    vyn_enter_graphics();
    actionSafeMargin =
        SaveLine({{0.035f, 0.035f}, {0.035f, 0.965f}, {0.965f, 0.965f}, {0.965f, 0.035f}, {0.035f, 0.035f}});
    graphicsSafeMargin = SaveLine({{0.05f, 0.05f}, {0.05f, 0.95f}, {0.95f, 0.95f}, {0.95f, 0.05f}, {0.05f, 0.05f}});
    fourByThreeSafeMargin =
        SaveLine({{0.1625f, 0.05f}, {0.8375f, 0.05f}, {0.8375f, 0.95f}, {0.1625f, 0.95f}, {0.1625f, 0.05f}});
    leftLine = SaveLine({{0.0f, 0.5f}, {0.1f, 0.5f}});
    topLine = SaveLine({{0.5f, 0.0f}, {0.5f, 0.1f}});
    rightLine = SaveLine({{1.0f, 0.5f}, {0.9f, 0.5f}});
    vyn_leave_graphics();

    vyn_leave_graphics();
}

void VYNBasic::DestroyPrimitives()
{
    if (!box)
        return;

    vyn_enter_graphics();
    for (gs_vertbuffer_t **buffer : {&box, &boxLeft, &boxTop, &boxRight, &boxBottom, &circle, &actionSafeMargin,
                                     &graphicsSafeMargin, &fourByThreeSafeMargin, &leftLine, &topLine, &rightLine}) {
        gs_vertexbuffer_destroy(*buffer);
        *buffer = nullptr;
    }
    vyn_leave_graphics();
}

void VYNBasic::TimedCheckForUpdates()
{
    if (VYNApp::IsUpdaterDisabled())
        return;
    if (!config_get_bool(App()->GlobalConfigFile(), "General", "EnableAutoUpdates"))
        return;
    init_mac_updater(config_get_bool(App()->GlobalConfigFile(), "General", "UpdateToUndeployed"));
}

VYNSource VYNBasic::GetProgramSource()
{
    return VYNSource::Adopt(vyn_weak_source_get_source(programScene));
}

void VYNBasic::OnFirstLoad()
{
    if (api)
        api->on_event(VYN_FE_FINISHED_LOADING);

    // Without browser support no news is fetched.
    if (cef)
        StartWhatsNewFetch();

    Auth::Load();

    if (config_get_bool(App()->GlobalConfigFile(), "LogViewer", "ShowLogStartup"))
        on_actionViewCurrentLog_triggered();
}
