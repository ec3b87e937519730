// A rowset: what a query leaves behind for the host to read.
//
// DbExecuteQuery opens every table of the request as a legacy data file,
// matches the host's required fields with the field records of those files
// and hands everything to one of the legacy driver's build-and-execute entry
// points (buildAndExecute, query_execution.cc). The RowsetHandle keeps the
// open files, their legacy descriptions, the record buffers the legacy
// readers fill and the bookkeeping field binding and record reading work
// on, until DbCloseRowset. DbBuildCommand builds the same query on a rowset
// that lives for its call only.
//
// The members are public: binding, reading, links, sort and the command
// text work on them directly. Everything is owned by members that give it
// back when they go: the open files and their information (DataFile), the
// index information (IndexInfoRecord), the driver's buffers and lists. The
// arrays the legacy calls take whole (file handles, file and index
// information, field descriptors) are kept contiguous beside their owners.
// The destructor gives everything back in this order: per file its buffers,
// then the file with its information, then its index information; then the
// rest.
//
// A rowset is used by one call at a time; DbCancelQuery reads only `server`,
// `fileHandles`, `fileInfos` and `fileCount`.

#ifndef VLDB_DRIVER_ROWSET_H_
#define VLDB_DRIVER_ROWSET_H_

#include <olddb/catalog.h>
#include <olddb/entry_points.h>
#include <olddb/query.h>
#include <vldb/records.h>
#include <vldb/vldb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/errors.h"
#include "driver/hand_outs.h"
#include "driver/preqe_dll.h"
#include "driver/query_assembly.h"
#include "driver/selection_conversion.h"

namespace vldb {

class Driver;
class ExportFrame;
class ServerHandle;

// The legacy selection expression a rowset owns (host allocator).
struct SelectionExpressionFree {
  void operator()(PreQESelectionNode* node) const { freeSelectionExpression(node); }
};
using SelectionExpression = std::unique_ptr<PreQESelectionNode, SelectionExpressionFree>;

// The stored procedure's parameter record a query fetched, with the values
// the driver attached to it; the values are removed before the record goes
// back to the legacy driver.
struct ProcedureParameterRecords {
  explicit ProcedureParameterRecords(const PreQEDll& legacy) : extended(legacy), plain(legacy) {}
  ProcedureParameterRecords(const ProcedureParameterRecords&) = delete;
  ProcedureParameterRecords& operator=(const ProcedureParameterRecords&) = delete;
  ~ProcedureParameterRecords();
  // Removes the attached values and gives both records back; the results
  // of the give-backs are not used.
  void giveBack();

  ExtParamInfoRecord extended;
  ParamArrayRecord plain;
};

// The lists one build-and-execute call hands the legacy driver besides the
// files, owned for the call and freed when it ends. Each is filled by its
// own step of buildAndExecute (query_execution.cc); those not filled stay
// null and empty.
struct LegacyQueryLists {
  explicit LegacyQueryLists(const PreQEDll& legacy) : parameters(legacy) {}
  LegacyQueryLists(const LegacyQueryLists&) = delete;
  LegacyQueryLists& operator=(const LegacyQueryLists&) = delete;
  ~LegacyQueryLists();

  // The range list of the record selection (host allocator).
  PreQERangeInfo** ranges = nullptr;
  std::uint32_t rangeCount = 0;
  // The links between the files.
  PreQELinkInfo** links = nullptr;
  std::int16_t linkCount = 0;
  // Sort and group information.
  PreQESortInfo* sortInfo = nullptr;
  PreQEGroupInfo* groupInfo = nullptr;
  // The legacy query options (clause overrides); its texts, and those of
  // the sort and group information, are owned by `optionTexts`.
  PreQEQueryOptions options{};
  OwnedTexts optionTexts;
  // The expression list of the Ver70 entry points.
  ExpressionList expressions;
  // A stored procedure's parameter record.
  ProcedureParameterRecords parameters;
};

class RowsetHandle {
 public:
  // A rowset on `server` from the host allocator, with the initial values
  // below; null when memory is short.
  static RowsetHandle* create(ServerHandle& server);
  // Closes the files, gives everything back and frees the rowset. Null
  // does nothing.
  static void destroy(RowsetHandle* rowset);

  explicit RowsetHandle(ServerHandle& server);
  RowsetHandle(const RowsetHandle&) = delete;
  RowsetHandle& operator=(const RowsetHandle&) = delete;
  virtual ~RowsetHandle();

  // The driver of the connection, its legacy binding and its record form.
  Driver& driver() const;
  const PreQEDll& legacy() const;
  bool compactFieldInfo() const { return legacy().compactFieldInfo(); }
  // Field record `j` of file `i`.
  PreQEFieldInfo* fieldInfo(std::uint32_t i, std::size_t j) const {
    return OLD_DB::fieldInfoAt(fileInfos[i]->fields, j, compactFieldInfo());
  }

  // ---- Query execution (query_execution.cc) ----

  // Opens the files, matches the fields and builds (and, with `buildOnly`
  // 0, executes) the query of the request copy `request` through the
  // legacy driver; the command text the legacy driver produced goes into
  // `commandText` (zeroed by the caller). A legacy result; the message is
  // in the frame's error text. Every file name is the legacy driver's again
  // when it returns.
  LegacyResult buildAndExecute(ExportFrame& frame, QueryRequest& request,
                               const QueryOptions& options, std::int16_t buildOnly,
                               PreQECommandText& commandText);
  // Opens one data file per table of `request` and matches the required
  // fields; a procedure's parameter record stays in `parameters`. A table
  // file's legacy name is replaced by the table's alias until
  // restoreFileNames().
  LegacyResult openFiles(ExportFrame& frame, const QueryRequest& request,
                         ProcedureParameterRecords& parameters);
  // Matches the `count` required fields `fields` of file `i` with its field
  // records, lays out its record buffer and stores its record length: 0,
  // or 1 with the message in `text`.
  LegacyResult matchRequiredFields(FieldInfo* const* fields, std::uint32_t count,
                                   std::uint32_t i, PreQEDataFileInfo& info,
                                   LegacyErrorText& text);
  // Gives every file whose name was replaced by its alias its legacy name
  // back (and frees the replacement).
  void restoreFileNames();

  // ---- Lookup reading (lookup_reading.cc) ----

  // Chooses the index of file 0 whose first key field the last condition of
  // `selection` compares for equality with one value; sets its use-index
  // flag and prepares `lookupKey`.
  void chooseLookupIndex(const SelectionNode* selection, std::uint32_t codePage);
  // Puts the value of the last condition of `selection` into `lookupKey`.
  LegacyResult setLookupKey(const SelectionNode* selection, std::uint32_t codePage,
                            LegacyErrorText& text);

  // ---- The members, in the order of the legacy description ----

  std::uint32_t requiredFieldCount = 0;
  // Per required field its legacy descriptor (Ver70 entry points only).
  FieldDescriptorList fieldDescriptors;
  // Per required field the field record it was matched with; null for a
  // computed field and for a field not given a record.
  std::vector<PreQEFieldInfo*> requiredFields;
  PreQEReadInfo readInfo{};
  std::uint32_t computedFieldCount = 0;
  // Required-field indices of the computed fields, in required-field order.
  std::vector<std::uint32_t> computedFields;
  // Per required field the index of the file it was matched in.
  std::vector<std::int32_t> fileOfField;
  std::uint32_t fileCount = 0;
  // Per file: its record buffer (the file's record length), its secondary
  // buffer (queries with links only), one 16-bit state per legacy field,
  // one 16-bit flag per legacy field (tables only). Null when not made.
  std::vector<std::unique_ptr<std::uint8_t[]>> recordBuffers;
  std::vector<std::unique_ptr<std::uint8_t[]>> secondaryBuffers;
  std::vector<std::unique_ptr<std::int16_t[]>> fieldStates;
  std::vector<std::unique_ptr<std::int16_t[]>> fieldFlags;
  // Per file the alias of its table.
  std::vector<std::u16string> tableAliases;
  // Per file the legacy name its information held before the alias
  // replaced it (null for a file whose name was not replaced).
  std::vector<char*> savedFileNames;
  // Per file the legacy data-file handle, its information and its index
  // information (or null), as the legacy calls take them; owned by `files`
  // and `indexRecords`.
  std::vector<OLD_DB::DataFileHandle> fileHandles;
  std::vector<PreQEDataFileInfo*> fileInfos;
  std::vector<PreQEIndexInfo*> indexInfos;
  ServerHandle* server;  // not owned
  // Per host field position the index of that field among the reordered
  // required fields.
  std::vector<std::int32_t> fieldOrder;
  std::int16_t descriptorMode = 1;
  std::int16_t sequentialRead = 1;
  // Lookup reading: the key value in the legacy layout (the key field's
  // size plus one bytes), its length, and the state the lookup reader shares.
  std::unique_ptr<std::uint8_t[]> lookupKey;
  std::int16_t lookupKeyLength = 0;
  std::int16_t lookupState = 0;
  std::int16_t lookupRestart = 0;

  // ---- Owners of what the members above point to ----

  // Per file the open data file with its information.
  std::vector<DataFile> files;
  // Per file its index information.
  std::vector<IndexInfoRecord> indexRecords;
  // Per file the narrow alias put in place of its legacy name while the
  // query is built (null for a procedure).
  std::vector<std::unique_ptr<char[]>> aliasNames;
  // What `readInfo` points to.
  std::unique_ptr<std::uint8_t[]> computedValues;
  std::unique_ptr<std::int16_t[]> computedStates;
  SelectionExpression selectionExpression;
};

// ---- The exports ----

DbError executeQuery(Driver& driver, ServerHandle* server, std::int32_t queryKind,
                     const QueryRequest* request, const QueryOptions* options,
                     RowsetHandle** rowset, ErrorInfo** error);
DbError cancelQuery(Driver& driver, ServerHandle* server, RowsetHandle* rowset,
                    ErrorInfo** error);
DbError closeRowset(Driver& driver, RowsetHandle* rowset);

// Orders the `n` required fields of the request copy: the computed fields
// behind the others, each group keeping its order; `order`[k] is the new
// index of the field that stood at k. 0; 10 (memory); 12 (a null field).
DbError orderRequiredFields(QueryRequest& request, std::vector<std::int32_t>& order);

}  // namespace vldb

#endif  // VLDB_DRIVER_ROWSET_H_
