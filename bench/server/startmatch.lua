-- Creates matches against the house and remembers the largest match number seen.
local device = os.getenv("KORVISH_DEVICE")
local user = os.getenv("KORVISH_USER")
wrk.headers["X-Korvish-Device"] = device
wrk.path = "/korvish/web/api/startmatch?UserId1=" .. user .. "&UserId2=65&CityId=4"

local threads = {}
function setup(thread) table.insert(threads, thread) end

maxId = 0
function response(status, headers, body)
  local id = tonumber(string.match(body, '"MatchId":(%d+)'))
  if id and id > maxId then maxId = id end
end

function done(summary, latency, requests)
  local m = 0
  for _, t in ipairs(threads) do
    local v = t:get("maxId")
    if v and v > m then m = v end
  end
  io.write("MAX_MATCH_ID " .. m .. "\n")
end
