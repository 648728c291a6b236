#pragma once

// The OpenGL benchmarks' reporter: prints the runs as usual and keeps one
// figure per benchmark for the ratios, the median of the repetitions when
// the run was repeated (--benchmark_repetitions), else its single run. A
// run that reported an error counts as failed and gives no figure.

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class MedianReporter : public benchmark::ConsoleReporter
{
public:
    using Figure = std::function<std::optional<double>(const Run &)>;

    explicit MedianReporter(Figure figure) : figure(std::move(figure)) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred) {
                failed.insert(run.run_name.str());
                continue;
            }
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median)
                continue;
            std::string name = run.run_name.str();
            if (!median && medians.count(name))
                continue;
            if (std::optional<double> value = figure(run)) {
                values[name] = *value;
                if (median)
                    medians.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The figure of a benchmark (its name with "/real_time"), if it ran
    // without error.
    std::optional<double> find(const std::string &name) const
    {
        auto it = values.find(name);
        if (it == values.end() || failed.count(name))
            return std::nullopt;
        return it->second;
    }

    bool any_failed() const { return !failed.empty(); }

private:
    Figure figure;
    std::map<std::string, double> values;
    std::set<std::string> medians;
    std::set<std::string> failed;
};
