/* SDR white level and HDR nominal peak. */

#include <video/vyn-video-levels.h>

#include <util/base.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{

// These defaults apply until the first call to vyn_set_video_levels.
std::atomic<float> sdr_white{300.0f};
std::atomic<float> hdr_peak{1000.0f};

float clamp_level(float value, float low, float high, float fallback)
{
    // NaN or infinity keeps the fallback, which is the current value. Finite values are clamped,
    // so a white level of 500 becomes 480.
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

} // namespace

void vyn_set_video_levels(float sdr_white_level, float hdr_nominal_peak_level)
{
    // The two levels are stored separately, so a reader running alongside this call may see one
    // new value and one old.
    sdr_white = clamp_level(sdr_white_level, 80.0f, 480.0f, sdr_white.load());
    hdr_peak = clamp_level(hdr_nominal_peak_level, 400.0f, 10000.0f, hdr_peak.load());
    blog(LOG_INFO, "video levels: SDR white %.0f nits, HDR nominal peak %.0f nits", (double)sdr_white.load(),
         (double)hdr_peak.load());
}

float vyn_get_video_sdr_white_level(void)
{
    return sdr_white.load();
}

float vyn_get_video_hdr_nominal_peak_level(void)
{
    return hdr_peak.load();
}
