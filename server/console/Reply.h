#pragma once
// Answers of the console API: JSON bodies, errors as {"error": TEXT} with an HTTP status.
#include <nlohmann/json.hpp>
#include <string>

#include "server/http/Message.h"
#include "server/store/Records.h"

namespace korvish::console {

using Json = nlohmann::ordered_json;

http::Response JsonReply(const Json& body, int status = 200);
http::Response ErrorReply(int status, const std::string& message);
// The status that a store refusal is answered with, and its message.
http::Response RefusalReply(const store::Result& result);

}  // namespace korvish::console
