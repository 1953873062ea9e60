/*
 * Runs HTTP GETs side by side on one libcurl multi handle. Get sets up an easy handle and files it
 * in a map, Poll lets curl move the transfers on, and Drain passes the completed ones to Finish,
 * which copies the outcome into the shared HttpTransfer and frees the curl objects. The caller
 * watches the transfer's `finished` flag, so results appear during Poll unless the request could
 * not be started.
 */
#include "backend/HttpClient.h"
// The desktop's; the browser build's HTTP is HttpClientBrowser.cpp.
#ifndef __EMSCRIPTEN__

#include <curl/curl.h>

#include <map>

namespace backend {

struct HttpClient::Impl {
  // What curl points at during a transfer: the header list, the error buffer and the HttpTransfer
  // that receives the body. Entries live on the heap behind unique_ptr, so these addresses stay
  // put, and the shared pointer keeps the transfer alive even if the caller lets go of it.
  struct Active {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::shared_ptr<HttpTransfer> transfer;
    char errorBuffer[CURL_ERROR_SIZE] = {};
  };
  CURLM* multi = nullptr;
  std::map<CURL*, std::unique_ptr<Active>> active;

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    t->body.append(data, size * count);
    // curl aborts a transfer when the callback reports fewer bytes than it was given, so the full
    // size is returned.
    return size * count;
  }

  void Finish(CURL* easy, CURLcode result) {
    auto it = active.find(easy);
    if (it == active.end()) return;
    Active& a = *it->second;
    HttpTransfer& t = *a.transfer;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &t.status);
    if (result != CURLE_OK) {
      t.transportError = true;
      // The buffer holds curl's detailed message when there is one; otherwise the general text for
      // the result code is used.
      t.error = a.errorBuffer[0] ? a.errorBuffer : curl_easy_strerror(result);
      if (result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CACERT_BADFILE) {
        t.certificateRefused = true;
        t.error = "the server's certificate could not be verified: " + t.error;
      }
    } else {
      double connect = -1;
      if (curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME, &connect) == CURLE_OK) t.connectSeconds = connect;
    }
    t.finished = true;
    // The handle leaves the multi handle before it is cleaned up, and the header list is freed
    // after that, since curl does not copy it. The map entry goes last because `a` and the error
    // buffer live in it.
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(a.headers);
    active.erase(it);
  }

  void Drain() {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE) Finish(msg->easy_handle, msg->data.result);
    }
  }
};

namespace {
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};
}  // namespace

HttpClient::HttpClient() : impl(std::make_unique<Impl>()) {
  // A function-local static sets up libcurl once, when the first client is made, and cleans it up
  // at program exit.
  static CurlGlobal global;
  impl->multi = curl_multi_init();
}

HttpClient::~HttpClient() {
  for (auto& [easy, a] : impl->active) {
    curl_multi_remove_handle(impl->multi, easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(a->headers);
  }
  curl_multi_cleanup(impl->multi);
}

std::shared_ptr<HttpTransfer> HttpClient::Get(const std::string& url, const HttpRequestOptions& options) {
  auto transfer = std::make_shared<HttpTransfer>();
  auto a = std::make_unique<Impl::Active>();
  a->transfer = transfer;
  a->easy = curl_easy_init();
  if (!a->easy) {
    transfer->finished = transfer->transportError = true;
    transfer->error = "cannot create a transfer";
    return transfer;
  }
  CURL* e = a->easy;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, a->errorBuffer);
  // Only the back end's own schemes; a redirect elsewhere is not followed.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // An https peer must prove who it is; there is no setting that turns this off.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // CAINFO names the file beside the system's certificate folder (CAPATH), which stays searched.
  if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
  if (options.connectOnly) {
    curl_easy_setopt(e, CURLOPT_CONNECT_ONLY, 1L);
    // A probe limits the connect phase, while an ordinary request below limits the transfer from
    // start to end.
    if (options.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options.timeoutMs);
  } else {
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, transfer.get());
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    if (options.timeoutMs > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, options.timeoutMs);
  }
  for (const auto& h : options.headers) a->headers = curl_slist_append(a->headers, h.c_str());
  if (a->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, a->headers);
  if (curl_multi_add_handle(impl->multi, e) != CURLM_OK) {
    curl_easy_cleanup(e);
    curl_slist_free_all(a->headers);
    transfer->finished = transfer->transportError = true;
    transfer->error = "cannot start the transfer";
    return transfer;
  }
  // Ownership passes to the map only once curl has accepted the handle; the failure branch above
  // still owns everything it frees.
  impl->active.emplace(e, std::move(a));
  return transfer;
}

void HttpClient::Poll() {
  if (impl->active.empty()) return;
  // A reply that is already in the socket buffer is read to its end in this frame rather than
  // over several frames: a few rounds while sockets still report data.
  for (int round = 0; round < 4 && !impl->active.empty(); ++round) {
    int running = 0;
    curl_multi_perform(impl->multi, &running);
    impl->Drain();
    if (impl->active.empty()) break;
    int ready = 0;
    // With a wait of 0 this just asks whether any socket is ready, and if none is, the loop ends
    // until the next frame.
    curl_multi_poll(impl->multi, nullptr, 0, 0, &ready);
    if (ready == 0) break;
  }
}

void HttpClient::WaitForActivity(int ms) {
  if (impl->active.empty()) return;
  int ready = 0;
  curl_multi_poll(impl->multi, nullptr, 0, ms, &ready);
}

bool HttpClient::HasInFlight() const { return !impl->active.empty(); }

}  // namespace backend
#endif
