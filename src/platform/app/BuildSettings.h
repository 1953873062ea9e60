#pragma once
// Build settings from config/korvish.json beside the binary (or --config FILE): the language,
// the two back-end base addresses, the store page, the support address, the room-service and
// push addresses, the connectivity-probe host and an extra certificate authority file. Missing
// members keep their defaults.
#include <string>

namespace platform {

struct BuildSettings {
  std::string language = "en";
  std::string baseAddressEn = "http://127.0.0.1:8080/korvish/web/api/";
  std::string baseAddressFa = "http://127.0.0.1:8080/korvish/web/api/";
  std::string storePageAddress = "http://127.0.0.1:8080/store/korvish";
  std::string supportEmail = "support@korvish.invalid";
  std::string roomServiceAddress;   // empty: the address the back end's configuration names
  std::string probeHost;            // empty: the back end's host
  std::string pushUpstreamAddress;  // empty: the back end's origin
  // A PEM file of certificate authorities trusted beside the system's store, for a deployment
  // whose certificates a private authority signed; empty: the system's store alone.
  std::string caFile;

  // The base address of the build's language.
  const std::string& BaseAddress() const { return language == "fa" ? baseAddressFa : baseAddressEn; }

  // Reads a settings file; false with `error` set (and `out` untouched) when it cannot be read,
  // is not JSON, or holds a member of the wrong type or an unknown language.
  static bool LoadFile(const std::string& path, BuildSettings& out, std::string& error);
  static bool Parse(const std::string& json, BuildSettings& out, std::string& error);
  // Points every back-end address at one server ("http://127.0.0.1:PORT"); false for anything
  // but an http(s) origin with an optional trailing slash.
  bool ApplyServer(const std::string& url, std::string& error);
  bool SetLanguage(const std::string& lang, std::string& error);

  // The settings of this run, set by the application at start-up.
  static BuildSettings& Current();
};

}  // namespace platform
