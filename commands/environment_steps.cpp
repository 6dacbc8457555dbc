// commands/environment_steps.cpp - the building steps of the shell environment. Later
// steps replace what earlier ones set, so the order below decides which value wins.
#include "environment_steps.h"

#include "environment_builder.h"
#include "file_system.h"
#include "process_environment.h"
#include "text.h"

#include <cstdio>
#include <set>
#include <vector>

namespace kex::commands {

namespace {

const char* const kShellFolders =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char* const kCurrentVersion = "Software\\Microsoft\\Windows\\CurrentVersion";
const char* const kBuildFile = "c:\\zk\\support\\build.txt";
const char* const kBiosStringsFile = "c:\\zk\\bin\\zkdmi.ini";

// The subkeys of a key named by the language, the country, and both joined by "_".
std::vector<std::string> localeSubkeys(const std::string& key, const LocaleValues& locale) {
    // Keys are listed as language, country, then both joined. Each later key overwrites the
    // earlier ones, so for "de" and "AT" the values of key\de_AT win.
    std::vector<std::string> keys;
    // An empty code would name the key itself, which was enumerated already.
    if (!locale.isoLg.empty()) {
        keys.push_back(key + "\\" + locale.isoLg);
    }
    if (!locale.isoCountry.empty()) {
        keys.push_back(key + "\\" + locale.isoCountry);
    }
    if (!locale.isoLg.empty() && !locale.isoCountry.empty()) {
        keys.push_back(key + "\\" + locale.isoLg + "_" + locale.isoCountry);
    }
    return keys;
}

// openKey closes the key opened before, and a key that cannot be opened is skipped silently.
void setAllValuesOf(CEnvironmentBuilder& builder, HKEY root, const std::string& subkey) {
    if (builder.openKey(root, subkey)) {
        builder.setAllValues();
    }
}

std::string firstLineOf(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return std::string();
    }
    std::string line;
    for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
        line += static_cast<char>(c);
    }
    std::fclose(file);
    return line;
}

// Each note the document collected while loading is both printed and logged.
void logTruncation(const RunContext& run, const CProfileDocument& document) {
    for (const std::string& note : document.truncationNotes()) {
        std::printf("%s\n", note.c_str());
        run.log(note);
    }
}

// Empty names are skipped, for example when LanguageCode is unset, no locale is stored, or Mapping
// has no matching key.
void applyIfNamed(CEnvironmentBuilder& builder, const CProfileDocument& document,
                  const std::string& section) {
    if (!section.empty()) {
        builder.applySection(document, section);
    }
}

// Reads the variable file of the command line and every file that it chains to with $FILE.
void applyVariableFiles(const RunContext& run, CEnvironmentBuilder& builder,
                        const std::string& firstFile, const LocaleValues& locale,
                        const std::string& storedLocale) {
    // Holds upper-cased full paths, so "C:\a.ini" and "c:\A.INI" count as one file.
    std::set<std::string> filesRead;
    std::string current = firstFile;
    while (!current.empty()) {
        const std::string path = fullPath(current);
        // A path that cannot be resolved skips the file, but the chain still goes on with whatever
        // $FILE holds.
        if (!path.empty()) {
            // A chain that returns to a file already read would otherwise go round for ever.
            if (!filesRead.insert(upperAnsi(path)).second) {
                const std::string message =
                    "Variable file " + path + " was read already; the chain of $FILE ends here.";
                std::printf("%s\n", message.c_str());
                run.log(message);
                // Setting $File to nothing removes the variable, so no link of the chain is left
                // in the environment.
                putEnvironment("$File=");
                break;
            }
            CProfileDocument document;
            document.load(path);
            logTruncation(run, document);
            const std::string& lg = locale.isoLg;
            const std::string& country = locale.isoCountry;
            // The sections are applied from general to specific, and each later one overwrites the
            // earlier ones.
            builder.applySection(document, "Default");
            applyIfNamed(builder, document, lg);
            applyIfNamed(builder, document, country);
            applyIfNamed(builder, document, ansiVariable("LanguageCode"));
            applyIfNamed(builder, document, lg + "_" + country);
            // LanguageCode is read again because the sections applied just above may have set or
            // changed it.
            const std::string languageCode = ansiVariable("LanguageCode");
            if (!languageCode.empty()) {
                applyIfNamed(builder, document, lg + "_" + languageCode);
            }
            applyIfNamed(builder, document, storedLocale);
            // A Mapping key whose value equals a code names the section to apply. For example,
            // "Swiss=de_CH" with lg "de" and country "CH" applies section Swiss.
            if (document.hasSection("Mapping")) {
                for (const std::string& code : {lg, country, lg + "_" + country}) {
                    applyIfNamed(builder, document, document.keyByValue("Mapping", code));
                }
            }
        }
        // $FILE is read only after every section has been applied, since any of them may set it.
        // Clearing it each round means a file that sets none ends the chain.
        current = ansiVariable("$FILE");
        putEnvironment("$File=");
    }
}

} // namespace

void buildEnvironment(const RunContext& run, const CCommandsCommandLine& commandLine,
                      const LocaleValues& locale) {
    CEnvironmentBuilder builder(run);

    // CODEPAGE must come first: setVariable checks it on every call, so every later variable is
    // held in the chosen code page.
    builder.setVariable("CODEPAGE", commandLine.oemCodePage ? "OEM" : "ANSI");
    builder.setVariable("LG", locale.lg);
    builder.setVariable("COUNTRY", locale.country);
    builder.setVariable("ISO_COUNTRY", locale.isoCountry);
    builder.setVariable("ISO_LG", locale.isoLg);
    builder.setVariable("CADMUS", run.cadmus ? "1" : "0");

    // BUILD_ID is set only when the file opens. An empty value would otherwise remove a BUILD_ID
    // set before.
    if (std::FILE* file = std::fopen(kBuildFile, "r")) {
        std::fclose(file);
        builder.setVariable("BUILD_ID", trim(firstLineOf(kBuildFile)));
    }

    // Registry sources run from the default user, through the machine, to the current user last,
    // so the user's own shell folders win.
    const std::string defaultUser = std::string(".DEFAULT\\") + kShellFolders;
    setAllValuesOf(builder, HKEY_USERS, defaultUser);
    const std::string zkFolders = defaultUser + "\\ZK";
    setAllValuesOf(builder, HKEY_USERS, zkFolders);
    for (const std::string& key : localeSubkeys(zkFolders, locale)) {
        setAllValuesOf(builder, HKEY_USERS, key);
    }

    // Only these six values are copied. A missing one removes its variable.
    if (builder.openKey(HKEY_LOCAL_MACHINE, kCurrentVersion)) {
        for (const char* name : {"CommonFilesDir", "DevicePath", "MediaPath", "SM_AccessoriesName",
                                 "ProgramFilesDir", "WallPaperDir"}) {
            builder.setOneValue(name);
        }
    }

    setAllValuesOf(builder, HKEY_LOCAL_MACHINE, kShellFolders);

    std::string storedLocale;
    // The default string is read before setAllValues, which skips the unnamed value. storedLocale
    // later picks a variable-file section.
    if (builder.openKey(HKEY_LOCAL_MACHINE, kZkLocaleKey)) {
        storedLocale = builder.defaultString();
        if (!storedLocale.empty()) {
            builder.setVariable("ZKLOCALE", storedLocale);
        }
        builder.setAllValues();
    }
    // Runs even when the ZKLocale key itself could not be opened.
    for (const std::string& key : localeSubkeys(kZkLocaleKey, locale)) {
        setAllValuesOf(builder, HKEY_LOCAL_MACHINE, key);
    }

    setAllValuesOf(builder, HKEY_CURRENT_USER, kShellFolders);

    const std::string biosFile = fullPath(kBiosStringsFile);
    if (!biosFile.empty()) {
        CProfileDocument bios;
        bios.load(biosFile);
        logTruncation(run, bios);
        bios.forEachEntry("Bios Strings",
                          [&builder](const std::string& key, const std::string& value) {
                              builder.setVariable(key, value);
                          });
    }

    // Variable files come last, so their entries overwrite every registry and BIOS value.
    applyVariableFiles(run, builder, commandLine.variableFile, locale, storedLocale);
}

} // namespace kex::commands
