/*
 * Declares the mixer strip widgets and the free helpers they use to find the main window, record
 * undo steps and format the fader level. The engine's level arrays reach VolumeMeter::setLevels on
 * the audio thread, while painting happens on the GUI thread, so each meter pairs those arrays
 * with dataMutex. A single VolumeMeterTimer repaints the meters; it is reached through a static
 * weak pointer and kept alive by each meter's strong reference. VolControl builds one strip for a
 * source from its fader, volmeter, meter, slider, mute box and labels, and gets engine changes
 * through static callbacks that carry a void pointer. VolumeAccessibleInterface exposes a
 * VolumeSlider's value and level text to assistive technology.
 */
#pragma once

// The audio mixer's strip family: the level meter and its shared repaint
// timer, the fader slider and what screen readers learn of it, the mute box
// and the strip that puts them together for one source.

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QColor>
#include <QFont>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QWeakPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include <audio/vyn-audio.h>
#include <vyn.hpp>

#include "shell/slider_ignore_scroll.hpp"

class QLabel;
class QMenu;
class QPushButton;

class VYNBasic;

// The main window that holds the widget, else the program's main window.
VYNBasic *MainWindowOf(QWidget *widget);

// Records an edit of a source in the main window's undo history under the
// translated key with the source's name; undo and redo find the source again
// by name and do nothing once no source has that name.
using SourceEdit = std::function<void(vyn_source_t *source)>;
void AddSourceUndo(QWidget *context, const char *key, vyn_source_t *source, SourceEdit undo, SourceEdit redo,
                   bool repeatable);

// The fader's level as the strip shows it: "-inf dB" below -96 dB, else the
// value with one decimal ("-6.0 dB").
QString VolumeLevelText(float db);

// Declared ahead because VolumeMeter names it as a friend and holds weak and shared pointers to it
// before its definition further down.
class VolumeMeterTimer;

// Every Q_PROPERTY here is designable, so a theme style sheet can set it as qproperty-<name>; when
// none does, the member initialisers below are the values.
class VolumeMeter : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(
        QColor backgroundNominalColor READ getBackgroundNominalColor WRITE setBackgroundNominalColor DESIGNABLE true)
    Q_PROPERTY(
        QColor backgroundWarningColor READ getBackgroundWarningColor WRITE setBackgroundWarningColor DESIGNABLE true)
    Q_PROPERTY(QColor backgroundErrorColor READ getBackgroundErrorColor WRITE setBackgroundErrorColor DESIGNABLE true)
    Q_PROPERTY(
        QColor foregroundNominalColor READ getForegroundNominalColor WRITE setForegroundNominalColor DESIGNABLE true)
    Q_PROPERTY(
        QColor foregroundWarningColor READ getForegroundWarningColor WRITE setForegroundWarningColor DESIGNABLE true)
    Q_PROPERTY(QColor foregroundErrorColor READ getForegroundErrorColor WRITE setForegroundErrorColor DESIGNABLE true)
    Q_PROPERTY(QColor backgroundNominalColorDisabled READ getBackgroundNominalColorDisabled WRITE
                   setBackgroundNominalColorDisabled DESIGNABLE true)
    Q_PROPERTY(QColor backgroundWarningColorDisabled READ getBackgroundWarningColorDisabled WRITE
                   setBackgroundWarningColorDisabled DESIGNABLE true)
    Q_PROPERTY(QColor backgroundErrorColorDisabled READ getBackgroundErrorColorDisabled WRITE
                   setBackgroundErrorColorDisabled DESIGNABLE true)
    Q_PROPERTY(QColor foregroundNominalColorDisabled READ getForegroundNominalColorDisabled WRITE
                   setForegroundNominalColorDisabled DESIGNABLE true)
    Q_PROPERTY(QColor foregroundWarningColorDisabled READ getForegroundWarningColorDisabled WRITE
                   setForegroundWarningColorDisabled DESIGNABLE true)
    Q_PROPERTY(QColor foregroundErrorColorDisabled READ getForegroundErrorColorDisabled WRITE
                   setForegroundErrorColorDisabled DESIGNABLE true)
    Q_PROPERTY(QColor clipColor READ getClipColor WRITE setClipColor DESIGNABLE true)
    Q_PROPERTY(QColor magnitudeColor READ getMagnitudeColor WRITE setMagnitudeColor DESIGNABLE true)
    Q_PROPERTY(QColor majorTickColor READ getMajorTickColor WRITE setMajorTickColor DESIGNABLE true)
    Q_PROPERTY(QColor minorTickColor READ getMinorTickColor WRITE setMinorTickColor DESIGNABLE true)
    Q_PROPERTY(int meterThickness READ getMeterThickness WRITE setMeterThickness DESIGNABLE true)
    Q_PROPERTY(qreal meterFontScaling READ getMeterFontScaling WRITE setMeterFontScaling DESIGNABLE true)
    Q_PROPERTY(qreal minimumLevel READ getMinimumLevel WRITE setMinimumLevel DESIGNABLE true)
    Q_PROPERTY(qreal warningLevel READ getWarningLevel WRITE setWarningLevel DESIGNABLE true)
    Q_PROPERTY(qreal errorLevel READ getErrorLevel WRITE setErrorLevel DESIGNABLE true)
    Q_PROPERTY(qreal clipLevel READ getClipLevel WRITE setClipLevel DESIGNABLE true)
    Q_PROPERTY(qreal minimumInputLevel READ getMinimumInputLevel WRITE setMinimumInputLevel DESIGNABLE true)
    Q_PROPERTY(qreal peakDecayRate READ getPeakDecayRate WRITE setPeakDecayRate DESIGNABLE true)
    Q_PROPERTY(qreal magnitudeIntegrationTime READ getMagnitudeIntegrationTime WRITE setMagnitudeIntegrationTime
                   DESIGNABLE true)
    Q_PROPERTY(qreal peakHoldDuration READ getPeakHoldDuration WRITE setPeakHoldDuration DESIGNABLE true)
    Q_PROPERTY(qreal inputPeakHoldDuration READ getInputPeakHoldDuration WRITE setInputPeakHoldDuration DESIGNABLE true)

    friend class VolControl;
    friend class VolumeMeterTimer;

public:
    // The level that stands for no level at all.
    static constexpr float FloorLevel = -3.40282347e+38f;

    // With the defaults the meter is horizontal and has no engine volmeter.
    explicit VolumeMeter(QWidget *parent = nullptr, vyn_volmeter_t *volmeter = nullptr, bool vertical = false);
    ~VolumeMeter() override;

    // Audio thread: the three arrays of the engine's meter callback.
    void setLevels(const float magnitude[MAX_AUDIO_CHANNELS], const float peak[MAX_AUDIO_CHANNELS],
                   const float inputPeak[MAX_AUDIO_CHANNELS]);
    void setPeakMeterType(enum vyn_peak_meter_type peakMeterType);
    QRect getBarRect() const;
    bool needLayoutChange();
    void setMuted(bool mute);

    // The displayed values of a channel after the ballistics (for tests and
    // screen readers); read under the level mutex.
    struct Display {
        float magnitude;
        float peak;
        float peakHold;
        float inputPeakHold;
    };
    // channel indexes the per-channel arrays, which hold MAX_AUDIO_CHANNELS slots.
    Display displayed(int channel);
    bool clipping() const { return clipping_; }
    int displayedChannels() const { return displayNrAudioChannels; }
    // Runs the ballistics as of now, as a paint does.
    void updateBallistics();

// Declares a getter and setter per colour, named to match the READ and WRITE accessors in the
// Q_PROPERTY list; the macro is undefined right after use so the name does not reach files that
// include this header.
#define VYN_METER_COLOR(Name)                                                                                          \
    QColor get##Name() const;                                                                                          \
    void set##Name(QColor c);
    VYN_METER_COLOR(BackgroundNominalColor)
    VYN_METER_COLOR(BackgroundWarningColor)
    VYN_METER_COLOR(BackgroundErrorColor)
    VYN_METER_COLOR(ForegroundNominalColor)
    VYN_METER_COLOR(ForegroundWarningColor)
    VYN_METER_COLOR(ForegroundErrorColor)
    VYN_METER_COLOR(BackgroundNominalColorDisabled)
    VYN_METER_COLOR(BackgroundWarningColorDisabled)
    VYN_METER_COLOR(BackgroundErrorColorDisabled)
    VYN_METER_COLOR(ForegroundNominalColorDisabled)
    VYN_METER_COLOR(ForegroundWarningColorDisabled)
    VYN_METER_COLOR(ForegroundErrorColorDisabled)
    VYN_METER_COLOR(ClipColor)
    VYN_METER_COLOR(MagnitudeColor)
    VYN_METER_COLOR(MajorTickColor)
    VYN_METER_COLOR(MinorTickColor)
#undef VYN_METER_COLOR

    int getMeterThickness() const
    {
        return meterThickness;
    }
    void setMeterThickness(int v);
    qreal getMeterFontScaling() const
    {
        return meterFontScaling;
    }
    void setMeterFontScaling(qreal v);

// These setters only store the value, with no clamping, no ordering check and no repaint, so a
// change shows when the ballistics or a paint next reads it.
#define VYN_METER_LEVEL(Name, member)                                                                                  \
    qreal get##Name() const                                                                                            \
    {                                                                                                                  \
        return member;                                                                                                 \
    }                                                                                                                  \
    void set##Name(qreal v)                                                                                            \
    {                                                                                                                  \
        member = v;                                                                                                    \
    }
    VYN_METER_LEVEL(MinimumLevel, minimumLevel)
    VYN_METER_LEVEL(WarningLevel, warningLevel)
    VYN_METER_LEVEL(ErrorLevel, errorLevel)
    VYN_METER_LEVEL(ClipLevel, clipLevel)
    VYN_METER_LEVEL(MinimumInputLevel, minimumInputLevel)
    VYN_METER_LEVEL(PeakDecayRate, peakDecayRate)
    VYN_METER_LEVEL(MagnitudeIntegrationTime, magnitudeIntegrationTime)
    VYN_METER_LEVEL(PeakHoldDuration, peakHoldDuration)
    VYN_METER_LEVEL(InputPeakHoldDuration, inputPeakHoldDuration)
#undef VYN_METER_LEVEL

    static QWeakPointer<VolumeMeterTimer> updateTimer;

private slots:
    void ClipEnding();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void changeEvent(QEvent *e) override;

private:
    void resetLevels();
    void doLayout();
    int channelCount() const;
    // timeSinceLastRedraw defaults to zero, so a caller that omits it passes no elapsed time.
    void calculateBallistics(uint64_t ts, qreal timeSinceLastRedraw = 0.0);
    // Runs the ballistics for the time since the last redraw; the first one
    // after the meter is shown starts them at ts.
    void calculateBallisticsSinceRedraw(uint64_t ts);
    void calculateBallisticsForChannel(int channelNr, uint64_t ts, qreal timeSinceLastRedraw);
    // The painted zone colour: the theme colour, or the user's accessibility
    // colour from the global configuration when overriding is on.
    QColor zoneColor(const QColor &theme, const char *overrideKey) const;
    void refreshZoneColors();

    void paintInputMeter(QPainter &painter, int x, int y, int width, int height, float peakHold);
    void paintHMeter(QPainter &painter, int x, int y, int width, int height, float magnitude, float peak,
                     float peakHold);
    void paintHTicks(QPainter &painter, int x, int y, int width);
    void paintVMeter(QPainter &painter, int x, int y, int width, int height, float magnitude, float peak,
                     float peakHold);
    void paintVTicks(QPainter &painter, int x, int y, int height);
    // Distance in pixels from the 0 dB end, saturated to the int range.
    static int convertToInt(float number);
    int lowestTick(int length) const;
    // Draws one bar along a length; vertical bars are drawn in flipped
    // coordinates, so both share this.
    void paintMeter(QPainter &painter, bool vertical, int x, int y, int length, int thickness, float magnitude,
                    float peak, float peakHold);

    vyn_volmeter_t *volmeter;
    // The meter's strong hold on the shared timer; while it is held, updateTimer still resolves to
    // that same timer.
    QSharedPointer<VolumeMeterTimer> updateTimerRef;
    // A QMutex is not recursive by default, so code holding it must not call another member that
    // locks it again.
    QMutex dataMutex;

    // Starts true, marking the layout as not yet done.
    bool needLayout = true;
    uint64_t currentLastUpdateTime = 0;
    int displayNrAudioChannels = 0;
    // Raw values as last delivered by setLevels, one slot per channel.
    float currentMagnitude[MAX_AUDIO_CHANNELS];
    float currentPeak[MAX_AUDIO_CHANNELS];
    float currentInputPeak[MAX_AUDIO_CHANNELS];
    // Values after the ballistics, which paint draws and displayed returns; each hold array has a
    // timestamp array beside it.
    float displayMagnitude[MAX_AUDIO_CHANNELS];
    float displayPeak[MAX_AUDIO_CHANNELS];
    float displayPeakHold[MAX_AUDIO_CHANNELS];
    uint64_t displayPeakHoldLastUpdateTime[MAX_AUDIO_CHANNELS];
    float displayInputPeakHold[MAX_AUDIO_CHANNELS];
    uint64_t displayInputPeakHoldLastUpdateTime[MAX_AUDIO_CHANNELS];

    QFont tickFont;
    // The defaults for the themeable colours: greens, yellows and reds for the enabled zones and
    // greys for the disabled variants.
    QColor backgroundNominalColor{38, 127, 38};
    QColor backgroundWarningColor{127, 127, 38};
    QColor backgroundErrorColor{127, 38, 38};
    QColor foregroundNominalColor{76, 255, 76};
    QColor foregroundWarningColor{255, 255, 76};
    QColor foregroundErrorColor{255, 76, 76};
    QColor backgroundNominalColorDisabled{90, 90, 90};
    QColor backgroundWarningColorDisabled{117, 117, 117};
    QColor backgroundErrorColorDisabled{65, 65, 65};
    QColor foregroundNominalColorDisabled{163, 163, 163};
    QColor foregroundWarningColorDisabled{217, 217, 217};
    QColor foregroundErrorColorDisabled{113, 113, 113};
    QColor clipColor{255, 255, 255};
    QColor magnitudeColor{0, 0, 0};
    QColor majorTickColor{255, 255, 255};
    QColor minorTickColor{204, 204, 204};
    int meterThickness = 3;
    qreal meterFontScaling = 0.7;
    // With the defaults the levels rise in order, -60 < -20 < -9 < -0.5 for minimum, warning,
    // error and clip; the setters do not enforce that order, so a theme must keep it.
    qreal minimumLevel = -60.0;
    qreal warningLevel = -20.0;
    qreal errorLevel = -9.0;
    qreal clipLevel = -0.5;
    qreal minimumInputLevel = -50.0;
    qreal peakDecayRate = 11.76;
    qreal magnitudeIntegrationTime = 0.3;
    qreal peakHoldDuration = 20.0;
    qreal inputPeakHoldDuration = 1.0;

    // Six painted colours, one for each enabled zone colour, kept apart from the themeable values
    // above.
    QColor p_backgroundNominalColor;
    QColor p_backgroundWarningColor;
    QColor p_backgroundErrorColor;
    QColor p_foregroundNominalColor;
    QColor p_foregroundWarningColor;
    QColor p_foregroundErrorColor;

    uint64_t lastRedrawTime = 0;
    int channels = 0;
    bool clipping_ = false;
    bool vertical;
    bool muted = false;
};

// Repaints every meter of the process every 16 ms.
class VolumeMeterTimer : public QTimer
{
    Q_OBJECT

public:
    // The timer has no Qt parent, so the shared pointers that hold it decide its lifetime, not an
    // object tree.
    inline VolumeMeterTimer() : QTimer() {}

    // The list keeps plain pointers and owns nothing, so a meter is to be removed before it is
    // destroyed.
    void AddVolControl(VolumeMeter *meter);
    void RemoveVolControl(VolumeMeter *meter);

protected:
    // Each tick of the running QTimer arrives here.
    void timerEvent(QTimerEvent *event) override;
    QList<VolumeMeter *> volumeMeters;
};

// A slider tied to one engine fader, which it keeps in the public field fad; the constructor
// without an orientation leaves the orientation to the base class.
class VolumeSlider : public SliderIgnoreScroll
{
    Q_OBJECT

public:
    vyn_fader_t *fad;

    VolumeSlider(vyn_fader_t *fader, QWidget *parent = nullptr);
    VolumeSlider(vyn_fader_t *fader, Qt::Orientation orientation, QWidget *parent = nullptr);
};

// Its class name gives the mute indicator its own look in style sheets.
class MuteCheckBox : public QCheckBox
{
    Q_OBJECT

public:
    using QCheckBox::QCheckBox;
};

// One mixer strip for one source; its raw fader and volmeter pointers sit beside the meter and
// slider that were built from them.
class VolControl : public QWidget
{
    Q_OBJECT

public:
    // config stays null unless the constructor sets it, so showConfig decides whether a config
    // button exists.
    explicit VolControl(vyn_source_t *source, bool showConfig = false, bool vertical = false);
    ~VolControl() override;

    // Relies on VYNSource converting implicitly to vyn_source_t *.
    inline vyn_source_t *GetSource() const { return source; }

    QString GetName() const;
    void SetName(const QString &newName);

    void SetMeterDecayRate(qreal q);
    void setPeakMeterType(enum vyn_peak_meter_type peakMeterType);
    void EnableSlider(bool enable);
    void refreshColors();

    // Stores only the pointer; the menu is not reparented or copied here.
    inline void SetContextMenu(QMenu *cm) { contextMenu = cm; }

    VolumeMeter *Meter() const { return volMeter; }
    VolumeSlider *Slider() const { return slider; }
    QCheckBox *MuteBox() const { return mute; }
    QLabel *LevelLabel() const { return volLabel; }
    // May return null, since config starts as null.
    QPushButton *ConfigButton() const { return config; }

signals:
    void ConfigClicked();

public slots:
    // Public slots, so they can also be invoked by name through Qt's meta-object system, for
    // example from a callback that runs off the GUI thread.
    void VolumeChanged();
    void VolumeMuted(bool muted);
    void SetMuted(bool checked);
    void SliderChanged(int vol);
    void updateText();

private:
    // The engine calls these statics with a void pointer, the form a C callback takes, and they
    // reach the strip through it.
    static void VYNVolumeChanged(void *param, float db);
    // Its array parameters have the same shape as VolumeMeter::setLevels.
    static void VYNVolumeLevel(void *data, const float magnitude[MAX_AUDIO_CHANNELS],
                               const float peak[MAX_AUDIO_CHANNELS], const float inputPeak[MAX_AUDIO_CHANNELS]);
    // Unlike the other two, it takes a calldata_t, the shape of an engine signal handler.
    static void VYNVolumeMuted(void *data, calldata_t *calldata);
    // A private relay that emits ConfigClicked.
    void EmitConfigClicked();

    // The source's handle type, so GetSource can return the raw pointer by conversion.
    VYNSource source;
    QLabel *nameLabel;
    QLabel *volLabel;
    VolumeMeter *volMeter;
    VolumeSlider *slider;
    MuteCheckBox *mute;
    QPushButton *config = nullptr;
    vyn_fader_t *fader;
    vyn_volmeter_t *volmeter;
    bool vertical;
    QMenu *contextMenu = nullptr;
};

// Qt asks for the value interface through interface_cast, and the value calls act on the
// VolumeSlider that slider() returns from the wrapped widget.
class VolumeAccessibleInterface : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit VolumeAccessibleInterface(QWidget *w);

    QVariant currentValue() const override;
    void setCurrentValue(const QVariant &value) override;
    QVariant maximumValue() const override;
    QVariant minimumValue() const override;
    QVariant minimumStepSize() const override;

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

private:
    VolumeSlider *slider() const;
    // The level as text, read by text() for screen readers.
    QString levelText() const;
};
