/*
 * Holds the pure rules of the automatic configuration test. It builds the test stream key for a
 * service and trims the list of servers to try. It turns a byte count into a rate and picks the
 * best server. It walks a ladder of resolutions and frame rates, filtering each step by pixel rate
 * and minimum bitrate, and picks a final result. Each function takes its inputs as arguments and
 * keeps no state between calls.
 */
#include "autoconfig/autoconfig_test_rules.hpp"

#include <service/vyn-service.h>

#include <climits>
#include <cmath>
#include <cstdlib>

const char *const restreamServiceName = "restream.io";

namespace
{
std::string TrimEnd(std::string text)
{
    // Only trailing spaces, tabs and line breaks are removed; leading ones stay.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

bool StartsWith(const std::string &text, const std::string &prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The frame rate enters the bit-rate formulas by its whole part only.
double RateTerm(double fps)
{
    // Example: 29.97 fps counts as 29, giving 29 to the power 0.55.
    return std::sqrt(std::pow(std::floor(fps), 1.1));
}
} // namespace

std::string BandwidthTestKey(const std::string &key, bool twitch, const std::string &serviceName)
{
    const std::string restream = restreamServiceName;
    // The Twitch flag wins over any service name; a key for any other service comes back
    // untrimmed.
    if (twitch)
        return TrimEnd(key) + "?bandwidthtest";
    if (serviceName == restream || serviceName == restream + " - RTMP")
        return TrimEnd(key) + "?test=true";
    if (serviceName == restream + " - FTL")
        return TrimEnd(key) + "?test";
    return key;
}

void TrimCandidates(std::vector<AutoConfigServerInfo> &servers, const std::string &serviceName, bool twitch,
                    bool twitchAutoServer)
{
    // Fewer than three servers, any restream service or "Nimo TV" leave only the first server.
    if (servers.size() < 3 || StartsWith(serviceName, restreamServiceName) || serviceName == "Nimo TV") {
        if (servers.size() > 1)
            servers.resize(1);
    } else if (twitch && twitchAutoServer) {
        // The automatic entry is followed by the server it picks; that one
        // is tried under its own name already.
        servers.erase(servers.begin() + 1);
        if (servers.size() > 3)
            servers.resize(3);
    }
}

uint64_t MeasuredKbps(int32_t bytes, uint64_t elapsedNs)
{
    // A zero time counts as one nanosecond instead of dividing by zero.
    if (elapsedNs == 0)
        elapsedNs = 1;
    // The byte difference of a counter that went backwards is no rate.
    uint64_t sent = bytes > 0 ? uint64_t(bytes) : 0;
    // The rate is bytes times 8000 divided by seconds. It is split into a quotient part and a
    // remainder part, so the product never starts from the whole byte count. Example: 1,250,000
    // bytes in 1,000,000,000 ns gives 0 + 10,000 = 10,000 kbps.
    return sent / elapsedNs * 8000000ULL + sent % elapsedNs * 8000000ULL / elapsedNs;
}

int CandidateKbps(int startingBitrate, uint64_t measuredKbps, int framesDropped)
{
    // Example: starting at 6000, a measured 5000 with no drops keeps 6000 because 4500 ≤ 5000; a
    // measured 4000 gives 2800.
    if (framesDropped == 0 && uint64_t(startingBitrate) * 75 / 100 <= measuredKbps)
        return startingBitrate;
    uint64_t kept = measuredKbps * 70 / 100;
    return kept > uint64_t(INT_MAX) ? INT_MAX : int(kept);
}

int ChooseServer(const std::vector<AutoConfigServerInfo> &servers)
{
    int best = -1;
    int bestKbps = 0;
    int bestConnectMs = INT_MAX;
    for (size_t i = 0; i < servers.size(); i++) {
        const AutoConfigServerInfo &server = servers[i];
        // Only a server that connected and carried the stream is a choice.
        if (server.measuredKbps <= 0 || server.connectMs < 0)
            continue;
        // Rates less than 400 apart count as equal, and then the faster connection wins. Example:
        // a best of 5000 kbps at 80 ms loses to 4700 kbps at 40 ms.
        bool close = std::abs(server.measuredKbps - bestKbps) < 400;
        if ((!close && server.measuredKbps > bestKbps) || (close && server.connectMs < bestConnectMs)) {
            best = int(i);
            bestKbps = server.measuredKbps;
            bestConnectMs = server.connectMs;
        }
    }
    // -1 when no server connected and carried data.
    return best;
}

std::vector<AutoConfigLadderStep> ResolutionLadder(bool fixedFps)
{
    static const int heights[] = {2160, 1440, 1080, 720, 480, 360, 240};
    std::vector<AutoConfigLadderStep> steps;
    for (int height : heights) {
        if (fixedFps) {
            // Fixed-rate steps carry 0/0, so StepWorthTrying uses the specific frame rate instead.
            steps.push_back({height, 0, 0, false});
        } else {
            steps.push_back({height, 60, 1, false});
            steps.push_back({height, 30, 1, false});
        }
    }
    // The last step (240 lines, at 30 fps or the fixed rate) is always accepted, so a result is
    // found whenever fewer than three were found before it.
    steps.back().forced = true;
    return steps;
}

void ScaledBaseSize(int baseWidth, int baseHeight, int &width, int &height)
{
    width = baseWidth;
    height = baseHeight;
    // Above 2,304,000 pixels the size is rescaled to about 2,073,600 pixels at the same aspect.
    // Example: 2560x1440 becomes roughly 1920x1080.
    if (baseHeight > 0 && (long long)baseWidth * baseHeight > 2304000) {
        double ratio = double(baseWidth) / double(baseHeight);
        height = int(std::sqrt(2073600.0 / ratio));
        width = int(ratio * height);
    }
}

long long PixelRateLimit(bool hardware, int physicalCores, int logicalCores)
{
    // Hardware encoders look only at physical cores; software encoders get four tiers, the highest
    // for more than 8 logical or more than 4 physical cores.
    if (hardware)
        return physicalCores < 4 ? 27649000 : 138241000;
    if (logicalCores > 8 || physicalCores > 4)
        return 138241000;
    if (logicalCores > 4 && physicalCores == 4)
        return 124417000;
    if (physicalCores == 4)
        return 62209000;
    return 15553000;
}

int MinimumBitrate(int width, int height, double fps)
{
    return int(std::pow(double(width) * height, 0.85) * RateTerm(fps) / 383.5053534095143);
}

int BitrateCap(int width, int height, double fps, bool x264)
{
    int cap =
        int(std::floor(std::pow(double(width) * height, 0.85) * RateTerm(fps) / 254.18887062887978 / 50.0) * 50.0);
    // The software cap is rounded down to a multiple of 50; other encoders get 14 percent more, so
    // 6000 becomes 6840.
    return x264 ? cap : cap * 114 / 100;
}

bool StepWorthTrying(const AutoConfigSearch &search, const AutoConfigLadderStep &step, AutoConfigResult &candidate)
{
    // Steps taller than the scaled base are skipped, and the search stops once it has three
    // results.
    if (step.height > search.scaledHeight || search.results.size() >= 3)
        return false;

    int num = step.fpsNum, den = step.fpsDen;
    if (!num || !den) {
        num = search.specificFpsNum;
        den = search.specificFpsDen;
    }
    if (!num || !den || search.scaledHeight <= 0)
        return false;
    double fps = double(num) / double(den);
    int width = int(double(search.scaledWidth) / double(search.scaledHeight) * step.height);
    // candidate is filled before the rate checks, so it changes even when the step is then
    // rejected.
    candidate = {width, step.height, num, den};
    if (step.forced)
        return true;

    if (fps * step.height * width > double(search.pixelLimit))
        return false;
    int minimum = MinimumBitrate(width, step.height, fps);
    // Hardware encoders other than NVENC need 14 percent more than the minimum.
    if (search.hardware && !search.nvenc)
        minimum = minimum * 114 / 100;
    // When recording, the bitrate is not checked.
    return search.recording || search.idealBitrate >= minimum;
}

AutoConfigResult PickResult(const std::vector<AutoConfigResult> &results, bool preferHighFps, bool fixedFps,
                            int baseWidth, int baseHeight, int fpsNum, int fpsDen)
{
    // With no results, the base size and frame rate are returned.
    if (results.empty())
        return {baseWidth, baseHeight, fpsNum, fpsDen};
    if (!fixedFps && preferHighFps && results.size() >= 2) {
        const AutoConfigResult &first = results[0], &second = results[1];
        // The integer division means 30000/1001 gives 29, so such a rate never counts as 30.
        if (first.fpsNum / first.fpsDen == 30 && second.fpsNum / second.fpsDen == 60 &&
            (long long)second.width * second.height >= 519400)
            return second;
    }
    return results.front();
}

void set_closest_res(int &cx, int &cy, const vyn_service_resolution *resList, size_t count)
{
    long long best = -1;
    int bestCx = cx, bestCy = cy;
    for (size_t i = 0; i < count; i++) {
        // The distance is the sum of the width and height differences. Example: 1900x1080 is 20
        // from 1920x1080 and 240 from 1280x720, so 1920x1080 is chosen. Ties keep the earlier
        // entry, and an empty list leaves cx and cy as they were.
        long long distance = std::llabs((long long)cx - resList[i].cx) + std::llabs((long long)cy - resList[i].cy);
        if (best < 0 || distance < best) {
            best = distance;
            bestCx = resList[i].cx;
            bestCy = resList[i].cy;
        }
    }
    cx = bestCx;
    cy = bestCy;
}
