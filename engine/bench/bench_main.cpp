/* Runs the engine benchmarks and prints, for every group of benchmarks named
 * "<group>/baseline" and "<group>/<subject>", how many times the baseline's
 * time each subject took in this run, and for groups that differ only in a
 * trailing size ("CollectionSave2000", "CollectionSave10000"), how each time
 * grows from the smallest size to the largest. Run with
 * --benchmark_repetitions=5 on a busy machine: the medians are then
 * compared. */

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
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

    /* Groups named <stem><size>: each role's time at the largest size over
     * its time at the smallest. */
    void PrintGrowth() const
    {
        std::map<std::string, std::map<long, const std::map<std::string, double> *>> stems;
        for (const auto &[group, roles] : groups) {
            size_t digits = group.find_last_not_of("0123456789") + 1;
            if (digits == 0 || digits == group.size())
                continue;
            stems[group.substr(0, digits)][std::stol(group.substr(digits))] = &roles;
        }
        for (const auto &[stem, sizes] : stems) {
            if (sizes.size() < 2)
                continue;
            const auto &[small, small_roles] = *sizes.begin();
            const auto &[large, large_roles] = *sizes.rbegin();
            for (const auto &[role, seconds] : *small_roles) {
                auto other = large_roles->find(role);
                if (other == large_roles->end() || seconds <= 0)
                    continue;
                printf("%-18s %-22s %6ld -> %-6ld %9.3f ms -> %9.3f ms  grows %.2fx for %.1fx the size\n", stem.c_str(),
                       role.c_str(), small, large, seconds * 1e3, other->second * 1e3, other->second / seconds,
                       (double)large / (double)small);
            }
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
    // The recording benchmark draws on Mesa's software rasteriser. Set here,
    // before any thread starts: setenv moves the environment under a thread
    // that reads it.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printf("\nRatios to the plain baseline of the same run (target: within 2x):\n");
    reporter.PrintRatios();
    printf("\nGrowth with the size of the input (target for collections: at most 5.5x for 5x the items):\n");
    reporter.PrintGrowth();
    benchmark::Shutdown();
    return 0;
}
