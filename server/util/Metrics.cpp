/*
 * Collects counters and histograms under one lock and writes them out as Prometheus text. Count
 * and Observe file each figure by name and then by label text, which Label helps callers build;
 * Gauge and CounterFrom store only a function. Render prints the stored figures while holding the
 * lock, then calls the stored functions after letting it go, so their values come last in the
 * text.
 */
#include "server/util/Metrics.h"

#include <iomanip>
#include <sstream>

namespace korvish::util {

namespace {

// Upper bounds in seconds: from a fast answer on loopback to a call stuck at its deadline.
constexpr double kBounds[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
constexpr size_t kBucketCount = sizeof(kBounds) / sizeof(kBounds[0]);

std::string Number(double v) {
    // The stream's default of 6 digits would turn 1234567 into 1.23457e+06; 12 digits keep it
    // whole, and 0.0005 still prints as 0.0005.
    std::ostringstream out;
    out << std::setprecision(12) << v;
    return out.str();
}

std::string Braced(const std::string& labels, const std::string& extra = "") {
    std::string all = labels;
    if (!extra.empty()) all += (all.empty() ? "" : ",") + extra;
    return all.empty() ? "" : "{" + all + "}";
}

}  // namespace

std::string Metrics::Label(const std::string& key, const std::string& value) {
    std::string out = key + "=\"";
    for (char c : value) {
        // A backslash, quote or line break would end or garble the quoted value, so a"b goes out
        // as a\"b and a line break as the two characters \n.
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

void Metrics::Count(const std::string& name, const std::string& labels, double by) {
    std::lock_guard lock(mutex);
    counters[name][labels] += by;
}

void Metrics::Observe(const std::string& name, const std::string& labels, double seconds) {
    std::lock_guard lock(mutex);
    Histogram& h = histograms[name][labels];
    if (h.buckets.empty()) h.buckets.assign(kBucketCount, 0);
    // Only the first bound that fits is counted: 0.003 s lands in the 0.005 bucket alone. 12 s
    // fits no bound and shows only in the sum and the count.
    for (size_t i = 0; i < kBucketCount; ++i)
        if (seconds <= kBounds[i]) {
            ++h.buckets[i];
            break;
        }
    h.sum += seconds;
    ++h.count;
}

void Metrics::Gauge(const std::string& name, std::function<double()> read) {
    std::lock_guard lock(mutex);
    gauges[name] = {"gauge", std::move(read)};
}

void Metrics::CounterFrom(const std::string& name, std::function<double()> read) {
    std::lock_guard lock(mutex);
    // Shares the map with Gauge, so registering a name again through either one replaces both its
    // type and its function.
    gauges[name] = {"counter", std::move(read)};
}

void Metrics::Describe(const std::string& name, const std::string& text) {
    std::lock_guard lock(mutex);
    help[name] = text;
}

std::string Metrics::Render() const {
    std::map<std::string, std::pair<const char*, std::function<double()>>> reads;
    std::ostringstream out;
    {
        std::lock_guard lock(mutex);
        reads = gauges;
        auto head = [&](const std::string& name, const char* type) {
            auto h = help.find(name);
            if (h != help.end()) out << "# HELP " << name << " " << h->second << "\n";
            out << "# TYPE " << name << " " << type << "\n";
        };
        for (const auto& [name, series] : counters) {
            head(name, "counter");
            for (const auto& [labels, value] : series) out << name << Braced(labels) << " " << Number(value) << "\n";
        }
        for (const auto& [name, series] : histograms) {
            head(name, "histogram");
            for (const auto& [labels, h] : series) {
                uint64_t running = 0;
                // Buckets are stored apart but the format wants running totals: counts 2, 0, 3 are
                // written as 2, 2, 5.
                for (size_t i = 0; i < kBucketCount; ++i) {
                    running += h.buckets[i];
                    out << name << "_bucket" << Braced(labels, "le=\"" + Number(kBounds[i]) + "\"") << " " << running
                        << "\n";
                }
                // The total count serves as the last bucket, since it includes observations above
                // 10 s.
                out << name << "_bucket" << Braced(labels, "le=\"+Inf\"") << " " << h.count << "\n";
                out << name << "_sum" << Braced(labels) << " " << Number(h.sum) << "\n";
                out << name << "_count" << Braced(labels) << " " << h.count << "\n";
            }
        }
    }
    // Gauges are read outside the lock: they may take the services' own locks.
    std::map<std::string, std::string> helpOf;
    {
        std::lock_guard lock(mutex);
        helpOf = help;
    }
    for (const auto& [name, read] : reads) {
        auto h = helpOf.find(name);
        if (h != helpOf.end()) out << "# HELP " << name << " " << h->second << "\n";
        out << "# TYPE " << name << " " << read.first << "\n" << name << " " << Number(read.second()) << "\n";
    }
    return out.str();
}

}  // namespace korvish::util
