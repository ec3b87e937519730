// The texts of the driver's string resources, one table per language:
// English (1033, the driver's own), German (1031) and French (1036).
// Format specifiers (%ls) stay as they are in every language.

#include "support/resource_strings.h"

namespace vldb {

namespace {

// Holds the texts as constant arrays, one per language, and gathers them into a single set that
// driverStringTables hands to the resource manager. A lookup picks one table and searches only
// that one, so an id missing from a translation yields empty text, not the English one. A new
// string therefore has to be added to every array.
const ResourceString kEnglish[] = {
    {kStringCatalogNames, u"SQL Catalog Names:"},
    {kStringCategoryConversion, u"Conversion"},
    {kStringCategoryNumeric, u"Numeric"},
    {kStringCategoryString, u"String"},
    {kStringCategorySystem, u"System"},
    {kStringCategoryDateTime, u"Date/Time"},
    {kStringCategoryAggregate, u"Aggregate"},
    {kStringTooManyLinks,
     u"Too many links between tables. Maximum number of links between two "
     u"tables is ten."},
    {kStringFieldNotFound,
     u"Database field '%ls' cannot be found in table '%ls'"},
    {kStringOneCommandAtATime, u"Only one command can execute at a time."},
};

// The two %ls are filled by position, field name first and table name second, so a translation
// must keep that order.
const ResourceString kGerman[] = {
    {kStringCatalogNames, u"SQL-Katalognamen:"},
    {kStringCategoryConversion, u"Konvertierung"},
    {kStringCategoryNumeric, u"Numerisch"},
    {kStringCategoryString, u"Zeichenfolge"},
    {kStringCategorySystem, u"System"},
    {kStringCategoryDateTime, u"Datum/Uhrzeit"},
    {kStringCategoryAggregate, u"Aggregat"},
    {kStringTooManyLinks,
     u"Zu viele Verkn\u00fcpfungen zwischen Tabellen. Zwischen zwei Tabellen "
     u"sind h\u00f6chstens zehn Verkn\u00fcpfungen m\u00f6glich."},
    {kStringFieldNotFound,
     u"Das Datenbankfeld '%ls' wurde in der Tabelle '%ls' nicht gefunden"},
    {kStringOneCommandAtATime,
     u"Es kann jeweils nur ein Befehl ausgef\u00fchrt werden."},
};

const ResourceString kFrench[] = {
    {kStringCatalogNames, u"Noms de catalogue SQL :"},
    {kStringCategoryConversion, u"Conversion"},
    {kStringCategoryNumeric, u"Num\u00e9rique"},
    {kStringCategoryString, u"Cha\u00eene"},
    {kStringCategorySystem, u"Syst\u00e8me"},
    {kStringCategoryDateTime, u"Date/Heure"},
    {kStringCategoryAggregate, u"Agr\u00e9gat"},
    {kStringTooManyLinks,
     u"Trop de liens entre les tables. Le nombre maximal de liens entre deux "
     u"tables est de dix."},
    {kStringFieldNotFound,
     u"Le champ de base de donn\u00e9es '%ls' est introuvable dans la table "
     u"'%ls'"},
    {kStringOneCommandAtATime,
     u"Une seule commande peut \u00eatre ex\u00e9cut\u00e9e \u00e0 la fois."},
};

// Taking the array by reference lets the compiler deduce N, so the count follows the list when
// strings are added.
template <std::size_t N>
constexpr StringTable table(std::uint32_t localeId,
                            const ResourceString (&strings)[N]) {
  return {localeId, strings, N};
}

// The 1033 row must stay, as tableFor falls back to it by id. Of two tables sharing a language,
// the earlier serves regions that have no table.
const StringTable kTables[] = {
    table(kLocaleEnglishUs, kEnglish),
    table(1031, kGerman),
    table(1036, kFrench),
};

}  // namespace

// The set only points at static arrays, so copies of it stay valid for as long as the driver is
// loaded.
StringTableSet driverStringTables() {
  return {kTables, sizeof kTables / sizeof kTables[0]};
}

}  // namespace vldb
