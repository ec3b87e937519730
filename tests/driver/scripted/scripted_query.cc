// The scripted library's queries: the four build-and-execute entry points,
// which record what they received (ReceivedQuery) and otherwise only answer,
// SQLCancelExecution, SQLTermDataFileForReading and ConvertTessel2Native.

#include <olddb/driver_needs.h>
#include <olddb/records.h>

#include <algorithm>
#include <cstring>

#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {
namespace {

using OLD_DB::PhysDbError;

// Records what the driver passes when it builds, runs, cancels or ends a query, and runs no SQL
// itself. Each build entry point packs its arguments into one QueryArguments, so that receive()
// and receiveClauses() serve all signatures; the Ver70 forms add their descriptors, expressions
// and read information through receiveVer70(). The records go into the model first, the command
// text is filled in, and enter() then logs the call and settles the result. The key conversion
// works the other way round and asks enter() before it records anything.
ScriptedLegacy& script() { return ScriptedLegacy::current(); }

// Copies the text, so that the record outlives the caller's buffers, and keeps a null pointer
// apart from an empty string.
std::optional<std::string> textOf(const char* text) {
  return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

// What every build-and-execute entry point receives.
struct QueryArguments {
  // All pointers are borrowed for the length of one call. `fileCount` is the length of
  // `dataFiles`, `fileInfos` and, when given, `indexInfos`. The builders fill this struct by
  // position, so a change in member order has to be carried into each of their initialiser lists.
  OLD_DB::DataFileHandle* dataFiles;
  PreQEDataFileInfo** fileInfos;
  void* parameters;  // the address of a parameter record pointer, or null
  PreQESortInfo* sortInfo;
  PreQEIndexInfo** indexInfos;
  std::int16_t fileCount;
  PreQERangeInfo** ranges;
  std::int32_t rangeCount;
  PreQELinkInfo** links;
  std::int16_t linkCount;
  std::int16_t sequentialRead;
  std::int16_t buildOnly;
  PreQEQueryOptions* options;
  PreQECommandText* commandText;
};

// ---- Links, sort, group, clause overrides, command text ----

bool compactRecords() {
  // Decides how far apart the driver's field records lie. A model without a version counts as
  // compact; otherwise the version pair selects the layout. The answer has to agree with the
  // layout the driver used, or fieldInfoAt would read at the wrong offsets.
  const auto& version = script().version;
  return !version ||
         OLD_DB::fieldInfoRecords(version->first, version->second) != OLD_DB::fullFieldInfoRecords;
}

// Files are matched by the address of their information, not by name, so the same table opened
// twice with two records yields two different indexes.
int fileIndex(const QueryArguments& a, const PreQEDataFileInfo* file) {
  for (std::int16_t i = 0; i < a.fileCount; ++i)
    if (a.fileInfos[i] == file) return i;
  return -1;
}

// The pointer belongs to the string inside the optional: it stays good only until that part of the
// model is changed or destroyed.
const char* partOf(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// Records the links, sort, group and clause groups of a call, then writes
// the command parts of the model into the command text record.
void receiveClauses(const QueryArguments& a, PreQEGroupInfo* groupInfo) {
  ScriptedLegacy::ReceivedClauses clauses;
  // A null link list counts as empty, even if `linkCount` says otherwise.
  for (std::int16_t i = 0; a.links != nullptr && i < a.linkCount; ++i) {
    const PreQELinkInfo& link = *a.links[i];
    // The count comes from the driver and bounds the two array copies below. A negative count
    // becomes 0, which gives empty lists, and one above maxLinkFieldPairs is cut to it.
    const int pairs = std::clamp<int>(link.pairCount, 0, OLD_DB::maxLinkFieldPairs);
    clauses.links.push_back({fileIndex(a, link.fromFile), fileIndex(a, link.toFile),
                             std::vector<int>(link.fromFields, link.fromFields + pairs),
                             std::vector<int>(link.toFields, link.toFields + pairs),
                             link.lookupType});
  }
  for (std::int16_t i = 0; i < a.fileCount; ++i) {
    const PreQEDataFileInfo* info = a.fileInfos[i];
    // A file passed without information still gets an entry, marked -1 and -1, so that position i
    // in `linkFields` remains file i of the call.
    ScriptedLegacy::ReceivedLinkFields marked{-1, -1, {}};
    if (info != nullptr) {
      marked = {info->secondaryBufferLength, info->linkFieldCount, {}};
      // Information may carry a field count without records; the null test then leaves the list
      // empty.
      for (std::int16_t j = 0; info->fields != nullptr && j < info->fieldCount; ++j) {
        const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info->fields, j, compactRecords());
        // Only fields marked as link fields are kept, each with its own number. If fields 0 and 3
        // of five are marked, the list holds two pairs, starting with 0 and 3.
        if (field->linkField != 0) marked.fields.emplace_back(j, field->secondaryOffset);
      }
    }
    clauses.linkFields.push_back(marked);
  }
  // Also skipped for buildVer110, whose signature has no sort information.
  for (std::int16_t i = 0; a.sortInfo != nullptr && i < a.sortInfo->count; ++i) {
    const PreQESortEntry& entry = a.sortInfo->entries[i];
    clauses.sortEntries.push_back({textOf(entry.fieldName), textOf(entry.alias), entry.sortCode});
  }
  if (groupInfo != nullptr) {
    // Set even when the group has no entries, so an empty group differs from the default -1 of a
    // call without one.
    clauses.groupInfoSize = groupInfo->size;
    for (std::int16_t i = 0; i < groupInfo->count; ++i) {
      const PreQEGroupEntry& entry = groupInfo->entries[i];
      clauses.groupEntries.push_back({textOf(entry.fieldName), textOf(entry.alias), entry.size});
    }
  }
  // With options present, all queryOptionClauseCount groups are recorded, including those that
  // replace nothing; without options the list stays empty.
  for (int g = 0; a.options != nullptr && g < OLD_DB::queryOptionClauseCount; ++g) {
    const PreQEClauseOverride& clause = a.options->clauses[g];
    clauses.clauses.push_back({clause.replace, textOf(clause.textA), textOf(clause.textB)});
  }
  if (a.commandText != nullptr) {
    const PreQECommandText zero{};
    // Has to come before the assignments below, which would spoil the comparison. It covers every
    // byte of the record, so a single stray one makes the result false.
    clauses.commandTextZeroed = std::memcmp(a.commandText, &zero, sizeof zero) == 0;
    const ScriptedLegacy::CommandParts& parts = script().commandParts;
    PreQECommandText& text = *a.commandText;
    // The casts only fit the record's non-const members. The driver receives pointers into the
    // model's strings and must neither free nor change them. Unset parts are written as null,
    // replacing whatever the record held.
    text.opening1 = const_cast<char*>(partOf(parts.opening1));
    text.opening2 = const_cast<char*>(partOf(parts.opening2));
    text.firstKeyword = const_cast<char*>(partOf(parts.firstKeyword));
    text.firstText = const_cast<char*>(partOf(parts.firstText));
    text.secondKeyword = const_cast<char*>(partOf(parts.secondKeyword));
    text.secondText = const_cast<char*>(partOf(parts.secondText));
    text.thirdKeyword = const_cast<char*>(partOf(parts.thirdKeyword));
    text.thirdText = const_cast<char*>(partOf(parts.thirdText));
    text.wholeStatement = parts.wholeStatement;
    text.closingKeyword = const_cast<char*>(partOf(parts.closingKeyword));
    text.closingText = const_cast<char*>(partOf(parts.closingText));
  }
  // Added once per build call, just after its ReceivedQuery, so equal indexes in the two lists
  // belong to the same call as long as builds do not overlap.
  script().receivedClauses.push_back(std::move(clauses));
}

ScriptedLegacy::ReceivedQuery receive(OLD_DB::EntryPointIndex index, const QueryArguments& a) {
  ScriptedLegacy::ReceivedQuery query;
  query.entryPoint = OLD_DB::entryPointNames[index];
  query.fileCount = a.fileCount;
  // Single entries of `fileInfos` may be null, but the array itself must exist when `fileCount` is
  // above 0. Such a file adds an unset name and -1 for its length and count, which keeps the
  // per-file lists equally long.
  for (std::int16_t i = 0; i < a.fileCount; ++i) {
    const PreQEDataFileInfo* info = a.fileInfos[i];
    query.fileNames.push_back(info != nullptr ? textOf(info->name) : std::nullopt);
    query.fileHandles.push_back(a.dataFiles[i]);
    query.indexInfos.push_back(a.indexInfos != nullptr && a.indexInfos[i] != nullptr);
    query.recordLengths.push_back(info != nullptr ? info->recordLength : -1);
    query.selectedCounts.push_back(info != nullptr ? info->selectedFieldCount : -1);
  }
  query.sequentialRead = a.sequentialRead;
  query.buildOnly = a.buildOnly;
  for (std::int32_t i = 0; i < a.rangeCount; ++i) {
    const PreQERangeInfo range = *a.ranges[i];
    query.ranges.push_back({textOf(range.alias), std::string(range.condition.fieldName),
                            range.condition.include, range.condition.valueCount});
  }
  query.sortInfo = a.sortInfo != nullptr;
  query.links = a.links != nullptr;
  query.linkCount = a.linkCount;
  // Two levels are tested: the address may be null, as it is from Ver20 and Ver110, or it may
  // point at a null record pointer. Both give false. The record itself is not read.
  query.parameterRecord =
      a.parameters != nullptr && *static_cast<void**>(a.parameters) != nullptr;
  return query;
}

void receiveVer70(ScriptedLegacy::ReceivedQuery& query, PreQEFieldDescriptor** descriptors,
                  std::int16_t fieldCount, PreQEGroupInfo* groupInfo,
                  PreQEExpression** expressions, std::int32_t expressionCount,
                  PreQEReadInfo* readInfo) {
  query.fieldCount = fieldCount;
  // Without a descriptor array the list stays empty, though `fieldCount` keeps the number passed.
  for (std::int16_t i = 0; descriptors != nullptr && i < fieldCount; ++i) {
    // Packed members are copied out before use.
    const PreQEFieldDescriptor d = *descriptors[i];
    const char* name = d.fieldName;
    const char* alias = d.alias;
    // A missing name is stored as the text "(null)", while a missing alias remains unset.
    query.descriptors.push_back({name ? name : "(null)", textOf(alias), d.aggregateCode,
                                 d.isExpression, d.fieldType, d.valueSize, d.fieldValue,
                                 d.position, d.computedOffset});
  }
  query.groupInfo = groupInfo != nullptr;
  for (std::int32_t i = 0; i < expressionCount; ++i) {
    const PreQEExpression e = *expressions[i];
    query.expressions.push_back({std::string(e.fieldName), std::string(e.expressionText)});
  }
  // Left unset for a null pointer, which keeps that case apart from a record full of zeros.
  if (readInfo != nullptr) query.readInfo = *readInfo;
}

PhysDbError OLDDB_CALL buildVer20(OLD_DB::ConnectionHandle connection, PreQELogonInfo*,
                                  OLD_DB::DataFileHandle* dataFiles,
                                  PreQEDataFileInfo** fileInfos, void*, PreQESortInfo* sortInfo,
                                  std::int32_t, PreQEIndexInfo** indexInfos,
                                  std::int16_t fileCount, PreQERangeInfo** ranges,
                                  std::int32_t rangeCount, PreQELinkInfo** links,
                                  std::int16_t linkCount, std::int16_t sequentialRead,
                                  std::int16_t buildOnly, PreQEQueryOptions* options,
                                  PreQECommandText* commandText, char16_t* errorText) {
  PhysDbError result = 0;
  const auto index = OLD_DB::SQLBuildAndExecSQLQueryVer20Index;
  // The third value is null because this entry point ignores its parameter argument;
  // `parameterRecord` is therefore false here whatever the driver passed.
  const QueryArguments arguments{dataFiles, fileInfos,      nullptr,   sortInfo,
                                 indexInfos, fileCount,     ranges,    rangeCount,
                                 links,      linkCount,     sequentialRead, buildOnly,
                                 options,    commandText};
  // Recording comes before enter(), so a call scripted to fail still appears in `queries` and
  // `receivedClauses`, and its command text has been written.
  script().queries.push_back(receive(index, arguments));
  receiveClauses(arguments, nullptr);
  script().enter(index, {show(connection)}, errorText, result);
  return result;
}

PhysDbError OLDDB_CALL buildVer110(OLD_DB::ConnectionHandle connection, PreQELogonInfo*,
                                   OLD_DB::DataFileHandle* dataFiles,
                                   PreQEDataFileInfo** fileInfos, void*,
                                   PreQEIndexInfo** indexInfos, std::int16_t fileCount,
                                   PreQERangeInfo** ranges, std::int32_t rangeCount,
                                   PreQELinkInfo** links, std::int16_t linkCount,
                                   std::int16_t sequentialRead, std::int16_t buildOnly,
                                   PreQEQueryOptions* options, PreQECommandText* commandText,
                                   char16_t* errorText) {
  PhysDbError result = 0;
  const auto index = OLD_DB::SQLBuildAndExecSQLQueryVer110Index;
  // The two nulls stand for the ignored parameter argument and for the sort information this
  // signature lacks.
  const QueryArguments arguments{dataFiles, fileInfos,      nullptr,   nullptr,
                                 indexInfos, fileCount,     ranges,    rangeCount,
                                 links,      linkCount,     sequentialRead, buildOnly,
                                 options,    commandText};
  script().queries.push_back(receive(index, arguments));
  receiveClauses(arguments, nullptr);
  script().enter(index, {show(connection)}, errorText, result);
  return result;
}

// Both Ver70 entry points; they differ only in the parameter record.
template <OLD_DB::EntryPointIndex Index, class Parameters>
PhysDbError OLDDB_CALL buildVer70(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, OLD_DB::DataFileHandle* dataFiles,
    PreQEDataFileInfo** fileInfos, Parameters** parameters, PreQESortInfo* sortInfo,
    std::int32_t, PreQEIndexInfo** indexInfos, std::int16_t fileCount, PreQERangeInfo** ranges,
    std::int32_t rangeCount, PreQELinkInfo** links, std::int16_t linkCount,
    std::int16_t sequentialRead, std::int16_t buildOnly, PreQEQueryOptions* options,
    PreQECommandText* commandText, std::int32_t, PreQEFieldDescriptor** descriptors,
    std::int16_t fieldCount, PreQEGroupInfo* groupInfo, PreQEExpression** expressions,
    std::int32_t expressionCount, PreQEReadInfo* readInfo, char16_t* errorText) {
  PhysDbError result = 0;
  // `parameters` loses its type here, which lets one struct serve both parameter record types;
  // receive() only needs to know whether a record is there.
  const QueryArguments arguments{dataFiles,  fileInfos, parameters, sortInfo,
                                 indexInfos, fileCount, ranges,     rangeCount,
                                 links,      linkCount, sequentialRead, buildOnly,
                                 options,    commandText};
  ScriptedLegacy::ReceivedQuery query = receive(Index, arguments);
  // Completes the record while it is still local; the push below moves it into the model.
  receiveVer70(query, descriptors, fieldCount, groupInfo, expressions, expressionCount,
               readInfo);
  script().queries.push_back(std::move(query));
  receiveClauses(arguments, groupInfo);
  script().enter(Index, {show(connection)}, errorText, result);
  return result;
}

PhysDbError OLDDB_CALL cancelExecution(OLD_DB::ConnectionHandle connection, PreQELogonInfo*,
                                       OLD_DB::DataFileHandle* dataFiles, PreQEDataFileInfo**,
                                       std::int16_t fileCount, std::int32_t,
                                       char16_t* errorText) {
  PhysDbError result = 0;
  // A negative count is taken as 0 so that the range is never reversed: for -1 an empty list is
  // stored, while the log below still shows "-1".
  script().cancelled.emplace_back(dataFiles, dataFiles + std::max<std::int16_t>(fileCount, 0));
  script().enter(OLD_DB::SQLCancelExecutionIndex, {show(connection), show(fileCount)}, errorText,
                 result);
  return result;
}

PhysDbError OLDDB_CALL termDataFileForReading(OLD_DB::DataFileHandle dataFile,
                                              char16_t* errorText) {
  PhysDbError result = 0;
  // Noted before the scripted result is known, so failed calls are in the list too.
  script().termedFiles.push_back(dataFile);
  script().enter(OLD_DB::SQLTermDataFileForReadingIndex, {show(dataFile)}, errorText, result);
  return result;
}

PhysDbError OLDDB_CALL convertToNative(OLD_DB::DataFileHandle dataFile, void* value,
                                       std::int16_t fieldType, std::int16_t fieldSize,
                                       PreQEFieldInfo* field, std::uint8_t* nativeKey,
                                       char16_t* errorText) {
  PhysDbError result = 0;
  // Unlike the recorders above, a scripted failure returns first: no conversion is stored and the
  // key buffer stays untouched.
  if (script().enter(OLD_DB::ConvertTessel2NativeIndex, {show(dataFile)}, errorText, result))
    return result;
  const char* bytes = static_cast<const char*>(value);
  // A string value is read up to its NUL whatever `fieldSize` says, so it must have one. Other
  // types give exactly `fieldSize` bytes, embedded zeros included, and a negative size gives none.
  script().conversions.push_back(
      {fieldType, fieldSize,
       fieldType == OLD_DB::stringField ? std::string(bytes)
                                        : std::string(bytes, std::max<std::int16_t>(fieldSize, 0))});
  const std::string& native = script().nativeKey;
  // No NUL is added. With the key "native" and an alternateSize of 4, min(6, 5) copies "nativ";
  // with 10, min(6, 11) copies all six bytes and leaves the rest of the buffer as it was.
  std::memcpy(nativeKey, native.data(), std::min<std::size_t>(native.size(), field->alternateSize + 1u));
  return 0;
}

}  // namespace

void registerQueryEntryPoints() {
  scripted<OLD_DB::SQLBuildAndExecSQLQueryVer20Index>(buildVer20);
  // The index is a template argument as well, so that each Ver70 form looks up its failures and
  // logs its calls under its own name, although both share one body.
  scripted<OLD_DB::SQLBuildAndExecSQLQueryVer70Index>(
      buildVer70<OLD_DB::SQLBuildAndExecSQLQueryVer70Index, PreQEParamArray>);
  scripted<OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex>(
      buildVer70<OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex, PreQEExtParamInfo>);
  scripted<OLD_DB::SQLBuildAndExecSQLQueryVer110Index>(buildVer110);
  scripted<OLD_DB::SQLCancelExecutionIndex>(cancelExecution);
  scripted<OLD_DB::SQLTermDataFileForReadingIndex>(termDataFileForReading);
  scripted<OLD_DB::ConvertTessel2NativeIndex>(convertToNative);
}

}  // namespace vldb::testing
