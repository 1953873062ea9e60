/*
 * Wraps the shared catalogue parser so that bad input raises an exception instead of returning
 * false, and an empty price list counts as bad input.
 */
#include "server/store/Economy.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvish::store {

Catalogue Catalogue::FromJson(const std::string& text) {
    Catalogue c;
    std::string error;
    if (!economy::Catalogue::Parse(text, c, error)) throw std::runtime_error(error);
    if (c.prices().empty()) throw std::runtime_error("the design catalogue has no prices");
    return c;
}

Catalogue Catalogue::FromFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read design catalogue " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    try {
        return FromJson(ss.str());
    } catch (const std::runtime_error& e) {
        // Rethrown with the path in front, since FromJson sees only text.
        throw std::runtime_error("design catalogue " + path + ": " + e.what());
    }
}

}  // namespace korvish::store
