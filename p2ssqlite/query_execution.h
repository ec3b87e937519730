// A query of the SQLite legacy driver: the statement one build-and-execute
// call made, and where each of its columns goes when a record is read.
//
// The records of a build-and-execute call arrive in a BuildRequest
// (legacy_driver/query_request.h). The SQL comes from the shared builder
// (legacy_sql/query_builder.h), which says what every record means. One statement reads the records of all the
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
#include "query_request.h"
#include "record_values.h"

struct sqlite3_stmt;

namespace vldb::sqlite {

using legacy_driver::BuildRequest;

using legacy_driver::QueryColumn;
using legacy_driver::ReadBuffers;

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
  // Lookup reading: the key field.
  legacy_driver::LookupKey key;
  bool hasRow = false;
  bool finished = false;
  // The command parts handed out in PreQECommandText (narrow).
  std::string commandParts[10];

  // For the shared reading (legacy_driver/legacy_driver.h).
  bool running() const { return statement != nullptr; }
  bool onRow() const { return hasRow; }
};

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_QUERY_EXECUTION_H_
