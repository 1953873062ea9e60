#include "shell/LanguageManagerComponent.h"

#include "platform/app/BuildSettings.h"
#include "platform/core/Engine.h"
#include "platform/render/Pictures.h"
#include "platform/system/Log.h"

namespace shell {

namespace {
void ToPlatformLog(bool isError, const std::string& line) {
  if (isError)
    platform::Log::Error(line);
  else
    platform::Log::Line(line);
}
}  // namespace

void LanguageManager::Awake() {
  ClaimInstance();
  // Parsed here rather than at the first frame: the fillers of the scene that follows read the
  // file in their own first frame, and nothing may show before the texts are there.
  core = ::LanguageManager(ToPlatformLog);
  std::string lang = languageOverride.empty() ? platform::BuildSettings::Current().language : languageOverride;
  core.Load(lang, platform::Engine::Get().pictures().directory());
  isEnglish = core.IsEnglish();
  loaded = true;
}

void LanguageManager::OnDestroy() {
  ReleaseInstance();
}

bool LanguageManager::IsEnglishBuild() {
  if (instance) return instance->isEnglish;
  return platform::BuildSettings::Current().language != "fa";
}

}  // namespace shell
