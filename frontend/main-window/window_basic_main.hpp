#pragma once

#include <QAbstractItemDelegate>
#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QModelIndexList>
#include <QPoint>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QSystemTrayIcon>

#include <atomic>
#include <deque>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <util/platform.h>
#include <util/profiler.hpp>
#include <util/util.hpp>
#include <vyn.hpp>
#include <vyn-frontend-api.h>

#include "canvas/quick_transition.hpp"
#include "canvas/window_projector.hpp"
#include "main-window/kept_records.hpp"
#include "main-window/window_main.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "shell/news_file.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/remote_text.hpp"
#include "shell/undo_stack.hpp"

class QAction;
class QListWidgetItem;
class QDialog;
class QDockWidget;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QMessageBox;
class QTimer;
class Auth;
class VYNAbout;
class VYNBasicProperties;
class VYNBasicFilters;
class VYNBasicInteraction;
class VYNBasicTransform;
class VYNBasicStats;
class VYNRemux;
class VYNDock;
class VYNEventFilter;
class VYNStudioAPI;
class ScreenshotObj;
class QPushButton;
class ControlsSplitButton;
class VYNLogViewer;
class QCef;
class QCefCookieManager;
class VYNExtraBrowsers;
class VolControl;
class VYNBasicAdvAudio;
class ColorSelect;
class QWidgetAction;

// The browser module's support object (null without the module) and the
// current profile's browser-panel cookie manager; both owned by the program.
extern QCef *cef;
extern QCefCookieManager *panel_cookies;
class QCloseEvent;
class VYNMissingFiles;
class QComboBox;
class QLabel;
class QSlider;
class QVBoxLayout;
class VYNQTDisplay;

namespace Ui
{
class VYNBasic;
}

// The scene being edited: a plain pointer for comparisons, read and written
// like an atomic, and a weak reference so that any thread can take a strong
// reference even while the GUI thread lets the scene go.
class CurrentSceneHolder
{
public:
    void store(vyn_scene_t *scene, std::memory_order order = std::memory_order_seq_cst)
    {
        VYNWeakSource newWeak = scene ? VYNGetWeakRef(vyn_scene_get_source(scene)) : VYNWeakSource();
        std::lock_guard lock(mutex);
        weak = std::move(newWeak);
        pointer.store(scene, order);
    }
    vyn_scene_t *load(std::memory_order order = std::memory_order_seq_cst) const { return pointer.load(order); }
    // A new strong reference, or null once the scene is gone.
    VYNScene GetRef() const
    {
        VYNSource source;
        {
            std::lock_guard lock(mutex);
            source = VYNGetStrongRef(weak);
        }
        return source ? VYNScene(vyn_scene_from_source(source)) : VYNScene();
    }

private:
    std::atomic<vyn_scene_t *> pointer{nullptr};
    mutable std::mutex mutex;
    VYNWeakSource weak;
};

// The program's one main window.
class VYNBasic : public VYNMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QIcon imageIcon READ GetImageIcon WRITE SetImageIcon DESIGNABLE true)
    Q_PROPERTY(QIcon colorIcon READ GetColorIcon WRITE SetColorIcon DESIGNABLE true)
    Q_PROPERTY(QIcon slideshowIcon READ GetSlideshowIcon WRITE SetSlideshowIcon DESIGNABLE true)
    Q_PROPERTY(QIcon audioInputIcon READ GetAudioInputIcon WRITE SetAudioInputIcon DESIGNABLE true)
    Q_PROPERTY(QIcon audioOutputIcon READ GetAudioOutputIcon WRITE SetAudioOutputIcon DESIGNABLE true)
    Q_PROPERTY(QIcon desktopCapIcon READ GetDesktopCapIcon WRITE SetDesktopCapIcon DESIGNABLE true)
    Q_PROPERTY(QIcon windowCapIcon READ GetWindowCapIcon WRITE SetWindowCapIcon DESIGNABLE true)
    Q_PROPERTY(QIcon gameCapIcon READ GetGameCapIcon WRITE SetGameCapIcon DESIGNABLE true)
    Q_PROPERTY(QIcon cameraIcon READ GetCameraIcon WRITE SetCameraIcon DESIGNABLE true)
    Q_PROPERTY(QIcon textIcon READ GetTextIcon WRITE SetTextIcon DESIGNABLE true)
    Q_PROPERTY(QIcon mediaIcon READ GetMediaIcon WRITE SetMediaIcon DESIGNABLE true)
    Q_PROPERTY(QIcon browserIcon READ GetBrowserIcon WRITE SetBrowserIcon DESIGNABLE true)
    Q_PROPERTY(QIcon groupIcon READ GetGroupIcon WRITE SetGroupIcon DESIGNABLE true)
    Q_PROPERTY(QIcon sceneIcon READ GetSceneIcon WRITE SetSceneIcon DESIGNABLE true)
    Q_PROPERTY(QIcon defaultIcon READ GetDefaultIcon WRITE SetDefaultIcon DESIGNABLE true)
    Q_PROPERTY(
        QIcon audioProcessOutputIcon READ GetAudioProcessOutputIcon WRITE SetAudioProcessOutputIcon DESIGNABLE true)

public:
    explicit VYNBasic(QWidget *parent = nullptr);
    ~VYNBasic() override;

    static VYNBasic *Get();

    void VYNInit() override;
    void SetDisplayAffinity(QWindow *window) override;
    void SysTrayNotify(const QString &text, QSystemTrayIcon::MessageIcon icon) override;
    QMessageBox *ExitQuestion() const override { return exitQuestion; }

    void UpdateTitleBar();
    void copyActionsDynamicProperties();

    // Docks and view options.
    QAction *AddDockWidget(QDockWidget *dock);

    // System tray.
    void SystemTray(bool firstStarted);
    void SystemTrayInit();
    bool sysTrayMinimizeToTray();
    QSystemTrayIcon *GetSystemTrayIcon() const { return trayIcon.get(); }

    // Dialog tracking.
    void EnumDialogs();
    void CloseDialogs();

    void ResetUI();
    int GetTransitionDuration();
    bool IsPreviewProgramMode() const { return previewProgramMode.load(std::memory_order_acquire); }
    undo_stack &UndoStack() { return undo_s; }
    BasicOutputHandler *OutputHandler() const { return outputHandler.get(); }
    os_cpu_usage_info_t *GetCpuUsageInfo() const { return cpuUsageInfo; }

    void EnablePreview();
    void DisablePreview();
    void ResizePreview(uint32_t cx, uint32_t cy);
    void UpdatePreviewProgramIndicators();
    void AddProjectorMenuMonitors(QMenu *parent, QObject *target, const char *slot);

    // Log files and log upload (window_basic_main_logs.cpp).
    void UploadLog(const char *subdir, const std::string &file, bool crash);
    void openLogDialog(const QString &text, bool crash);
    bool LogUploadRunning() const { return logUploadRunning; }

    // News and the about box's patron list (window_basic_main_news.cpp).
    void StartWhatsNewFetch();

    // The about box's patron list, fetched once per run.
    std::string patronJson;
    std::unique_ptr<RemoteTextThread> patronJsonThread;

    // The form; other windows reach the main window's widgets through it.
    std::unique_ptr<Ui::VYNBasic> ui;

public slots:
    void EditSceneName();
    void EditSceneItemName();
    void SceneNameEdited(QWidget *editor, QAbstractItemDelegate::EndEditHint endHint);
    void NudgeUp();
    void NudgeDown();
    void NudgeLeft();
    void NudgeRight();
    void NudgeUpFar();
    void NudgeDownFar();
    void NudgeLeftFar();
    void NudgeRightFar();
    void EnablePreviewDisplay(bool enable);
    void TogglePreview();
    void PreviewDisabledMenu(const QPoint &pos);

    void ToggleAlwaysOnTop();
    void IconActivated(QSystemTrayIcon::ActivationReason reason);
    void ToggleShowHide();
    void SetShowing(bool showing);

    void ResetStatsHotkey();
    void ReceivedIntroJson(const QString &text);
    void UpdatePatronJson(const QString &text, const QString &error);
    void updateCheckFinished();
    void CheckForUpdates(bool manualUpdate);

private slots:
    // Docks and view options.
    void on_resetDocks_triggered(bool force = false);
    void on_lockDocks_toggled(bool lock);
    void on_resetUI_triggered();
    void on_actionFullscreenInterface_triggered();
    void on_toggleListboxToolbars_toggled(bool visible);
    void on_toggleStatusBar_toggled(bool visible);
    void on_toggleSourceIcons_toggled(bool visible);
    void on_toggleContextBar_toggled(bool visible);
    void on_actionAlwaysOnTop_triggered();

    // Menu actions.
    void on_action_Settings_triggered();
    void on_settingsButton_clicked();
    void on_stats_triggered();
    void on_actionShowMacPermissions_triggered();
    void on_actionShowAbout_triggered();
    void on_autoConfigure_triggered();
    void on_actionShow_Recordings_triggered();
    void on_actionShowSettingsFolder_triggered();
    void on_actionShowProfileFolder_triggered();
    void on_actionHelpPortal_triggered();
    void on_actionWebsite_triggered();
    void on_actionDiscord_triggered();
    void on_actionCheckForUpdates_triggered();
    void on_actionRepair_triggered();
    void on_customContextMenuRequested(const QPoint &pos);

    void on_actionShowLogs_triggered();
    void on_actionUploadCurrentLog_triggered();
    void on_actionUploadLastLog_triggered();
    void on_actionViewCurrentLog_triggered();
    void on_actionShowCrashLogs_triggered();
    void on_actionUploadLastCrashLog_triggered();

    void logUploadFinished(const QString &text, const QString &error);
    void crashUploadFinished(const QString &text, const QString &error);

protected:
    void changeEvent(QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, qintptr *result) override;

    // ---------------------------------------------------------------------
    // Profiles, scene collections and the front-end callbacks table
    // (window_basic_main_profiles.cpp, window_basic_main_scene_collections.cpp,
    // vyn_studio_api.cpp).

public:
    bool AddProfile(bool create_new, const char *title, const char *text, const char *init_text = nullptr,
                    bool rename = false);
    bool CreateProfile(const std::string &newName, bool create_new, bool showWizardChecked, bool rename = false);
    void DeleteProfile(const char *profile_name, const char *profile_dir);
    void RefreshProfiles();
    void ResetProfileData();
    void RefreshSceneCollections();
    void CheckForSimpleModeX264Fallback();

    // The installed callbacks table; the front-end library owns it.
    VYNStudioAPI *api = nullptr;

public slots:
    void NewProfile(const QString &name);
    void DuplicateProfile(const QString &name);
    void DeleteProfile(QString profileName);
    void ChangeProfile();

    // Adds a collection and makes it current: empty with create_new, else a
    // copy of the current one; an empty name asks the user.
    bool AddSceneCollection(bool create_new, const QString &name = QString());
    void ChangeSceneCollection();

private slots:
    void on_actionNewProfile_triggered();
    void on_actionDupProfile_triggered();
    void on_actionRenameProfile_triggered();
    void on_actionRemoveProfile_triggered(bool skipConfirmation = false);
    void on_actionImportProfile_triggered();
    void on_actionExportProfile_triggered();
    void on_actionNewSceneCollection_triggered();
    void on_actionDupSceneCollection_triggered();
    void on_actionRenameSceneCollection_triggered();
    void on_actionRemoveSceneCollection_triggered();
    void on_actionExportSceneCollection_triggered();

private:
    friend class VYNStudioAPI;
    friend class VYNManagersTest;

    // Makes the opened profile configuration current and applies it.
    void SwitchToProfile(ConfigFile &config);

    // ---------------------------------------------------------------------

private:
    friend class VYNBasicTest;

    void OnDisplayResized();
    void RestoreGeometryAndCenterStats();
    void SetPreviewDisplayEnabled(bool enable);
    void FillProjectorMenus();
    void RemoveNullExtraDocks();
    void SetLogUploadMenusEnabled(bool enabled);

public:
    // The theme's icons for each kind of source.
#define VYN_THEME_ICON(Name, member)                                                                                   \
    QIcon Get##Name() const                                                                                            \
    {                                                                                                                  \
        return member;                                                                                                 \
    }                                                                                                                  \
    void Set##Name(const QIcon &icon)                                                                                  \
    {                                                                                                                  \
        member = icon;                                                                                                 \
    }
    VYN_THEME_ICON(ImageIcon, imageIcon)
    VYN_THEME_ICON(ColorIcon, colorIcon)
    VYN_THEME_ICON(SlideshowIcon, slideshowIcon)
    VYN_THEME_ICON(AudioInputIcon, audioInputIcon)
    VYN_THEME_ICON(AudioOutputIcon, audioOutputIcon)
    VYN_THEME_ICON(DesktopCapIcon, desktopCapIcon)
    VYN_THEME_ICON(WindowCapIcon, windowCapIcon)
    VYN_THEME_ICON(GameCapIcon, gameCapIcon)
    VYN_THEME_ICON(CameraIcon, cameraIcon)
    VYN_THEME_ICON(TextIcon, textIcon)
    VYN_THEME_ICON(MediaIcon, mediaIcon)
    VYN_THEME_ICON(BrowserIcon, browserIcon)
    VYN_THEME_ICON(GroupIcon, groupIcon)
    VYN_THEME_ICON(SceneIcon, sceneIcon)
    VYN_THEME_ICON(DefaultIcon, defaultIcon)
    VYN_THEME_ICON(AudioProcessOutputIcon, audioProcessOutputIcon)
#undef VYN_THEME_ICON

private:
    undo_stack undo_s;

    bool closing = false;
    // A close asked for inside a nested loop is tried again once.
    bool closeRetryPending = false;
    QPointer<QMessageBox> exitQuestion;

    os_cpu_usage_info_t *cpuUsageInfo = nullptr;
    QPointer<QTimer> cpuUsageTimer;

    QByteArray startingDockLayout;
    QPointer<VYNDock> statsDock;
    QList<QPointer<QDockWidget>> extraDocks;

    QPointer<QAction> renameScene;
    QPointer<QAction> renameSource;
    QPointer<VYNEventFilter> shortcutFilter;

    bool sceneDuplicationMode = true;
    bool swapScenesMode = true;
    bool editPropertiesMode = false;
    std::atomic<bool> previewProgramMode = false;
    // Read by the preview's drawing on the graphics thread.
    std::atomic<bool> showSafeAreas = false;
    std::atomic<bool> showSpacingHelpers = true;
    float windowPixelRatio = 1.0f;

    // Placement of the canvas inside the preview display, device pixels;
    // written on the GUI thread, read by every frame on the graphics thread.
    std::atomic<int> previewOffsetX = 0;
    std::atomic<int> previewOffsetY = 0;
    std::atomic<float> canvasScale = 1.0f;

    // System tray.
    std::unique_ptr<QSystemTrayIcon> trayIcon;
    // The tray menu's output entries follow the output buttons.
    QPointer<QAction> trayStreamAction;
    QPointer<QAction> trayRecordAction;
    QPointer<QAction> trayReplayBufferAction;
    QPointer<QAction> trayVirtualCamAction;
    QPointer<QAction> showHide;
    QPointer<QAction> exit;
    QPointer<QMenu> trayMenu;
    QPointer<QMenu> previewProjector;
    QPointer<QMenu> studioProgramProjector;
    QList<QPoint> visDlgPositions;

    // Dialog lists as EnumDialogs last found them. The visible ones are kept
    // while the window is hidden in the tray, so each is guarded: a dialog
    // deleted meanwhile reads as null.
    QList<QPointer<QDialog>> visDialogs;
    QList<QPointer<QDialog>> modalDialogs;
    QList<QPointer<QMessageBox>> visMsgBoxes;

    QPointer<VYNBasicStats> statsWindow;
    QPointer<VYNAbout> aboutDialog;

    bool logUploadRunning = false;
    std::unique_ptr<RemoteTextThread> logUploadThread;
    std::unique_ptr<WhatsNewInfoThread> whatsNewInfoThread;
    QPointer<VYNLogViewer> logView;

    QIcon imageIcon;
    QIcon colorIcon;
    QIcon slideshowIcon;
    QIcon audioInputIcon;
    QIcon audioOutputIcon;
    QIcon desktopCapIcon;
    QIcon windowCapIcon;
    QIcon gameCapIcon;
    QIcon cameraIcon;
    QIcon textIcon;
    QIcon mediaIcon;
    QIcon browserIcon;
    QIcon groupIcon;
    QIcon sceneIcon;
    QIcon defaultIcon;
    QIcon audioProcessOutputIcon;

    // ---------------------------------------------------------------------
    // Profile configuration, engine audio and video, engine signals, stream
    // service and the window's hotkeys.

public:
    config_t *Config() const override;
    int GetProfilePath(char *path, size_t size, const char *file) const override;

    bool InitBasicConfig();
    bool InitBasicConfigDefaults();
    void InitBasicConfigDefaults2();

    // Canvas size for a screen of that size in pixels; above 1920x1080 it is
    // 1920x1080 unless the old defaults are kept.
    static std::pair<uint32_t, uint32_t> DefaultCanvasSize(uint32_t screenCX, uint32_t screenCY, bool pre19Defaults);
    // Output size for a canvas: the canvas itself up to 1280x720, else the
    // canvas scaled down by the first common factor that fits.
    static std::pair<uint32_t, uint32_t> DefaultOutputSize(uint32_t baseCX, uint32_t baseCY);

    bool ResetAudio();
    int ResetVideo();
    void GetConfigFPS(uint32_t &num, uint32_t &den) const;
    void GetFPSCommon(uint32_t &num, uint32_t &den) const;
    void GetFPSInteger(uint32_t &num, uint32_t &den) const;
    void GetFPSFraction(uint32_t &num, uint32_t &den) const;
    void GetFPSNanoseconds(uint32_t &num, uint32_t &den) const;
    void ResetAudioDevice(const char *sourceId, const char *deviceId, const char *deviceName, int channel);
    void LoadAudioDevice(const char *name, int channel, vyn_data_t *parent);

    void InitVYNCallbacks();

    bool InitService();
    bool LoadService();
    // False (and a warning logged) when service.json could not be written.
    bool SaveService();
    vyn_service_t *GetService();
    void SetService(vyn_service_t *newService);

    void InitHotkeys();
    void CreateHotkeys();
    void ClearHotkeys();
    static void HotkeyTriggered(void *data, vyn_hotkey_id id, bool pressed);

public slots:
    void ProcessHotkey(vyn_hotkey_id id, bool pressed);

private:
    static void SourceCreated(void *data, calldata_t *params);
    static void SourceRemoved(void *data, calldata_t *params);
    static void SourceActivated(void *data, calldata_t *params);
    static void SourceDeactivated(void *data, calldata_t *params);
    static void SourceAudioActivated(void *data, calldata_t *params);
    static void SourceAudioDeactivated(void *data, calldata_t *params);
    static void SourceRenamed(void *data, calldata_t *params);

public:
    // Owned by the window; built by the output part during start-up.
    std::unique_ptr<BasicOutputHandler> outputHandler;
    bool vcamEnabled = false;
    bool previewDisplayOn = true;

private:
    ConfigFile basicConfig;
    std::vector<VYNSignal> signalHandlers;
    VYNService service;

    // "[Video] key=value, key=value" of each size the last video reset found
    // beyond what the graphics device makes.
    std::vector<std::string> refusedVideoSizes;
    void NameRefusedVideoSizes(uint32_t baseCX, uint32_t baseCY, uint32_t outputCX, uint32_t outputCY);
    // At start-up, in place of refused sizes: offers the profile's default
    // canvas and output sizes; true when the user took them.
    bool OfferDefaultVideoSize();

    vyn_hotkey_pair_id streamHotkeyPair = VYN_INVALID_HOTKEY_PAIR_ID;
    vyn_hotkey_id forceStopHotkey = VYN_INVALID_HOTKEY_ID;
    vyn_hotkey_pair_id recordHotkeyPair = VYN_INVALID_HOTKEY_PAIR_ID;
    vyn_hotkey_pair_id pauseHotkeyPair = VYN_INVALID_HOTKEY_PAIR_ID;
    vyn_hotkey_id splitRecordingHotkey = VYN_INVALID_HOTKEY_ID;
    vyn_hotkey_pair_id replayHotkeyPair = VYN_INVALID_HOTKEY_PAIR_ID;
    vyn_hotkey_pair_id virtualCamHotkeyPair = VYN_INVALID_HOTKEY_PAIR_ID;
    vyn_hotkey_pair_id previewHotkeyPair = VYN_INVALID_HOTKEY_PAIR_ID;
    vyn_hotkey_pair_id contextBarHotkeyPair = VYN_INVALID_HOTKEY_PAIR_ID;
    vyn_hotkey_id studioModeHotkey = VYN_INVALID_HOTKEY_ID;
    vyn_hotkey_id studioTransitionHotkey = VYN_INVALID_HOTKEY_ID;
    vyn_hotkey_id statsResetHotkey = VYN_INVALID_HOTKEY_ID;
    vyn_hotkey_id canvasScreenshotHotkey = VYN_INVALID_HOTKEY_ID;
    vyn_hotkey_id selectedSourceScreenshotHotkey = VYN_INVALID_HOTKEY_ID;

    // ---------------------------------------------------------------------
    // Scene list (frontend/scene-editing/window_basic_main_scene_list.cpp).

public:
    // New references to the scene being edited and to its source; empty when
    // no scene is current. Safe on any thread.
    VYNScene GetCurrentScene();
    VYNSource GetCurrentSceneSource();
    // Stores the item's scene as the current one without touching the list.
    void SetCurrentSceneItem(QListWidgetItem *item);
    void ChangeSceneIndex(bool relative, int offset, int invalidIndex);
    static void RegisterSceneListTypes();

    static void SceneItemAdded(void *data, calldata_t *params);
    static void SceneReordered(void *data, calldata_t *params);
    static void SceneRefreshed(void *data, calldata_t *params);

public slots:
    void AddScene(VYNSource source);
    void RemoveScene(VYNSource source);
    void RenameSources(VYNSource source, QString newName, QString prevName);
    void AddSceneItem(VYNSceneItem item);
    void ReorderSources(VYNScene scene);
    void RefreshSources(VYNScene scene);
    void MoveSceneToTop();
    void MoveSceneToBottom();

private slots:
    void on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *prev);
    void on_scenes_itemDoubleClicked(QListWidgetItem *item);
    void on_actionSceneUp_triggered();
    void on_actionSceneDown_triggered();

private:
    // The scene being edited; the scene list's item holds the reference.
    CurrentSceneHolder currentScene;

    // ---------------------------------------------------------------------
    // Scene commands, files and addresses dropped onto the window, copy and
    // paste of sources and filters (frontend/scene-editing/
    // window_basic_main_scene_commands.cpp, window_basic_main_drop.cpp,
    // window_basic_main_copy_paste.cpp).

public:
    enum DropType {
        DropType_RawText,
        DropType_Text,
        DropType_Image,
        DropType_Media,
        DropType_Html,
        DropType_Url,
    };

    // Creates one source from a drop (UTF-8 data) in the current scene.
    void AddDropSource(const char *data, DropType type);
    // Fills a browser source's settings and its name from an address.
    void AddDropURL(const char *url, QString &name, vyn_data_t *settings, const vyn_video_info &ovi);
    // Asks before an http or https address becomes a source.
    void ConfirmDropUrl(const QString &url);

    // Records a paste of filters onto the source: undo and redo restore the
    // filter states before and after.
    void CreateFilterPasteUndoRedoAction(const QString &text, vyn_source_t *source, vyn_data_array_t *undo_array,
                                         vyn_data_array_t *redo_array);

public slots:
    void DuplicateSelectedScene();
    void RemoveSelectedScene();
    void ScenesReordered();
    void GridActionClicked();
    void SceneCopyFilters();
    void ScenePasteFilters();

private slots:
    void on_actionAddScene_triggered();
    void on_actionRemoveScene_triggered();
    void on_scenes_customContextMenuRequested(const QPoint &pos);
    void on_actionCopySource_triggered();
    void on_actionPasteRef_triggered();
    void on_actionPasteDup_triggered();
    void on_actionCopyFilters_triggered();
    void on_actionPasteFilters_triggered();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class SceneCommandsTest;
    friend class WindowDropTest;

    // Puts a removed scene back from its removal record (JSON text).
    void RestoreRemovedScene(const std::string &json);
    // Pastes the clipboard into the current scene as references or copies.
    void PasteClipboard(bool duplicate);

    // The sub-menus of the last scene-list context menu.
    QPointer<QMenu> sceneProjectorMenu;
    QPointer<QMenu> perSceneTransitionMenu;

    // ---------------------------------------------------------------------
    // Scene-collection importers: the Scene Collection menu's Import runs the
    // import dialog (window_basic_main_scene_collections.cpp).

private slots:
    void on_actionImportSceneCollection_triggered();

    // ---------------------------------------------------------------------
    // Output control: the stream, recording, replay-buffer and virtual-camera
    // buttons, their start and stop requests and the slots the output handler
    // posts (outputs/window_basic_main_streaming.cpp,
    // window_basic_main_recording.cpp, window_basic_main_replay_vcam.cpp).

public:
    // True when the handler exists and any of its outputs is active.
    bool Active() const;
    void OnActivate(bool force = false);
    void OnDeactivate();
    void SetBroadcastFlowEnabled(bool enabled);
    void BroadcastButtonClicked();

    // Recording folder of the current output mode; null when unset.
    const char *GetCurrentOutputPath();
    bool OutputPathValid();
    void OutputPathInvalidMessage();
    bool LowDiskSpace();
    void DiskSpaceMessage();
    void UpdatePause(bool activate = true);
    void AutoRemux(QString input, bool noShow = false);
    void ShowStatusBarMessage(const QString &text);

    void UpdateReplayBuffer(bool activate = true);
    void AddVCamButton();

    Q_INVOKABLE bool StreamingActive();
    Q_INVOKABLE bool RecordingActive();
    Q_INVOKABLE bool ReplayBufferActive();
    Q_INVOKABLE bool VirtualCamActive();

    // Raised while the settings dialog or the wizard exists: no output starts.
    int disableOutputsCount = 0;
    friend class VYNBasicSettings;
    // The pause button beside the record button while a recording that can
    // pause runs.
    QPointer<QPushButton> pauseButton;

public slots:
    void StartStreaming();
    void StopStreaming();
    void ForceStopStreaming();
    void DisplayStreamStartError();
    void SetupBroadcast();
    void StreamDelayStarting(int sec);
    void StreamDelayStopping(int sec);
    void StreamingStart();
    void StreamStopping();
    void StreamingStop(int errorcode, QString last_error);

    void StartRecording();
    void StopRecording();
    void RecordingStart();
    void RecordStopping();
    void RecordingStop(int code, QString last_error);
    void RecordingFileChanged(QString lastRecordingPath);
    void PauseRecording();
    void UnpauseRecording();
    void PauseToggled();
    void CheckDiskSpaceRemaining();
    void ShowReplayBufferPauseWarning();

    void StartReplayBuffer();
    void StopReplayBuffer();
    void ReplayBufferStart();
    void ReplayBufferStopping();
    void ReplayBufferStop(int code);
    void ReplayBufferSave();
    void ReplayBufferSaved();
    void ReplayBufferClicked();

    void StartVirtualCam();
    void StopVirtualCam();
    void OnVirtualCamStart();
    void OnVirtualCamStop(int code);
    void VCamButtonClicked();
    void VCamConfigButtonClicked();

    void on_streamButton_clicked();
    void on_recordButton_clicked();

private:
    friend class OutputControlTest;

    bool streamStopPending = false;
    bool recordStopPending = false;
    bool replayBufferStopPending = false;
    bool broadcastAutoStart = true;
    bool broadcastAutoStop = true;
    bool broadcastActive = false;
    bool broadcastReady = false;
    QPointer<QMenu> streamButtonMenu;
    QPointer<ControlsSplitButton> replayBufferButton;
    QPointer<ControlsSplitButton> vcamButton;
    QPointer<QTimer> diskSpaceTimer;

    void StopStream(bool force);
    void SetStreamButton(const char *text, bool checked);
    void SetStreamButtonMenu(const char *firstText, void (VYNBasic::*first)());
    // The message for a stream stop code, with the output's last error where
    // that helps; `plain` receives the message without it.
    static QString StreamStopMessage(int code, const QString &lastError, QString *plain = nullptr);
    // The current account's definition: external OAuth, broadcast flow.
    bool AccountIsExternalOAuth() const;
    bool AccountHasBroadcastFlow() const;
    bool AccountWantsBandwidthTest();
    void SetRecordButton(const char *text, bool checked);
    void SetReplayButton(const char *text, bool checked);
    void UncheckReplayButton();
    void UncheckVCamButton();
    void SetPauseButtonState(bool paused);
    // The MP4 file a finished recording is remuxed to; empty when it is not.
    QString AutoRemuxTarget(const QString &input);

    // ---------------------------------------------------------------------
    // Transitions, scene switching, studio mode and its T-bar, quick
    // transitions, per-scene and show/hide transitions
    // (canvas/window_basic_main_transitions.cpp, ..._switching.cpp,
    // ..._studio_mode.cpp, ..._quick_transitions.cpp, ..._item_transitions.cpp).

public:
    void InitDefaultTransitions();
    void InitTransition(vyn_source_t *transition);
    VYNSource GetCurrentTransition();
    // Borrowed from the list; null when no transition has exactly that name.
    vyn_source_t *FindTransition(const char *name);
    vyn_data_array_t *SaveTransitions();
    void LoadTransitions(vyn_data_array_t *transitions, void (*callback)(void *param, vyn_source_t *transition),
                         void *param);
    VYNSource GetOverrideTransition(VYNSource scene);
    int GetOverrideTransitionDuration(VYNSource scene);
    void EnableTransitionWidgets(bool enable);

    void SetPreviewProgramMode(bool enabled);
    void CreateProgramDisplay();
    void CreateProgramOptions();
    static void RenderProgram(void *data, uint32_t cx, uint32_t cy);
    void ResizeProgram(uint32_t cx, uint32_t cy);
    int GetTbarPosition();

    void CreateDefaultQuickTransitions();
    void LoadQuickTransitions(vyn_data_array_t *array);
    vyn_data_array_t *SaveQuickTransitions();
    void AddQuickTransitionHotkey(QuickTransition *qt);
    void RemoveQuickTransitionHotkey(QuickTransition *qt);
    QuickTransition *GetQuickTransition(int id);
    int GetQuickTransitionIdx(int id);
    void AddQuickTransitionId(int id);
    QMenu *CreateTransitionMenu(QWidget *parent, QuickTransition *qt);
    void ClearQuickTransitions();
    void ClearQuickTransitionWidgets();
    void RefreshQuickTransitions();

    QMenu *CreatePerSceneTransitionMenu();
    QMenu *CreateVisibilityTransitionMenu(bool visible);
    void PasteShowHideTransition(vyn_sceneitem_t *item, bool visible, vyn_source_t *transition);

public slots:
    void SetCurrentScene(VYNSource scene, bool force = false);
    void SetCurrentScene(VYNScene scene, bool force = false);
    void TransitionToScene(VYNSource scene, bool force = false, bool quickTransition = false, int quickDuration = 0,
                           bool black = false, bool manual = false);
    void TransitionToScene(VYNScene scene, bool force = false);
    void SetTransition(VYNSource transition);
    void OverrideTransition(VYNSource transition);
    void TransitionStopped();
    void TransitionFullyStopped();
    void AddTransition();
    void RenameTransition();

    void on_modeSwitch_clicked();
    void TransitionClicked();
    void TBarChanged(int value);
    void TBarReleased();

    void TriggerQuickTransition(int id);
    void QuickTransitionClicked();
    void QuickTransitionRemoveClicked();
    void QuickTransitionChangeDuration(int value);
    void QuickTransitionChange();
    void AddQuickTransition();

public:
    // Connected by hand to the studio-mode T-bar, which is not part of the
    // form; as a slot this name would have the form's connection by name look
    // for an object it does not hold.
    void on_tbar_position_valueChanged(int value);

private slots:
    void on_transitions_currentIndexChanged(int index);
    void on_transitionAdd_clicked();
    void on_transitionRemove_clicked();
    void on_transitionProps_clicked();
    void on_transitionDuration_valueChanged(int value);

private:
    friend class TransitionsTest;

    // Connected by hand to the per-item transition menus, as the T-bar's
    // method above.
    void on_actionShowTransitionProperties_triggered();
    void on_actionHideTransitionProperties_triggered();

    void FireFrontendEvent(enum vyn_frontend_event event);
    // Asks for a transition name until it is new and not empty; false when
    // cancelled.
    bool AskForTransitionName(std::string &name, const std::string &initial);
    void RebuildQuickTransitionButtons();
    // The scene now on program follows the user's scene (not a private copy).
    void SetProgramScene(vyn_source_t *scene);
    // Lets the studio-mode scenes go (and the preview's showing mark).
    void ReleaseStudioScenes();
    // The same, with the program scene and the switching state of a
    // collection that is being cleared.
    void ClearStudioScenes();
    void StudioOptionsMenu();
    void DeleteStudioWidgets();
    void ChangeVisibilityTransition(bool visible, const QString &transitionId);
    void OpenItemTransitionProperties(bool visible);

    // Held by the transitions list.
    vyn_source_t *fadeTransition = nullptr;
    vyn_source_t *cutTransition = nullptr;
    // The stop signals of every transition created for the list.
    std::vector<VYNSignal> transitionSignals;

    VYNWeakSource studioProgramScene;
    VYNWeakSource studioPreviewScene;
    VYNWeakSource swapBackScene;
    VYNSource blackReturnScene;
    bool transitionOverridden = false;
    bool tBarEngaged = false;
    // The program scene when the current T-bar drag began.
    VYNWeakSource tBarProgramScene;

    QPointer<QWidget> programOptionsPane;
    QPointer<VYNQTDisplay> programDisplay;
    QPointer<QLabel> programSceneLabel;
    QPointer<QWidget> programColumn;
    QPointer<QVBoxLayout> programColumnLayout;
    QPointer<QPushButton> transitionButton;
    QPointer<QSlider> tBarSlider;
    // Written on the GUI thread, read by the program view's frames.
    std::atomic<int32_t> programOffsetX = 0;
    std::atomic<int32_t> programOffsetY = 0;
    std::atomic<float> programScale = 1.0f;
    int32_t programPixelWidth = 0;
    int32_t programPixelHeight = 0;

    // At fixed addresses: rename callbacks and hotkeys refer to the records.
    std::vector<std::unique_ptr<QuickTransition>> quickTransitions;
    int nextQuickTransitionId = 1;
    // The collection's transitions of types this build lacks, and the quick
    // transitions that use them: saved again as they were read.
    KeptRecords keptTransitions;
    KeptRecords keptQuickTransitions;

    VYNWeakSource copiedShowHideTransition;

    // ---------------------------------------------------------------------
    // Source list commands: scene backups and undo, removing sources, the
    // Edit menu and the source icons (frontend/scene-editing/).

public:
    // A backup of the scene: the records of the listed sources, or of the
    // scene's items when no list is given, then the scene's own record.
    VYNData BackupScene(vyn_scene_t *scene, std::vector<vyn_source_t *> *sources = nullptr);
    void CreateSceneUndoRedoAction(const QString &name, vyn_data_t *undoData, vyn_data_t *redoData);
    bool QueryRemoveSource(vyn_source_t *source);

    int GetTopSelectedSourceItem();
    VYNSceneItem GetCurrentSceneItem();
    QModelIndexList GetAllSelectedSourceItems();
    QWidget *GetItemWidgetFromSceneItem(vyn_sceneitem_t *sceneItem);
    static VYNSceneItem GetSceneItem(QListWidgetItem *item);
    void MoveSceneItem(enum vyn_order_movement movement, const QString &actionName);
    void UpdateEditMenu();

    // True while an undo or redo step puts scene items back: the engine
    // replaces every item of a scene it restores, so the step logs the items
    // it really added and removed, and the lines of each item are left out.
    bool RestoringSceneItems() const
    {
        return sceneItemsRestoring > 0;
    }

    QIcon GetSourceIcon(const char *id) const;

    // One copied scene item.
    struct SourceCopyInfo {
        VYNWeakSource weak_source;
        bool visible = true;
        vyn_sceneitem_crop crop = {};
        vyn_transform_info transform = {};
        vyn_blending_method blend_method = VYN_BLEND_METHOD_DEFAULT;
        vyn_blending_type blend_mode = VYN_BLEND_NORMAL;
    };

    // The copied items; the source whose filters were copied is
    // filtersCopySource.
    std::deque<SourceCopyInfo> clipboard;

private slots:
    void on_actionRemoveSource_triggered();
    void on_actionSourceUp_triggered();
    void on_actionSourceDown_triggered();
    void on_actionMoveUp_triggered();
    void on_actionMoveDown_triggered();
    void on_actionMoveToTop_triggered();
    void on_actionMoveToBottom_triggered();
    void on_actionMainUndo_triggered();
    void on_actionMainRedo_triggered();

private:
    void RestoreSceneBackup(const std::string &json);
    int sceneItemsRestoring = 0;
    friend class SceneItemsRestore;

    // ---------------------------------------------------------------------
    // Custom browser docks and browser-panel cookies
    // (window_basic_main_browser.cpp).

public:
    void AddExtraBrowserDock(const QString &title, const QString &url, const QString &uuid, bool firstCreate);
    void LoadExtraBrowserDocks();
    void SaveExtraBrowserDocks();
    void ClearExtraBrowserDocks();

    // A new browser-panel cookie identifier.
    static std::string GenId();
    void CheckExistingCookieId();
    // Creates the current profile's cookie manager when none exists.
    void InitBrowserPanelCookies();
    static void InitBrowserPanelSafeBlock();
    void DuplicateCurrentCookieProfile(ConfigFile &config);
    void DeleteCookies();
    void DestroyPanelCookieManager();

    // One entry per custom browser dock, in dock order.
    QList<QSharedPointer<QDockWidget>> extraBrowserDocks;
    QList<QSharedPointer<QAction>> extraBrowserDockActions;
    QStringList extraBrowserDockTargets;
    QPointer<VYNExtraBrowsers> extraBrowsers;

public slots:
    void ManageExtraBrowserDocks();

    // ---------------------------------------------------------------------
    // Preview canvas: display, zoom, drawing, selection and preview commands
    // (frontend/canvas/window_basic_main_preview.cpp,
    // window_basic_main_render.cpp).

public:
    // The preview display's draw callback (graphics thread); data is the window.
    static void RenderMain(void *data, uint32_t cx, uint32_t cy);
    void DrawBackdrop(float cx, float cy);
    void UpdatePreviewSafeAreas();
    void UpdatePreviewSpacingHelpers();
    float GetDevicePixelRatio() const
    {
        return windowPixelRatio;
    }
    void UpdatePreviewScalingMenu();
    // Adds the preview's draw callback once its display exists.
    void ConnectPreviewDisplay();

    // Outline colours of the preview (RGB as fractions, alpha 1).
    static vec4 GetSelectionColor();
    static vec4 GetCropColor();
    static vec4 GetHoverColor();

public slots:
    void ProgramViewContextMenuRequested(const QPoint &pos);

private slots:
    void on_actionLockPreview_triggered();
    void on_scalingMenu_aboutToShow();
    void on_actionScaleWindow_triggered();
    void on_actionScaleCanvas_triggered();
    void on_actionScaleOutput_triggered();

private:
    friend class VYNBasicPreview;
    friend class PreviewTest;

    // Canvas size on screen, written by each frame (graphics thread).
    int previewPixelWidth = 0;
    int previewPixelHeight = 0;
    QPointer<QMenu> previewProjectorMenu;

    // ---------------------------------------------------------------------
    // Scene collection: its file, saving and deferred save, missing files.

public:
    // False when the file could not be written.
    bool Save(const char *file);
    void Load(const char *file);
    // Takes over the reference to `data`.
    void LoadData(vyn_data_t *data, const char *file);
    void ClearSceneData();
    void CreateDefaultScene(bool firstStart);
    void CreateFirstRunSources();
    vyn_data_array_t *SaveSceneListOrder();
    void LoadSceneListOrder(vyn_data_array_t *array);
    void LogScenes();

    // Writes the current collection now, unless saving is suppressed.
    void SaveProjectNow();
    // True while saving and front-end events are held back.
    bool SavingDisabled() const
    {
        return disableSaving.load() != 0;
    }

    // The last steps of start-up: plug-ins hear that loading has finished.
    void OnFirstLoad();
    // A new reference to the scene on the program output; empty once it is gone.
    VYNSource GetProgramSource();
    // The preview's guides and handles, recorded once in canvas units.
    void InitPrimitives();
    void DestroyPrimitives();
    void TimedCheckForUpdates();
    // The destructor's writes to the global configuration.
    void WriteExitState();

    // Takes over the list: offers it in the missing-files dialog, or, when it
    // is empty and no collection is loading, says that nothing is missing.
    void ShowMissingFilesDialog(vyn_missing_files_t *files);
    static void AddMissingFiles(void *data, vyn_source_t *source);

public slots:
    void SaveProject();
    void SaveProjectDeferred();
    void DeferSaveBegin();
    void DeferSaveEnd();
    void on_actionShowMissingFiles_triggered();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend class CollectionTest;
    friend class SceneEditingTest;

    // Writes the current collection's file; false when the write failed.
    bool WriteCurrentCollection();
    // The command line's start options, once: the first collection's load
    // acts on them, or start-up does when it made the default collection.
    // Later loads find them cleared.
    void ActOnStartOptions();
    // Logs every start option that named no collection, profile or scene,
    // and says so in the status bar.
    void ReportStartOptionsNotFound();
    // Path of the current collection's file; false when it cannot be formed.
    bool GetCollectionPath(char *path, size_t size) const;
    void LoadAudioDevices(vyn_data_t *data);
    // The scene being edited (the program's while none is selected).
    VYNSource CollectionCurrentScene();
    void SaveFailed();

    // Raised while saving is suppressed; nests. Starts at 1 until start-up
    // has loaded the first collection.
    std::atomic<int64_t> disableSaving{1};
    // Set by every accepted save request, cleared by the write.
    std::atomic<bool> projectChanged{false};
    // A write failed: retried by a timer, and the user has been told.
    bool saveRetryPending = false;
    bool saveFailureShown = false;
    QPointer<VYNMissingFiles> missDialog;
    // The first collection has been loaded: closing writes it.
    bool collectionLoaded = false;
    // What the loaded collection holds for plug-ins and for the virtual
    // camera: written again for those that do not write it themselves (a
    // plug-in missing in this run, a virtual camera not available).
    VYNData loadedModules;
    VYNData loadedVirtualCam;
    // The loaded collection's top-level keys that the program does not know
    // (a newer version's, another tool's): written back as they were.
    VYNData loadedUnknownKeys;

public:
    // The scene on the program output, set whenever the program scene changes.
    VYNWeakSource programScene;

    // ---------------------------------------------------------------------
    // Output handler (outputs/window_basic_main_outputs_reset.cpp).

public:
    // Builds the output handler of the profile's output mode, or, while an
    // output is active, only updates the current one. Throws the engine's
    // error text when the handler cannot be built, leaving none.
    void ResetOutputs();
    // ResetOutputs that does not throw: a handler that cannot be built is
    // logged with its reason, which is kept for the messages, and the
    // outputs stay off. Returns whether the outputs are there.
    bool BuildOutputs();
    // BuildOutputs after a change of the profile: a failure is also reported
    // to the user.
    void RebuildOutputs();
    // Shows why the outputs are off (a box, or a tray message while the
    // window is hidden).
    void ReportOutputsFailure();

private:
    // For the start clicks: true, after saying why, when there are no
    // outputs to start.
    bool ExplainOutputsOff();
    // For the start requests: false, and logged, when there are no outputs;
    // `request` names what was to start.
    bool OutputsBuiltFor(const char *request) const;

    // The reason the last build of the outputs failed; empty while they are
    // built.
    std::string outputsFailure;

private:
    gs_vertbuffer_t *box = nullptr;
    gs_vertbuffer_t *boxLeft = nullptr;
    gs_vertbuffer_t *boxTop = nullptr;
    gs_vertbuffer_t *boxRight = nullptr;
    gs_vertbuffer_t *boxBottom = nullptr;
    gs_vertbuffer_t *circle = nullptr;
    gs_vertbuffer_t *actionSafeMargin = nullptr;
    gs_vertbuffer_t *graphicsSafeMargin = nullptr;
    gs_vertbuffer_t *fourByThreeSafeMargin = nullptr;
    gs_vertbuffer_t *leftLine = nullptr;
    gs_vertbuffer_t *topLine = nullptr;
    gs_vertbuffer_t *rightLine = nullptr;

    // ---------------------------------------------------------------------
    // Audio mixer: one strip per audible source, their menus, the strip
    // orientation and the advanced audio dialog
    // (mixer/window_basic_main_mixer.cpp).

public:
    // Sorted by the strips' object names; the window deletes the strips.
    std::vector<VolControl *> mixerStrips;
    // The source whose filters were copied last, from any list or strip.
    VYNWeakSource filtersCopySource;
    QPointer<VYNBasicAdvAudio> advAudioDialog;

    void ClearVolumeControls();
    void UpdateVolumeControlsDecayRate();
    void UpdateVolumeControlsPeakMeterType();
    void RefreshVolumeColors();
    void ToggleMixerLayout(bool vertical);
    void ToggleVolControlLayout();

public slots:
    void ActivateAudioSource(VYNSource source);
    void DeactivateAudioSource(VYNSource source);
    void HideAudioControl();
    void UnhideAllAudioControls();
    // Hides or shows again the strip of the source list's selected source.
    void ToggleHideMixer();
    void MixerRenameSource();
    void LockVolumeControl(bool lock);
    void AudioMixerCopyFilters();
    void AudioMixerPasteFilters();
    void ResetProxyStyleSliders();
    void StackedMixerAreaContextMenuRequested();
    void VolControlContextMenu();
    // The strip menu's Filters and Properties entries.
    void GetAudioSourceFilters();
    void GetAudioSourceProperties();

private slots:
    void on_hMixerScrollArea_customContextMenuRequested();
    void on_vMixerScrollArea_customContextMenuRequested();
    void on_actionAdvAudioProperties_triggered();
    void on_actionMixerToolbarAdvAudio_triggered();
    void on_actionMixerToolbarMenu_triggered();

private:
    // Deletes the source's strip, when it has one.
    void DeleteMixerStrip(vyn_source_t *source);
    // Deletes every strip and makes them again for the same sources, in order.
    void RebuildMixerStrips();
    // The empty mixer area's menu, with or without the advanced audio entry.
    void RunMixerAreaMenu(bool withAdvAudio);

    // ---------------------------------------------------------------------
    // Projectors, the multiview and screenshots
    // (canvas/window_basic_main_projectors.cpp, canvas/window_basic_main_screenshot.cpp).

public:
    VYNProjector *OpenProjector(vyn_source_t *source, int monitor, ProjectorType type);
    void DeleteProjector(VYNProjector *projector);
    void ClearProjectors();
    void ResetProjectors();
    void UpdateProjectorHideCursor();
    void UpdateProjectorAlwaysOnTop(bool top);
    // One record per open projector, in list order.
    vyn_data_array_t *SaveProjectors();
    // Replaces the saved projector records with those of the array.
    void LoadSavedProjectors(vyn_data_array_t *array);
    // Reopens every saved projector record, in record order.
    void OpenSavedProjectors();
    const std::vector<QPointer<VYNProjector>> &Projectors() const
    {
        return projectors;
    }
    // Retitles the projectors of a renamed source.
    void RenameProjectors(vyn_source_t *source, const QString &prevName, const QString &newName);

public slots:
    void OpenSavedProjector(SavedProjectorInfo *info);
    void UpdateMultiviewProjectorMenu();
    void OpenPreviewProjector();
    void OpenStudioProgramProjector();
    void OpenMultiviewProjector();
    void OpenSourceProjector();
    void OpenSceneProjector();
    void OpenPreviewWindow();
    void OpenStudioProgramWindow();
    void OpenSourceWindow();
    void OpenSceneWindow();

    void Screenshot(VYNSource source = VYNSource());
    void ScreenshotSelectedSource();
    void ScreenshotProgram();
    void ScreenshotScene();

private slots:
    void on_multiviewProjectorWindowed_triggered();

    // ---------------------------------------------------------------------
    // Source properties dialogs
    // (frontend/scene-editing/window_basic_main_source_dialogs.cpp).

public:
    // Closes the open properties window (keeping it when it refuses) and
    // opens one for the source.
    void CreatePropertiesWindow(vyn_source_t *source);
    void CreateInteractionWindow(vyn_source_t *source);

public slots:
    // A null source means the source of the top selected source-list row.
    void OpenProperties(VYNSource source = nullptr);
    void OpenInteraction(VYNSource source = nullptr);

private slots:
    void on_actionSourceProperties_triggered();
    void on_sourcePropertiesButton_clicked();
    void on_actionInteract_triggered();
    void on_sourceInteractButton_clicked();

private:
    QPointer<VYNBasicProperties> properties;
    QPointer<VYNBasicInteraction> interaction;

    // ---------------------------------------------------------------------
    // Add-source menu and the source context menu of the source list and
    // the preview (scene-editing/window_basic_main_add_source_menu.cpp,
    // window_basic_main_source_menu.cpp).

public:
    // The "Add" menu, owned by the caller; null when no input type is usable.
    QMenu *CreateAddSourcePopupMenu();
    void AddSourcePopupMenu(const QPoint &pos);
    // Runs the add-source dialog for the type id, then opens the properties
    // of a newly created source that wants them.
    void AddSource(const char *id);
    // The popup for the source-list row idx (-1 for none), run at the cursor.
    void CreateSourcePopupMenu(int idx, bool preview);
    void AddDeinterlacingMenu(QMenu *menu, vyn_source_t *source);
    void AddScaleFilteringMenu(QMenu *menu, vyn_sceneitem_t *item);
    void AddBlendingModeMenu(QMenu *menu, vyn_sceneitem_t *item);
    void AddBlendingMethodMenu(QMenu *menu, vyn_sceneitem_t *item);

public slots:
    void AddSourceFromAction();
    void SetDeinterlacingMode();
    void SetDeinterlacingOrder();
    void SetScaleFilter();
    void SetBlendingMode();
    void SetBlendingMethod();
    void ResizeOutputSizeOfSource();

private slots:
    void on_actionAddSource_triggered();
    void on_sources_customContextMenuRequested(const QPoint &pos);
    void on_preview_customContextMenuRequested(const QPoint &pos);

private:
    friend class SourceMenuTest;

    // Fills the popup; the add-source menu, when given, stays the caller's.
    void BuildSourcePopupMenu(QMenu &popup, int idx, bool preview, QMenu *addSourceMenu);

    // Sub-menus of the last source popup: they outlive it and go when the
    // next popup is built or the window is destroyed.
    struct SourceMenuParts {
        QPointer<QMenu> previewProjectorSource;
        QPointer<QMenu> sourceProjector;
        QPointer<QMenu> scaleFilteringMenu;
        QPointer<QMenu> blendingMethodMenu;
        QPointer<QMenu> blendingModeMenu;
        QPointer<QMenu> colorMenu;
        QPointer<QWidgetAction> colorWidgetAction;
        QPointer<ColorSelect> colorSelect;
        QPointer<QMenu> deinterlaceMenu;

        void DeleteAll();
        ~SourceMenuParts();
    };
    SourceMenuParts sourceMenus;

private:
    // Opens a full-screen projector on the monitor the sending menu entry names.
    void OpenProjectorFromMenu(vyn_source_t *source, ProjectorType type);
    // The source of the first selected source-list row; null when none.
    VYNSource SelectedSource();

    // Owned: every projector leaves the list through DeleteProjector,
    // ClearProjectors or ResetProjectors.
    std::vector<QPointer<VYNProjector>> projectors;
    std::vector<std::unique_ptr<SavedProjectorInfo>> savedProjectorsArray;
    QPointer<ScreenshotObj> screenshotData;

    // ---------------------------------------------------------------------
    // Filters dialog (properties/window_basic_filters*.cpp; the window
    // commands in scene-editing/window_basic_main_source_dialogs.cpp).

public:
    // Closes the open filters dialog (keeping it when it refuses) and opens
    // one for the source.
    void CreateFiltersWindow(vyn_source_t *source);

    // The filter last copied in a filters dialog.
    VYNWeakSource copiedFilter;
    QPointer<VYNBasicFilters> filtersDialog;

public slots:
    // A null source means the source of the top selected source-list row.
    void OpenFilters(VYNSource source = nullptr);
    void OpenSceneFilters();

private slots:
    void on_sourceFiltersButton_clicked();

    // ---------------------------------------------------------------------
    // Outputs: remux window (outputs/window_basic_main_remux.cpp).

private slots:
    void on_actionRemux_triggered();

private:
    QPointer<VYNRemux> remuxWindow;

    // ---------------------------------------------------------------------
    // Context bar with the selected source's toolbar or media controls, and
    // the colour tags of the source list's rows
    // (scene-editing/window_basic_main_context_bar.cpp,
    // scene-editing/window_basic_main_color_tags.cpp).

public:
    enum class ContextBarWidthClass { Narrow = 0, Medium = 1, Wide = 2 };
    ContextBarWidthClass GetContextBarWidthClass() const
    {
        return contextBarWidthClass;
    }

    // Fills the colour sub-menu of the source context menu for the item;
    // returns the menu.
    QMenu *AddBackgroundColorMenu(QMenu *menu, QWidgetAction *widgetAction, ColorSelect *select, vyn_sceneitem_t *item);

public slots:
    void UpdateContextBar(bool force = false);
    void UpdateContextBarDeferred(bool force = false);
    void UpdateContextBarVisibility();
    void ClearContextBar();
    void ShowContextBar();
    void HideContextBar();
    void ColorChange();

private:
    friend class ContextBarTest;

    ContextBarWidthClass contextBarWidthClass = ContextBarWidthClass::Wide;

    // ---------------------------------------------------------------------
    // Transform and alignment commands, nudging and the transform dialog
    // (scene-editing/window_basic_main_transform.cpp,
    // properties/window_basic_transform.cpp).

public:
    enum class CenterType { Scene, Vertical, Horizontal };
    enum class MoveDir { Up, Down, Left, Right };

    // Moves the items of the selected source-list rows together until their
    // union box is centred on the canvas along the chosen axes.
    void CenterSelectedSceneItems(const CenterType &centerType);
    // Moves the selected items; a run of nudges is one undo entry.
    void Nudge(int dist, MoveDir dir);
    // Undo and redo of every transform entry: makes the scene named in the
    // transform-state text current and puts its transforms back.
    void undo_redo(const std::string &data);

    // The transform and crop of the last copy; transformCopied once there is one.
    vyn_transform_info copiedTransform = {};
    vyn_sceneitem_crop copiedCrop = {};
    bool transformCopied = false;
    QPointer<VYNBasicTransform> transformDialog;

private slots:
    void on_actionEditTransform_triggered();
    void on_actionCopyTransform_triggered();
    void on_actionPasteTransform_triggered();
    void on_actionResetTransform_triggered();
    void on_actionRotate90CW_triggered();
    void on_actionRotate90CCW_triggered();
    void on_actionRotate180_triggered();
    void on_actionFlipHorizontal_triggered();
    void on_actionFlipVertical_triggered();
    void on_actionFitToScreen_triggered();
    void on_actionStretchToScreen_triggered();
    void on_actionCenterToScreen_triggered();
    void on_actionVerticalCenter_triggered();
    void on_actionHorizontalCenter_triggered();

private:
    friend class VYNBasicTransform;
    friend class TransformCommandsTest;
    friend class TransformDialogTest;

    // Takes the selected items' transform states, applies the command to the
    // edited scene and records one undo entry named by the key.
    void TransformSelected(const char *undoKey, const std::function<void(vyn_scene_t *scene)> &apply);

    // The timer of the open nudge burst; null between bursts.
    QPointer<QTimer> nudgeTimer;
    bool nudgeBurstOpen = false;

    // ---------------------------------------------------------------------
    // Service accounts (autoconfig/auth_base.cpp): the current profile's
    // logged-in stream-service account, empty when there is none.

public:
    std::shared_ptr<Auth> auth;
};

// Whether the T-bar can drive the transition by hand: not a cut, not a stinger.
bool ValidTBarTransition(VYNSource transition);

// Pairs a dock with a checkable menu action: each follows the other.
void assignDockToggle(QDockWidget *dock, QAction *action);

// Sizes of the five form docks after a reset of a window of cx by cy: widths
// in the order scenes, sources, mixer, transitions, controls, one height.
struct DockResetSizes {
    QList<int> widths;
    int height;
};
DockResetSizes ComputeDockResetSizes(int cx, int cy);

// Profiles: calls cb with the display name and the folder of every profile
// until it returns false.
void EnumProfiles(const std::function<bool(const char *name, const char *path)> &cb);
// Whether switching to the profile needs a restart; appends the settings that
// differ to settings, one per line. The current configuration is the main
// window's unless given.
bool ProfileNeedsRestart(config_t *newConfig, QString &settings, config_t *currentConfig = nullptr);

// Scene collections: calls cb with the display name and the file of every
// collection until it returns false.
void EnumSceneCollections(const std::function<bool(const char *name, const char *path)> &cb);
bool SceneCollectionExists(const char *findName);
bool GetSceneCollectionName(QWidget *parent, std::string &name, std::string &file, const char *oldName = nullptr);
// Copies a collection file onto `to` through a temporary file beside it, so
// an existing target is replaced whole or not at all; false on failure.
bool ExportSceneCollectionFile(const QString &from, const QString &to);
