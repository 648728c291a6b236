#pragma once

// The context bar's transport controls for a media source: play/pause or
// restart, previous, stop and next, a seek slider and the times. The widget
// follows the source's playback through the engine's media signals.

#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

#include <vyn.hpp>

namespace Ui
{
class MediaControls;
}

class MediaControls : public QWidget
{
    Q_OBJECT

public:
    explicit MediaControls(QWidget *parent = nullptr);
    ~MediaControls() override;

    void SetSource(VYNSource source);
    // A strong reference to the controlled source; empty once it is gone.
    VYNSource GetSource() const { return VYNGetStrongRef(weakSource); }

    static QString FormatSeconds(int totalSeconds);

public slots:
    void SetSliderPosition();
    void SetPlayingState();
    void SetPausedState();
    void SetRestartState();
    void RestartMedia();
    void StopMedia();
    void PlaylistNext();
    void PlaylistPrevious();
    void SeekTimerCallback();
    void MoveSliderFoward(int seconds = 5);
    void MoveSliderBackwards(int seconds = 5);
    void PlayMedia();
    void PauseMedia();
    void MediaSliderClicked();
    void MediaSliderReleased();
    void MediaSliderHovered(int val);
    void MediaSliderMoved(int val);

private slots:
    void on_playPauseButton_clicked();
    void on_stopButton_clicked();
    void on_nextButton_clicked();
    void on_previousButton_clicked();
    void on_durationLabel_clicked();

private:
    friend class MediaControlsTest;

    static void OnMediaPlaying(void *data, calldata_t *params);
    static void OnMediaPaused(void *data, calldata_t *params);
    static void OnMediaRestartState(void *data, calldata_t *params);

    void RefreshControls();
    bool MediaPaused();
    int64_t GetSliderTime(int val);
    void StartMediaTimer();
    void StopMediaTimer();
    void RestylePlayPause(const char *themeID, const char *toolTipKey);

    std::unique_ptr<Ui::MediaControls> ui;
    VYNWeakSource weakSource;
    std::vector<VYNSignal> signalConnections;
    QTimer refreshTimer;
    QTimer seekTimer;
    int seekPosition = -1;
    int lastSeekPosition = -1;
    bool wasPaused = false;
    bool countdown = true;
    bool isSlideshow = false;
};
