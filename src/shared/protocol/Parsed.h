#pragma once
// The outcome of reading one message: the typed value, or a short reason naming what was wrong.
// Reasons never quote the input; they name members and limits only, so they are safe to send back
// and to log, and never longer than kMaxReasonBytes.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace korvish::protocol {

constexpr size_t kMaxReasonBytes = 160;

template <class T>
struct Parsed {
    std::optional<T> value;
    std::string error;            // empty when `value` holds
    std::optional<int64_t> id;    // the request's "id" when it could be read, even on failure

    bool ok() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }

    static Parsed Fail(std::string why, std::optional<int64_t> id = std::nullopt) {
        if (why.size() > kMaxReasonBytes) why.resize(kMaxReasonBytes);
        Parsed p;
        p.error = std::move(why);
        p.id = id;
        return p;
    }
};

}  // namespace korvish::protocol
