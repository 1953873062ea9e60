#pragma once
// The server's command-line options, one row each: name, type, bounds, help and the settings of
// ServerConfig it fills. Parsing and `--help` are made from the rows; the default shown is the
// value a fresh ServerConfig holds. A new option is a new row in Options.cpp.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

#include "server/options/ServerConfig.h"

namespace korvish::options {

enum class Kind { Flag, Integer, Real, Text, Choice };

struct Option {
    std::string name;                  // "--idle-seconds"
    Kind kind = Kind::Text;
    std::string help;
    double low = 0, high = 0;          // Integer and Real: the inclusive bounds
    std::vector<std::string> choices;  // Choice: the words it takes
    std::vector<std::string> fills;    // the settings it writes, as named in ServerConfig
    bool repeatable = false;           // may be given several times, each value added
    // The option's value in `config` as it is written on the command line; empty: none to show.
    std::function<std::string(const ServerConfig&)> show;
    // Writes the value given on the command line (nothing for a flag) into `config`; returns why
    // it is refused, or an empty text once written.
    std::function<std::string(ServerConfig&, const std::string&)> set;
};

// Every option of `korvish-server`, in the order --help lists them.
const std::vector<Option>& ServerOptions();

// Adds `rows` to `app`: each fills `config` as it is parsed; a refused value is a
// CLI::ValidationError naming the option. The defaults shown in --help are `config`'s values at this call.
void AddOptions(CLI::App& app, ServerConfig& config, const std::vector<Option>& rows);

}  // namespace korvish::options
