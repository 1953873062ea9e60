/*
 * Builds the administrative command tree on a CLI11 app and hands back one function that carries
 * out the chosen command. Work happens in two phases that share one heap-held record: parsing
 * fills in the option values, then the matching subcommand's callback stores an action there
 * without touching the store. The caller must therefore register first, parse next and call the
 * returned function last, giving it the store and an output stream. Results and refusals go to
 * that same stream, and the integer returned is 0 for success and 1 otherwise.
 */
#include "server/admin/Admin.h"

#include <memory>
#include <optional>
#include <string>

#include "server/console/Edits.h"
#include "server/util/Time.h"

namespace korvish::admin {

namespace {

// CLI11 keeps references to these members and writes them during the parse, so the record needs an
// address that outlives the registration call. Several commands bind the same member, for instance
// key for both a configuration key and an operator name, which works because one parse selects a
// single command.
struct Args {
    std::string key, value, cityId, title, description, url;
    // Optional, so that an option left out differs from one given an empty or zero value: --fee 0
    // holds 0, while no --fee holds nothing.
    std::optional<std::string> name;
    std::optional<int32_t> fee, prize;
    int32_t id = 0;
    // Empty until a subcommand's callback sets it.
    std::function<int(store::Store&, std::ostream&)> action;
};

// An unknown id is reported on out and gives 1, before any field is read through the empty result.
int ShowUser(store::Store& s, std::ostream& out, int32_t id) {
    auto u = s.GetUser(id);
    if (!u) {
        out << "no user " << id << "\n";
        return 1;
    }
    out << "UserId " << u->userId << "\nAlias " << u->alias << "\nCoins " << u->coins << "\nAvatarId " << u->avatarId
        << "\nMatchCount " << u->matchCount << "\nxp " << u->xp << "\nStatus " << u->status << "\nReferred "
        << (u->introduced ? "yes" : "no") << "\nCreated " << u->date << "\nWins";
    // Each city is written as id:wins on a single line, so 4 wins in city 1 and none in city 2
    // read "Wins 1:4 2:0".
    for (const auto& w : u->cityWins) out << " " << w.cityId << ":" << w.wins;
    out << "\nDesigns";
    for (const auto& d : u->owned) out << " " << d.avatarId;
    out << "\n";
    return 0;
}

}  // namespace

std::function<int(store::Store&, std::ostream&)> Register(CLI::App& admin) {
    auto a = std::make_shared<Args>();
    // Exactly one subcommand must be named; none, or two, fails the parse. The groups below repeat
    // this for their own subcommands.
    admin.require_subcommand(1);

    auto* config = admin.add_subcommand("config", "configuration values served by the configs path");
    config->require_subcommand(1);
    auto* cset = config->add_subcommand("set", "set a value (AppVersion, ServerIP, IntroducedBy, RewardsHours, …)");
    cset->add_option("key", a->key)->required();
    cset->add_option("value", a->value)->required();
    cset->callback([a] {
        // The action captures a raw pointer because it is stored inside the very record it reads.
        // Capturing the shared pointer would make the record own itself and never be freed. The
        // outer callback and the returned function hold the owning copies.
        a->action = [a = a.get()](store::Store& s, std::ostream& out) {
            s.SetConfig(a->key, a->value);
            out << a->key << " = " << a->value << "\n";
            return 0;
        };
    });
    config->add_subcommand("list", "list all values")->callback([a] {
        a->action = [](store::Store& s, std::ostream& out) {
            for (const auto& e : s.Configs()) out << e.id << "\t" << e.key << "\t" << e.value << "\n";
            return 0;
        };
    });

    auto* city = admin.add_subcommand("city", "the cities: names, entry fees and prizes");
    city->require_subcommand(1);
    auto* cityset = city->add_subcommand("set", "change a city's name, fee or prize (or add a city)");
    cityset->add_option("id", a->cityId)->required();
    cityset->add_option("--name", a->name);
    // Checked while parsing, so --fee -5 fails before an action is chosen, and 0 passes.
    cityset->add_option("--fee", a->fee)->check(CLI::NonNegativeNumber);
    cityset->add_option("--prize", a->prize)->check(CLI::NonNegativeNumber);
    cityset->callback([a] {
        a->action = [a = a.get()](store::Store& s, std::ostream& out) {
            store::City c;
            // Widened from 32 to 64 bits for the checked setter; an option that was not given
            // stays empty here too.
            std::optional<int64_t> fee, prize;
            if (a->fee) fee = *a->fee;
            if (a->prize) prize = *a->prize;
            auto r = console::SetCityChecked(s, a->cityId, a->name, fee, prize, c);
            if (!r.ok()) {
                out << r.message << "\n";
                return 1;
            }
            out << c.cityId << "\t" << c.name << "\tfee " << c.entryFee << "\tprize " << c.prize << "\n";
            return 0;
        };
    });
    city->add_subcommand("list", "list the cities")->callback([a] {
        a->action = [](store::Store& s, std::ostream& out) {
            for (const auto& c : s.Cities())
                out << c.cityId << "\t" << c.name << "\tfee " << c.entryFee << "\tprize " << c.prize << "\n";
            return 0;
        };
    });

    auto* campaign = admin.add_subcommand("campaign", "promotions shown in the leaderboard window");
    campaign->require_subcommand(1);
    auto* cadd = campaign->add_subcommand("add", "add a campaign");
    cadd->add_option("--title", a->title)->required();
    cadd->add_option("--description", a->description)->required();
    cadd->add_option("--url", a->url, "address of its picture, e.g. http://HOST:PORT/korvish/pictures/NAME.png")
        ->required();
    cadd->callback([a] {
        a->action = [a = a.get()](store::Store& s, std::ostream& out) {
            // Prints what the store returns for the new campaign, not the 0 passed as the first
            // member.
            out << s.AddCampaign({0, a->title, a->description, a->url}) << "\n";
            return 0;
        };
    });
    auto* crm = campaign->add_subcommand("remove", "remove a campaign by id");
    crm->add_option("id", a->id)->required();
    crm->callback([a] {
        a->action = [a = a.get()](store::Store& s, std::ostream& out) {
            if (!s.RemoveCampaign(a->id)) {
                out << "no campaign " << a->id << "\n";
                return 1;
            }
            out << "removed " << a->id << "\n";
            return 0;
        };
    });
    campaign->add_subcommand("list", "list campaigns")->callback([a] {
        a->action = [](store::Store& s, std::ostream& out) {
            for (const auto& c : s.Campaigns()) out << c.id << "\t" << c.title << "\t" << c.url << "\n";
            return 0;
        };
    });

    auto* user = admin.add_subcommand("user", "show a player");
    user->add_option("id", a->id)->required();
    user->callback([a] { a->action = [a = a.get()](store::Store& s, std::ostream& out) { return ShowUser(s, out, a->id); }; });

    auto* ledger = admin.add_subcommand("ledger", "show every coin movement of a player");
    ledger->add_option("id", a->id)->required();
    ledger->callback([a] {
        a->action = [a = a.get()](store::Store& s, std::ostream& out) {
            // The balance is summed here rather than read from the store, so it depends on the
            // order in which entries arrive: amounts 200, -50 and 30 show 200, 150 and 180. With
            // no entries nothing is printed and the result is still 0.
            int64_t balance = 0;
            for (const auto& e : s.Ledger(a->id)) {
                balance += e.amount;
                out << e.id << "\t" << util::LocalDateTime(e.at) << "\t" << e.reason << "\t" << e.amount << "\t"
                    << balance;
                // These columns appear only when present, so each carries a label to tell a match
                // from a purchase reference.
                if (e.matchId) out << "\tmatch " << *e.matchId;
                if (e.purchaseId) out << "\tref " << *e.purchaseId;
                out << "\n";
            }
            return 0;
        };
    });

    auto* op = admin.add_subcommand("operator", "accounts of the operator console");
    op->require_subcommand(1);
    auto* opadd = op->add_subcommand("add", "add an operator; prints its password once");
    opadd->add_option("name", a->key)->required();
    opadd->callback([a] {
        a->action = [a = a.get()](store::Store& s, std::ostream& out) {
            // Filled in by the call below and printed only when that succeeds; a refusal prints
            // the message instead.
            std::string password;
            auto r = console::AddOperator(s, a->key, password, util::NowSeconds());
            if (!r.ok()) {
                out << r.message << "\n";
                return 1;
            }
            out << "operator " << a->key << "\npassword " << password
                << "\n(shown this once; only a salted hash of it is kept)\n";
            return 0;
        };
    });

    admin.add_subcommand("analytics", "count the analytics events stored, per event name")->callback([a] {
        a->action = [](store::Store& s, std::ostream& out) {
            int64_t total = 0;
            for (const auto& row : s.AnalyticsCounts()) {
                out << row.name << " " << row.count << "\n";
                total += row.count;
            }
            out << "total " << total << "\n";
            return 0;
        };
    });

    admin.add_subcommand("audit", "compare all coins held with the ledger")->callback([a] {
        a->action = [](store::Store& s, std::ostream& out) {
            auto [coins, ledger] = s.CoinTotals();
            out << "coins " << coins << "\nledger " << ledger << "\n" << (coins == ledger ? "balanced" : "MISMATCH") << "\n";
            // The exit value repeats the verdict for scripts: totals of 1480 and 1480 give 0, 1480
            // and 1500 give 1.
            return coins == ledger ? 0 : 1;
        };
    });

    // Holding the shared pointer keeps the record, and the raw pointer inside its action, valid
    // even if the app is destroyed first. With no action chosen it returns 1 and leaves the store
    // alone.
    return [a](store::Store& s, std::ostream& out) { return a->action ? a->action(s, out) : 1; };
}

}  // namespace korvish::admin
