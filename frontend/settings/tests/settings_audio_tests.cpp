// The Audio page: what it loads from the profile, the questions a surround
// layout and low-latency buffering ask, the audio bitrates a layout change
// lowers, which device slots a save hands to the main window, and the
// push-to rows that follow the engine's sources.

#include "settings_window_fixture.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

#include <climits>
#include <functional>
#include <thread>

#include "modal_watcher.hpp"
#include "process_until.hpp"
#include "shell/source_label.hpp"

namespace
{

// Source type id used for every mic these tests create.
constexpr const char *MicType = "coreaudio_input_capture";

// Lets queued calls and deferred deletions run until the condition holds or
// five seconds pass.
bool WaitFor(const std::function<bool()> &condition)
{
    // Deletions queued with deleteLater are flushed explicitly on each poll, because plain event
    // processing can leave them pending. This way the widgets of a removed row are gone before the
    // condition is checked.
    return vyn_test::ProcessUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
    });
}

// The four widgets of one source's push-to row.
struct PushToWidgets {
    QCheckBox *mute = nullptr;
    QSpinBox *muteDelay = nullptr;
    QCheckBox *talk = nullptr;
    QSpinBox *talkDelay = nullptr;
};

// Creates a mic source with device_id set to the given id. The caller receives the creation
// reference.
vyn_source_t *CreateMic(const char *name, const char *device = "default")
{
    VYNDataAutoRelease settings = vyn_data_create();
    vyn_data_set_string(settings, "device_id", device);
    return vyn_source_create(MicType, name, settings, nullptr);
}

// Returns the device_id of the source bound to the output channel, or "(no source)" when the
// channel is empty. The auto-release wrappers drop the references taken here.
std::string DeviceOf(uint32_t channel)
{
    VYNSourceAutoRelease source = vyn_get_output_source(channel);
    if (!source)
        return "(no source)";
    VYNDataAutoRelease settings = vyn_source_get_settings(source);
    return vyn_data_get_string(settings, "device_id");
}

} // namespace

class SettingsAudio : public SettingsWindowTest
{
protected:
    // Drops the kept sources and the low-latency key before the base teardown, so neither carries
    // over into another test.
    void TearDown() override
    {
        config_remove_value(App()->GlobalConfigFile(), "Audio", "LowLatencyAudioBuffering");
        sources.clear();
        SettingsWindowTest::TearDown();
    }

    // The rows of the page now, by source name; none when the source has no row.
    static std::optional<PushToWidgets> Row(QWidget *dialog, const QString &name)
    {
        // The group holds one spanning container whose form layout has one row per source. In each
        // row the label is the source name, and the field is a nested form: the mute box in row 0,
        // its delay in row 1, the talk box in row 2 and its delay in row 3. Returns nullopt if the
        // group has no layout or no rows yet.
        auto *groupLayout =
            Widget<QGroupBox>(dialog, "audioHotkeysGroupBox")->findChild<QFormLayout *>("audioSourceLayout");
        if (!groupLayout || groupLayout->rowCount() == 0)
            return std::nullopt;
        // Only the first spanning item is read, since the container is the group's single row.
        QWidget *container = groupLayout->itemAt(0, QFormLayout::SpanningRole)->widget();
        auto *rows = qobject_cast<QFormLayout *>(container->layout());
        for (int i = 0; i < rows->rowCount(); i++) {
            auto *label = qobject_cast<QLabel *>(rows->itemAt(i, QFormLayout::LabelRole)->widget());
            if (!label || label->text() != name)
                continue;
            auto *form = qobject_cast<QFormLayout *>(rows->itemAt(i, QFormLayout::FieldRole)->layout());
            PushToWidgets row;
            row.mute = qobject_cast<QCheckBox *>(form->itemAt(0, QFormLayout::SpanningRole)->widget());
            row.muteDelay = qobject_cast<QSpinBox *>(form->itemAt(1, QFormLayout::FieldRole)->widget());
            row.talk = qobject_cast<QCheckBox *>(form->itemAt(2, QFormLayout::SpanningRole)->widget());
            row.talkDelay = qobject_cast<QSpinBox *>(form->itemAt(3, QFormLayout::FieldRole)->widget());
            return row;
        }
        return std::nullopt;
    }

    vyn_source_t *AddMic(const char *name)
    {
        // The creation reference is released right after the source is stored. The stored
        // VYNSource is then what keeps the source alive until TearDown clears the vector.
        sources.emplace_back(CreateMic(name));
        vyn_source_release(sources.back());
        return sources.back();
    }

    std::vector<VYNSource> sources;
};

// Values the lists lack are shown as a fallback. A 22050 rate shows 44.1 kHz; "Quad" and an empty
// layout show index 1; decay rates 15.0 and 23.53, which no entry offers, show index 0.
TEST_F(SettingsAudio, LoadsTheProfileAndMapsUnknownValues)
{
    StartWindow();
    config_t *profile = window->Config();
    struct Case {
        uint64_t sampleRate;
        const char *channelSetup;
        double decay;
        QString rateText;
        int layout;
        int decayIndex;
    } cases[] = {
        {44100, "Mono", 11.76, "44.1 kHz", 0, 1},
        {48000, "5.1", 8.57, "48 kHz", 5, 2},
        {22050, "Quad", 15.0, "44.1 kHz", 1, 0},
        {48000, "", 23.53, "48 kHz", 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channelSetup);
        config_set_uint(profile, "Audio", "SampleRate", c.sampleRate);
        config_set_string(profile, "Audio", "ChannelSetup", c.channelSetup);
        config_set_double(profile, "Audio", "MeterDecayRate", c.decay);

        VYNBasicSettings settings(window.get());
        EXPECT_EQ(Widget<QComboBox>(&settings, "sampleRate")->currentText(), c.rateText);
        EXPECT_EQ(Widget<QComboBox>(&settings, "channelSetup")->currentIndex(), c.layout);
        EXPECT_EQ(Widget<QComboBox>(&settings, "meterDecayRate")->currentIndex(), c.decayIndex);
        EXPECT_FALSE(ApplyEnabled(&settings)) << "loading marks nothing";

        // A save of another audio widget leaves the unknown values stored.
        auto *peak = Widget<QComboBox>(&settings, "peakMeterType");
        // 1 - index flips between 0 and 1, so there is a change whatever was loaded.
        peak->setCurrentIndex(1 - peak->currentIndex());
        Button(&settings, QDialogButtonBox::Apply)->click();
        EXPECT_STREQ(config_get_string(profile, "Audio", "ChannelSetup"), c.channelSetup);
        EXPECT_EQ(config_get_double(profile, "Audio", "MeterDecayRate"), c.decay);
    }
}

TEST_F(SettingsAudio, SurroundLayoutAsksAndNoPutsTheOldLayoutBack)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    auto *layout = Widget<QComboBox>(&settings, "channelSetup");
    auto *note = Widget<QLabel>(&settings, "audioMsg");
    ASSERT_EQ(layout->currentText(), "Stereo");

    {
        vyn_test::ModalWatcher no([](QMessageBox *box) { return box->button(QMessageBox::No); });
        // Index 5 is the surround layout that is saved as "5.1". Answering No puts back index 1
        // (Stereo), and that reset arrives later, so the test waits for it.
        layout->setCurrentIndex(5);
        EXPECT_EQ(no.Titles(), QStringList{QTStr("Basic.Settings.Audio.MultichannelWarning.Title")});
        EXPECT_TRUE(WaitFor([&] { return layout->currentIndex() == 1; }));
    }
    EXPECT_TRUE(note->text().isEmpty());
    // After a refusal nothing is pending and no restart note is shown.
    EXPECT_FALSE(ApplyEnabled(&settings));

    vyn_test::ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
    // Stereo to 5.1 asks, 5.1 to index 6 does not, index 6 to mono does not, and mono to 5.1 asks
    // again, which makes two questions.
    layout->setCurrentIndex(5);
    // Surround to surround and surround to mono never ask.
    layout->setCurrentIndex(6);
    layout->setCurrentIndex(0);
    layout->setCurrentIndex(5);
    EXPECT_EQ(yes.Titles().size(), 2);
    EXPECT_EQ(note->text(), QTStr("Basic.Settings.ProgramRestart"));
    EXPECT_TRUE(Widget<QLabel>(&settings, "audioMsg_2")
                    ->text()
                    .startsWith(QTStr("Basic.Settings.Audio.MultichannelWarning.Enabled")));

    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_STREQ(config_get_string(window->Config(), "Audio", "ChannelSetup"), "5.1");
    EXPECT_TRUE(restart);
}

TEST_F(SettingsAudio, LowLatencyBufferingAsksOnlyWhenTurnedOn)
{
    StartWindow();
    VYNBasicSettings settings(window.get());
    auto *lowLatency = Widget<QCheckBox>(&settings, "lowLatencyBuffering");
    auto *note = Widget<QLabel>(&settings, "audioMsg");
    auto *warning = Widget<QLabel>(&settings, "audioMsg_2");

    {
        vyn_test::ModalWatcher no([](QMessageBox *box) { return box->button(QMessageBox::No); });
        lowLatency->click();
        // The refusal unchecks the box later rather than at once, so the test waits for it.
        EXPECT_TRUE(WaitFor([&] { return !lowLatency->isChecked(); }));
        EXPECT_EQ(no.Titles().size(), 1);
    }
    EXPECT_TRUE(note->text().isEmpty());
    EXPECT_FALSE(ApplyEnabled(&settings));

    {
        vyn_test::ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });
        lowLatency->click();
        EXPECT_EQ(yes.Titles().size(), 1);
    }
    EXPECT_EQ(note->text(), QTStr("Basic.Settings.ProgramRestart"));
    // The warning text is filled in after the answer, so the test polls for it.
    EXPECT_TRUE(WaitFor([&] { return !warning->text().isEmpty(); }));
    EXPECT_TRUE(warning->text().startsWith(QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning.Enabled")));

    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_TRUE(config_get_bool(App()->GlobalConfigFile(), "Audio", "LowLatencyAudioBuffering"));
    EXPECT_FALSE(restart) << "low-latency buffering only shows the note";

    {
        // A watcher with no handler only records boxes, so an empty list shows that no question
        // was asked.
        vyn_test::ModalWatcher watcher;
        lowLatency->click();
        EXPECT_TRUE(watcher.Titles().isEmpty()) << "turning it off never asks";
    }
    EXPECT_TRUE(WaitFor([&] { return warning->text().isEmpty(); }));
}

TEST_F(SettingsAudio, LoweredBitratesReachTheProfileOnlyOnSave)
{
    // Start from a surround profile whose bitrates are all 96. The Yes watcher answers any
    // question that a layout change may raise.
    StartWindow("[General]\nName=Untitled\n[Audio]\nChannelSetup=5.1\n[AdvOut]\nTrack1Bitrate=96\n"
                "Track2Bitrate=96\n[SimpleOutput]\nABitrate=96\n");
    config_t *profile = window->Config();
    vyn_test::ModalWatcher yes([](QMessageBox *box) { return box->button(QMessageBox::Yes); });

    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "OK" : "Cancel");
        VYNBasicSettings settings(window.get());
        auto *track1 = Widget<QComboBox>(&settings, "advOutTrack1Bitrate");
        auto *track2 = Widget<QComboBox>(&settings, "advOutTrack2Bitrate");
        // The encoders here stop at 320 kbit/s; one for surround sound
        // offers more.
        if (track1->itemText(track1->count() - 1).toInt() <= 320) {
            QSignalBlocker offering(track1);
            track1->addItem("448");
        }
        int highest = track1->count() - 1;

        // A bitrate only a surround layout allows, set as the output page
        // loads it, and one that any layout allows.
        {
            // Selecting 448 with signals blocked copies how the output page loads a value, so the
            // page records no change.
            QSignalBlocker loading(track1);
            track1->setCurrentIndex(highest);
        }
        QString kept = track2->currentText();
        ASSERT_LE(kept.toInt(), 320);
        // Switching to Stereo at index 1 trims the list to 320 or below. Track 1's 448 drops to
        // 160, while track 2's lower value is kept.
        Widget<QComboBox>(&settings, "channelSetup")->setCurrentIndex(1);

        EXPECT_LE(track1->itemText(track1->count() - 1).toInt(), 320);
        EXPECT_EQ(track1->currentText(), "160");
        EXPECT_EQ(track2->currentText(), kept);
        EXPECT_STREQ(config_get_string(profile, "AdvOut", "Track1Bitrate"), "96") << "nothing is written before a save";

        // The first round cancels and must leave the profile as stored; the second round presses
        // OK and writes Stereo and 160.
        Button(&settings, save ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        if (!save) {
            EXPECT_STREQ(config_get_string(profile, "AdvOut", "Track1Bitrate"), "96");
            EXPECT_STREQ(config_get_string(profile, "Audio", "ChannelSetup"), "5.1");
        }
    }
    EXPECT_STREQ(config_get_string(profile, "Audio", "ChannelSetup"), "Stereo");
    EXPECT_STREQ(config_get_string(profile, "AdvOut", "Track1Bitrate"), "160");
    // The combos whose selection survived are the output page's to save.
    EXPECT_STREQ(config_get_string(profile, "AdvOut", "Track2Bitrate"), "96");
    EXPECT_STREQ(config_get_string(profile, "SimpleOutput", "ABitrate"), "96");
}

TEST_F(SettingsAudio, SaveHandsOnlyChangedDeviceSlotsToTheMainWindow)
{
    StartWindow();
    // The mic sits on channel 3, which the aux1 combo shows, and the desktop capture sits on
    // channel 1, which desktop1 shows.
    VYNSourceAutoRelease mic = CreateMic("Mic", "unplugged-device");
    vyn_set_output_source(3, mic);
    VYNSourceAutoRelease desktop = vyn_source_create("coreaudio_output_capture", "Desktop", nullptr, nullptr);
    vyn_set_output_source(1, desktop);

    VYNBasicSettings settings(window.get());
    auto *aux1 = Widget<QComboBox>(&settings, "auxAudioDevice1");
    auto *aux2 = Widget<QComboBox>(&settings, "auxAudioDevice2");
    auto *desktop1 = Widget<QComboBox>(&settings, "desktopAudioDevice1");

    // The unplugged device stays selected under a name that says so.
    EXPECT_EQ(aux1->currentIndex(), 0);
    EXPECT_EQ(aux1->currentText(), QTStr("Basic.Settings.Audio.UnknownAudioDevice"));
    EXPECT_EQ(aux1->currentData(), QVariant("unplugged-device"));
    // An unknown device on the page makes an error label appear.
    EXPECT_NE(settings.findChild<QLabel *>("errorLabel"), nullptr);
    EXPECT_EQ(aux2->currentData(), QVariant("disabled")) << "a channel without a source";
    ASSERT_GT(aux2->count(), 2) << "the capture type lists devices";

    // A change elsewhere on the page: the untouched slots are left alone.
    Widget<QComboBox>(&settings, "peakMeterType")->setCurrentIndex(1);
    // The only change is the peak meter, so channels 3 and 4 keep what they had.
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_EQ(DeviceOf(3), "unplugged-device");
    EXPECT_EQ(DeviceOf(4), "(no source)");

    // A slot left without a device id never replaces the stored device;
    // a chosen device and "Disabled" do what they say.
    desktop1->setCurrentIndex(-1);
    aux2->setCurrentIndex(2);
    QString chosen = aux2->currentData().toString();
    // Choosing "disabled" removes the source from channel 3.
    aux1->setCurrentIndex(aux1->findData("disabled"));
    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_EQ(DeviceOf(1), "default");
    EXPECT_EQ(QString::fromStdString(DeviceOf(4)), chosen);
    EXPECT_EQ(DeviceOf(3), "(no source)");
}

TEST_F(SettingsAudio, PushToRowsFollowTheEngineWithoutMarkingThePage)
{
    StartWindow();
    vyn_source_t *mic = AddMic("Mic");
    // 5,000,000,000 is above INT_MAX (2,147,483,647), so the spin box shows its upper limit.
    vyn_source_set_push_to_mute_delay(mic, 5'000'000'000ull);

    VYNBasicSettings settings(window.get());
    auto row = Row(&settings, "Mic");
    ASSERT_TRUE(row);
    EXPECT_FALSE(Widget<QGroupBox>(&settings, "audioHotkeysGroupBox")->isHidden());
    EXPECT_EQ(row->muteDelay->value(), INT_MAX) << "a delay past the box's range is clamped";

    // Changes from another thread arrive through the GUI thread.
    std::thread([mic] {
        vyn_source_enable_push_to_talk(mic, true);
        vyn_source_set_push_to_talk_delay(mic, 250);
        vyn_source_set_push_to_mute_delay(mic, uint64_t(1) << 40);
    }).join();
    EXPECT_TRUE(WaitFor([&] { return row->talk->isChecked() && row->talkDelay->value() == 250; }));
    EXPECT_TRUE(WaitFor([&] { return row->muteDelay->value() == INT_MAX; }));
    // The user edit marks the page. A later engine change to 2^40 + 1 overwrites the shown value
    // but does not clear that mark.
    row->muteDelay->setValue(10);
    std::thread([mic] { vyn_source_set_push_to_mute_delay(mic, (uint64_t(1) << 40) + 1); }).join();
    EXPECT_TRUE(WaitFor([&] { return row->muteDelay->value() == INT_MAX; }));
    EXPECT_TRUE(ApplyEnabled(&settings)) << "only the user's edit marks the page";

    // Cancel, so the edit is not applied.
    Button(&settings, QDialogButtonBox::Cancel)->click();
}

TEST_F(SettingsAudio, SourcesComingAndGoingKeepTheOtherRowsEdits)
{
    StartWindow();
    vyn_source_t *first = AddMic("First");
    AddMic("Second");

    VYNBasicSettings settings(window.get());
    EXPECT_FALSE(ApplyEnabled(&settings));
    // Pending edits live only in the First row; Second is left untouched to check that rows stay
    // separate.
    Row(&settings, "First")->mute->click();
    Row(&settings, "First")->talkDelay->setValue(300);
    ASSERT_TRUE(ApplyEnabled(&settings));

    // A new source gets a row; the pending edits stay.
    AddMic("Third");
    ASSERT_TRUE(WaitFor([&] { return Row(&settings, "Third").has_value(); }));
    EXPECT_TRUE(Row(&settings, "First")->mute->isChecked());
    EXPECT_EQ(Row(&settings, "First")->talkDelay->value(), 300);
    EXPECT_FALSE(Row(&settings, "Second")->mute->isChecked());

    // A removed source loses its row; the pending edits stay.
    vyn_source_remove(sources[1]);
    ASSERT_TRUE(WaitFor([&] { return !Row(&settings, "Second").has_value(); }));
    EXPECT_TRUE(Row(&settings, "First")->mute->isChecked());
    EXPECT_TRUE(ApplyEnabled(&settings));

    Button(&settings, QDialogButtonBox::Apply)->click();
    EXPECT_TRUE(vyn_source_push_to_mute_enabled(first));
    EXPECT_EQ(vyn_source_get_push_to_talk_delay(first), 300u);
    // After Apply nothing is pending.
    EXPECT_FALSE(ApplyEnabled(&settings));

    // An edit only in the row of a source that goes leaves nothing to save.
    Row(&settings, "Third")->talk->click();
    ASSERT_TRUE(ApplyEnabled(&settings));
    // sources[2] is "Third", and its row held the only pending edit, so removing it leaves nothing
    // to save.
    vyn_source_remove(sources[2]);
    ASSERT_TRUE(WaitFor([&] { return !Row(&settings, "Third").has_value(); }));
    EXPECT_FALSE(ApplyEnabled(&settings));
}

TEST_F(SettingsAudio, NoAudioSourcesHideTheGroup)
{
    StartWindow();
    // Without the global devices start-up may have made.
    for (uint32_t channel = 0; channel < MAX_CHANNELS; channel++)
        vyn_set_output_source(channel, nullptr);
    VYNBasicSettings settings(window.get());
    EXPECT_TRUE(Widget<QGroupBox>(&settings, "audioHotkeysGroupBox")->isHidden());
}
