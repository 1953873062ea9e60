-- Finishes distinct matches, those listed in KORVISH_MATCHES (lines "MATCH_ID DEVICE", made by
-- server_house_fill: the house won each in its room's record), each thread taking its own stride,
-- each report made by the match's player and saying the house won. When the matches run out it
-- asks for match 0, which answers 404. Only 200 answers are settlements: the others are counted
-- by status and printed apart, so a run that outlasts its matches or is refused never shows up as
-- throughput.
local nthreads = tonumber(os.getenv("KORVISH_WRK_THREADS"))
local matches = {}
for line in io.lines(os.getenv("KORVISH_MATCHES")) do
  local id, device = string.match(line, "^(%d+) (%x+)$")
  if id then table.insert(matches, {id, device}) end
end

local threads = {}
local counter = 0
function setup(thread)
  thread:set("tid", counter)
  counter = counter + 1
  table.insert(threads, thread)
end

-- wrk asks a thread for one request before the run to check it, and sends that one never: each
-- thread's first is therefore match 0 (a 404 among the refusals where it is sent), so no match
-- of the list goes unasked.
local first = true
local k = 0
function request()
  if first then
    first = false
    return wrk.format("GET", "/korvish/web/api/finishmatch?MatchId=0&Winner=65", {["X-Korvish-Device"] = matches[1][2]})
  end
  local i = tid + 1 + k * nthreads
  k = k + 1
  local m = matches[i] or {"0", matches[1][2]}
  return wrk.format("GET", "/korvish/web/api/finishmatch?MatchId=" .. m[1] .. "&Winner=65",
                    {["X-Korvish-Device"] = m[2]})
end

settled = 0
refused = 0
statuses = ""
local seen = {}
function response(status, headers, body)
  if status == 200 then
    settled = settled + 1
  else
    refused = refused + 1
    seen[status] = (seen[status] or 0) + 1
    local parts = {}
    for s, n in pairs(seen) do table.insert(parts, s .. ":" .. n) end
    statuses = table.concat(parts, " ")
  end
end

function done(summary, latency, requests)
  local ok, bad, by = 0, 0, {}
  for _, t in ipairs(threads) do
    ok = ok + (t:get("settled") or 0)
    bad = bad + (t:get("refused") or 0)
    for s, n in string.gmatch(t:get("statuses") or "", "(%d+):(%d+)") do
      by[s] = (by[s] or 0) + tonumber(n)
    end
  end
  local parts = {}
  for s, n in pairs(by) do table.insert(parts, s .. " x" .. n) end
  table.sort(parts)
  local seconds = summary.duration / 1e6
  io.write(string.format("SETTLED %d %.1f\n", ok, ok / seconds))
  io.write(string.format("REFUSED %d %s\n", bad, table.concat(parts, ", ")))
end
