// commands/locale_values.cpp - reads the user's locale and geographical location.
#include "locale_values.h"

#include <windows.h>

namespace kex::commands {

namespace {

// Buffer size in characters, null included; a value too long for it makes the query fail and
// leaves the value empty.
constexpr int kValueLength = 50;

std::string localeText(LCTYPE type) {
    char buffer[kValueLength] = "";
    // A nonzero return means the buffer holds the null-terminated value, while zero gives an empty
    // string.
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, kValueLength) > 0 ? std::string(buffer)
                                                                               : std::string();
}

std::string geoText(GEOID location, GEOTYPE type) {
    char buffer[kValueLength] = "";
    return GetGeoInfoA(location, type, buffer, kValueLength, 0) > 0 ? std::string(buffer)
                                                                    : std::string();
}

} // namespace

LocaleValues readLocaleValues() {
    LocaleValues values;
    // The user's nation, which both geographical values below are read from.
    const GEOID location = GetUserGeoID(GEOCLASS_NATION);
    values.lg = localeText(LOCALE_SENGLANGUAGE);
    values.country = geoText(location, GEO_FRIENDLYNAME);
    values.isoCountry = geoText(location, GEO_ISO2);
    values.isoLg = localeText(LOCALE_SISO639LANGNAME);
    return values;
}

} // namespace kex::commands
