#pragma once
// The Lua scripts of the push channel on a cluster. Each runs atomically in Redis, on Redis's
// clock, which is what makes a device's connection and the messages waiting for it agree: a
// message is either waiting when the device's connection is recorded (and taken with it) or
// routed to the node that recorded it.
//
// Keys: korvish:pushtoken:<device digest> -> token (stable for the device on every node; kept 30
// days past its last connection or rotation),
// korvish:pushat:<token> -> "<node> <connection>" (the connection holding the token; listed in
// korvish:nodeheld:<node>, which the sweep of a node that is gone clears), korvish:pushwait:<token>
// (list of "<expiry ms> <message>", lives as long as its last message; the message is JSON whose
// last key, "o", is "<sender>/<kind>" when it has a sender), korvish:pushseen:<token>:<digest>
// (a routed message, for recognising repeats, lives as long as the message), korvish:pushgone:<token>
// (a token its device rotated away from, kept as long as a device keeps a token).

namespace korvish::push {

// Redis's time in milliseconds, the unexpired entries of a waiting list, and an entry's sender
// and kind. The origin is read off the end of the entry: inside the JSON every quote of the
// frame is escaped, so an unescaped `"o":"…"}` can only be the message's own last key.
inline constexpr const char* kPushFunctions = R"lua(
local function originof(e)
  return string.match(e, '"o":"([^"]*)"}$')
end
local function senderof(e)
  local o = originof(e)
  return o and string.match(o, '^([^/]+)/')
end
local function nowms()
  local t = redis.call('TIME')
  return tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
end
local function unexpired(key, now)
  local kept = {}
  for _, e in ipairs(redis.call('LRANGE', key, 0, -1)) do
    local due = tonumber(string.match(e, '^(%d+) '))
    if due and due > now then kept[#kept + 1] = e end
  end
  return kept
end
local function take(key, now, out)
  for _, e in ipairs(unexpired(key, now)) do
    local due, message = string.match(e, '^(%d+) (.*)$')
    out[#out + 1] = string.format('%d', tonumber(due) - now)
    out[#out + 1] = message
  end
  redis.call('DEL', key)
  return out
end
)lua";

// KEYS[1]: korvish:pushtoken:<device>. ARGV[1]: a new token, ARGV[2]: how long (ms) a device
// that does not connect keeps its token. The device's token, made when it has none.
inline constexpr const char* kTokenBody = R"lua(
redis.call('SET', KEYS[1], ARGV[1], 'NX')
redis.call('PEXPIRE', KEYS[1], ARGV[2])
return redis.call('GET', KEYS[1])
)lua";

// KEYS: pushat, pushwait, pushgone of the token. ARGV: time to live in ms, bound of the waiting
// list (0: none), a node to pass over (its record is stale) or '', the message, the repeat key or
// '', the message's "<sender>/<kind>" or ''. {'repeat'}, {'gone'} (rotated away: it would wait for
// no one), {'at', node}, {'waiting', holder} or {'full'}. `holder` is the node that the record
// names although its alive key is missing, or '': it may be dead, or alive and not yet beaten
// since Redis lost its keys, in which case its connection is open and must be told to take what
// now waits (it would not look again otherwise).
// A waiting message of the same sender and kind gives its place to the newer one (the one that
// expires later: one kind has one time to live); on a full list a sender holding fewer places
// than another takes the oldest place of the one holding most.
inline constexpr const char* kRouteBody = R"lua(
local ttl = tonumber(ARGV[1])
if ARGV[5] ~= '' and redis.call('EXISTS', ARGV[5]) == 1 then return {'repeat'} end
if redis.call('EXISTS', KEYS[3]) == 1 then return {'gone'} end
local at = redis.call('GET', KEYS[1])
local holder = ''
if at then
  local node = string.match(at, '^(%S+)')
  if node and node ~= ARGV[3] then
    if redis.call('EXISTS', 'korvish:alive:' .. node) == 1 then
      if ARGV[5] ~= '' then redis.call('SET', ARGV[5], '1', 'PX', ttl) end
      return {'at', node}
    end
    holder = node
  end
end
local now = nowms()
local kept = unexpired(KEYS[2], now)
local from = ARGV[6] or ''
if from ~= '' then
  for i = #kept, 1, -1 do
    if originof(kept[i]) == from then
      if tonumber(string.match(kept[i], '^(%d+) ')) > now + ttl then
        if ARGV[5] ~= '' then redis.call('SET', ARGV[5], '1', 'PX', ttl) end
        return {'waiting', holder}
      end
      table.remove(kept, i)
    end
  end
end
local bound = tonumber(ARGV[2])
if bound > 0 and #kept >= bound then
  local sender = from ~= '' and string.match(from, '^([^/]+)/')
  if not sender then return {'full'} end
  local held = {}
  for _, e in ipairs(kept) do
    local s = senderof(e)
    if s then held[s] = (held[s] or 0) + 1 end
  end
  local most, victim = (held[sender] or 0) + 1, nil
  for i, e in ipairs(kept) do
    local s = senderof(e)
    if s and held[s] > most then most, victim = held[s], i end
  end
  if not victim then return {'full'} end
  table.remove(kept, victim)
end
kept[#kept + 1] = string.format('%d', now + ttl) .. ' ' .. ARGV[4]
local last = 0
for _, e in ipairs(kept) do
  local due = tonumber(string.match(e, '^(%d+) '))
  if due > last then last = due end
end
redis.call('DEL', KEYS[2])
redis.call('RPUSH', KEYS[2], unpack(kept))
redis.call('PEXPIREAT', KEYS[2], last)
if ARGV[5] ~= '' then redis.call('SET', ARGV[5], '1', 'PX', ttl) end
return {'waiting', holder}
)lua";

// KEYS: pushat, pushwait of the token. ARGV: node, connection. Records the connection as the
// token's and takes what waits: {previous node or '', ttl1, message1, ttl2, message2, ...}.
inline constexpr const char* kAttachBody = R"lua(
local prev = redis.call('GET', KEYS[1])
redis.call('SET', KEYS[1], ARGV[1] .. ' ' .. ARGV[2])
redis.call('SADD', 'korvish:nodeheld:' .. ARGV[1], KEYS[1])
local out = {prev and string.match(prev, '^(%S+)') or ''}
return take(KEYS[2], nowms(), out)
)lua";

// KEYS: pushtoken of the device, pushat of the old and of the new token, pushwait and pushgone of
// the old. ARGV: new token, node, connection, the token's lifetime (ms). The device's new token,
// held by this connection, the old one marked gone; returns what waited for the old one: {ttl1,
// message1, ...}.
inline constexpr const char* kRotateBody = R"lua(
redis.call('SET', KEYS[1], ARGV[1], 'PX', ARGV[4])
redis.call('SET', KEYS[5], '1', 'PX', ARGV[4])
local mine = ARGV[2] .. ' ' .. ARGV[3]
if redis.call('GET', KEYS[2]) == mine then
  redis.call('DEL', KEYS[2])
  redis.call('SREM', 'korvish:nodeheld:' .. ARGV[2], KEYS[2])
end
redis.call('SET', KEYS[3], mine)
redis.call('SADD', 'korvish:nodeheld:' .. ARGV[2], KEYS[3])
return take(KEYS[4], nowms(), {})
)lua";

// KEYS: pushat of the token. ARGV: node, connection. Forgets the connection when it still holds
// the token (a later one, here or on another node, may hold it already), and drops the token from
// this node's list unless a later connection here holds it.
inline constexpr const char* kReleaseBody = R"lua(
local at = redis.call('GET', KEYS[1])
if at == ARGV[1] .. ' ' .. ARGV[2] then redis.call('DEL', KEYS[1]) end
if at == ARGV[1] .. ' ' .. ARGV[2] or not at or string.sub(at, 1, #ARGV[1] + 1) ~= ARGV[1] .. ' ' then
  redis.call('SREM', 'korvish:nodeheld:' .. ARGV[1], KEYS[1])
end
return 1
)lua";

// KEYS: pushtoken of the device, pushat and pushwait of its token. ARGV: token, node, connection,
// the token's lifetime (ms). Puts back what a connection held here needs when Redis lost it (a
// restart without its data, or this node's records swept while it was cut off): the device's
// token, unless it has another one by now, and the record of the connection, unless another
// connection holds the token; then takes what waited for it. {'other'} (the device or the token
// is someone else's now), {'restored', ttl1, message1, ...} or, when the record was there,
// {'kept', ttl1, message1, ...}: a message routed while this node's alive key was missing waits
// although the connection is open.
inline constexpr const char* kReassertBody = R"lua(
redis.call('SET', KEYS[1], ARGV[1], 'NX', 'PX', ARGV[4])
if redis.call('GET', KEYS[1]) ~= ARGV[1] then return {'other'} end
local at = redis.call('GET', KEYS[2])
if at then
  if at == ARGV[2] .. ' ' .. ARGV[3] then return take(KEYS[3], nowms(), {'kept'}) end
  return {'other'}
end
redis.call('SET', KEYS[2], ARGV[2] .. ' ' .. ARGV[3])
redis.call('SADD', 'korvish:nodeheld:' .. ARGV[2], KEYS[2])
return take(KEYS[3], nowms(), {'restored'})
)lua";

}  // namespace korvish::push
