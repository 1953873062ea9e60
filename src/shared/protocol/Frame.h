#pragma once
// One text frame in and out, shared by the room and push message families: the frame is read as an
// object within its size and depth limits, its "id" and "op" taken first, and the op's own members
// read by the family's `readOp(op, object, reader)`; written frames carry the request's id back.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shared/protocol/Parsed.h"
#include "shared/protocol/Reader.h"

namespace korvish::protocol::detail {

template <class Message, class Op, class ReadOp>
Parsed<Message> ParseFrame(std::string_view frame, size_t maxFrameBytes, size_t maxDepth, ReadOp readOp) {
    json j;
    std::string error;
    if (!ParseObject(frame, maxFrameBytes, maxDepth, j, error)) return Parsed<Message>::Fail(error);
    std::optional<int64_t> id;
    if (!ReadId(j, id)) return Parsed<Message>::Fail("id must be a whole number");
    auto op = j.find("op");
    if (op == j.end() || !op->is_string()) return Parsed<Message>::Fail("op must be text", id);
    Reader r(j);
    std::optional<Op> read = readOp(op->template get_ref<const std::string&>(), j, r);
    if (!read) return Parsed<Message>::Fail(r.Error(), id);
    Parsed<Message> p;
    p.value = Message{id, std::move(*read)};
    p.id = id;
    return p;
}

// Texts were checked as UTF-8 on the way in; replace rather than throw on anything else.
inline std::string DumpFrame(json& j, const std::optional<int64_t>& id) {
    if (id) j["id"] = *id;
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvish::protocol::detail
