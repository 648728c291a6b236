// The application object, the global configuration and the program's entry.

#include "vyn_app.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QFontDatabase>
#include <QMessageBox>
#include <QProcess>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <functional>
#include <curl/curl.h>
#include <pthread.h>
#include <unistd.h>

#include <gl/main_queue.h>
#include <vyn.h>
#include <vyn.hpp>
#include <util/platform.h>
#include <util/profiler.hpp>

#include "main-window/window_basic_main.hpp"
#include "mixer/adv_audio_control.hpp"
#include "mixer/volume_control.hpp"
#include "shell/accessible_rows.hpp"
#include "shell/bounded_file.hpp"
#include "shell/command_line.hpp"
#include "shell/double_slider.hpp"
#include "shell/log_file.hpp"
#include "shell/platform.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/settings_migrations.hpp"
#include "shell/window_permissions.hpp"

namespace
{

constexpr uint32_t MakeVersion(uint32_t major, uint32_t minor, uint32_t patch)
{
    return (major << 24) | (minor << 16) | patch;
}

const char *const DesktopFileName = "com.kelbo.vyn-real-time";

bool MakeUserDirectory(const char *name, const char *formFailure)
{
    char path[512];
    if (os_get_config_path(path, sizeof(path), name) <= 0)
        throw formFailure;

    if (os_mkdirs(path) == MKDIR_ERROR) {
        static char message[600];
        snprintf(message, sizeof(message), "Failed to create directory %s", path);
        VYNErrorBox(nullptr, "%s", message);
        throw static_cast<const char *>(message);
    }
    return true;
}

// Calls match for every entry of the per-user pattern until it returns true.
bool FindUserFile(const char *relativePattern, const std::function<bool(const os_globent &)> &match)
{
    char path[512];
    if (os_get_config_path(path, sizeof(path), relativePattern) <= 0)
        return false;

    os_glob_t *glob;
    if (os_glob(path, 0, &glob) != 0)
        return false;

    bool found = false;
    for (size_t i = 0; i < glob->gl_pathc && !found; i++)
        found = match(glob->gl_pathv[i]);
    os_globfree(glob);
    return found;
}

// Saves killed before they finished leave their temporary files, and the
// backups they were putting in place, beside the global configuration, the
// profiles' files and the scene collections. Only the safe writer's own
// names go, and only those of processes no longer running and untouched
// for an hour: another instance may be saving right now.
void RemoveStaleSaveFiles()
{
    static const char *const folders[] = {"Kelbo", "Kelbo/basic/scenes"};
    char path[512];
    for (const char *folder : folders) {
        if (os_get_config_path(path, sizeof(path), folder) > 0)
            os_remove_stale_temps_in(path, "tmp", "bak");
    }
    FindUserFile("Kelbo/basic/profiles/*", [](const os_globent &entry) {
        if (entry.directory)
            os_remove_stale_temps_in(entry.path, "tmp", "bak");
        return false;
    });
}

// What follows the last separator, "\\" counting as "/".
std::string LastPathComponent(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path.substr(path.rfind('/') + 1);
}

// Finds the scene collection whose "name" matches, ignoring ASCII case.
bool FindSceneCollection(const std::string &wanted, std::string &fileName)
{
    return FindUserFile("Kelbo/basic/scenes/*.json", [&](const os_globent &entry) {
        if (entry.directory)
            return false;

        // Each collection is read whole: one past the limit of a collection
        // is passed over (its backup with it).
        if (!FileWithinLimit(entry.path, kMaxCollectionFileBytes, "Scene collection file") ||
            !FileWithinLimit(std::string(entry.path) + ".bak", kMaxCollectionFileBytes, "Scene collection file"))
            return false;
        VYNDataAutoRelease data = vyn_data_create_from_json_file_safe(entry.path, "bak");
        if (astrcmpi(vyn_data_get_string(data, "name"), wanted.c_str()) != 0)
            return false;

        fileName = LastPathComponent(std::string(entry.path, strlen(entry.path) - 5));
        return true;
    });
}

// Finds the profile whose [General] Name matches, ignoring ASCII case.
bool FindProfile(const std::string &wanted, std::string &folderName)
{
    return FindUserFile("Kelbo/basic/profiles/*", [&](const os_globent &entry) {
        if (!entry.directory)
            return false;

        ConfigFile config;
        std::string basicIni = std::string(entry.path) + "/basic.ini";
        if (config.Open(basicIni.c_str(), CONFIG_OPEN_EXISTING) != CONFIG_SUCCESS)
            return false;
        if (astrcmpi(config_get_string(config, "General", "Name"), wanted.c_str()) != 0)
            return false;

        folderName = LastPathComponent(entry.path);
        return true;
    });
}

} // namespace

VYNApp::VYNApp(int &argc, char **argv, profiler_name_store_t *store)
    : QApplication(argc, argv), profilerNameStore(store)
{
    if (!setlocale(LC_NUMERIC, "C"))
        blog(LOG_WARNING, "Failed to set LC_NUMERIC to C locale");

    sleepInhibitor = os_inhibit_sleep_create("VYN Video/audio");
    setDesktopFileName(DesktopFileName);

    // Work the graphics module hands to the main thread (swap-chain resizes)
    // runs in this event loop.
    vyn_main_queue_set_wakeup(
        [](void *param) {
            QMetaObject::invokeMethod(
                static_cast<VYNApp *>(param), [] { vyn_main_queue_run(); }, Qt::QueuedConnection);
        },
        this);
}

VYNApp::~VYNApp()
{
    bool vsyncDisabled = globalConfig && config_get_bool(globalConfig, "Video", "DisableOSXVSync");
    bool resetVSync = globalConfig && config_get_bool(globalConfig, "Video", "ResetOSXVSyncOnExit");
    if (vsyncDisabled && resetVSync)
        EnableOSXVSync(true);

    os_inhibit_sleep_set_active(sleepInhibitor, false);
    os_inhibit_sleep_destroy(sleepInhibitor);

    vyn_main_queue_set_wakeup(nullptr, nullptr);

    if (engineStarted)
        vyn_shutdown();
}

bool VYNApp::InitGlobalConfigDefaults()
{
    config_t *c = globalConfig;
    config_set_default_string(c, "General", "Language", "en-US");
    config_set_default_uint(c, "General", "MaxLogs", DefaultMaxLogs);
    config_set_default_int(c, "General", "InfoIncrement", -1);
    config_set_default_string(c, "General", "ProcessPriority", "Normal");
    config_set_default_bool(c, "General", "EnableAutoUpdates", false);
    config_set_default_bool(c, "General", "ConfirmOnExit", true);
    config_set_default_string(c, "Video", "Renderer", "OpenGL");

    static const std::pair<const char *, bool> basicWindowFlags[] = {
        {"PreviewEnabled", true}, {"PreviewProgramMode", false}, {"SceneDuplicationMode", true},
        {"SwapScenesMode", true}, {"SnappingEnabled", true},     {"ScreenSnapping", true},
        {"SourceSnapping", true}, {"CenterSnapping", false},
    };
    for (const auto &[key, value] : basicWindowFlags)
        config_set_default_bool(c, "BasicWindow", key, value);

    config_set_default_double(c, "BasicWindow", "SnapDistance", 10.0);

    static const std::pair<const char *, bool> moreBasicWindowFlags[] = {
        {"SpacingHelpersEnabled", true}, {"RecordWhenStreaming", false}, {"KeepRecordingWhenStreamStops", false},
        {"SysTrayEnabled", true},        {"SysTrayWhenStarted", false},  {"SaveProjectors", false},
        {"ShowTransitions", true},       {"ShowListboxToolbars", true},  {"ShowStatusBar", true},
        {"ShowSourceIcons", true},       {"ShowContextToolbars", true},  {"StudioModeLabels", true},
    };
    for (const auto &[key, value] : moreBasicWindowFlags)
        config_set_default_bool(c, "BasicWindow", key, value);

    config_set_default_string(c, "General", "HotkeyFocusType", "NeverDisableHotkeys");
    config_set_default_bool(c, "BasicWindow", "VerticalVolControl", false);
    config_set_default_bool(c, "BasicWindow", "MultiviewMouseSwitch", true);
    config_set_default_bool(c, "BasicWindow", "MultiviewDrawNames", true);
    config_set_default_bool(c, "BasicWindow", "MultiviewDrawAreas", true);
    config_set_default_bool(c, "General", "BrowserHWAccel", true);
    config_set_default_bool(c, "Video", "DisableOSXVSync", true);
    config_set_default_bool(c, "Video", "ResetOSXVSyncOnExit", true);
    config_set_default_bool(c, "BasicWindow", "MediaControlsCountdownTimer", true);
    return true;
}

bool VYNApp::UpdatePre22MultiviewLayout(const char *layout)
{
    static const char *const layouts[] = {"horizontaltop", "horizontalbottom", "verticalleft", "verticalright"};
    if (!layout)
        return false;

    for (int i = 0; i < 4; i++) {
        if (astrcmpi(layout, layouts[i]) == 0) {
            config_set_int(globalConfig, "BasicWindow", "MultiviewLayout", i);
            return true;
        }
    }
    return false;
}

bool VYNApp::InitGlobalConfig()
{
    char path[512];
    bool changed = false;

    if (os_get_config_path(path, sizeof(path), "Kelbo/global.ini") <= 0)
        return false;

    int errorcode = globalConfig.Open(path, CONFIG_OPEN_ALWAYS);
    if (errorcode != CONFIG_SUCCESS) {
        VYNErrorBox(nullptr, "Failed to open global.ini: %s", config_open_error());
        return false;
    }

    if (!opt_starting_collection.empty()) {
        std::string fileName;
        if (FindSceneCollection(opt_starting_collection, fileName)) {
            config_set_string(globalConfig, "Basic", "SceneCollection", opt_starting_collection.c_str());
            config_set_string(globalConfig, "Basic", "SceneCollectionFile", fileName.c_str());
            changed = true;
        } else {
            NoteStartOptionNotFound(StartOption::Collection, opt_starting_collection);
        }
    }

    if (!opt_starting_profile.empty()) {
        std::string folderName;
        if (FindProfile(opt_starting_profile, folderName)) {
            config_set_string(globalConfig, "Basic", "Profile", opt_starting_profile.c_str());
            config_set_string(globalConfig, "Basic", "ProfileDir", folderName.c_str());
            changed = true;
        } else {
            NoteStartOptionNotFound(StartOption::Profile, opt_starting_profile);
        }
    }

    uint32_t lastVersion = config_get_int(globalConfig, "General", "LastVersion");
    static const std::pair<const char *, uint32_t> preDefaults[] = {
        {"Pre19Defaults", MakeVersion(19, 0, 0)},
        {"Pre21Defaults", MakeVersion(21, 0, 0)},
        {"Pre23Defaults", MakeVersion(23, 0, 0)},
        {"Pre24.1Defaults", MakeVersion(24, 1, 0)},
    };
    for (const auto &[key, version] : preDefaults) {
        if (!config_has_user_value(globalConfig, "General", key)) {
            config_set_bool(globalConfig, "General", key, lastVersion && lastVersion < version);
            changed = true;
        }
    }

    if (config_has_user_value(globalConfig, "BasicWindow", "MultiviewLayout")) {
        const char *layout = config_get_string(globalConfig, "BasicWindow", "MultiviewLayout");
        changed |= UpdatePre22MultiviewLayout(layout);
    }

    if (lastVersion && lastVersion < MakeVersion(24, 0, 0)) {
        if (config_get_bool(globalConfig, "General", "DisableHotkeysInFocus"))
            config_set_string(globalConfig, "General", "HotkeyFocusType", "DisableHotkeysInFocus");
        changed = true;
    }

    if (changed)
        globalConfig.SaveSafe("tmp");

    return InitGlobalConfigDefaults();
}

void VYNApp::MoveOldSingleProfileLayout()
{
    char path[512];
    if (os_get_config_path(path, sizeof(path), "Kelbo/basic") <= 0 || !os_file_exists(path))
        return;

    const std::string untitled = Str("Untitled");
    const std::string basic = path;

    if (!os_file_exists((basic + "/profiles").c_str())) {
        std::string profile = basic + "/profiles/" + untitled;
        if (os_mkdir((basic + "/profiles").c_str()) != MKDIR_ERROR && os_mkdir(profile.c_str()) != MKDIR_ERROR) {
            os_glob_t *glob;
            if (os_glob((basic + "/*.*").c_str(), 0, &glob) == 0) {
                for (size_t i = 0; i < glob->gl_pathc; i++) {
                    const char *file = glob->gl_pathv[i].path;
                    const char *name = strrchr(file, '/') + 1;
                    if (glob->gl_pathv[i].directory || astrcmpi(name, "scenes.json") == 0)
                        continue;
                    os_rename(file, (profile + "/" + name).c_str());
                }
                os_globfree(glob);
            }
        }
    }

    if (!os_file_exists((basic + "/scenes").c_str())) {
        if (os_mkdir((basic + "/scenes").c_str()) != MKDIR_ERROR)
            os_rename((basic + "/scenes.json").c_str(), (basic + "/scenes/" + untitled + ".json").c_str());
    }
}

void VYNApp::AppInit()
{
    ProfileScope("VYNApp::AppInit");

    static const char *const userFolders[] = {"Kelbo/basic", "Kelbo/logs", "Kelbo/profiler_data", "Kelbo/updates",
                                              "Kelbo/plugin_config"};
    for (const char *folder : userFolders)
        MakeUserDirectory(folder, "Failed to create required user directories");

    if (!InitGlobalConfig())
        throw "Failed to initialize global config";
    if (!InitLocale())
        throw "Failed to load locale";
    if (!InitTheme())
        throw "Failed to load theme";

    const char *untitled = Str("Untitled");
    config_set_default_string(globalConfig, "Basic", "Profile", untitled);
    config_set_default_string(globalConfig, "Basic", "ProfileDir", untitled);
    config_set_default_string(globalConfig, "Basic", "SceneCollection", untitled);
    config_set_default_string(globalConfig, "Basic", "SceneCollectionFile", untitled);
    config_set_default_bool(globalConfig, "Basic", "ConfigOnNewProfile", true);

    if (!config_has_user_value(globalConfig, "Basic", "Profile")) {
        config_set_string(globalConfig, "Basic", "Profile", untitled);
        config_set_string(globalConfig, "Basic", "ProfileDir", untitled);
    }
    if (!config_has_user_value(globalConfig, "Basic", "SceneCollection")) {
        config_set_string(globalConfig, "Basic", "SceneCollection", untitled);
        config_set_string(globalConfig, "Basic", "SceneCollectionFile", untitled);
    }

    if (config_get_bool(globalConfig, "Video", "DisableOSXVSync"))
        EnableOSXVSync(false);

    SetHotkeyFocusFlags();
    MoveOldSingleProfileLayout();

    MakeUserDirectory("Kelbo/basic/profiles", "Failed to create profile directories");
    MakeUserDirectory("Kelbo/basic/scenes", "Failed to create profile directories");
    RemoveStaleSaveFiles();
}

void VYNApp::SetHotkeyFocusFlags()
{
    enableHotkeysInFocus = true;
    enableHotkeysOutOfFocus = true;

    const char *hotkeyFocusType = config_get_string(globalConfig, "General", "HotkeyFocusType");
    if (astrcmpi(hotkeyFocusType, "DisableHotkeysInFocus") == 0)
        enableHotkeysInFocus = false;
    else if (astrcmpi(hotkeyFocusType, "DisableHotkeysOutOfFocus") == 0)
        enableHotkeysOutOfFocus = false;
}

void VYNApp::ApplyBackgroundPress(Qt::ApplicationState state)
{
    vyn_hotkey_enable_background_press(state == Qt::ApplicationActive ? enableHotkeysInFocus : enableHotkeysOutOfFocus);
}

void VYNApp::UpdateHotkeyFocusSetting(bool resetState)
{
    SetHotkeyFocusFlags();
    if (resetState)
        ApplyBackgroundPress(applicationState());
}

void VYNApp::DisableHotkeys()
{
    enableHotkeysInFocus = false;
    enableHotkeysOutOfFocus = false;
    ApplyBackgroundPress(applicationState());
}

void VYNApp::IncrementSleepInhibition()
{
    if (!sleepInhibitor)
        return;
    if (sleepInhibitRefs++ == 0)
        os_inhibit_sleep_set_active(sleepInhibitor, true);
}

void VYNApp::DecrementSleepInhibition()
{
    if (!sleepInhibitor || sleepInhibitRefs == 0)
        return;
    if (--sleepInhibitRefs == 0)
        os_inhibit_sleep_set_active(sleepInhibitor, false);
}

const char *VYNApp::GetRenderModule() const
{
    const char *renderer = config_get_string(globalConfig, "Video", "Renderer");
    return astrcmpi(renderer, "Direct3D 11") == 0 ? "" : "libvyn-opengl.1.dylib";
}

std::string VYNApp::GetVersionString()
{
    return std::string(VYN_VERSION) + " (" + "mac)";
}

bool VYNApp::IsPortableMode()
{
    return portable_mode;
}

bool VYNApp::IsUpdaterDisabled()
{
    return opt_disable_updater;
}

bool VYNApp::IsMissingFilesCheckDisabled()
{
    return opt_disable_missing_files_check;
}

const char *VYNApp::InputAudioSource() const
{
    return "coreaudio_input_capture";
}

const char *VYNApp::OutputAudioSource() const
{
    return "coreaudio_output_capture";
}

std::string VYNApp::GetCurrentLog()
{
    return currentLogFile;
}

std::string VYNApp::GetLastLog()
{
    return lastLogFile;
}

std::string VYNApp::GetLastCrashLog()
{
    return lastCrashLogFile;
}

void VYNApp::Exec(VoidFunc func)
{
    func();
}

bool VYNApp::notify(QObject *receiver, QEvent *e)
{
    if (e->type() == QEvent::Show && receiver->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(receiver);
        if (widget->isWindow() && mainWindow) {
            QWindow *window = widget->windowHandle();
            Qt::WindowType type = widget->windowType();
            if (window && (type == Qt::Window || type == Qt::Dialog || type == Qt::Tool))
                mainWindow->SetDisplayAffinity(window);
        }
    }
    return QApplication::notify(receiver, e);
}

void ui_task_handler(void (*task)(void *param), void *param, bool wait)
{
    auto doTask = [=]() { task(param); };
    Qt::ConnectionType type = Qt::AutoConnection;
    if (wait)
        type = QThread::currentThread() == App()->thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    QMetaObject::invokeMethod(App(), "Exec", type, Q_ARG(VoidFunc, doTask));
}

bool VYNApp::VYNInit()
{
    ProfileScope("VYNApp::VYNInit");

    qRegisterMetaType<VoidFunc>("VoidFunc");
    setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);

    char path[512];
    if (os_get_config_path(path, sizeof(path), "Kelbo/plugin_config") <= 0)
        return false;

    if (!vyn_startup(locale.c_str(), path, profilerNameStore))
        return false;
    engineStarted = true;

    vyn_set_ui_task_handler(ui_task_handler);

    bool browserHWAccel = config_get_bool(globalConfig, "General", "BrowserHWAccel");
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_bool(settings, "BrowserHWAccel", browserHWAccel);
    vyn_apply_private_data(settings);

    blog(LOG_INFO, "Current Date/Time: %s", CurrentDateTimeString().c_str());
    blog(LOG_INFO, "Browser Hardware Acceleration: %s", browserHWAccel ? "true" : "false");
    blog(LOG_INFO, "Qt Version: %s (runtime), %s (compiled)", qVersion(), QT_VERSION_STR);
    blog(LOG_INFO, "Portable mode: %s", portable_mode ? "true" : "false");

    setQuitOnLastWindowClosed(false);

    mainWindow = new VYNBasic();
    mainWindow->setAttribute(Qt::WA_DeleteOnClose, true);
    connect(mainWindow, &QObject::destroyed, this, &QApplication::quit);

    mainWindow->VYNInit();

    connect(this, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { ApplyBackgroundPress(state); });
    ApplyBackgroundPress(applicationState());
    return true;
}

// Screen readers read the mixer's faders and the advanced audio rows'
// volumes as the decibels they show, a properties row's slider as the real
// value its spin box shows, and find the controls on the rows of lists made
// of row widgets.
QAccessibleInterface *accessibleFactory(const QString &classname, QObject *object)
{
    if (object && object->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(object);
        if (classname == QLatin1String("VolumeSlider"))
            return new VolumeAccessibleInterface(widget);
        if (classname == QLatin1String("DecibelSpinBox"))
            return new DecibelSpinBoxAccessible(widget);
        if (classname == QLatin1String("DoubleSlider"))
            return new DoubleSliderAccessible(widget);
    }
    return RowWidgetsAccessible(classname, object);
}

void CloseMainWindowOnInterrupt(VYNMainWindow *main)
{
    if (!main)
        return;

    // Innermost first: a menu over a dialog, a message box over the dialog
    // that asked. A window that stays open stops the walk; what lies under it
    // waits for it.
    while (QWidget *popup = QApplication::activePopupWidget()) {
        popup->close();
        if (QApplication::activePopupWidget() == popup)
            break;
    }
    while (QWidget *modal = QApplication::activeModalWidget()) {
        if (!modal->close() || QApplication::activeModalWidget() == modal)
            break;
    }

    // Deferred by the window while the loops of what closed above have not
    // yet returned.
    main->close();
}

namespace
{
bool programEndRequested = false;
} // namespace

bool ProgramEndRequested()
{
    return programEndRequested;
}

void ForgetProgramEndRequest()
{
    programEndRequested = false;
}

void EndProgramOnRequest(VYNMainWindow *main)
{
    programEndRequested = true;
    // A session that ends, or a service manager that stops the program,
    // wants it gone, not started again.
    restart = false;
    if (!main)
        return;

    // The close that asked goes on once the question's loop returns.
    if (QMessageBox *question = main->ExitQuestion()) {
        if (QAbstractButton *yes = question->button(QMessageBox::Yes)) {
            yes->click();
            return;
        }
    }
    CloseMainWindowOnInterrupt(main);
}

// ---------------------------------------------------------------------------
// Program entry

namespace
{

// The signals that end the program arrive on any thread; the handler only
// writes the signal's number to a pipe that the GUI thread watches, and the
// close runs there.
int signalPipe[2] = {-1, -1};

// Set once the main window has come through its start-up: from then on
// Ctrl+C closes it as the user would.
bool mainWindowRunning = false;
// A signal that ends the program came while start-up still ran.
bool interruptedDuringStartup = false;
// A close that Ctrl+C began is still running: it waits on a question (a
// dialog's own, or whether to exit).
bool interruptCloseRunning = false;

void end_signal_handler(int sig)
{
    // The thread the signal interrupted goes on with its own errno.
    const int savedErrno = errno;
    char byte = static_cast<char>(sig);
    ssize_t ignored = write(signalPipe[1], &byte, 1);
    (void)ignored;
    errno = savedErrno;
}

const char *SignalName(int sig)
{
    switch (sig) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

// Before the main window runs, any of the signals ends start-up: the dialog
// start-up waits on (a start-up question, the permissions dialog, the
// start-up error box) is let go, later ones return at once, and start-up
// stops at its next step. Closing the half-built window instead would leave
// such a dialog waiting with nothing behind it.
//
// Once it runs, the first Ctrl+C closes the main window as the user would,
// asking what the user would be asked. Another Ctrl+C while that close still
// waits, or while the program asks whether to exit, and SIGTERM and SIGHUP
// at any time, end the program without asking: a session that ends or a
// service manager that stops the program waits for no answer.
void EndSignalReceived(VYNApp &app, int sig)
{
    if (!mainWindowRunning) {
        // The window that start-up brings up then closes at once; after
        // SIGTERM, SIGHUP or a second Ctrl+C it asks nothing.
        if (sig != SIGINT || interruptedDuringStartup)
            programEndRequested = true;
        if (interruptedDuringStartup)
            return;
        interruptedDuringStartup = true;
        blog(LOG_INFO, "Start-up interrupted (%s)", SignalName(sig));
        QCoreApplication::exit(-1);
        return;
    }

    VYNMainWindow *main = app.GetMainWindow();
    if (sig == SIGINT && !interruptCloseRunning && !(main && main->ExitQuestion())) {
        blog(LOG_INFO, "%s received: closing the main window", SignalName(sig));
        interruptCloseRunning = true;
        CloseMainWindowOnInterrupt(main);
        interruptCloseRunning = false;
        return;
    }

    blog(LOG_INFO, "%s received: ending the program without asking", SignalName(sig));
    EndProgramOnRequest(main);
}

void WatchEndSignals(VYNApp &app)
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    // One signal each time: the one that follows is read when the notifier
    // fires again, also inside a loop that handling this one runs (the
    // question whether to exit).
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char sig;
        if (read(signalPipe[0], &sig, 1) == 1)
            EndSignalReceived(app, static_cast<unsigned char>(sig));
    });

    struct sigaction sig_handler = {};
    sig_handler.sa_handler = end_signal_handler;
    sigemptyset(&sig_handler.sa_mask);
    sig_handler.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // Started with nohup, the program outlives its terminal as asked.
        struct sigaction current = {};
        if (sig == SIGHUP && sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaction(sig, &sig_handler, nullptr);
    }
}

int run_program(FILE *&logFile, int argc, char *argv[], profiler_name_store_t *store)
{
    int ret = -1;

    auto profilerEnd = [] { profile_end("run_program_init"); };
    bool initOpen = true;
    auto closeInit = [&] {
        if (initOpen) {
            profilerEnd();
            initOpen = false;
        }
    };

    InstallNSApplicationSubclass();
    InstallNSThreadLocks();

    if (!isInBundle()) {
        blog(LOG_ERROR, "Kelbo-VYN-Real-Time cannot be run as a standalone binary on macOS. Run the Application "
                        "bundle instead.");
        closeInit();
        return ret;
    }

    std::unique_ptr<VYNTranslator> translator;
    VYNApp program(argc, argv, store);
    WatchEndSignals(program);
    try {
        QAccessible::installFactory(accessibleFactory);
        QFontDatabase::addApplicationFont(":/fonts/OpenSans-Regular.ttf");
        QFontDatabase::addApplicationFont(":/fonts/OpenSans-Bold.ttf");
        QFontDatabase::addApplicationFont(":/fonts/OpenSans-Italic.ttf");

        program.AppInit();
        delete_oldest_file("Kelbo/profiler_data", "csv.gz");

        translator = std::make_unique<VYNTranslator>();
        program.installTranslator(translator.get());

        bool already_running = false;
        CheckIfAlreadyRunning(already_running);

        bool cancel_launch = false;
        if (already_running && !multi) {
            QMessageBox mb(QMessageBox::Question, QTStr("AlreadyRunning.Title"), QTStr("AlreadyRunning.Text"));
            mb.addButton(QTStr("AlreadyRunning.LaunchAnyway"), QMessageBox::YesRole);
            QPushButton *cancelButton = mb.addButton(QTStr("Cancel"), QMessageBox::NoRole);
            mb.setDefaultButton(cancelButton);
            mb.exec();
            cancel_launch = mb.clickedButton() == cancelButton;
        }

        if (cancel_launch || interruptedDuringStartup) {
            program.removeTranslator(translator.get());
            closeInit();
            return 0;
        }

        create_log_file(logFile);

        if (already_running && multi) {
            blog(LOG_INFO, "User enabled --multi flag and is now running multiple instances of VYN.");
        } else if (already_running) {
            blog(LOG_WARNING, "================================");
            blog(LOG_WARNING, "Warning: VYN is already running!");
            blog(LOG_WARNING, "================================");
            blog(LOG_WARNING, "User is now running multiple instances of VYN!");
        }

        MacPermissionStatus audio = CheckPermissionWithPrompt(kAudioDeviceAccess, false);
        MacPermissionStatus video = CheckPermissionWithPrompt(kVideoDeviceAccess, false);
        MacPermissionStatus accessibility = CheckPermissionWithPrompt(kAccessibility, false);
        MacPermissionStatus screen = CheckPermissionWithPrompt(kScreenCapture, false);
        ShowPermissionsDialogIfNeeded(screen, video, audio, accessibility);
        if (interruptedDuringStartup) {
            program.removeTranslator(translator.get());
            closeInit();
            return 0;
        }

        blog(LOG_INFO, "Rosetta translation used: %s", os_get_emulation_status() ? "true" : "false");

        if (argc > 1) {
            std::string stor;
            for (int i = 1; i < argc; ++i) {
                if (i > 1)
                    stor += " ";
                stor += argv[i];
            }
            blog(LOG_INFO, "Command Line Arguments: %s", stor.c_str());
        }

        if (!program.VYNInit()) {
            program.removeTranslator(translator.get());
            closeInit();
            return 0;
        }

        closeInit();
        mainWindowRunning = true;
        // A signal during start-up: the window that came up closes at once,
        // through its normal shutdown.
        if (interruptedDuringStartup) {
            if (VYNMainWindow *main = program.GetMainWindow())
                main->close();
        }
        ret = program.exec();
    } catch (const char *error) {
        blog(LOG_ERROR, "%s", error);
        // After a signal nobody waits for the box.
        if (!interruptedDuringStartup)
            VYNErrorBox(nullptr, "%s", error);
        ret = -1;
    }

    if (translator)
        program.removeTranslator(translator.get());

    // The new process is given the arguments this one was given; the first
    // of the list is the program itself.
    if (restart) {
        QStringList args = program.arguments();
        QProcess::startDetached(args.first(), args.mid(1));
    }

    closeInit();
    return ret;
}

} // namespace

int main(int argc, char *argv[])
{
    struct sigaction sig_handler = {};
    sig_handler.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sig_handler, nullptr);

    sigset_t sigpipe_mask;
    sigemptyset(&sigpipe_mask);
    sigaddset(&sigpipe_mask, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &sigpipe_mask, nullptr) == -1) {
        perror("pthread_sigmask");
        return 1;
    }

    base_get_log_handler(&def_log_handler, nullptr);
    vyn_set_cmdline_args(argc, argv);

    switch (ParseCommandLine(argc, argv, stdout)) {
    case CommandLineAction::ExitAfterHelp:
    case CommandLineAction::ExitAfterVersion:
        return 0;
    case CommandLineAction::Run:
        break;
    }

    upgrade_settings();

    FILE *logFile = nullptr;
    curl_global_init(CURL_GLOBAL_ALL);

    profiler_name_store_t *store = profiler_name_store_create();
    int ret;
    {
        ProfilerDumpHolder profilerDump;
        profiler_start();
        profile_register_root("run_program_init", 0);
        profile_start("run_program_init");

        ret = run_program(logFile, argc, argv, store);
    }
    profiler_name_store_free(store);

    blog(LOG_INFO, "Number of memory leaks: %ld", bnum_allocs());
    close_log_file(logFile);
    return ret;
}
