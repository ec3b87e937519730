// The server's functions and expression checking (see server_functions.h).
//
// The legacy function information goes back to the legacy driver on every
// path once it was handed out, also when the host receives no categories
// (701) or memory runs short (10).

#include "driver/server_functions.h"

#include <optional>
#include <string>
#include <vector>

#include "driver/catalog_records.h"
#include "driver/driver.h"
#include "driver/export_frame.h"
#include "driver/hand_outs.h"
#include "driver/server_handle.h"
#include "model/host_records.h"
#include "support/code_pages.h"
#include "support/resource_strings.h"

namespace vldb {
namespace {

// A group of the legacy record and the resource string that names it.
struct FunctionGroup {
  // A pointer to member, so one table can drive a loop over the groups of whichever legacy record
  // is at hand, applied as `legacy->*group.group`.
  PreQEFunctionGroup PreQEFunctionInfo::*group;
  int nameId;
};

// The groups in the order their categories reach the host.
constexpr FunctionGroup kFunctionGroups[] = {
    {&PreQEFunctionInfo::conversion, kStringCategoryConversion},
    {&PreQEFunctionInfo::numeric, kStringCategoryNumeric},
    {&PreQEFunctionInfo::system, kStringCategorySystem},
    {&PreQEFunctionInfo::string, kStringCategoryString},
    {&PreQEFunctionInfo::dateTime, kStringCategoryDateTime},
    {&PreQEFunctionInfo::aggregate, kStringCategoryAggregate},
};

// Only the type of the shape is used here, so the size passed is 0.
std::uint32_t valueTypeOf(std::int16_t legacyType) {
  return fieldValueShape(legacyType, 0).valueType;
}

// A negative legacy count becomes 0 before it can size an array or turn into a huge unsigned
// count: -1 gives 0, 40 stays 40.
std::int32_t countOf(std::int16_t legacyCount) { return legacyCount > 0 ? legacyCount : 0; }

// `count` new records through `list` and `listCount`, the count set only
// with the array. False when memory is short (the records made so far stay
// in the array).
template <typename Record>
bool recordList(std::int32_t count, Record*** list, std::uint32_t* listCount) {
  Record** records = nullptr;
  // The array goes to the caller before the result is checked, so after a failure the partial list
  // still hangs on its owner and is freed with it.
  const DbError made = createRecordList<Record>(count, &records);
  *list = records;
  *listCount = records != nullptr ? static_cast<std::uint32_t>(count) : 0;
  return made == DbError_Success;
}

bool fillDetail(FunctionDetail& detail, const PreQEFunctionDetail& legacy,
                std::uint32_t codePage) {
  detail.detailValue = legacy.value;
  // A null array counts as empty whatever its count says, so the loop never indexes it.
  const std::int32_t count = legacy.entries != nullptr ? countOf(legacy.entryCount) : 0;
  if (!recordList(count, &detail.entries, &detail.nEntries)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    const PreQEFunctionDetailEntry* entry = legacy.entries[i];
    // A null entry leaves its new record unfilled instead of closing the gap, so host positions
    // keep matching the legacy ones.
    if (entry == nullptr) continue;
    if (!hostTextFromLegacy(entry->name, codePage, &detail.entries[i]->name)) return false;
    detail.entries[i]->valueType = valueTypeOf(entry->fieldType);
  }
  return true;
}

bool fillFunction(ServerFunction& function, const PreQEServerFunction& legacy,
                  std::uint32_t codePage) {
  if (!hostTextFromLegacy(legacy.name, codePage, &function.name)) return false;
  function.valueType = valueTypeOf(legacy.resultType);
  const std::int32_t count = legacy.arguments != nullptr ? countOf(legacy.argumentCount) : 0;
  if (!recordList(count, &function.arguments, &function.nArguments)) return false;
  for (std::int32_t i = 0; i < count; ++i)
    if (legacy.arguments[i] != nullptr)
      function.arguments[i]->valueType = valueTypeOf(legacy.arguments[i]->fieldType);
  if (legacy.detail == nullptr) return true;
  // Attached to the function before it is filled, so a detail that fails halfway is still reached
  // when the host frees the function.
  function.detail = createRecord<FunctionDetail>();
  return function.detail != nullptr && fillDetail(*function.detail, *legacy.detail, codePage);
}

// The categories of `legacy` into `info`: 701 when the legacy driver lists
// no group, 10 when memory is short.
DbError buildCategories(Driver& driver, const ServerHandle& server,
                        const PreQEFunctionInfo* legacy, std::uint32_t codePage,
                        ServerFunctionInfo& info) {
  // Collected first because the group array is made at its final size. With functions only under
  // numeric and string, `listed` holds two pointers into the static table, and the host gets
  // numeric at 0 and string at 1.
  std::vector<const FunctionGroup*> listed;
  // A group counts as listed once its function array exists, even with a count of 0; it then
  // becomes a category without functions.
  if (legacy != nullptr)
    for (const FunctionGroup& group : kFunctionGroups)
      if ((legacy->*group.group).functions != nullptr) listed.push_back(&group);
  if (listed.empty()) return DbError_NoServerFunctions;
  if (!recordList(static_cast<std::int32_t>(listed.size()), &info.groups, &info.nGroups))
    return DbError_OutOfMemory;
  const ResDllMgr* resources = driver.resources();
  for (std::size_t c = 0; c < listed.size(); ++c) {
    ServerFunctionGroup& category = *info.groups[c];
    const PreQEFunctionGroup& group = legacy->*listed[c]->group;
    // Without a resource manager the category still goes out, under an empty name.
    const std::u16string name =
        resources ? resources->getString(listed[c]->nameId, server.languageCode()) : u"";
    if (!hostTextCopy(name, &category.name)) return DbError_OutOfMemory;
    // The function array needs no null check here: groups without one never entered `listed`.
    const std::int32_t count = countOf(group.count);
    if (!recordList(count, &category.functions, &category.nFunctions)) return DbError_OutOfMemory;
    for (std::int32_t f = 0; f < count; ++f) {
      if (group.functions[f] == nullptr) continue;
      if (!fillFunction(*category.functions[f], *group.functions[f], codePage))
        return DbError_OutOfMemory;
    }
  }
  return DbError_Success;
}

}  // namespace

DbError getServerFunctionInfo(Driver& driver, ServerHandle* server, std::int32_t kind,
                              ServerFunctionInfo** info, ErrorInfo** error) {
  if (server == nullptr || kind < 1 || kind > 3) return DbError_InvalidArgument;
  // Both entry points are required up front, since information fetched without the means to free
  // it could not be given back.
  if (!driver.legacy().has(OLD_DB::SQLGetFunctionInfoFromServerIndex) ||
      !driver.legacy().has(OLD_DB::SQLFreeFunctionInfoFromServerIndex))
    return DbError_NotSupported;
  ExportFrame frame(driver, server, error);
  *info = nullptr;
  PreQEFunctionInfo* legacy = nullptr;
  // The host's kinds 1 to 3 are the legacy driver's 0 to 2.
  const LegacyResult result = frame.call<OLD_DB::SQLGetFunctionInfoFromServerIndex>(
      server->connectionHandle(), &legacy, kind - 1);
  if (!result.ok()) return frame.finish(result);  // nothing was handed out
  FunctionInfoHandOut handedOut(frame.legacy());
  // A successful call may still leave no information. Then nothing is held, and buildCategories
  // answers 701 before the release below is reached.
  if (legacy != nullptr) handedOut.hold(legacy);

  *info = createRecord<ServerFunctionInfo>();
  if (*info == nullptr) return DbError_OutOfMemory;
  // On failure the information goes back without a word; the empty or
  // partial record stays with the host, which frees it.
  const DbError built = buildCategories(driver, *server, legacy, frame.codePage(), **info);
  if (built != DbError_Success) return built;
  // Released explicitly so that the outcome of giving the information back becomes the answer; the
  // host keeps its finished record either way.
  return frame.finish(handedOut.release(frame.text()));
}

DbError freeServerFunctionInfo(ServerFunctionInfo* info) {
  freeRecord(info);
  return DbError_Success;
}

DbError parseExpressionOnServer(Driver& driver, ServerHandle* server, FieldInfo* expression,
                                std::uint32_t nTables, TableInfo** tables, ErrorInfo** error) {
  if (server == nullptr || expression == nullptr || expression->expressionText == nullptr ||
      expression->expressionText[0] == u'\0')
    return DbError_InvalidArgument;
  // Every table counted must be there to be read.
  if (nTables > 0 && tables == nullptr) return DbError_InvalidArgument;
  // Checked before the record is touched, so a rejected call leaves the expression's earlier type
  // and size alone.
  for (std::uint32_t i = 0; i < nTables; ++i)
    if (tables[i] == nullptr) return DbError_InvalidArgument;
  if (!driver.legacy().has(OLD_DB::SQLParseSQLExpressionOnServerIndex))
    return DbError_NotSupported;
  ExportFrame frame(driver, server, error);
  // Cleared before the legacy call, so a failed check leaves no type or size from an earlier one.
  expression->valueType = notSetValue;
  expression->valueSize = 0;
  expression->hostValue = 0;
  expression->legacyFieldValue = 0;

  const std::uint32_t codePage = frame.codePage();
  std::vector<std::optional<std::string>> texts;
  // `names` and `aliases` point into these strings, so the vector must not reallocate while it
  // fills: a moved short string would leave its pointer dangling. Each table adds two texts, so
  // three tables reserve six.
  texts.reserve(2 * static_cast<std::size_t>(nTables));
  std::vector<char*> names(nTables), aliases(nTables);
  for (std::uint32_t i = 0; i < nTables; ++i) {
    texts.push_back(narrowFromWide(tables[i]->qualifiedName, codePage));
    // Taken from the stored element, not the temporary, so the pointer stays valid through the
    // legacy call.
    names[i] = const_cast<char*>(legacyText(texts.back()));
    texts.push_back(narrowFromWide(tables[i]->alias, codePage));
    aliases[i] = const_cast<char*>(legacyText(texts.back()));
  }
  const std::optional<std::string> text = narrowFromWide(expression->expressionText, codePage);
  std::int32_t typeSlot = 0;
  std::int16_t length = 0;
  const LegacyResult result = frame.call<OLD_DB::SQLParseSQLExpressionOnServerIndex>(
      server->connectionHandle(), legacyText(text), static_cast<std::int32_t>(nTables),
      nTables > 0 ? names.data() : nullptr, nTables > 0 ? aliases.data() : nullptr, &typeSlot,
      &length);
  if (result.ok()) {
    // Only the low 16 bits of the slot carry the type: 0x00010005 is read as 5.
    expression->valueType = valueTypeOf(static_cast<std::int16_t>(typeSlot & 0xFFFF));
    // Read as unsigned so that long results are not sign-extended: a length of -25536 stands for
    // 40000.
    const std::uint32_t size = static_cast<std::uint16_t>(length);
    // Host strings are UTF-16, so a string length of 30 becomes a size of 60 bytes; other types
    // keep the legacy size.
    expression->valueSize = expression->valueType == stringValue ? 2 * size : size;
  }
  return frame.finish(result);
}

}  // namespace vldb
