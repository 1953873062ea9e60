-- Finishes distinct matches 1..KORVISH_MAX_MATCH, each thread taking its own stride. When the
-- numbers run out it asks for match 0, which answers 404 and shows up as non-2xx in the summary,
-- so a run that outlasts its matches is visible instead of counting repeats as settlements.
local device = os.getenv("KORVISH_DEVICE")
local user = os.getenv("KORVISH_USER")
local maxMatch = tonumber(os.getenv("KORVISH_MAX_MATCH"))
local nthreads = tonumber(os.getenv("KORVISH_WRK_THREADS"))
wrk.headers["X-Korvish-Device"] = device

local counter = 0
function setup(thread)
  thread:set("tid", counter)
  counter = counter + 1
end

local k = 0
function request()
  local id = tid + 1 + k * nthreads
  k = k + 1
  if id > maxMatch then id = 0 end
  return wrk.format("GET", "/korvish/web/api/finishmatch?MatchId=" .. id .. "&Winner=" .. user)
end
