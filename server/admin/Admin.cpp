/*
 * Builds the admin command line from the table of commands and returns an action that runs the one
 * picked. Register places each row in a tree of CLI11 subcommands and ties its arguments to one
 * shared Chosen, which parsing fills and the action reads. The order is therefore register, parse,
 * run: before a parse the action finds no command and returns 1.
 */
#include "server/admin/Admin.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "server/admin/Commands.h"

namespace korvish::admin {

namespace {

// What the parse chose: the command and the values given to it.
struct Chosen {
    const Command* command = nullptr;
    Values values;
};

// The subcommand at `path` ("config set"), made with the groups it stands in.
CLI::App* Place(CLI::App& admin, const std::string& path, const char* help) {
    CLI::App* at = &admin;
    std::istringstream words(path);
    std::string word;
    std::vector<std::string> all;
    while (words >> word) all.push_back(word);
    for (size_t i = 0; i < all.size(); ++i) {
        CLI::App* next = nullptr;
        // The filter that accepts everything makes CLI11 list every registered subcommand. Without
        // it only parsed ones come back, so "config list" would not find the "config" made for
        // "config set".
        for (auto* sub : at->get_subcommands([](CLI::App*) { return true; }))
            if (sub->get_name() == all[i]) next = sub;
        if (!next) {
            bool last = i + 1 == all.size();
            std::string groupHelp;
            if (!last)
                for (const auto& g : AdminGroups())
                    if (all[i] == g.name) groupHelp = g.help;
            next = at->add_subcommand(all[i], last ? help : groupHelp);
            if (!last) next->require_subcommand(1);
        }
        at = next;
    }
    return at;
}

void AddArg(CLI::App& app, const Arg& arg, Chosen& chosen) {
    std::string name = arg.name;
    // The callback holds Chosen by reference; the shared pointer in the command callbacks and in
    // the returned action keeps it alive.
    auto* option = app.add_option_function<std::string>(
        name, [&chosen, name](const std::string& text) { chosen.values.given[name] = text; }, arg.help);
    if (arg.required) option->required();
    // The bounds are 64 bits wide so that 2147483648 is compared and refused.
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (arg.kind != ArgKind::Text) option->type_name("INT");
    if (arg.kind == ArgKind::Int) option->check(CLI::Range(int64_t{std::numeric_limits<int32_t>::min()}, kMax));
    if (arg.kind == ArgKind::Count) option->check(CLI::Range(int64_t{0}, kMax));
}

}  // namespace

std::function<int(store::Store&, std::ostream&)> Register(CLI::App& admin) {
    auto chosen = std::make_shared<Chosen>();
    admin.require_subcommand(1);
    for (const auto& command : AdminCommands()) {
        CLI::App* app = Place(admin, command.path, command.help);
        for (const auto& arg : command.args) AddArg(*app, arg, *chosen);
        app->callback([chosen, c = &command] { chosen->command = c; });
    }
    return [chosen](store::Store& s, std::ostream& out) {
        return chosen->command ? chosen->command->run(s, chosen->values, out) : 1;
    };
}

}  // namespace korvish::admin
