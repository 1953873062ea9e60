#pragma once
// The server's figures in the Prometheus text format: counters and latency histograms that the
// services add to as they work (by name and label set), and gauges read when /metrics is asked.
// Thread-safe; one instance per process, handed to what reports into it.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvish::util {

class Metrics {
public:
    // `labels` is the label set as written between the braces (`path="/x",code="200"`), or "".
    void Count(const std::string& name, const std::string& labels = "", double by = 1);
    // One observation of `seconds` in the histogram `name`.
    void Observe(const std::string& name, const std::string& labels, double seconds);
    // A figure read at each scrape: one that goes up and down, or a count another part keeps.
    void Gauge(const std::string& name, std::function<double()> read);
    void CounterFrom(const std::string& name, std::function<double()> read);
    // The HELP line of `name`.
    void Describe(const std::string& name, const std::string& help);
    std::string Render() const;

    // Label text with `value` quoted as the format wants.
    static std::string Label(const std::string& key, const std::string& value);

private:
    struct Histogram {
        std::vector<uint64_t> buckets;  // counts per upper bound (cumulative when rendered)
        double sum = 0;
        uint64_t count = 0;
    };
    mutable std::mutex mutex;
    std::map<std::string, std::map<std::string, double>> counters;
    std::map<std::string, std::map<std::string, Histogram>> histograms;
    std::map<std::string, std::pair<const char*, std::function<double()>>> gauges;  // type, read
    std::map<std::string, std::string> help;
};

}  // namespace korvish::util
