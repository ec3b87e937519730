// A query of the PostgreSQL legacy driver: the statement one build-and-execute
// call made, its rows as the server streams them, and where each column goes.
//
// The SQL comes from the shared builder (legacy_sql/query_builder.h) in the
// PostgreSQL dialect; the column plan and the record layouts are the shared
// reader's (legacy_driver/record_values.h). One statement reads the records
// of all the query's files: the first file's reader takes the next row from
// the server, each further file's reader fills its own buffers from the same
// row. The statement is sent when the first record is read, in single-row
// mode, so only the current row is held.
//
// A Query belongs to the data files of its query and ends when the last of
// them ends reading or is closed. It is used by one thread at a time; only
// cancelling (on the server) may come from another.

#ifndef VLDB_P2SPG_PG_QUERY_H_
#define VLDB_P2SPG_PG_QUERY_H_

#include <olddb/records.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "query_builder.h"
#include "query_request.h"
#include "record_values.h"

typedef struct pg_result PGresult;

namespace vldb::pg {

class Session;
using legacy_driver::QueryColumn;
using legacy_driver::ReadBuffers;

using legacy_driver::BuildRequest;

// How a column's text from the server is read: by its PostgreSQL type.
enum class ColumnForm : std::uint8_t { text, integer, real, money, boolean, bytea, zoned };

class Query {
 public:
  Query() = default;
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  std::shared_ptr<Session> session;
  bool runs = false;  // built to be run, not only to show its command parts
  std::string sql;    // UTF-8
  std::vector<legacy_sql::BoundValue> binds;
  int lookupBind = -1;
  std::vector<std::vector<QueryColumn>> fileColumns;  // per file
  std::vector<QueryColumn> computedColumns;
  PreQEReadInfo* readInfo = nullptr;  // the rowset's, from a Ver70 call
  legacy_driver::LookupKey key;      // lookup reading: the key field
  bool sent = false;       // the statement's rows are streaming
  bool finished = false;
  PGresult* row = nullptr;  // the current row; null: none
  std::vector<ColumnForm> forms;  // per statement column, from the first row
  // The command parts handed out in PreQECommandText (narrow).
  std::string commandParts[10];

  // For the shared reading (legacy_driver/legacy_driver.h).
  bool running() const { return runs; }
  bool onRow() const { return row != nullptr; }
};

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_QUERY_H_
