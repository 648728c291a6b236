/*
 * Drives the main window's status bar: stream and recording clocks with their icons, CPU and fps,
 * stream-delay countdowns, the stream bitrate, a congestion colour square, and a hidden text field
 * that holds output statistics for screen readers. The start and stop calls (StreamDelayStarting,
 * StreamStarted, RecordingStarted and their counterparts) set the watched outputs and then call
 * Activate or Deactivate. Activate starts a one-second timer, and each tick of UpdateStatusBar
 * refreshes every part. Reconnect signals from the stream output reach static callbacks and are
 * forwarded by name through the meta-object system. paintEvent redraws the base class's message,
 * shortened to fit the room left of the permanent widgets.
 */
#include "outputs/window_basic_status_bar.hpp"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QSizeGrip>
#include <QStyleOption>

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

#include <callback/signal.h>
#include <util/platform.h>

#include "main-window/window_basic_main.hpp"
#include "outputs/window_basic_main_outputs.hpp"
#include "shell/vyn_app.hpp"

namespace
{
// The single tick that drives every timed update. The stats and bitrate updates act only on every
// other tick.
constexpr int TickMs = 1000;
constexpr int ShortMessageMs = 4000;

VYNBasic *MainOf(QObject *parent)
{
    return qobject_cast<VYNBasic *>(parent);
}

// For example, 3725 seconds gives "LIVE: 01:02:05". Hours are not wrapped, so 100 hours shows as
// "100".
QString Clock(const char *prefix, int seconds)
{
    return QString::asprintf("%s: %02d:%02d:%02d", prefix, seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

// Truncates toward zero, so 2.9 s becomes 2.
int WholeSeconds(uint64_t ns)
{
    return int(ns / 1000000000ULL);
}

// Labels whose digits change never get narrower, so the bar does not jump.
void SetGrowingText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setMinimumWidth(label->width());
}

// A 20×20 pixmap. The fully transparent colour gives the blank square shown while no stream is
// watched.
QPixmap FilledSquare(const QColor &color)
{
    QPixmap pixmap(20, 20);
    pixmap.fill(color);
    return pixmap;
}

QPixmap IconPixmap(const char *resource)
{
    return QIcon(resource).pixmap(20, 20);
}

// An indent of -1 leaves QLabel's default indent unchanged.
QLabel *StatusLabel(QWidget *parent, const QString &text, int indent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignVCenter);
    if (indent >= 0)
        label->setIndent(indent);
    return label;
}
} // namespace

// The order of the addPermanentWidget calls, not the order of construction, sets the left-to-right
// order in the bar, so delayLabel sits after cpuLabel. Every icon is rendered once at 20 px and
// then swapped by pixmap.
VYNBasicStatusBar::VYNBasicStatusBar(QWidget *parent)
    : QStatusBar(parent), delayLabel(StatusLabel(this, QString(), 20)), leadingLabel(StatusLabel(this, QString(), 20)),
      streamIconLabel(StatusLabel(this, QString(), 20)), streamClockLabel(StatusLabel(this, "LIVE: 00:00:00", -1)),
      recordClockLabel(StatusLabel(this, "REC: 00:00:00", -1)), recordIconLabel(StatusLabel(this, QString(), 20)),
      cpuLabel(StatusLabel(this, "CPU: 0.0%, 0.00 fps", 20)), bitrateLabel(StatusLabel(this, QString(), 10)),
      congestionSquare(new QLabel(this)), outputStatsText(new QPlainTextEdit(this)), bitrateGroup(new QWidget(this)),
      transparentSquare(FilledSquare(QColor(0, 0, 0, 0))), greenSquare(FilledSquare(QColor(0, 255, 0))),
      greySquare(FilledSquare(QColor(72, 72, 72))), redSquare(FilledSquare(QColor(255, 0, 0))),
      recordingActiveIcon(IconPixmap(":/res/images/recording-active.svg")),
      recordingPauseIcon(IconPixmap(":/res/images/recording-pause.svg")),
      recordingPauseInactiveIcon(IconPixmap(":/res/images/recording-pause-inactive.svg")),
      recordingInactiveIcon(IconPixmap(":/res/images/recording-inactive.svg")),
      streamingActiveIcon(IconPixmap(":/res/images/streaming-active.svg")),
      streamingInactiveIcon(IconPixmap(":/res/images/streaming-inactive.svg"))
{
    streamIconLabel->setPixmap(streamingInactiveIcon);
    recordIconLabel->setPixmap(recordingInactiveIcon);
    congestionSquare->setPixmap(transparentSquare);
    outputStatsText->setFixedSize(1, 1);
    // Too small to see: it is there for screen readers, which say what it is.
    outputStatsText->setAccessibleName(QTStr("Basic.StatusBar.OutputStats"));

    auto *bitrateLayout = new QHBoxLayout(bitrateGroup);
    bitrateLayout->setContentsMargins(0, 0, 0, 0);
    bitrateLayout->addWidget(congestionSquare);
    bitrateLayout->addWidget(bitrateLabel);
    bitrateLayout->addWidget(outputStatsText);

    addPermanentWidget(leadingLabel, 0);
    addPermanentWidget(streamIconLabel, 0);
    addPermanentWidget(streamClockLabel, 0);
    addPermanentWidget(recordIconLabel, 0);
    addPermanentWidget(recordClockLabel, 0);
    addPermanentWidget(cpuLabel, 0);
    addPermanentWidget(delayLabel, 0);
    addPermanentWidget(bitrateGroup, 0);
}

// The widgets in the bar's layout (the permanent ones and any others), not
// the size grip.
QList<QWidget *> VYNBasicStatusBar::ItemWidgets() const
{
    QList<QWidget *> widgets;
    // std::function lets the lambda call itself, so nested layouts are descended. A widget item is
    // collected unless it is the size grip.
    std::function<void(QLayout *)> walk = [&](QLayout *layout) {
        for (int i = 0; layout && i < layout->count(); i++) {
            QLayoutItem *item = layout->itemAt(i);
            if (QWidget *widget = item->widget(); widget && !qobject_cast<QSizeGrip *>(widget))
                widgets << widget;
            else if (item->layout())
                walk(item->layout());
        }
    };
    walk(layout());
    return widgets;
}

// Where the temporary message goes: from the left edge to the permanent
// widget next to it (mirrored for right-to-left layouts), as the base class
// places it.
QRect VYNBasicStatusBar::MessageRect() const
{
    // Example: the bar is 800 px wide, left-to-right, with no grip, and its leftmost visible
    // permanent widget sits at x = 500. Then right becomes 498 and the rect spans 6 to 498, 492 px
    // wide. When widgets overrun the left edge, the width is clamped to 0.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int left = 6;
    int right = width() - 12;
    if (auto *grip = findChild<QSizeGrip *>(); grip && grip->isVisible()) {
        if (rtl)
            left = grip->x() + grip->width();
        else
            right = grip->x();
    }
    for (QWidget *widget : ItemWidgets()) {
        if (!widget->isVisible())
            continue;
        if (rtl)
            left = std::max(left, widget->x() + widget->width() + 2);
        else
            right = std::min(right, widget->x() - 2);
    }
    return QRect(left, 0, std::max(0, right - left), height());
}

QString VYNBasicStatusBar::DisplayedMessage() const
{
    // The message is elided with an ellipsis on the right to the rect's width. With no current
    // message the result is empty and nothing is drawn.
    return fontMetrics().elidedText(currentMessage(), Qt::ElideRight, MessageRect().width());
}

// The base class draws a long message cut off mid-letter where the clocks
// begin; this is its drawing with the message shortened to the room it has.
// While a message shows, the only visible widgets are the permanent ones.
void VYNBasicStatusBar::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    QStyleOption panel;
    panel.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &panel, &painter, this);

    for (QWidget *widget : ItemWidgets()) {
        // Each widget's frame extends 2 px on either side and 1 px above and below it. Frames
        // outside the repaint region are skipped.
        QRect frame = widget->geometry().adjusted(-2, -1, 2, 1);
        if (!widget->isVisible() || !event->rect().intersects(frame))
            continue;
        QStyleOption option(0);
        option.rect = frame;
        option.palette = palette();
        option.state = QStyle::State_None;
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &option, &painter, widget);
    }

    QString message = DisplayedMessage();
    if (!message.isEmpty()) {
        painter.setPen(palette().windowText().color());
        painter.drawText(MessageRect(), Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, message);
    }
}

// The handler releases its outputs before the form goes, so nothing here is
// connected any more.
VYNBasicStatusBar::~VYNBasicStatusBar() = default;

// The first call after an idle period creates the timer and takes the current skipped and total
// video frame counts as baselines, so the high-usage check counts only frames since then. Later
// calls only update the icons. The grey square marks a watched stream that has no congestion
// reading yet.
void VYNBasicStatusBar::Activate()
{
    if (!isActive) {
        tickTimer = new QTimer(this);
        // A coarse timer may fire a little early, which would show a second
        // less than has passed since the start.
        tickTimer->setTimerType(Qt::PreciseTimer);
        connect(tickTimer.data(), &QTimer::timeout, this, &VYNBasicStatusBar::UpdateStatusBar);

        video_t *video = vyn_get_video();
        baseSkippedFrames = int(video_output_get_skipped_frames(video));
        baseTotalFrames = int(video_output_get_total_frames(video));
        lastSkippedDelta = 0;
        streamSeconds = 0;
        recordSeconds = 0;

        tickTimer->start(TickMs);
        isActive = true;

        if (watchedStreamOutput)
            congestionSquare->setPixmap(greySquare);
    }

    if (watchedStreamOutput)
        streamIconLabel->setPixmap(streamingActiveIcon);
    if (watchedRecordOutput)
        recordIconLabel->setPixmap(recordingActiveIcon);
}

// Resets the clock and icon of whichever output is no longer watched. It does nothing at all when
// the parent is not the main window. The full teardown happens only when an output handler exists
// and none of its outputs is active.
void VYNBasicStatusBar::Deactivate()
{
    VYNBasic *main = MainOf(parent());
    if (!main)
        return;

    if (!watchedStreamOutput) {
        streamClockLabel->setText("LIVE: 00:00:00");
        streamIconLabel->setPixmap(streamingInactiveIcon);
        streamSeconds = 0;
    }
    if (!watchedRecordOutput) {
        recordClockLabel->setText("REC: 00:00:00");
        recordIconLabel->setPixmap(recordingInactiveIcon);
        recordSeconds = 0;
    }

    // The square, the bit rate and the statistics keep their last state while
    // another output stays active.
    if (!main->outputHandler || main->outputHandler->AnyOutputActive())
        return;

    // Deleting the timer stops the ticks, and the next Activate creates a new timer.
    delete tickTimer;
    delayLabel->setText(QString());
    leadingLabel->setText(QString());
    bitrateLabel->setText(QString());
    outputStatsText->setPlainText(QString());
    isActive = false;
    // Re-arms the one-time tray warning for the next active session.
    notifyHighUsage = true;
    reconnectCountdown = 0;
    delayTotalSec = 0;
    delayStartingSec = 0;
    delayStoppingSec = 0;
    congestionSquare->setPixmap(transparentSquare);
}

// Chooses the message. When both a starting and a stopping count remain, the combined message gets
// the stopping seconds first and the starting seconds second. When only one count remains, that
// one is shown. When neither remains but a total is set, the plain delay is shown. A zero total
// clears the label.
void VYNBasicStatusBar::UpdateDelayMsg()
{
    QString text;
    if (delayTotalSec != 0) {
        if (delayStartingSec != 0 && delayStoppingSec != 0)
            text = QTStr("Basic.StatusBar.DelayStartingStoppingIn").arg(delayStoppingSec).arg(delayStartingSec);
        else if (delayStartingSec != 0)
            text = QTStr("Basic.StatusBar.DelayStartingIn").arg(delayStartingSec);
        else if (delayStoppingSec != 0)
            text = QTStr("Basic.StatusBar.DelayStoppingIn").arg(delayStoppingSec);
        else
            text = QTStr("Basic.StatusBar.Delay").arg(delayTotalSec);
    }
    delayLabel->setText(text);
}

// Measures the bitrate from the byte counter's change over the wall time since the previous
// measurement. For example, 500000 new bytes over 2 s gives 4,000,000 bits / 2 / 1000 = 2000 kb/s.
// The counter advances each tick, so the label changes every second tick.
void VYNBasicStatusBar::UpdateBandwidth()
{
    if (!watchedStreamOutput)
        return;
    if (bitrateTickCount++ < 1)
        return;

    uint64_t bytes = vyn_output_get_total_bytes(watchedStreamOutput);
    uint64_t now = os_gettime_ns();

    // A counter that went back belongs to an output that started again.
    if (bytes < lastTotalBytes)
        bytes = 0;
    // Setting the baseline to zero makes a restarted or zero counter yield a rate of 0 instead of
    // an unsigned underflow.
    if (bytes == 0)
        lastTotalBytes = 0;

    uint64_t bitsBetween = (bytes - lastTotalBytes) * 8;
    double timePassed = double(now - lastBytesTimeNs) / 1000000000.0;
    double kbitsPerSec = double(bitsBetween) / timePassed / 1000.0;

    SetGrowingText(bitrateLabel, QString("kb/s: ") + QString::number(kbitsPerSec, 'f', 0));

    lastTotalBytes = bytes;
    lastBytesTimeNs = now;
    bitrateTickCount = 0;
}

// Runs every second tick, resetting its counter only when it acts. A null list leaves the
// accessible text empty.
void VYNBasicStatusBar::UpdateStats()
{
    if (!watchedStreamOutput)
        return;
    if (statsTickCount++ < 1)
        return;
    statsTickCount = 0;

    vyn_output_get_stats(watchedStreamOutput);
    const char *stats = vyn_output_get_stats_list(watchedStreamOutput);
    outputStatsText->setPlainText(QString::fromUtf8(stats ? stats : ""));
}

void VYNBasicStatusBar::UpdateStreamTime()
{
    // From the clock, not by counting ticks: a tick that comes late would
    // hold the clock back for good.
    streamSeconds = WholeSeconds(clockNs() - streamStartNs);
    SetGrowingText(streamClockLabel, Clock("LIVE", streamSeconds));

    // The message shows the current countdown and then decrements it, so it reads 10, 9, … 1. When
    // the countdown reaches zero while an attempt is still counted, the "attempting" message stays
    // until ReconnectClear.
    if (reconnectCountdown > 0) {
        showMessage(QTStr("Basic.StatusBar.Reconnecting").arg(reconnectAttempt).arg(reconnectCountdown));
        reconnectCountdown--;
    } else if (reconnectAttempt > 0) {
        showMessage(QTStr("Basic.StatusBar.AttemptingReconnect").arg(reconnectAttempt));
    }

    // While both a stopping and a starting count are pending, both fall by one each tick. The
    // message is rebuilt only when a count changed.
    if (delayStoppingSec > 0) {
        delayStoppingSec--;
        if (delayStartingSec > 0)
            delayStartingSec--;
        UpdateDelayMsg();
    } else if (delayStartingSec > 0) {
        delayStartingSec--;
        UpdateDelayMsg();
    }
}

// While paused, the clock is not rewritten and the icon alternates each tick, which makes it blink
// with a two-second period. Otherwise elapsed time is now minus start minus all paused time,
// including a pause still open. For example, a start at 0, 10 s of pauses and now at 70 s gives
// "REC: 00:01:00".
void VYNBasicStatusBar::UpdateRecordTime()
{
    if (recording_paused.load()) {
        recordIconLabel->setPixmap(pauseBlinkPhase ? recordingPauseInactiveIcon : recordingPauseIcon);
        pauseBlinkPhase = !pauseBlinkPhase;
        return;
    }

    uint64_t now = clockNs();
    uint64_t paused = recordPausedNs + (recordPauseOpen ? now - recordPauseStartNs : 0);
    recordSeconds = WholeSeconds(now - recordStartNs - paused);
    SetGrowingText(recordClockLabel, Clock("REC", recordSeconds));
}

void VYNBasicStatusBar::UpdateDroppedFrames()
{
    if (!watchedStreamOutput)
        return;

    // Averages with the previous reading but never falls below the current one, so rises show at
    // once and falls show half-way. With previous 0.8 and current 0.2 the result is 0.5. With
    // previous 0.2 and current 0.8 the result is 0.8. The value is capped at 1.
    float congestion = vyn_output_get_congestion(watchedStreamOutput);
    float avg = (congestion + prevCongestion) * 0.5f;
    if (avg < congestion)
        avg = congestion;
    avg = std::min(avg, 1.0f);

    if (avg < 0.0001f) {
        congestionSquare->setPixmap(greenSquare);
    } else if (std::fabs(avg - 1.0f) < 0.0001f) {
        congestionSquare->setPixmap(redSquare);
    } else {
        // Blends from green to red through yellow. At 0.25 the colour is red 127, green 255; at
        // 0.5 it is 255, 255; at 0.75 it is 255, 127.
        float red = std::min(avg * 2.0f, 1.0f);
        float green = std::min((1.0f - avg) * 2.0f, 1.0f);
        congestionSquare->setPixmap(FilledSquare(QColor(int(red * 255.0f), int(green * 255.0f), 0)));
    }

    prevCongestion = congestion;
}

// One tick: statistics, bitrate, the watched clocks and congestion, then the high-usage check. The
// check fires when more than 10 frames were skipped since the last tick and skips since Activate
// make up at least 0.1% of the frames. For example, 12 skipped out of 6000 is 0.2%. The tray
// notice is sent only while the main window is hidden, and only once until Deactivate re-arms it.
void VYNBasicStatusBar::UpdateStatusBar()
{
    UpdateStats();
    UpdateBandwidth();
    if (watchedStreamOutput)
        UpdateStreamTime();
    if (watchedRecordOutput)
        UpdateRecordTime();
    UpdateDroppedFrames();

    video_t *video = vyn_get_video();
    int skipped = int(video_output_get_skipped_frames(video));
    int total = int(video_output_get_total_frames(video));
    int delta = skipped - baseSkippedFrames;

    if (delta - lastSkippedDelta > 10) {
        double percent = double(delta) / double(total - baseTotalFrames) * 100.0;
        if (percent >= double(0.1f)) {
            QString text = QTStr("HighResourceUsage");
            showMessage(text, ShortMessageMs);

            VYNBasic *main = MainOf(parent());
            if (main && !main->isVisible() && notifyHighUsage) {
                main->SysTrayNotify(text, QSystemTrayIcon::Warning);
                notifyHighUsage = false;
            }
        }
    }
    lastSkippedDelta = delta;
}

// The stream clock starts at the delayed start, and a later StreamStarted keeps this start time
// because the output is already watched.
void VYNBasicStatusBar::StreamDelayStarting(int sec)
{
    VYNBasic *main = MainOf(parent());
    if (!main || !main->outputHandler)
        return;

    if (!watchedStreamOutput)
        streamStartNs = clockNs();
    watchedStreamOutput = main->outputHandler->streamOutput;
    delayTotalSec = sec;
    delayStartingSec = sec;
    UpdateDelayMsg();
    Activate();
}

// The total is set to the stopping time, so the message follows the stopping countdown.
void VYNBasicStatusBar::StreamDelayStopping(int sec)
{
    delayStoppingSec = sec;
    delayTotalSec = sec;
    UpdateDelayMsg();
}

void VYNBasicStatusBar::StreamStarted(vyn_output_t *output)
{
    // A delayed start already holds the output: keep the connections made
    // for it, and its clock.
    if (watchedStreamOutput) {
        signal_handler_t *old = vyn_output_get_signal_handler(watchedStreamOutput);
        signal_handler_disconnect(old, "reconnect", VYNOutputReconnect, this);
        signal_handler_disconnect(old, "reconnect_success", VYNOutputReconnectSuccess, this);
    } else {
        streamStartNs = clockNs();
    }

    watchedStreamOutput = output;
    if (output) {
        signal_handler_t *handler = vyn_output_get_signal_handler(output);
        signal_handler_connect(handler, "reconnect", VYNOutputReconnect, this);
        signal_handler_connect(handler, "reconnect_success", VYNOutputReconnectSuccess, this);
    }

    // Clears reconnect state and sets the bitrate baseline to now, so the first rate is measured
    // from the start.
    reconnectAttempt = 0;
    lastTotalBytes = 0;
    lastBytesTimeNs = os_gettime_ns();
    Activate();
}

// Does nothing if no stream is watched. The signal handler is fetched from the output before the
// output is forgotten. ReconnectClear runs before Deactivate so the delay label is already empty.
void VYNBasicStatusBar::StreamStopped()
{
    if (!watchedStreamOutput)
        return;

    signal_handler_t *handler = vyn_output_get_signal_handler(watchedStreamOutput);
    signal_handler_disconnect(handler, "reconnect", VYNOutputReconnect, this);
    signal_handler_disconnect(handler, "reconnect_success", VYNOutputReconnectSuccess, this);

    ReconnectClear();
    watchedStreamOutput = nullptr;
    clearMessage();
    Deactivate();
}

// Only the first start sets the base times. A repeated call only replaces the watched output.
void VYNBasicStatusBar::RecordingStarted(vyn_output_t *output)
{
    if (!watchedRecordOutput) {
        recordStartNs = clockNs();
        recordPausedNs = 0;
        recordPauseOpen = false;
    }
    watchedRecordOutput = output;
    Activate();
}

void VYNBasicStatusBar::RecordingStopped()
{
    watchedRecordOutput = nullptr;
    Deactivate();
}

// Appends " (PAUSED)" to the clock's current text. UpdateRecordTime leaves the clock alone while
// paused, so the suffix stays until the clock is next rewritten after unpausing. The pause start
// is taken once, even if this is called twice.
void VYNBasicStatusBar::RecordingPaused()
{
    recordClockLabel->setText(recordClockLabel->text() + " (PAUSED)");
    if (watchedRecordOutput) {
        if (!recordPauseOpen) {
            recordPauseStartNs = clockNs();
            recordPauseOpen = true;
        }
        recordIconLabel->setPixmap(recordingPauseIcon);
        pauseBlinkPhase = true;
    }
}

// Adds the pause's length, so a pause from 30 s to 45 s adds 15 s to recordPausedNs.
void VYNBasicStatusBar::RecordingUnpaused()
{
    // The clock stood still while paused: that time is not the recording's.
    if (recordPauseOpen) {
        recordPausedNs += clockNs() - recordPauseStartNs;
        recordPauseOpen = false;
    }
    if (watchedRecordOutput)
        recordIconLabel->setPixmap(recordingActiveIcon);
}

// The timeout starts at 0 before the read. The call goes to the slot by name, so Reconnect has to
// stay invokable through the meta-object system.
void VYNBasicStatusBar::VYNOutputReconnect(void *data, calldata_t *params)
{
    long long timeout = 0;
    calldata_get_data(params, "timeout_sec", &timeout, sizeof(timeout));
    QMetaObject::invokeMethod(static_cast<VYNBasicStatusBar *>(data), "Reconnect", Q_ARG(int, int(timeout)));
}

void VYNBasicStatusBar::VYNOutputReconnectSuccess(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<VYNBasicStatusBar *>(data), "ReconnectSuccess");
}

// The tray is notified only on the first attempt. Attempts are counted, and the delay total is
// refreshed from the output's active delay, only while a stream is watched.
void VYNBasicStatusBar::Reconnect(int seconds)
{
    VYNBasic *main = MainOf(parent());
    if (reconnectAttempt == 0 && main)
        main->SysTrayNotify(QTStr("Basic.SystemTray.Message.Reconnecting"), QSystemTrayIcon::Warning);

    reconnectCountdown = seconds;

    if (watchedStreamOutput) {
        delayTotalSec = int(vyn_output_get_active_delay(watchedStreamOutput));
        UpdateDelayMsg();
        reconnectAttempt++;
    }
}

// A bitrateTickCount of -1 skips two ticks before the next rate is computed, because the third
// tick is the first where the count is not below 1.
void VYNBasicStatusBar::ReconnectClear()
{
    reconnectAttempt = 0;
    reconnectCountdown = 0;
    bitrateTickCount = -1;
    lastTotalBytes = 0;
    lastBytesTimeNs = os_gettime_ns();
    delayTotalSec = 0;
    UpdateDelayMsg();
}

// The tray notice is sent whenever the main window exists, with no visibility check. The delay
// total is restored after ReconnectClear zeroes it.
void VYNBasicStatusBar::ReconnectSuccess()
{
    QString text = QTStr("Basic.StatusBar.ReconnectSuccessful");
    showMessage(text, ShortMessageMs);
    if (VYNBasic *main = MainOf(parent()))
        main->SysTrayNotify(text, QSystemTrayIcon::Information);

    ReconnectClear();

    if (watchedStreamOutput) {
        delayTotalSec = int(vyn_output_get_active_delay(watchedStreamOutput));
        UpdateDelayMsg();
    }
}

// Without a CPU sampler, usage shows 0.0. An example result is "CPU: 12.5%, 60.00 fps".
void VYNBasicStatusBar::UpdateCPUUsage()
{
    VYNBasic *main = MainOf(parent());
    if (!main)
        return;

    double usage = main->GetCpuUsageInfo() ? os_cpu_usage_info_query(main->GetCpuUsageInfo()) : 0.0;
    SetGrowingText(cpuLabel, QString("CPU: %1%, %2 fps").arg(usage, 0, 'f', 1).arg(vyn_get_active_fps(), 0, 'f', 2));
}
