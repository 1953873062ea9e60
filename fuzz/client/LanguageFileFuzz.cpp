// Arbitrary bytes as a language file. Reading must never crash or throw; a refused file must say
// why and leave the texts already loaded as they were; an accepted one keeps every text the file
// does not give as a string.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/LanguageFile.h"

namespace {
LanguageFile Loaded() {
  LanguageFile file;
  for (const LanguageFileMember& member : LanguageFileMembers()) file.*member.field = std::string(member.name);
  return file;
}

bool Same(const LanguageFile& a, const LanguageFile& b) {
  for (const LanguageFileMember& member : LanguageFileMembers())
    if (a.*member.field != b.*member.field) return false;
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  static const LanguageFile before = Loaded();
  LanguageFile file = before;
  std::vector<std::string> errors;
  if (!ReadLanguageFile(text, file, errors)) {
    if (errors.empty() || !Same(file, before)) std::abort();
    return 0;
  }
  for (const LanguageFileMember& member : LanguageFileMembers())
    if (FindText(file, member.name) != &(file.*member.field)) std::abort();
  return 0;
}
