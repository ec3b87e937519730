// A legacy driver library in memory, for the driver's own tests.
//
// ScriptedLegacy is an honest implementation of the legacy interface over an
// in-memory model (version, capabilities, join options, quote characters,
// database names, ...), with switches for which entry points the library
// exports, what each answers and which message it writes, and a log of every
// call with its arguments. It is also the Env the Driver under test uses (a
// wrapper around Env::Default()): it answers the driver's own file name and
// the environment a test sets, records every load attempt, "loads" the legacy
// library only from the paths the test allows, and has no registry values, so
// that logging is off. A test that needs more of the system wraps it in turn.
//
// The entry points are plain functions, so they reach the model through the
// one ScriptedLegacy that is current; constructing one makes it current.

#ifndef VLDB_TESTS_SCRIPTED_LEGACY_H_
#define VLDB_TESTS_SCRIPTED_LEGACY_H_

#include <olddb/entry_points.h>
#include <olddb/query.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "driver/standard_allocations.h"
#include "platform/env.h"

namespace vldb::testing {

class ScriptedLegacy : public EnvWrapper {
 public:
  ScriptedLegacy();
  ~ScriptedLegacy() override;

  static ScriptedLegacy& current();

  // ---- The library as the Env sees it ----
  // The driver is installed as vldb_scripted in /drivers, beside the
  // scripted legacy library.
  static std::string installedPath(const std::string& stem);
  std::string driverFileName = installedPath("vldb_scripted");
  std::set<std::string> loadablePaths = {installedPath("scripted")};
  std::vector<std::string> loadAttempts;
  std::map<std::string, std::string> environment;
  int loads = 0;
  int unloads = 0;

  platform::ModuleHandle loadLibrary(const std::string& path) override;
  void* findSymbol(platform::ModuleHandle module, const char* name) override;
  void freeLibrary(platform::ModuleHandle module) override;
  std::string moduleFileName(platform::ModuleHandle module) override;
  std::optional<std::string> environmentVariable(const char* name) override;
  std::optional<std::u16string> machineRegistryString(const char16_t* key,
                                                      const char16_t* value) override;

  // ---- Switches ----
  void removeEntryPoint(OLD_DB::EntryPointIndex index) { removed.insert(index); }
  // The entry point answers this result (and writes this message) instead
  // of doing its work: from its `fromCall`-th call on (counted from 1 over
  // the library's life), every call before that doing its work as usual.
  void fail(OLD_DB::EntryPointIndex index, OLD_DB::PhysDbError result,
            const std::u16string& message = u"", int fromCall = 1) {
    failures[index] = {result, message, fromCall};
  }
  struct Failure {
    OLD_DB::PhysDbError result;
    std::u16string message;
    int fromCall;
  };
  std::set<int> removed;
  std::map<int, Failure> failures;
  std::map<int, int> callsMade;  // per entry point

  // ---- The model ----
  std::optional<std::pair<std::uint16_t, std::uint16_t>> version = std::make_pair(1, 0);
  std::int16_t canReadRange = 1;
  std::int16_t threadSafeMode = 1;
  std::map<std::int16_t, std::int32_t> capabilities;  // capability -> answer
  std::vector<std::int16_t> joinOptions;
  std::optional<std::string> quoteCharacters = std::string("\"");
  std::vector<std::string> databaseNames = {"Scripted"};
  // Reported counts above what the caller allowed (a hostile driver).
  std::optional<std::int16_t> reportedCount;

  // ---- What happened ----
  struct Call {
    std::string name;
    std::vector<std::string> arguments;
  };
  std::vector<Call> calls;
  int count(const std::string& name) const;
  std::vector<std::string> names() const;
  const Call* last(const std::string& name) const;

  // Records the call; when the entry point is scripted to fail, writes the
  // message and returns true with `result` set. Calls from several threads
  // at once are logged one after the other (as are load attempts).
  bool enter(OLD_DB::EntryPointIndex index, std::vector<std::string> arguments,
             char16_t* errorText, OLD_DB::PhysDbError& result);

  std::mutex logLock;

  // Outstanding legacy allocations handed to the driver and not given back.
  int outstanding = 0;

  // ---- Connections and data files (scripted_logon.cc, scripted_data_files.cc) ----
  // What one logon entry point received.
  struct Logon {
    std::string entryPoint;
    std::vector<unsigned char> record;  // the logon record's bytes
    std::string serverName;             // its names, read within their fields
    std::string databaseName;
    std::string userID;
    std::string password;               // the separate password argument
    std::int32_t useDefaultOption = -1;
    std::optional<std::vector<unsigned char>> options;  // the options record's bytes
  };
  std::vector<Logon> logons;
  // What a successful logon writes back (unset: leaves it as it was).
  std::optional<std::string> serverNameAfterLogon;
  std::optional<std::string> userIDAfterLogon;
  std::optional<std::string> passwordAfterLogon;
  // Connection handles handed out, and those still open.
  OLD_DB::ConnectionHandle nextConnection = 100;
  std::set<OLD_DB::ConnectionHandle> openConnections;

  // A field as the data-file information describes it. The third text
  // exists only in full records (interface versions 1.8 and 1.52).
  struct Field {
    std::string name;
    std::int16_t fieldType = 11;
    std::uint16_t size = 10;
    std::int16_t fieldValue = 0;  // at offset 22
    std::optional<std::string> thirdText = std::nullopt;
    std::uint16_t alternateSize = 0;  // at offset 20: the size when `size` is 0
    std::uint16_t keyLength = 0;      // at offset 16: of a lookup key on the field
  };
  // A stored procedure's parameter, as both parameter records describe it.
  // The extended record is 44 bytes long with the second text, 40 without.
  struct Parameter {
    std::string name;
    std::int16_t sqlType = 12;     // ODBC SQL data type code
    std::int16_t fieldType = 11;   // legacy field type (plain record)
    std::int32_t precision = 0;
    std::int16_t scale = 0;
    std::int32_t length = 0;       // declared length (plain record)
    std::int16_t mayHaveNoValue = 0;
    std::array<std::int16_t, 9> attributes{};
    std::optional<std::string> secondText = std::nullopt;
  };
  // One value a procedure received when its information was fetched with
  // values applied: the bytes (the lower bound of a range), the upper
  // bound's, the range flags; a plain parameter's no-value indicator.
  struct ReceivedValue {
    std::string bytes;
    std::optional<std::string> upper = std::nullopt;
    int isRange = 0;
    int flags = 0;
    int noValue = 0;
    bool operator==(const ReceivedValue& o) const {
      return bytes == o.bytes && upper == o.upper && isRange == o.isRange && flags == o.flags &&
             noValue == o.noValue;
    }
  };
  // A table or (kind 2) stored procedure, opened by its exact name and kind.
  struct Table {
    std::string name;
    std::int32_t kind = 1;
    std::vector<Field> fields;
    std::optional<std::string> ownName = std::nullopt;      // the name its information reports
    std::optional<std::int16_t> legacyType = std::nullopt;  // unset: 2 for a procedure, else 1
    bool nullFields = false;                  // a field count without records
    std::vector<Parameter> parameters = {};   // a procedure's
  };
  // The model's tables by name. Names are unique: a table added under the
  // name of another replaces it.
  class Tables {
   public:
    Tables& operator=(std::initializer_list<Table> tables);
    void push_back(Table table);
    const Table* find(const std::string& name, std::int32_t kind) const;

   private:
    std::map<std::string, Table> byName_;
  };
  Tables tables;
  std::map<OLD_DB::DataFileHandle, const Table*> openFiles;
  OLD_DB::DataFileHandle nextDataFile = 1;
  const Table* findTable(const std::string& name, std::int32_t kind) const;
  // Fetches of data-file information succeed without information.
  bool nullDataFileInfo = false;
  // The parameter fetches succeed without a parameter record.
  bool nullParameterRecords = false;
  // A parameter count reported in place of the true one (never above it).
  std::optional<std::int16_t> reportedParameterCount;
  // What the last fetch with values applied (SQLFetchDataFileInfoVer70 or
  // SQLFetchDataFileInfoVer70Ex) found in the parameter record, by
  // parameter: every value entry of an extended parameter; a plain
  // parameter's one value.
  std::vector<std::vector<ReceivedValue>> receivedValues;
  // Parameter records given back with values of the driver still attached.
  int valuesLeftAttached = 0;

  // Texts, data-file and table information handed out (and counted in
  // `outstanding`) until given back; what a test keeps the driver from giving
  // back is released with the library.
  char* handOut(const std::optional<std::string>& text);  // null for none
  void giveBack(char* text);                              // null: nothing
  struct DataFileBlock;  // one data-file information as laid out
  struct HandedOut {
    HandedOut() = default;
    HandedOut(const HandedOut&) = delete;
    HandedOut& operator=(const HandedOut&) = delete;
    ~HandedOut();
    std::set<char*> texts;
    std::set<DataFileBlock*> dataFiles;
    std::set<PreQETableInfo*> tableRecords;  // without their texts
    // Link paths and function information, by the address handed out
    // (without their texts).
    std::map<const void*, std::shared_ptr<void>> records;
  };
  HandedOut handedOut;

  // ---- Catalog: table lists, table information (scripted_catalog.cc) ----
  // The names the table-list entry points report, in order (null: no text).
  struct ListedName {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::int16_t legacyType = 1;
  };
  std::vector<ListedName> listedNames;
  // A name count reported above what was listed (a hostile driver).
  std::optional<std::int32_t> reportedNameCount;
  // What SQLGetTableInfo and SQLGetTableInfoFromFullTableName answer by name;
  // an unknown name fails, or with `nullTableRecords` succeeds without a record.
  struct TableRecord {
    std::optional<std::string> tableName;
    std::optional<std::string> description;
    std::optional<std::string> qualifiedName;
    std::int16_t legacyType = 100;
    std::vector<std::string> qualifiers;
  };
  std::map<std::string, TableRecord> tableRecords;
  bool nullTableRecords = false;

  // ---- Rows and reading (scripted_reading.cc) ----
  // A field's value in a row, in the legacy layout the reader stores (a
  // string's narrow text without its NUL, a memo's or blob's 4-byte
  // reference); none: the field has no value in that row. The reader copies
  // at most the field's width (a string's characters and its NUL) and zeroes
  // the rest, so a string that fills its width is written without a NUL.
  using Value = std::optional<std::string>;
  using Row = std::vector<Value>;  // a value per field; missing ones have none
  // The rows of each table, by the table's name, in reading order.
  std::map<std::string, std::vector<Row>> rows;
  // The values of the computed fields, per row of the last file, in
  // required-field order; SQLReadNextRecurringRecord20 writes them for the
  // last file when its read information asks for them.
  std::vector<Row> computedRows;
  // Lookup reading: the field of a table (by the table's name, field 0 when
  // not listed) whose value the lookup reader compares with the key.
  std::map<std::string, int> lookupFields;
  // Memo texts and blob contents by reference (the 32-bit value in the
  // field's bytes); a reference in neither is fetched as nothing.
  std::map<std::int32_t, std::string> memos;
  std::map<std::int32_t, std::string> blobs;
  // The information of each data file as fetched, by handle, so that the
  // readers find the driver's record layout.
  std::map<OLD_DB::DataFileHandle, PreQEDataFileInfo*> fileInformation;
  // Per file the index of the next row its reader looks at.
  std::map<OLD_DB::DataFileHandle, std::size_t> nextRow;
  // What one reader call received.
  struct ReadCall {
    std::string entryPoint;
    OLD_DB::DataFileHandle file = 0;
    int lastFile = -1;     // SQLReadNextRecurringRecord20: from the read information
    int fieldCount = -1;   // SQLReadNextRecurringRecord20: the descriptor count
    bool descriptors = false;
    int lookupState = -1;  // SQLLookupMatchingRecurringRecord
    int keyLength = -1;
    int restart = -1;
    std::string key;       // the key's bytes up to the key field's width
    bool statesZeroed = false;  // every field state was 0 on the call
  };
  std::vector<ReadCall> reads;

  // ---- Links, server functions and expressions (scripted_server_catalog.cc) ----
  // A link between two tables with its field pairs, in order (a null name
  // is passed on as null).
  struct Link {
    std::optional<std::string> firstTable;
    std::optional<std::string> secondTable;
    std::vector<std::optional<std::string>> firstFields;
    std::vector<std::optional<std::string>> secondFields;
  };
  // The links of the database. SQLGetTableLinkPathInfo reports, in order,
  // each link that every table name it receives names (as either of its
  // two tables); a null name names every table.
  std::vector<Link> links;
  // The link path succeeds without a record.
  bool nullLinkPath = false;
  // A link count reported in place of the true one (a hostile driver).
  std::optional<std::int16_t> reportedLinkCount;

  // A server function: its result and argument types, and its detail list.
  struct FunctionDetailEntry {
    std::optional<std::string> name;
    std::int16_t fieldType = 11;
  };
  struct FunctionDetail {
    std::int16_t value = 0;
    std::vector<FunctionDetailEntry> entries;
  };
  struct Function {
    std::optional<std::string> name;
    std::int16_t resultType = 11;
    std::vector<std::int16_t> argumentTypes;
    std::optional<FunctionDetail> detail = std::nullopt;
  };
  // The function groups in the record's order: conversion, numeric,
  // system, string, date and time, aggregate. A group the server does not
  // list (unset) has a null array. Every kind gets the same groups.
  enum FunctionGroupIndex { conversionGroup, numericGroup, systemGroup, stringGroup,
                            dateTimeGroup, aggregateGroup, functionGroupCount };
  std::array<std::optional<std::vector<Function>>, functionGroupCount> functionGroups;
  // The function information succeeds without a record.
  bool nullFunctionInfo = false;

  // What SQLParseSQLExpressionOnServer reports for an expression it
  // accepts, by its text: the whole 32-bit type slot (the caller reads its
  // low 16 bits) and the length. Any other expression is refused with
  // physDbFailed and the message "cannot parse: " and the text.
  struct ExpressionResult {
    std::int32_t typeSlot = 11;
    std::int16_t length = 0;
  };
  std::map<std::string, ExpressionResult> expressions;

  // ---- Queries (scripted_query.cc) ----
  // The indexes of a table's data file, by the table's name: per index the
  // field number of its first key field; none (an empty optional): the
  // fetch succeeds without index information. A table not listed has one
  // index, on its first field.
  std::map<std::string, std::optional<std::vector<std::int16_t>>> indexes;
  // A field descriptor and a range entry as a build-and-execute entry point
  // received them.
  struct ReceivedDescriptor {
    std::string fieldName;
    std::optional<std::string> alias;
    int aggregateCode, isExpression, fieldType, valueSize, fieldValue, position, computedOffset;
  };
  struct ReceivedRange {
    std::optional<std::string> alias;
    std::string fieldName;
    int include, valueCount;
  };
  // What one build-and-execute entry point received.
  struct ReceivedQuery {
    std::string entryPoint;
    // Per file: the name its information held during the call, its
    // handle, whether index information came with it, its record length
    // and selected-field count.
    std::vector<std::optional<std::string>> fileNames;
    std::vector<OLD_DB::DataFileHandle> fileHandles;
    std::vector<bool> indexInfos;
    std::vector<int> recordLengths;
    std::vector<int> selectedCounts;
    int fileCount = 0;
    int sequentialRead = -1;
    int buildOnly = -1;
    std::vector<ReceivedRange> ranges;
    bool sortInfo = false, groupInfo = false, links = false;
    int linkCount = 0;
    bool parameterRecord = false;  // the parameter pointer pointed at a record
    // Ver70 entry points only.
    int fieldCount = 0;
    std::vector<ReceivedDescriptor> descriptors;
    std::vector<std::pair<std::string, std::string>> expressions;  // name, text
    std::optional<PreQEReadInfo> readInfo;  // its pointers are only tested for null
  };
  std::vector<ReceivedQuery> queries;
  // The file handles each SQLCancelExecution received, and the files
  // SQLTermDataFileForReading was called for, in order.
  std::vector<std::vector<OLD_DB::DataFileHandle>> cancelled;
  std::vector<OLD_DB::DataFileHandle> termedFiles;
  // What ConvertTessel2Native received (field type, size, the value's
  // first `size` bytes, or its text for a string) and writes as the native
  // key (cut to the key field's size at offset 20 plus one).
  struct Conversion {
    int fieldType, fieldSize;
    std::string value;
  };
  std::vector<Conversion> conversions;
  std::string nativeKey = "native";

  // ---- Links, sort, group, clause overrides, command text (scripted_query.cc) ----
  // What one build-and-execute call received besides ReceivedQuery, in the
  // same order: files by their index in the call's file list (-1: none).
  struct ReceivedLink {
    int fromFile, toFile;
    std::vector<int> fromFields, toFields;  // pairCount of each
    int lookupType;
  };
  // Per file, its secondary-buffer length and link-field count, and per
  // link field its number and offset in the secondary buffer.
  struct ReceivedLinkFields {
    int secondaryLength, linkFieldCount;
    std::vector<std::pair<int, int>> fields;
  };
  // A sort entry (its sort code) or a group entry (its record size).
  struct ReceivedEntry {
    std::optional<std::string> fieldName, alias;
    int value;
    bool operator==(const ReceivedEntry& o) const {
      return fieldName == o.fieldName && alias == o.alias && value == o.value;
    }
  };
  struct ReceivedClause {
    int replace;
    std::optional<std::string> textA, textB;
    bool operator==(const ReceivedClause& o) const {
      return replace == o.replace && textA == o.textA && textB == o.textB;
    }
  };
  struct ReceivedClauses {
    std::vector<ReceivedLink> links;
    std::vector<ReceivedLinkFields> linkFields;
    std::vector<ReceivedEntry> sortEntries;
    int groupInfoSize = -1;  // -1: no group information
    std::vector<ReceivedEntry> groupEntries;
    std::vector<ReceivedClause> clauses;  // the four groups of the query options
    bool commandTextZeroed = false;
  };
  std::vector<ReceivedClauses> receivedClauses;
  // The parts every build-and-execute call writes into the command text
  // record (null for an unset text).
  struct CommandParts {
    std::optional<std::string> opening1, opening2, firstKeyword, firstText, secondKeyword,
        secondText, thirdKeyword, thirdText, closingKeyword, closingText;
    std::int16_t wholeStatement = 0;
  };
  CommandParts commandParts;
};

// The entry points of the scripted library, registered by index the first
// time one is looked up: each file of the library registers its own, and the
// template checks each function against the legacy interface's own type.
// (Registration by call rather than by static initialiser keeps every file in
// a program that links the library as a static library.)
void registerScriptedEntryPoint(OLD_DB::EntryPointIndex index, void* function);
void* scriptedEntryPoint(OLD_DB::EntryPointIndex index);
void registerFrameEntryPoints();
void registerCatalogEntryPoints();
void registerDataFileEntryPoints();
void registerLogonEntryPoints();
void registerServerCatalogEntryPoints();
void registerReadingEntryPoints();
void registerQueryEntryPoints();

// What the driver calls: the entry point inside an UncountedAllocations
// scope, so that the library's own allocations are never made to fail.
template <OLD_DB::EntryPointIndex I, class Proc = typename OLD_DB::EntryPoint<I>::Proc>
struct ScriptedThunk;
template <OLD_DB::EntryPointIndex I, class Result, class... Arguments>
struct ScriptedThunk<I, Result(OLDDB_CALL*)(Arguments...)> {
  static inline Result(OLDDB_CALL* function)(Arguments...) = nullptr;
  static Result OLDDB_CALL call(Arguments... arguments) {
    UncountedAllocations library;
    return function(arguments...);
  }
};

template <OLD_DB::EntryPointIndex I>
void scripted(typename OLD_DB::EntryPoint<I>::Proc function) {
  ScriptedThunk<I>::function = function;
  typename OLD_DB::EntryPoint<I>::Proc thunk = &ScriptedThunk<I>::call;
  registerScriptedEntryPoint(I, reinterpret_cast<void*>(thunk));
}

// Text of an argument for the call log.
std::string show(const char* text);
std::string show(std::int64_t value);

}  // namespace vldb::testing

#endif  // VLDB_TESTS_SCRIPTED_LEGACY_H_
