#pragma once
// Small services of the device: opening addresses, the clipboard, the app's version text and
// the data folder's log.
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class System {
 public:
  // Opens a web, mail or store address in the program the desktop picks. Anything but
  // http, https, mailto and market addresses is refused (logged, false): the address may come
  // from the back end, and a file: or custom scheme would start programs on the device.
  static bool OpenURL(const std::string& url);
  static bool IsOpenableURL(std::string_view url);
  // Replaces what OpenURL hands the address to (tests record instead of opening a browser);
  // nullptr restores the desktop's opener.
  static void SetURLOpener(std::function<bool(const std::string&)> opener);

  // Needs the video subsystem; false (logged) when it is not running or the copy failed.
  static bool SetClipboard(const std::string& text);
  static std::string GetClipboard();

  // The installed app's version text, e.g. "1.0", read by the lobby as a decimal number.
  static std::string AppVersion();

  // Appends the log to "korvish.log" in the data folder, keeping the previous run's log once
  // it has grown past a megabyte as "korvish.log.1".
  static bool AttachLogToDataFolder();
};

}  // namespace platform
