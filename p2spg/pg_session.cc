// Logon and catalog statements of a PostgreSQL session.

#include "pg_session.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <map>

namespace vldb::pg {

struct Session::Result {
  explicit Result(PGresult* r) : result(r) {}
  ~Result() { PQclear(result); }
  int rows() const { return PQntuples(result); }
  std::string text(int row, int column) const {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<std::size_t>(PQgetlength(result, row, column)));
  }
  bool isNull(int row, int column) const { return PQgetisnull(result, row, column) != 0; }
  bool flag(int row, int column) const { return text(row, column) == "t"; }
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

std::string relationSql(const char* condition, const char* order) {
  return std::string(
             "SELECT c.oid, n.nspname, c.relname, c.relkind, "
             "coalesce(obj_description(c.oid, 'pg_class'), '') "
             "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
             "WHERE ") +
         kReadableRelations + " AND " + condition + order;
}

}  // namespace

std::optional<ServerAddress> parseServer(const std::string& server) {
  ServerAddress address;
  if (server.empty()) return address;  // libpq's default
  if (server.front() == '/') {
    // A socket directory, with an optional ":port" (the socket's number).
    address.host = server;
    const std::string::size_type colon = server.rfind(':');
    if (colon != std::string::npos && colon + 1 < server.size() && colon + 6 >= server.size() &&
        server.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
      address.host = server.substr(0, colon);
      address.port = server.substr(colon + 1);
    }
    return address;
  }
  std::string::size_type colon;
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
    if (server.find(':', colon + 1) != std::string::npos) return std::nullopt;
    address.host = server.substr(0, colon);
  }
  address.port = server.substr(colon + 1);
  if (address.port.empty() || address.port.size() > 5 ||
      address.port.find_first_not_of("0123456789") != std::string::npos ||
      std::atoi(address.port.c_str()) < 1 || std::atoi(address.port.c_str()) > 65535) {
    return std::nullopt;
  }
  if (address.host.empty()) return std::nullopt;
  return address;
}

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
  std::vector<const char*> settings;
  auto add = [&](const char* keyword, const std::string& value) {
    if (value.empty()) return;
    keywords.push_back(keyword);
    settings.push_back(value.c_str());
  };
  add("host", address->host);
  add("port", address->port);
  add("dbname", values.database);
  add("user", values.user);
  if (values.password != nullptr && values.password[0] != '\0') {
    keywords.push_back("password");
    settings.push_back(values.password);
  }
  // The session speaks UTF-8, reads dates in ISO form and gives times with
  // a zone in UTC, whatever the server's or the role's settings.
  const std::string encoding = "UTF8";
  const std::string options = "-c DateStyle=ISO -c TimeZone=UTC -c IntervalStyle=postgres";
  const std::string application = "p2spg";
  add("client_encoding", encoding);
  add("options", options);
  add("fallback_application_name", application);
  keywords.push_back(nullptr);
  settings.push_back(nullptr);

  PGconn* connection = PQconnectdbParams(keywords.data(), settings.data(), 0);
  if (connection == nullptr) {
    *failure = {codeOutOfMemory, "out of memory"};
    return nullptr;
  }
  if (PQstatus(connection) != CONNECTION_OK) {
    *failure = logonFailure(connection);
    PQfinish(connection);
    return nullptr;
  }
  return std::unique_ptr<Session>(new Session(connection));
}

Session::~Session() { PQfinish(connection_); }

std::unique_ptr<Session::Result> Session::query(const char* sql,
                                                const std::vector<std::string>& parameters,
                                                Failure* failure) {
  std::vector<const char*> values;
  for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
  std::lock_guard<std::mutex> lock(mutex_);
  PGresult* result = PQexecParams(connection_, sql, static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
  if (result == nullptr || PQresultStatus(result) != PGRES_TUPLES_OK) {
    *failure = statementFailure(connection_, result);
    PQclear(result);
    return nullptr;
  }
  return std::make_unique<Result>(result);
}

std::string Session::serverVersion() {
  std::lock_guard<std::mutex> lock(mutex_);
  const char* version = PQparameterStatus(connection_, "server_version");
  return version != nullptr ? version : "";
}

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

bool Session::findRelation(const std::string& name, Relation* out, Failure* failure) {
  // The listed name first; then PostgreSQL's own reading of the name, which
  // never fails (to_regclass answers null for a name it cannot read).
  const std::string sql = relationSql(
      "(n.nspname || '.' || c.relname = $1 OR c.oid = to_regclass($1))",
      " ORDER BY (n.nspname || '.' || c.relname = $1) DESC LIMIT 1");
  std::unique_ptr<Result> rows = query(sql.c_str(), {name}, failure);
  if (!rows) return false;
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
    column.type = fieldTypeFor(static_cast<std::uint32_t>(rows->number(i, 2)),
                               static_cast<std::int32_t>(rows->number(i, 3)), rows->flag(i, 4));
    column.notNull = rows->flag(i, 5);
    column.primaryKey = rows->flag(i, 6);
    out->push_back(std::move(column));
  }
  return true;
}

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

bool Session::foreignKeys(const std::string& first, const std::string& second,
                          std::vector<ForeignKey>* out, Failure* failure) {
  out->clear();
  // Each key's column pairs in key order; a table matches by its own name
  // or by its listed name.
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
    SELECT referencing, referenced,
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
