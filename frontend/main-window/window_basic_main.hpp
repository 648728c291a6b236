#pragma once

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vyn.hpp>
#include <util/profiler.hpp>
#include <util/util.hpp>

#include "main-window/window_main.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "shell/news_file.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/remote_text.hpp"

class QPushButton;
class VYNLogViewer;

// The program's main window.
class VYNBasic : public VYNMainWindow
{
    Q_OBJECT

public:
    explicit VYNBasic(QWidget *parent = nullptr);

    void VYNInit() override;
    void SetDisplayAffinity(QWindow *window) override;

    // Log files and log upload (window_basic_main_logs.cpp).
    void UploadLog(const char *subdir, const std::string &file, bool crash);
    void openLogDialog(const QString &text, bool crash);
    bool LogUploadRunning() const { return logUploadRunning; }

    // News and the about box's patron list (window_basic_main_news.cpp).
    void StartWhatsNewFetch();

    // The about box's patron list, fetched once per run.
    std::string patronJson;
    std::unique_ptr<RemoteTextThread> patronJsonThread;

public slots:
    void ReceivedIntroJson(const QString &text);
    void UpdatePatronJson(const QString &text, const QString &error);

private slots:
    void on_actionShowLogs_triggered();
    void on_actionUploadCurrentLog_triggered();
    void on_actionUploadLastLog_triggered();
    void on_actionViewCurrentLog_triggered();
    void on_actionShowCrashLogs_triggered();
    void on_actionUploadLastCrashLog_triggered();

    void logUploadFinished(const QString &text, const QString &error);
    void crashUploadFinished(const QString &text, const QString &error);

private:
    void SetLogUploadMenusEnabled(bool enabled);

    bool closing = false;
    bool logUploadRunning = false;
    std::unique_ptr<RemoteTextThread> logUploadThread;
    std::unique_ptr<WhatsNewInfoThread> whatsNewInfoThread;
    QPointer<VYNLogViewer> logView;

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
    void SaveService();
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
    // The pause button the output part puts beside the record button while
    // a recording that can pause runs.
    QPointer<QPushButton> pause;
    bool vcamEnabled = false;
    bool previewEnabled = true;

private:
    ConfigFile basicConfig;
    std::vector<VYNSignal> signalHandlers;
    VYNService service;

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
};
