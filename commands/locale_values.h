// commands/locale_values.h - the machine's language and country as the four values
// LG, COUNTRY, ISO_COUNTRY and ISO_LG.
#pragma once

#include <string>

namespace kex::commands {

struct LocaleValues {
    std::string lg;         // English name of the user default locale's language
    std::string country;    // friendly name of the user's geographical location
    std::string isoCountry; // ISO 3166 two-letter code of that location
    std::string isoLg;      // ISO 639 language name of the user default locale
};

// Reads the four values; a query that fails leaves its value empty.
LocaleValues readLocaleValues();

} // namespace kex::commands
