/*
 * Wraps a few desktop services behind plain calls that log their failures and return false.
 * OpenURL passes an address through IsOpenableURL first, then to a replacement opener if one is
 * set, otherwise to SDL. The clipboard calls depend on SDL's video subsystem having been started
 * elsewhere. AttachLogToDataFolder sets an oversized log aside before the logger opens it.
 */
#include "platform/system/System.h"

#include <SDL.h>

#include <cctype>
#include <filesystem>
#include <mutex>

#include "platform/storage/DataFolder.h"
#include "platform/system/Log.h"

#ifndef KORVISH_APP_VERSION
// A value defined by the build takes precedence over this one.
#define KORVISH_APP_VERSION "1.0"
#endif

namespace platform {
namespace {

// Guards the function held by Opener().
std::mutex& OpenerMutex() {
  static std::mutex m;
  return m;
}

std::function<bool(const std::string&)>& Opener() {
  static std::function<bool(const std::string&)> opener;
  return opener;
}

}  // namespace

bool System::IsOpenableURL(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  // Lower-cased so that "HTTPS:" matches too. The cast is needed because tolower is undefined for
  // negative char values.
  for (char c : url.substr(0, colon)) scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool web = scheme == "http" || scheme == "https";
  if (!web && scheme != "mailto" && scheme != "market") return false;
  std::string_view rest = url.substr(colon + 1);
  if (web && (rest.size() < 3 || rest.substr(0, 2) != "//")) return false;
  if (rest.empty()) return false;
  // Spaces and control characters have no place in an address and only confuse the opener.
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are let through, so an address may contain UTF-8 text.
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

bool System::OpenURL(const std::string& url) {
  if (!IsOpenableURL(url)) {
    // Cut to 200 bytes so a very long address does not flood the log.
    Log::Error("refused to open address with an unsupported form: " + url.substr(0, 200));
    return false;
  }
  std::function<bool(const std::string&)> opener;
  {
    std::lock_guard lock(OpenerMutex());
    // Copied under the lock and called outside it, so an opener may itself call SetURLOpener
    // without deadlocking.
    opener = Opener();
  }
  if (opener) return opener(url);
  if (SDL_OpenURL(url.c_str()) != 0) {
    Log::Error(std::string("cannot open address: ") + SDL_GetError());
    return false;
  }
  return true;
}

void System::SetURLOpener(std::function<bool(const std::string&)> opener) {
  std::lock_guard lock(OpenerMutex());
  Opener() = std::move(opener);
}

bool System::SetClipboard(const std::string& text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    Log::Error("cannot copy to the clipboard: no video subsystem");
    return false;
  }
  if (SDL_SetClipboardText(text.c_str()) != 0) {
    Log::Error(std::string("cannot copy to the clipboard: ") + SDL_GetError());
    return false;
  }
  return true;
}

std::string System::GetClipboard() {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return {};
  char* text = SDL_GetClipboardText();
  std::string out = text ? text : "";
  // SDL allocated this text, so it goes back through SDL_free, which accepts null.
  SDL_free(text);
  return out;
}

std::string System::AppVersion() { return KORVISH_APP_VERSION; }

bool System::AttachLogToDataFolder() {
  const std::string path = DataFolder::File("korvish.log");
  std::error_code ec;
  // For a missing file file_size sets ec and returns the largest possible value, so the ec test is
  // what keeps a first run from trying to rename.
  if (std::filesystem::file_size(path, ec) > (1u << 20) && !ec) {
    // Has to come before AttachFile, or the open handle would follow the renamed file. A failed
    // rename is ignored and the log goes on growing in place.
    std::filesystem::rename(path, path + ".1", ec);
  }
  return Log::AttachFile(path);
}

}  // namespace platform
