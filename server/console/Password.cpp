/*
 * Makes and checks operator passwords, and supplies random hex text that the session table uses
 * for its tokens. HashPassword draws a salt, runs Derive and writes algorithm, iterations, salt
 * and key into one string. VerifyPassword takes that string apart, repeats Derive with the same
 * salt and iterations and compares the keys. Failures of the crypto library throw, while a
 * malformed stored string just fails the check.
 */
#include "server/console/Password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <vector>

namespace korvish::console {

namespace {

std::string Hex(const unsigned char* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

bool Unhex(const std::string& s, std::vector<unsigned char>& out) {
    if (s.size() % 2) return false;
    // Upper-case digits give -1, since Hex writes lower case.
    auto nib = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = nib(s[i]), lo = nib(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

std::vector<unsigned char> Derive(const std::string& password, const std::vector<unsigned char>& salt, int iterations) {
    std::vector<unsigned char> key(32);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(key.size()), key.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

}  // namespace

// Needs bytes >= 0. The text is twice that long: RandomHex(32) returns 64 characters.
std::string RandomHex(int bytes) {
    std::vector<unsigned char> b(static_cast<size_t>(bytes));
    if (RAND_bytes(b.data(), bytes) != 1) throw std::runtime_error("no random bytes");
    return Hex(b.data(), b.size());
}

std::string NewPassword() {
    static const char* alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 56 letters
    std::string out;
    // Counts accepted characters, not draws: a byte of 224 or more is dropped and another drawn.
    while (out.size() < 20) {
        unsigned char c;
        if (RAND_bytes(&c, 1) != 1) throw std::runtime_error("no random bytes");
        if (c < 224) out += alphabet[c % 56];  // 224 = 4 * 56: no bias
    }
    return out;
}

std::string HashPassword(const std::string& password, int iterations) {
    // A fresh salt per call, so hashing one password twice gives two different strings.
    std::vector<unsigned char> salt(16);
    if (RAND_bytes(salt.data(), 16) != 1) throw std::runtime_error("no random bytes");
    auto key = Derive(password, salt, iterations);
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + Hex(salt.data(), salt.size()) + "$" +
           Hex(key.data(), key.size());
}

bool VerifyPassword(const std::string& password, const std::string& stored) {
    const std::string prefix = "pbkdf2-sha256$";
    if (stored.compare(0, prefix.size(), prefix) != 0) return false;
    // For "pbkdf2-sha256$600000$" and a 16-byte salt, a is 14, b is 20 and c is 53.
    size_t a = prefix.size(), b = stored.find('$', a), c = b == std::string::npos ? b : stored.find('$', b + 1);
    if (c == std::string::npos) return false;
    int iterations = 0;
    try {
        iterations = std::stoi(stored.substr(a, b - a));
    } catch (...) {
        return false;
    }
    std::vector<unsigned char> salt, want;
    // The comparison below reads 32 bytes of want, so another length must be refused here.
    if (iterations < 1 || !Unhex(stored.substr(b + 1, c - b - 1), salt) || !Unhex(stored.substr(c + 1), want) ||
        want.size() != 32)
        return false;
    // Uses the stored iteration count, so changing the default leaves existing hashes valid.
    auto got = Derive(password, salt, iterations);
    return CRYPTO_memcmp(got.data(), want.data(), 32) == 0;
}

}  // namespace korvish::console
