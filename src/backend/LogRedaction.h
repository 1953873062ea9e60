#pragma once
// What of a reply body may go to the debug log.
#include <string>

namespace backend {

// The body whole, except the device identifier a profile carries in "UDID": it is the device's
// credential with the back end, so its value becomes "(hidden)".
std::string RedactedForLog(const std::string& body);

}  // namespace backend
