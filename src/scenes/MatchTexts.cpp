/*
 * Loads the texts for the build's language on the first call and returns the same object
 * afterwards, so the engine must be ready by then.
 */
#include "scenes/MatchTexts.h"

#include <memory>

#include "platform/app/BuildSettings.h"
#include "platform/core/Engine.h"
#include "platform/render/Pictures.h"
#include "shell/LanguageManager.h"

namespace scenes {

const LanguageFile& MatchTexts() {
  static std::unique_ptr<LanguageManager> texts;
  if (!texts) {
    texts = std::make_unique<LanguageManager>();
    texts->Load(platform::BuildSettings::Current().language, platform::Engine::Get().pictures().directory());
  }
  return texts->GetLanguageFile();
}

}  // namespace scenes
