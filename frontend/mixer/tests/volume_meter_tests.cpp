#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "mixer/tests/mixer_fixture.hpp"
#include "shell/vyn_app.hpp"

using vyn_test::MixerTest;

namespace
{

void Levels(VolumeMeter &meter, float magnitude, float peak, float inputPeak)
{
    float m[MAX_AUDIO_CHANNELS], p[MAX_AUDIO_CHANNELS], i[MAX_AUDIO_CHANNELS];
    std::fill(std::begin(m), std::end(m), magnitude);
    std::fill(std::begin(p), std::end(p), peak);
    std::fill(std::begin(i), std::end(i), inputPeak);
    meter.setLevels(m, p, i);
}

constexpr float ToneDb = -6.0206f;

} // namespace

TEST_F(MixerTest, MeterShowsTheEngineToneAndHoldsItsPeakAfterMute)
{
    vyn_source_t *mic = AudioSource("Mic");
    VolControl strip(mic);
    VolumeMeter *meter = strip.Meter();
    // True peaks of the tone are all equal, so every block renews the hold.
    strip.setPeakMeterType(TRUE_PEAK_METER);
    // Long enough that the hold outlasts the fall below, however slowly
    // this machine runs; shortened once the hold has been seen to stay.
    meter->setPeakHoldDuration(60.0);

    // Real levels from the engine's audio thread: a -6 dBFS tone.
    ASSERT_TRUE(ProcessUntil([&] { return std::fabs(meter->displayed(0).peak - ToneDb) < 0.1f; }));
    VolumeMeter::Display shown = meter->displayed(1);
    EXPECT_NEAR(shown.peak, ToneDb, 0.1f);
    EXPECT_NEAR(shown.peakHold, ToneDb, 0.1f);
    EXPECT_NEAR(shown.inputPeakHold, ToneDb, 0.1f);

    // Muted, the meter gets silence; the displayed peak falls as time passes
    // while the hold stays until its time is up, then follows the silence.
    vyn_source_set_muted(mic, true);
    ASSERT_TRUE(ProcessUntil([&] {
        meter->updateBallistics();
        return meter->displayed(0).peak < ToneDb - 1.0f;
    }));
    EXPECT_NEAR(meter->displayed(0).peakHold, ToneDb, 0.1f);
    meter->setPeakHoldDuration(0.5);
    ASSERT_TRUE(ProcessUntil([&] {
        meter->updateBallistics();
        return meter->displayed(0).peakHold < -60.0f;
    }));
    // The input peak is taken before the volume: it still shows the tone.
    EXPECT_NEAR(meter->displayed(0).inputPeakHold, ToneDb, 0.1f);
    EXPECT_TRUE(ProcessUntil([&] { return strip.MuteBox()->isChecked(); }));
}

TEST_F(MixerTest, MeterBallisticsOfDeliveredLevels)
{
    VolumeMeter meter;

    // The magnitude only moves with time; from nothing it starts at the
    // bottom of the scale.
    Levels(meter, -20.0f, -10.0f, -10.0f);
    EXPECT_FLOAT_EQ(meter.displayed(0).peak, -10.0f);
    EXPECT_FLOAT_EQ(meter.displayed(0).magnitude, -60.0f);

    // A lower level at the moment of arrival neither lowers the peak nor the
    // hold: decay happens with time, at paint.
    Levels(meter, -30.0f, -25.0f, -25.0f);
    VolumeMeter::Display d = meter.displayed(0);
    EXPECT_FLOAT_EQ(d.peak, -10.0f);
    EXPECT_FLOAT_EQ(d.peakHold, -10.0f);
    EXPECT_FLOAT_EQ(d.inputPeakHold, -10.0f);
    EXPECT_FLOAT_EQ(d.magnitude, -60.0f);

    // A louder one raises both at once.
    Levels(meter, -30.0f, -3.0f, -2.0f);
    d = meter.displayed(0);
    EXPECT_FLOAT_EQ(d.peak, -3.0f);
    EXPECT_FLOAT_EQ(d.peakHold, -3.0f);
    EXPECT_FLOAT_EQ(d.inputPeakHold, -2.0f);

    // A level that is not a number leaves the peaks as they were; a
    // magnitude it spoils is replaced by the next level.
    Levels(meter, NAN, NAN, NAN);
    d = meter.displayed(0);
    EXPECT_FLOAT_EQ(d.peak, -3.0f);
    EXPECT_FLOAT_EQ(d.peakHold, -3.0f);
    Levels(meter, -40.0f, -40.0f, -40.0f);
    EXPECT_FLOAT_EQ(meter.displayed(0).magnitude, -40.0f);
}

TEST_F(MixerTest, MeterBallisticsStartAtTheFirstPaintAfterShowing)
{
    VolumeMeter meter;
    meter.resize(200, 20);
    meter.grab(); // the first paint lays the meter out and starts its levels afresh
    Levels(meter, -20.0f, -10.0f, -10.0f);
    ASSERT_EQ(meter.displayed(0).magnitude, -60.0f);

    // No time has passed for the display at the first paint after it was
    // shown again, however long it was hidden.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        float before = meter.displayed(0).magnitude;
        meter.hide();
        meter.show();
        Levels(meter, -20.0f, -10.0f, -10.0f);
        meter.grab();
        EXPECT_EQ(meter.displayed(0).magnitude, before);
    }
    Levels(meter, -20.0f, -10.0f, -10.0f);
    meter.grab();
    float moved = meter.displayed(0).magnitude;
    EXPECT_GT(moved, -60.0f) << "a later paint moves it by the time since";
    EXPECT_LT(moved, 0.0f);
}

TEST_F(MixerTest, MeterPeakTypeAndChannelCount)
{
    VolumeMeter meter;
    meter.setWarningLevel(-30.0);
    meter.setPeakMeterType(TRUE_PEAK_METER);
    EXPECT_DOUBLE_EQ(meter.getWarningLevel(), -13.0);
    EXPECT_DOUBLE_EQ(meter.getErrorLevel(), -2.0);
    meter.setPeakMeterType(SAMPLE_PEAK_METER);
    EXPECT_DOUBLE_EQ(meter.getWarningLevel(), -20.0);
    EXPECT_DOUBLE_EQ(meter.getErrorLevel(), -9.0);

    // Without channels from an engine meter, the audio settings decide.
    EXPECT_TRUE(meter.needLayoutChange());
    EXPECT_EQ(meter.displayedChannels(), 2);
    vyn_audio_free();
    struct vyn_audio_info2 mono = {48000, SPEAKERS_MONO, 0, false};
    ASSERT_TRUE(vyn_reset_audio2(&mono));
    meter.needLayoutChange();
    EXPECT_EQ(meter.displayedChannels(), 1);
}

TEST_F(MixerTest, MeterPaintsZonesClippingAndMute)
{
    VolumeMeter meter;
    meter.resize(300, 40);
    meter.needLayoutChange();
    meter.show();

    auto barPixel = [&](int x) { return meter.grab().toImage().pixelColor(x, 1); };
    const int barEnd = 299;
    barPixel(0); // the first paint lays the meter out and empties it

    // Peak in the nominal zone: filled start, background near 0 dB.
    Levels(meter, -40.0f, -30.0f, -30.0f);
    EXPECT_EQ(barPixel(10), QColor(76, 255, 76));
    EXPECT_EQ(barPixel(barEnd - 2), QColor(127, 38, 38));
    EXPECT_FALSE(meter.clipping());

    // At 0 dB the whole bar is the error colour and stays so for a while.
    Levels(meter, -1.0f, 0.0f, 0.0f);
    EXPECT_EQ(barPixel(barEnd - 2), QColor(255, 76, 76));
    EXPECT_TRUE(meter.clipping());
    EXPECT_TRUE(ProcessUntil([&] { return !meter.clipping(); }, 3000));

    // Muted bars use the disabled colours. The levels keep coming while the
    // peak falls back, as they do from a playing source: a meter that hears
    // nothing for half a second empties itself.
    ASSERT_TRUE(ProcessUntil([&] {
        Levels(meter, -40.0f, -30.0f, -30.0f);
        meter.updateBallistics();
        // The magnitude mark has come back near -40 dB as well, far from
        // the pixel checked below.
        VolumeMeter::Display shown = meter.displayed(0);
        return shown.peak < -20.0f && shown.magnitude > -45.0f && !meter.clipping();
    }));
    meter.setMuted(true);
    Levels(meter, -40.0f, -30.0f, -30.0f);
    EXPECT_EQ(barPixel(10), QColor(163, 163, 163));
}

// Levels of any size, from a source whose stored volume is huge or from a
// misbehaving plug-in, and levels a style sheet sets to anything: the bar
// shows a level above 0 dB as clipping and one below the scale as empty,
// and every position is worked out without overflowing.
TEST_F(MixerTest, MeterPaintsLevelsOfAnySize)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    const QColor clip(255, 76, 76), inputClip(255, 255, 255);
    const QColor empty(38, 127, 38), emptyError(127, 38, 38);
    struct Case {
        float level;
        bool loud;
    } cases[] = {
        {inf, true},   {big, true},   {1e30f, true},   {1e10f, true},  {3e9f, true},
        {-inf, false}, {-big, false}, {-1e30f, false}, {-3e9f, false},
    };
    for (bool vertical : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(vertical ? "vertical " : "horizontal ") + std::to_string(c.level));
            VolumeMeter meter(nullptr, nullptr, vertical);
            meter.resize(vertical ? 40 : 300, vertical ? 300 : 40);
            meter.needLayoutChange();
            meter.grab();
            Levels(meter, -60.0f, c.level, c.level);
            QImage image = meter.grab().toImage();
            // A point of the first bar at its start, near its 0 dB end and
            // on the input indicator.
            auto at = [&](int along, int across) {
                return vertical ? image.pixelColor(across, image.height() - 1 - along)
                                : image.pixelColor(along, across);
            };
            EXPECT_EQ(at(10, 1), c.loud ? clip : empty);
            EXPECT_EQ(at(vertical ? 296 : 297, 1), c.loud ? clip : emptyError);
            EXPECT_EQ(at(1, 1), c.loud ? inputClip : empty);
            EXPECT_EQ(meter.clipping(), c.loud);
        }
    }

    // Magnitudes at the far ends beside an ordinary peak.
    for (float level : {inf, -inf, big, -big, float(NAN)}) {
        SCOPED_TRACE(level);
        VolumeMeter meter;
        meter.resize(300, 40);
        meter.needLayoutChange();
        meter.grab();
        Levels(meter, level, -30.0f, -30.0f);
        EXPECT_EQ(meter.grab().toImage().pixelColor(10, 1), QColor(76, 255, 76));
    }

    // Scales a style sheet sets to anything still paint, with their ticks.
    struct Scale {
        double minimum, warning, error;
    } scales[] = {
        {-1e308, -20.0, -9.0},  {-INFINITY, -20.0, -9.0}, {NAN, -20.0, -9.0},   {0.0, -20.0, -9.0},
        {5.0, -20.0, -9.0},     {-1e-300, -20.0, -9.0},   {-60.0, 1e308, -9.0}, {-60.0, -20.0, -1e308},
        {-60.0, NAN, INFINITY}, {-3e9, -2e9, -1e9},
    };
    for (const Scale &scale : scales) {
        SCOPED_TRACE(std::to_string(scale.minimum) + " " + std::to_string(scale.warning) + " " +
                     std::to_string(scale.error));
        for (bool vertical : {false, true}) {
            VolumeMeter meter(nullptr, nullptr, vertical);
            meter.setMinimumLevel(scale.minimum);
            meter.setWarningLevel(scale.warning);
            meter.setErrorLevel(scale.error);
            meter.resize(vertical ? 40 : 300, vertical ? 300 : 40);
            meter.needLayoutChange();
            meter.grab();
            for (float level : {-30.0f, inf, -inf, float(NAN)}) {
                Levels(meter, level, level, level);
                QImage image = meter.grab().toImage();
                EXPECT_FALSE(image.isNull());
            }
        }
    }
}

TEST_F(MixerTest, MeterAccessibilityColoursOverrideTheTheme)
{
    config_t *global = App()->GlobalConfigFile();
    VolumeMeter meter;

    config_set_bool(global, "Accessibility", "OverrideColors", true);
    config_set_int(global, "Accessibility", "MixerRed", 0x0000ff);
    meter.setBackgroundErrorColor(QColor(10, 20, 30));
    EXPECT_EQ(meter.getBackgroundErrorColor(), QColor(10, 20, 30));
    meter.resize(300, 40);
    meter.needLayoutChange();
    EXPECT_EQ(meter.grab().toImage().pixelColor(297, 1), QColor(255, 0, 0));

    config_set_bool(global, "Accessibility", "OverrideColors", false);
    meter.setBackgroundErrorColor(QColor(10, 20, 30));
    EXPECT_EQ(meter.grab().toImage().pixelColor(297, 1), QColor(10, 20, 30));
}

TEST_F(MixerTest, StripRecordsUserEditsAndFollowsOtherChanges)
{
    vyn_source_t *mic = AudioSource("Mic");
    main->ActivateAudioSource(VYNSource(mic));
    VolControl *strip = Strip("Mic");
    ASSERT_NE(strip, nullptr);
    undo_stack &undo = main->UndoStack();

    float before = vyn_source_get_volume(mic);
    strip->Slider()->setValue(2048);
    strip->Slider()->setValue(1024);
    EXPECT_LT(vyn_source_get_volume(mic), before);
    EXPECT_EQ(strip->LevelLabel()->text(), VolumeLevelText(vyn_fader_get_db(strip->Slider()->fad)));

    // The moves merged into one entry, whose undo restores the start.
    undo.undo();
    EXPECT_FLOAT_EQ(vyn_source_get_volume(mic), before);
    undo.redo();
    EXPECT_LT(vyn_source_get_volume(mic), before);

    // Changes made elsewhere move the slider and tick the box, recording
    // nothing.
    undo.clear();
    vyn_source_set_volume(mic, 1.0f);
    EXPECT_TRUE(ProcessUntil([&] { return strip->Slider()->value() == 4096; }));
    vyn_source_set_muted(mic, true);
    EXPECT_TRUE(ProcessUntil([&] { return strip->MuteBox()->isChecked(); }));
    EXPECT_FALSE(main->ui->actionMainUndo->isEnabled());

    // A click on the box is one undoable entry.
    strip->MuteBox()->click();
    EXPECT_FALSE(vyn_source_muted(mic));
    undo.undo();
    EXPECT_TRUE(vyn_source_muted(mic));

    // The slider is announced as muted from the next level text on.
    vyn_source_set_volume(mic, 0.5f);
    EXPECT_TRUE(
        ProcessUntil([&] { return strip->Slider()->accessibleName() == QTStr("VolControl.SliderMuted").arg("Mic"); }));
}

TEST_F(MixerTest, EveryWayOfTogglingTheMuteBoxMutesTheSourceAndIsSavedAndUndone)
{
    vyn_source_t *mic = AudioSource("Mic");
    main->ActivateAudioSource(VYNSource(mic));
    VolControl *strip = Strip("Mic");
    ASSERT_NE(strip, nullptr);
    QCheckBox *box = strip->MuteBox();
    undo_stack &undo = main->UndoStack();

    // What the collection holds of the source: the engine's saved record.
    auto savedMuted = [] {
        VYNDataArrayAutoRelease records = vyn_save_sources();
        for (size_t i = 0; i < vyn_data_array_count(records); i++) {
            VYNDataAutoRelease record = vyn_data_array_item(records, i);
            if (strcmp(vyn_data_get_string(record, "name"), "Mic") == 0)
                return vyn_data_get_bool(record, "muted");
        }
        ADD_FAILURE() << "no saved record of the source";
        return false;
    };

    struct Way {
        const char *name;
        std::function<void()> toggle;
    } ways[] = {
        {"a screen reader's toggle action",
         [box] {
             QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
             ASSERT_NE(iface, nullptr);
             ASSERT_NE(iface->actionInterface(), nullptr);
             ASSERT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
             iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
        {"toggle()", [box] { box->toggle(); }},
        {"setChecked()", [box] { box->setChecked(!box->isChecked()); }},
        {"the space key", [box] { QTest::keyClick(box, Qt::Key_Space); }},
        {"a click", [box] { box->click(); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        undo.clear();
        ASSERT_FALSE(vyn_source_muted(mic));

        way.toggle();
        EXPECT_TRUE(box->isChecked());
        EXPECT_TRUE(vyn_source_muted(mic));
        EXPECT_TRUE(savedMuted());
        way.toggle();
        EXPECT_FALSE(box->isChecked());
        EXPECT_FALSE(vyn_source_muted(mic));
        EXPECT_FALSE(savedMuted());

        // One entry per toggle: undo goes back through both.
        undo.undo();
        EXPECT_TRUE(vyn_source_muted(mic));
        EXPECT_TRUE(ProcessUntil([&] { return box->isChecked(); }));
        undo.undo();
        EXPECT_FALSE(vyn_source_muted(mic));
        EXPECT_TRUE(ProcessUntil([&] { return !box->isChecked(); }));
        EXPECT_FALSE(main->ui->actionMainUndo->isEnabled());
    }
}

TEST_F(MixerTest, StripLayoutPutsThePropertiesButtonAtTheRowsEnd)
{
    vyn_source_t *mic = AudioSource("Mic");
    for (bool vertical : {false, true}) {
        VolControl strip(mic, true, vertical);
        ASSERT_NE(strip.ConfigButton(), nullptr);
        auto *mainLayout = qobject_cast<QBoxLayout *>(strip.layout());
        QLayout *row = mainLayout->itemAt(vertical ? 3 : 2)->layout();
        ASSERT_NE(row, nullptr);
        int index = row->indexOf(strip.ConfigButton());
        EXPECT_EQ(index, vertical ? 0 : row->count() - 1) << vertical;
        EXPECT_EQ(strip.objectName(), "Mic");
    }
    VolControl plain(mic);
    EXPECT_EQ(plain.ConfigButton(), nullptr);
}
