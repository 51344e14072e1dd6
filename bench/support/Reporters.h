#pragma once
// Benchmark programs' main(): the reporters the command line asks for, where the CSV one
// holds every counter. The library's CSV reporter prints its header from the first
// benchmark's counters and stops the program at a later benchmark with a counter of its
// own; here CSV is printed once all benchmarks ran, one column per counter of any of them
// (blank for a benchmark without it).
//
//   int main(int argc, char** argv)
//   {
//       farmlink::bench::initialize(&argc, argv);   // instead of benchmark::Initialize
//       ...
//       farmlink::bench::runSpecifiedBenchmarks();  // instead of benchmark::RunSpecifiedBenchmarks
//   }
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace farmlink::bench {

// The library marks its CSV reporter as going away; it is still what --benchmark_format=csv
// gives, and this one prints exactly as it does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

class WholeCsvReporter : public benchmark::CSVReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override { runs_.insert(runs_.end(), runs.begin(), runs.end()); }
    void Finalize() override
    {
        if (!runs_.empty())
            benchmark::CSVReporter::ReportRuns(runs_);
        runs_.clear();
        benchmark::CSVReporter::Finalize();
    }

private:
    std::vector<Run> runs_;
};

// Whether the file output (--benchmark_out) is CSV; read before the library takes its flags.
inline bool& fileOutputIsCsv()
{
    static bool csv = false;
    return csv;
}

inline void initialize(int* argc, char** argv)
{
    bool out = false;
    bool csv = false;
    for (int i = 1; i < *argc; ++i) {
        out = out || std::strncmp(argv[i], "--benchmark_out=", 16) == 0;
        csv = csv || std::strcmp(argv[i], "--benchmark_out_format=csv") == 0;
    }
    fileOutputIsCsv() = out && csv;
    benchmark::Initialize(argc, argv);
}

inline size_t runSpecifiedBenchmarks()
{
    benchmark::BenchmarkReporter* display = benchmark::CreateDefaultDisplayReporter();
    WholeCsvReporter csvDisplay, csvFile;
    if (dynamic_cast<benchmark::CSVReporter*>(display))
        display = &csvDisplay;
    return fileOutputIsCsv() ? benchmark::RunSpecifiedBenchmarks(display, &csvFile)
                             : benchmark::RunSpecifiedBenchmarks(display);
}

#pragma GCC diagnostic pop

}  // namespace farmlink::bench

// In place of BENCHMARK_MAIN().
#define FARMLINK_BENCHMARK_MAIN()                                                                                      \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        farmlink::bench::initialize(&argc, argv);                                                                      \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                                        \
            return 1;                                                                                                  \
        farmlink::bench::runSpecifiedBenchmarks();                                                                     \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int main(int, char**)
