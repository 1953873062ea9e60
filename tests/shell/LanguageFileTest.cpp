// The committed language files against the LanguageFile record: same members, every text
// present, and each file written in its own script and digits.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/LanguageFile.h"
#include "shell/ShownNames.h"
#include "tests/shell/TestPaths.h"

namespace {

std::filesystem::path SourceLangDir() {
    return TestSourceDir() / "assets" / "lang";
}

nlohmann::json ReadJson(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    std::ostringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

std::set<std::string> MemberNames() {
    std::set<std::string> names;
    for (const LanguageFileMember& member : LanguageFileMembers()) {
        names.emplace(member.name);
    }
    return names;
}

// Decodes UTF-8 into code points; the files must be valid UTF-8 for this to succeed.
std::u32string CodePoints(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || i + extra >= text.size()) {
            ADD_FAILURE() << "invalid UTF-8 in \"" << text << "\"";
            return out;
        }
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// The spots the code fills in a text: "{name}" tokens. Returns them in `found` and the text
// without them.
std::string SplitPlaceholders(const std::string& text, std::multiset<std::string>& found) {
    std::string rest;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t open = text.find('{', i);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find('}', open);
        if (close == std::string::npos) {
            rest += text.substr(i);
            break;
        }
        rest += text.substr(i, open - i);
        found.insert(text.substr(open, close - open + 1));
        i = close + 1;
    }
    return rest;
}

class LanguageFileContent : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST(LanguageFileMembers, EachFieldOnceUnderItsOwnName) {
    const auto members = LanguageFileMembers();
    ASSERT_FALSE(members.empty());
    EXPECT_EQ(MemberNames().size(), members.size()) << "a member name appears twice";

    // Writing each member's own name into its field shows that no two entries share a field
    // and that every entry points at the field it names.
    LanguageFile file;
    for (const LanguageFileMember& member : members) {
        file.*member.field = std::string(member.name);
    }
    for (const LanguageFileMember& member : members) {
        EXPECT_EQ(file.*member.field, member.name);
        const std::string* found = FindText(file, member.name);
        ASSERT_NE(found, nullptr) << member.name;
        EXPECT_EQ(found, &(file.*member.field));
    }
    EXPECT_EQ(FindText(file, "Start_Main_NoSuchText"), nullptr);
    EXPECT_EQ(FindText(file, ""), nullptr);
}

TEST_P(LanguageFileContent, HoldsExactlyTheRecordsMembers) {
    const nlohmann::json file = ReadJson(SourceLangDir() / (std::string(GetParam()) + ".json"));
    ASSERT_TRUE(file.is_object());
    std::set<std::string> keys;
    for (const auto& item : file.items()) {
        keys.insert(item.key());
    }
    const std::set<std::string> names = MemberNames();
    for (const std::string& name : names) {
        EXPECT_TRUE(keys.count(name)) << GetParam() << ".json lacks " << name;
    }
    for (const std::string& key : keys) {
        EXPECT_TRUE(names.count(key)) << GetParam() << ".json has " << key << ", which no screen reads";
    }
}

TEST_P(LanguageFileContent, EveryTextIsANonBlankString) {
    const nlohmann::json file = ReadJson(SourceLangDir() / (std::string(GetParam()) + ".json"));
    for (const auto& item : file.items()) {
        ASSERT_TRUE(item.value().is_string()) << item.key();
        const std::string text = item.value().get<std::string>();
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        ASSERT_NE(first, std::string::npos) << GetParam() << ": " << item.key() << " is blank";
        EXPECT_EQ(first, 0u) << item.key() << " starts with white space";
        EXPECT_EQ(text.find_last_not_of(" \t\r\n"), text.size() - 1) << item.key() << " ends with white space";
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, LanguageFileContent, ::testing::Values("en", "fa"));

TEST(LanguageFileScripts, EnglishUsesNoArabicScript) {
    const nlohmann::json en = ReadJson(SourceLangDir() / "en.json");
    for (const auto& item : en.items()) {
        for (char32_t cp : CodePoints(item.value().get<std::string>())) {
            EXPECT_FALSE(cp >= 0x0600 && cp <= 0x06FF) << item.key() << " holds U+" << std::hex << unsigned(cp);
        }
    }
}

TEST(LanguageFileScripts, PersianUsesPersianLettersAndDigits) {
    const nlohmann::json fa = ReadJson(SourceLangDir() / "fa.json");
    for (const auto& item : fa.items()) {
        bool hasPersianLetter = false;
        // Placeholders that the code fills are named in Latin letters in both languages.
        std::multiset<std::string> placeholders;
        const std::string text = SplitPlaceholders(item.value().get<std::string>(), placeholders);
        for (char32_t cp : CodePoints(text)) {
            // Fixed numbers are written in Persian digits; Arabic yeh and kaf are the usual
            // slips of an Arabic keyboard layout and render wrongly in Persian text.
            EXPECT_FALSE(cp >= U'0' && cp <= U'9') << item.key() << " has a Latin digit";
            EXPECT_FALSE(cp >= 0x0660 && cp <= 0x0669) << item.key() << " has an Arabic-Indic digit";
            EXPECT_NE(cp, char32_t(0x064A)) << item.key() << " has an Arabic yeh (use U+06CC)";
            EXPECT_NE(cp, char32_t(0x0643)) << item.key() << " has an Arabic kaf (use U+06A9)";
            EXPECT_FALSE((cp >= U'A' && cp <= U'Z') || (cp >= U'a' && cp <= U'z')) << item.key() << " has a Latin letter";
            hasPersianLetter = hasPersianLetter || (cp >= 0x0621 && cp <= 0x06D3);
        }
        EXPECT_TRUE(hasPersianLetter) << item.key() << " has no Persian word";
    }
}

TEST(LanguageFileScripts, PlaceholdersMatchAcrossLanguages) {
    const nlohmann::json en = ReadJson(SourceLangDir() / "en.json");
    const nlohmann::json fa = ReadJson(SourceLangDir() / "fa.json");
    for (const auto& item : en.items()) {
        ASSERT_TRUE(fa.contains(item.key())) << item.key();
        std::multiset<std::string> english, persian;
        SplitPlaceholders(item.value().get<std::string>(), english);
        SplitPlaceholders(fa[item.key()].get<std::string>(), persian);
        EXPECT_EQ(english, persian) << item.key();
    }
}

// The fixed names the game stores are shown through each language's file; the stored values
// themselves never change, and a player's own name is shown as written.
TEST_P(LanguageFileContent, FixedNamesAreShownInTheLanguage) {
    const nlohmann::json file = ReadJson(SourceLangDir() / (std::string(GetParam()) + ".json"));
    LanguageFile texts;
    std::vector<std::string> errors;
    ASSERT_TRUE(ReadLanguageFile(file.dump(), texts, errors));
    const bool english = std::string(GetParam()) == "en";
    EXPECT_EQ(shell::ShownName("مهمان", texts), english ? "Guest" : "مهمان");
    EXPECT_EQ(shell::ShownName("میهمان۲", texts), english ? "Guest 2" : "میهمان۲");
    EXPECT_EQ(shell::ShownName("AI", texts), english ? "Computer" : "رایانه");
    EXPECT_EQ(shell::ShownName("Mina", texts), "Mina");
    EXPECT_EQ(shell::ShownName("AI ", texts), "AI ");
    EXPECT_EQ(shell::ShownName("", texts), "");
}
