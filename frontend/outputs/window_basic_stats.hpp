#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <vector>

#include <util/platform.h>
#include <vyn-frontend-api.h>
#include <vyn.h>

class QCloseEvent;
class QGridLayout;
class QLabel;
class QTimer;
class VYNEventFilter;

// The statistics panel: CPU and memory of the process, free space on the
// recording volume and the recording time it leaves, the frame rate and
// render time, the frames the engine missed or the video output skipped,
// one row per output (stream and recording) and the stream's WebRTC
// counters. Values that endanger an output carry the theme identifiers
// "warning" and "error".
class VYNBasicStats : public QFrame
{
    Q_OBJECT

public:
    VYNBasicStats(QWidget *parent = nullptr, bool closable = true);
    ~VYNBasicStats() override;

    // Takes the current frame counters as the baselines of every panel.
    static void InitializeValues();

    void Update();
    void StartRecTimeLeft();
    void ResetRecTimeLeft();

    static void VYNFrontendEvent(enum vyn_frontend_event event, void *data);

public slots:
    void RecordingTimeLeft();
    void Reset();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    friend class StatsTest;

    struct OutputLabels {
        QPointer<QLabel> nameLabel;
        QPointer<QLabel> statusLabel;
        QPointer<QLabel> droppedLabel;
        QPointer<QLabel> sentLabel;
        QPointer<QLabel> bitrateValueLabel;

        uint64_t prevTotalBytes = 0;
        uint64_t prevBytesTimeNs = 0;
        int baseOutputFrames = 0;
        int baseDroppedFrames = 0;
        double currentKbps = 0.0;

        void Update(vyn_output_t *output, bool rec);
        void Reset(vyn_output_t *output);
    };

    void AddOutputLabels(const QString &name);
    // The stream output's WebRTC counters (window_basic_stats_webrtc.cpp).
    struct WebRTCRow;
    static const WebRTCRow *WebRTCRows(size_t &count);
    void AddWebRTCLabels(QGridLayout *grid);
    void UpdateWebRTC(vyn_output_t *stream);

    QLabel *fpsValue = nullptr;
    QLabel *cpuValue = nullptr;
    QLabel *diskValue = nullptr;
    QLabel *timeLeftValue = nullptr;
    QLabel *memoryValue = nullptr;
    QLabel *renderTimeValue = nullptr;
    QLabel *skippedValue = nullptr;
    QLabel *missedValue = nullptr;

    QLabel *rtcTransportBytesSent = nullptr;
    QLabel *rtcTransportBytesReceived = nullptr;
    QLabel *rtcVideoPacketsSent = nullptr;
    QLabel *rtcVideoBytesSent = nullptr;
    QLabel *rtcVideoFirCount = nullptr;
    QLabel *rtcVideoPliCount = nullptr;
    QLabel *rtcVideoNackCount = nullptr;
    QLabel *rtcVideoQpSum = nullptr;
    QLabel *rtcAudioPacketsSent = nullptr;
    QLabel *rtcAudioBytesSent = nullptr;
    QLabel *rtcTrackAudioLevel = nullptr;
    QLabel *rtcTrackTotalAudioEnergy = nullptr;
    QLabel *rtcTrackTotalSamplesDuration = nullptr;
    QLabel *rtcTrackFrameWidth = nullptr;
    QLabel *rtcTrackFrameHeight = nullptr;
    QLabel *rtcTrackFramesSent = nullptr;
    QLabel *rtcTrackHugeFramesSent = nullptr;

    QGridLayout *outputGrid = nullptr;

    os_cpu_usage_info_t *cpuSampler = nullptr;
    QTimer *updateTimer = nullptr;
    QTimer *timeLeftTimer = nullptr;
    uint64_t freeDiskBytes = 0;
    std::vector<double> bitrateSamples;
    QList<OutputLabels> outputRows;
    QPointer<VYNEventFilter> hotkeyFilter;
};

// "H hours, M minutes" in the user's language.
QString MakeTimeLeftText(int hours, int minutes);
// "missed / total (percent%)", the percentage with one decimal.
QString MakeMissedFramesText(uint32_t missed, uint32_t total, double percent);
// A WebRTC counter as the grid shows it: kilobytes (the value shifted right
// by ten bits) or the plain decimal number.
QString WebRTCValueText(uint64_t value, bool kilobytes);
