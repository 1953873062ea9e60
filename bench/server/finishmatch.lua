-- Finishes distinct matches 1..KORVISH_MAX_MATCH, each thread taking its own stride, each report
-- saying the house won (the one result against the house that needs no moves). When the numbers
-- run out it asks for match 0, which answers 404. Only 200 answers are settlements: the others
-- are counted by status and printed apart, so a run that outlasts its matches or is refused
-- never shows up as throughput.
local device = os.getenv("KORVISH_DEVICE")
local maxMatch = tonumber(os.getenv("KORVISH_MAX_MATCH"))
local nthreads = tonumber(os.getenv("KORVISH_WRK_THREADS"))
wrk.headers["X-Korvish-Device"] = device

local threads = {}
local counter = 0
function setup(thread)
  thread:set("tid", counter)
  counter = counter + 1
  table.insert(threads, thread)
end

local k = 0
function request()
  local id = tid + 1 + k * nthreads
  k = k + 1
  if id > maxMatch then id = 0 end
  return wrk.format("GET", "/korvish/web/api/finishmatch?MatchId=" .. id .. "&Winner=65")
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
