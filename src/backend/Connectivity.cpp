/*
 * Judges in two ways whether the back end can be reached: NetworkLooksReachable looks only at the
 * address and the local network state, while Ping sends a request and times the connection.
 * ProbeUrl builds a URL from the probe host or, if that is empty, from the base address. The
 * browser build takes the URL apart by hand and asks the page whether it is online; the other
 * build uses libcurl and the interface list.
 */
#include "backend/Connectivity.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#else
#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#endif

#include <cmath>
#include <memory>

#include "backend/BackendLog.h"

namespace backend {

namespace {
bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]";
}

// Splits "host", "host:port" or "[v6]:port".
void SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  // "[::1]:8080" gives host [::1], its brackets kept so that it fits back into a URL, and port
  // 8080.
  host = text;
  port.clear();
  if (!text.empty() && text[0] == '[') {
    auto close = text.find(']');
    if (close != std::string::npos) {
      host = text.substr(0, close + 1);
      if (close + 2 < text.size() && text[close + 1] == ':') port = text.substr(close + 2);
    }
    return;
  }
  auto colon = text.rfind(':');
  // More than one colon means a bare IPv6 address, so ::1 stays whole as the host with no port.
  if (colon != std::string::npos && text.find(':') == colon) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
}

#ifdef __EMSCRIPTEN__
// The browser tells whether it has a network; it shows no interfaces.
bool AnyInterfaceUp() { return EM_ASM_INT({ return navigator.onLine ? 1 : 0; }) != 0; }

// Host and port of "scheme://host[:port]/…" (the port of the scheme when none is given).
void HostAndPortOf(const std::string& url, std::string& host, std::string& port) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return;
  std::string rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  SplitHostPort(rest, host, port);
  if (port.empty()) port = url.compare(0, scheme, "https") == 0 ? "443" : "80";
}
#else
bool AnyInterfaceUp() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Entries without an address and loopback ones say nothing about a network outside.
    if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK)) continue;
    if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING)) up = true;
  }
  freeifaddrs(list);
  return up;
}
#endif
}  // namespace

std::string ProbeUrl(const std::string& probeHost, const std::string& baseAddress) {
  std::string host, port;
  if (!probeHost.empty()) {
    SplitHostPort(probeHost, host, port);
  } else {
#ifdef __EMSCRIPTEN__
    HostAndPortOf(baseAddress, host, port);
#else
    CURLU* u = curl_url();
    char* h = nullptr;
    char* p = nullptr;
    if (curl_url_set(u, CURLUPART_URL, baseAddress.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK) {
      host = h;
      // The flag yields the scheme's own port when the address names none, so an https address is
      // probed on 443 although the result is written as http.
      if (curl_url_get(u, CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK) port = p;
    }
    curl_free(h);
    curl_free(p);
    curl_url_cleanup(u);
#endif
  }
  if (host.empty()) return {};
  return "http://" + host + ":" + (port.empty() ? "80" : port) + "/";
}

bool NetworkLooksReachable(const std::string& probeHost, const std::string& baseAddress) {
  std::string host, port;
  if (!probeHost.empty()) SplitHostPort(probeHost, host, port);
  return IsLoopbackHost(host.empty() ? ProbeUrl(probeHost, baseAddress).substr(7) : host) || AnyInterfaceUp();
}

void Ping(RequestTransport& transport, const std::string& url, WallMicros bound, bool withTimeOut,
          std::function<void(int32_t)> onFinished) {
  std::shared_ptr<HttpTransfer> transfer;
  if (url.empty()) {
    // An already finished transfer lets the step below report this case like other failures.
    transfer = std::make_shared<HttpTransfer>();
    transfer->finished = transfer->transportError = true;  // a probe that cannot run: not connected
  } else {
    HttpRequestOptions options;
    options.connectOnly = true;
    // Microseconds to milliseconds: 2000000 becomes 2000.
    options.timeoutMs = static_cast<long>(bound / 1000);
    transfer = transport.Send(url, options);
  }
  WallMicros start = transport.Now();
  // The step keeps this plain pointer, so the transport must outlive it; the transfer is shared
  // and kept alive by the step.
  RequestTransport* t = &transport;
  transport.Start([t, transfer, start, bound, withTimeOut, onFinished = std::move(onFinished)]() {
    int32_t time = -1;
    // -1 stands for not connected; a connect time of 0.042 s becomes 42.
    if (transfer->finished && !transfer->transportError && transfer->connectSeconds >= 0)
      time = static_cast<int32_t>(std::lround(transfer->connectSeconds * 1000.0));
    LogLine(std::to_string(time));
    if (transfer->finished) {
      if (time == -1) {
        LogLine("Not connected 2nd");
        onFinished(2);
      } else {
        LogLine("connected!");
        onFinished(1);
      }
      return true;
    }
    // Reports 2 (not connected) for a transfer still running at the bound; without withTimeOut
    // only the transfer's own end finishes the wait.
    if (withTimeOut && t->Now() - start >= bound) {
      onFinished(2);
      return true;
    }
    return false;
  });
}

}  // namespace backend
