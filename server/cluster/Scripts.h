#pragma once
// The Lua scripts the cluster runs in Redis. Each runs atomically: no other command sees a half
// of it, which is what makes a claim on the last place of a room safe between nodes.
//
// Keys: korvish:nodes:<group> (set of the nodes of one cluster), korvish:alive:<node> (lapses), korvish:room:<name> -> node
// (names unique across nodes), korvish:noderooms:<node> and korvish:nodeusers:<node> and korvish:nodeheld:<node> (what to
// remove when the node is gone), korvish:user:<id> -> node, korvish:open:<name> (hash: node, free
// places, its index keys), korvish:idx:<hex> (sorted set of open rooms by age for one
// combination of lobby properties), korvish:seq (the age counter).

namespace korvish::cluster {

// unlist(name): removes the room from every index it is listed in; the other scripts start with it.
inline constexpr const char* kUnlistFunction = R"lua(
local function unlist(name)
  local h = 'korvish:open:' .. name
  local keys = redis.call('HGET', h, 'keys')
  if keys then
    for k in string.gmatch(keys, '[^ ]+') do redis.call('ZREM', k, name) end
  end
  redis.call('DEL', h)
end
)lua";

// ARGV: name node. 1 when the name is now this node's, 0 when another room holds it.
inline constexpr const char* kClaimNameBody = R"lua(
if redis.call('SET', 'korvish:room:' .. ARGV[1], ARGV[2], 'NX') then
  redis.call('SADD', 'korvish:noderooms:' .. ARGV[2], ARGV[1])
  return 1
end
return 0
)lua";

// ARGV: name node. Gives the name up when this node holds it, and takes it off the lists.
inline constexpr const char* kReleaseNameBody = R"lua(
if redis.call('GET', 'korvish:room:' .. ARGV[1]) == ARGV[2] then
  redis.call('DEL', 'korvish:room:' .. ARGV[1])
  unlist(ARGV[1])
end
redis.call('SREM', 'korvish:noderooms:' .. ARGV[2], ARGV[1])
return 1
)lua";

// ARGV: name node free key1 key2 ... Lists the room with `free` places under every key (oldest
// first), or takes it off the lists when free is 0. Only the node holding the name may list it.
inline constexpr const char* kListBody = R"lua(
unlist(ARGV[1])
local free = tonumber(ARGV[3])
if free <= 0 or redis.call('GET', 'korvish:room:' .. ARGV[1]) ~= ARGV[2] then return 0 end
local seq = redis.call('INCR', 'korvish:seq')
local keys = {}
for i = 4, #ARGV do
  redis.call('ZADD', ARGV[i], seq, ARGV[1])
  keys[#keys + 1] = ARGV[i]
end
redis.call('HSET', 'korvish:open:' .. ARGV[1], 'node', ARGV[2], 'free', free, 'keys', table.concat(keys, ' '))
return 1
)lua";

// KEYS[1]: one index. Takes one place of the oldest room listed there: {node, name}, or nil.
inline constexpr const char* kClaimBody = R"lua(
local names = redis.call('ZRANGE', KEYS[1], 0, 31)
for _, name in ipairs(names) do
  local h = 'korvish:open:' .. name
  local free = tonumber(redis.call('HGET', h, 'free') or '0')
  if free > 0 then
    local node = redis.call('HGET', h, 'node')
    free = free - 1
    if free == 0 then unlist(name) else redis.call('HSET', h, 'free', free) end
    return {node, name}
  end
  redis.call('ZREM', KEYS[1], name)
end
return false
)lua";

// ARGV: node, its group's set. Removes what a node that is gone had listed: names, open rooms,
// users, and the keys listed in korvish:nodeheld:<node> whose value starts with "<node> " (what
// the live channels record of the connections they hold).
inline constexpr const char* kSweepBody = R"lua(
local node = ARGV[1]
for _, name in ipairs(redis.call('SMEMBERS', 'korvish:noderooms:' .. node)) do
  if redis.call('GET', 'korvish:room:' .. name) == node then
    redis.call('DEL', 'korvish:room:' .. name)
    unlist(name)
  end
end
redis.call('DEL', 'korvish:noderooms:' .. node)
for _, user in ipairs(redis.call('SMEMBERS', 'korvish:nodeusers:' .. node)) do
  if redis.call('GET', 'korvish:user:' .. user) == node then redis.call('DEL', 'korvish:user:' .. user) end
end
redis.call('DEL', 'korvish:nodeusers:' .. node)
for _, key in ipairs(redis.call('SMEMBERS', 'korvish:nodeheld:' .. node)) do
  local v = redis.call('GET', key)
  if v and string.sub(v, 1, #node + 1) == node .. ' ' then redis.call('DEL', key) end
end
redis.call('DEL', 'korvish:nodeheld:' .. node)
redis.call('SREM', ARGV[2], node)
return 1
)lua";

}  // namespace korvish::cluster
