// The browser build's HTTP: the page's fetch through emscripten's fetch API. The browser finishes
// a request between frames; its result is held and handed over in the next Poll(), so a transfer
// finishes only there, as with the desktop's libcurl. Same origin as the page: no CORS.
#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>
#include <map>

#include "backend/HttpClient.h"

namespace backend {

struct HttpClient::Impl {
  struct Active {
    std::shared_ptr<HttpTransfer> transfer;
    std::vector<std::string> headerText;  // kept alive for the request's header pointers
    std::vector<const char*> headers;
    double startMs = 0;
    bool connectOnly = false;
    bool done = false;
    unsigned short status = 0;
    std::string body;
  };
  std::map<emscripten_fetch_t*, std::unique_ptr<Active>> active;

  static void OnDone(emscripten_fetch_t* fetch) {
    auto* self = static_cast<Impl*>(fetch->userData);
    auto it = self->active.find(fetch);
    if (it == self->active.end()) return;
    Active& a = *it->second;
    a.done = true;
    a.status = fetch->status;
    if (fetch->data && fetch->numBytes > 0) a.body.assign(fetch->data, static_cast<size_t>(fetch->numBytes));
  }

  void Poll() {
    for (auto it = active.begin(); it != active.end();) {
      Active& a = *it->second;
      if (!a.done) {
        ++it;
        continue;
      }
      HttpTransfer& t = *a.transfer;
      t.status = a.status;
      t.body = std::move(a.body);
      // Status 0 is the browser's word for "no answer" (refused, timed out, blocked).
      if (a.status == 0) {
        t.transportError = true;
        t.error = "the request got no answer";
      } else if (a.connectOnly) {
        t.connectSeconds = (emscripten_get_now() - a.startMs) / 1000.0;
      }
      t.finished = true;
      emscripten_fetch_close(it->first);
      it = active.erase(it);
    }
  }
};

HttpClient::HttpClient() : impl(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() {
  for (auto& [fetch, a] : impl->active) emscripten_fetch_close(fetch);
}

std::shared_ptr<HttpTransfer> HttpClient::Get(const std::string& url, const HttpRequestOptions& options) {
  auto transfer = std::make_shared<HttpTransfer>();
  auto a = std::make_unique<Impl::Active>();
  a->transfer = transfer;
  a->connectOnly = options.connectOnly;
  a->startMs = emscripten_get_now();
  for (const auto& h : options.headers) {
    auto colon = h.find(':');
    if (colon == std::string::npos) continue;
    std::string value = h.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    a->headerText.push_back(h.substr(0, colon));
    a->headerText.push_back(value);
  }
  for (const auto& s : a->headerText) a->headers.push_back(s.c_str());
  a->headers.push_back(nullptr);

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.requestHeaders = a->headers.data();
  attr.timeoutMSecs = options.timeoutMs > 0 ? static_cast<unsigned long>(options.timeoutMs) : 0;
  attr.userData = impl.get();
  attr.onsuccess = Impl::OnDone;
  attr.onerror = Impl::OnDone;  // an HTTP error status still delivers its body
  emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
  if (!fetch) {
    transfer->finished = transfer->transportError = true;
    transfer->error = "the browser refused the request";
    return transfer;
  }
  // Callbacks come from the browser's event loop, after this returns: the entry is there first.
  impl->active[fetch] = std::move(a);
  return transfer;
}

void HttpClient::Poll() { impl->Poll(); }
// The browser delivers replies between frames; there is nothing to wait on inside one.
void HttpClient::WaitForActivity(int) {}
bool HttpClient::HasInFlight() const { return !impl->active.empty(); }

}  // namespace backend
#endif
