// Loading the language of the run, falling back when its file is missing or broken, and the
// digits of labels that the code writes at run time.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "shell/LanguageManager.h"
#include "tests/shell/TestPaths.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

struct LogLine {
    bool isError;
    std::string text;
};

// A resource folder of its own per test, with only the language files the test writes.
class LanguageManagerLoad : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(resDir / "lang");
    }

    // Replaces the whole file on each call, byte for byte because of binary mode. The unnamed
    // stream closes at the end of the statement, so the text is written out before the next Load
    // reads it.
    void Write(const std::string& lang, const std::string& text) {
        std::ofstream(resDir / "lang" / (lang + ".json"), std::ios::binary) << text;
    }

    // The sink holds the fixture by pointer, so a manager must not outlive its test. Managers made
    // in the same test share one log, so ErrorCount covers them together.
    LanguageManager Manager() {
        return LanguageManager([this](bool isError, const std::string& line) { log.push_back({isError, line}); });
    }

    bool LoggedError(const std::string& part) const {
        for (const LogLine& line : log) {
            if (line.isError && line.text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    int ErrorCount() const {
        int count = 0;
        for (const LogLine& line : log) {
            count += line.isError ? 1 : 0;
        }
        return count;
    }

    // The order matters: resDir is built from folder, and folder, being declared first, is
    // destroyed last.
    korvish::test::TempDir folder{"korvish-lang"};
    fs::path resDir = folder.path();
    std::vector<LogLine> log;
};

const std::string kEnglish = R"({"Start_Main_Shop": "Shop", "Game_WinWindow_Draw": "Draw"})";
const std::string kPersian = R"({"Start_Main_Shop": "فروشگاه", "Game_WinWindow_Draw": "مساوی"})";

} // namespace

TEST_F(LanguageManagerLoad, ReadsTheFileOfTheRequestedLanguage) {
    Write("en", kEnglish);
    Write("fa", kPersian);

    LanguageManager persian = Manager();
    EXPECT_TRUE(persian.Load("fa", resDir));
    EXPECT_TRUE(persian.IsPersian());
    EXPECT_FALSE(persian.IsEnglish());
    EXPECT_EQ(persian.LanguageCode(), "fa");
    EXPECT_EQ(persian.GetLanguageFile().Start_Main_Shop, "فروشگاه");
    EXPECT_EQ(persian.GetLanguageFile().Game_WinWindow_Draw, "مساوی");

    LanguageManager english = Manager();
    EXPECT_TRUE(english.Load("en", resDir));
    EXPECT_TRUE(english.IsEnglish());
    EXPECT_EQ(english.GetLanguageFile().Start_Main_Shop, "Shop");
    EXPECT_EQ(ErrorCount(), 0);
}

// The file has a key that no member matches and lacks Start_Main_Profile. Neither fails the load
// or logs an error; the lacking member reads as an empty string.
TEST_F(LanguageManagerLoad, MissingAndUnknownMembersAreTolerated) {
    Write("en", R"({"Start_Main_Shop": "Shop", "Start_Main_Casino": "never shown"})");
    LanguageManager manager = Manager();
    EXPECT_TRUE(manager.Load("en", resDir));
    EXPECT_EQ(manager.GetLanguageFile().Start_Main_Shop, "Shop");
    EXPECT_EQ(manager.GetLanguageFile().Start_Main_Profile, "");
    EXPECT_EQ(ErrorCount(), 0) << "a missing member is not reported";
}

// A null is treated like the number 7, not like an absent key: the member stays empty, but an
// error naming it is logged. Load still returns true, since the file itself could be read.
TEST_F(LanguageManagerLoad, NonStringMemberIsReportedAndTheRestKept) {
    Write("en", R"({"Start_Main_Shop": "Shop", "Start_Main_Profile": 7, "Start_Main_Settings": null})");
    LanguageManager manager = Manager();
    EXPECT_TRUE(manager.Load("en", resDir));
    EXPECT_EQ(manager.GetLanguageFile().Start_Main_Shop, "Shop");
    EXPECT_EQ(manager.GetLanguageFile().Start_Main_Profile, "");
    EXPECT_EQ(manager.GetLanguageFile().Start_Main_Settings, "");
    EXPECT_TRUE(LoggedError("Start_Main_Profile"));
    EXPECT_TRUE(LoggedError("Start_Main_Settings"));
}

TEST_F(LanguageManagerLoad, BrokenPersianFileFallsBackToEnglishTexts) {
    struct Case {
        const char* name;
        bool writePersian;
        std::string persianText;
        std::string expectedError;
    };
    // The cases fail at different points: no file to open, text cut off after a comma so that
    // parsing fails, and an array that parses but is not an object of named members.
    const Case cases[] = {
        {"missing", false, "", "cannot open language file"},
        {"not JSON", true, R"({"Start_Main_Shop": "فروشگاه",)", "not valid JSON"},
        {"not an object", true, R"(["فروشگاه"])", "not an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so the Persian file of the case before has to go. On a file
        // that is not there, remove just returns false.
        fs::remove(resDir / "lang" / "fa.json");
        Write("en", kEnglish);
        if (c.writePersian) {
            Write("fa", c.persianText);
        }
        // Without this, an error left by an earlier case, such as the one naming English, could
        // satisfy the checks below.
        log.clear();
        LanguageManager manager = Manager();
        // False means that the requested file was not used, even though English texts were loaded
        // in its place.
        EXPECT_FALSE(manager.Load("fa", resDir));
        EXPECT_TRUE(LoggedError(c.expectedError));
        EXPECT_TRUE(LoggedError("English"));
        // The run stays Persian (back end, pictures, digits); only the words come from English.
        EXPECT_TRUE(manager.IsPersian());
        EXPECT_EQ(manager.GetLanguageFile().Start_Main_Shop, "Shop");
    }
}

TEST_F(LanguageManagerLoad, NoReadableFileLeavesEveryTextEmpty) {
    Write("en", "not json at all");
    LanguageManager manager = Manager();
    EXPECT_FALSE(manager.Load("fa", resDir));
    EXPECT_TRUE(LoggedError("fa.json"));
    EXPECT_TRUE(LoggedError("not valid JSON"));
    EXPECT_TRUE(LoggedError("every text stays empty"));
    // The field is a pointer to member, so one loop reaches each listed text, and the name tells
    // which one failed.
    for (const LanguageFileMember& member : LanguageFileMembers()) {
        EXPECT_EQ(manager.GetLanguageFile().*member.field, "") << member.name;
    }
}

TEST_F(LanguageManagerLoad, ReloadingReplacesEarlierTexts) {
    Write("en", kEnglish);
    LanguageManager manager = Manager();
    // ASSERT, because after a failed first load the text would be empty anyway and the last check
    // would prove nothing.
    ASSERT_TRUE(manager.Load("en", resDir));
    fs::remove(resDir / "lang" / "en.json");
    EXPECT_FALSE(manager.Load("en", resDir));
    EXPECT_EQ(manager.GetLanguageFile().Start_Main_Shop, "") << "texts of an earlier load must not linger";
}

// Both files are present and valid, so the false result comes from the code "de" alone. Unlike a
// broken Persian file, an unknown code also switches the manager itself to English.
TEST_F(LanguageManagerLoad, UnknownLanguageIsReportedAndEnglishUsed) {
    Write("en", kEnglish);
    Write("fa", kPersian);
    LanguageManager manager = Manager();
    EXPECT_FALSE(manager.Load("de", resDir));
    EXPECT_TRUE(LoggedError("\"de\""));
    EXPECT_TRUE(manager.IsEnglish());
    EXPECT_EQ(manager.GetLanguageFile().Start_Main_Shop, "Shop");
}

TEST_F(LanguageManagerLoad, PicksLanguageVariants) {
    Write("en", kEnglish);
    Write("fa", kPersian);
    const std::string logoEn = "Logo/logo_en", logoFa = "Logo/logo_fa";
    LanguageManager english = Manager();
    english.Load("en", resDir);
    EXPECT_EQ(english.ByLanguage(logoEn, logoFa), logoEn);
    LanguageManager persian = Manager();
    persian.Load("fa", resDir);
    EXPECT_EQ(persian.ByLanguage(logoEn, logoFa), logoFa);
}

// The files the build copies beside the binaries are the ones the game reads.
TEST(LanguageManagerInstalled, LoadsBothShippedLanguages) {
    const fs::path res = TestBinDir() / "res";
    std::vector<std::string> errors;
    auto sink = [&errors](bool isError, const std::string& line) {
        if (isError) {
            errors.push_back(line);
        }
    };
    LanguageManager english(sink), persian(sink);
    ASSERT_TRUE(english.Load("en", res));
    ASSERT_TRUE(persian.Load("fa", res));
    // The front() call is evaluated only when the expectation fails, that is, when the list has at
    // least one entry.
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (const LanguageFileMember& member : LanguageFileMembers()) {
        EXPECT_NE(english.GetLanguageFile().*member.field, "") << member.name;
        EXPECT_NE(persian.GetLanguageFile().*member.field, "") << member.name;
        // Catches a text left in English in the Persian file. Words that happen to be equal in
        // both languages fail too, so each member needs distinct texts.
        EXPECT_NE(english.GetLanguageFile().*member.field, persian.GetLanguageFile().*member.field) << member.name;
    }
}

TEST(DynamicTextDigits, FollowsTheLanguageOfTheBuild) {
    struct Case {
        const char* text;
        bool isEnglish;
        const char* expected;
    };
    // Only digits change, and only for Persian. In the last case the ASCII 9 and the bytes D9 A5,
    // the UTF-8 form of the Arabic-Indic five, both become Persian digits, while a lone D9 has no
    // second byte and is copied as it is.
    const Case cases[] = {
        {"1234567890", true, "1234567890"},
        {"1234567890", false, "۱۲۳۴۵۶۷۸۹۰"},
        {"#42", false, "#۴۲"},
        {"مهمان #42", true, "مهمان #42"},
        {"مهمان #42", false, "مهمان #۴۲"},
        {"07:05:09", false, "۰۷:۰۵:۰۹"},
        {"57%", false, "۵۷%"},
        {"3/10", false, "۳/۱۰"},
        {"-1", false, "-۱"},
        {"٣٤", false, "۳۴"},           // Arabic-Indic digits take the Persian forms
        {"۱۲", false, "۱۲"},           // already Persian
        {"۱۲", true, "۱۲"},            // the English build leaves what was written
        {"Ali", false, "Ali"},
        {"", false, ""},
        {"\xD9", false, "\xD9"},       // a cut-off sequence passes through
        {"9\xD9\xA5", false, "۹۵"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DynamicTextDigits(c.text, c.isEnglish), c.expected) << c.text << (c.isEnglish ? " (en)" : " (fa)");
    }
}

TEST_F(LanguageManagerLoad, DynamicTextUsesTheLanguageOfTheRun) {
    Write("en", kEnglish);
    Write("fa", kPersian);
    // Two managers side by side show that the choice belongs to each manager and not to a shared
    // setting: the same "120" gives two results.
    LanguageManager english = Manager(), persian = Manager();
    english.Load("en", resDir);
    persian.Load("fa", resDir);
    EXPECT_EQ(english.DynamicText("120"), "120");
    EXPECT_EQ(persian.DynamicText("120"), "۱۲۰");
}
