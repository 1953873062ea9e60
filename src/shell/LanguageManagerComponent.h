#pragma once
// The run-long language component: loads the language of the build once, when it is created,
// and hands the parsed file, the language's pictures and the digits of run-time texts to the
// screens. The loading itself is the engine-free ::LanguageManager.
#include <string>
#include <string_view>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "shell/LanguageManager.h"

namespace shell {

class LanguageManager : public platform::Component, public platform::Instance<LanguageManager> {
 public:

  bool isEnglish = true;
  std::string logoSpriteEn = "Logo/logo_en";
  std::string logoSpriteFa = "Logo/logo_fa";
  std::string marbleTutorialSpriteEn = "Tutorial/marble_tutorial_en";
  std::string marbleTutorialSpriteFa = "Tutorial/marble_tutorial_fa";
  // Empty: the build setting "language". Tests set it before the component wakes.
  std::string languageOverride;

  void Awake() override;
  void OnDestroy() override;

  const LanguageFile& GetLanguageFile() const { return core.GetLanguageFile(); }
  const std::string& GetLogoSprite() const { return isEnglish ? logoSpriteEn : logoSpriteFa; }
  const std::string& GetMarbleTutorialSprite() const {
    return isEnglish ? marbleTutorialSpriteEn : marbleTutorialSpriteFa;
  }
  std::string DynamicText(std::string_view text) const { return core.DynamicText(text); }
  bool isLoaded() const { return loaded; }

  // The language of the run whether or not the component exists yet (the build setting).
  static bool IsEnglishBuild();

 private:
  ::LanguageManager core;
  bool loaded = false;
};

}  // namespace shell
