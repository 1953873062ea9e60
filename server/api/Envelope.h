#pragma once
// The reply envelope every API answer shares: {"code", "data", "description"}.
#include <nlohmann/json.hpp>
#include <string>

#include "server/http/Message.h"

namespace korvish::api {

struct Reply {
    int code = 200;
    nlohmann::ordered_json data = "";
    std::string description = "OK";

    static Reply Ok(nlohmann::ordered_json data) { return {200, std::move(data), "OK"}; }
    static Reply Refuse(int code, std::string why) { return {code, "", std::move(why)}; }
};

std::string EnvelopeBody(const Reply& reply);
// The HTTP status mirrors the code for refusals; 200 and the endpoint-specific 503 go out as 200
// so that caches and proxies do not take a defined answer for an outage.
http::Response ToResponse(const Reply& reply);

}  // namespace korvish::api
