/*
 * Loads the texts of the run's language, with English as the fallback, and converts digits for
 * labels written at run time. Load settles the language first, then has LoadFile read and parse
 * into a scratch record that replaces the current texts only on success. Problems go to the log
 * sink or the standard streams and are never thrown from here.
 */
#include "shell/LanguageManager.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

// The inner `log` is the parameter, so the sink moves into the member of the same name.
LanguageManager::LanguageManager(LogSink log) : log(std::move(log)) {}

std::filesystem::path LanguageManager::LanguageFilePath(const std::filesystem::path& resourceDir,
                                                        std::string_view lang) {
    return resourceDir / "lang" / (std::string(lang) + ".json");
}

bool LanguageManager::Load(std::string_view lang, const std::filesystem::path& resourceDir) {
    if (lang == "en" || lang == "fa") {
        // Set before any file is read, because LanguageCode() builds the path from it.
        isEnglish = lang == "en";
    } else {
        LogError("unknown language \"" + std::string(lang) + "\", using English");
        isEnglish = true;
    }

    LanguageFile loaded;
    if (LoadFile(LanguageFilePath(resourceDir, LanguageCode()), loaded)) {
        languageFile = std::move(loaded);
        // False for an unknown language such as "de", even though the English file did load.
        return lang == LanguageCode();
    }
    if (!isEnglish) {
        LogError("showing the English texts instead of the Persian ones");
        if (LoadFile(LanguageFilePath(resourceDir, "en"), loaded)) {
            languageFile = std::move(loaded);
            return false;
        }
    }
    LogError("no language file could be read; every text stays empty");
    // Clears the texts of an earlier Load too, so old words can't outlive a failed one.
    languageFile = LanguageFile{};
    return false;
}

bool LanguageManager::LoadFile(const std::filesystem::path& path, LanguageFile& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        LogError("cannot open language file " + path.string());
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        LogError("cannot read language file " + path.string());
        return false;
    }
    std::vector<std::string> problems;
    const bool usable = ReadLanguageFile(text.str(), out, problems);
    // A usable file can have problems too, such as a member that is not a string, so they are
    // logged either way.
    for (const std::string& problem : problems) {
        LogError(problem + " (" + path.string() + ")");
    }
    if (usable) {
        Log("loaded language file " + path.string());
    }
    return usable;
}

std::string LanguageManager::DynamicText(std::string_view text) const {
    return DynamicTextDigits(text, isEnglish);
}

void LanguageManager::Log(const std::string& line) const {
    if (log) {
        log(false, line);
    } else {
        std::cout << line << '\n';
    }
}

void LanguageManager::LogError(const std::string& line) const {
    if (log) {
        log(true, line);
    } else {
        std::cerr << line << '\n';
    }
}

std::string DynamicTextDigits(std::string_view text, bool isEnglish) {
    if (isEnglish) {
        return std::string(text);
    }
    // Persian digits are U+06F0..U+06F9, in UTF-8 0xDB 0xB0..0xB9; Arabic-Indic digits
    // U+0660..U+0669 are 0xD9 0xA0..0xA9.
    std::string out;
    // Output is at most twice the input: a one-byte digit becomes two bytes, and a two-byte digit
    // stays two.
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= '0' && c <= '9') {
            out += static_cast<char>(0xDB);
            // '7' gives 0xB0 + 7 = 0xB7, so the pair is 0xDB 0xB7.
            out += static_cast<char>(0xB0 + (c - '0'));
            continue;
        }
        // 0xD9 also leads Arabic letters, so the second byte decides; a lone 0xD9 at the end is
        // copied as it is.
        if (c == 0xD9 && i + 1 < text.size()) {
            const unsigned char next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0xA0 && next <= 0xA9) {
                out += static_cast<char>(0xDB);
                out += static_cast<char>(0xB0 + (next - 0xA0));
                ++i;
                continue;
            }
        }
        out += static_cast<char>(c);
    }
    return out;
}
