#pragma once

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QPointer>
#include <QStatusBar>

#include <cstdint>

#include <util/platform.h>
#include <vyn.h>

class QLabel;
class QPlainTextEdit;
class QTimer;
class QWidget;

// The main window's status bar: output clocks, bit rate and congestion while
// an output is active, and always the CPU usage and the rendered frame rate.
// The outputs it shows are borrowed from the output handler: the main window
// says when they stop, before the handler may drop them.
class VYNBasicStatusBar : public QStatusBar
{
    Q_OBJECT

    friend class StatusBarTest;

public:
    explicit VYNBasicStatusBar(QWidget *parent);
    ~VYNBasicStatusBar() override;

    void StreamDelayStarting(int sec);
    void StreamDelayStopping(int sec);
    void StreamStarted(vyn_output_t *output);
    void StreamStopped();
    void RecordingStarted(vyn_output_t *output);
    void RecordingStopped();
    void RecordingPaused();
    void RecordingUnpaused();

    // The temporary message as the bar shows it: shortened with an ellipsis
    // to the room left of the permanent widgets.
    QString DisplayedMessage() const;

public slots:
    void Reconnect(int seconds);
    void ReconnectSuccess();
    void UpdateStatusBar();
    void UpdateCPUUsage();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect MessageRect() const;
    QList<QWidget *> ItemWidgets() const;

    // Engine signal callbacks of the stream output; `data` is the status bar.
    static void VYNOutputReconnect(void *data, calldata_t *params);
    static void VYNOutputReconnectSuccess(void *data, calldata_t *params);

    void Activate();
    void Deactivate();
    void UpdateDelayMsg();
    void UpdateBandwidth();
    void UpdateStats();
    void UpdateStreamTime();
    void UpdateRecordTime();
    void UpdateDroppedFrames();
    void ReconnectClear();

    QLabel *delayLabel;
    QLabel *leadingLabel;
    QLabel *streamIconLabel;
    QLabel *streamClockLabel;
    QLabel *recordClockLabel;
    QLabel *recordIconLabel;
    QLabel *cpuLabel;
    QLabel *bitrateLabel;
    QLabel *congestionSquare;
    QPlainTextEdit *outputStatsText;
    QWidget *bitrateGroup;

    vyn_output_t *watchedStreamOutput = nullptr;
    vyn_output_t *watchedRecordOutput = nullptr;
    bool isActive = false;
    bool notifyHighUsage = true;
    bool pauseBlinkPhase = false;

    int reconnectAttempt = 0;
    int streamSeconds = 0;
    int recordSeconds = 0;
    int reconnectCountdown = 0;
    int delayTotalSec = 0;
    int delayStartingSec = 0;
    int delayStoppingSec = 0;
    int statsTickCount = 0;

    int baseSkippedFrames = 0;
    int baseTotalFrames = 0;
    int lastSkippedDelta = 0;

    // Monotonic times (ns) the LIVE and REC clocks count from; the time a
    // recording spent paused, and when its current pause began.
    uint64_t streamStartNs = 0;
    uint64_t recordStartNs = 0;
    uint64_t recordPausedNs = 0;
    uint64_t recordPauseStartNs = 0;
    bool recordPauseOpen = false;
    // The clock those times come from; tests give their own.
    uint64_t (*clockNs)() = os_gettime_ns;

    int bitrateTickCount = 0;
    uint64_t lastTotalBytes = 0;
    uint64_t lastBytesTimeNs = 0;

    QPixmap transparentSquare;
    QPixmap greenSquare;
    QPixmap greySquare;
    QPixmap redSquare;
    QPixmap recordingActiveIcon;
    QPixmap recordingPauseIcon;
    QPixmap recordingPauseInactiveIcon;
    QPixmap recordingInactiveIcon;
    QPixmap streamingActiveIcon;
    QPixmap streamingInactiveIcon;

    float prevCongestion = 0.0f;

    QPointer<QTimer> tickTimer;
};
