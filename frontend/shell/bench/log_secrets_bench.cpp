// How the cleaning of a log before its upload grows with the log: lines made
// of the forms that make the cleaner look ahead (addresses inside addresses,
// unclosed quotes and brackets, runs of escapes, long names) against an
// ordinary log of the same size (the baseline). At 1 MB and at 8 MB: linear
// cleaning keeps each ratio the same at both sizes and each time grows 8x.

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
// them.
std::string AddressChain(size_t size)
{
    return Repeat("rtmp://h/a?https://h/x/", size);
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

constexpr int64_t kSmall = 1 << 20;
constexpr int64_t kLarge = 8 << 20;

} // namespace

BENCHMARK(Clean<OrdinaryLog>)->Name("LogSecrets1/baseline")->Arg(kSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(Clean<HostileLine>)->Name("LogSecrets1/hostile_line")->Arg(kSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(Clean<AddressChain>)->Name("LogSecrets1/address_chain")->Arg(kSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(Clean<OrdinaryLog>)->Name("LogSecrets8/baseline")->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(Clean<HostileLine>)->Name("LogSecrets8/hostile_line")->Arg(kLarge)->Unit(benchmark::kMillisecond);
BENCHMARK(Clean<AddressChain>)->Name("LogSecrets8/address_chain")->Arg(kLarge)->Unit(benchmark::kMillisecond);
