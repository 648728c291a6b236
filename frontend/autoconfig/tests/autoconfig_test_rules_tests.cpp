// The rules behind the wizard's recommendation: test keys, which servers are
// tried and kept, the resolution ladders and the bit-rate formulas.

#include "autoconfig/autoconfig_test_rules.hpp"

#include <service/vyn-service.h>

#include <gtest/gtest.h>

#include <climits>

namespace
{
// Twitch keys lose trailing spaces, tabs and line breaks before "?bandwidthtest" is added. The
// service named by restreamServiceName, bare or with " - RTMP", gets the trimmed key plus
// "?test=true", and with " - FTL" plus "?test". Any other service, and that service with another
// suffix, gets the key back unchanged, whitespace included.
TEST(AutoConfigRulesTest, BandwidthTestKeys)
{
    // The suffixed service names of the cases are built from this base name.
    const std::string restream = restreamServiceName;
    struct Case {
        std::string key;
        bool twitch;
        std::string service;
        std::string expected;
    } cases[] = {
        {"live_123 \n", true, "Twitch", "live_123?bandwidthtest"},
        {"live_123\t\r\n ", true, "Twitch", "live_123?bandwidthtest"},
        {"abc \n", false, restream, "abc?test=true"},
        {"abc", false, restream + " - RTMP", "abc?test=true"},
        {"abc\n", false, restream + " - FTL", "abc?test"},
        {"abc \n", false, "YouTube - RTMPS", "abc \n"},
        {"abc", false, restream + " - Other", "abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BandwidthTestKey(c.key, c.twitch, c.service), c.expected) << c.service << " '" << c.key << "'";
}

std::vector<AutoConfigServerInfo> Servers(int count)
{
    std::vector<AutoConfigServerInfo> servers;
    for (int i = 0; i < count; i++)
        servers.emplace_back("s" + std::to_string(i), "rtmp://s" + std::to_string(i));
    return servers;
}

// Keeps the display names in order, so the comparison also checks the order TrimCandidates leaves.
std::vector<std::string> Names(const std::vector<AutoConfigServerInfo> &servers)
{
    std::vector<std::string> names;
    for (const auto &s : servers)
        names.push_back(s.displayName);
    return names;
}

// An empty list stays empty. Twitch with its automatic server keeps s0, skips s1 and keeps at most
// s2 and s3 after it. Twitch without it, and another service with autoServer, keep every server.
// Another service without autoServer, the suffixed RTMP service and the last case's service keep
// only the first.
TEST(AutoConfigRulesTest, CandidateSelection)
{
    const std::string restream = restreamServiceName;
    struct Case {
        int count;
        std::string service;
        bool twitch;
        bool autoServer;
        std::vector<std::string> expected;
    } cases[] = {
        {0, "Other", false, false, {}},
        {2, "Other", false, false, {"s0"}},
        {2, "Twitch", true, true, {"s0"}},
        {3, "Twitch", true, true, {"s0", "s2"}},
        {5, "Twitch", true, true, {"s0", "s2", "s3"}},
        {5, "Twitch", true, false, {"s0", "s1", "s2", "s3", "s4"}},
        {5, "Other", false, true, {"s0", "s1", "s2", "s3", "s4"}},
        {5, restream + " - RTMP", false, false, {"s0"}},
        {4, "Nimo TV", false, false, {"s0"}},
    };
    for (const Case &c : cases) {
        auto servers = Servers(c.count);
        TrimCandidates(servers, c.service, c.twitch, c.autoServer);
        EXPECT_EQ(Names(servers), c.expected) << c.count << " " << c.service;
    }
}

TEST(AutoConfigRulesTest, MeasuredRate)
{
    // 312500 bytes in one second are 2500 kbit/s; the formula survives
    // counts whose product with 8000000 would overflow.
    EXPECT_EQ(MeasuredKbps(312500, 1000000000ULL), 2500u);
    // INT32_MAX bytes in one second must come out as 2147483647 × 8 / 1000 = 17179869 kbit/s.
    EXPECT_EQ(MeasuredKbps(INT32_MAX, 1000000000ULL), uint64_t(INT32_MAX) * 8 / 1000);
    // A zero duration divides by nothing: the result is the byte count times 8,000,000, so 1000
    // bytes give 8,000,000,000.
    EXPECT_EQ(MeasuredKbps(1000, 0), 8000000000ULL);
    // A negative byte count gives 0 instead of a huge unsigned value.
    EXPECT_EQ(MeasuredKbps(-5, 1000000000ULL), 0u);

    // 1875 is three quarters of 2500 and still keeps the starting rate, while 1800 falls to 1260,
    // which is 70% of it. With dropped frames even 3000 measured gives 70%, 2100, and nothing
    // measured gives 0.
    struct Case {
        int starting;
        uint64_t measured;
        int dropped;
        int expected;
    } cases[] = {
        {2500, 1900, 0, 2500},                                               // 1875 is not above 1900
        {2500, 1875, 0, 2500}, {2500, 1800, 0, 1260}, {2500, 3000, 1, 2100}, // dropped frames: what it carried counts
        {2500, 0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CandidateKbps(c.starting, c.measured, c.dropped), c.expected) << c.measured << " " << c.dropped;
}

// 3000 against 3300 is 300 apart, which counts as close, so the faster connection wins; 3000
// against 3399 is still close, so the first, faster one stays. At 500 apart the higher rate wins
// whatever the connect time. connectMs -1 marks a server that never connected and a rate of 0 one
// that carried nothing; neither is chosen, and -1 comes back when none is left, including for an
// empty list.
TEST(AutoConfigRulesTest, ServerChoiceByRateAndConnectTime)
{
    struct Measure {
        int kbps;
        int ms;
    };
    struct Case {
        std::vector<Measure> measures;
        int expected;
    } cases[] = {
        {{{3000, 40}, {3300, 30}}, 1}, // close, faster
        {{{3000, 40}, {3500, 60}}, 1}, // not close, higher
        {{{3500, 60}, {3000, 40}}, 0}, // 500 apart, lower
        {{{3000, 40}, {3399, 50}}, 0}, // close, slower
        {{{0, -1}, {300, 20}}, 1},     // one that never connected is no choice
        {{{300, 20}, {0, -1}}, 0},
        {{{0, -1}, {0, -1}}, -1},
        {{{0, 15}}, -1}, // connected but carried nothing
        {{}, -1},
    };
    for (const Case &c : cases) {
        // Each measure goes to the server at the same index.
        std::vector<AutoConfigServerInfo> servers = Servers(int(c.measures.size()));
        for (size_t i = 0; i < c.measures.size(); i++) {
            servers[i].measuredKbps = c.measures[i].kbps;
            servers[i].connectMs = c.measures[i].ms;
        }
        EXPECT_EQ(ChooseServer(servers), c.expected)
            << "case with " << c.measures.size() << " servers, first " << (c.measures.empty() ? 0 : c.measures[0].kbps);
    }
}

// The free ladder runs seven heights from 2160 down to 240, each first at 60 and then at 30 frames
// per second, 14 steps, and only the last is forced. The fixed ladder has the same seven heights
// once each, with fpsNum 0, and again only the last is forced.
TEST(AutoConfigRulesTest, LadderOrder)
{
    auto free = ResolutionLadder(false);
    ASSERT_EQ(free.size(), 14u);
    EXPECT_EQ(free[0].height, 2160);
    EXPECT_EQ(free[0].fpsNum, 60);
    EXPECT_EQ(free[1].height, 2160);
    EXPECT_EQ(free[1].fpsNum, 30);
    EXPECT_EQ(free[13].height, 240);
    EXPECT_EQ(free[13].fpsNum, 30);
    for (size_t i = 0; i < free.size(); i++)
        EXPECT_EQ(free[i].forced, i == 13) << i;

    auto fixed = ResolutionLadder(true);
    ASSERT_EQ(fixed.size(), 7u);
    const int heights[] = {2160, 1440, 1080, 720, 480, 360, 240};
    for (size_t i = 0; i < fixed.size(); i++) {
        EXPECT_EQ(fixed[i].height, heights[i]);
        EXPECT_EQ(fixed[i].fpsNum, 0);
        EXPECT_EQ(fixed[i].forced, i == 6) << i;
    }
}

// 2560x1440 and 3840x2160 come down to 1920x1080, and 3440x1440 keeps its wider shape at 2224x931.
// 1920x1200 and 1280x720 are left as they are, and 0x0 stays 0x0.
TEST(AutoConfigRulesTest, ScaledBaseSizes)
{
    struct Case {
        int w, h, ew, eh;
    } cases[] = {
        {2560, 1440, 1920, 1080}, {3840, 2160, 1920, 1080}, {1920, 1200, 1920, 1200},
        {1280, 720, 1280, 720},   {3440, 1440, 2224, 931},  {0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        ScaledBaseSize(c.w, c.h, w, h);
        EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
    }
}

// In software the limit depends on both counts: 4 physical with 8 logical gets the second highest,
// with 4 logical the third, and 2/4 and 3/8 the lowest. Hardware with 3/16 gets less than software
// with 2/16, and hardware with 4/4 gets the highest.
TEST(AutoConfigRulesTest, PixelRateLimits)
{
    struct Case {
        bool hardware;
        int physical, logical;
        long long expected;
    } cases[] = {
        {false, 2, 16, 138241000}, {false, 6, 6, 138241000}, {false, 4, 8, 124417000}, {false, 4, 4, 62209000},
        {false, 2, 4, 15553000},   {false, 3, 8, 15553000},  {true, 3, 16, 27649000},  {true, 4, 4, 138241000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PixelRateLimit(c.hardware, c.physical, c.logical), c.expected)
            << c.hardware << " " << c.physical << "/" << c.logical;
}

// The cap with false is 14% above the cap with true: 4350 × 1.14 = 4959.
TEST(AutoConfigRulesTest, BitrateFormulas)
{
    EXPECT_EQ(MinimumBitrate(1280, 720, 60.0), 2911);
    EXPECT_EQ(MinimumBitrate(1920, 1080, 60.0), 5800);
    // 29.97 counts as 29, as does 29.0.
    EXPECT_EQ(MinimumBitrate(1280, 720, 30000.0 / 1001.0), MinimumBitrate(1280, 720, 29.0));
    EXPECT_LT(MinimumBitrate(1280, 720, 29.0), MinimumBitrate(1280, 720, 30.0));
    EXPECT_EQ(BitrateCap(1280, 720, 60.0, true), 4350);
    EXPECT_EQ(BitrateCap(1280, 720, 60.0, false), 4959);
}

// Every case copies this base: a 1920x1080 scaled canvas, the highest pixel limit of the table
// above and 6000 kbit/s.
TEST(AutoConfigRulesTest, StepsWorthTrying)
{
    AutoConfigSearch base;
    base.scaledWidth = 1920;
    base.scaledHeight = 1080;
    base.pixelLimit = 138241000;
    base.idealBitrate = 6000;

    struct Case {
        const char *what;
        AutoConfigLadderStep step;
        int bitrate;
        long long limit;
        bool recording;
        bool hardware;
        bool nvenc;
        size_t held;
        bool expected;
    } cases[] = {
        {"above the base", {1440, 60, 1, false}, 6000, 138241000, false, false, false, 0, false},
        {"1080p60 fits", {1080, 60, 1, false}, 6000, 138241000, false, false, false, 0, true},
        {"1080p60 at 5800", {1080, 60, 1, false}, 5800, 138241000, false, false, false, 0, true},
        {"1080p60 at 5799", {1080, 60, 1, false}, 5799, 138241000, false, false, false, 0, false},
        {"1080p60 recording", {1080, 60, 1, false}, 100, 138241000, true, false, false, 0, true},
        {"1080p60 third limit", {1080, 60, 1, false}, 6000, 62209000, false, false, false, 0, false},
        {"1080p60 second limit", {1080, 60, 1, false}, 6000, 124417000, false, false, false, 0, true},
        {"720p60 at 2911", {720, 60, 1, false}, 2911, 138241000, false, false, false, 0, true},
        {"720p60 at 2910", {720, 60, 1, false}, 2910, 138241000, false, false, false, 0, false},
        {"720p60 qsv needs 14% more", {720, 60, 1, false}, 3000, 138241000, false, true, false, 0, false},
        {"720p60 nvenc", {720, 60, 1, false}, 3000, 138241000, false, true, true, 0, true},
        {"three held", {720, 30, 1, false}, 6000, 138241000, false, false, false, 3, false},
        {"forced ignores limits", {240, 30, 1, true}, 10, 1, false, false, false, 0, true},
        {"forced not above base", {1440, 30, 1, true}, 10, 1, false, false, false, 0, false},
    };
    // A fresh copy per case keeps fields from carrying over. The held dummies show that three
    // results already kept stop any further step. 1080p60 is 1920 × 1080 × 60 = 124,416,000 pixels
    // per second, so a limit of 124,417,000 admits it and one of 62,209,000 does not. Hardware
    // without nvenc needs 14% above the minimum: 2911 × 1.14 ≈ 3319, so 3000 fails for it. Forced
    // steps skip the bitrate and pixel limits but never exceed the base height.
    for (const Case &c : cases) {
        AutoConfigSearch search = base;
        search.idealBitrate = c.bitrate;
        search.pixelLimit = c.limit;
        search.recording = c.recording;
        search.hardware = c.hardware;
        search.nvenc = c.nvenc;
        search.results.assign(c.held, AutoConfigResult{1, 1, 30, 1});
        AutoConfigResult result = {};
        EXPECT_EQ(StepWorthTrying(search, c.step, result), c.expected) << c.what;
        // The width follows as height × 16 / 9 in integer division: 720 gives 1280 and 1080 gives
        // 1920.
        if (c.expected) {
            EXPECT_EQ(result.height, c.step.height) << c.what;
            EXPECT_EQ(result.width, c.step.height * 16 / 9) << c.what;
        }
    }

    // A fixed rate fills the steps that stand for it.
    AutoConfigSearch fixed = base;
    // A ladder step with fpsNum 0 takes the specific rate 30000/1001 whole, numerator and
    // denominator.
    fixed.specificFpsNum = 30000;
    fixed.specificFpsDen = 1001;
    AutoConfigResult result = {};
    ASSERT_TRUE(StepWorthTrying(fixed, {720, 0, 0, false}, result));
    EXPECT_EQ(result.fpsNum, 30000);
    EXPECT_EQ(result.fpsDen, 1001);
}

// With a high rate preferred, 720p60 beats 1080p30, but 480p60 is too small and 1080p30 stays. A
// fixed rate, or no preference, takes the highest resolution. An empty list gives back the base
// 356x200 at 50/1 passed as the last arguments.
TEST(AutoConfigRulesTest, FrameRatePreference)
{
    const std::vector<AutoConfigResult> highRes = {{1920, 1080, 30, 1}, {1280, 720, 60, 1}};
    const std::vector<AutoConfigResult> small60 = {{1920, 1080, 30, 1}, {854, 480, 60, 1}};
    struct Case {
        const char *what;
        std::vector<AutoConfigResult> results;
        bool preferHighFps;
        bool fixedFps;
        int expectedHeight;
        int expectedFps;
    } cases[] = {
        {"prefers 720p60", highRes, true, false, 720, 60},
        {"480p60 is too small", small60, true, false, 1080, 30},
        {"prefers resolution", highRes, false, false, 1080, 30},
        {"fixed rate", highRes, true, true, 1080, 30},
        {"single result", {{1920, 1080, 30, 1}}, true, false, 1080, 30},
        {"no result keeps base and rate", {}, true, false, 200, 50},
    };
    for (const Case &c : cases) {
        AutoConfigResult r = PickResult(c.results, c.preferHighFps, c.fixedFps, 356, 200, 50, 1);
        EXPECT_EQ(r.height, c.expectedHeight) << c.what;
        // The rate is compared as the integer quotient fpsNum / fpsDen.
        EXPECT_EQ(r.fpsNum / r.fpsDen, c.expectedFps) << c.what;
    }
}

// The entry with the smallest summed width and height difference wins. From 1280x720, 854x480 is
// 426 + 240 = 666 away and 1920x1080 is 640 + 360 = 1000, so 854x480 is taken.
TEST(AutoConfigRulesTest, ClosestResolution)
{
    const vyn_service_resolution both[] = {{1920, 1080}, {1280, 720}};
    const vyn_service_resolution small[] = {{1920, 1080}, {854, 480}};
    const vyn_service_resolution tie[] = {{1290, 720}, {1270, 720}};
    struct Case {
        const vyn_service_resolution *list;
        size_t count;
        int cx, cy;
    } cases[] = {
        {both, 2, 1280, 720},
        {small, 2, 854, 480}, // 666 against 1000
        {tie, 2, 1290, 720},  // the first of two equally near
        {both, 0, 1280, 720}, // nothing listed, nothing changes
    };
    for (const Case &c : cases) {
        // Each case starts again from 1280x720, as set_closest_res changes cx and cy in place.
        int cx = 1280, cy = 720;
        set_closest_res(cx, cy, c.list, c.count);
        EXPECT_EQ(cx, c.cx);
        EXPECT_EQ(cy, c.cy);
    }
}
} // namespace
