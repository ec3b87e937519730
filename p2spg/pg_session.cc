// Logon and catalog statements of a PostgreSQL session.

#include "pg_session.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <map>

namespace vldb::pg {

// Owns one PGresult and clears it when it goes out of scope. The catalog methods hold it through a
// unique_ptr; a copy would clear the same PGresult twice. Rows and columns are read by position,
// so a change to a SELECT list must be matched in the code that reads its rows.
struct Session::Result {
  explicit Result(PGresult* r) : result(r) {}
  ~Result() { PQclear(result); }
  int rows() const { return PQntuples(result); }
  std::string text(int row, int column) const {
    // The length comes from the server's result rather than from a search for a terminator. A NULL
    // reads as an empty string, which is why statements here use coalesce where a description may
    // be missing.
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
  }
  bool isNull(int row, int column) const { return PQgetisnull(result, row, column) != 0; }
  // In text format the server writes a boolean as "t" or "f"; a NULL therefore reads as false.
  bool flag(int row, int column) const { return text(row, column) == "t"; }
  // Parsed as long long because object identifiers are unsigned 32-bit numbers: 4294967295 would
  // overflow a 32-bit int, but survives here until the caller casts it to uint32_t. Empty text or
  // NULL gives 0.
  long long number(int row, int column) const {
    return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
  }
  PGresult* result;
};

namespace {

// Relations the role may read, outside the server's own schemas;
// partitions are left to their partitioned table.
constexpr const char* kReadableRelations = R"(
  c.relkind IN ('r', 'p', 'v', 'm', 'f') AND NOT c.relispartition
  AND n.nspname NOT IN ('pg_catalog', 'information_schema')
  AND n.nspname NOT LIKE 'pg\_toast%' AND n.nspname NOT LIKE 'pg\_temp\_%'
  AND has_schema_privilege(n.oid, 'USAGE')
  AND (has_table_privilege(c.oid, 'SELECT') OR has_any_column_privilege(c.oid, 'SELECT')))";

// Builds the statement shared by relations() and findRelation(), which both read its five columns
// in this order. The condition is joined with AND and gets no parentheses here, so a condition
// with an OR at its top level must bring its own. User values belong in $n parameters, not in this
// text.
std::string relationSql(const char* condition, const char* order) {
  return std::string(
             "SELECT c.oid, n.nspname, c.relname, c.relkind, "
             "coalesce(obj_description(c.oid, 'pg_class'), '') "
             "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "WHERE ") +
         kReadableRelations + " AND " + condition + order;
}

// Functions and procedures the role may run and the driver can describe:
// not the server's own nor an extension's, no pseudo-type argument, and a
// result of known columns (a bare "record" has none until it is called).
constexpr const char* kRunnableProcedures = R"(
  p.prokind IN ('f', 'p')
  AND n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\_%'
  AND has_schema_privilege(n.oid, 'USAGE') AND has_function_privilege(p.oid, 'EXECUTE')
  AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend d
                  WHERE d.classid = 'pg_catalog.pg_proc'::regclass AND d.objid = p.oid
                    AND d.deptype = 'e')
  AND NOT EXISTS (SELECT 1 FROM unnest(coalesce(p.proallargtypes, p.proargtypes::oid[])) AS a(t)
                  JOIN pg_catalog.pg_type y ON y.oid = a.t WHERE y.typtype = 'p')
  AND (p.prorettype = 'pg_catalog.void'::regtype
       OR (p.prorettype = 'pg_catalog.record'::regtype AND p.proallargtypes IS NOT NULL)
       OR (SELECT y.typtype <> 'p' FROM pg_catalog.pg_type y WHERE y.oid = p.prorettype)))";

// The listed name: an overloaded name adds its argument types.
constexpr const char* kListedProcedure = R"(
  n.nspname || '.' || p.proname ||
  CASE WHEN (SELECT count(*) FROM pg_catalog.pg_proc q
             WHERE q.pronamespace = p.pronamespace AND q.proname = p.proname) > 1
       THEN '(' || pg_catalog.pg_get_function_identity_arguments(p.oid) || ')' ELSE '' END)";

// The inner SELECT computes the listed name and the outer one filters on it, since a WHERE clause
// cannot use an alias of its own SELECT list. The condition may therefore name just the inner
// output columns, such as proname, nspname and listed. Overloads are counted over the whole
// schema, so a name keeps its argument types even if the role may run one of its two forms.
std::string procedureSql(const char* condition) {
  return std::string("SELECT * FROM (SELECT p.oid, n.nspname, p.proname, ") + kListedProcedure +
         " AS listed, coalesce(obj_description(p.oid, 'pg_proc'), ''), p.prokind "
         "FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace "
         "WHERE " +
         kRunnableProcedures + ") AS r WHERE " + condition + " ORDER BY r.listed";
}

}  // namespace

// Splits a server text into host and port; nullopt means it cannot be read. Accepted are an empty
// text, a socket directory, "host", "host:port", "[address]" and "[address]:port". A part that was
// not given stays empty, and logOn() then leaves it to libpq.
std::optional<ServerAddress> parseServer(const std::string& server) {
  ServerAddress address;
  if (server.empty()) return address;  // libpq's default
  if (server.front() == '/') {
    // A socket directory, with an optional ":port" (the socket's number).
    address.host = server;
    // The last colon counts, as a directory name may hold colons itself.
    const std::string::size_type colon = server.rfind(':');
    // The suffix is a port if it is one to five digits; otherwise it stays part of the path. For
    // "/tmp:5433" the colon is at 4 and the size is 9: 5 < 9 and 10 >= 9 hold, so the host is
    // "/tmp" and the port "5433". With "/tmp:543210" the size is 11, 10 >= 11 fails, and the whole
    // text is the directory.
    if (colon != std::string::npos && colon + 1 < server.size() && colon + 6 >= server.size() &&
        server.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
      address.host = server.substr(0, colon);
      address.port = server.substr(colon + 1);
    }
    return address;
  }
  std::string::size_type colon;
  // Brackets set off an address that has colons of its own. In "[::1]:5433" the closing bracket is
  // at 4, so the host is "::1" and the port's colon is at 5. Other text straight after the bracket
  // is refused.
  if (server.front() == '[') {
    const std::string::size_type close = server.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = server.substr(1, close - 1);
    if (close + 1 == server.size()) return address;
    if (server[close + 1] != ':') return std::nullopt;
    colon = close + 1;
  } else {
    colon = server.find(':');
    if (colon == std::string::npos) {
      address.host = server;
      return address;
    }
    // A second colon without brackets is ambiguous: in "::1" the last part could be a port or the
    // end of an IPv6 address.
    if (server.find(':', colon + 1) != std::string::npos) return std::nullopt;
    address.host = server.substr(0, colon);
  }
  address.port = server.substr(colon + 1);
  // The length is tested before the conversion, so atoi sees at most 99999 and cannot overflow.
  // "host:" fails for its empty port, "host:0" and "host:65536" for their range.
  if (address.port.empty() || address.port.size() > 5 ||
      address.port.find_first_not_of("0123456789") != std::string::npos ||
      std::atoi(address.port.c_str()) < 1 || std::atoi(address.port.c_str()) > 65535) {
    return std::nullopt;
  }
  // A port alone, as in ":5433", is refused.
  if (address.host.empty()) return std::nullopt;
  return address;
}

// Opens the connection and hands it to a new Session, which closes it when destroyed. On failure
// it returns null with the reason in *failure, and no connection is left open.
std::unique_ptr<Session> Session::logOn(const LogonValues& values, Failure* failure) {
  const std::optional<ServerAddress> address = parseServer(values.server);
  if (!address) {
    *failure = {codeInvalidRequest, "the server \"" + values.server +
                                        "\" is neither a host with an optional :port nor a "
                                        "socket directory"};
    return nullptr;
  }
  // Each value is a parameter of its own, and expand_dbname 0 keeps libpq
  // from reading the database name as a connection string: no value can
  // change another. Values left out (null) take libpq's defaults and its
  // environment (PGHOST, PGPORT, PGSSLMODE, PGCONNECT_TIMEOUT, ...).
  std::vector<const char*> keywords;
  // Runs parallel to keywords: entry i of one belongs to entry i of the other, so both must grow
  // together.
  std::vector<const char*> settings;
  // Stores the pointer, not the text. A string passed here must outlive PQconnectdbParams, which
  // is why the fixed settings below are named locals and not temporaries.
  auto add = [&](const char* keyword, const std::string& value) {
    if (value.empty()) return;
    keywords.push_back(keyword);
    settings.push_back(value.c_str());
  };
  add("host", address->host);
  add("port", address->port);
  add("dbname", values.database);
  add("user", values.user);
  // An empty password is left out like a null one, so libpq can still find one in PGPASSWORD or
  // its password file.
  if (values.password != nullptr && values.password[0] != '\0') {
    keywords.push_back("password");
    settings.push_back(values.password);
  }
  // The session speaks UTF-8, reads dates in ISO form and gives times with
  // a zone in UTC, whatever the server's or the role's settings.
  const std::string encoding = "UTF8";
  // standard_conforming_strings keeps a backslash in a plain literal as it is, which the catalog
  // statements need for LIKE patterns such as 'pg\_temp\_%'. Passing options here also means that
  // PGOPTIONS from the environment is not used.
  const std::string options =
      "-c DateStyle=ISO -c TimeZone=UTC -c IntervalStyle=postgres "
      "-c standard_conforming_strings=on";
  const std::string application = "p2spg";
  add("client_encoding", encoding);
  add("options", options);
  // As a fallback, this name gives way to PGAPPNAME if that is set.
  add("fallback_application_name", application);
  // libpq finds the end of the arrays by a null keyword; without it, it would read past them.
  keywords.push_back(nullptr);
  settings.push_back(nullptr);

  PGconn* connection = PQconnectdbParams(keywords.data(), settings.data(), 0);
  // libpq returns null when it cannot allocate the connection object. Other failures come back as
  // an object with a bad status, which must still be finished.
  if (connection == nullptr) {
    *failure = {codeOutOfMemory, "out of memory"};
    return nullptr;
  }
  if (PQstatus(connection) != CONNECTION_OK) {
    *failure = logonFailure(connection);
    // The failure is taken from the connection first, because PQfinish frees the object that holds
    // the message.
    PQfinish(connection);
    return nullptr;
  }
  return std::unique_ptr<Session>(new Session(connection));
}

// The cancel object is made once, up front, because it holds its own copy of what a cancel request
// needs; cancel() can then work without touching the connection. It may be null, in which case the
// session still runs statements but cannot cancel them.
Session::Session(PGconn* connection) : connection_(connection), cancel_(PQgetCancel(connection)) {}

Session::~Session() {
  if (cancel_ != nullptr) PQfreeCancel(cancel_);
  PQfinish(connection_);
}

// Sends the statement and returns before its rows arrive; nextRow() then fetches them one at a
// time. After success, streaming_ keeps other statements off the connection until nextRow() has
// met the end or a failure, or endRows() is called. After failure nothing is streaming and the
// transaction is closed.
bool Session::startRows(const std::string& sql,
                        const std::vector<std::optional<std::string>>& parameters,
                        Failure* failure) {
  std::vector<const char*> values;
  for (const std::optional<std::string>& parameter : parameters) {
    // A parameter without a value is sent as a null pointer, which libpq passes on as SQL NULL; an
    // empty string stays an empty string. The pointers refer into the caller's vector and are
    // needed just until the send call returns.
    values.push_back(parameter ? parameter->c_str() : nullptr);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The mutex covers a single call, while a statement's rows span many. This flag is what reserves
  // the connection between those calls.
  if (streaming_) {
    *failure = {codeInvalidRequest, "the connection is still reading the rows of another query"};
    return false;
  }
  // A report only reads: its statement runs in a transaction of its own that
  // the server holds to reading, so a function called from an expression
  // field or a clause override cannot change the database.
  PGresult* begun = PQexec(connection_, "BEGIN READ ONLY");
  if (begun == nullptr || PQresultStatus(begun) != PGRES_COMMAND_OK) {
    *failure = statementFailure(connection_, begun);
    PQclear(begun);
    endReading();
    return false;
  }
  PQclear(begun);
  // No parameter types are given, so the server infers them from the statement. The last argument,
  // 0, asks for results as text.
  if (PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                        values.data(), nullptr, nullptr, 0) == 0) {
    *failure = statementFailure(connection_, nullptr);
    endReading();
    return false;
  }
  // Set once the send has succeeded, as from here on results are pending that must be drained
  // before the connection can take another statement.
  streaming_ = true;
  // libpq accepts this mode only straight after the send, before the first PQgetResult. Without
  // it, the whole result would be gathered in memory before the first row came out.
  PQsetSingleRowMode(connection_);
  return true;
}

// Returns the next row, which the caller must release with PQclear. Null with codeSuccess is the
// end of the rows; null with another code is a failure. Both close the statement, so a further
// call returns null with codeSuccess and a failure is reported once.
PGresult* Session::nextRow(Failure* failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  failure->code = codeSuccess;
  if (!streaming_) return nullptr;
  PGresult* result = PQgetResult(connection_);
  if (result != nullptr && PQresultStatus(result) == PGRES_SINGLE_TUPLE) return result;
  // In single-row mode a normal end arrives as a last PGRES_TUPLES_OK result without rows. Other
  // statuses, or no result at all, are failures.
  if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK) {
    *failure = statementFailure(connection_, result);
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // SQLSTATE 57014 is query_canceled. The state text lies inside the result, so it has to be
    // read before the PQclear below.
    if (state != nullptr && std::string(state) == "57014") {
      failure->message = "the query was cancelled: " + failure->message;
    }
  }
  PQclear(result);
  // The end, or a failure: the results that remain end the statement.
  while ((result = PQgetResult(connection_)) != nullptr) PQclear(result);
  streaming_ = false;
  endReading();
  return nullptr;
}

// Ends a statement before its rows are used up, and does nothing if none is streaming. The cancel
// request spares reading the remaining rows; if it fails or comes too late, the loop reads them to
// the end anyway, so the connection is free in either case.
void Session::endRows() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!streaming_) return;
  char message[256];
  if (cancel_ != nullptr) PQcancel(cancel_, message, sizeof message);
  PGresult* result;
  while ((result = PQgetResult(connection_)) != nullptr) PQclear(result);
  streaming_ = false;
  endReading();
}

// The caller must already hold mutex_; the mutex is not recursive, so locking it here would
// deadlock. Pending results are drained before this is called. After a failed BEGIN there is no
// transaction, and the server answers ROLLBACK with a mere warning.
void Session::endReading() {
  // Nothing was written, so rolling back ends the transaction whether its
  // statement succeeded, failed or was cancelled.
  PQclear(PQexec(connection_, "ROLLBACK"));
}

// Does not take mutex_: nextRow() holds it while waiting for the server, so a lock here would wait
// for the very statement it should stop. Success means that the request was delivered; the effect
// shows up in nextRow() as SQLSTATE 57014, or not at all if the statement had already finished.
bool Session::cancel(std::string* message) {
  if (cancel_ == nullptr) {
    *message = "the connection cannot be cancelled";
    return false;
  }
  char text[256] = "";
  if (PQcancel(cancel_, text, sizeof text) == 0) {
    *message = text;
    return false;
  }
  return true;
}

// Finds the type of a statement's first column without running it: the server parses the statement
// as the unnamed prepared statement and describes it. The outputs are set on success alone; a type
// modifier of -1 means that none applies.
bool Session::describe(const std::string& sql, std::uint32_t* typeOid, std::int32_t* typeModifier,
                       Failure* failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (streaming_) {
    *failure = {codeInvalidRequest, "the connection is still reading the rows of a query"};
    return false;
  }
  PGresult* result = PQprepare(connection_, "", sql.c_str(), 0, nullptr);
  bool ok = result != nullptr && PQresultStatus(result) == PGRES_COMMAND_OK;
  // The first result is released before its variable is reused. If the prepare failed, the result
  // is kept, because the failure text below is drawn from it.
  if (ok) {
    PQclear(result);
    result = PQdescribePrepared(connection_, "");
    ok = result != nullptr && PQresultStatus(result) == PGRES_COMMAND_OK && PQnfields(result) > 0;
  }
  if (ok) {
    *typeOid = PQftype(result, 0);
    *typeModifier = PQfmod(result, 0);
  } else {
    *failure = statementFailure(connection_, result);
  }
  PQclear(result);
  return ok;
}

// Runs a catalog statement and returns its complete result, or null with *failure set. It locks
// mutex_ itself, so a caller must not hold it. Parameters cannot be NULL here, so the statements
// treat an empty string as "no filter". The returned rows are independent of the connection and
// are read without the lock.
std::unique_ptr<Session::Result> Session::query(const char* sql,
                                                const std::vector<std::string>& parameters,
                                                Failure* failure) {
  std::vector<const char*> values;
  for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  if (streaming_) {
    *failure = {codeInvalidRequest, "the connection is still reading the rows of a query"};
    return nullptr;
  }
  PGresult* result = PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
  if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK) {
    *failure = statementFailure(connection_, result);
    PQclear(result);
    return nullptr;
  }
  return std::make_unique<Result>(result);
}

// Reads a value the server reported at logon, so it sends nothing and also works while rows are
// streaming. The text belongs to the connection and is therefore copied out under the lock.
std::string Session::serverVersion() {
  std::lock_guard<std::mutex> lock(mutex_);
  const char* version = PQparameterStatus(connection_, "server_version");
  return version != nullptr ? version : "";
}

// Lists readable relations by LIKE patterns, where % and _ are wildcards and an empty pattern
// matches everything. The two flags travel as $3 and $4: with tables false and views true, kinds
// 'v' and 'm' pass and the other kinds are dropped. Asking for neither succeeds with an empty
// list.
bool Session::relations(const RelationFilter& filter, std::vector<Relation>* out,
                        Failure* failure) {
  out->clear();
  if (!filter.tables && !filter.views) return true;
  const std::string sql = relationSql(
      "($1 = '' OR c.relname LIKE $1) AND ($2 = '' OR n.nspname LIKE $2) "
      "AND (CASE WHEN c.relkind IN ('v', 'm') THEN $4 ELSE $3 END)::boolean",
      " ORDER BY n.nspname, c.relname");
  std::unique_ptr<Result> rows =
      query(sql.c_str(),
            {filter.namePattern, filter.schemaPattern, filter.tables ? "true" : "false",
             filter.views ? "true" : "false"},
            failure);
  if (!rows) return false;
  for (int i = 0; i < rows->rows(); ++i) {
    Relation relation;
    relation.oid = static_cast<std::uint32_t>(rows->number(i, 0));
    relation.schema = rows->text(i, 1);
    relation.name = rows->text(i, 2);
    relation.kind = rows->text(i, 3)[0];
    relation.description = rows->text(i, 4);
    out->push_back(std::move(relation));
  }
  return true;
}

// The order matters for names with capitals. For "public.Orders", to_regclass folds the name to
// public.orders, while the listed name matches the table spelled "Orders"; if both exist, the
// listed match sorts first and LIMIT 1 keeps it. A name without a schema is found through the
// search path.
bool Session::findRelation(const std::string& name, Relation* out, Failure* failure) {
  // The listed name first; then PostgreSQL's own reading of the name, which
  // never fails (to_regclass answers null for a name it cannot read).
  const std::string sql = relationSql(
      "(n.nspname || '.' || c.relname = $1 OR c.oid = to_regclass($1))",
      " ORDER BY (n.nspname || '.' || c.relname = $1) DESC LIMIT 1");
  std::unique_ptr<Result> rows = query(sql.c_str(), {name}, failure);
  if (!rows) return false;
  // A relation that does not exist and one the role may not read look the same here, as the
  // statement filters by privilege.
  if (rows->rows() == 0) {
    *failure = {codeNotFound, "no table or view \"" + name + "\" that this role may read"};
    return false;
  }
  out->oid = static_cast<std::uint32_t>(rows->number(0, 0));
  out->schema = rows->text(0, 1);
  out->name = rows->text(0, 2);
  out->kind = rows->text(0, 3)[0];
  out->description = rows->text(0, 4);
  return true;
}

// Uses nothing of the relation but its oid, which lets findProcedure() pass the relation behind a
// composite type. System columns and dropped ones are left out, so positions in the list can
// differ from attnum.
bool Session::columns(const Relation& relation, std::vector<Column>* out, Failure* failure) {
  out->clear();
  // A domain is read as its base type; an array by its text.
  constexpr const char* sql = R"(
    SELECT a.attname, format_type(a.atttypid, a.atttypmod),
           CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END,
           CASE WHEN t.typtype = 'd' THEN t.typtypmod ELSE a.atttypmod END,
           coalesce(b.typcategory, t.typcategory) = 'A',
           a.attnotnull,
           EXISTS (SELECT 1 FROM pg_catalog.pg_index i
                   WHERE i.indrelid = a.attrelid AND i.indisprimary AND a.attnum = ANY (i.indkey))
    FROM pg_catalog.pg_attribute a
    JOIN pg_catalog.pg_type t ON t.oid = a.atttypid
    LEFT JOIN pg_catalog.pg_type b ON t.typtype = 'd' AND b.oid = t.typbasetype
    WHERE a.attrelid = $1 AND a.attnum > 0 AND NOT a.attisdropped
    ORDER BY a.attnum)";
  std::unique_ptr<Result> rows = query(sql, {std::to_string(relation.oid)}, failure);
  if (!rows) return false;
  for (int i = 0; i < rows->rows(); ++i) {
    Column column;
    column.name = rows->text(i, 0);
    column.declaredType = rows->text(i, 1);
    // Type and modifier must come from the same level: for a domain, both are those of its base
    // type. A varchar(20), for example, has modifier 24, its length plus 4.
    column.type = fieldTypeFor(static_cast<std::uint32_t>(rows->number(i, 2)),
                               static_cast<std::int32_t>(rows->number(i, 3)), rows->flag(i, 4));
    column.notNull = rows->flag(i, 5);
    column.primaryKey = rows->flag(i, 6);
    out->push_back(std::move(column));
  }
  return true;
}

// Lists indexes by their first key column, the primary key first. Left out are indexes that start
// with an expression (key number 0), partial ones and invalid ones. The position is zero-based and
// fits the list from columns(): if attnum 2 was dropped, an index on attnum 4 counts 1 and 3 and
// gets position 2.
bool Session::indexes(const Relation& relation, std::vector<Index>* out, Failure* failure) {
  out->clear();
  // The first key's position counts the columns that are not dropped.
  constexpr const char* sql = R"(
    SELECT ic.relname, i.indisunique,
           (SELECT count(*) FROM pg_catalog.pg_attribute a
            WHERE a.attrelid = i.indrelid AND a.attnum > 0 AND a.attnum < i.indkey[0]
              AND NOT a.attisdropped)
    FROM pg_catalog.pg_index i JOIN pg_catalog.pg_class ic ON ic.oid = i.indexrelid
    WHERE i.indrelid = $1 AND i.indkey[0] <> 0 AND i.indpred IS NULL AND i.indisvalid
    ORDER BY NOT i.indisprimary, ic.relname)";
  std::unique_ptr<Result> rows = query(sql, {std::to_string(relation.oid)}, failure);
  if (!rows) return false;
  for (int i = 0; i < rows->rows(); ++i) {
    out->push_back({rows->text(i, 0), static_cast<int>(rows->number(i, 2)), rows->flag(i, 1)});
  }
  return true;
}

// Fills in what the listing needs; parameters and results are left to findProcedure(). The
// patterns work as in relations(), and the filter's table and view flags play no part.
bool Session::procedures(const RelationFilter& filter, std::vector<Procedure>* out,
                         Failure* failure) {
  out->clear();
  const std::string sql = procedureSql("($1 = '' OR proname LIKE $1) AND ($2 = '' OR nspname LIKE $2)");
  std::unique_ptr<Result> rows =
      query(sql.c_str(), {filter.namePattern, filter.schemaPattern}, failure);
  if (!rows) return false;
  for (int i = 0; i < rows->rows(); ++i) {
    Procedure procedure;
    procedure.oid = static_cast<std::uint32_t>(rows->number(i, 0));
    procedure.schema = rows->text(i, 1);
    procedure.name = rows->text(i, 2);
    procedure.listed = rows->text(i, 3);
    procedure.description = rows->text(i, 4);
    procedure.kind = rows->text(i, 5)[0];
    out->push_back(std::move(procedure));
  }
  return true;
}

// Works in up to three statements: the procedure by its exact listed name, its arguments, and, if
// no argument yields a result column, its return type. An overloaded name must come with its
// argument types, as listed. *out may be partly filled when a later statement fails.
bool Session::findProcedure(const std::string& name, Procedure* out, Failure* failure) {
  {
    const std::string sql = procedureSql("listed = $1");
    std::unique_ptr<Result> rows = query(sql.c_str(), {name}, failure);
    if (!rows) return false;
    if (rows->rows() == 0) {
      *failure = {codeNotFound, "no function or procedure \"" + name + "\" that this role may run"};
      return false;
    }
    out->oid = static_cast<std::uint32_t>(rows->number(0, 0));
    out->schema = rows->text(0, 1);
    out->name = rows->text(0, 2);
    out->listed = rows->text(0, 3);
    out->description = rows->text(0, 4);
    out->kind = rows->text(0, 5)[0];
  }
  // Every argument in order with its mode and name; the last
  // pronargdefaults inputs have defaults.
  constexpr const char* arguments = R"(
    SELECT a.name, a.mode, format_type(a.type, NULL),
           CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END,
           coalesce(b.typcategory, t.typcategory) = 'A', p.pronargdefaults
    FROM pg_catalog.pg_proc p
    CROSS JOIN LATERAL unnest(
        coalesce(p.proallargtypes, p.proargtypes::oid[]),
        coalesce(p.proargmodes,
                 array_fill('i'::"char", ARRAY[cardinality(p.proargtypes::oid[])])),
        coalesce(p.proargnames,
                 array_fill(''::text,
                            ARRAY[cardinality(coalesce(p.proallargtypes, p.proargtypes::oid[]))])))
      WITH ORDINALITY AS a(type, mode, name, ord)
    JOIN pg_catalog.pg_type t ON t.oid = a.type
    LEFT JOIN pg_catalog.pg_type b ON t.typtype = 'd' AND b.oid = t.typbasetype
    WHERE p.oid = $1 ORDER BY a.ord)";
  std::unique_ptr<Result> rows = query(arguments, {std::to_string(out->oid)}, failure);
  if (!rows) return false;
  out->parameters.clear();
  out->results.clear();
  int inputs = 0;
  int defaults = 0;
  for (int i = 0; i < rows->rows(); ++i) {
    Parameter parameter;
    parameter.name = rows->text(i, 0);
    parameter.mode = rows->text(i, 1)[0];
    parameter.declaredType = rows->text(i, 2);
    parameter.typeOid = static_cast<std::uint32_t>(rows->number(i, 3));
    parameter.isArray = rows->flag(i, 4);
    // The count belongs to the procedure, so it is the same in each row. It can be applied only
    // after the loop, when the number of inputs is known.
    defaults = static_cast<int>(rows->number(i, 5));
    if (parameter.isInput()) ++inputs;
    out->parameters.push_back(std::move(parameter));
  }
  int input = 0;
  for (Parameter& parameter : out->parameters) {
    if (!parameter.isInput()) continue;
    // Inputs are numbered without the output parameters between them. With 3 inputs and 1 default,
    // inputs 0 and 1 fail the test >= 2 and input 2 passes, so the last one has the default.
    parameter.hasDefault = input++ >= inputs - defaults;
  }
  for (const Parameter& parameter : out->parameters) {
    // An in-out parameter, mode 'b', is an input and a result column at once, so it is not
    // skipped.
    if (parameter.isInput() && parameter.mode != 'b') continue;
    // PostgreSQL keeps no type modifier for arguments, hence -1.
    out->results.push_back({parameter.name, parameter.declaredType,
                            fieldTypeFor(parameter.typeOid, -1, parameter.isArray), false, false});
  }
  if (!out->results.empty() || out->kind == 'p') return true;
  // No output parameters: the columns of a composite result, else the one
  // result under the function's name; nothing for void.
  constexpr const char* result = R"(
    SELECT t.typrelid, format_type(p.prorettype, NULL),
           CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END,
           coalesce(b.typcategory, t.typcategory) = 'A',
           p.prorettype = 'pg_catalog.void'::regtype
    FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_type t ON t.oid = p.prorettype
    LEFT JOIN pg_catalog.pg_type b ON t.typtype = 'd' AND b.oid = t.typbasetype
    WHERE p.oid = $1)";
  rows = query(result, {std::to_string(out->oid)}, failure);
  if (!rows) return false;
  if (rows->rows() != 1 || rows->flag(0, 4)) return true;
  // typrelid is nonzero for a composite type, such as a table's row type, and names the relation
  // that holds its columns.
  if (rows->number(0, 0) != 0) {
    Relation composite;
    composite.oid = static_cast<std::uint32_t>(rows->number(0, 0));
    if (!columns(composite, &out->results, failure)) return false;
    // A table's constraints say nothing about rows a function makes up, so those marks are
    // cleared.
    for (Column& column : out->results) column.notNull = column.primaryKey = false;
    return true;
  }
  out->results.push_back({out->name, rows->text(0, 1),
                          fieldTypeFor(static_cast<std::uint32_t>(rows->number(0, 2)), -1,
                                       rows->flag(0, 3)),
                          false, false});
  return true;
}

// Looks up many signatures in one statement. Unknown ones yield no row, so a form's index ties it
// to its signature: if the second of three is unknown, the indexes are 0 and 2. A newline
// separates signatures, so none may contain one.
bool Session::functionForms(const std::vector<std::string>& signatures,
                            std::vector<FunctionForm>* out, Failure* failure) {
  out->clear();
  std::string joined;
  for (const std::string& signature : signatures) {
    if (!joined.empty()) joined += "\n";
    joined += signature;
  }
  if (joined.empty()) return true;
  // to_regprocedure answers null for a form the server does not have.
  constexpr const char* sql = R"(
    SELECT s.i - 1, p.proname, p.prorettype, array_to_string(p.proargtypes::oid[], ',')
    FROM regexp_split_to_table($1, E'\n') WITH ORDINALITY AS s(signature, i)
    JOIN pg_catalog.pg_proc p ON p.oid = to_regprocedure(s.signature)
    ORDER BY s.i)";
  std::unique_ptr<Result> rows = query(sql, {joined}, failure);
  if (!rows) return false;
  for (int i = 0; i < rows->rows(); ++i) {
    FunctionForm form;
    form.index = static_cast<int>(rows->number(i, 0));
    form.name = rows->text(i, 1);
    form.resultType = static_cast<std::uint32_t>(rows->number(i, 2));
    const std::string arguments = rows->text(i, 3);
    // Splits the comma-separated type identifiers: "23,1043" gives 23 from positions 0 to 2, then
    // 1043 from 3 to 7, and start 8 ends the loop. A function without arguments has empty text and
    // skips the loop.
    for (std::string::size_type start = 0; start < arguments.size();) {
      std::string::size_type end = arguments.find(',', start);
      if (end == std::string::npos) end = arguments.size();
      form.argumentTypes.push_back(
          static_cast<std::uint32_t>(std::strtoul(arguments.substr(start, end - start).c_str(), nullptr, 10)));
      start = end + 1;
    }
    out->push_back(std::move(form));
  }
  return true;
}

// Checks that the server can read each value as its type by having it do the casts. For an integer
// and a date it sends "SELECT $1::text::integer, $2::text::date". One unreadable value fails the
// whole statement, and *failure then holds the server's reason.
bool Session::valuesRead(const std::vector<std::pair<std::string, std::string>>& typedValues,
                         Failure* failure) {
  if (typedValues.empty()) return true;
  // The types are the catalog's own texts; the values are parameters.
  std::string sql = "SELECT ";
  std::vector<std::string> values;
  for (const auto& [type, value] : typedValues) {
    if (!values.empty()) sql += ", ";
    values.push_back(value);
    // The value is added first, so the vector's size is its parameter number, counted from 1. The
    // inner ::text fixes the parameter as text, so the conversion to the type is a cast made by
    // the server.
    sql += "$" + std::to_string(values.size()) + "::text::" + type;
  }
  return query(sql.c_str(), values, failure) != nullptr;
}

// Finds foreign keys between two tables in either direction; an empty name stands for any table.
// In the output the referencing table comes first, whichever argument named it, so a caller must
// not assume that the first argument is the referencing side.
bool Session::foreignKeys(const std::string& first, const std::string& second,
                          std::vector<ForeignKey>* out, Failure* failure) {
  out->clear();
  // Each key's column pairs in key order; a table matches by its own name
  // or by its listed name, and is named by its own name.
  constexpr const char* sql = R"(
    WITH keys AS (
      SELECT k.oid, k.conname,
             n.nspname || '.' || c.relname AS referencing, c.relname AS referencing_own,
             fn.nspname || '.' || f.relname AS referenced, f.relname AS referenced_own,
             k.conkey, k.confkey, k.conrelid, k.confrelid
      FROM pg_catalog.pg_constraint k
      JOIN pg_catalog.pg_class c ON c.oid = k.conrelid
      JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace
      JOIN pg_catalog.pg_class f ON f.oid = k.confrelid
      JOIN pg_catalog.pg_namespace fn ON fn.oid = f.relnamespace
      WHERE k.contype = 'f'
        AND has_schema_privilege(n.oid, 'USAGE') AND has_schema_privilege(fn.oid, 'USAGE')
        AND has_table_privilege(c.oid, 'SELECT') AND has_table_privilege(f.oid, 'SELECT'))
    SELECT referencing_own, referenced_own,
           (SELECT string_agg(a.attname, E'\x01' ORDER BY p.i)
            FROM unnest(conkey) WITH ORDINALITY AS p(attnum, i)
            JOIN pg_catalog.pg_attribute a ON a.attrelid = conrelid AND a.attnum = p.attnum),
           (SELECT string_agg(a.attname, E'\x01' ORDER BY p.i)
            FROM unnest(confkey) WITH ORDINALITY AS p(attnum, i)
            JOIN pg_catalog.pg_attribute a ON a.attrelid = confrelid AND a.attnum = p.attnum)
    FROM keys
    WHERE (($1 = '' OR $1 IN (referencing, referencing_own))
           AND ($2 = '' OR $2 IN (referenced, referenced_own))
        OR ($2 = '' OR $2 IN (referencing, referencing_own))
           AND ($1 = '' OR $1 IN (referenced, referenced_own)))
    ORDER BY referencing, referenced, conname)";
  std::unique_ptr<Result> rows = query(sql, {first, second}, failure);
  if (!rows) return false;
  // Undoes the string_agg of the statement. Both column lists are joined in key order, so entry i
  // of one pairs with entry i of the other. At the last name end is npos, and the huge count makes
  // substr take the rest.
  auto split = [](const std::string& joined) {
    std::vector<std::string> names;
    std::string::size_type start = 0;
    for (;;) {
      const std::string::size_type end = joined.find('\x01', start);
      names.push_back(joined.substr(start, end - start));
      if (end == std::string::npos) return names;
      start = end + 1;
    }
  };
  for (int i = 0; i < rows->rows(); ++i) {
    out->push_back({rows->text(i, 0), rows->text(i, 1), split(rows->text(i, 2)),
                    split(rows->text(i, 3))});
  }
  return true;
}

}  // namespace vldb::pg
