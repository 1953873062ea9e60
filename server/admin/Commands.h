#pragma once
// The admin commands, one row each: where it stands ("config set"), its help, its arguments and
// what it does. Admin.cpp makes the command line from the rows.
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/store/Store.h"

namespace korvish::admin {

enum class ArgKind { Text, Int, Count };  // Count: a whole number from 0

struct Arg {
    const char* name;  // "id" is given in its place, "--fee" by name
    ArgKind kind = ArgKind::Text;
    bool required = true;
    const char* help = "";
};

// The values given to one command, by argument name.
class Values {
public:
    std::map<std::string, std::string> given;
    std::string Text(const std::string& name) const;
    std::optional<std::string> Maybe(const std::string& name) const;
    int32_t Int(const std::string& name) const;
    std::optional<int64_t> MaybeInt(const std::string& name) const;
};

struct Command {
    const char* path;  // the words after `admin`
    const char* help;
    std::vector<Arg> args;
    int (*run)(store::Store& store, const Values& values, std::ostream& out);  // the exit code
};

struct Group {
    const char* name;
    const char* help;
};

// The words that only gather commands ("config", "city" …), with their help.
const std::vector<Group>& AdminGroups();
const std::vector<Command>& AdminCommands();

}  // namespace korvish::admin
