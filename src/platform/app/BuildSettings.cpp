/*
 * Fills the settings from JSON text, or points their back-end addresses at a single server origin.
 * LoadFile reads the whole file and hands it to Parse, which checks the language through
 * SetLanguage before the caller's object changes. ApplyServer overwrites its fields in place, so
 * it has to run after a load, or addresses named in the file replace the ones it set.
 */
#include "platform/app/BuildSettings.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace platform {

BuildSettings& BuildSettings::Current() {
  static BuildSettings settings;
  return settings;
}

bool BuildSettings::SetLanguage(const std::string& lang, std::string& error) {
  if (lang != "en" && lang != "fa") {
    error = "language must be en or fa, not \"" + lang + "\"";
    return false;
  }
  language = lang;
  return true;
}

bool BuildSettings::Parse(const std::string& text, BuildSettings& out, std::string& error) {
  // With exceptions turned off by the last argument, malformed text comes back as a discarded
  // value, tested below.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "build settings are not a JSON object";
    return false;
  }
  // Working on a copy of `out` keeps the caller's values for absent or null keys and leaves `out`
  // untouched if a later member fails.
  BuildSettings s = out;
  struct Member { const char* key; std::string* field; };
  const Member members[] = {{"language", &s.language},
                            {"baseAddressEn", &s.baseAddressEn},
                            {"baseAddressFa", &s.baseAddressFa},
                            {"storePageAddress", &s.storePageAddress},
                            {"supportEmail", &s.supportEmail},
                            {"roomServiceAddress", &s.roomServiceAddress},
                            {"probeHost", &s.probeHost},
                            {"pushUpstreamAddress", &s.pushUpstreamAddress},
                            {"caFile", &s.caFile}};
  for (const auto& m : members) {
    auto it = j.find(m.key);
    if (it == j.end() || it->is_null()) continue;
    if (!it->is_string()) {
      error = std::string("build setting ") + m.key + " must be a string";
      return false;
    }
    *m.field = it->get<std::string>();
  }
  // Runs even when the text names no language, so a bad value already in `out` is refused too.
  if (!s.SetLanguage(s.language, error)) return false;
  out = s;
  return true;
}

bool BuildSettings::LoadFile(const std::string& path, BuildSettings& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read build settings " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  if (!Parse(ss.str(), out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool BuildSettings::ApplyServer(const std::string& url, std::string& error) {
  static const std::regex origin(R"(^(https?)://([A-Za-z0-9.\-]+|\[[0-9A-Fa-f:]+\])(:[0-9]{1,5})?/?$)");
  std::smatch m;
  if (!std::regex_match(url, m, origin)) {
    error = "--server wants an address like http://127.0.0.1:8080, not \"" + url + "\"";
    return false;
  }
  std::string scheme = m[1], host = m[2], port = m[3];
  std::string base = scheme + "://" + host + port;
  baseAddressEn = baseAddressFa = base + "/korvish/web/api/";
  roomServiceAddress = (scheme == "https" ? "wss://" : "ws://") + host + port;
  pushUpstreamAddress = base;
  // The probe connects to the same listener: with its port, or the connection is refused and a
  // confirmed turn of an online match waits for a network that is there.
  if (!port.empty()) probeHost = host + port;
  else probeHost = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  return true;
}

}  // namespace platform
