// Benchmark of the URL parser: time per parse of an https address with an ASCII host (the
// platform's own addresses, the common case), one with an upper-case ASCII host, and ones whose
// host needs UTS #46 processing (a non-ASCII name, an "xn--" name). Prints a report and one
// "BENCH <json>" line. Not a test: it judges nothing.
#include <framework/json.hpp>
#include <framework/url.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Row {
    std::string_view key;
    std::string_view address;
};

constexpr Row kRows[] = {
    { "ascii_ns", "https://www.kovra.example/app/lorvane?standalone=1&sv=1.1.0.16" },
    { "ascii_upper_ns", "https://WWW.Kovra.Example/app/lorvane?standalone=1&sv=1.1.0.16" },
    { "idn_ns", "https://www.b\xc3\xbc""cher.example/app/lorvane?standalone=1&sv=1.1.0.16" },
    { "punycode_ns", "https://www.xn--bcher-kva.example/app/lorvane?standalone=1&sv=1.1.0.16" },
};

// Nanoseconds per parse of `address`: the median of `rounds` timed runs of `parses` parses each.
double time_per_parse(std::string_view address, std::size_t parses, int rounds)
{
    std::vector<double> per_round;
    std::size_t total = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < parses; ++i) {
            auto url = framework::Url::parse(address);
            total += url ? url->href().size() : 0;
        }
        const auto elapsed = std::chrono::steady_clock::now() - start;
        per_round.push_back(std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(parses));
    }
    // Using the total keeps the loop from being optimised away.
    if (total == 1)
        std::printf("impossible\n");
    std::sort(per_round.begin(), per_round.end());
    return per_round[per_round.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t parses = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 200'000;
    constexpr int kRounds = 9;
    framework::Json report = framework::Json::object();
    std::printf("URL parse benchmark, median of %d rounds of %zu parses\n", kRounds, parses);
    for (const Row& row : kRows) {
        if (!framework::Url::parse(row.address)) {
            std::fprintf(stderr, "does not parse: %s\n", std::string(row.address).c_str());
            return 1;
        }
        (void)time_per_parse(row.address, parses / 10, 1); // warm-up
        const double ns = time_per_parse(row.address, parses, kRounds);
        std::printf("  %-16s %8.1f ns per parse   %s\n", std::string(row.key).c_str(), ns,
                    std::string(row.address).c_str());
        report[std::string(row.key)] = ns;
    }
    std::printf("BENCH %s\n", framework::to_compact_json(report).c_str());
    return 0;
}
