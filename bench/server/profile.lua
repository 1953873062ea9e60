-- GET profile for one player with its device credential.
local device = os.getenv("KORVISH_DEVICE")
local user = os.getenv("KORVISH_USER")
wrk.headers["X-Korvish-Device"] = device
wrk.path = "/korvish/web/api/profile?UserId=" .. user
