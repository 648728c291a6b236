// Which signals tell the dialog that the user changed a page, and the page
// logic connected to the same widgets. A signal calls its slots in the order
// they were connected, so every change hook is made before the page logic:
// a page is marked dirty before its page logic runs.
//
// A widget is hooked on the signal of any change of its value, not on one of
// a click or a keystroke: a screen reader toggles a check box without
// clicking it, and page code sets values too. What the loaders set while
// `loading` is raised does not count.

#include "settings/window_basic_settings.hpp"

#include <QAbstractButton>
#include <QButtonGroup>

#include "ui_window_basic_settings.h"

// These string-based signal names are matched at run time; a name that does not fit the widget's
// class only fails when connect is called. EDIT_CHANGED/TEXT_CHANGED and CHECK_CHANGED/TOGGLED
// expand to the same signatures.
#define COMBO_CHANGED SIGNAL(currentIndexChanged(int))
#define EDIT_CHANGED SIGNAL(textChanged(const QString &))
#define CBEDIT_CHANGED SIGNAL(editTextChanged(const QString &))
#define CHECK_CHANGED SIGNAL(toggled(bool))
#define BUTTON_PRESSED SIGNAL(clicked(bool))
#define SCROLL_CHANGED SIGNAL(valueChanged(int))
#define DSCROLL_CHANGED SIGNAL(valueChanged(double))
#define TEXT_CHANGED SIGNAL(textChanged(const QString &))
#define TOGGLED SIGNAL(toggled(bool))

// The per-page slots that mark a page as changed. The RESTART and RES variants are separate slots
// for changes that are handled differently from a plain change.
#define GENERAL_CHANGED SLOT(GeneralChanged())
#define STREAM1_CHANGED SLOT(Stream1Changed())
#define OUTPUTS_CHANGED SLOT(OutputsChanged())
#define AUDIO_RESTART SLOT(AudioChangedRestart())
#define AUDIO_CHANGED SLOT(AudioChanged())
#define VIDEO_RES SLOT(VideoChangedResolution())
#define VIDEO_CHANGED SLOT(VideoChanged())
#define A11Y_CHANGED SLOT(A11yChanged())
#define ADV_CHANGED SLOT(AdvancedChanged())
#define ADV_RESTART SLOT(AdvancedChangedRestart())

// Connects every tracked widget to its page's change slot, and then attaches the stream-page
// lambdas. This runs before the page logic is connected, so the change slots come first on shared
// signals.
void VYNBasicSettings::HookChangeSignals()
{
    // One group is a list of widgets that share a single signal and a single change slot.
    struct Hooks {
        std::vector<QWidget *> widgets;
        const char *signal;
        const char *slot;
    };

    // Within each group, widgets are connected in list order, and groups are connected in the
    // table's order.
    const Hooks hooks[] = {
        // General
        {{ui->language, ui->theme, ui->multiviewLayout}, COMBO_CHANGED, GENERAL_CHANGED},
        {{ui->enableAutoUpdates,    ui->openStatsOnStartup,    ui->hideVYNFromCapture,    ui->warnBeforeStreamStart,
          ui->warnBeforeStreamStop, ui->warnBeforeRecordStop,  ui->hideProjectorCursor,   ui->projectorAlwaysOnTop,
          ui->recordWhenStreaming,  ui->keepRecordStreamStops, ui->replayWhileStreaming,  ui->keepReplayStreamStops,
          ui->systemTrayEnabled,    ui->systemTrayWhenStarted, ui->systemTrayAlways,      ui->saveProjectors,
          ui->closeProjectors,      ui->snappingEnabled,       ui->screenSnapping,        ui->centerSnapping,
          ui->sourceSnapping,       ui->overflowHide,          ui->overflowAlwaysVisible, ui->overflowSelectionHide,
          ui->previewSafeAreas,     ui->previewSpacingHelpers, ui->automaticSearch,       ui->doubleClickSwitch,
          ui->studioPortraitLayout, ui->prevProgLabelToggle,   ui->multiviewMouseSwitch,  ui->multiviewDrawNames,
          ui->multiviewDrawAreas},
         CHECK_CHANGED,
         GENERAL_CHANGED},
        {{ui->snapDistance}, DSCROLL_CHANGED, GENERAL_CHANGED},

        // Stream
        {{ui->brantovexWebrtcRadioButton, ui->brantovexRtmpRadioButton, ui->h264RadioButton, ui->vp8RadioButton,
          ui->vp9RadioButton, ui->av1RadioButton},
         CHECK_CHANGED,
         STREAM1_CHANGED},
        {{ui->server, ui->twitchAddonDropdown, ui->streamProtocol}, COMBO_CHANGED, STREAM1_CHANGED},
        {{ui->customServer, ui->key, ui->authUsername, ui->authPw, ui->sourceId, ui->publishApiUrl, ui->room},
         EDIT_CHANGED,
         STREAM1_CHANGED},
        {{ui->bandwidthTestEnable, ui->useAuth, ui->simulcastEnable, ui->multisourceEnable},
         CHECK_CHANGED,
         STREAM1_CHANGED},
        {{ui->streamingAdvancedSettingsButton}, BUTTON_PRESSED, SLOT(AdvancedStreamingSettingsChanged())},

        // Output
        {{ui->outputMode,          ui->simpleOutRecFormat,  ui->simpleOutStrEncoder, ui->simpleOutputABitrate,
          ui->simpleOutPreset,     ui->simpleOutRecQuality, ui->simpleOutRecEncoder, ui->advOutEncoder,
          ui->advOutRecType,       ui->advOutRecFormat,     ui->advOutRecEncoder,    ui->advOutSplitFileType,
          ui->advOutFFType,        ui->advOutFFFormat,      ui->advOutFFVEncoder,    ui->advOutFFAEncoder,
          ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate,
          ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate},
         COMBO_CHANGED,
         OUTPUTS_CHANGED},
        {{ui->simpleOutputPath, ui->simpleOutCustom, ui->simpleOutMuxCustom, ui->advOutRecPath, ui->advOutMuxCustom,
          ui->advOutFFRecPath, ui->advOutFFURL, ui->advOutFFMCfg, ui->advOutFFVCfg, ui->advOutFFACfg,
          ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name, ui->advOutTrack4Name, ui->advOutTrack5Name,
          ui->advOutTrack6Name},
         EDIT_CHANGED,
         OUTPUTS_CHANGED},
        {{ui->simpleNoSpace,   ui->simpleOutAdvanced,   ui->simpleReplayBuf,    ui->advOutUseRescale,
          ui->advOutNoSpace,   ui->advOutRecUseRescale, ui->advOutSplitFile,    ui->advOutRecTrack1,
          ui->advOutRecTrack2, ui->advOutRecTrack3,     ui->advOutRecTrack4,    ui->advOutRecTrack5,
          ui->advOutRecTrack6, ui->advOutFFNoSpace,     ui->advOutFFUseRescale, ui->advOutFFIgnoreCompat,
          ui->advOutFFTrack1,  ui->advOutFFTrack2,      ui->advOutFFTrack3,     ui->advOutFFTrack4,
          ui->advOutFFTrack5,  ui->advOutFFTrack6,      ui->advReplayBuf},
         CHECK_CHANGED,
         OUTPUTS_CHANGED},
        {{ui->simpleOutputVBitrate}, TEXT_CHANGED, OUTPUTS_CHANGED},
        {{ui->simpleRBSecMax, ui->simpleRBMegsMax, ui->advOutSplitFileTime, ui->advOutSplitFileSize,
          ui->advOutFFVBitrate, ui->advOutFFVGOPSize, ui->advOutFFABitrate, ui->advRBSecMax, ui->advRBMegsMax},
         SCROLL_CHANGED,
         OUTPUTS_CHANGED},
        {{ui->advOutRescale, ui->advOutRecRescale, ui->advOutFFRescale}, CBEDIT_CHANGED, OUTPUTS_CHANGED},
        {{ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6,
          ui->flvTrack1, ui->flvTrack2, ui->flvTrack3, ui->flvTrack4, ui->flvTrack5, ui->flvTrack6},
         CHECK_CHANGED,
         OUTPUTS_CHANGED},

        // Audio
        {{ui->channelSetup, ui->sampleRate}, COMBO_CHANGED, AUDIO_RESTART},
        {{ui->meterDecayRate, ui->peakMeterType, ui->desktopAudioDevice1, ui->desktopAudioDevice2, ui->auxAudioDevice1,
          ui->auxAudioDevice2, ui->auxAudioDevice3, ui->auxAudioDevice4},
         COMBO_CHANGED,
         AUDIO_CHANGED},

        // Video
        {{ui->baseResolution, ui->outputResolution}, CBEDIT_CHANGED, VIDEO_RES},
        {{ui->downscaleFilter, ui->fpsType, ui->fpsCommon}, COMBO_CHANGED, VIDEO_CHANGED},
        {{ui->fpsInteger, ui->fpsNumerator, ui->fpsDenominator}, SCROLL_CHANGED, VIDEO_CHANGED},

        // Accessibility
        {{ui->colorsGroupBox}, CHECK_CHANGED, A11Y_CHANGED},
        {{ui->colorPreset}, COMBO_CHANGED, A11Y_CHANGED},

        // Advanced
        {{ui->renderer, ui->adapter}, COMBO_CHANGED, ADV_RESTART},
        {{ui->browserHWAccel}, CHECK_CHANGED, ADV_RESTART},
        {{ui->colorFormat, ui->colorSpace, ui->colorRange}, COMBO_CHANGED, ADV_CHANGED},
        {{vyn_audio_monitoring_available() ? ui->monitoringDevice : nullptr}, COMBO_CHANGED, ADV_CHANGED},
        {{ui->processPriority, ui->bindToIP, ui->hotkeyFocusType}, COMBO_CHANGED, ADV_CHANGED},
        {{ui->sdrWhiteLevel, ui->hdrNominalPeakLevel, ui->streamDelaySec, ui->reconnectRetryDelay,
          ui->reconnectMaxRetries},
         SCROLL_CHANGED,
         ADV_CHANGED},
        {{ui->disableOSXVSync, ui->resetOSXVSync, ui->overwriteIfExists, ui->streamDelayEnable, ui->streamDelayPreserve,
          ui->reconnectEnable, ui->confirmOnExit, ui->enableNewSocketLoop, ui->enableLowLatencyMode, ui->autoRemux,
          ui->dynBitrate},
         CHECK_CHANGED,
         ADV_CHANGED},
        {{ui->filenameFormatting, ui->simpleRBPrefix, ui->simpleRBSuffix}, EDIT_CHANGED, ADV_CHANGED},
    };

    // A widget may be null, as the monitoring device is when audio monitoring is unavailable; it
    // is skipped rather than hooked.
    for (const Hooks &group : hooks) {
        for (QWidget *widget : group.widgets) {
            if (widget)
                HookWidget(widget, group.signal, group.slot);
        }
    }

    // Stream page logic that is not a slot, after the page's change hooks on
    // the same buttons. What the loader sets is left as stored.
    for (QAbstractButton *codec : {ui->vp9RadioButton, ui->av1RadioButton})
        connect(codec, &QAbstractButton::toggled, this, [this](bool checked) {
            // Switching between exclusive codec radios fires toggled(false) on the old button and
            // toggled(true) on the new one. For example, VP9 to AV1 calls on_video_codec_changed
            // once, for AV1, and switching to H.264 does not call it at all.
            if (checked && !loading)
                on_video_codec_changed();
        });
    // Runs on both checking and clearing simulcast, but never while the loader is setting the box.
    connect(ui->simulcastEnable, &QAbstractButton::toggled, this, [this] {
        if (!loading)
            on_simulcast_box_checked();
    });
}

// Any input that changes the estimated delay recomputes it: the delay seconds, the output mode,
// and the audio and video bitrates of both modes.
void VYNBasicSettings::ConnectStreamDelayEstimate()
{
    // SLOT builds the slot's signature string once, and every connect below reuses it.
    const char *estimate = SLOT(UpdateStreamDelayEstimate());
    connect(ui->streamDelaySec, SCROLL_CHANGED, this, estimate);
    for (QComboBox *box :
         {ui->outputMode, ui->simpleOutputABitrate, ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate,
          ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate})
        connect(box, COMBO_CHANGED, this, estimate);
    // The simple video bitrate is a text field, so every keystroke updates the estimate.
    connect(ui->simpleOutputVBitrate, TEXT_CHANGED, this, estimate);
    // The stream's audio track counts as soon as its radio is checked.
    for (QRadioButton *track :
         {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6})
        connect(track, TOGGLED, this, estimate);
}

// Connects page logic that reacts to a value itself. It must run after HookChangeSignals for the
// header's order to hold, so a page is marked dirty before its logic runs.
void VYNBasicSettings::ConnectPageLogic()
{
    // Audio: the speaker layout and low-latency buffering.
    connect(ui->channelSetup, COMBO_CHANGED, this, SLOT(SurroundWarning(int)));
    // Both slots hang on the same signal and run in connection order: SurroundWarning first, then
    // SpeakerLayoutChanged.
    connect(ui->channelSetup, COMBO_CHANGED, this, SLOT(SpeakerLayoutChanged(int)));
    connect(ui->lowLatencyBuffering, CHECK_CHANGED, this, SLOT(LowLatencyBufferingChanged(bool)));

    // Output, simple mode.
    connect(ui->simpleOutRecQuality, COMBO_CHANGED, this, SLOT(SimpleRecordingQualityChanged()));
    // Quality changes first update the recording options and then check whether the lossless
    // warning applies.
    connect(ui->simpleOutRecQuality, COMBO_CHANGED, this, SLOT(SimpleRecordingQualityLosslessWarning(int)));
    connect(ui->simpleOutStrEncoder, COMBO_CHANGED, this, SLOT(SimpleStreamingEncoderChanged()));

    // The simple recording-encoder logic runs again whenever the format, either encoder, either
    // bitrate, or the advanced toggle changes.
    const char *recordingEncoder = SLOT(SimpleRecordingEncoderChanged());
    for (QComboBox *box :
         {ui->simpleOutRecFormat, ui->simpleOutStrEncoder, ui->simpleOutRecEncoder, ui->simpleOutputABitrate})
        connect(box, COMBO_CHANGED, this, recordingEncoder);
    connect(ui->simpleOutputVBitrate, TEXT_CHANGED, this, recordingEncoder);
    connect(ui->simpleOutAdvanced, TOGGLED, this, recordingEncoder);

    // The simple replay buffer's logic depends on its toggle, both bitrates, and its maximum
    // seconds.
    const char *replayBuffer = SLOT(SimpleReplayBufferChanged());
    connect(ui->simpleReplayBuf, TOGGLED, this, replayBuffer);
    connect(ui->simpleOutputVBitrate, TEXT_CHANGED, this, replayBuffer);
    connect(ui->simpleOutputABitrate, COMBO_CHANGED, this, replayBuffer);
    connect(ui->simpleRBSecMax, SCROLL_CHANGED, this, replayBuffer);

    // Output, advanced mode.
    connect(ui->advOutSplitFile, SIGNAL(stateChanged(int)), this, SLOT(AdvOutSplitFileChanged()));
    connect(ui->advOutSplitFileType, COMBO_CHANGED, this, SLOT(AdvOutSplitFileChanged()));

    // The advanced replay buffer is updated from its own toggle, the recording tracks, the track
    // bitrates, the recording type and encoder, and the maximum seconds.
    const char *advReplayBuffer = SLOT(AdvReplayBufferChanged());
    for (QCheckBox *box : {ui->advReplayBuf, ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
                           ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6})
        connect(box, TOGGLED, this, advReplayBuffer);
    for (QComboBox *box :
         {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate, ui->advOutTrack4Bitrate,
          ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate, ui->advOutRecType, ui->advOutRecEncoder})
        connect(box, COMBO_CHANGED, this, advReplayBuffer);
    connect(ui->advRBSecMax, SCROLL_CHANGED, this, advReplayBuffer);
}

// Re-checks the advanced recording warnings whenever the selected tracks, the container format or
// the recording encoder change.
void VYNBasicSettings::ConnectRecordingWarnings()
{
    const char *warnings = SLOT(AdvOutRecCheckWarnings());
    for (QCheckBox *box : {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4,
                           ui->advOutRecTrack5, ui->advOutRecTrack6})
        connect(box, CHECK_CHANGED, this, warnings);
    connect(ui->advOutRecFormat, COMBO_CHANGED, this, warnings);
    connect(ui->advOutRecEncoder, COMBO_CHANGED, this, warnings);
}

#undef COMBO_CHANGED
#undef EDIT_CHANGED
#undef CBEDIT_CHANGED
#undef CHECK_CHANGED
#undef BUTTON_PRESSED
#undef SCROLL_CHANGED
#undef DSCROLL_CHANGED
#undef TEXT_CHANGED
#undef TOGGLED
#undef GENERAL_CHANGED
#undef STREAM1_CHANGED
#undef OUTPUTS_CHANGED
#undef AUDIO_RESTART
#undef AUDIO_CHANGED
#undef VIDEO_RES
#undef VIDEO_CHANGED
#undef A11Y_CHANGED
#undef ADV_CHANGED
#undef ADV_RESTART
