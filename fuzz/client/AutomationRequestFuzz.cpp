// Arbitrary bytes as one request line of the automation channel, answered as the channel does.
// The handler must never crash or throw; every answer is a JSON object with a boolean "ok", and a
// refusal says why. The engine has no drawing, so a screenshot request is refused before any
// file is named, and no input makes the target write one.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/app/AutomationServer.h"
#include "platform/core/Engine.h"
#include "platform/system/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<platform::Engine> engine = [] {
    platform::Log::SetStderrEnabled(false);
    platform::EngineConfig cfg;
    cfg.headless = true;
    cfg.virtualTime = true;
    cfg.render = false;
    return std::make_unique<platform::Engine>(cfg);
  }();
  platform::AutomationServer server(*engine);
  const std::string line(reinterpret_cast<const char*>(data), size);
  const std::string answer = server.Handle(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const nlohmann::json reply = nlohmann::json::parse(answer, nullptr, false);
  if (!reply.is_object() || !reply.contains("ok") || !reply["ok"].is_boolean()) std::abort();
  if (!reply["ok"].get<bool>() && (!reply.contains("error") || !reply["error"].is_string() ||
                                   reply["error"].get<std::string>().empty()))
    std::abort();
  return 0;
}
