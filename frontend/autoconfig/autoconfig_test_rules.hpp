#pragma once

// The rules by which the wizard's tests turn measurements into a
// recommendation: which servers to try and which one to keep, which output
// sizes and frame rates to try on which machine, and what bit rate each
// needs. Everything here is pure, so the test page's workers and the tests
// share it.

#include <cstdint>
#include <string>
#include <vector>

struct vyn_service_resolution;

// One candidate server of the bandwidth test. Measured ones have a rate
// above 0 and a connect time of 0 or more.
struct AutoConfigServerInfo {
    std::string displayName;
    std::string url;
    int measuredKbps = 0;
    int connectMs = -1;

    AutoConfigServerInfo() = default;
    AutoConfigServerInfo(std::string name, std::string address) : displayName(std::move(name)), url(std::move(address))
    {
    }
};

// The name under which the common services list Restream; its " - RTMP" and
// " - FTL" entries follow the same test-key rules.
extern const char *const restreamServiceName;

// The stream key a bandwidth test sends, so that the service does not put the
// test on air.
std::string BandwidthTestKey(const std::string &key, bool twitch, const std::string &serviceName);

// Shortens the list of candidates to those worth testing.
void TrimCandidates(std::vector<AutoConfigServerInfo> &servers, const std::string &serviceName, bool twitch,
                    bool twitchAutoServer);

// The measured rate in kbit/s of `bytes` sent in `elapsedNs`.
uint64_t MeasuredKbps(int32_t bytes, uint64_t elapsedNs);

// The rate a candidate is credited with: the starting rate when it kept up
// without dropping frames, else 70% of what it carried.
int CandidateKbps(int startingBitrate, uint64_t measuredKbps, int framesDropped);

// The index of the server to use, or -1 when none connected and carried
// anything. Among those, a rate more than 400 kbit/s higher wins; within
// that margin the faster connection wins.
int ChooseServer(const std::vector<AutoConfigServerInfo> &servers);

// One output size and frame rate the encoder tests found workable.
struct AutoConfigResult {
    int width;
    int height;
    int fpsNum;
    int fpsDen;
};

// One step of the encoder tests' ladder; a rate of 0/0 stands for the rate
// the user fixed.
struct AutoConfigLadderStep {
    int height;
    int fpsNum;
    int fpsDen;
    bool forced;
};

std::vector<AutoConfigLadderStep> ResolutionLadder(bool fixedFps);

// The canvas size the searches work from: large canvases are searched as
// if they had about 1080p's pixel count, with their aspect ratio.
void ScaledBaseSize(int baseWidth, int baseHeight, int &width, int &height);

// Pixels per second the machine is trusted to encode.
long long PixelRateLimit(bool hardware, int physicalCores, int logicalCores);

// The bit rate below which a size and rate look poor, and the rate above
// which more bits add nothing visible.
int MinimumBitrate(int width, int height, double fps);
int BitrateCap(int width, int height, double fps, bool x264);

// Everything one search needs to judge a step before it tries it.
struct AutoConfigSearch {
    int scaledWidth = 0;
    int scaledHeight = 0;
    long long pixelLimit = 0;
    bool recording = false;
    bool hardware = false;
    bool nvenc = false; // the streaming encoder is NVENC (hardware search)
    int idealBitrate = 0;
    int specificFpsNum = 0;
    int specificFpsDen = 0;
    std::vector<AutoConfigResult> results;
};

// Whether a step is worth trying; fills the size and rate it stands for.
bool StepWorthTrying(const AutoConfigSearch &search, const AutoConfigLadderStep &step, AutoConfigResult &candidate);

// The recommendation of a finished search: the first result, unless the
// user prefers high frame rates and the second gives 60 at a decent size
// where the first gives 30. Without any result (a canvas smaller than every
// step) the canvas size stays at the given rate.
AutoConfigResult PickResult(const std::vector<AutoConfigResult> &results, bool preferHighFps, bool fixedFps,
                            int baseWidth, int baseHeight, int fpsNum, int fpsDen);

// Replaces cx and cy with the nearest listed size (sum of the differences);
// the first of equally near ones wins; an empty list changes nothing.
void set_closest_res(int &cx, int &cy, const vyn_service_resolution *resList, size_t count);
