/*
 * Shows an audio source's levels as a meter, lets the user set its volume and mute it, and exposes
 * the fader to screen readers in dB. Each VolControl strip owns an engine fader and volmeter
 * attached to its source. Volmeter callbacks hand levels to VolumeMeter::setLevels, which stores
 * them under dataMutex and updates the displayed peaks at once. One shared VolumeMeterTimer asks
 * every meter to repaint about every 16 ms, and paintEvent lets the display decay by the time
 * since the last redraw before it draws. Slider moves and mute toggles change the source and
 * record undo entries through AddSourceUndo, while engine-side changes reach the strip through
 * queued invokeMethod calls with signals blocked, so they are shown but not recorded.
 */
#include "volume_control.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <QApplication>

#include <algorithm>
#include <cmath>
#include <limits>

#include <util/platform.h>

#include "main-window/window_basic_main.hpp"
#include "shell/qt_wrappers.hpp"
#include "shell/slider_absolute_set_style.hpp"
#include "shell/vyn_app.hpp"

// All meters share one timer. Only the meters' updateTimerRef members keep it alive, so it stops
// once the last meter is gone and the next meter starts a new one.
QWeakPointer<VolumeMeterTimer> VolumeMeter::updateTimer;

QString VolumeLevelText(float db)
{
    // NaN fails this comparison and gets the numeric branch. Exactly -96.0 still prints "-96.0
    // dB".
    if (db < -96.0f)
        return "-inf dB";
    // One decimal place, so -19.04 gives "-19.0 dB".
    return QString::number(db, 'f', 1) + " dB";
}

// ---------------------------------------------------------------------------
// Level meter

VolumeMeter::VolumeMeter(QWidget *parent, vyn_volmeter_t *volmeter, bool vertical)
    : QWidget(parent), volmeter(volmeter), vertical(vertical)
{
    // Qt does not clear the widget before paintEvent, so a timer repaint of only the bar rectangle
    // leaves the ticks drawn earlier in place.
    setAttribute(Qt::WA_OpaquePaintEvent, true);

    // Used only in paintEvent, to pick the channel drawn when a single bar stands for more than
    // two channels.
    channels = (int)audio_output_get_channels(vyn_get_audio());

    doLayout();

    // The first meter creates the timer at 16 ms, roughly 60 repaints a second; later meters reuse
    // it while it still exists.
    updateTimerRef = updateTimer.toStrongRef();
    if (!updateTimerRef) {
        updateTimerRef = QSharedPointer<VolumeMeterTimer>::create();
        updateTimerRef->setTimerType(Qt::PreciseTimer);
        updateTimerRef->start(16);
        updateTimer = updateTimerRef;
    }
    updateTimerRef->AddVolControl(this);
}

VolumeMeter::~VolumeMeter()
{
    // Unregisters the meter so the timer no longer calls update on a destroyed widget.
    updateTimerRef->RemoveVolControl(this);
}

QColor VolumeMeter::zoneColor(const QColor &theme, const char *overrideKey) const
{
    config_t *global = App()->GlobalConfigFile();
    // With accessibility colours enabled, the stored integer holds red in its low byte, then
    // green, then blue. For example, 0x0000ff gives QColor(255, 0, 0).
    if (global && config_get_bool(global, "Accessibility", "OverrideColors")) {
        auto rgb = (uint32_t)config_get_int(global, "Accessibility", overrideKey);
        return QColor(rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff);
    }
    return theme;
}

// Plain getters and setters for the colours that accessibility settings never override.
#define VYN_METER_COLOR(Name, member)                                                                                  \
    QColor VolumeMeter::get##Name() const                                                                              \
    {                                                                                                                  \
        return member;                                                                                                 \
    }                                                                                                                  \
    void VolumeMeter::set##Name(QColor c)                                                                              \
    {                                                                                                                  \
        member = std::move(c);                                                                                         \
    }
VYN_METER_COLOR(BackgroundNominalColorDisabled, backgroundNominalColorDisabled)
VYN_METER_COLOR(BackgroundWarningColorDisabled, backgroundWarningColorDisabled)
VYN_METER_COLOR(BackgroundErrorColorDisabled, backgroundErrorColorDisabled)
VYN_METER_COLOR(ForegroundNominalColorDisabled, foregroundNominalColorDisabled)
VYN_METER_COLOR(ForegroundWarningColorDisabled, foregroundWarningColorDisabled)
VYN_METER_COLOR(ForegroundErrorColorDisabled, foregroundErrorColorDisabled)
VYN_METER_COLOR(ClipColor, clipColor)
VYN_METER_COLOR(MagnitudeColor, magnitudeColor)
VYN_METER_COLOR(MajorTickColor, majorTickColor)
VYN_METER_COLOR(MinorTickColor, minorTickColor)
#undef VYN_METER_COLOR

// The six zone colours: the getter answers the theme's colour, the painted
// one may come from the user's accessibility colours.
#define VYN_ZONE_COLOR(Name, member, key)                                                                              \
    QColor VolumeMeter::get##Name() const                                                                              \
    {                                                                                                                  \
        return p_##member;                                                                                             \
    }                                                                                                                  \
    void VolumeMeter::set##Name(QColor c)                                                                              \
    {                                                                                                                  \
        p_##member = std::move(c);                                                                                     \
        member = zoneColor(p_##member, key);                                                                           \
    }
VYN_ZONE_COLOR(BackgroundNominalColor, backgroundNominalColor, "MixerGreen")
VYN_ZONE_COLOR(BackgroundWarningColor, backgroundWarningColor, "MixerYellow")
VYN_ZONE_COLOR(BackgroundErrorColor, backgroundErrorColor, "MixerRed")
VYN_ZONE_COLOR(ForegroundNominalColor, foregroundNominalColor, "MixerGreenActive")
VYN_ZONE_COLOR(ForegroundWarningColor, foregroundWarningColor, "MixerYellowActive")
VYN_ZONE_COLOR(ForegroundErrorColor, foregroundErrorColor, "MixerRedActive")
#undef VYN_ZONE_COLOR

void VolumeMeter::refreshZoneColors()
{
    // A zone no style sheet has set yet keeps its built-in theme colour.
    auto refresh = [this](QColor &painted, const QColor &theme, QColor fallback, const char *key) {
        // Zones whose theme colour is invalid, because no style sheet has set them, fall back to
        // the built-in default before the override is applied. Calling this again picks up changed
        // accessibility settings.
        painted = zoneColor(theme.isValid() ? theme : fallback, key);
    };
    refresh(backgroundNominalColor, p_backgroundNominalColor, QColor(38, 127, 38), "MixerGreen");
    refresh(backgroundWarningColor, p_backgroundWarningColor, QColor(127, 127, 38), "MixerYellow");
    refresh(backgroundErrorColor, p_backgroundErrorColor, QColor(127, 38, 38), "MixerRed");
    refresh(foregroundNominalColor, p_foregroundNominalColor, QColor(76, 255, 76), "MixerGreenActive");
    refresh(foregroundWarningColor, p_foregroundWarningColor, QColor(255, 255, 76), "MixerYellowActive");
    refresh(foregroundErrorColor, p_foregroundErrorColor, QColor(255, 76, 76), "MixerRedActive");
}

void VolumeMeter::setMeterThickness(int v)
{
    meterThickness = v;
    // The next needLayoutChange reports true, so the timer repaints the whole widget and
    // paintEvent runs doLayout.
    needLayout = true;
}

void VolumeMeter::setMeterFontScaling(qreal v)
{
    meterFontScaling = v;
    needLayout = true;
}

void VolumeMeter::setMuted(bool mute)
{
    // Takes effect at the next paint, which switches the bars to the disabled colours; the stored
    // levels are untouched.
    muted = mute;
}

void VolumeMeter::setPeakMeterType(enum vyn_peak_meter_type peakMeterType)
{
    // Changing the type resets the warning and error levels to that type's defaults, replacing any
    // level set earlier. For example, after setWarningLevel(-30), a true-peak meter reports -13.
    vyn_volmeter_set_peak_meter_type(volmeter, peakMeterType);
    if (peakMeterType == TRUE_PEAK_METER) {
        warningLevel = -13.0;
        errorLevel = -2.0;
    } else {
        warningLevel = -20.0;
        errorLevel = -9.0;
    }
}

// Runs one second after paintMeter starts clipping; until then the bar shows the full error colour
// whatever the peak is.
void VolumeMeter::ClipEnding()
{
    clipping_ = false;
}

void VolumeMeter::mousePressEvent(QMouseEvent *event)
{
    // Taking focus hands it to the focus proxy when one is set, which in a strip is the slider.
    // Accepting the event keeps it from reaching the parent.
    setFocus(Qt::MouseFocusReason);
    event->accept();
}

void VolumeMeter::wheelEvent(QWheelEvent *event)
{
    // Scrolling over the meter moves the strip's slider. Without a proxy the wheel does nothing
    // here.
    if (focusProxy())
        QCoreApplication::sendEvent(focusProxy(), event);
}

void VolumeMeter::changeEvent(QEvent *e)
{
    // A style sheet may change the thickness or font scaling through properties, so any style
    // change forces a relayout.
    if (e->type() == QEvent::StyleChange)
        needLayout = true;
    QWidget::changeEvent(e);
}

void VolumeMeter::resetLevels()
{
    // With the update time at 0, paintEvent treats the meter as idle until setLevels stamps a new
    // time. Callers must hold dataMutex.
    currentLastUpdateTime = 0;
    for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) {
        currentMagnitude[c] = FloorLevel;
        currentPeak[c] = FloorLevel;
        currentInputPeak[c] = FloorLevel;
        displayMagnitude[c] = FloorLevel;
        displayPeak[c] = FloorLevel;
        displayPeakHold[c] = FloorLevel;
        displayPeakHoldLastUpdateTime[c] = 0;
        displayInputPeakHold[c] = FloorLevel;
        displayInputPeakHoldLastUpdateTime[c] = 0;
    }
}

void VolumeMeter::doLayout()
{
    // Held because resetLevels rewrites the level arrays that setLevels fills from the engine's
    // callback.
    QMutexLocker locker(&dataMutex);

    needLayout = false;

    tickFont = font();
    tickFont.setPointSizeF(tickFont.pointSizeF() * meterFontScaling);
    QFontMetrics metrics(tickFont);
    // Each channel's bar is meterThickness pixels wide with a one-pixel gap.
    int bars = displayNrAudioChannels * (meterThickness + 1);
    if (vertical) {
        // The width of "-88" stands for the widest tick label beside vertical bars.
        QRect r = metrics.boundingRect("-88");
        setMinimumSize(r.right() - r.left() + 6 + bars, 130);
    } else {
        setMinimumSize(130, metrics.capHeight() + bars + 3);
    }

    // Starts from empty levels after every layout, which happens at the first paint and after any
    // channel or style change.
    resetLevels();
}

int VolumeMeter::channelCount() const
{
    // A meter not attached to the engine, or one reporting no channels, falls back to the audio
    // settings: one channel for mono, otherwise two, including when the audio info cannot be read.
    int count = vyn_volmeter_get_nr_channels(volmeter);
    if (count)
        return count;

    struct vyn_audio_info info;
    if (vyn_get_audio_info(&info) && info.speakers == SPEAKERS_MONO)
        return 1;
    return 2;
}

bool VolumeMeter::needLayoutChange()
{
    int count = channelCount();
    // Called on every timer tick, so a change in channel count is noticed within about 16 ms and
    // turns into a full repaint with a new layout.
    if (displayNrAudioChannels != count) {
        displayNrAudioChannels = count;
        needLayout = true;
    }
    return needLayout;
}

void VolumeMeter::setLevels(const float magnitude[MAX_AUDIO_CHANNELS], const float peak[MAX_AUDIO_CHANNELS],
                            const float inputPeak[MAX_AUDIO_CHANNELS])
{
    // The time is taken before the lock, so a hold set by a concurrent redraw may be newer than
    // it, which the hold logic allows for.
    uint64_t ts = os_gettime_ns();
    {
        QMutexLocker locker(&dataMutex);
        currentLastUpdateTime = ts;
        // All three arrays must hold MAX_AUDIO_CHANNELS values; every slot is copied whether or
        // not that channel exists.
        for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) {
            currentMagnitude[c] = magnitude[c];
            currentPeak[c] = peak[c];
            currentInputPeak[c] = inputPeak[c];
        }
    }
    // Runs at arrival with the default elapsed time, so a louder peak or hold shows at the next
    // paint; the decay toward a quieter level is driven by calculateBallisticsSinceRedraw.
    calculateBallistics(ts);
}

void VolumeMeter::calculateBallistics(uint64_t ts, qreal timeSinceLastRedraw)
{
    QMutexLocker locker(&dataMutex);
    for (int c = 0; c < MAX_AUDIO_CHANNELS; c++)
        calculateBallisticsForChannel(c, ts, timeSinceLastRedraw);
}

// The caller must hold dataMutex.
void VolumeMeter::calculateBallisticsForChannel(int c, uint64_t ts, qreal timeSinceLastRedraw)
{
    // Peaks rise at once, and a NaN display peak is replaced outright. A NaN current peak fails
    // every comparison here, so it never replaces the display.
    if (currentPeak[c] >= displayPeak[c] || std::isnan(displayPeak[c])) {
        displayPeak[c] = currentPeak[c];
    } else {
        // peakDecayRate is in dB per second of redraw time. The result is never below the current
        // peak and never above 0 dB. For example, a display of -10 dB with a current peak of -25
        // and 3 dB of decay gives -13; with 20 dB of decay it stops at -25.
        float decay = float(peakDecayRate * timeSinceLastRedraw);
        float decayed = displayPeak[c] - decay;
        displayPeak[c] = decayed < currentPeak[c] ? currentPeak[c] : (decayed > 0.0f ? 0.0f : decayed);
    }

    // A hold follows a louder level at once, else the level once it is older
    // than its duration. The audio thread and the redraw take their times
    // before they take the lock, so a hold may be newer than `ts`: it is not
    // old then.
    auto hold = [ts](float current, float &held, uint64_t &heldSince, double duration) {
        // Hold times are in nanoseconds. A hold set at 1.0e9 and checked at 1.6e9 with a duration
        // of 0.5 s is 0.6 s old, so it has expired.
        bool expired = ts > heldSince && double(ts - heldSince) * 0.000000001 > duration;
        // A NaN or infinite hold is replaced by the next level whatever its age.
        if (current >= held || !std::isfinite(held) || expired) {
            held = current;
            heldSince = ts;
        }
    };
    hold(currentPeak[c], displayPeakHold[c], displayPeakHoldLastUpdateTime[c], peakHoldDuration);
    hold(currentInputPeak[c], displayInputPeakHold[c], displayInputPeakHoldLastUpdateTime[c], inputPeakHoldDuration);

    // A NaN or infinite display magnitude, such as one spoiled by a NaN level, jumps straight to
    // the next level.
    if (!std::isfinite(displayMagnitude[c])) {
        displayMagnitude[c] = currentMagnitude[c];
    } else {
        // Moves a fraction of the gap, elapsed / magnitudeIntegrationTime × 0.99. With no elapsed
        // time it does not move. For example, a display of -60 dB, a level of -20 dB and a quarter
        // of the integration time give -60 + 40 × 0.25 × 0.99 = -50.1. The result is then held
        // between minimumLevel and 0 dB.
        float attack = float((double(currentMagnitude[c]) - displayMagnitude[c]) *
                             (timeSinceLastRedraw / magnitudeIntegrationTime) * 0.99);
        float m = displayMagnitude[c] + attack;
        if (m < float(minimumLevel))
            m = float(minimumLevel);
        else if (m > 0.0f)
            m = 0.0f;
        displayMagnitude[c] = m;
    }
}

VolumeMeter::Display VolumeMeter::displayed(int channel)
{
    QMutexLocker locker(&dataMutex);
    // The channel is not range-checked and must be below MAX_AUDIO_CHANNELS.
    return {displayMagnitude[channel], displayPeak[channel], displayPeakHold[channel], displayInputPeakHold[channel]};
}

void VolumeMeter::updateBallistics()
{
    // Marking the redraw time means the next paint does not apply the same elapsed time again.
    uint64_t ts = os_gettime_ns();
    calculateBallisticsSinceRedraw(ts);
    lastRedrawTime = ts;
}

void VolumeMeter::calculateBallisticsSinceRedraw(uint64_t ts)
{
    // No redraw since the meter was shown, or a clock that has not moved forward, counts as no
    // time passed.
    qreal elapsed = lastRedrawTime && ts > lastRedrawTime ? double(ts - lastRedrawTime) * 0.000000001 : 0.0;
    calculateBallistics(ts, elapsed);
}

// A hidden meter is not redrawn: the time it spent hidden is no time its
// display moved through.
void VolumeMeter::showEvent(QShowEvent *event)
{
    // The next paint then sees zero elapsed time, however long the meter was hidden.
    lastRedrawTime = 0;
    QWidget::showEvent(event);
}

QRect VolumeMeter::getBarRect() const
{
    // Covers every bar but not the trailing gap. For example, 2 channels of thickness 3 give 7
    // pixels across, over the full length. The timer repaints only this rectangle between layouts.
    int across = displayNrAudioChannels * (meterThickness + 1) - 1;
    if (vertical)
        return QRect(0, 0, across, height());
    return QRect(0, 0, width(), across);
}

int VolumeMeter::convertToInt(float number)
{
    // Saturates instead of overflowing. float(max) rounds up to 2^31, so >= catches it, and
    // float(min) is exactly -2^31. NaN gives 0.
    constexpr int min = std::numeric_limits<int>::min();
    constexpr int max = std::numeric_limits<int>::max();
    if (std::isnan(number))
        return 0;
    if (number >= float(max))
        return max;
    if (number < float(min))
        return min;
    return int(number);
}

// Lays the bar along length pixels from start, with 0 dB at start + length. Distances are measured
// back from that end.
void VolumeMeter::paintMeter(QPainter &painter, bool verticalBar, int x, int y, int length, int thickness,
                             float magnitude, float peak, float peakHold)
{
    // Fills the inclusive run [from, to] along the bar.
    auto fill = [&](int from, int to, const QColor &color) {
        // Runs that are empty or reversed, as happen when positions are clamped, draw nothing.
        if (to < from)
            return;
        if (verticalBar)
            painter.fillRect(x, from, thickness, to - from + 1, color);
        else
            painter.fillRect(from, y, to - from + 1, thickness, color);
    };
    int start = verticalBar ? y : x;

    QMutexLocker locker(&dataMutex);

    // The scale is negative because minimumLevel is below zero, so a negative level gives a
    // positive distance from the 0 dB end. For example, 295 pixels with a -60 dB minimum give
    // -4.92 px/dB, and -20 dB lies 98 pixels before the end.
    double scale = double(length) / minimumLevel;
    auto distance = [scale](double level) { return convertToInt(float(scale * level)); };
    int end = start + length;
    // Where a level `dist` pixels from the 0 dB end lies along the bar. Any
    // float may arrive as a level, and a style sheet may set any scale: a
    // level far beyond either end lies a few pixels beyond that end, where
    // what is drawn for it falls outside the widget as it would further on.
    auto position = [start, end](int dist) {
        // The subtraction is done in long long because dist may be INT_MIN after saturation.
        return int(std::clamp<long long>(static_cast<long long>(end) - dist, start - 8LL, end + 8LL));
    };
    int warningDist = distance(warningLevel);
    int errorDist = distance(errorLevel);
    int warnPos = position(warningDist);
    int errPos = position(errorDist);
    // While clipping, the peak is put at the 0 dB end, which selects the full error fill below.
    int peakDist = clipping_ ? 0 : distance(peak);
    int peakPos = position(peakDist);
    int holdDist = distance(peakHold);
    int holdPos = position(holdDist);
    int magPos = position(distance(magnitude));

    const QColor &fgNominal = muted ? foregroundNominalColorDisabled : foregroundNominalColor;
    const QColor &fgWarning = muted ? foregroundWarningColorDisabled : foregroundWarningColor;
    const QColor &fgError = muted ? foregroundErrorColorDisabled : foregroundErrorColor;
    const QColor &bgNominal = muted ? backgroundNominalColorDisabled : backgroundNominalColor;
    const QColor &bgWarning = muted ? backgroundWarningColorDisabled : backgroundWarningColor;
    const QColor &bgError = muted ? backgroundErrorColorDisabled : backgroundErrorColor;

    // The peak lies below the scale, so only the zone backgrounds are drawn.
    if (peakPos < start) {
        fill(start, warnPos - 1, bgNominal);
        fill(warnPos, errPos - 1, bgWarning);
        fill(errPos, end - 1, bgError);
    } else if (warningDist < peakDist) {
        fill(start, peakPos - 1, fgNominal);
        fill(peakPos, warnPos - 1, bgNominal);
        fill(warnPos, errPos - 1, bgWarning);
        fill(errPos, end - 1, bgError);
    } else if (errorDist < peakDist) {
        fill(start, warnPos - 1, fgNominal);
        fill(warnPos, peakPos - 1, fgWarning);
        fill(peakPos, errPos - 1, bgWarning);
        fill(errPos, end - 1, bgError);
    } else if (peakDist >= 1) {
        fill(start, warnPos - 1, fgNominal);
        fill(warnPos, errPos - 1, fgWarning);
        fill(errPos, peakPos - 1, fgError);
        fill(peakPos, end - 1, bgError);
    } else if (verticalBar || convertToInt(magnitude) != 0) {
        if (!clipping_) {
            QTimer::singleShot(1000, this, &VolumeMeter::ClipEnding);
            clipping_ = true;
        }
        fill(start, end - 1, fgError);
    }

    // The hold and magnitude marks are 3 pixels just before their positions, drawn only when they
    // fit inside the bar. The hold mark takes the foreground colour of its zone.
    if (holdPos - 3 >= start) {
        const QColor &color = warningDist < holdDist ? fgNominal : (errorDist < holdDist ? fgWarning : fgError);
        fill(holdPos - 3, holdPos - 1, color);
    }
    if (magPos - 3 >= start)
        fill(magPos - 3, magPos - 1, magnitudeColor);
}

void VolumeMeter::paintHMeter(QPainter &painter, int x, int y, int width, int height, float magnitude, float peak,
                              float peakHold)
{
    paintMeter(painter, false, x, y, width, height, magnitude, peak, peakHold);
}

void VolumeMeter::paintVMeter(QPainter &painter, int x, int y, int width, int height, float magnitude, float peak,
                              float peakHold)
{
    // For a vertical bar, the height is the length; paintEvent has flipped the painter so that
    // start lies at the bottom.
    paintMeter(painter, true, x, y, height, width, magnitude, peak, peakHold);
}

void VolumeMeter::paintInputMeter(QPainter &painter, int x, int y, int width, int height, float peakHold)
{
    QMutexLocker locker(&dataMutex);
    QColor color;
    // The indicator shows the hold against the same thresholds as the bar, plus a separate lower
    // floor and a clip colour for holds above clipLevel.
    if (peakHold < minimumInputLevel)
        color = backgroundNominalColor;
    else if (peakHold < warningLevel)
        color = foregroundNominalColor;
    else if (peakHold < errorLevel)
        color = foregroundWarningColor;
    else if (peakHold <= clipLevel)
        color = foregroundErrorColor;
    else
        color = clipColor;
    painter.fillRect(x, y, width, height, color);
}

// The lowest level a scale `length` pixels long marks, above 0 when it marks
// none: its minimum, but no lower than any level a meter can show (a float
// sample's is above -900 dB), so that a style sheet's minimum far below does
// not ask for millions of ticks. A minimum of 0 dB or above, or one so close
// to it that the pixels per decibel overflow, leaves no scale to mark.
int VolumeMeter::lowestTick(int length) const
{
    // Returning 1 makes the tick loops, which run from 0 down while i >= lowest, draw nothing. For
    // example, a minimum of -60 gives -60, -59.5 gives -59, and -1e308 gives -1000. NaN, zero and
    // positive minimums give 1.
    constexpr double lowest = -1000.0;
    if (!(minimumLevel < 0.0) || !std::isfinite(length / minimumLevel))
        return 1;
    return minimumLevel >= lowest ? int(std::ceil(minimumLevel)) : int(lowest);
}

void VolumeMeter::paintHTicks(QPainter &painter, int x, int y, int width)
{
    double scale = width / minimumLevel;
    const int lowest = lowestTick(width);
    painter.setFont(tickFont);
    QFontMetrics metrics(tickFont);
    painter.setPen(majorTickColor);

    for (int i = 0; i >= lowest; i -= 5) {
        // Both factors are negative, so ticks step left from the right edge. For example, with x
        // 6, width 294 and minimum -60, the -20 dB tick is at 6 + 294 - 98 - 1 = 201.
        int position = int(x + width - (i * scale) - 1);
        QString str = QString::number(i);
        int textWidth = metrics.horizontalAdvance(str);
        // The 0 label is right-aligned to its tick so it stays inside the widget. The others are
        // centred on their tick but kept from starting left of 0.
        int textX = i == 0 ? position - textWidth : std::max(0, position - textWidth / 2);
        painter.drawText(textX, y + 4 + metrics.capHeight(), str);
        painter.drawLine(position, y, position, y + 2);
    }

    painter.setPen(minorTickColor);
    // Minor ticks mark every decibel; multiples of 5 are skipped because they already have a major
    // tick.
    for (int i = 0; i >= lowest; i--) {
        if (i % 5 == 0)
            continue;
        int position = int(x + width - (i * scale) - 1);
        painter.drawLine(position, y, position, y + 1);
    }
}

void VolumeMeter::paintVTicks(QPainter &painter, int x, int y, int height)
{
    double scale = height / minimumLevel;
    const int lowest = lowestTick(height);
    painter.setFont(tickFont);
    QFontMetrics metrics(tickFont);
    painter.setPen(majorTickColor);

    for (int i = 0; i >= lowest; i -= 5) {
        // Ticks are drawn before the painter is flipped, so 0 dB is at the top and lower levels go
        // down.
        int position = y + int(i * scale) + 1;
        QString str = QString::number(i);
        // The 0 label hangs below its tick at the top edge; the others are centred vertically on
        // their tick.
        if (i == 0)
            painter.drawText(x + 6, position + metrics.capHeight(), str);
        else
            painter.drawText(x + 4, position + metrics.capHeight() / 2, str);
        painter.drawLine(x, position, x + 2, position);
    }

    painter.setPen(minorTickColor);
    for (int i = 0; i >= lowest; i--) {
        if (i % 5 == 0)
            continue;
        int position = y + int(i * scale) + 1;
        painter.drawLine(x, position, x + 1, position);
    }
}

void VolumeMeter::paintEvent(QPaintEvent *event)
{
    uint64_t ts = os_gettime_ns();
    // Lets peaks, holds and the magnitude decay by the real time since the previous paint.
    calculateBallisticsSinceRedraw(ts);

    bool idle;
    {
        QMutexLocker locker(&dataMutex);
        // A meter that has had no levels for half a second, such as a source that has stopped
        // sending, empties itself and skips its input indicators.
        idle = double(ts - currentLastUpdateTime) * 0.000000001 > 0.5;
        if (idle)
            resetLevels();
    }

    QPainter painter(this);
    int widgetWidth = width();
    int widgetHeight = height();

    // A timer repaint of exactly the bar rectangle redraws only the bars. Any other region, such
    // as the first paint, a resize or a layout change, also relays out and redraws the background
    // and ticks.
    if (event->region().boundingRect() != getBarRect()) {
        if (needLayoutChange())
            doLayout();

        painter.fillRect(0, 0, widgetWidth, widgetHeight, palette().color(QPalette::Window));
        // Ticks sit just beyond the bars. Horizontal ticks start at x 6 and vertical ones stop 8
        // pixels short of the bottom.
        int across = displayNrAudioChannels * (meterThickness + 1) - 1;
        if (vertical)
            paintVTicks(painter, across, 0, widgetHeight - 8);
        else
            paintHTicks(painter, 6, across, widgetWidth - 6);
    }

    if (vertical) {
        // After the flip, y counts up from the bottom row, so vertical bars grow upward and the
        // input indicator at y 0 to 3 lies at the bottom.
        painter.translate(0, widgetHeight - 1);
        painter.scale(1, -1);
    }

    for (int i = 0; i < displayNrAudioChannels; i++) {
        // A single bar standing for more than two channels shows the channel at index 2.
        int channel = displayNrAudioChannels == 1 && channels > 2 ? 2 : i;
        Display d = displayed(channel);
        int offset = i * (meterThickness + 1);
        if (vertical)
            paintVMeter(painter, offset, 5, meterThickness, widgetHeight - 7, d.magnitude, d.peak, d.peakHold);
        else
            paintHMeter(painter, 5, offset, widgetWidth - 5, meterThickness, d.magnitude, d.peak, d.peakHold);

        if (idle)
            continue;
        if (vertical)
            paintInputMeter(painter, offset, 0, meterThickness, 3, d.inputPeakHold);
        else
            paintInputMeter(painter, 0, offset, 3, meterThickness, d.inputPeakHold);
    }

    // Paints and updateBallistics share this time, so each stretch of time is applied once.
    lastRedrawTime = ts;
}

void VolumeMeterTimer::AddVolControl(VolumeMeter *meter)
{
    volumeMeters.push_back(meter);
}

void VolumeMeterTimer::RemoveVolControl(VolumeMeter *meter)
{
    volumeMeters.removeOne(meter);
}

void VolumeMeterTimer::timerEvent(QTimerEvent *)
{
    // Each tick also refreshes the channel count. A pending layout change gets a full repaint, and
    // otherwise only the bars are repainted.
    for (VolumeMeter *meter : volumeMeters) {
        if (meter->needLayoutChange())
            meter->update();
        else
            meter->update(meter->getBarRect());
    }
}

// ---------------------------------------------------------------------------
// Mixer strip

VYNBasic *MainWindowOf(QWidget *widget)
{
    // Looks for the nearest main window among the widget's ancestors and falls back to the global
    // one, which may be null.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *main = qobject_cast<VYNBasic *>(w))
            return main;
    }
    return VYNBasic::Get();
}

void AddSourceUndo(QWidget *context, const char *key, vyn_source_t *source, SourceEdit undo, SourceEdit redo,
                   bool repeatable)
{
    VYNBasic *main = MainWindowOf(context);
    // Without a main window, the change is made but not recorded.
    if (!main)
        return;
    const char *sourceName = vyn_source_get_name(source);
    std::string name = sourceName ? sourceName : "";
    // Undo and redo look the source up by name when they run, so an entry for a source that no
    // longer exists does nothing.
    auto byName = [](SourceEdit edit) {
        return [edit](const std::string &data) {
            VYNSourceAutoRelease target = vyn_get_source_by_name(data.c_str());
            if (target)
                edit(target);
        };
    };
    // The source's name is passed as both undo and redo data. Slider moves pass repeatable, and
    // the strip tests check that a run of them undoes as one entry; mute toggles pass false and
    // record one entry each.
    main->UndoStack().add_action(QTStr(key).arg(QString::fromStdString(name)), byName(std::move(undo)),
                                 byName(std::move(redo)), name, name, repeatable);
}

// The strip owns its fader and volmeter and destroys them in its destructor.
VolControl::VolControl(vyn_source_t *source_, bool showConfig, bool vertical)
    : source(source_), nameLabel(new QLabel(this)), volLabel(new QLabel(this)), mute(new MuteCheckBox(this)),
      fader(vyn_fader_create(VYN_FADER_LOG)), volmeter(vyn_volmeter_create(VYN_FADER_LOG)), vertical(vertical)
{
    QString sourceName = vyn_source_get_name(source);
    setObjectName(sourceName);

    if (showConfig) {
        // Without showConfig there is no button. Vertical strips put it first in the control row,
        // and horizontal ones put it last in the bottom row.
        config = new QPushButton(this);
        config->setProperty("themeID", "menuIconSmall");
        config->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
        config->setMaximumSize(22, 22);
        config->setAutoDefault(false);
        config->setAccessibleName(QTStr("VolControl.Properties").arg(sourceName));
        connect(config, &QAbstractButton::clicked, this, &VolControl::EmitConfigClicked);
    }

    QVBoxLayout *mainLayout = new QVBoxLayout;
    mainLayout->setContentsMargins(4, 4, 4, 4);
    mainLayout->setSpacing(2);

    if (vertical) {
        QHBoxLayout *nameLayout = new QHBoxLayout;
        QHBoxLayout *controlLayout = new QHBoxLayout;
        QHBoxLayout *volLayout = new QHBoxLayout;
        QHBoxLayout *meterLayout = new QHBoxLayout;

        volMeter = new VolumeMeter(nullptr, volmeter, true);
        slider = new VolumeSlider(fader, Qt::Vertical);

        for (QHBoxLayout *layout : {nameLayout, controlLayout, volLayout, meterLayout}) {
            layout->setAlignment(Qt::AlignCenter);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(0);
        }

        nameLayout->addWidget(nameLabel);
        volLayout->addWidget(volLabel);
        meterLayout->addWidget(volMeter);
        meterLayout->addWidget(slider);
        if (config)
            controlLayout->addWidget(config);
        // A 3-pixel gap between the properties button and the mute box.
        controlLayout->addItem(new QSpacerItem(3, 0));
        controlLayout->addWidget(mute);

        mainLayout->addLayout(nameLayout);
        mainLayout->addLayout(volLayout);
        mainLayout->addLayout(meterLayout);
        mainLayout->addLayout(controlLayout);

        QFont font = nameLabel->font();
        font.setPointSizeF(font.pointSizeF() * 0.8);
        nameLabel->setFont(font);
        setMaximumWidth(110);
    } else {
        QHBoxLayout *textLayout = new QHBoxLayout;
        QHBoxLayout *botLayout = new QHBoxLayout;

        volMeter = new VolumeMeter(nullptr, volmeter, false);
        slider = new VolumeSlider(fader, Qt::Horizontal);

        textLayout->setContentsMargins(0, 0, 0, 0);
        textLayout->addWidget(nameLabel);
        textLayout->addWidget(volLabel);
        textLayout->setAlignment(nameLabel, Qt::AlignLeft);
        textLayout->setAlignment(volLabel, Qt::AlignRight);

        botLayout->setContentsMargins(0, 0, 0, 0);
        botLayout->setSpacing(5);
        botLayout->addWidget(slider);
        botLayout->addWidget(mute);
        botLayout->setAlignment(slider, Qt::AlignVCenter);
        botLayout->setAlignment(mute, Qt::AlignVCenter);
        if (config) {
            botLayout->addWidget(config);
            botLayout->setAlignment(config, Qt::AlignVCenter);
        }

        mainLayout->addItem(textLayout);
        mainLayout->addWidget(volMeter);
        mainLayout->addItem(botLayout);
    }
    setLayout(mainLayout);

    // Clicks and wheel turns over the meter are passed to the slider.
    volMeter->setFocusProxy(slider);
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setText(sourceName);
    slider->setMinimum(0);
    // Slider positions map to fader deflection as position / 4096, so 2048 is a deflection of 0.5.
    slider->setMaximum(4096);

    bool muted = vyn_source_muted(source);
    // Set before the toggled connection exists, so the starting state records no undo entry and
    // does not mute the source again.
    mute->setChecked(muted);
    volMeter->setMuted(muted);
    mute->setAccessibleName(QTStr("VolControl.Mute").arg(sourceName));

    // Registered with this strip as the data pointer. The destructor removes all three before the
    // fader and meter are destroyed.
    vyn_fader_add_callback(fader, VYNVolumeChanged, this);
    vyn_volmeter_add_callback(volmeter, VYNVolumeLevel, this);
    signal_handler_connect(vyn_source_get_signal_handler(source), "mute", VYNVolumeMuted, this);

    connect(slider, &QSlider::valueChanged, this, &VolControl::SliderChanged);
    // Every way of ticking the box mutes, not only a click: a screen
    // reader's toggle action and the keyboard change its state without one.
    connect(mute, &QAbstractButton::toggled, this, &VolControl::SetMuted);

    vyn_fader_attach_source(fader, source);
    vyn_volmeter_attach_source(volmeter, source);

    // A click on the groove jumps the handle to the pointer.
    QStyle *style = QStyleFactory::create(slider->style()->objectName());
    if (!style)
        style = QStyleFactory::create(QApplication::style()->name());
    SliderAbsoluteSetStyle *proxy = style ? new SliderAbsoluteSetStyle(style) : new SliderAbsoluteSetStyle();
    proxy->setParent(slider);
    slider->setStyle(proxy);

    {
        // Blocked so the starting position neither sets the volume nor records an undo entry
        // through SliderChanged.
        QSignalBlocker blocker(slider);
        slider->setValue(int(vyn_fader_get_deflection(fader) * 4096.0f));
    }
    updateText();
}

VolControl::~VolControl()
{
    vyn_fader_remove_callback(fader, VYNVolumeChanged, this);
    vyn_volmeter_remove_callback(volmeter, VYNVolumeLevel, this);
    signal_handler_disconnect(vyn_source_get_signal_handler(source), "mute", VYNVolumeMuted, this);

    vyn_fader_destroy(fader);
    vyn_volmeter_destroy(volmeter);
    if (contextMenu)
        contextMenu->close();
}

void VolControl::EmitConfigClicked()
{
    emit ConfigClicked();
}

QString VolControl::GetName() const
{
    return nameLabel->text();
}

void VolControl::SetName(const QString &newName)
{
    nameLabel->setText(newName);
}

void VolControl::SetMeterDecayRate(qreal q)
{
    volMeter->setPeakDecayRate(q);
}

void VolControl::setPeakMeterType(enum vyn_peak_meter_type peakMeterType)
{
    volMeter->setPeakMeterType(peakMeterType);
}

void VolControl::EnableSlider(bool enable)
{
    slider->setEnabled(enable);
}

void VolControl::refreshColors()
{
    volMeter->refreshZoneColors();
}

void VolControl::VYNVolumeChanged(void *data, float)
{
    // May run on another thread. invokeMethod, called by slot name, runs VolumeChanged on the
    // strip's thread, which reads the new level from the fader; the float argument is ignored.
    QMetaObject::invokeMethod(static_cast<VolControl *>(data), "VolumeChanged");
}

void VolControl::VYNVolumeLevel(void *data, const float magnitude[MAX_AUDIO_CHANNELS],
                                const float peak[MAX_AUDIO_CHANNELS], const float inputPeak[MAX_AUDIO_CHANNELS])
{
    // Levels go straight to the meter, which takes its own lock; nothing touches widgets here.
    static_cast<VolControl *>(data)->volMeter->setLevels(magnitude, peak, inputPeak);
}

void VolControl::VYNVolumeMuted(void *data, calldata_t *calldata)
{
    bool muted = calldata_bool(calldata, "muted");
    QMetaObject::invokeMethod(static_cast<VolControl *>(data), "VolumeMuted", Q_ARG(bool, muted));
}

void VolControl::VolumeChanged()
{
    {
        // Blocked so a change made elsewhere moves the slider without being sent back or recorded
        // as a user edit.
        QSignalBlocker blocker(slider);
        slider->setValue(int(vyn_fader_get_deflection(fader) * 4096.0f));
    }
    updateText();
}

void VolControl::VolumeMuted(bool muted)
{
    // A change made elsewhere is shown, not sent back or recorded again.
    if (mute->isChecked() != muted) {
        // Blocking toggled keeps SetMuted from muting again and recording an undo entry.
        QSignalBlocker blocker(mute);
        mute->setChecked(muted);
    }
    volMeter->setMuted(muted);
}

void VolControl::SetMuted(bool checked)
{
    // The previous state is read before the change so undo restores it. Both closures capture
    // plain bools.
    bool prev = vyn_source_muted(source);
    vyn_source_set_muted(source, checked);
    AddSourceUndo(
        this, checked ? "Undo.Volume.Mute" : "Undo.Volume.Unmute", source,
        [prev](vyn_source_t *s) { vyn_source_set_muted(s, prev); },
        [checked](vyn_source_t *s) { vyn_source_set_muted(s, checked); }, false);
}

void VolControl::SliderChanged(int vol)
{
    // The fader is attached to the source, so setting its deflection changes the source's volume.
    // The volumes before and after become the undo and redo values.
    float prev = vyn_source_get_volume(source);
    vyn_fader_set_deflection(fader, float(vol) / 4096.0f);
    updateText();
    float next = vyn_source_get_volume(source);
    AddSourceUndo(
        this, "Undo.Volume.Change", source, [prev](vyn_source_t *s) { vyn_source_set_volume(s, prev); },
        [next](vyn_source_t *s) { vyn_source_set_volume(s, next); }, true);
}

void VolControl::updateText()
{
    volLabel->setText(VolumeLevelText(vyn_fader_get_db(fader)));

    // The accessible name follows the mute state only when this runs, that is, on the next volume
    // change or slider move.
    const char *key = vyn_source_muted(source) ? "VolControl.SliderMuted" : "VolControl.SliderUnmuted";
    slider->setAccessibleName(QTStr(key).arg(vyn_source_get_name(source)));
}

// ---------------------------------------------------------------------------
// Fader slider and its accessibility interface

VolumeSlider::VolumeSlider(vyn_fader_t *fader, QWidget *parent) : SliderIgnoreScroll(parent), fad(fader) {}

VolumeSlider::VolumeSlider(vyn_fader_t *fader, Qt::Orientation orientation, QWidget *parent)
    : SliderIgnoreScroll(orientation, parent), fad(fader)
{
}

VolumeAccessibleInterface::VolumeAccessibleInterface(QWidget *w) : QAccessibleWidget(w) {}

VolumeSlider *VolumeAccessibleInterface::slider() const
{
    return qobject_cast<VolumeSlider *>(object());
}

QString VolumeAccessibleInterface::levelText() const
{
    return VolumeLevelText(vyn_fader_get_db(slider()->fad));
}

namespace
{

// The level the strip's label shows for a level in dB, as a number: one
// decimal, and minus infinity where the label shows "-inf dB".
double ShownLevel(float db)
{
    // Matches VolumeLevelText: -19.04 becomes -190.4 × 0.1, rounded to -19.0, and anything below
    // -96 is minus infinity.
    if (db < -96.0f)
        return -INFINITY;
    return std::round(double(db) * 10.0) / 10.0;
}

// The slider position of a level in dB. The strips' faders are logarithmic:
// one of that kind, attached to no source, turns the level into its
// deflection.
int SliderPositionOf(const QSlider *slider, double db)
{
    // A temporary fader converts dB to deflection, which is scaled to the slider's maximum and
    // clamped into its range. On a 0–4096 slider, 0 dB gives 4096 and minus infinity gives 0.
    vyn_fader_t *scale = vyn_fader_create(VYN_FADER_LOG);
    vyn_fader_set_db(scale, float(db));
    float deflection = vyn_fader_get_deflection(scale);
    vyn_fader_destroy(scale);
    return std::clamp(int(std::lround(deflection * float(slider->maximum()))), slider->minimum(), slider->maximum());
}

} // namespace

// Screen readers read the fader as the level its strip's label shows, a
// number in dB, and set it in dB; a level set so moves the slider, as the
// user moves it, and is recorded like such a move.
QVariant VolumeAccessibleInterface::currentValue() const
{
    return ShownLevel(vyn_fader_get_db(slider()->fad));
}

void VolumeAccessibleInterface::setCurrentValue(const QVariant &value)
{
    bool isNumber = false;
    double db = value.toDouble(&isNumber);
    // Values that are not numbers, or are NaN, are ignored; infinities are accepted. setValue
    // emits valueChanged, so the level is applied and recorded through SliderChanged like a user's
    // move.
    if (isNumber && !std::isnan(db))
        slider()->setValue(SliderPositionOf(slider(), db));
}

// The fader's top is 0 dB; at its bottom the label shows "-inf dB".
QVariant VolumeAccessibleInterface::maximumValue() const
{
    return 0.0;
}

QVariant VolumeAccessibleInterface::minimumValue() const
{
    return -INFINITY;
}

QVariant VolumeAccessibleInterface::minimumStepSize() const
{
    return 0.1;
}

QAccessible::Role VolumeAccessibleInterface::role() const
{
    return QAccessible::Slider;
}

QString VolumeAccessibleInterface::text(QAccessible::Text t) const
{
    // The level text is given only while the slider is visible; otherwise the base class answers.
    if (slider()->isVisible() && t == QAccessible::Value)
        return levelText();
    return QAccessibleWidget::text(t);
}

void *VolumeAccessibleInterface::interface_cast(QAccessible::InterfaceType t)
{
    // Offering the value interface is what lets screen readers read and set the level as a number.
    if (t == QAccessible::ValueInterface)
        return static_cast<QAccessibleValueInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}
