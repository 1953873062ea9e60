/*
 * Swaps three stored names, matched exactly, for the texts of the loaded language and returns
 * everything else as a plain copy.
 */
#include "shell/ShownNames.h"

#include "shell/LanguageManagerComponent.h"

namespace shell {

std::string ShownName(std::string_view stored, const LanguageFile& texts) {
  // The values as DataManager and LocalMatchStarter store them.
  struct Fixed {
    std::string_view stored;
    const std::string* shown;
  };
  const Fixed fixed[] = {{"مهمان", &texts.Name_Guest}, {"میهمان۲", &texts.Name_SecondPlayer}, {"AI", &texts.Name_Computer}};
  // An empty translation fails this test, so the stored name is shown rather than a blank.
  for (const Fixed& f : fixed)
    if (stored == f.stored && !f.shown->empty()) return *f.shown;
  return std::string(stored);
}

std::string ShownName(std::string_view stored) {
  if (auto* l = LanguageManager::instance; l && l->isLoaded()) return ShownName(stored, l->GetLanguageFile());
  return std::string(stored);
}

}  // namespace shell
