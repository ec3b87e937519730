// A query of the SQLite legacy driver: the statement one build-and-execute
// call made, and where each of its columns goes when a record is read.
//
// The four build-and-execute entry points hand over the same records in
// different numbers; BuildRequest holds them all (absent ones null). The SQL
// comes from the shared builder (legacy_sql/query_builder.h), which says
// what every record means. One statement reads the records of all the
// query's files: the first file's reader steps it and fills the first
// file's buffers, each further file's reader fills its own buffers from the
// same row (the driver reads the files of a record in order, first to
// last). The statement runs when the first record is read.
//
// A Query belongs to the data files of its query (each holds it) and ends
// when the last of them ends reading or is closed. It is used by one thread
// at a time; only cancelling (sqlite3_interrupt) may come from another.

#ifndef VLDB_P2SSQLITE_QUERY_EXECUTION_H_
#define VLDB_P2SSQLITE_QUERY_EXECUTION_H_

#include <olddb/records.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "query_builder.h"

struct sqlite3_stmt;

namespace vldb::sqlite {

struct BuildRequest {
  OLD_DB::ConnectionHandle connection = 0;
  OLD_DB::DataFileHandle* dataFiles = nullptr;
  PreQEDataFileInfo** fileInfos = nullptr;
  PreQESortInfo* sort = nullptr;
  PreQEIndexInfo** indexInfos = nullptr;
  int16_t fileCount = 0;
  PreQERangeInfo** ranges = nullptr;
  int32_t rangeCount = 0;
  PreQELinkInfo** links = nullptr;
  int16_t linkCount = 0;
  int16_t sequentialRead = 1;
  int16_t buildOnly = 0;
  PreQEQueryOptions* options = nullptr;
  PreQECommandText* commandText = nullptr;
  PreQEFieldDescriptor** descriptors = nullptr;
  int16_t descriptorCount = 0;
  PreQEGroupInfo* group = nullptr;
  PreQEExpression** expressions = nullptr;
  int32_t expressionCount = 0;
  PreQEReadInfo* readInfo = nullptr;
};

// The buffers of one file a reader fills.
struct ReadBuffers {
  uint8_t* record = nullptr;
  int16_t* states = nullptr;
};

// One result column: where its value goes and in which legacy type.
struct QueryColumn {
  int column = 0;          // in the statement
  int16_t type = 0;        // legacy field type
  uint16_t size = 0;       // field size (strings: characters plus one)
  uint16_t capacity = 0;   // bytes at `offset` the value may take
  uint16_t offset = 0;     // in the record or computed-value buffer
  int state = 0;           // which 16-bit state tells whether it has a value: the
                           // field's place among its file's selected fields, or
                           // among the computed fields
  std::string name;        // UTF-8, for messages
};

class Query {
 public:
  Query() = default;
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  std::shared_ptr<void> connection;  // keeps the database open
  sqlite3_stmt* statement = nullptr;
  std::vector<legacy_sql::BoundValue> binds;
  int lookupBind = -1;
  std::vector<std::vector<QueryColumn>> fileColumns;  // per file
  std::vector<QueryColumn> computedColumns;
  PreQEReadInfo* readInfo = nullptr;  // the rowset's, from a Ver70 call
  // Lookup reading: the key field's type and size.
  int16_t keyType = 0;
  uint16_t keySize = 0;
  bool hasRow = false;
  bool finished = false;
  // The command parts handed out in PreQECommandText (narrow).
  std::string commandParts[10];
};

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_QUERY_EXECUTION_H_
