/*
 * Builds the two frames the routes send on their own, as serialized protocol messages.
 */
#include "server/push/PushRoutes.h"

#include "shared/protocol/PushMessages.h"

namespace korvish::push {

namespace proto = korvish::protocol;

Frame TokenFrame(const std::string& token) {
    return std::make_shared<const std::string>(proto::Serialize({std::nullopt, proto::Token{token}}));
}

Frame ReplacedFrame() {
    // Built on first use and then shared, since a frame's text is const.
    static const Frame frame = std::make_shared<const std::string>(
        proto::Serialize({std::nullopt, proto::PushDisconnected{"another connection of this device took over"}}));
    return frame;
}

}  // namespace korvish::push
