/*
 * Makes random hex strings and compares secrets, both through OpenSSL.
 */
#include "server/util/Secret.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <vector>

namespace korvish::util {

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    // Zero bytes skips the generator and gives an empty string.
    if (bytes && RAND_bytes(raw.data(), static_cast<int>(bytes)) != 1) throw std::runtime_error("no random bytes");
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes * 2);
    for (unsigned char b : raw) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool SameSecret(const std::string& a, const std::string& expected) {
    // The sizes must match first, as CRYPTO_memcmp reads the same number of bytes from both sides.
    return !expected.empty() && a.size() == expected.size() &&
           CRYPTO_memcmp(a.data(), expected.data(), expected.size()) == 0;
}

}  // namespace korvish::util
