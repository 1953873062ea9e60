#pragma once
// The three fillers copy the language file's texts into the labels of their screen family once,
// when they first run: StartLanguage for the main menu and its windows, ShopLanguage for the
// shop, GameLanguage for the match screen. A label is found by its object's name: either the
// name is in the family's table (labels that share a text: the on and off looks of a button,
// the city names of several windows), or the family prefix plus the name is a member
// ("Settings_Share" in the start family takes Start_Settings_Share).
#include <span>
#include <string_view>

#include "platform/core/GameObject.h"
#include "platform/core/Instance.h"
#include "shell/LanguageFile.h"

namespace platform {
class Image;
}

namespace shell {

struct LabelBinding {
  std::string_view label;
  std::string_view member;
};

// Fills every Text below `root` (inactive ones too) that the family binds; returns how many.
int FillLabels(platform::GameObject* root, const LanguageFile& file, std::string_view familyPrefix,
               std::span<const LabelBinding> table);

std::span<const LabelBinding> StartLabelTable();
std::span<const LabelBinding> ShopLabelTable();
std::span<const LabelBinding> GameLabelTable();

class StartLanguage : public platform::Component, public platform::Instance<StartLanguage> {
 public:
  platform::Image* Main_LogoImage = nullptr;
  platform::Image* MarbleTutorial_Image = nullptr;
  int filledCount = 0;

  void Awake() override { ClaimInstance(); }
  void Start() override { FillTextsAndImages(); }
  void OnDestroy() override {
    ReleaseInstance();
  }
  void FillTextsAndImages();
};

class ShopLanguage : public platform::Component, public platform::Instance<ShopLanguage> {
 public:
  int filledCount = 0;
  void Awake() override { ClaimInstance(); }
  void Start() override { FillTextsAndImages(); }
  void OnDestroy() override {
    ReleaseInstance();
  }
  void FillTextsAndImages();
};

class GameLanguage : public platform::Component, public platform::Instance<GameLanguage> {
 public:
  int filledCount = 0;
  void Awake() override { ClaimInstance(); }
  void Start() override { FillTextsAndImages(); }
  void OnDestroy() override {
    ReleaseInstance();
  }
  void FillTextsAndImages();
};

// A label whose text the code writes at run time (coins, user numbers, names). Whatever is
// written, the digits are shown in the build's language: Latin in English, Persian (۰–۹) in
// Persian. It looks again whenever the text changes, before the frame is drawn.
class DynamicText : public platform::Component {
 public:
  void Start() override { Apply(); }
  void LateUpdate() override { Apply(); }
  void Apply();

 private:
  std::string shown;
};

}  // namespace shell
