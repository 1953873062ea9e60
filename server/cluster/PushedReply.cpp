/*
 * Sorts one reply from a subscribed connection by its shape and copies the texts out, so the
 * result owns its data.
 */
#include "server/cluster/PushedReply.h"

#include <hiredis/hiredis.h>

namespace korvish::cluster {

PushedReply ReadPushed(const redisReply* r) {
    PushedReply out;
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements != 3 || !r->element) return out;
    // A null str passes only with length 0; the copies below put "" in its place.
    auto text = [](const redisReply* e) { return e && e->type == REDIS_REPLY_STRING && (e->str || e->len == 0); };
    const redisReply* kind = r->element[0];
    if (!text(kind)) return out;
    const std::string what(kind->str ? kind->str : "", kind->len);
    if (what == "message") {
        // Every part is checked: a channel or payload of another type is no message.
        if (!text(r->element[1]) || !text(r->element[2])) return out;
        out.kind = PushedReply::Kind::Message;
        out.channel.assign(r->element[1]->str ? r->element[1]->str : "", r->element[1]->len);
        out.payload.assign(r->element[2]->str ? r->element[2]->str : "", r->element[2]->len);
    } else if (what == "subscribe") {
        // The third element of a confirmation is a count, not text, so only the kind is set.
        out.kind = PushedReply::Kind::Subscribed;
    }
    return out;
}

}  // namespace korvish::cluster
