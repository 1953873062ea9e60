#pragma once
// The connectivity probe: whether the device looks connected at all, and the ping, a TCP connect
// to the probe host whose time to connect is its reply time.
#include <cstdint>
#include <functional>
#include <string>

#include "backend/RequestTransport.h"

namespace backend {

// "http://host:port/" of the probe: the configured probe host ("host", "host:port" or
// "[v6]:port"), else the back end's own host and port; empty when neither names a host.
std::string ProbeUrl(const std::string& probeHost, const std::string& baseAddress);

// The device's own view of reachability: a loopback probe host needs no network, anything else
// needs an interface other than loopback that is up and running.
bool NetworkLooksReachable(const std::string& probeHost, const std::string& baseAddress);

// Connects to `url` and calls `onFinished` with 1 (connected) or 2 (not connected). The connect
// gives up by itself within `bound`; with `withTimeOut` the answer 2 also comes once `bound` has
// passed on the transport's wall clock.
void Ping(RequestTransport& transport, const std::string& url, WallMicros bound, bool withTimeOut,
          std::function<void(int32_t)> onFinished);

}  // namespace backend
