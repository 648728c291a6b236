/* Runs the engine benchmarks and prints, for every group of benchmarks named
 * "<group>/baseline" and "<group>/<subject>", how many times the baseline's
 * time each subject took in this run. Run with --benchmark_repetitions=5 on a
 * busy machine: the medians are then compared. */

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            /* with --benchmark_repetitions the median stands for the group */
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median))
                continue;
            std::string name = run.run_name.str();
            size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            size_t end = name.find('/', slash + 1);
            std::string group = name.substr(0, slash);
            std::string role = name.substr(slash + 1, end == std::string::npos ? end : end - slash - 1);
            /* seconds per iteration, whatever unit the run printed in */
            double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            groups[group][role] = seconds;
        }
    }

    void PrintRatios() const
    {
        for (const auto &[group, roles] : groups) {
            auto base = roles.find("baseline");
            if (base == roles.end() || base->second <= 0)
                continue;
            for (const auto &[role, seconds] : roles) {
                if (role == "baseline")
                    continue;
                printf("%-18s %-22s %9.3f ms  baseline %9.3f ms  ratio %.2fx\n", group.c_str(), role.c_str(),
                       seconds * 1e3, base->second * 1e3, seconds / base->second);
            }
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> groups;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nRatios to the plain baseline of the same run (target: within 2x):\n");
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
