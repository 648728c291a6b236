// The media controls: their look follows the engine's media signals, the
// buttons and keys reach the engine's media calls, the slider seeks at most
// once per timer step, and the times read as the source reports them.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolTip>

#include <thread>
#include <vector>

#include <util/config-file.h>

#include "context_bar_fixture.hpp"
#include "scene-editing/media_controls.hpp"
#include "shell/vyn_app.hpp"

namespace
{

// A media source whose state, time and duration the test sets; it records
// every seek and playlist step.
struct TestMedia {
    // The state that media_get_state reports. The play/pause, restart and stop callbacks rewrite
    // it, so a test can read back what a button or key asked the engine to do.
    enum vyn_media_state state = VYN_MEDIA_STATE_NONE;
    int64_t time = 0;
    int64_t duration = 0;
    // Each media_set_time call is appended in order. The drag and arrow-key tests compare this
    // list to see how many seeks went out and with which millisecond values.
    std::vector<int64_t> seeks;
    int next = 0;
    int previous = 0;
};

// The type id that RegisterMediaType registers and that SetUp passes to vyn_source_create for the
// fixture's source.
constexpr const char *MediaType = "media_controls_test_media";
// The create callback sets this to the instance it just allocated. SetUp reads it right after
// vyn_source_create to reach that instance's fields, and any later create of this type overwrites
// it.
TestMedia *lastMedia = nullptr;

TestMedia *Media(void *data)
{
    return static_cast<TestMedia *>(data);
}

void RegisterMediaType()
{
    vyn_source_info info = {};
    info.id = MediaType;
    info.type = VYN_SOURCE_TYPE_INPUT;
    // VYN_SOURCE_CONTROLLABLE_MEDIA makes the controls treat the source as media. The plain input
    // in SourceTypesChooseTheButtonsAndTimes lacks this flag, and for it the controls hide and
    // disable themselves.
    info.output_flags = VYN_SOURCE_VIDEO | VYN_SOURCE_CONTROLLABLE_MEDIA;
    info.get_name = [](void *) { return "Test media"; };
    info.create = [](vyn_data_t *, vyn_source_t *) -> void * { return lastMedia = new TestMedia; };
    info.destroy = [](void *data) { delete Media(data); };
    info.media_play_pause = [](void *data, bool pause) {
        Media(data)->state = pause ? VYN_MEDIA_STATE_PAUSED : VYN_MEDIA_STATE_PLAYING;
    };
    info.media_restart = [](void *data) {
        Media(data)->state = VYN_MEDIA_STATE_PLAYING;
        // Restart both plays and rewinds to 0. The "an ended media restarts" check depends on this
        // when it reads back time 0.
        Media(data)->time = 0;
    };
    info.media_stop = [](void *data) {
        Media(data)->state = VYN_MEDIA_STATE_STOPPED;
        Media(data)->time = 0;
    };
    info.media_next = [](void *data) { Media(data)->next++; };
    info.media_previous = [](void *data) { Media(data)->previous++; };
    info.media_get_duration = [](void *data) { return Media(data)->duration; };
    info.media_get_time = [](void *data) { return Media(data)->time; };
    // A seek also moves the reported time. The arrow-key steps therefore chain, with each step
    // starting where the previous one landed.
    info.media_set_time = [](void *data, int64_t ms) {
        Media(data)->seeks.push_back(ms);
        Media(data)->time = ms;
    };
    info.media_get_state = [](void *data) { return Media(data)->state; };
    vyn_register_source(&info);
}

} // namespace

class MediaControlsTest : public ContextBarTest
{
protected:
    void SetUp() override
    {
        ContextBarTest::SetUp();
        RegisterMediaType();
        source = VYNSource::Adopt(vyn_source_create(MediaType, "Clip", nullptr, nullptr));
        // Read straight after the create above, before anything else can make another source of
        // this type and overwrite lastMedia.
        media = lastMedia;
        // Every test starts from the default timer mode, whatever an earlier
        // one in this process chose.
        config_remove_value(App()->GlobalConfigFile(), "BasicWindow", "MediaControlsCountdownTimer");
        // The widget is built only after the config value is removed. A new MediaControls reads
        // the stored timer mode when it is constructed, as TimesShowElapsedAndTotalOrRemaining
        // shows.
        controls = std::make_unique<MediaControls>();
    }

    void TearDown() override
    {
        // The widget is destroyed before the fixture's source reference is dropped and before the
        // base fixture tears down.
        controls.reset();
        source = nullptr;
        ContextBarTest::TearDown();
    }

    // The fake's values are set before SetSource because the controls read state, time and
    // duration when a source is attached. Later changes show only after a signal or a
    // SetSliderPosition refresh, as ZeroOrShortDurationKeepsTheSliderInRange does.
    void Start(enum vyn_media_state state, int64_t time = 0, int64_t duration = 0)
    {
        media->state = state;
        media->time = time;
        media->duration = duration;
        controls->SetSource(source);
    }

    // Looks a child up by object name. findChild returns null for a name the form lacks.
    template <typename T = QWidget> T *Child(const char *name) const { return controls->findChild<T *>(name); }
    QString Theme() const { return Child<QPushButton>("playPauseButton")->property("themeID").toString(); }
    QString TimeText() const { return Child<QLabel>("timerLabel")->text(); }
    QString DurationText() const { return Child<QLabel>("durationLabel")->text(); }
    // Refreshing reports whether periodic time updates are running, and Seeking whether a slider
    // drag is in progress.
    bool Refreshing() const { return controls->refreshTimer.isActive(); }
    bool Seeking() const { return controls->seekTimer.isActive(); }
    int SeekInterval() const { return controls->seekTimer.interval(); }
    int RefreshInterval() const { return controls->refreshTimer.interval(); }
    // The slot is called through the meta-object system by its name, the same way a click on the
    // label would reach it.
    void ClickDuration() { QMetaObject::invokeMethod(controls.get(), "on_durationLabel_clicked"); }
    void ClickPlayPause() { Child<QPushButton>("playPauseButton")->click(); }

    // The restart and arrow shortcuts are actions on the controls themselves, not on buttons. The
    // first action with the matching sequence is returned, or null if there is none.
    QAction *ActionFor(const QKeySequence &keys) const
    {
        for (QAction *action : controls->actions())
            if (action->shortcut() == keys)
                return action;
        return nullptr;
    }

    VYNSource source;
    TestMedia *media = nullptr;
    std::unique_ptr<MediaControls> controls;
};

TEST_F(MediaControlsTest, StateOnSelectionDecidesTheLookOfTheControls)
{
    struct Case {
        enum vyn_media_state state;
        const char *theme;
        const char *toolTip;
        bool sliderEnabled;
        bool refreshing;
    } cases[] = {
        {VYN_MEDIA_STATE_NONE, "restartIcon", "Restart Media", false, false},
        {VYN_MEDIA_STATE_STOPPED, "restartIcon", "Restart Media", false, false},
        {VYN_MEDIA_STATE_ENDED, "restartIcon", "Restart Media", false, false},
        {VYN_MEDIA_STATE_PLAYING, "pauseIcon", "Pause Media", true, true},
        {VYN_MEDIA_STATE_PAUSED, "playIcon", "Play Media", true, false},
    };
    for (const Case &c : cases) {
        // Each case uses a fresh widget, so nothing from the previous case's source carries over.
        // Only PLAYING runs the refresh timer, and the three idle states share the restart look
        // with a disabled slider.
        controls = std::make_unique<MediaControls>();
        Start(c.state);
        EXPECT_EQ(Theme(), c.theme) << c.state;
        EXPECT_EQ(Child<QPushButton>("playPauseButton")->toolTip(), c.toolTip) << c.state;
        EXPECT_EQ(Child<QSlider>("slider")->isEnabled(), c.sliderEnabled) << c.state;
        EXPECT_EQ(Refreshing(), c.refreshing) << c.state;
        // In every media state the widget stays shown and enabled. Only a non-media source or no
        // source hides it.
        EXPECT_FALSE(controls->isHidden());
        EXPECT_TRUE(controls->isEnabled());
    }

    // Nothing loaded: no times, and play/pause does nothing.
    controls = std::make_unique<MediaControls>();
    Start(VYN_MEDIA_STATE_NONE);
    // In state NONE both labels show placeholders instead of formatting time 0 and duration 0.
    EXPECT_EQ(TimeText(), "--:--:--");
    EXPECT_EQ(DurationText(), "--:--:--");
    ClickPlayPause();
    // In state NONE the click leaves the media untouched. In STOPPED or ENDED the same click
    // restarts it.
    EXPECT_EQ(media->state, VYN_MEDIA_STATE_NONE);
    EXPECT_EQ(Child<QSlider>("slider")->value(), 0);
}

TEST_F(MediaControlsTest, FormFollowsItsDefinition)
{
    Start(VYN_MEDIA_STATE_PAUSED, 0, 1000);
    struct Button {
        const char *name;
        const char *theme;
        const char *keys;
    } buttons[] = {
        {"previousButton", "previousIcon", "P"}, {"stopButton", "stopIcon", "S"}, {"nextButton", "nextIcon", "N"}};
    for (const Button &b : buttons) {
        auto *button = Child<QPushButton>(b.name);
        EXPECT_EQ(button->property("themeID").toString(), b.theme);
        EXPECT_EQ(button->shortcut(), QKeySequence(b.keys));
        EXPECT_EQ(button->property("themeID2").toString(), "contextBarButton");
    }
    EXPECT_EQ(Child<QPushButton>("playPauseButton")->shortcut(), QKeySequence("Space"));
    auto *slider = Child<QSlider>("slider");
    // The slider always runs from 0 to 1024, whatever the media length, and positions are scaled
    // to milliseconds. For example, 512 on a 600000 ms media gives 300000.
    EXPECT_EQ(slider->maximum(), 1024);
    // Without tracking, the slider's value change comes only on release. Seeks during a drag go
    // through MediaSliderMoved and the seek timer instead.
    EXPECT_FALSE(slider->hasTracking());
    EXPECT_EQ(slider->accessibleName(), "Media Seek Slider");
    EXPECT_EQ(controls->focusPolicy(), Qt::StrongFocus);
    controls->SetPlayingState();
    EXPECT_TRUE(Refreshing());
    // While playing, the labels and slider are refreshed once per 1000 ms.
    EXPECT_EQ(RefreshInterval(), 1000);
}

TEST_F(MediaControlsTest, EngineSignalsMoveThePlayPauseButtonThroughItsStates)
{
    Start(VYN_MEDIA_STATE_STOPPED, 0, 60000);
    ASSERT_EQ(Theme(), "restartIcon");

    vyn_source_media_restart(source);
    EXPECT_EQ(Theme(), "pauseIcon");
    // The engine call alone, with no click, updates the look on this thread. Once the media is
    // playing, the slider is enabled and refreshing starts.
    EXPECT_TRUE(Refreshing());
    EXPECT_TRUE(Child<QSlider>("slider")->isEnabled());

    vyn_source_media_play_pause(source, true);
    EXPECT_EQ(Theme(), "playIcon");
    EXPECT_FALSE(Refreshing());

    vyn_source_media_play_pause(source, false);
    EXPECT_EQ(Theme(), "pauseIcon");

    vyn_source_media_stop(source);
    EXPECT_EQ(Theme(), "restartIcon");
    EXPECT_FALSE(Child<QSlider>("slider")->isEnabled());
    // A stop sets the elapsed label to the placeholder, not to 00:00:00.
    EXPECT_EQ(TimeText(), "--:--:--");

    vyn_source_media_started(source);
    // A started signal alone switches the button to the pause look.
    EXPECT_EQ(Theme(), "pauseIcon");

    // Signals from the engine's threads reach the widget on the GUI thread.
    std::thread ender([this] { vyn_source_media_ended(source); });
    ender.join();
    EXPECT_EQ(Theme(), "pauseIcon");
    // The ended signal was raised on another thread, so it reaches the widget as a queued call.
    // The look changes only when the posted MetaCall events are delivered here.
    QCoreApplication::sendPostedEvents(controls.get(), QEvent::MetaCall);
    EXPECT_EQ(Theme(), "restartIcon");

    // A new source drops the old one's signals.
    VYNSourceAutoRelease other = vyn_source_create(MediaType, "Other", nullptr, nullptr);
    // After the switch, a signal from the old source no longer reaches the widget. The look stays
    // at "Other"'s state NONE, shown as restartIcon.
    controls->SetSource(VYNSource(other.Get()));
    vyn_source_media_play_pause(source, false);
    EXPECT_EQ(Theme(), "restartIcon");
    EXPECT_EQ(controls->GetSource().Get(), other.Get());
}

TEST_F(MediaControlsTest, ButtonsAndKeysReachTheEngine)
{
    Start(VYN_MEDIA_STATE_PLAYING, 10000, 60000);
    ClickPlayPause();
    EXPECT_EQ(media->state, VYN_MEDIA_STATE_PAUSED);
    ClickPlayPause();
    EXPECT_EQ(media->state, VYN_MEDIA_STATE_PLAYING);

    Child<QPushButton>("nextButton")->click();
    Child<QPushButton>("previousButton")->click();
    Child<QPushButton>("previousButton")->click();
    EXPECT_EQ(media->next, 1);
    EXPECT_EQ(media->previous, 2);

    Child<QPushButton>("stopButton")->click();
    EXPECT_EQ(media->state, VYN_MEDIA_STATE_STOPPED);
    // From STOPPED, the play/pause button restarts the media instead of just unpausing it.
    ClickPlayPause();
    EXPECT_EQ(media->state, VYN_MEDIA_STATE_PLAYING) << "a stopped media restarts";
    media->state = VYN_MEDIA_STATE_ENDED;
    media->time = 60000;
    ClickPlayPause();
    EXPECT_EQ(media->state, VYN_MEDIA_STATE_PLAYING) << "an ended media restarts";
    EXPECT_EQ(media->time, 0);

    // R restarts from anywhere in the window; the arrows step five seconds.
    QAction *restart = ActionFor(QKeySequence("R"));
    QAction *forward = ActionFor(QKeySequence(Qt::Key_Right));
    QAction *back = ActionFor(QKeySequence(Qt::Key_Left));
    ASSERT_TRUE(restart && forward && back);
    // R acts from anywhere in the window. The arrows act only while focus is inside the controls.
    EXPECT_EQ(restart->shortcutContext(), Qt::WindowShortcut);
    EXPECT_EQ(forward->shortcutContext(), Qt::WidgetWithChildrenShortcut);

    media->time = 20000;
    forward->trigger();
    // One arrow step is 5000 ms: 20000 becomes 25000, and two steps back from there give 15000.
    EXPECT_EQ(media->time, 25000);
    back->trigger();
    back->trigger();
    EXPECT_EQ(media->time, 15000);
    // A step never leaves the media: it stops at either end.
    media->time = 2000;
    back->trigger();
    // 2000 − 5000 would be −3000, so the seek is held at 0.
    EXPECT_EQ(media->seeks.back(), 0);
    media->time = 58000;
    forward->trigger();
    // 58000 + 5000 would be 63000, so the seek is held at the 60000 ms duration.
    EXPECT_EQ(media->seeks.back(), 60000);
    restart->trigger();
    EXPECT_EQ(media->time, 0);
}

TEST_F(MediaControlsTest, KeyStepsWithoutAKnownLengthStopOnlyAtTheStart)
{
    Start(VYN_MEDIA_STATE_PLAYING, 3000, 0);
    controls->MoveSliderFoward();
    // With duration 0 there is no upper limit: 3000 + 5000 = 8000 is sent as it is.
    EXPECT_EQ(media->seeks.back(), 8000);
    controls->MoveSliderBackwards(20);
    // The lower limit still applies, so a backward step from 3000 ends at 0, not below.
    EXPECT_EQ(media->seeks.back(), 0);
}

TEST_F(MediaControlsTest, TimesShowElapsedAndTotalOrRemaining)
{
    // Forces elapsed/total mode. The widget is rebuilt next so that it reads this value.
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "MediaControlsCountdownTimer", false);
    controls = std::make_unique<MediaControls>();
    Start(VYN_MEDIA_STATE_PAUSED, 65000, 3725000);
    EXPECT_EQ(TimeText(), "00:01:05");
    // 3725000 ms is 3725 s, which is 1 h 2 min 5 s.
    EXPECT_EQ(DurationText(), "01:02:05");
    // 65000 / 3725000 × 1024 ≈ 17.87, and the expected position is 17.
    EXPECT_EQ(Child<QSlider>("slider")->value(), 17);

    ClickDuration();
    // Remaining time is 3725000 − 65000 = 3660000 ms, which is 1 h 1 min, shown with a leading
    // minus. The click also stores the new mode in the global config.
    EXPECT_EQ(DurationText(), "-01:01:00") << "a paused media shows the change at once";
    EXPECT_TRUE(config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "MediaControlsCountdownTimer"));

    // A new widget reads the stored choice.
    controls = std::make_unique<MediaControls>();
    Start(VYN_MEDIA_STATE_PAUSED, 65000, 3725000);
    EXPECT_EQ(DurationText(), "-01:01:00");

    // While playing the next refresh shows it.
    Start(VYN_MEDIA_STATE_PLAYING, 65000, 3725000);
    ClickDuration();
    EXPECT_EQ(DurationText(), "-01:01:00");
    // While playing, the click flips the stored mode back but leaves the label until the next
    // refresh. The refresh is forced here.
    controls->SetSliderPosition();
    EXPECT_EQ(DurationText(), "01:02:05");

    // Hours are not capped at two digits: 360000 s is 100 h.
    EXPECT_EQ(MediaControls::FormatSeconds(360000), "100:00:00");
    EXPECT_EQ(MediaControls::FormatSeconds(0), "00:00:00");
}

TEST_F(MediaControlsTest, ZeroOrShortDurationKeepsTheSliderInRange)
{
    Start(VYN_MEDIA_STATE_PLAYING, 5000, 0);
    // With no known duration, the slider is left at 0.
    EXPECT_EQ(Child<QSlider>("slider")->value(), 0);
    media->duration = 1000;
    controls->SetSliderPosition();
    // A time of 5000 on a 1000 ms media would give position 5120. It is held at the maximum of
    // 1024.
    EXPECT_EQ(Child<QSlider>("slider")->value(), 1024);
    // SetUp removed the stored mode, so this is the default label. The remaining time 1000 − 5000
    // is negative and is shown as zero.
    EXPECT_EQ(DurationText(), "-00:00:00");
}

TEST_F(MediaControlsTest, DraggingPausesSeeksOncePerStepAndResumesAPlayingMedia)
{
    Start(VYN_MEDIA_STATE_PLAYING, 0, 600000);
    controls->MediaSliderClicked();
    // Pressing the slider pauses a playing media, stops refreshing and starts a 100 ms seek timer.
    EXPECT_EQ(media->state, VYN_MEDIA_STATE_PAUSED);
    EXPECT_FALSE(Refreshing());
    EXPECT_TRUE(Seeking());
    EXPECT_EQ(SeekInterval(), 100);

    controls->MediaSliderMoved(512);
    // A timer step sends the latest moved position once, here 512/1024 × 600000 = 300000. The
    // second step, with no new move, sends nothing.
    controls->SeekTimerCallback();
    controls->SeekTimerCallback();
    EXPECT_EQ(media->seeks, (std::vector<int64_t>{300000})) << "holding still sends nothing";

    controls->MediaSliderMoved(256);
    controls->MediaSliderMoved(768);
    // The move to 256 is replaced by 768 before any step, so only 768/1024 × 600000 = 450000 goes
    // out.
    controls->SeekTimerCallback();
    EXPECT_EQ(media->seeks, (std::vector<int64_t>{300000, 450000}));

    // On release a seek is sent only if the last moved position was not already sent. A media that
    // was playing at the press is then resumed and refreshing starts again.
    controls->MediaSliderReleased();
    EXPECT_EQ(media->seeks.size(), 2u) << "the last position was already sent";
    EXPECT_FALSE(Seeking());
    EXPECT_EQ(media->state, VYN_MEDIA_STATE_PLAYING);
    EXPECT_TRUE(Refreshing());

    // Released before the timer sent the new position: one more seek.
    controls->MediaSliderClicked();
    controls->MediaSliderMoved(1024);
    controls->MediaSliderReleased();
    // The move to the end was never sent by a timer step, so the release sends 1024/1024 × 600000
    // = 600000 itself.
    EXPECT_EQ(media->seeks.back(), 600000);
}

TEST_F(MediaControlsTest, DraggingAPausedMediaLeavesItPaused)
{
    Start(VYN_MEDIA_STATE_PAUSED, 0, 600000);
    controls->MediaSliderClicked();
    controls->MediaSliderMoved(512);
    controls->MediaSliderReleased();
    // A paused media gets the single seek on release and stays paused, with no refresh.
    EXPECT_EQ(media->seeks, (std::vector<int64_t>{300000}));
    EXPECT_EQ(media->state, VYN_MEDIA_STATE_PAUSED);
    EXPECT_FALSE(Refreshing());

    // Moves outside a drag change nothing.
    controls->MediaSliderMoved(100);
    // Without a press first, moves and timer steps send nothing.
    controls->SeekTimerCallback();
    EXPECT_EQ(media->seeks.size(), 1u);
}

TEST_F(MediaControlsTest, HoveringTheSliderShowsTheTimeThere)
{
    Start(VYN_MEDIA_STATE_PAUSED, 0, 600000);
    controls->MediaSliderHovered(512);
    // 512 of 1024 over 600000 ms is 300000 ms, shown as 00:05:00.
    EXPECT_EQ(QToolTip::text(), "00:05:00");
    QToolTip::hideText();
}

TEST_F(MediaControlsTest, SourceTypesChooseTheButtonsAndTimes)
{
    VYNSourceAutoRelease ffmpeg = vyn_source_create("ffmpeg_source", "Movie", nullptr, nullptr);
    controls->SetSource(VYNSource(ffmpeg.Get()));
    // For this type the playlist buttons are hidden and the seek slider stays.
    EXPECT_TRUE(Child("previousButton")->isHidden());
    EXPECT_TRUE(Child("nextButton")->isHidden());
    EXPECT_FALSE(Child("slider")->isHidden());
    // The filler widget shows only when the slider and times are hidden, as for the slideshow
    // below.
    EXPECT_TRUE(Child("emptySpaceAgain")->isHidden());

    VYNSourceAutoRelease slideshow = vyn_source_create("slideshow", "Slides", nullptr, nullptr);
    controls->SetSource(VYNSource(slideshow.Get()));
    EXPECT_FALSE(Child("previousButton")->isHidden());
    for (const char *name : {"slider", "timerLabel", "label", "durationLabel"})
        EXPECT_TRUE(Child(name)->isHidden()) << name;
    EXPECT_FALSE(Child("emptySpaceAgain")->isHidden());
    vyn_source_media_play_pause(slideshow, false);
    EXPECT_EQ(Theme(), "pauseIcon");
    // The slideshow still follows play/pause signals for its look.
    EXPECT_FALSE(Refreshing()) << "a slideshow has no times to refresh";

    // No media source, or none at all: hidden and disabled.
    VYNSourceAutoRelease plain = CreateInput("Plain");
    // CreateInput makes a source without controllable media, so the controls hide and disable.
    controls->SetSource(VYNSource(plain.Get()));
    EXPECT_TRUE(controls->isHidden());
    EXPECT_FALSE(controls->isEnabled());
    // A media source is attached first, so the empty VYNSource is seen clearing a real source.
    controls->SetSource(source);
    controls->SetSource(VYNSource());
    EXPECT_TRUE(controls->isHidden());
    EXPECT_FALSE(controls->GetSource());
}

TEST_F(MediaControlsTest, RemovedSourceLeavesControlsThatDoNothing)
{
    Start(VYN_MEDIA_STATE_PLAYING, 1000, 60000);
    // Dropping the fixture's reference leaves GetSource empty, so the widget does not keep the
    // source.
    source = nullptr;
    ASSERT_FALSE(controls->GetSource());
    // Every action below must do nothing against a gone source, and no seek timer may start.
    ClickPlayPause();
    Child<QPushButton>("stopButton")->click();
    controls->MediaSliderClicked();
    controls->MoveSliderFoward();
    controls->SetSliderPosition();
    EXPECT_FALSE(Seeking());
}

TEST_F(MediaControlsTest, ContextBarKeepsTheControlsOfTheShownSource)
{
    vyn_sceneitem_t *item = vyn_scene_add(scene, source);
    // Posted events are delivered so the window has taken in the new item before it is selected.
    QCoreApplication::sendPostedEvents();
    Select(item);
    window->UpdateContextBar(true);
    // The context bar's slot must hold MediaControls bound to the selected item's source, and that
    // widget must follow its signals.
    auto *shown = qobject_cast<MediaControls *>(Slot());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->GetSource().Get(), source.Get());
    vyn_source_media_play_pause(source, false);
    EXPECT_EQ(shown->findChild<QPushButton *>("playPauseButton")->property("themeID").toString(), "pauseIcon");
}
