// The command text of a query (see command_text.h).

#include "driver/command_text.h"

#include <optional>

#include "driver/export_frame.h"
#include "driver/rowset.h"
#include "driver/server_handle.h"
#include "model/join_tree.h"
#include "model/strings.h"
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

namespace {

// The host's request as the build reads it: its own records, but a copy of
// its join tree, whose walks keep their marks in the nodes.
class WalkedRequest {
 public:
  explicit WalkedRequest(const QueryRequest& host) : request_(host) { request_.joinTree = nullptr; }
  WalkedRequest(const WalkedRequest&) = delete;
  WalkedRequest& operator=(const WalkedRequest&) = delete;
  ~WalkedRequest() { freeRecord(request_.joinTree); }

  DbError copyJoinTree(const QueryRequest& host) {
    if (host.joinTree == nullptr) return DbError_Success;
    return vldb::copyJoinTree(host.joinTree, &request_.joinTree);
  }
  QueryRequest& request() { return request_; }

 private:
  QueryRequest request_;
};

}  // namespace

DbError buildCommand(Driver& driver, ServerHandle* server, const QueryRequest* request,
                     const QueryOptions* options, std::int16_t buildOnly,
                     char16_t** commandText, ErrorInfo** error) {
  ExportFrame frame(driver, server, error);
  if (commandText != nullptr) *commandText = nullptr;
  if (server == nullptr || request == nullptr || request->nTables == 0 ||
      request->tables == nullptr || request->tables[0] == nullptr || options == nullptr ||
      commandText == nullptr)
    return DbError_InvalidArgument;
  if (buildOnly == 0) return DbError_NotSupported;

  WalkedRequest walked(*request);
  const DbError copied = walked.copyJoinTree(*request);
  if (copied != DbError_Success) return copied;
  PreQECommandText parts{};
  LegacyResult result;
  {
    RowsetHandle rowset(*server);
    result = rowset.buildAndExecute(frame, walked.request(), *options, buildOnly, parts);
    // The parts stay the legacy driver's while its files are open.
    const std::u16string text = composeCommandText(parts, options->clauseOverrides,
                                                   frame.codePage());
    *commandText = duplicateWide(text.c_str());
  }
  if (*commandText == nullptr) return DbError_OutOfMemory;
  return frame.finish(result);
}

}  // namespace vldb
