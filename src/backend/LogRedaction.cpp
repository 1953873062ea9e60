/*
 * Copies the reply body and overwrites the quoted value after each "UDID" member name.
 */
#include "backend/LogRedaction.h"

namespace backend {

std::string RedactedForLog(const std::string& body) {
  std::string out = body;
  const std::string member = "\"UDID\"";
  for (size_t at = out.find(member); at != std::string::npos; at = out.find(member, at + member.size())) {
    size_t i = at + member.size();
    while (i < out.size() && (out[i] == ' ' || out[i] == ':')) ++i;
    if (i >= out.size() || out[i] != '"') continue;
    // A backslash takes the next byte with it, so an escaped quote does not end the value early.
    size_t end = i + 1;
    while (end < out.size() && out[end] != '"') end += out[end] == '\\' ? 2 : 1;
    if (end >= out.size()) break;
    out.replace(i, end - i + 1, "\"(hidden)\"");
  }
  return out;
}

}  // namespace backend
