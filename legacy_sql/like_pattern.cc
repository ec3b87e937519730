// Host patterns to LIKE patterns.

#include "like_pattern.h"

namespace vldb::legacy_sql {

std::string translateLikePattern(std::string_view pattern, char escape, bool startsWith) {
  std::string out;
  out.reserve(pattern.size() + 4);
  for (char c : pattern) {
    if (c == '*') {
      out += '%';
    } else if (c == '?') {
      out += '_';
    } else {
      if (c == '%' || c == '_' || c == escape) out += escape;
      out += c;
    }
  }
  if (startsWith) out += '%';
  return out;
}

std::optional<std::string> likePatternOf(std::string_view value, char escape) {
  // The longer prefix first: neither is the start of the other, but the
  // order keeps that from mattering.
  if (value.substr(0, kStartsWithPrefix.size()) == kStartsWithPrefix) {
    return translateLikePattern(value.substr(kStartsWithPrefix.size()), escape, true);
  }
  if (value.substr(0, kLikePrefix.size()) == kLikePrefix) {
    return translateLikePattern(value.substr(kLikePrefix.size()), escape, false);
  }
  return std::nullopt;
}

}  // namespace vldb::legacy_sql
