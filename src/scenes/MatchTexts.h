#pragma once
// The language file of the run, for the match's labels.
#include "shell/LanguageFile.h"

namespace scenes {
const LanguageFile& MatchTexts();
}  // namespace scenes
