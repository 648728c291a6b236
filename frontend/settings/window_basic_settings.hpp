#pragma once

// The settings dialog: one class for all eight pages. The frame
// (window_basic_settings.cpp, window_basic_settings_hooks.cpp) builds the
// form, tracks which page the user changed, and loads and saves page by page;
// every page keeps its loader, saver and page logic in a file of its own:
//
//   General        window_basic_settings_general.cpp
//   Stream         window_basic_settings_stream.cpp
//   Output         window_basic_settings_output.cpp
//   Audio          window_basic_settings_audio.cpp
//   Video          window_basic_settings_video.cpp
//   Hotkeys        window_basic_settings_hotkeys.cpp
//   Accessibility  window_basic_settings_a11y.cpp
//   Advanced       window_basic_settings_advanced.cpp

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vyn.hpp>

#include "shell/hotkey_edit.hpp"
#include "shell/silent_update.hpp"

#include <vyn-frontend-api.h>

class QAbstractButton;
class QCheckBox;
class QColor;
class QCloseEvent;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class Auth;
class VYNBasic;
class VYNHotkeyWidget;
class VYNPropertiesView;
struct StreamAccountWidgets;
class Ui_VYNBasicSettings;
struct ff_format_desc;

// Getter and setter of one page's icon in the page list; themes set them by
// property name from their style sheets.
#define VYN_SETTINGS_PAGE_ICON(Name, member, row)                                                                      \
    QIcon Get##Name() const                                                                                            \
    {                                                                                                                  \
        return member;                                                                                                 \
    }                                                                                                                  \
    void Set##Name(const QIcon &icon)                                                                                  \
    {                                                                                                                  \
        member = icon;                                                                                                 \
        SetPageIcon(row, icon);                                                                                        \
    }

// The settings dialog. While it exists no output can start, the program's
// hotkeys are off and message boxes of blocking jobs run on their own
// threads. Its widget tree is the generated form, which only the settings
// dialog's own files include.
class VYNBasicSettings : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QIcon generalIcon READ GetGeneralIcon WRITE SetGeneralIcon DESIGNABLE true)
    Q_PROPERTY(QIcon streamIcon READ GetStreamIcon WRITE SetStreamIcon DESIGNABLE true)
    Q_PROPERTY(QIcon outputIcon READ GetOutputIcon WRITE SetOutputIcon DESIGNABLE true)
    Q_PROPERTY(QIcon audioIcon READ GetAudioIcon WRITE SetAudioIcon DESIGNABLE true)
    Q_PROPERTY(QIcon videoIcon READ GetVideoIcon WRITE SetVideoIcon DESIGNABLE true)
    Q_PROPERTY(QIcon hotkeysIcon READ GetHotkeysIcon WRITE SetHotkeysIcon DESIGNABLE true)
    Q_PROPERTY(QIcon accessibilityIcon READ GetAccessibilityIcon WRITE SetAccessibilityIcon DESIGNABLE true)
    Q_PROPERTY(QIcon advancedIcon READ GetAdvancedIcon WRITE SetAdvancedIcon DESIGNABLE true)

public:
    explicit VYNBasicSettings(QWidget *parent);
    ~VYNBasicSettings() override;

    VYN_SETTINGS_PAGE_ICON(GeneralIcon, generalIcon, 0)
    VYN_SETTINGS_PAGE_ICON(StreamIcon, streamIcon, 1)
    VYN_SETTINGS_PAGE_ICON(OutputIcon, outputIcon, 2)
    VYN_SETTINGS_PAGE_ICON(AudioIcon, audioIcon, 3)
    VYN_SETTINGS_PAGE_ICON(VideoIcon, videoIcon, 4)
    VYN_SETTINGS_PAGE_ICON(HotkeysIcon, hotkeysIcon, 5)
    VYN_SETTINGS_PAGE_ICON(AccessibilityIcon, accessibilityIcon, 6)
    VYN_SETTINGS_PAGE_ICON(AdvancedIcon, advancedIcon, 7)

    // Escape: asks before pending changes are lost, then closes.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

    // ---------------------------------------------------------------------
    // Frame: pages, change tracking, loading and saving.

private:
    // The pages in list order; dirty flags, loaders, savers and the words
    // of the "Settings changed" line follow it.
    enum Page {
        GeneralPage,
        StreamPage,
        OutputPage,
        AudioPage,
        VideoPage,
        HotkeysPage,
        A11yPage,
        AdvancedPage,
        PageCount
    };

    // One push-to-mute and push-to-talk row of the audio page.
    struct PushToRow {
        VYNWeakSource source;
        QPointer<SilentUpdateCheckBox> pushToMute;
        QPointer<SilentUpdateSpinBox> pushToMuteDelay;
        QPointer<SilentUpdateCheckBox> pushToTalk;
        QPointer<SilentUpdateSpinBox> pushToTalkDelay;
    };

    VYNBasic *main;
    std::unique_ptr<Ui_VYNBasicSettings> ui;

    std::shared_ptr<Auth> auth;

    bool generalChanged = false;
    bool stream1Changed = false;
    bool outputsChanged = false;
    bool audioChanged = false;
    bool videoChanged = false;
    bool hotkeysChanged = false;
    bool a11yChanged = false;
    bool advancedChanged = false;
    bool loading = true;
    bool authReloadPending = false;

    std::string savedTheme;
    int sampleRateIndex = 0;
    int channelIndex = 0;
    bool llBufferingEnabled = false;

    int lastRecQualityIndex = 0;
    int lastChannelSetupIndex = 0;

    const ff_format_desc *formatList = nullptr;
    VYNPropertiesView *streamEncoderView = nullptr;
    VYNPropertiesView *recordEncoderView = nullptr;
    QPointer<QLabel> advRecWarningLabel;
    QPointer<QLabel> simpleRecWarningLabel;
    QString savedX264Preset;
    QString savedQsvPreset;
    QString savedNvencPreset;
    QString savedAmdPreset;
    QString lastAdvStreamEncoder;
    QString lastAdvRecordEncoder;
    // The messages of the encoder boxes whose stored encoder the lists lack.
    std::vector<QPointer<QLabel>> replacedEncoderLabels;

    std::vector<PushToRow> pushToRows;
    std::vector<VYNSignal> pushToSignals;

    VYNSignal sourceCreated;
    VYNSignal channelChanged;

    std::vector<std::pair<bool, QPointer<VYNHotkeyWidget>>> hotkeys;
    VYNSignal hotkeyRegistered;
    VYNSignal hotkeyUnregistered;

    uint32_t outputCX = 0;
    uint32_t outputCY = 0;
    // The output size the profile holds or the user last entered; an edit
    // of the base derives the output from it.
    uint32_t chosenOutputCX = 0;
    uint32_t chosenOutputCY = 0;

    QPointer<QCheckBox> simpleVodTrackBox;
    QPointer<QCheckBox> advVodTrackBox;
    QPointer<QWidget> advVodTrackContainer;
    QPointer<QRadioButton> advVodTrackRadios[6];
    QString lastServiceName;

    int prevLangIndex = 0;
    bool prevBrowserAccel = false;

    int currentPreset = 0;
    // Red in the low byte, alpha in the top one; the Default preset.
    uint32_t selectRed = 0xFF0000FF;
    uint32_t selectGreen = 0xFF00FF00;
    uint32_t selectBlue = 0xFFFF7F00;
    uint32_t mixerGreen = 0xFF267F26;
    uint32_t mixerYellow = 0xFF267F7F;
    uint32_t mixerRed = 0xFF26267F;
    uint32_t mixerGreenActive = 0xFF4CFF4C;
    uint32_t mixerYellowActive = 0xFF4CFFFF;
    uint32_t mixerRedActive = 0xFF4C4CFF;

    QIcon generalIcon;
    QIcon streamIcon;
    QIcon outputIcon;
    QIcon audioIcon;
    QIcon videoIcon;
    QIcon hotkeysIcon;
    QIcon accessibilityIcon;
    QIcon advancedIcon;

    // Pages whose last save could not be written or applied; they stay dirty.
    uint32_t failedPages = 0;
    QStringList saveErrors;

    void HookWidget(QWidget *widget, const char *signal, const char *slot);
    // Whether the user changed the widget since it was hooked.
    static bool WidgetChanged(QWidget *widget);

    void LoadSettings(bool changedOnly);
    void SaveSettings();
    bool QueryChanges();
    bool AskIfCanCloseSettings();

    bool &PageChanged(Page page);
    bool AnyPageChanged();
    // After a save: clears the flags of the pages that were written and
    // offers Apply while any page is still dirty.
    void ClearChanged();
    // After a discard: every page is clean.
    void ClearAllChanged();
    // A saver whose file could not be written (a JSON file, say) logs why
    // and calls this: the page stays dirty and SaveSettings shows the text
    // in one message box after all pages are saved.
    void PageSaveFailed(Page page, const QString &what);
    void ApplyVideoSettings();
    void WriteConfigFiles();
    void UpdateRestartFlag();
    void RestoreSavedTheme();

    // Whether any widget of the audio page carries a change of the user's.
    bool AudioWidgetsChanged();

    // The change hooks and the page-logic connections, in the order the
    // constructor makes them (window_basic_settings_hooks.cpp).
    void HookChangeSignals();
    void ConnectStreamDelayEstimate();
    void ConnectPageLogic();
    void ConnectRecordingWarnings();

    void DeleteUnusedWidgets();
    void FillBindToIP();
    void SetAccessibleNames();
    void SetPageIcon(int row, const QIcon &icon);
    void FitToScreen();

    void SaveCombo(QComboBox *widget, const char *section, const char *value);
    void SaveComboData(QComboBox *widget, const char *section, const char *value);
    void SaveCheckBox(QAbstractButton *widget, const char *section, const char *value, bool invert = false);
    void SaveEdit(QLineEdit *widget, const char *section, const char *value);
    void SaveSpinBox(QSpinBox *widget, const char *section, const char *value);

    static void SourceChanged(void *data, calldata_t *params);
    static void HotkeyRegistered(void *data, calldata_t *params);
    static void HotkeyUnregistered(void *data, calldata_t *params);

private slots:
    void on_theme_currentIndexChanged(int index);
    void on_buttonBox_clicked(QAbstractButton *button);

    void GeneralChanged();
    void Stream1Changed();
    void OutputsChanged();
    void AudioChanged();
    void AudioChangedRestart();
    void VideoChanged();
    void VideoChangedResolution();
    void HotkeysChanged();
    void A11yChanged();
    void AdvancedChanged();
    void AdvancedChangedRestart();

    // ---------------------------------------------------------------------
    // General page (window_basic_settings_general.cpp).

private:
    void LoadGeneralSettings();
    void LoadLanguageList();
    void LoadThemeList();
    void SaveGeneralSettings();

    // ---------------------------------------------------------------------
    // Stream page (window_basic_settings_stream.cpp).

private:
    // The name of the common-list service the page was loaded with; it is
    // the service name while neither service button is checked.
    QString commonServiceName;

    void InitStreamPage();
    void LoadStream1Settings();
    void SaveStream1Settings();
    VYNService SpawnTempService();
    bool IsServiceOutputHasNetworkFeatures();
    void CheckSimulcastApplicableToCodec();
    QString ServiceName() const;
    StreamAccountWidgets AccountWidgets() const;
    void ResetAccountWidgets(const QString &serviceName);
    void AdoptMainAccount(const QString &serviceName);
    void OnAuthConnected();
    void OnOAuthStreamKeyConnected();

    // Connected by hand to the service and codec buttons; as slots these
    // names would have the form's connection by name look for widgets it
    // does not hold.
    void on_service_currentIndexChanged(QAbstractButton *button);
    void on_video_codec_changed();
    void on_simulcast_box_checked();
    // Runs the page code when a service button becomes checked, however it
    // did, except by the loader, which lays the page out itself.
    void OnServiceChosen(void (VYNBasicSettings::*update)());

private slots:
    void UpdateServerList();
    void UpdateKeyLink();
    void UpdateMoreInfoLink();
    void on_show_clicked();
    void on_authPwShow_clicked();
    void on_useAuth_toggled();
    void on_connectAccount_clicked();
    void on_disconnectAccount_clicked();
    void on_useStreamKey_clicked();
    void AdvancedStreamingSettingsChanged();
    void UseStreamKeyAdvClicked();

    // ---------------------------------------------------------------------
    // Output page (window_basic_settings_output.cpp).

private:
    void LoadOutputSettings();
    void SaveOutputSettings();
    void ResetEncoders(bool streamOnly = false);
    void LoadSimpleOutputSettings();
    void LoadAdvOutputStreamingSettings();
    void LoadAdvOutputStreamingEncoderProperties();
    void LoadAdvOutputRecordingSettings();
    void LoadAdvOutputRecordingEncoderProperties();
    void LoadAdvOutputAudioSettings();
    void LoadAdvOutputFFmpegSettings();
    void LoadFormats();
    void ReloadCodecs(const ff_format_desc *formatDesc);
    void SetAdvOutputFFmpegEnablement(int type, bool enabled, bool enableEncoder);
    void SaveFormat(QComboBox *combo);
    void SaveEncoder(QComboBox *combo, const char *section, const char *value);
    void FillSimpleRecordingValues();
    void UpdateAutomaticReplayBufferCheckboxes();
    void UpdateOutputLock();
    static void OutputStateEvent(enum vyn_frontend_event event, void *data);
    void SetAutoRemuxText(bool mp4Warning);
    // The view of an encoder's settings: its defaults, then the file's
    // values when `path` names one, or the shared settings of `carried`.
    VYNPropertiesView *CreateEncoderPropertyView(const char *encoder, const char *path, bool changed,
                                                 vyn_data_t *carried = nullptr);
    void ReplaceStreamEncoderView(const char *encoder, const char *profileFile, bool changed,
                                  vyn_data_t *carried = nullptr);
    void ShowReplacedStoredEncoder(QComboBox *box, int row, const QString &stored);
    void ReplaceRecordEncoderView(const char *encoder, const char *profileFile, bool changed);
    void SaveEncoderSettings(VYNPropertiesView *view, const char *file);
    int CurrentFLVTrack();

private slots:
    void OutputsStopped();
    void UpdateVodTrackSetting();
    void UpdateStreamDelayEstimate();
    void UpdateSimpleOutStreamDelayEstimate();
    void UpdateAdvOutStreamDelayEstimate();
    void on_simpleOutputBrowse_clicked();
    void on_advOutEncoder_currentIndexChanged(int index);
    void on_advOutRecEncoder_currentIndexChanged(int index);
    void on_advOutRecPathBrowse_clicked();
    void on_advOutFFFormat_currentIndexChanged(int index);
    void on_advOutFFIgnoreCompat_stateChanged(int state);
    void on_advOutFFAEncoder_currentIndexChanged(int index);
    void on_advOutFFVEncoder_currentIndexChanged(int index);
    void on_advOutFFType_currentIndexChanged(int index);
    void on_advOutFFPathBrowse_clicked();
    void SimpleRecordingQualityChanged();
    void SimpleRecordingQualityLosslessWarning(int index);
    void SimpleStreamingEncoderChanged();
    void SimpleRecordingEncoderChanged();
    void SimpleReplayBufferChanged();
    void AdvOutSplitFileChanged();
    void AdvReplayBufferChanged();
    void AdvOutRecCheckWarnings();

    // ---------------------------------------------------------------------
    // Audio page (window_basic_settings_audio.cpp).

private:
    void LoadAudioSettings();
    void LoadAudioDevices();
    void LoadListValues(QComboBox *widget, vyn_property_t *prop, int channel);
    // Rebuilds the push-to rows from the engine; with keepEdits the rows of
    // sources that stay keep what the user changed in them.
    void LoadAudioSources(bool keepEdits);
    void SaveAudioSettings();

private slots:
    void ReloadAudioSources();
    void SurroundWarning(int index);
    void SpeakerLayoutChanged(int index);
    void LowLatencyBufferingChanged(bool checked);
    void UpdateAudioWarnings();

    // ---------------------------------------------------------------------
    // Video page (window_basic_settings_video.cpp).

private:
    void LoadVideoSettings();
    void LoadResolutionLists();
    void LoadFPSData();
    void LoadDownscaleFilters();
    void ResetDownscales(uint32_t cx, uint32_t cy, bool ignoreAllSignals = true);
    void RecalcOutputResPixels(const char *resText);
    void SaveVideoSettings();

private slots:
    void on_baseResolution_editTextChanged(const QString &text);
    void on_outputResolution_editTextChanged(const QString &text);

    // ---------------------------------------------------------------------
    // Hotkeys page (window_basic_settings_hotkeys.cpp).

public:
    // Marks the edits whose combination another hotkey of the layout's rows
    // also uses; true when there is one.
    static bool ScanDuplicateHotkeys(QFormLayout *layout);

private:
    struct HotkeyLoad;

    // Rebuilds the rows; with keepEdits the editors of rows with unsaved
    // edits are carried over.
    void LoadHotkeySettings(vyn_hotkey_id ignoreKey = VYN_INVALID_HOTKEY_ID, bool keepEdits = false);
    void AddHotkeyRow(HotkeyLoad &load, vyn_hotkey_id id, vyn_hotkey_t *key);
    void SearchHotkeys(const QString &text, vyn_key_combination_t filter);
    void SaveHotkeySettings();

private slots:
    void ReloadHotkeys(vyn_hotkey_id ignoreKey = VYN_INVALID_HOTKEY_ID);
    void on_hotkeyFilterSearch_textChanged(const QString &text);
    void on_hotkeyFilterInput_KeyChanged(vyn_key_combination_t combo);
    void on_hotkeyFilterReset_clicked();

    // ---------------------------------------------------------------------
    // Accessibility page (window_basic_settings_a11y.cpp).

private:
    void LoadA11ySettings(bool presetChange = false);
    void SaveA11ySettings();
    void SetDefaultColors();
    void UpdateA11yColors();
    QColor GetColor(uint32_t color, const QString &title);
    // The nine colours in slot order.
    std::array<uint32_t *, 9> A11yColors();
    void ChooseColor(int slot);

private slots:
    void on_colorPreset_currentIndexChanged(int index);
    void on_choose1_clicked();
    void on_choose2_clicked();
    void on_choose3_clicked();
    void on_choose4_clicked();
    void on_choose5_clicked();
    void on_choose6_clicked();
    void on_choose7_clicked();
    void on_choose8_clicked();
    void on_choose9_clicked();

    // ---------------------------------------------------------------------
    // Advanced page (window_basic_settings_advanced.cpp).

private:
    void LoadAdvancedSettings();
    void SaveAdvancedSettings();
    void LoadColorRanges();
    void LoadColorSpaces();
    void LoadColorFormats();
    void FillAudioMonitoringDevices();
    void UpdateColorFormatSpaceWarning();

private slots:
    void on_colorFormat_currentIndexChanged(int index);
    void on_colorSpace_currentIndexChanged(int index);
    void on_filenameFormatting_textChanged(const QString &text);
    void on_disableOSXVSync_toggled(bool checked);
    void UpdateAdvNetworkGroup();
};

#undef VYN_SETTINGS_PAGE_ICON

// The WebRTC service types the Stream page offers, the firm's own first.
extern std::vector<std::string> webrtc_services;
extern uint64_t webrtc_count;

// True when the engine has registered an encoder type of that id.
bool EncoderAvailable(const char *encoder);

// Offers every AAC bitrate the engine's encoders support in the combos.
void PopulateAACBitrates(std::initializer_list<QComboBox *> boxes);
// Drops the bitrates above the available one closest to maxBitrate; a combo
// that loses its selection takes the one closest to half of it and is marked
// changed.
void RestrictResetBitrates(std::initializer_list<QComboBox *> boxes, int maxBitrate);
// Selects the entry with that text; the box stays as it is when there is none.
void SetComboByName(QComboBox *combo, const char *name);
// Selects the entry with that item data; false when there is none.
bool SetComboByValue(QComboBox *combo, const char *value);
// The memory text of `seconds` of output at `bitrate` kbit/s.
QString MakeMemorySizeString(int bitrate, int seconds);

// A resolution text: width, "x", height.
std::string ResString(uint32_t cx, uint32_t cy);
// Parses a resolution text; false when it is none or a side lies outside
// 8..16384.
bool ConvertResText(const char *res, uint32_t &cx, uint32_t &cy);
// Checks both resolution boxes of the video page and shows the error line.
bool ValidResolutions(Ui_VYNBasicSettings *ui);
