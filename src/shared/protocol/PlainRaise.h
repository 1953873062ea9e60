#pragma once
// The frame a match sends most, read without building a JSON document: a `raise` whose members are
// only op, code, content, to and id (each once) and whose content holds plain values only (whole
// numbers as JSON writes them, texts of printable ASCII without escapes, true, false, null), with
// no spaces inside the content. Every other frame, and every frame this reader is not sure of, is
// left to the full reader (nullopt), which then gives the same value or the error; a frame this
// reader accepts reads the same through the full reader.
#include <cstddef>
#include <optional>
#include <string_view>

#include "shared/protocol/RoomMessages.h"

namespace korvish::protocol::detail {

std::optional<ClientMessage> ReadPlainRaise(std::string_view frame, size_t maxFrameBytes);

}  // namespace korvish::protocol::detail
