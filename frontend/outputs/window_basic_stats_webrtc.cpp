// The statistics panel's grid of WebRTC counters of the stream output. The
// panel only shows them; it never resets or interprets them.

#include "outputs/window_basic_stats.hpp"

#include <QGridLayout>
#include <QLabel>

// One row of the WebRTC grid: the title shown in column 0, a pointer to the panel's own QLabel
// field that shows the value, a reader returning the counter widened to 64 bits, and whether the
// value is shown in kilobytes. AddWebRTCLabels fills the fields these pointers name and
// UpdateWebRTC writes through them, so AddWebRTCLabels has to run before the first UpdateWebRTC.
struct VYNBasicStats::WebRTCRow {
    const char *title;
    QLabel *VYNBasicStats::*label;
    uint64_t (*read)(vyn_output_t *output);
    bool kilobytes;
};

namespace
{
// Adapts each counter getter, whether it returns uint64_t or uint32_t, to the single reader
// signature the row stores, so rows of both widths fit in one array.
template <typename T, T (*Counter)(vyn_output_t *)> uint64_t Read(vyn_output_t *output)
{
    return uint64_t(Counter(output));
}
} // namespace

// Rows in display order, below the "WebRTC Stats" heading.
#define VYN_WEBRTC_ROW(title, member, type, counter, kilobytes)                                                        \
    WebRTCRow                                                                                                          \
    {                                                                                                                  \
        title, &VYNBasicStats::member, Read<type, counter>, kilobytes                                                  \
    }

// The heading takes grid row 0, and table row i goes to grid row i + 1, with its title in column 0
// and its right-aligned value in column 1. The value labels are created here, so every rtc* field
// stays null until this has run.
void VYNBasicStats::AddWebRTCLabels(QGridLayout *grid)
{
    auto *heading = new QLabel("WebRTC Stats", this);
    heading->setStyleSheet("font-weight: bold");
    grid->addWidget(heading, 0, 0);

    size_t count = 0;
    const WebRTCRow *rows = WebRTCRows(count);
    for (size_t i = 0; i < count; i++) {
        // A reference to the panel's own field, so the assignment below sets the member the row
        // names, for example rtcVideoPliCount.
        QLabel *&value = this->*rows[i].label;
        value = new QLabel(this);
        auto *title = new QLabel(rows[i].title, this);
        grid->addWidget(title, int(i) + 1, 0);
        value->setAlignment(Qt::AlignRight);
        grid->addWidget(value, int(i) + 1, 1);
    }
}

// With no stream output, every row shows 0 ("0 kB" for the kilobyte rows) and no getter is called.
void VYNBasicStats::UpdateWebRTC(vyn_output_t *stream)
{
    size_t count = 0;
    const WebRTCRow *rows = WebRTCRows(count);
    for (size_t i = 0; i < count; i++) {
        uint64_t value = stream ? rows[i].read(stream) : 0;
        (this->*rows[i].label)->setText(WebRTCValueText(value, rows[i].kilobytes));
    }
}

// The shift divides by 1024 and drops the remainder, so 5000 gives "4 kB" and 1023 gives "0 kB".
QString WebRTCValueText(uint64_t value, bool kilobytes)
{
    if (kilobytes)
        return QString::number(value >> 10) + " kB";
    return QString::number(value);
}

// The table is built once as a function-local static and its length is returned through count. Its
// order is the display order, which differs from the order of the rtc* fields in the class.
const VYNBasicStats::WebRTCRow *VYNBasicStats::WebRTCRows(size_t &count)
{
    static const WebRTCRow rows[] = {
        VYN_WEBRTC_ROW("Transport Bytes Sent", rtcTransportBytesSent, uint64_t, vyn_output_get_transport_bytes_sent,
                       true),
        VYN_WEBRTC_ROW("Transport Bytes Received", rtcTransportBytesReceived, uint64_t,
                       vyn_output_get_transport_bytes_received, true),
        VYN_WEBRTC_ROW("Audio Packets Sent", rtcAudioPacketsSent, uint64_t, vyn_output_get_audio_packets_sent, false),
        VYN_WEBRTC_ROW("Audio Bytes Sent", rtcAudioBytesSent, uint64_t, vyn_output_get_audio_bytes_sent, true),
        VYN_WEBRTC_ROW("Video Packets Sent", rtcVideoPacketsSent, uint64_t, vyn_output_get_video_packets_sent, false),
        VYN_WEBRTC_ROW("Video Bytes Sent", rtcVideoBytesSent, uint64_t, vyn_output_get_video_bytes_sent, true),
        VYN_WEBRTC_ROW("Video FIR Count", rtcVideoFirCount, uint64_t, vyn_output_get_video_fir_count, false),
        VYN_WEBRTC_ROW("Video PLI Count", rtcVideoPliCount, uint32_t, vyn_output_get_video_pli_count, false),
        VYN_WEBRTC_ROW("Video NACK Count", rtcVideoNackCount, uint64_t, vyn_output_get_video_nack_count, false),
        VYN_WEBRTC_ROW("Video QP Sum", rtcVideoQpSum, uint64_t, vyn_output_get_video_qp_sum, false),
        VYN_WEBRTC_ROW("Track Frame Width", rtcTrackFrameWidth, uint32_t, vyn_output_get_track_frame_width, false),
        VYN_WEBRTC_ROW("Track Frame Height", rtcTrackFrameHeight, uint32_t, vyn_output_get_track_frame_height, false),
        VYN_WEBRTC_ROW("Track Frames Sent", rtcTrackFramesSent, uint64_t, vyn_output_get_track_frames_sent, false),
        VYN_WEBRTC_ROW("Track Huge Frames Sent", rtcTrackHugeFramesSent, uint64_t,
                       vyn_output_get_track_huge_frames_sent, false),
        VYN_WEBRTC_ROW("Track Audio Level", rtcTrackAudioLevel, uint32_t, vyn_output_get_track_audio_level, false),
        VYN_WEBRTC_ROW("Track Total Audio Energy", rtcTrackTotalAudioEnergy, uint32_t,
                       vyn_output_get_track_total_audio_energy, false),
        VYN_WEBRTC_ROW("Track Total Samples Duration", rtcTrackTotalSamplesDuration, uint32_t,
                       vyn_output_get_track_total_samples_duration, false),
    };
    count = std::size(rows);
    return rows;
}
