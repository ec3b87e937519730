// The command text of a query (see command_text.h).

#include "driver/command_text.h"

#include <optional>

#include "support/code_pages.h"

namespace vldb {
namespace {

// Appends narrow texts, and the host's UTF-16 texts in their narrow form.
class Command {
 public:
  explicit Command(std::uint32_t codePage) : codePage_(codePage) {}

  void append(const char* text) {
    if (text != nullptr) text_ += text;
  }
  void append(const char16_t* text) {
    if (text == nullptr) return;
    if (std::optional<std::string> narrow = narrowFromWide(text, codePage_)) text_ += *narrow;
  }

  std::u16string wide() const {
    return wideFromNarrow(text_.c_str(), codePage_).value_or(std::u16string());
  }

 private:
  const std::uint32_t codePage_;
  std::string text_;
};

bool empty(const char16_t* text) { return text == nullptr || *text == u'\0'; }

// The clause `keyword` `text` with the override `clause` (null: none).
// Only the first clause is written without a text of its own.
void appendClause(Command& command, const char* keyword, const char* text,
                  const ClauseOverride* clause, bool first) {
  if (clause != nullptr && clause->replace != 0) {
    if (first || !empty(clause->textA)) {
      command.append(keyword);
      command.append(clause->textA);
    }
    return;
  }
  if (!first && text == nullptr) return;
  command.append(keyword);
  if (clause != nullptr) command.append(clause->textA);
  command.append(text);
  if (clause != nullptr) command.append(clause->textB);
}

}  // namespace

std::u16string composeCommandText(const PreQECommandText& parts, const ClauseOverrides* overrides,
                                  std::uint32_t codePage) {
  Command command(codePage);
  command.append(parts.opening1);
  command.append(parts.opening2);
  if (parts.wholeStatement != 0) return command.wide();
  auto clause = [overrides](int g) -> const ClauseOverride* {
    return overrides != nullptr ? &overrides->clauses[g] : nullptr;
  };
  appendClause(command, parts.firstKeyword, parts.firstText, clause(0), true);
  appendClause(command, parts.secondKeyword, parts.secondText, clause(1), false);
  appendClause(command, parts.thirdKeyword, parts.thirdText, clause(2), false);
  if (parts.closingText != nullptr) {
    command.append(parts.closingKeyword);
    command.append(parts.closingText);
  }
  return command.wide();
}

}  // namespace vldb
