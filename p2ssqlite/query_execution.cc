// Building and running a query: the legacy records to the shared builder's
// input, its SQL prepared under the connection's read-only rules, and the
// column plan the readers fill buffers by.

#include <sqlite3.h>

#include <cctype>

#include "sqlite_driver.h"
#include "sqlite_dialect.h"

namespace vldb::sqlite {

// The destructor body runs before the members are destroyed, so the statement is finalized while
// `connection` and `binds`, which it depends on, are still held. The statement stays null for a
// query that was only built.
Query::~Query() {
  if (statement != nullptr) sqlite3_finalize(statement);
}

// Works in stages: queryFiles fills `input` through the two callbacks, planQuery turns it into SQL
// and bound values, and the statement is then prepared, checked and bound. The first stage that
// fails ends the call; a statement already prepared by then is finalized when `query` goes out of
// scope.
OLD_DB::PhysDbError SqliteDriver::buildAndExecute(const BuildRequest& request,
                                                  char16_t* errorText) {
  std::shared_ptr<Connection> connection;
  std::vector<std::shared_ptr<DataFile>> files;
  legacy_sql::QueryInput input;
  const OLD_DB::PhysDbError gathered = queryFiles(
      request, &connection, &files, &input, errorText,
      [](const DataFile& file, legacy_sql::FileInput& in) {
        in.schema = file.object.schema;
        in.table = file.object.name;
        return OLD_DB::PhysDbError{codeSuccess};
      },
      [](const DataFileInfoRecord& owner, legacy_sql::FileInput& in) {
        // The UTF-8 names are used, since the SQL is UTF-8 and `name` is in the caller's code
        // page.
        for (const FieldDescription& field : owner.fields()) in.columns.push_back(field.utf8Name);
        return OLD_DB::PhysDbError{codeSuccess};
      });
  if (gathered != codeSuccess) return gathered;
  auto query = std::make_shared<Query>();
  std::optional<legacy_sql::BuiltQuery> built;
  const OLD_DB::PhysDbError planned =
      planQuery(request, input, legacy_sql::SqliteDialect(sqlite3_libversion_number()), *query,
                &built, errorText);
  if (planned != codeSuccess) return planned;

  query->connection = connection;
  // Moved into the query before binding, because the bound texts are not copied and must live as
  // long as the statement.
  query->binds = std::move(built->binds);
  query->lookupBind = built->lookupBind;
  query->readInfo = request.readInfo;
  if (request.buildOnly == 0) {
    // Expression texts and clause overrides are the host's own SQL: the
    // statement is held to reading.
    sqlite3* db = connection->database->handle();
    ReadOnlyAuthorizer& readOnly = connection->database->readOnly();
    const char* tail = nullptr;
    int result = readOnly.prepare(built->sql, &query->statement, &tail);
    // Counted before the result is checked, so failed attempts count too.
    workCounters().statementsPrepared.fetch_add(1, std::memory_order_relaxed);
    if (result != SQLITE_OK) {
      return report(errorText,
                    result == SQLITE_AUTH ? codeFailed : legacyCodeForSqlite(result, sqlite3_system_errno(db)),
                    readOnly.message() + ": " + built->sql);
    }
    while (tail != nullptr && *tail != '\0' && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
    // Only white space may follow the first statement: "SELECT 1; " passes, while "SELECT 1;
    // SELECT 2" is refused, as is a trailing comment.
    if (tail != nullptr && *tail != '\0') {
      return invalid(errorText, "the query holds more than one statement: " + built->sql);
    }
    // With two binds, an extra "?" in host text makes the count 3; binding by position would then
    // give values to the wrong markers.
    if (sqlite3_bind_parameter_count(query->statement) != static_cast<int>(query->binds.size())) {
      return invalid(errorText, "a clause override or expression holds parameter markers: " + built->sql);
    }
    for (std::size_t i = 0; i < query->binds.size(); ++i) {
      const legacy_sql::BoundValue& v = query->binds[i];
      // SQLite numbers parameters from 1, so binds[0] goes to parameter 1.
      const int n = static_cast<int>(i + 1);
      switch (v.kind) {
        case legacy_sql::BoundValue::null: sqlite3_bind_null(query->statement, n); break;
        case legacy_sql::BoundValue::integer: sqlite3_bind_int64(query->statement, n, v.integerValue); break;
        case legacy_sql::BoundValue::real: sqlite3_bind_double(query->statement, n, v.realValue); break;
        case legacy_sql::BoundValue::text:
          sqlite3_bind_text(query->statement, n, v.textValue.data(), static_cast<int>(v.textValue.size()),
                            SQLITE_STATIC);
          break;
      }
    }
  }
  // Every failure returns before this point, so a query that is to run arrives here fully bound.
  startQuery(files, query);
  return codeSuccess;
}

// The interrupt reaches every statement running on the connection, not just one query; with none
// running it has no effect.
OLD_DB::PhysDbError SqliteDriver::cancel(OLD_DB::ConnectionHandle connection, char16_t* errorText) {
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  // Made to be called from another thread while a statement runs.
  sqlite3_interrupt(open->database->handle());
  return codeSuccess;
}

}  // namespace vldb::sqlite
