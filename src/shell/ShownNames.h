#pragma once
// The fixed player names the game stores and sends as they are (the guest alias, the second
// player on one device, the computer) shown in the build's language. Any other name is shown as
// the player wrote it.
#include <string>
#include <string_view>

#include "shell/LanguageFile.h"

namespace shell {

std::string ShownName(std::string_view stored, const LanguageFile& texts);
// The same through the run's language component; the stored value while it has not loaded.
std::string ShownName(std::string_view stored);

}  // namespace shell
