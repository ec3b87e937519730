// What a legacy driver answers through the entry points both drivers export
// (entry_points.cc), and the part of it that is the same for every database.
//
// `LegacyDriver` is the whole set of operations behind the shared entry
// points; each driver library defines `legacyDriver()`, its one instance.
// `DriverBase` implements what does not depend on the database over the
// registries (registry.h): logging off, closing data files, gathering and
// planning a query, reading its records (over the driver's own rows),
// ending a query's reading, converting keys and taking back every kind of
// record.
//
// Every operation returns a legacy result and writes its message into the
// caller's error buffer (which may be null).

#ifndef VLDB_LEGACY_DRIVER_LEGACY_DRIVER_H_
#define VLDB_LEGACY_DRIVER_LEGACY_DRIVER_H_

#include <olddb/records.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error_text.h"
#include "handed_out.h"
#include "query_builder.h"
#include "query_request.h"
#include "record_values.h"
#include "registry.h"
#include "support/fixed_fields.h"

namespace vldb::legacy_driver {

class LegacyDriver {
 public:
  virtual ~LegacyDriver() = default;

  // ---- The driver's own answers to the driver-level questions ----
  // The message of a failure nothing else describes.
  virtual const char* unexpectedFailure() const = 0;
  virtual OLD_DB::PhysDbError initialise(char16_t* errorText) = 0;
  // 1 yes, 0 no.
  virtual int32_t capability(int32_t capability) const = 0;
  // Whether the database runs the join of the link lookup type `code`.
  virtual bool hasJoinOption(int16_t code) const = 0;
  // The database's name, handed out by address and never freed.
  virtual char* databaseName() = 0;
  // Writes what the database name's 64-byte buffer tells.
  virtual void describeVersion(char* buffer) const = 0;
  virtual int16_t threadSafeMode() const = 0;

  virtual TextCodec& codec() = 0;
  // Ends every connection and frees everything still handed out.
  virtual void terminate() = 0;

  // ---- Logon ----
  // `password` is only read, for the logon.
  virtual OLD_DB::PhysDbError logOn(PreQELogonInfo* logon, const char* password,
                                    OLD_DB::ConnectionHandle* connection, char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError logOff(OLD_DB::ConnectionHandle connection, char16_t* errorText) = 0;

  // ---- Table lists and table information ----
  // Fills names (and descriptions when not null) and types of the tables the
  // options select, at most `capacity` of them.
  virtual OLD_DB::PhysDbError listTables(OLD_DB::ConnectionHandle connection, char** names,
                                         char** descriptions, int16_t* tableTypes,
                                         int32_t capacity, int32_t* count,
                                         const PreQETableListOptions* options,
                                         char16_t* errorText) = 0;
  // Takes back the strings of a list (either array may be null).
  virtual OLD_DB::PhysDbError freeTableList(char** names, char** descriptions, int32_t count,
                                            char16_t* errorText) = 0;
  // kind 0: a name as listed; 1: a table or view by name; 5: a stored procedure.
  virtual OLD_DB::PhysDbError tableInfo(OLD_DB::ConnectionHandle connection, const char* name,
                                        int32_t kind, PreQETableInfo** info,
                                        char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError freeTableInfo(PreQETableInfo** info, char16_t* errorText) = 0;

  // ---- Data files ----
  virtual OLD_DB::PhysDbError openDataFile(OLD_DB::ConnectionHandle connection, const char* name,
                                           int32_t kind, OLD_DB::DataFileHandle* dataFile,
                                           char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError closeDataFile(OLD_DB::ConnectionHandle connection,
                                            OLD_DB::DataFileHandle* dataFile,
                                            char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError fetchDataFileInfo(OLD_DB::DataFileHandle dataFile,
                                                PreQEDataFileInfo** info, char16_t* errorText) = 0;
  // The information with the plain parameters of the data file (of a stored
  // procedure; a table's or view's are none).
  virtual OLD_DB::PhysDbError fetchDataFileInfoWithParameters(OLD_DB::DataFileHandle dataFile,
                                                              PreQEDataFileInfo** info,
                                                              PreQEParamArray** parameters,
                                                              char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError freeDataFileInfo(PreQEDataFileInfo** info, char16_t* errorText) = 0;
  // `info`: the data-file information the caller holds (may be null).
  virtual OLD_DB::PhysDbError fetchIndexInfo(OLD_DB::DataFileHandle dataFile,
                                             PreQEDataFileInfo* info, PreQEIndexInfo** indexInfo,
                                             char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError freeIndexInfo(PreQEIndexInfo** indexInfo, char16_t* errorText) = 0;

  // ---- Queries and reading ----
  virtual OLD_DB::PhysDbError buildAndExecute(const BuildRequest& request,
                                              char16_t* errorText) = 0;
  // Interrupts what runs on the connection; safe from any thread.
  virtual OLD_DB::PhysDbError cancel(OLD_DB::ConnectionHandle connection, char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError endReading(OLD_DB::DataFileHandle dataFile, char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError readNext(OLD_DB::DataFileHandle dataFile, const ReadBuffers& buffers,
                                       PreQEReadInfo* readInfo, int16_t* found,
                                       char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError lookUp(OLD_DB::DataFileHandle dataFile, const uint8_t* key,
                                     const int16_t* lookupState, int16_t restart,
                                     const ReadBuffers& buffers, int16_t* found,
                                     char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError convertKey(OLD_DB::DataFileHandle dataFile, const void* value,
                                         int16_t fieldType, const PreQEFieldInfo* field,
                                         uint8_t* nativeKey, char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError fetchMemo(OLD_DB::DataFileHandle dataFile, const uint8_t* reference,
                                        char** text, char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError freeMemo(char** text, char16_t* errorText) = 0;

  // ---- Links, functions and expressions ----
  // The tables in the entry point's order: the second, then the first
  // (either may be null).
  virtual OLD_DB::PhysDbError linkPath(OLD_DB::ConnectionHandle connection,
                                       const char* secondTable, const char* firstTable,
                                       PreQELinkPathInfo** linkPath, char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError freeLinkPath(PreQELinkPathInfo** linkPath, char16_t* errorText) = 0;
  // The server functions by group; kinds 0 to 2.
  virtual OLD_DB::PhysDbError functionInfo(OLD_DB::ConnectionHandle connection, int32_t kind,
                                           PreQEFunctionInfo** functions,
                                           char16_t* errorText) = 0;
  virtual OLD_DB::PhysDbError freeFunctionInfo(PreQEFunctionInfo* functions,
                                               char16_t* errorText) = 0;
  // Checks an expression against tables and gives its legacy type and size.
  virtual OLD_DB::PhysDbError parseExpression(OLD_DB::ConnectionHandle connection,
                                              const char* expression, int32_t tableCount,
                                              char** tableNames, char** tableAliases,
                                              int32_t* resultType, int16_t* resultLength,
                                              char16_t* errorText) = 0;
};

// The driver of this library (defined once by each driver).
LegacyDriver& legacyDriver();

// `Derived` reads its database's rows through four members the shared
// reading calls (it makes DriverBase a friend):
//   nextRow(query, readInfo, found, errorText): takes the query's next row
//     (running its statement first), writes the computed values;
//   fillFile(query, file, buffers, errorText): writes the file's values of
//     the current row into its buffers (the file has columns in the query,
//     and both buffers are given);
//   bindKey(query, value): makes `value` the lookup key of the query;
//   memoValue(query, column, text, errorText): hands out the current row's
//     memo (a narrow string) or blob (a block the host frees) of `column`.
template <class Derived, class ConnectionT, class DataFileT>
class DriverBase : public LegacyDriver, protected Registry<ConnectionT, DataFileT> {
 public:
  using Connection = ConnectionT;
  using DataFile = DataFileT;

  TextCodec& codec() override { return codec_; }

  OLD_DB::PhysDbError logOff(OLD_DB::ConnectionHandle connection, char16_t* errorText) override {
    return Registry<ConnectionT, DataFileT>::logOff(connection, errorText);
  }
  OLD_DB::PhysDbError freeTableList(char** names, char** descriptions, int32_t count,
                                    char16_t* errorText) override {
    return Registry<ConnectionT, DataFileT>::freeTableList(names, descriptions, count, errorText);
  }
  OLD_DB::PhysDbError freeTableInfo(PreQETableInfo** info, char16_t* errorText) override {
    return this->template giveBack<TableInfoRecord>(
        info, "the table information given back was not handed out by this driver", errorText);
  }
  OLD_DB::PhysDbError closeDataFile(OLD_DB::ConnectionHandle connection,
                                    OLD_DB::DataFileHandle* dataFile,
                                    char16_t* errorText) override {
    return Registry<ConnectionT, DataFileT>::closeDataFile(connection, dataFile, errorText);
  }
  // Tables and views take no parameters.
  OLD_DB::PhysDbError fetchDataFileInfoWithParameters(OLD_DB::DataFileHandle dataFile,
                                                      PreQEDataFileInfo** info,
                                                      PreQEParamArray** parameters,
                                                      char16_t* errorText) override {
    if (parameters != nullptr) *parameters = nullptr;
    return derived().fetchDataFileInfo(dataFile, info, errorText);
  }
  OLD_DB::PhysDbError freeDataFileInfo(PreQEDataFileInfo** info, char16_t* errorText) override {
    return this->template giveBack<DataFileInfoRecord>(
        info, "the data-file information given back was not handed out by this driver",
        errorText);
  }
  OLD_DB::PhysDbError freeIndexInfo(PreQEIndexInfo** indexInfo, char16_t* errorText) override {
    return this->template giveBack<IndexInfoRecord>(
        indexInfo, "the index information given back was not handed out by this driver",
        errorText);
  }
  OLD_DB::PhysDbError endReading(OLD_DB::DataFileHandle dataFile, char16_t* errorText) override {
    return Registry<ConnectionT, DataFileT>::endReading(dataFile, errorText);
  }
  OLD_DB::PhysDbError convertKey(OLD_DB::DataFileHandle dataFile, const void* value,
                                 int16_t fieldType, const PreQEFieldInfo* field,
                                 uint8_t* nativeKey, char16_t* errorText) override {
    if (value == nullptr || field == nullptr || nativeKey == nullptr) {
      return invalid(errorText, "converting a key needs the value, its field and the key buffer");
    }
    if (!this->findDataFile(dataFile)) return invalid(errorText, notADataFile(dataFile));
    ReadFailure failure;
    if (!legacy_driver::convertKey(value, fieldType, field, nativeKey, &failure)) {
      return report(errorText, failure.code, failure.message);
    }
    return OLD_DB::physDbSuccess;
  }
  OLD_DB::PhysDbError readNext(OLD_DB::DataFileHandle dataFile, const ReadBuffers& buffers,
                               PreQEReadInfo* readInfo, int16_t* found,
                               char16_t* errorText) override {
    if (found == nullptr) return invalid(errorText, "reading needs a found flag");
    std::shared_ptr<DataFileT> file = this->findDataFile(dataFile);
    if (!file) return invalid(errorText, notADataFile(dataFile));
    auto query = file->query;
    if (!query || !query->running()) {
      return invalid(errorText, "the data file takes part in no query that runs");
    }
    if (file->queryFile == 0) {
      OLD_DB::PhysDbError result = derived().nextRow(*query, readInfo, found, errorText);
      if (result != OLD_DB::physDbSuccess || *found == 0) return result;
    } else if (!query->onRow()) {
      *found = 0;
      return OLD_DB::physDbSuccess;
    }
    *found = 1;
    return fill(*query, file->queryFile, buffers, errorText);
  }

  // Lookup reading: the records of the first file whose key matches; as
  // readNext, the first file alone.
  OLD_DB::PhysDbError lookUp(OLD_DB::DataFileHandle dataFile, const uint8_t* key,
                             const int16_t* lookupState, int16_t restart,
                             const ReadBuffers& buffers, int16_t* found,
                             char16_t* errorText) override {
    if (found == nullptr) return invalid(errorText, "reading needs a found flag");
    std::shared_ptr<DataFileT> file = this->findDataFile(dataFile);
    if (!file) return invalid(errorText, notADataFile(dataFile));
    auto query = file->query;
    if (!query || !query->running() || query->lookupBind < 0 || file->queryFile != 0) {
      return invalid(errorText,
                     "the data file is not the first file of a query built for lookup reading");
    }
    if (lookupState != nullptr && *lookupState != 0) {
      *found = 0;  // no key value yet
      return OLD_DB::physDbSuccess;
    }
    if (restart != 0) {
      if (key == nullptr) return invalid(errorText, "lookup reading needs the key value");
      std::optional<legacy_sql::BoundValue> value = keyValue(query->key, key, codec_);
      if (!value) return invalid(errorText, "the key value cannot be read in its field's type");
      derived().bindKey(*query, std::move(*value));
      query->finished = false;
    }
    OLD_DB::PhysDbError result = derived().nextRow(*query, nullptr, found, errorText);
    if (result != OLD_DB::physDbSuccess || *found == 0) return result;
    return fill(*query, 0, buffers, errorText);
  }

  // A memo or blob of the current record; a null reference is no value.
  OLD_DB::PhysDbError fetchMemo(OLD_DB::DataFileHandle dataFile, const uint8_t* reference,
                                char** text, char16_t* errorText) override {
    if (reference == nullptr || text == nullptr) {
      return invalid(errorText, "fetching a memo needs its reference and a text pointer");
    }
    *text = nullptr;
    std::shared_ptr<DataFileT> file = this->findDataFile(dataFile);
    if (!file) return invalid(errorText, notADataFile(dataFile));
    uint32_t ref;
    std::memcpy(&ref, reference, sizeof ref);
    if (ref == 0) return OLD_DB::physDbSuccess;
    auto query = file->query;
    const QueryColumn* column = nullptr;
    if (query && query->onRow() && file->queryFile >= 0) {
      column = memoColumn(query->fileColumns[file->queryFile], reference);
    }
    if (column == nullptr) {
      return invalid(errorText, "not a memo or blob of the current record of this file");
    }
    return derived().memoValue(*query, *column, text, errorText);
  }

  OLD_DB::PhysDbError freeMemo(char** text, char16_t* errorText) override {
    return this->template giveBack<HandedOutString>(
        text, "the memo given back was not handed out by this driver", errorText);
  }
  OLD_DB::PhysDbError freeLinkPath(PreQELinkPathInfo** linkPath, char16_t* errorText) override {
    return this->template giveBack<LinkPathRecord>(
        linkPath, "the link path given back was not handed out by this driver", errorText);
  }
  OLD_DB::PhysDbError freeFunctionInfo(PreQEFunctionInfo* functions,
                                       char16_t* errorText) override {
    return this->template giveBack<FunctionInfoRecord>(
        &functions, "the function information given back was not handed out by this driver",
        errorText);
  }

 protected:
  using Registries = Registry<ConnectionT, DataFileT>;

  Derived& derived() { return static_cast<Derived&>(*this); }

  // The file's values of the current row into its buffers; a file without
  // columns in the query needs none.
  template <class Query>
  OLD_DB::PhysDbError fill(Query& query, int file, const ReadBuffers& buffers,
                           char16_t* errorText) {
    if (query.fileColumns[file].empty()) return OLD_DB::physDbSuccess;
    if (buffers.record == nullptr || buffers.states == nullptr) {
      return invalid(errorText, "reading needs the file's record buffer and field states");
    }
    return derived().fillFile(query, file, buffers, errorText);
  }

  // ---- Catalog ----

  // The start of a table list: its arrays checked, the count cleared, the
  // connection found, and the options' two selection texts (LIKE patterns
  // for the names and for the schemas) in UTF-8, left as they are without
  // options.
  OLD_DB::PhysDbError listInput(OLD_DB::ConnectionHandle connection, char** names,
                                int16_t* tableTypes, int32_t* count,
                                const PreQETableListOptions* options,
                                std::shared_ptr<ConnectionT>* open, std::string* namePattern,
                                std::string* schemaPattern, char16_t* errorText) {
    if (names == nullptr || tableTypes == nullptr || count == nullptr) {
      return invalid(errorText, "the table list needs its arrays and a count");
    }
    *count = 0;
    *open = this->findConnection(connection);
    if (!*open) return invalid(errorText, notAConnection(connection));
    if (options == nullptr) return OLD_DB::physDbSuccess;
    std::optional<std::string> name = codec_.toUtf8(
        fixedFieldText(options->selectionText1, sizeof options->selectionText1).c_str());
    std::optional<std::string> schema = codec_.toUtf8(
        fixedFieldText(options->selectionText2, sizeof options->selectionText2).c_str());
    if (!name || !schema) {
      return invalid(errorText, "a selection text cannot be read in code page " +
                                    std::to_string(codec_.codePage()));
    }
    *namePattern = std::move(*name);
    *schemaPattern = std::move(*schema);
    return OLD_DB::physDbSuccess;
  }

  // The start of an expression check: its arguments checked, the connection
  // found, the expression in UTF-8 and each table's name and alias (UTF-8)
  // handed to `table(name, alias)` in order; a result other than success
  // ends the check with it.
  template <class Table>
  OLD_DB::PhysDbError expressionInput(OLD_DB::ConnectionHandle connection, const char* expression,
                                      int32_t tableCount, char** tableNames, char** tableAliases,
                                      int32_t* resultType, int16_t* resultLength,
                                      std::shared_ptr<ConnectionT>* open, std::string* text,
                                      char16_t* errorText, Table table) {
    if (expression == nullptr || resultType == nullptr || resultLength == nullptr ||
        tableCount < 0 || (tableCount > 0 && tableNames == nullptr)) {
      return invalid(errorText,
                     "the expression check needs an expression, its tables and two answers");
    }
    *open = this->findConnection(connection);
    if (!*open) return invalid(errorText, notAConnection(connection));
    std::optional<std::string> utf8 = codec_.toUtf8(expression);
    if (!utf8) return invalid(errorText, "the expression cannot be read in the current code page");
    *text = std::move(*utf8);
    for (int32_t i = 0; i < tableCount; ++i) {
      if (tableNames[i] == nullptr) {
        return invalid(errorText, "a table of the expression has no name");
      }
      std::optional<std::string> name = codec_.toUtf8(tableNames[i]);
      std::optional<std::string> alias = codec_.toUtf8(
          tableAliases != nullptr && tableAliases[i] != nullptr ? tableAliases[i] : "");
      if (!name || !alias) {
        return invalid(errorText, "a table name or alias cannot be read in the current code page");
      }
      const OLD_DB::PhysDbError result = table(std::move(*name), std::move(*alias));
      if (result != OLD_DB::physDbSuccess) return result;
    }
    return OLD_DB::physDbSuccess;
  }

  // ---- Queries ----
  // `Query` (the driver's) has `running()` (its statement may be read),
  // `onRow()` (a row is current), `key`, `binds`, `lookupBind`, `finished`,
  // `fileColumns`, `computedColumns` and `commandParts`.

  // The files of a query: each a data file of the request's connection,
  // with information this driver handed out. `describe(file, in)` names the
  // file's table in the builder's input (any other result than success
  // refuses the query); `columns(owner, in)` gives the input its column
  // names (UTF-8) from the information, under the registries' lock.
  template <class Describe, class Columns>
  OLD_DB::PhysDbError queryFiles(const BuildRequest& request,
                                 std::shared_ptr<ConnectionT>* connection,
                                 std::vector<std::shared_ptr<DataFileT>>* files,
                                 legacy_sql::QueryInput* input, char16_t* errorText,
                                 Describe describe, Columns columns) {
    if (request.dataFiles == nullptr || request.fileInfos == nullptr || request.fileCount <= 0) {
      return invalid(errorText, "a query needs its files and their information");
    }
    *connection = this->findConnection(request.connection);
    if (!*connection) return invalid(errorText, notAConnection(request.connection));
    for (int16_t i = 0; i < request.fileCount; ++i) {
      std::shared_ptr<DataFileT> file = this->findDataFile(request.dataFiles[i]);
      if (!file || file->connectionHandle != request.connection ||
          request.fileInfos[i] == nullptr) {
        return invalid(errorText, "file " + std::to_string(i) +
                                      " of the query is not a data file of this connection");
      }
      legacy_sql::FileInput in;
      const OLD_DB::PhysDbError described = describe(*file, in);
      if (described != OLD_DB::physDbSuccess) return described;
      in.info = request.fileInfos[i];
      const OLD_DB::PhysDbError listed = this->template withHandedOut<DataFileInfoRecord>(
          request.fileInfos[i], [&](const DataFileInfoRecord* owner) {
            if (owner == nullptr) {
              return invalid(errorText, "the information of file " + std::to_string(i) +
                                            " was not handed out by this driver");
            }
            return columns(*owner, in);
          });
      if (listed != OLD_DB::physDbSuccess) return listed;
      input->files.push_back(std::move(in));
      files->push_back(std::move(file));
    }
    return OLD_DB::physDbSuccess;
  }

  // The SQL of a query in `dialect`, with the query's lookup key, column
  // plan and command parts (handed to the request's command text).
  template <class Query>
  OLD_DB::PhysDbError planQuery(const BuildRequest& request, legacy_sql::QueryInput& input,
                                const legacy_sql::Dialect& dialect, Query& query,
                                std::optional<legacy_sql::BuiltQuery>* built,
                                char16_t* errorText) {
    ReadFailure failure;
    if (!queryInput(request, codec_, &input, &query.key, &failure)) {
      return report(errorText, failure.code, failure.message);
    }
    legacy_sql::BuildFailure buildFailure;
    *built = legacy_sql::buildQuery(input, dialect, &buildFailure);
    if (!*built) return report(errorText, buildFailure.code, buildFailure.message);
    std::vector<std::vector<std::string>> names;
    for (const legacy_sql::FileInput& in : input.files) names.push_back(in.columns);
    ColumnPlan plan;
    if (!planColumns(**built, request.fileInfos, names, input.toUtf8, &plan, &failure)) {
      return report(errorText, failure.code, failure.message);
    }
    query.fileColumns = std::move(plan.fileColumns);
    query.computedColumns = std::move(plan.computedColumns);
    // The command parts, narrow, for the host to see.
    if (!narrowCommandParts((*built)->parts, codec_, query.commandParts)) {
      return invalid(errorText, "the command cannot be written in the current code page");
    }
    handOutCommandParts(query.commandParts, request.commandText);
    return OLD_DB::physDbSuccess;
  }

  TextCodec codec_;
};

}  // namespace vldb::legacy_driver

#endif  // VLDB_LEGACY_DRIVER_LEGACY_DRIVER_H_
