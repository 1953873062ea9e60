#pragma once

// The game's language for the run and its texts. One build shows one language, chosen by the
// build setting "language" ("en" or "fa") and never changed while the game runs. This class holds
// no engine objects: the run-long component wraps it, loads it when it first runs and hands its
// file to the screens' fillers.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "shell/LanguageFile.h"

class LanguageManager {
public:
    // Receives each log line; `isError` marks error lines. The component routes these to the
    // platform's debug log; without a sink, ordinary lines go to stdout and errors to stderr.
    using LogSink = std::function<void(bool isError, const std::string& line)>;

    explicit LanguageManager(LogSink log = {});

    // Loads the texts of `lang` ("en" or "fa") from `resourceDir`/lang/<lang>.json and makes `lang`
    // the language of the run. When that file cannot be read or is not a JSON object, the error is
    // logged and the English file is loaded in its place, so the game still shows words; when the
    // English file fails too, every text stays empty (labels show nothing) and the game runs on.
    // The language of the run stays `lang` in either case: it also picks the back end and the
    // pictures, which a broken text file must not change. An unknown `lang` is logged and treated
    // as "en". Returns true only when the file of the requested language itself was loaded.
    bool Load(std::string_view lang, const std::filesystem::path& resourceDir);

    const LanguageFile& GetLanguageFile() const { return languageFile; }
    bool IsEnglish() const { return isEnglish; }
    bool IsPersian() const { return !isEnglish; }
    // "en" or "fa": the language of the run.
    std::string_view LanguageCode() const { return isEnglish ? "en" : "fa"; }

    // The English or the Persian one of a pair of language variants (the logo, the marble
    // tutorial picture), by the language of the run.
    template <class T>
    const T& ByLanguage(const T& english, const T& persian) const {
        return isEnglish ? english : persian;
    }

    // The text as a label that the code writes at run time shows it, by the language of the run.
    std::string DynamicText(std::string_view text) const;

    // resourceDir/lang/<lang>.json
    static std::filesystem::path LanguageFilePath(const std::filesystem::path& resourceDir, std::string_view lang);

private:
    bool LoadFile(const std::filesystem::path& path, LanguageFile& out);
    void Log(const std::string& line) const;
    void LogError(const std::string& line) const;

    LogSink log;
    bool isEnglish = true;
    LanguageFile languageFile;
};

// The digits of a label whose content the code writes at run time (numbers, names, timers): an
// English build keeps the text as written, so numbers stay in Latin digits; a Persian build shows
// every digit as a Persian digit (۰–۹), turning both Latin and Arabic-Indic digits into them.
// Everything else, including malformed UTF-8, passes through byte for byte.
std::string DynamicTextDigits(std::string_view text, bool isEnglish);
