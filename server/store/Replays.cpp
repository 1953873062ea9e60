/*
 * Rewrites the UDID value at data.UserInfo in a JSON answer, and returns an answer without that
 * path unchanged.
 */
#include <nlohmann/json.hpp>

#include "server/store/Store.h"

namespace korvish::store {

std::string ReplayAnswerWithoutCredential(const std::string& answer) {
    if (answer.find("\"UDID\"") == std::string::npos) return answer;
    // The ordered type keeps the keys in their order, and parsing reports bad JSON without
    // throwing.
    auto j = nlohmann::ordered_json::parse(answer, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return answer;
    auto data = j.find("data");
    if (data == j.end() || !data->is_object()) return answer;
    auto info = data->find("UserInfo");
    if (info == data->end() || !info->is_object() || !info->contains("UDID")) return answer;
    (*info)["UDID"] = "";
    return j.dump();
}

}  // namespace korvish::store
