// The scripted library's links, server functions and expression checking:
// link paths between tables, the server's function groups, and expressions
// parsed against named tables. Every record and text handed out counts in
// `outstanding` until it is given back.

#include <olddb/records.h>

#include <deque>
#include <memory>

#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {
namespace {

using OLD_DB::PhysDbError;

// Builds the catalog answers as linked records and takes them back. A get call fills a Block,
// which owns the main record, its arrays, its smaller records and the list of its texts; keep
// files the block under the record's address, and the matching free call finds it by that address.
// Expression parsing hands nothing out: it looks the text up in the model and writes either a type
// and length or an error text. Calls pass through enter first, which can end them before anything
// is built.
ScriptedLegacy& script() { return ScriptedLegacy::current(); }

char* handOut(const std::optional<std::string>& text) { return script().handOut(text); }

// A record and what it points to, kept until it is given back. Texts are
// handed out (and given back) one by one.
template <typename Record>
struct Block {
  // Its address is what the caller receives and the key under which the block is filed.
  Record record{};
  std::deque<std::vector<void*>> arrays;  // pointer arrays, one more entry than used
  std::deque<std::vector<unsigned char>> records;  // the records the arrays point to
  // Dropping the block does not return these, so giveBackRecord goes through them first.
  std::vector<char*> texts;

  template <typename T>
  T** array(std::size_t count) {
    // The extra entry stays null and ends the list: two items take three slots. A count of 0 still
    // gives a non-null pointer.
    arrays.emplace_back(count + 1, nullptr);
    return reinterpret_cast<T**>(arrays.back().data());
  }
  template <typename T>
  T* make() {
    // The bytes start as zero, so fields nobody sets read as 0 or null. No constructor runs, so T
    // has to be a plain record.
    records.emplace_back(sizeof(T), 0);
    return reinterpret_cast<T*>(records.back().data());
  }
  char* text(const std::optional<std::string>& value) {
    char* handed = handOut(value);
    // A null result is not listed, so there is nothing to give back for it.
    if (handed != nullptr) texts.push_back(handed);
    return handed;
  }
};

template <typename Record>
Record* keep(std::shared_ptr<Block<Record>> block) {
  // Taken before the move below, which leaves block empty. The Block itself stays where it is, so
  // the address remains good.
  Record* record = &block->record;
  script().handedOut.records[record] = std::move(block);
  ++script().outstanding;
  return record;
}

// Gives back the record at `address`: false when it was not handed out
// (or was given back already).
template <typename Record>
bool giveBackRecord(const Record* address) {
  auto& records = script().handedOut.records;
  auto found = records.find(address);
  if (found == records.end()) return false;
  // The stored pointer does not carry the record's type, so Record must be the type that keep was
  // called with.
  auto block = std::static_pointer_cast<Block<Record>>(found->second);
  for (char* text : block->texts) script().giveBack(text);
  // The local block still holds the record here; its memory goes when this function returns, and
  // the caller's pointer is dead from then on.
  records.erase(found);
  --script().outstanding;
  return true;
}

// ---- Link paths ----

bool names(const std::optional<std::string>& table, const char* name) {
  // A null name matches any table, while a link without a table name matches only a null name.
  return name == nullptr || (table && *table == name);
}

PhysDbError OLDDB_CALL getLinkPath(OLD_DB::ConnectionHandle connection, const char* secondTable,
                                   const char* firstTable, std::int32_t reserved1,
                                   std::int32_t reserved2, PreQELinkPathInfo** linkPath,
                                   char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLGetTableLinkPathInfoIndex,
                     {show(connection), show(secondTable), show(firstTable), show(reserved1),
                      show(reserved2), show(*linkPath == nullptr ? "null" : "set")},
                     errorText, result))
    return result;
  // Success with a null path: nothing is kept, so there is nothing to free.
  if (script().nullLinkPath) {
    *linkPath = nullptr;
    return 0;
  }
  std::vector<const ScriptedLegacy::Link*> found;
  for (const auto& link : script().links) {
    // Either end of a link may carry the name, so a link from A to B is found for A, B and for B,
    // A. Passing A twice finds all links that touch A, and two null names find all links.
    auto named = [&](const char* name) {
      return names(link.firstTable, name) || names(link.secondTable, name);
    };
    if (named(firstTable) && named(secondTable)) found.push_back(&link);
  }
  auto block = std::make_shared<Block<PreQELinkPathInfo>>();
  // The links are records side by side, not an array of pointers, with a zeroed one at the end.
  // Two links take three records, and no links still give a non-null pointer.
  block->records.emplace_back(sizeof(PreQETableLink) * (found.size() + 1), 0);
  auto* links = reinterpret_cast<PreQETableLink*>(block->records.back().data());
  for (std::size_t i = 0; i < found.size(); ++i) {
    const ScriptedLegacy::Link& link = *found[i];
    links[i].firstTable = block->text(link.firstTable);
    links[i].secondTable = block->text(link.secondTable);
    // The scripted count goes out while both field lists stay null from the zero fill; the table
    // names are still set.
    if (script().linkPairsWithoutNames) {
      links[i].fieldCount = *script().linkPairsWithoutNames;
      continue;
    }
    // The count comes from the first list alone. Both lists have their own length and their own
    // closing null.
    links[i].fieldCount = static_cast<std::int16_t>(link.firstFields.size());
    links[i].firstFields = block->array<char>(link.firstFields.size());
    links[i].secondFields = block->array<char>(link.secondFields.size());
    for (std::size_t f = 0; f < link.firstFields.size(); ++f)
      links[i].firstFields[f] = block->text(link.firstFields[f]);
    for (std::size_t f = 0; f < link.secondFields.size(); ++f)
      links[i].secondFields[f] = block->text(link.secondFields[f]);
  }
  block->record.links = links;
  // The records built above stay in the block though the caller cannot reach them, so their texts
  // are still returned when the path is freed.
  if (script().linkCountWithoutRecords) {
    block->record.links = nullptr;
    block->record.linkCount = *script().linkCountWithoutRecords;
    *linkPath = keep(std::move(block));
    return 0;
  }
  // A scripted count changes only the number reported; the array keeps the links really found.
  block->record.linkCount = script().reportedLinkCount
                                ? *script().reportedLinkCount
                                : static_cast<std::int16_t>(found.size());
  *linkPath = keep(std::move(block));
  return 0;
}

PhysDbError OLDDB_CALL freeLinkPath(PreQELinkPathInfo** linkPath, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeTableLinkPathInfoIndex, {}, errorText, result)) return result;
  // A record that was not handed out, or was already freed, is refused, and the caller's pointer
  // is left as it was.
  if (!giveBackRecord(*linkPath)) return OLD_DB::physDbInvalidRequest;
  *linkPath = nullptr;
  return 0;
}

// ---- Server functions ----

PreQEServerFunction* makeFunction(Block<PreQEFunctionInfo>& block,
                                  const ScriptedLegacy::Function& model) {
  // All parts come from the caller's block, so a function lives until the whole function
  // information is given back.
  auto* function = block.make<PreQEServerFunction>();
  function->name = block.text(model.name);
  function->resultType = model.resultType;
  function->argumentCount = static_cast<std::int16_t>(model.argumentTypes.size());
  function->arguments = block.array<PreQEFunctionArgument>(model.argumentTypes.size());
  for (std::size_t a = 0; a < model.argumentTypes.size(); ++a) {
    function->arguments[a] = block.make<PreQEFunctionArgument>();
    function->arguments[a]->fieldType = model.argumentTypes[a];
  }
  // Applied after the arguments are built, so the count goes out with a null array whatever the
  // model holds.
  if (script().argumentCountWithoutRecords) {
    function->argumentCount = *script().argumentCountWithoutRecords;
    function->arguments = nullptr;
  }
  // Without a detail in the model the pointer stays null from the zero fill.
  if (model.detail) {
    auto* detail = block.make<PreQEFunctionDetail>();
    detail->value = model.detail->value;
    detail->entryCount = static_cast<std::int16_t>(model.detail->entries.size());
    detail->entries = block.array<PreQEFunctionDetailEntry>(model.detail->entries.size());
    for (std::size_t e = 0; e < model.detail->entries.size(); ++e) {
      detail->entries[e] = block.make<PreQEFunctionDetailEntry>();
      detail->entries[e]->name = block.text(model.detail->entries[e].name);
      detail->entries[e]->fieldType = model.detail->entries[e].fieldType;
    }
    if (script().detailCountWithoutRecords) {
      detail->entryCount = *script().detailCountWithoutRecords;
      detail->entries = nullptr;
    }
    function->detail = detail;
  }
  return function;
}

PhysDbError OLDDB_CALL getFunctionInfo(OLD_DB::ConnectionHandle connection,
                                       PreQEFunctionInfo** functions, std::int32_t kind,
                                       char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLGetFunctionInfoFromServerIndex,
                     {show(connection), show(kind), show(*functions == nullptr ? "null" : "set")},
                     errorText, result))
    return result;
  if (script().nullFunctionInfo) {
    *functions = nullptr;
    return 0;
  }
  auto block = std::make_shared<Block<PreQEFunctionInfo>>();
  // The order must follow that of functionGroups, as one index g walks both, and there must be an
  // entry for each of functionGroupCount groups.
  PreQEFunctionGroup* groups[] = {&block->record.conversion, &block->record.numeric,
                                  &block->record.system,     &block->record.string,
                                  &block->record.dateTime,   &block->record.aggregate};
  for (std::size_t g = 0; g < ScriptedLegacy::functionGroupCount; ++g) {
    const auto& model = script().functionGroups[g];
    // A group absent from the model keeps count 0 and a null array; one that is present but empty
    // has count 0 and a non-null array.
    if (!model) continue;
    groups[g]->count = static_cast<std::int16_t>(model->size());
    groups[g]->functions = block->array<PreQEServerFunction>(model->size());
    // With nullFunctionEntries set, the count stays true while the entries are null.
    for (std::size_t f = 0; f < model->size(); ++f)
      groups[g]->functions[f] = script().nullFunctionEntries ? nullptr : makeFunction(*block, (*model)[f]);
    if (script().functionCountWithoutArray) {
      groups[g]->count = *script().functionCountWithoutArray;
      groups[g]->functions = nullptr;
    }
  }
  *functions = keep(std::move(block));
  return 0;
}

PhysDbError OLDDB_CALL freeFunctionInfo(PreQEFunctionInfo* functions, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeFunctionInfoFromServerIndex, {}, errorText, result))
    return result;
  // Takes the pointer by value, so unlike freeLinkPath it cannot clear the caller's copy.
  return giveBackRecord(functions) ? 0 : OLD_DB::physDbInvalidRequest;
}

// ---- Expressions ----

PhysDbError OLDDB_CALL parseExpression(OLD_DB::ConnectionHandle connection,
                                       const char* expression, std::int32_t tableCount,
                                       char** tableNames, char** tableAliases,
                                       std::int32_t* resultType, std::int16_t* resultLength,
                                       char16_t* errorText) {
  std::vector<std::string> arguments = {show(connection), show(expression), show(tableCount),
                                        show(tableNames == nullptr ? "null" : "names"),
                                        show(tableAliases == nullptr ? "null" : "aliases")};
  // Names and aliases are logged in turn, so two tables make nine arguments: the five above and
  // two pairs. If either array is null, no pairs are logged.
  for (std::int32_t i = 0; i < tableCount && tableNames && tableAliases; ++i) {
    arguments.push_back(show(tableNames[i]));
    arguments.push_back(show(tableAliases[i]));
  }
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLParseSQLExpressionOnServerIndex, std::move(arguments), errorText,
                     result))
    return result;
  // The match is on the exact text; a null expression counts as not found.
  auto found = expression ? script().expressions.find(expression) : script().expressions.end();
  if (found == script().expressions.end()) {
    const std::string message = "cannot parse: " + show(expression);
    std::size_t i = 0;
    // Widens the message one character at a time and stops one short of errorTextLength, leaving
    // room for the NUL. The type and length are not written on this path.
    for (; i < message.size() && i + 1 < OLD_DB::errorTextLength; ++i)
      errorText[i] = static_cast<unsigned char>(message[i]);
    errorText[i] = u'\0';
    return OLD_DB::physDbFailed;
  }
  *resultType = found->second.typeSlot;
  *resultLength = found->second.length;
  return 0;
}

}  // namespace

// Binds the functions to the same indexes that they pass to enter.
void registerServerCatalogEntryPoints() {
  scripted<OLD_DB::SQLGetTableLinkPathInfoIndex>(getLinkPath);
  scripted<OLD_DB::SQLFreeTableLinkPathInfoIndex>(freeLinkPath);
  scripted<OLD_DB::SQLGetFunctionInfoFromServerIndex>(getFunctionInfo);
  scripted<OLD_DB::SQLFreeFunctionInfoFromServerIndex>(freeFunctionInfo);
  scripted<OLD_DB::SQLParseSQLExpressionOnServerIndex>(parseExpression);
}

}  // namespace vldb::testing
