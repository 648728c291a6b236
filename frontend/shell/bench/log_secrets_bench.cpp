// How the cleaning of a log before its upload grows with the log: lines made
// of the forms that make the cleaner look ahead (addresses inside addresses,
// unclosed quotes, brackets, elements and entities, runs of escapes and of
// blanks, long names, user parts whose "@" lies far on) against an ordinary
// log of the same size (the baseline). At 1, 2, 4, 8 and 16 MB: linear
// cleaning keeps each ratio the same at every size and each time grows 16x
// from 1 MB to 16 MB.

#include <benchmark/benchmark.h>

#include <string>

#include "shell/log_upload_reply.hpp"

namespace
{

std::string Repeat(const std::string &piece, size_t size)
{
    std::string text;
    text.reserve(size + piece.size());
    while (text.size() < size)
        text += piece;
    return text;
}

std::string OrdinaryLog(size_t size)
{
    return Repeat("12:00:00.000: [rtmp stream: 'adv_stream'] Connecting to RTMP URL rtmp://live.example.com/app/"
                  "live_123...\n12:00:00.001: User added source 'Camera' (av_capture_input) to scene 'Scene'\n"
                  "12:00:00.002: settings: {\"key\": \"live_123\", \"server\": \"https://h/hls/abc/index.m3u8\"}\n"
                  "12:00:00.003: Hotkey: F1, keyint=250, password = two words\n",
                  size);
}

std::string HostileLine(size_t size)
{
    return Repeat("rtmp://h/a?https://h/x/y:{\"a\": [\"\\\\\\\\u0065 \\\\\\\\\\\\\\\\\\\\ 'it's "
                  "a_b-c.d_pwx %26%3F%3D #!::r=x,s=,m= ",
                  size);
}

// Addresses inside addresses, with nothing that ends an address between
// them, also with slashes escaped as JSON writes them.
std::string AddressChain(size_t size)
{
    return Repeat("rtmp://h/a?https://h/x/rtmp:\\/\\/h\\/a?https:\\/\\/h\\/x\\/", size);
}

// Elements, entities, pairs, indexes and options that never close or never
// get their value, and blanks that are no plain spaces.
std::string OpenMarkup(size_t size)
{
    return Repeat("<key <password>x<stream_key a=\"b\"> &quot;key&quot;: &quot;x \"key\" \"key\", key[[ key[] "
                  "--password\xC2\xA0\xE3\x80\x80\t<key>token</key> <",
                  size);
}

// "user:" parts of addresses whose "@" stands only at the end of the line.
std::string FarUserParts(size_t size)
{
    return Repeat("https://u:p/x ", size - size / 4) + "https://u:p/" + std::string(size / 4, 'x') + "@h/";
}

// A megabyte of one character or form that a cleaner looking ahead reads
// again and again: angle brackets, quotes, names whose value never ends,
// phrases that never reach a separator, escaped tags that never close, and
// brackets nested without end.
std::string Angles(size_t size)
{
    return std::string(size, '<');
}

std::string Quotes(size_t size)
{
    return std::string(size, '"');
}

std::string UnendingValues(size_t size)
{
    return Repeat("key=", size);
}

std::string Phrases(size_t size)
{
    return Repeat("Stream key (x password is &lt;password \\u003ckey -----BEGIN stream key:\n", size);
}

std::string DeepNesting(size_t size)
{
    return "{\"key\": " + std::string(size / 2, '[') + "\n{\"a\": " + std::string(size / 2, '{');
}

template <std::string (*Make)(size_t)> void Clean(benchmark::State &state)
{
    // Every log ends with a secret, so each run shows it read to the end.
    const std::string text = Make(size_t(state.range(0))) + "\npassword=x";
    const std::string cleanEnd = "\npassword=[redacted]";
    for (auto _ : state) {
        std::string out = RemoveSecretsFromLog(text);
        if (out.size() < cleanEnd.size() || out.compare(out.size() - cleanEnd.size(), cleanEnd.size(), cleanEnd) != 0) {
            state.SkipWithError("the log's last secret was kept");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

template <std::string (*Make)(size_t)> void Register(const char *role)
{
    for (int megabytes : {1, 2, 4, 8, 16}) {
        std::string name = "LogSecrets" + std::to_string(megabytes) + "/" + role;
        benchmark::RegisterBenchmark(name.c_str(), Clean<Make>)
            ->Arg(int64_t(megabytes) << 20)
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = [] {
    Register<OrdinaryLog>("baseline");
    Register<HostileLine>("hostile_line");
    Register<AddressChain>("address_chain");
    Register<OpenMarkup>("open_markup");
    Register<FarUserParts>("far_user_parts");
    Register<Angles>("angles");
    Register<Quotes>("quotes");
    Register<UnendingValues>("unending_values");
    Register<Phrases>("phrases");
    Register<DeepNesting>("deep_nesting");
    return true;
}();

} // namespace
