// commands/environment_builder.h - sets the shell's environment variables: the one
// set-variable routine (upper-case names, %name% expansion, OEM conversion), variable-file
// sections with their "+" entries, and the registry keys whose values become variables.
#pragma once

#include "profile_document.h"
#include "run_context.h"

#include <windows.h>

#include <string>

namespace kex::commands {

// Registry key under HKEY_LOCAL_MACHINE that holds the stored locale and the "+" entries.
inline constexpr const char* kZkLocaleKey = "Software\\Zentrik\\ZKLocale";

// Replaces each %name% of the value by the variable's current value (nothing when unset).
// Text that a reference brings in is not searched again, so the expansion always ends;
// a "%" without a closing "%" stays as written.
std::string expandReferences(const std::string& value, bool oemEnvironment);

// True when CODEPAGE is set and is not "ANSI": variables are then held in the OEM code page.
bool environmentIsOem();

// Value of a variable as ANSI text, undoing the OEM conversion of the set-variable routine.
std::string ansiVariable(const std::string& name);

class CEnvironmentBuilder {
  public:
    explicit CEnvironmentBuilder(const RunContext& run) : run_(run) {}
    ~CEnvironmentBuilder();
    CEnvironmentBuilder(const CEnvironmentBuilder&) = delete;
    CEnvironmentBuilder& operator=(const CEnvironmentBuilder&) = delete;

    void setVariable(const std::string& name, const std::string& value);
    // Sets every entry of the section and stores "+" entries under the ZKLocale key.
    void applySection(const CProfileDocument& document, const std::string& section);

    // Opens a key for reading, replacing the key opened before; false when it cannot be opened.
    bool openKey(HKEY root, const std::string& subkey);
    void setAllValues();
    void setOneValue(const std::string& name);
    // The open key's default value when it is a string; empty otherwise.
    std::string defaultString() const;

  private:
    void closeKey();

    const RunContext& run_;
    HKEY key_ = nullptr;
    DWORD index_ = 0;
};

} // namespace kex::commands
