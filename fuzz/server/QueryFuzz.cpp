// Arbitrary bytes as a query string: parsing must never crash, and whatever it accepts must
// decode to keys and values that round-trip through percent-encoding.
#include "FuzzBuild.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/http/Query.h"
#include "server/http/Text.h"

namespace {
std::string Encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out.push_back('%');
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto q = korvish::http::Query::Parse(text);
    if (!q) return 0;
    std::string rebuilt;
    for (const auto& [k, v] : q->Items()) {
        if (k.empty() || q->Find(k) != &v) std::abort();  // keys are unique and non-empty
        if (!rebuilt.empty()) rebuilt += '&';
        rebuilt += Encode(k) + "=" + Encode(v);
        (void)korvish::http::ParseInt32(v);
        if (korvish::http::IsValidUtf8(v)) (void)korvish::http::CodePointCount(v);
        (void)korvish::http::HasControlOrBidi(v);
    }
    auto again = korvish::http::Query::Parse(rebuilt);
    if (!again || again->Items() != q->Items()) std::abort();
    return 0;
}
