#pragma once
// Reading the members of a bus message. A whole number is taken only when the member is one that
// fits the type asked for: the JSON library's own conversion casts whatever number is there, and
// a fraction or an exponent out of the type's range is undefined behaviour, not an error.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

namespace korvish::cluster {

template <class T>
T WholeOr(const nlohmann::json& message, const char* key, T fallback) {
    if (!message.is_object()) return fallback;
    auto it = message.find(key);
    if (it == message.end()) return fallback;
    if (it->is_number_unsigned()) {
        const auto v = it->template get<uint64_t>();
        return std::in_range<T>(v) ? static_cast<T>(v) : fallback;
    }
    if (it->is_number_integer()) {
        const auto v = it->template get<int64_t>();
        return std::in_range<T>(v) ? static_cast<T>(v) : fallback;
    }
    return fallback;
}

}  // namespace korvish::cluster
