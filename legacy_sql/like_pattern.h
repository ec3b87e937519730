// The host's like patterns, as LIKE patterns with an escape character.
//
// A selection that compares a field with a pattern arrives as a single value
// that starts with "VELORA_LIKE" (the field matches the rest) or
// "VELORA_STARTWITH" (the field begins with something the rest matches). In
// the rest, `*` stands for any run of characters (none included) and `?` for
// exactly one; every other character stands for itself, `%`, `_` and the
// escape character included, which are therefore escaped. Case is compared as
// the database's LIKE compares it (SQLite: ASCII letters without regard to
// case, every other character exactly).

#ifndef VLDB_LEGACY_SQL_LIKE_PATTERN_H_
#define VLDB_LEGACY_SQL_LIKE_PATTERN_H_

#include <optional>
#include <string>
#include <string_view>

namespace vldb::legacy_sql {

inline constexpr std::string_view kLikePrefix = "VELORA_LIKE";
inline constexpr std::string_view kStartsWithPrefix = "VELORA_STARTWITH";

// The LIKE pattern of a host pattern value; none when `value` has neither
// prefix (it is an ordinary value).
std::optional<std::string> likePatternOf(std::string_view value, char escape);

// `pattern` (the text after the prefix) as a LIKE pattern; with
// `startsWith`, any text may follow.
std::string translateLikePattern(std::string_view pattern, char escape, bool startsWith);

}  // namespace vldb::legacy_sql

#endif  // VLDB_LEGACY_SQL_LIKE_PATTERN_H_
