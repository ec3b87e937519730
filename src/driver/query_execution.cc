// Query execution: DbExecuteQuery, DbCancelQuery and DbCloseRowset, and the
// rowset's buildAndExecute with the opening of the files and the matching of
// the required fields (see rowset.h).

#include <olddb/catalog.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "driver/export_frame.h"
#include "driver/link_conversion.h"
#include "driver/procedure_parameters.h"
#include "driver/query_clauses.h"
#include "driver/rowset.h"
#include "driver/server_handle.h"
#include "model/query_request.h"
#include "support/code_pages.h"
#include "support/logging.h"
#include "support/resource_strings.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr const char* kExportSource = "vldb_p2s";
constexpr const char* kRowsetSource = "rowsethandle";
constexpr const char* kConvertSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";

// The prefix of the names the host gives expression slots of a file
// ("Expr1000" is field record 0).
constexpr std::u16string_view kExpressionPrefix = u"Expr";
constexpr std::uint32_t kExpressionBase = 1000;

// Deleter for the unique_ptr in executeQuery, so that each early return there gives the rowset up
// through RowsetHandle::destroy.
struct RowsetRelease {
  void operator()(RowsetHandle* rowset) const { RowsetHandle::destroy(rowset); }
};
struct RequestRelease {
  void operator()(QueryRequest* request) const { destroyQueryRequest(request); }
};

// Null and empty texts become the same empty view, so a table without an alias matches one whose
// alias is empty.
std::u16string_view textOf(const char16_t* text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// The field records a file's information describes: none for a null array
// or a negative count.
std::size_t fieldCountOf(const PreQEDataFileInfo& info) {
  return info.fields != nullptr && info.fieldCount > 0 ? static_cast<std::size_t>(info.fieldCount)
                                                      : 0;
}

// The index the expression rule gives a name ("Expr" and decimal digits,
// minus 1000), or none.
std::optional<std::size_t> expressionIndex(std::u16string_view name) {
  // At least one character must follow the prefix, so "Expr" alone gives none. The prefix is
  // compared with its case: "EXPR1000" is no expression name here.
  if (name.size() <= kExpressionPrefix.size() || name.substr(0, kExpressionPrefix.size()) !=
                                                     kExpressionPrefix)
    return std::nullopt;
  std::uint64_t value = 0;
  for (char16_t unit : name.substr(kExpressionPrefix.size())) {
    if (unit < u'0' || unit > u'9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(unit - u'0');
    // Testing after each digit keeps the value within 32 bits before the next multiplication, so
    // the 64-bit arithmetic cannot overflow however long the name is.
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  // Keeps the subtraction from wrapping: "Expr999" gives none, while "Expr1002" gives index 2.
  if (value < kExpressionBase) return std::nullopt;
  return static_cast<std::size_t>(value - kExpressionBase);
}

// `format` with its first two "%ls" replaced by `first` and `second`; the
// texts are inserted, never read as a format.
std::u16string formatTwo(std::u16string_view format, std::u16string_view first,
                         std::u16string_view second) {
  std::u16string text;
  const std::u16string_view arguments[] = {first, second};
  std::size_t used = 0;
  for (std::size_t at = 0; at < format.size();) {
    // Only `format` is scanned, so a "%ls" inside an inserted text is left alone. A third "%ls" in
    // the format is copied as it stands, and an empty format gives an empty text.
    if (used < 2 && format.substr(at, 3) == u"%ls") {
      text += arguments[used++];
      at += 3;
    } else {
      text += format[at++];
    }
  }
  return text;
}

// The build-and-execute entry point a library has, in the order of use.
enum class BuildEntryPoint { ver70Ex, ver70, ver20, ver110, none };

// The first entry point found wins, so a library with several of them is driven through the one
// listed first. The choice decides which of the assembled lists reach the driver in
// buildAndExecute.
BuildEntryPoint buildEntryPoint(const PreQEDll& legacy) {
  if (legacy.has(OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex)) return BuildEntryPoint::ver70Ex;
  if (legacy.has(OLD_DB::SQLBuildAndExecSQLQueryVer70Index)) return BuildEntryPoint::ver70;
  if (legacy.has(OLD_DB::SQLBuildAndExecSQLQueryVer20Index)) return BuildEntryPoint::ver20;
  if (legacy.has(OLD_DB::SQLBuildAndExecSQLQueryVer110Index)) return BuildEntryPoint::ver110;
  return BuildEntryPoint::none;
}

// Out of memory stays distinguishable for the caller; every other failure of a list becomes an
// invalid request.
LegacyResult fromAssembly(DbError result) {
  if (result == DbError_Success) return OLD_DB::physDbSuccess;
  return result == DbError_OutOfMemory ? OLD_DB::physDbOutOfMemory
                                       : OLD_DB::physDbInvalidRequest;
}

// ---- The steps of the lists that the legacy query takes besides the ranges ----

// The sort information of the request's sort fields, into `lists.sortInfo`.
LegacyResult assembleSortFields(const QueryRequest& request, LegacyQueryLists& lists,
                                std::uint32_t codePage) {
  if (request.nSortFields == 0) return OLD_DB::physDbSuccess;
  // Stored in `lists` before the conversion, so the record stays reachable from there if copying a
  // text throws std::bad_alloc.
  lists.sortInfo = createSortInfo(request.nSortFields);
  if (lists.sortInfo == nullptr) return OLD_DB::physDbOutOfMemory;
  // The conversion reports nothing back: a null sort field is recorded as an assertion and the
  // query still runs, with the remaining entries at their defaults.
  convertSortFields(request.nSortFields, request.sortFields, *lists.sortInfo, lists.optionTexts,
                    codePage);
  return OLD_DB::physDbSuccess;
}

// The group information of the request's group fields, into
// `lists.groupInfo`.
LegacyResult assembleGroupFields(const QueryRequest& request, LegacyQueryLists& lists,
                                 std::uint32_t codePage) {
  if (request.nGroupFields == 0) return OLD_DB::physDbSuccess;
  lists.groupInfo = createGroupInfo(request.nGroupFields);
  // Only a null record stops the query here. As with the sort fields, a null group field leaves
  // entries without texts and the call goes on.
  if (lists.groupInfo == nullptr) return OLD_DB::physDbOutOfMemory;
  convertGroupFields(request.nGroupFields, request.groupFields, *lists.groupInfo,
                     lists.optionTexts, codePage);
  return OLD_DB::physDbSuccess;
}

// The links of the request's join tree between the rowset's files, into
// `lists.links`, with the link fields marked and the secondary buffers made.
// More links between two tables than a link record holds fail with the
// message of resource 10008.
LegacyResult assembleLinks(ExportFrame& frame, const QueryRequest& request, RowsetHandle& rowset,
                           LegacyQueryLists& lists) {
  LinkFiles files;
  files.fileInfos = rowset.fileInfos.data();
  files.fileCount = static_cast<std::uint16_t>(rowset.fileInfos.size());
  files.tableAliases = &rowset.tableAliases;
  files.compactFieldInfo = rowset.compactFieldInfo();
  files.codePage = frame.codePage();
  std::uint16_t count = 0;
  bool tooMany = false;
  LegacyResult result =
      convertLinks(*request.joinTree, files, &lists.links, &count, nullptr, nullptr, &tooMany);
  // A failed conversion is returned before `tooMany` is looked at, so the message about too many
  // links is set only when the conversion itself succeeded.
  if (!result.ok()) return result;
  lists.linkCount = static_cast<std::int16_t>(count);
  if (tooMany) {
    const ResDllMgr* resources = rowset.driver().resources();
    // Without resources the message is empty, but the call fails all the same.
    frame.text().set(resources ? resources->getString(kStringTooManyLinks,
                                                      rowset.server->languageCode())
                               : std::u16string());
    return OLD_DB::physDbFailed;
  }
  // Has to follow openFiles, which clears the link marks and secondary lengths of the files; marks
  // made earlier would be lost.
  markLinkFields(lists.links, count, files.compactFieldInfo);
  for (std::size_t i = 0; i < rowset.fileInfos.size(); ++i) {
    // openFiles set this length to 0, so a positive value stems from the link steps above, and the
    // buffers can be sized only after them. A file whose length is still 0 gets no secondary
    // buffer.
    const std::uint16_t length = rowset.fileInfos[i]->secondaryBufferLength;
    if (length > 0) rowset.secondaryBuffers[i].reset(new std::uint8_t[length]());
  }
  return OLD_DB::physDbSuccess;
}

// The clause overrides of the options, into `lists.options`.
LegacyResult assembleClauseOverrides(const QueryOptions& options, LegacyQueryLists& lists,
                                     std::uint32_t codePage) {
  return convertClauseOverrides(options.clauseOverrides, lists.options, lists.optionTexts,
                                codePage);
}

}  // namespace

// ---- Ordering the required fields ----

DbError orderRequiredFields(QueryRequest& request, std::vector<std::int32_t>& order) {
  // Moves the computed fields behind the others and keeps the order within both groups. `order`
  // maps each original position to its new one: for A, computed B, C the array becomes A, C, B and
  // `order` is 0, 2, 1. The request is changed in place, so the caller passes a copy. A null array
  // is accepted here and refused later by openFiles.
  if (request.requiredFields == nullptr) return DbError_Success;
  const std::uint32_t n = request.nRequiredFields;
  try {
    order.assign(n, 0);
    // All entries are checked before the first one is moved, because isComputedField below takes a
    // reference and cannot be given a null field.
    for (std::uint32_t k = 0; k < n; ++k) {
      if (request.requiredFields[k] == nullptr) {
        VLDB_RECORD_ASSERTION(kConvertSource, "FALSE");
        order.clear();
        return DbError_InvalidArgument;
      }
    }
    std::vector<FieldInfo*> ordered;
    ordered.reserve(n);
    // Two passes over the same array, first the fields that are not computed, then the computed
    // ones. order[k] is the number of fields placed so far, which is the position field k is about
    // to take.
    for (const bool computed : {false, true}) {
      for (std::uint32_t k = 0; k < n; ++k) {
        if (isComputedField(*request.requiredFields[k]) != computed) continue;
        order[k] = static_cast<std::int32_t>(ordered.size());
        ordered.push_back(request.requiredFields[k]);
      }
    }
    // The request is written only once the new order is complete, so running out of memory leaves
    // its array as it was.
    std::copy(ordered.begin(), ordered.end(), request.requiredFields);
  } catch (const std::bad_alloc&) {
    order.clear();
    return DbError_OutOfMemory;
  }
  return DbError_Success;
}

// ---- Opening the files ----

LegacyResult RowsetHandle::openFiles(ExportFrame& frame, const QueryRequest& request,
                                     ProcedureParameterRecords& parameters) {
  // Opens the files one after another and leaves the per-file arrays filled at the same index i.
  // It returns at the first failure, with the later entries still zero or null; buildAndExecute
  // then restores the names of the files already renamed.
  fileCount = request.nTables;
  if (fileCount == 0 || request.tables == nullptr) return OLD_DB::physDbInvalidRequest;
  requiredFieldCount = request.nRequiredFields;
  if (requiredFieldCount == 0 || request.requiredFields == nullptr)
    return OLD_DB::physDbInvalidRequest;
  const PreQEDll& legacy = this->legacy();
  const std::uint32_t codePage = frame.codePage();
  LegacyErrorText& text = frame.text();

  // The per-file arrays get their full size before the loop, since each step writes at index i and
  // the legacy calls later take several of them as plain arrays of `fileCount` entries.
  files.resize(fileCount);
  indexRecords.reserve(fileCount);
  while (indexRecords.size() < fileCount) indexRecords.emplace_back(legacy);
  fileHandles.assign(fileCount, 0);
  fileInfos.assign(fileCount, nullptr);
  indexInfos.assign(fileCount, nullptr);
  recordBuffers.resize(fileCount);
  secondaryBuffers.resize(fileCount);
  fieldStates.resize(fileCount);
  fieldFlags.resize(fileCount);
  savedFileNames.assign(fileCount, nullptr);
  aliasNames.resize(fileCount);
  tableAliases.reserve(fileCount);
  // These two are indexed by required field, not by file. An entry that matchRequiredFields does
  // not fill keeps file 0 and a null record.
  fileOfField.assign(requiredFieldCount, 0);
  requiredFields.assign(requiredFieldCount, nullptr);

  for (std::uint32_t i = 0; i < fileCount; ++i) {
    const TableInfo* table = request.tables[i];
    if (table == nullptr) return OLD_DB::physDbInvalidRequest;
    // Added before the matching below, which compares each field's table alias with
    // tableAliases[i].
    tableAliases.emplace_back(textOf(table->alias));
    const bool procedure = table->tableType == TableType_StoredProcedure;
    LegacyResult result;
    if (procedure) {
      result = server->openDataFile(*table, files[i], text);
      if (!result.ok()) return result;
      fileHandles[i] = files[i].handle();
      // Needs the handle opened just above, and the file's information is taken only after this
      // call. The parameter records it is handed end up in `lists.parameters`, from where the
      // build call passes them on.
      result = fetchProcedureInfo(frame, files[i], request.nParameters, request.parameters,
                                  request.parameterValues, false, parameters.extended,
                                  parameters.plain);
      if (!result.ok()) return result;
      fileInfos[i] = files[i].info();
    } else {
      // The copy is made before the table is opened, so no allocation can fail between saving the
      // legacy name and replacing it. An alias without a form in the code page becomes an empty
      // name, because the buffer holds at least one zero byte.
      std::optional<std::string> alias = narrowFromWide(tableAliases[i].c_str(), codePage);
      std::unique_ptr<char[]> copy(new char[(alias ? alias->size() : 0) + 1]());
      if (alias) std::memcpy(copy.get(), alias->c_str(), alias->size() + 1);
      result = server->openTableInfo(*table, files[i], text);
      if (!result.ok()) return result;
      fileHandles[i] = files[i].handle();
      fileInfos[i] = files[i].info();
      if (fileInfos[i] != nullptr) {
        // The legacy driver refers to the table by its alias while the
        // query is built.
        savedFileNames[i] = fileInfos[i]->name;
        // aliasNames owns the text that the file information points to from here on. It must
        // therefore outlive the call, or at least the restoring of the saved name.
        aliasNames[i] = std::move(copy);
        fileInfos[i]->name = aliasNames[i].get();
      }
    }
    // A file without information cannot be read.
    if (fileInfos[i] == nullptr) return OLD_DB::physDbInvalidRequest;
    PreQEDataFileInfo& info = *fileInfos[i];

    const std::size_t fields = fieldCountOf(info);
    // The marks are cleared before matching because matchRequiredFields takes a nonzero `selected`
    // as a field already placed in this record. A leftover mark would leave that field without an
    // offset and without an entry in requiredFields.
    info.selectedFieldCount = 0;
    info.secondaryBufferLength = 0;
    info.linkFieldCount = 0;
    for (std::size_t j = 0; j < fields; ++j) {
      PreQEFieldInfo* field = fieldInfo(i, j);
      field->selected = 0;
      field->recordOffset = 0;
      field->linkField = 0;
      field->secondaryOffset = 0;
    }
    if (fields > 0) fieldStates[i].reset(new std::int16_t[fields]());

    // Lays out the record buffer and sets info.recordLength, so the allocation after it depends on
    // this call. A file from which no field is selected has length 0 and gets no buffer.
    result = matchRequiredFields(request.requiredFields, requiredFieldCount, i, info, text);
    if (!result.ok()) return result;
    if (info.recordLength > 0) recordBuffers[i].reset(new std::uint8_t[info.recordLength]());

    // Stored procedures get neither field flags nor index information; their entry in indexInfos
    // stays null, which buildAndExecute reads as having no index to look up by.
    if (!procedure) {
      fieldFlags[i].reset(new std::int16_t[fields]());
      if (legacy.has(OLD_DB::SQLFetchDataFileIndexInfoIndex)) {
        result = indexRecords[i].keepIf(legacy.call<OLD_DB::SQLFetchDataFileIndexInfoIndex>(
            fileHandles[i], fileInfos[i], indexRecords[i].receive(), text.data()));
        if (!result.ok()) return result;
        indexInfos[i] = indexRecords[i].get();
        // Cleared so that a nonzero `useIndex` seen later comes from the choice made for this
        // query. The information may also be null after a successful call.
        if (indexInfos[i] != nullptr) {
          indexInfos[i]->value = 0;
          indexInfos[i]->useIndex = 0;
        }
      }
    }
  }
  return OLD_DB::physDbSuccess;
}

// ---- Matching the required fields ----

LegacyResult RowsetHandle::matchRequiredFields(FieldInfo* const* fields, std::uint32_t count,
                                               std::uint32_t i, PreQEDataFileInfo& info,
                                               LegacyErrorText& text) {
  const std::uint32_t codePage = driver().currentCodePage();
  const std::size_t records = fieldCountOf(info);
  // The records' names in UTF-16, converted once for all fields.
  std::vector<std::u16string> names(records);
  // A name that is null or cannot be converted stays empty in `names`. The later steps rely on
  // that: an empty name marks a slot open to the "Expr" rule and is kept out of the prefix match.
  for (std::size_t j = 0; j < records; ++j) {
    const char* name = fieldInfo(i, j)->name;
    if (name == nullptr) continue;
    std::optional<std::u16string> wide = wideFromNarrow(name, codePage);
    if (wide) names[j] = std::move(*wide);
  }

  std::uint32_t recordLength = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const FieldInfo* field = fields[k];
    // Fields of other tables are passed over, since this runs once per file over the whole list.
    // The alias comparison is exact, including case. Expression fields take no part, so they are
    // never reported as missing.
    if (field == nullptr || field->fieldKind != FieldKind_Database || field->table == nullptr ||
        textOf(field->table->alias) != tableAliases[i])
      continue;
    const std::u16string_view name = textOf(field->fieldName);

    std::optional<std::size_t> match;
    // Three rules are tried in order, and the first match ends the search: the exact name, the
    // numbered expression slot, then a record name that is a prefix of the field name regardless
    // of case. For instance, record "CUSTNAM" serves the field "CustName".
    for (std::size_t j = 0; j < records && !match; ++j)
      if (names[j] == name) match = j;
    if (!match) {
      const std::optional<std::size_t> slot = expressionIndex(name);
      // The slot counts only if it lies within the file's records and has no name. With 3 records,
      // "Expr1002" can take record 2 if that is unnamed, while "Expr1003" finds nothing.
      if (slot && *slot < records && names[*slot].empty()) match = slot;
    }
    // A record without a name is a prefix of every name: only named records
    // take part.
    for (std::size_t j = 0; j < records && !match; ++j)
      if (!names[j].empty() && names[j].size() <= name.size() &&
          equalsNoCase(names[j], name.substr(0, names[j].size())))
        match = j;

    // One field without a record fails the whole call. The message names the field first and then
    // the table's qualified name, and is empty when there are no resources.
    if (!match) {
      VLDB_RECORD_ASSERTION(kRowsetSource, "FALSE");
      const ResDllMgr* resources = driver().resources();
      const std::u16string format =
          resources ? resources->getString(kStringFieldNotFound, server->languageCode())
                    : std::u16string();
      text.set(formatTwo(format, name, textOf(field->table->qualifiedName)));
      return OLD_DB::physDbFailed;
    }

    PreQEFieldInfo* record = fieldInfo(i, *match);
    // An aggregated field must exist in the file, hence the test after the matching, but takes no
    // room in the record buffer. A record that is already selected keeps its one place; the entry
    // of the repeated field in requiredFields stays null.
    if (field->aggregateCode != 0 || record->selected != 0) continue;
    // `alternateSize` counts only when `size` is 0, and a string takes one byte more than its
    // size. A 4-byte number followed by a string of size 10 gives offsets 0 and 4 and a record
    // length of 15.
    const std::uint32_t size =
        static_cast<std::uint32_t>(record->size != 0 ? record->size : record->alternateSize) +
        (record->fieldType == OLD_DB::stringField ? 1 : 0);
    // The offsets in the record buffer are 16-bit: a layout beyond them
    // would have the legacy reader write past the buffer.
    if (recordLength + size > std::numeric_limits<std::uint16_t>::max())
      return OLD_DB::physDbInvalidRequest;
    record->recordOffset = static_cast<std::uint16_t>(recordLength);
    record->selected = 1;
    fileOfField[k] = static_cast<std::int32_t>(i);
    requiredFields[k] = record;
    recordLength += size;
    ++info.selectedFieldCount;
  }
  // Fits in 16 bits because each addition was checked against 65535 beforehand.
  info.recordLength = static_cast<std::uint16_t>(recordLength);
  return OLD_DB::physDbSuccess;
}

// ---- Building and executing ----

LegacyResult RowsetHandle::buildAndExecute(ExportFrame& frame, QueryRequest& request,
                                           const QueryOptions& options, std::int16_t buildOnly,
                                           PreQECommandText& commandText) {
  const PreQEDll& legacy = this->legacy();
  // Declared before the guard below, so it is destroyed after it: the file names are put back
  // first, then the lists go. Both stand outside the try block and so cover the out-of-memory
  // return too.
  LegacyQueryLists lists(legacy);
  // Every file holds its legacy name again when the call ends, on every path.
  struct NamesRestored {
    RowsetHandle& rowset;
    ~NamesRestored() { rowset.restoreFileNames(); }
  } namesRestored{*this};
  const std::uint32_t codePage = frame.codePage();
  LegacyErrorText& text = frame.text();
  try {
    // Comes first because the remaining steps read what it fills: the file and index information,
    // the aliases and the parameter records.
    LegacyResult result = openFiles(frame, request, lists.parameters);
    if (!result.ok()) return result;

    // A lookup needs an index on the first file. If none is chosen, the call falls back to a
    // sequential read, and the selection is then converted to ranges below like that of any other
    // query.
    sequentialRead = options.lookupRequest == 0 ? 1 : 0;
    if (sequentialRead == 0) {
      chooseLookupIndex(request.recordSelection, codePage);
      if (indexInfos[0] == nullptr || indexInfos[0]->useIndex == 0) sequentialRead = 1;
    }
    // A lookup skips this step and leaves the ranges empty; its selection is applied through
    // setLookupKey after the query has been built.
    if (sequentialRead == 1 && request.recordSelection != nullptr) {
      PreQESelectionNode* expression = nullptr;
      const DbError converted =
          convertSelection(request.recordSelection, &lists.ranges, &lists.rangeCount,
                           static_cast<std::uint16_t>(legacy.canReadRangeOfValues()),
                           &expression, codePage);
      // A selection that cannot be walked runs without ranges; one that ran
      // out of memory is not run at all (it would return records the host
      // excluded).
      if (converted == DbError_OutOfMemory) return OLD_DB::physDbOutOfMemory;
      // The rowset owns the expression while readInfo only points to it, so the two are set
      // together. Resetting one without the other would leave readInfo with a stale pointer.
      selectionExpression.reset(expression);
      readInfo.selection = expression;
    }

    if ((result = assembleSortFields(request, lists, codePage)) != OLD_DB::physDbSuccess)
      return result;
    if ((result = assembleGroupFields(request, lists, codePage)) != OLD_DB::physDbSuccess)
      return result;
    // Links need at least two files. The null test must stay in front, because assembleLinks
    // dereferences the join tree.
    if (request.joinTree != nullptr && fileCount > 1 &&
        (result = assembleLinks(frame, request, *this, lists)) != OLD_DB::physDbSuccess)
      return result;
    if ((result = assembleClauseOverrides(options, lists, codePage)) != OLD_DB::physDbSuccess)
      return result;

    const OLD_DB::ConnectionHandle connection = server->connectionHandle();
    PreQELogonInfo* logon = server->logonRecord();
    const auto files16 = static_cast<std::int16_t>(fileCount);
    const auto ranges32 = static_cast<std::int32_t>(lists.rangeCount);
    // The entry points differ in what they accept. The ver70 pair takes all the lists, ver20
    // leaves out descriptors, groups, expressions and readInfo, and ver110 takes no sort
    // information either. Lists an entry point does not accept have been assembled by now but are
    // not passed.
    switch (buildEntryPoint(legacy)) {
      case BuildEntryPoint::ver70Ex:
      case BuildEntryPoint::ver70: {
        descriptorMode = 1;
        // Built from the reordered request, so fieldDescriptors[j] describes requiredFields[j];
        // the offset loop below depends on this match.
        result = fromAssembly(
            fieldDescriptors.build(request.requiredFields, request.nRequiredFields, codePage));
        if (!result.ok()) return result;
        result = fromAssembly(
            lists.expressions.build(request.requiredFields, request.nRequiredFields, codePage));
        if (!result.ok()) return result;
        readInfo.queryValue = options.queryValue;
        readInfo.queryFlag = options.queryFlag;
        readInfo.readOption = request.readOption;

        computedFieldCount = 0;
        for (std::uint32_t j = 0; j < request.nRequiredFields; ++j)
          if (isComputedField(*request.requiredFields[j])) ++computedFieldCount;
        // Computed values lie back to back in one buffer, in required-field order. Two of them
        // with sizes 8 and 4 get offsets 0 and 8 and a buffer of 12 bytes. The buffer is allocated
        // after the loop because only then is the total known.
        if (computedFieldCount > 0) {
          computedFields.reserve(computedFieldCount);
          // Both computed buffers belong to the rowset and readInfo merely points to them, so
          // replacing either later means updating readInfo as well.
          computedStates.reset(new std::int16_t[computedFieldCount]());
          readInfo.computedStates = computedStates.get();
          std::uint32_t total = 0;
          for (std::uint32_t j = 0; j < request.nRequiredFields; ++j) {
            if (!isComputedField(*request.requiredFields[j])) continue;
            PreQEFieldDescriptor& descriptor = *fieldDescriptors[j];
            descriptor.computedOffset = static_cast<std::uint16_t>(total);
            total += descriptor.valueSize;
            // Keeps the position in the request's list, so computedFields[0] leads back to the
            // first computed required field.
            computedFields.push_back(j);
          }
          computedValues.reset(new std::uint8_t[total]());
          readInfo.computedValues = computedValues.get();
        }

        const auto fields16 = static_cast<std::int16_t>(requiredFieldCount);
        // The two calls differ only in the parameter record: this one takes the extended form, the
        // other the plain one. Both records come from openFiles.
        if (legacy.has(OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex)) {
          PreQEExtParamInfo* extended = lists.parameters.extended.get();
          result = legacy.call<OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex>(
              connection, logon, fileHandles.data(), fileInfos.data(), &extended,
              lists.sortInfo, 0, indexInfos.data(), files16, lists.ranges, ranges32, lists.links,
              lists.linkCount, sequentialRead, buildOnly, &lists.options, &commandText, 0,
              fieldDescriptors.data(), fields16, lists.groupInfo, lists.expressions.data(),
              lists.expressions.count(), &readInfo, text.data());
        } else {
          PreQEParamArray* plain = lists.parameters.plain.get();
          result = legacy.call<OLD_DB::SQLBuildAndExecSQLQueryVer70Index>(
              connection, logon, fileHandles.data(), fileInfos.data(), &plain, lists.sortInfo,
              0, indexInfos.data(), files16, lists.ranges, ranges32, lists.links,
              lists.linkCount, sequentialRead, buildOnly, &lists.options, &commandText, 0,
              fieldDescriptors.data(), fields16, lists.groupInfo, lists.expressions.data(),
              lists.expressions.count(), &readInfo, text.data());
        }
        // Must wait until the call has returned, since the driver was handed pointers into both.
        // It happens whether or not the call succeeded. The field descriptors are kept, as they
        // belong to the rowset.
        lists.expressions.clear();
        lists.parameters.giveBack();
        break;
      }
      case BuildEntryPoint::ver20:
        descriptorMode = 0;
        result = legacy.call<OLD_DB::SQLBuildAndExecSQLQueryVer20Index>(
            connection, logon, fileHandles.data(), fileInfos.data(), nullptr, lists.sortInfo, 0,
            indexInfos.data(), files16, lists.ranges, ranges32, lists.links, lists.linkCount,
            sequentialRead, buildOnly, &lists.options, &commandText, text.data());
        break;
      case BuildEntryPoint::ver110:
        descriptorMode = 0;
        result = legacy.call<OLD_DB::SQLBuildAndExecSQLQueryVer110Index>(
            connection, logon, fileHandles.data(), fileInfos.data(), nullptr, indexInfos.data(),
            files16, lists.ranges, ranges32, lists.links, lists.linkCount, sequentialRead,
            buildOnly, &lists.options, &commandText, text.data());
        break;
      case BuildEntryPoint::none:
        // Returning from here still restores the file names, although the files have been opened
        // and the lists assembled.
        return OLD_DB::physDbNotSupported;
    }
    // The key is set only on a query that was built, and a failure here becomes the result of the
    // whole call.
    if (result.ok() && sequentialRead == 0)
      result = setLookupKey(request.recordSelection, codePage, text);
    return result;
  } catch (const std::bad_alloc&) {
    // Reached from any step in the block, so the assembling functions can let std::bad_alloc pass
    // instead of turning it into a result themselves.
    return OLD_DB::physDbOutOfMemory;
  }
}

// ---- The exports ----

DbError executeQuery(Driver& driver, ServerHandle* server, std::int32_t queryKind,
                     const QueryRequest* request, const QueryOptions* options,
                     RowsetHandle** rowset, ErrorInfo** error) {
  ExportFrame frame(driver, server, error);
  if (server == nullptr || request == nullptr || request->nTables == 0 ||
      request->tables == nullptr || request->tables[0] == nullptr || options == nullptr ||
      rowset == nullptr)
    return DbError_InvalidArgument;
  // Up to this point `*rowset` has not been written: a call refused for its arguments or its query
  // kind leaves the caller's variable unchanged. Later failures leave it null.
  if (queryKind != 2 && queryKind != 4 && queryKind != 5) return DbError_NotSupported;

  std::unique_ptr<RowsetHandle, RowsetRelease> made(RowsetHandle::create(*server));
  *rowset = nullptr;
  if (made == nullptr) return DbError_OutOfMemory;

  // The work is done on a copy because ordering the required fields rewrites the array, and the
  // host's request is const.
  QueryRequest* copied = nullptr;
  DbError answer = copyQueryRequest(request, &copied);
  if (answer != DbError_Success) return answer;
  std::unique_ptr<QueryRequest, RequestRelease> copy(copied);

  // The mapping is stored in the rowset, so a position in the host's list can still be translated
  // after the reordering. It must run before buildAndExecute, whose arrays all follow the new
  // order.
  if ((answer = orderRequiredFields(*copy, made->fieldOrder)) != DbError_Success) return answer;

  Logging& log = driver.logging();
  log.trace(kExportSource, __LINE__, u"Entering rowsetHandle->buildAndExecute", kLevelCalls);
  PreQECommandText commandText{};
  const LegacyResult result = made->buildAndExecute(frame, *copy, *options, 0, commandText);
  log.trace(kExportSource, __LINE__, u"Leaving rowsetHandle->buildAndExecute", kLevelCalls);

  answer = frame.finish(result);
  // Ownership passes to the host on success and also on DbError_LegacyCode15, so a caller must
  // look at the rowset in that case too. On any other answer `made` destroys it.
  if (answer == DbError_Success || answer == DbError_LegacyCode15) *rowset = made.release();
  return answer;
}

DbError cancelQuery(Driver& driver, ServerHandle* server, RowsetHandle* rowset,
                    ErrorInfo** error) {
  if (rowset == nullptr) return DbError_InvalidArgument;
  ExportFrame frame(driver, server, error);
  // A library without a cancel function is no error: nothing is sent and the call reports success.
  if (!frame.has(OLD_DB::SQLCancelExecutionIndex)) return frame.finish(OLD_DB::physDbSuccess);
  // The connection is taken from the rowset, not from the `server` argument, which serves only the
  // frame.
  ServerHandle& connection = *rowset->server;
  return frame.finish(frame.call<OLD_DB::SQLCancelExecutionIndex>(
      connection.connectionHandle(), connection.logonRecord(), rowset->fileHandles.data(),
      rowset->fileInfos.data(), static_cast<std::int16_t>(rowset->fileCount), 0));
}

DbError closeRowset(Driver& driver, RowsetHandle* rowset) {
  if (rowset == nullptr) return DbError_Success;
  {
    // The inner block ends the frame before the rowset is destroyed, since the frame was made with
    // the rowset's server.
    ExportFrame frame(driver, rowset->server, nullptr);
    // The results of the calls are dropped, so one file that fails to close does not keep the
    // others open, and the function still answers success.
    if (frame.has(OLD_DB::SQLTermDataFileForReadingIndex))
      for (OLD_DB::DataFileHandle handle : rowset->fileHandles)
        frame.call<OLD_DB::SQLTermDataFileForReadingIndex>(handle);
  }
  // Comes after the loop, which reads the file handles out of the rowset.
  RowsetHandle::destroy(rowset);
  return DbError_Success;
}

}  // namespace vldb
