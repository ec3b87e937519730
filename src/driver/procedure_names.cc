// The procedure form of stored-procedure names (see procedure_names.h).

#include "driver/procedure_names.h"

#include <algorithm>
#include <cstring>

#include "support/code_pages.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// Whether narrow `text` in `codePage` contains `part`, comparing at character
// starts only.
bool containsText(const std::string& text, const char* part, std::uint32_t codePage) {
  const std::size_t length = std::strlen(part);
  // The sum is compared instead of a difference, since text.size() - length would wrap around for
  // a text shorter than the mark.
  for (std::size_t i = 0; i + length <= text.size();) {
    if (text.compare(i, length, part) == 0) return true;
    // Stepping by whole characters skips trail bytes, which in double-byte code pages can equal an
    // ASCII letter such as P (0x50).
    i += narrowCharacterLength(text.data() + i, text.size() - i, codePage);
  }
  return false;
}

}  // namespace

bool hasProcedureMark(std::u16string_view name) {
  return name.find(kProcedureMark) != std::u16string_view::npos;
}

std::u16string procedureForm(std::u16string_view name) {
  const auto dots = std::count(name.begin(), name.end(), u'.');
  if (dots < 1 || dots > 2) return std::u16string(name);
  // For sales.dbo.report the last dot is at 9: the first ten characters stay, and the result is
  // sales.dbo.Proc(report).
  const std::size_t last = name.rfind(u'.');
  std::u16string form(name.substr(0, last + 1));
  form += kProcedureMark;
  form += name.substr(last + 1);
  form += u')';
  return form;
}

std::optional<std::string> dataFileName(const TableInfo& table, std::uint32_t codePage) {
  if (table.qualifiedName == nullptr) return std::nullopt;
  if (table.tableType != TableType_StoredProcedure)
    return narrowFromWide(table.qualifiedName, codePage);
  std::optional<std::string> narrow = narrowFromWide(table.qualifiedName, codePage);
  if (narrow && containsText(*narrow, "Proc(", codePage)) return narrow;
  // A name without one or two dots comes back unchanged from procedureForm, so it is opened under
  // its plain name.
  return narrowFromWide(procedureForm(wideView(table.qualifiedName)).c_str(), codePage);
}

std::u16string_view procedureOwnName(std::u16string_view listed) {
  const std::size_t mark = listed.find(kProcedureMark);
  if (mark == std::u16string_view::npos || mark == 0) return listed;
  listed.remove_prefix(mark + kProcedureMark.size());
  // The last character goes without a look at what it is. The result is a view into the caller's
  // text and lives no longer than that text.
  if (!listed.empty()) listed.remove_suffix(1);
  return listed;
}

void removeProcedureForm(char16_t* text) {
  if (text == nullptr) return;
  std::size_t length = wideLength(text);
  const std::size_t mark = std::u16string_view(text, length).find(kProcedureMark);
  if (mark == std::u16string_view::npos) return;
  if (length > mark + kProcedureMark.size()) --length;  // the closing character
  // For owner.Proc(p;1) the length drops from 15 to 14 and the mark is at 6, so 3 characters move
  // down and the NUL lands at 9. The ranges may overlap, hence memmove.
  std::memmove(text + mark, text + mark + kProcedureMark.size(),
               (length - mark - kProcedureMark.size()) * sizeof(char16_t));
  text[length - kProcedureMark.size()] = u'\0';
}

}  // namespace vldb
