/*
 * Drives playback controls for one media source. SetSource connects the source's media signals,
 * and the static callbacks hand each one to SetPlayingState, SetPausedState or SetRestartState by
 * name through invokeMethod. Those setters restyle the play button and start or stop a one-second
 * timer that moves the slider and the time labels. Pressing the slider pauses playing media and
 * starts a 100 ms seek timer that sends the latest dragged position. Releasing sends any pending
 * position and resumes playback unless the media was already paused, a fact held in wasPaused. The
 * source is held weakly, and every action first takes a strong reference and stops when the source
 * is gone.
 */
#include "scene-editing/media_controls.hpp"

#include <QAction>
#include <QCursor>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <cstring>

#include <util/config-file.h>

#include "shell/vyn_app.hpp"

#include "ui_media_controls.h"

namespace
{
constexpr int RefreshIntervalMs = 1000;
constexpr int SeekIntervalMs = 100;
// Shown in both time labels when there is no media time to show.
const char *const NoTime = "--:--:--";
} // namespace

MediaControls::MediaControls(QWidget *parent) : QWidget(parent), ui(new Ui::MediaControls)
{
    ui->setupUi(this);
    ui->playPauseButton->setProperty("themeID", "playIcon");
    ui->previousButton->setProperty("themeID", "previousIcon");
    ui->nextButton->setProperty("themeID", "nextIcon");
    ui->stopButton->setProperty("themeID", "stopIcon");
    // Strong focus lets the arrow shortcuts below, which fire only while focus is inside this
    // widget, work after a click.
    setFocusPolicy(Qt::StrongFocus);

    connect(&refreshTimer, &QTimer::timeout, this, &MediaControls::SetSliderPosition);
    connect(&seekTimer, &QTimer::timeout, this, &MediaControls::SeekTimerCallback);
    connect(ui->slider, &MediaSlider::sliderPressed, this, &MediaControls::MediaSliderClicked);
    connect(ui->slider, &MediaSlider::mediaSliderHovered, this, &MediaControls::MediaSliderHovered);
    connect(ui->slider, &MediaSlider::sliderReleased, this, &MediaControls::MediaSliderReleased);
    connect(ui->slider, &MediaSlider::sliderMoved, this, &MediaControls::MediaSliderMoved);

    // The countdown preference is stored in the global config and toggled by clicking the duration
    // label.
    countdown = config_get_bool(App()->GlobalConfigFile(), "BasicWindow", "MediaControlsCountdownTimer");

    auto *restartAction = new QAction(this);
    restartAction->setShortcut(QKeySequence("R"));
    // R works anywhere in the window. The arrows below work only while focus is inside these
    // controls.
    restartAction->setShortcutContext(Qt::WindowShortcut);
    connect(restartAction, &QAction::triggered, this, &MediaControls::RestartMedia);
    addAction(restartAction);

    auto *forwardAction = new QAction(this);
    forwardAction->setShortcut(QKeySequence(Qt::Key_Right));
    forwardAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(forwardAction, &QAction::triggered, this, [this] { MoveSliderFoward(); });
    addAction(forwardAction);

    auto *backAction = new QAction(this);
    backAction->setShortcut(QKeySequence(Qt::Key_Left));
    backAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(backAction, &QAction::triggered, this, [this] { MoveSliderBackwards(); });
    addAction(backAction);
}

MediaControls::~MediaControls()
{
    signalConnections.clear();
}

void MediaControls::OnMediaPlaying(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<MediaControls *>(data), "SetPlayingState");
}

void MediaControls::OnMediaPaused(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<MediaControls *>(data), "SetPausedState");
}

void MediaControls::OnMediaRestartState(void *data, calldata_t *)
{
    QMetaObject::invokeMethod(static_cast<MediaControls *>(data), "SetRestartState");
}

void MediaControls::SetSource(VYNSource source)
{
    // Drops the connections to the previous source before connecting a new one.
    signalConnections.clear();

    if (source) {
        weakSource = VYNGetWeakRef(source);
        signal_handler_t *sh = vyn_source_get_signal_handler(source);
        signalConnections.emplace_back(sh, "media_play", OnMediaPlaying, this);
        signalConnections.emplace_back(sh, "media_pause", OnMediaPaused, this);
        // Restart and start are shown as playing. Stop and end, below, are shown as the restart
        // state.
        signalConnections.emplace_back(sh, "media_restart", OnMediaPlaying, this);
        signalConnections.emplace_back(sh, "media_stopped", OnMediaRestartState, this);
        signalConnections.emplace_back(sh, "media_started", OnMediaPlaying, this);
        signalConnections.emplace_back(sh, "media_ended", OnMediaRestartState, this);
    } else {
        weakSource = nullptr;
    }

    RefreshControls();
}

void MediaControls::RefreshControls()
{
    VYNSource source = GetSource();
    // A missing source, or one without controllable media, disables and hides the whole control.
    if (!source || !(vyn_source_get_output_flags(source) & VYN_SOURCE_CONTROLLABLE_MEDIA)) {
        SetRestartState();
        setEnabled(false);
        hide();
        return;
    }

    setEnabled(true);
    show();

    const char *id = vyn_source_get_unversioned_id(source);
    // Playlist buttons are hidden for the ffmpeg source type.
    bool ffmpeg = id && strcmp(id, "ffmpeg_source") == 0;
    ui->previousButton->setVisible(!ffmpeg);
    ui->nextButton->setVisible(!ffmpeg);

    // A slideshow shows no slider or times. StartMediaTimer checks this flag so no refresh timer
    // runs for it.
    isSlideshow = id && strcmp(id, "slideshow") == 0;
    ui->slider->setVisible(!isSlideshow);
    ui->timerLabel->setVisible(!isSlideshow);
    ui->label->setVisible(!isSlideshow);
    ui->durationLabel->setVisible(!isSlideshow);
    ui->emptySpaceAgain->setVisible(isSlideshow);

    switch (vyn_source_media_get_state(source)) {
    case VYN_MEDIA_STATE_NONE:
    case VYN_MEDIA_STATE_STOPPED:
    case VYN_MEDIA_STATE_ENDED:
        SetRestartState();
        break;
    case VYN_MEDIA_STATE_PLAYING:
        SetPlayingState();
        break;
    case VYN_MEDIA_STATE_PAUSED:
        SetPausedState();
        break;
    // Any other state leaves the buttons as they are.
    default:
        break;
    }

    SetSliderPosition();
}

bool MediaControls::MediaPaused()
{
    VYNSource source = GetSource();
    return source && vyn_source_media_get_state(source) == VYN_MEDIA_STATE_PAUSED;
}

int64_t MediaControls::GetSliderTime(int val)
{
    VYNSource source = GetSource();
    if (!source)
        return 0;
    // For example, a value of 250 with a slider maximum of 1000 and a duration of 60000 ms gives
    // 15000 ms.
    float percent = float(val) / float(ui->slider->maximum());
    float duration = float(vyn_source_media_get_duration(source));
    return int64_t(percent * duration);
}

QString MediaControls::FormatSeconds(int totalSeconds)
{
    // Hours are not wrapped. For example, 3725 seconds gives 01:02:05.
    int seconds = totalSeconds % 60;
    int totalMinutes = totalSeconds / 60;
    int minutes = totalMinutes % 60;
    int hours = totalMinutes / 60;
    return QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds);
}

void MediaControls::SetSliderPosition()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    float time = float(vyn_source_media_get_time(source));
    float duration = float(vyn_source_media_get_duration(source));

    // Without a duration there is no position to show: the slider rests at
    // the start and the labels keep what they show.
    if (duration <= 0.0f) {
        ui->slider->setValue(0);
        return;
    }

    // For example, 30000 ms of 120000 ms with a maximum of 1000 gives 250. The clamp keeps a time
    // past the duration at the end.
    float position = time / duration * float(ui->slider->maximum());
    ui->slider->setValue(std::clamp(int(position), 0, ui->slider->maximum()));

    ui->timerLabel->setText(FormatSeconds(int(time / 1000.0f)));
    if (countdown)
        ui->durationLabel->setText("-" + FormatSeconds(std::max(0, int((duration - time) / 1000.0f))));
    else
        ui->durationLabel->setText(FormatSeconds(int(duration / 1000.0f)));
}

void MediaControls::RestylePlayPause(const char *themeID, const char *toolTipKey)
{
    ui->playPauseButton->setProperty("themeID", themeID);
    ui->playPauseButton->setToolTip(QTStr(toolTipKey));
    // The icon is all the button shows: screen readers say what it does.
    ui->playPauseButton->setAccessibleName(QTStr(toolTipKey));
    // Stylesheet rules that select on themeID are re-evaluated only when the button is unpolished
    // and polished again.
    ui->playPauseButton->style()->unpolish(ui->playPauseButton);
    ui->playPauseButton->style()->polish(ui->playPauseButton);
}

void MediaControls::SetPlayingState()
{
    // Re-enables the slider, which the restart state disables.
    ui->slider->setEnabled(true);
    RestylePlayPause("pauseIcon", "ContextBar.MediaControls.PauseMedia");
    // Clears wasPaused so that a later slider release resumes playback.
    wasPaused = false;
    StartMediaTimer();
}

void MediaControls::SetPausedState()
{
    RestylePlayPause("playIcon", "ContextBar.MediaControls.PlayMedia");
    StopMediaTimer();
}

void MediaControls::SetRestartState()
{
    RestylePlayPause("restartIcon", "ContextBar.MediaControls.RestartMedia");
    ui->slider->setValue(0);
    ui->timerLabel->setText(NoTime);
    ui->durationLabel->setText(NoTime);
    ui->slider->setEnabled(false);
    StopMediaTimer();
}

void MediaControls::StartMediaTimer()
{
    if (isSlideshow)
        return;
    // QTimer::start would restart a running timer, so the running one keeps its schedule.
    if (!refreshTimer.isActive())
        refreshTimer.start(RefreshIntervalMs);
}

void MediaControls::StopMediaTimer()
{
    if (refreshTimer.isActive())
        refreshTimer.stop();
}

void MediaControls::on_playPauseButton_clicked()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    // The NONE state falls to the default branch, and the click does nothing.
    switch (vyn_source_media_get_state(source)) {
    case VYN_MEDIA_STATE_STOPPED:
    case VYN_MEDIA_STATE_ENDED:
        RestartMedia();
        break;
    case VYN_MEDIA_STATE_PLAYING:
        PauseMedia();
        break;
    case VYN_MEDIA_STATE_PAUSED:
        PlayMedia();
        break;
    default:
        break;
    }
}

void MediaControls::PlayMedia()
{
    if (VYNSource source = GetSource())
        vyn_source_media_play_pause(source, false);
}

void MediaControls::PauseMedia()
{
    if (VYNSource source = GetSource())
        vyn_source_media_play_pause(source, true);
}

void MediaControls::RestartMedia()
{
    if (VYNSource source = GetSource())
        vyn_source_media_restart(source);
}

void MediaControls::StopMedia()
{
    if (VYNSource source = GetSource())
        vyn_source_media_stop(source);
}

void MediaControls::PlaylistNext()
{
    if (VYNSource source = GetSource())
        vyn_source_media_next(source);
}

void MediaControls::PlaylistPrevious()
{
    if (VYNSource source = GetSource())
        vyn_source_media_previous(source);
}

void MediaControls::on_stopButton_clicked()
{
    StopMedia();
}

void MediaControls::on_nextButton_clicked()
{
    PlaylistNext();
}

void MediaControls::on_previousButton_clicked()
{
    PlaylistPrevious();
}

void MediaControls::on_durationLabel_clicked()
{
    countdown = !countdown;
    config_set_bool(App()->GlobalConfigFile(), "BasicWindow", "MediaControlsCountdownTimer", countdown);
    // Paused media has no running refresh timer, so the labels are redrawn now. Playing media
    // picks up the change on the next tick.
    if (MediaPaused())
        SetSliderPosition();
}

void MediaControls::MediaSliderClicked()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    enum vyn_media_state state = vyn_source_media_get_state(source);
    // Playing media is paused during the drag and resumed on release. Media that was already
    // paused is marked, so the release leaves it paused.
    if (state == VYN_MEDIA_STATE_PLAYING) {
        wasPaused = false;
        PauseMedia();
        StopMediaTimer();
    } else if (state == VYN_MEDIA_STATE_PAUSED) {
        wasPaused = true;
    }

    seekPosition = ui->slider->value();
    // While the button is held, the media seeks at most once every 100 ms.
    seekTimer.start(SeekIntervalMs);
}

void MediaControls::MediaSliderMoved(int val)
{
    // Moves are recorded only during a press that started the seek timer.
    if (seekTimer.isActive())
        seekPosition = val;
}

void MediaControls::SeekTimerCallback()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    // Seeks only when the position changed since the last seek.
    if (seekPosition != lastSeekPosition) {
        vyn_source_media_set_time(source, GetSliderTime(seekPosition));
        lastSeekPosition = seekPosition;
    }
}

void MediaControls::MediaSliderReleased()
{
    VYNSource source = GetSource();
    if (!source)
        return;

    if (seekTimer.isActive()) {
        seekTimer.stop();
        // Sends the final position if the timer had not sent it yet. Both positions are then reset
        // to -1 for the next drag.
        if (seekPosition != lastSeekPosition)
            vyn_source_media_set_time(source, GetSliderTime(seekPosition));
        seekPosition = -1;
        lastSeekPosition = -1;
    }

    // Resumes only if the media was playing when the slider was pressed.
    if (!wasPaused) {
        PlayMedia();
        StartMediaTimer();
    }
}

void MediaControls::MediaSliderHovered(int val)
{
    // The tooltip shows the media time under the hovered slider position.
    float seconds = float(GetSliderTime(val)) / 1000.0f;
    QToolTip::showText(QCursor::pos(), FormatSeconds(int(seconds)), this);
}

namespace
{

// Moves the media by a step that stops at its start and, when the length is
// known, at its end.
void StepMedia(vyn_source_t *source, int64_t stepMs)
{
    int64_t target = vyn_source_media_get_time(source) + stepMs;
    int64_t duration = vyn_source_media_get_duration(source);
    // With an unknown duration of 0 there is no upper bound. For example, at 58000 ms with a 60000
    // ms duration, a 10000 ms step stops at 60000, and a backward step from 3000 ms stops at 0.
    if (duration > 0)
        target = std::min(target, duration);
    vyn_source_media_set_time(source, std::max<int64_t>(target, 0));
}

} // namespace

void MediaControls::MoveSliderFoward(int seconds)
{
    VYNSource source = GetSource();
    if (!source)
        return;
    StepMedia(source, int64_t(seconds) * 1000);
    // Redraws at once, so a step also shows while paused, when no refresh timer runs.
    SetSliderPosition();
}

void MediaControls::MoveSliderBackwards(int seconds)
{
    VYNSource source = GetSource();
    if (!source)
        return;
    StepMedia(source, -int64_t(seconds) * 1000);
    SetSliderPosition();
}
