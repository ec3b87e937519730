// One logged-on PostgreSQL connection, and what its catalog says.
//
// Everything here speaks UTF-8, the session's client encoding; the entry
// points convert to and from the caller's code page. Names and patterns
// from outside reach the server only as statement parameters, never pasted
// into SQL text; the catalog statements are fixed texts.
//
// A libpq connection serves one statement at a time: every use takes the
// session's lock, so a connection handed to two callers at once is
// serialised rather than broken, while separate sessions run in parallel.

#ifndef VLDB_P2SPG_PG_SESSION_H_
#define VLDB_P2SPG_PG_SESSION_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pg_errors.h"
#include "pg_types.h"

typedef struct pg_cancel PGcancel;

namespace vldb::pg {

// The logon values, UTF-8. `server` is a host name or address with an
// optional ":port" ("[address]:port" for IPv6), or a socket directory (an
// absolute path); empty values are left to libpq's own defaults and
// environment. The password is only borrowed for the logon.
struct LogonValues {
  std::string server;
  std::string database;
  std::string user;
  const char* password = nullptr;  // null or empty: none given
};

// The host and port `server` names (either may come back empty).
struct ServerAddress {
  std::string host;
  std::string port;
};
std::optional<ServerAddress> parseServer(const std::string& server);

// A table, view, materialised view or foreign table.
struct Relation {
  std::uint32_t oid = 0;
  std::string schema;
  std::string name;
  char kind = 'r';  // pg_class.relkind
  std::string description;
  bool isView() const { return kind == 'v' || kind == 'm'; }
  std::string listedName() const { return schema + "." + name; }
};

// Which relations a table list asks for. Patterns are LIKE patterns; an
// empty pattern matches everything.
struct RelationFilter {
  bool tables = true;
  bool views = true;
  bool procedures = true;  // listed by procedures(), not by relations()
  std::string namePattern;
  std::string schemaPattern;
};

struct Column {
  std::string name;
  std::string declaredType;  // format_type's text
  FieldType type;
  bool notNull = false;
  bool primaryKey = false;
};

// An index usable for looking records up by its first key column.
struct Index {
  std::string name;
  int firstField = 0;  // position of the first key column in the columns
  bool unique = false;
};

// A foreign key: `fields` of `table` refer to `referencedFields` of
// `referenced`.
struct ForeignKey {
  std::string table;       // own name
  std::string referenced;  // own name
  std::vector<std::string> fields;
  std::vector<std::string> referencedFields;
};

// A parameter of a function or procedure.
struct Parameter {
  std::string name;          // "" when it has none
  char mode = 'i';           // pg_proc.proargmodes: i in, o out, b inout, v variadic, t table
  std::string declaredType;  // format_type's text
  std::uint32_t typeOid = 0; // a domain's base type
  bool isArray = false;
  bool hasDefault = false;
  bool isInput() const { return mode == 'i' || mode == 'b' || mode == 'v'; }
};

// A function or procedure the role may run, listed as a stored procedure.
struct Procedure {
  std::uint32_t oid = 0;
  std::string schema;
  std::string name;
  // "schema.name"; an overloaded name adds its argument types in brackets.
  std::string listed;
  std::string description;
  char kind = 'f';  // pg_proc.prokind: f function, p procedure
  // Filled by findProcedure: the parameters in declaration order, and the
  // fields of its rows (its OUT, INOUT and TABLE parameters, the columns of
  // a composite result, or its single result named after it).
  std::vector<Parameter> parameters;
  std::vector<Column> results;
};

class Session {
 public:
  // Logs on; null with `failure` filled when the server refuses or cannot
  // be reached.
  static std::unique_ptr<Session> logOn(const LogonValues& values, Failure* failure);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The server's version text, e.g. "15.18".
  std::string serverVersion();

  bool relations(const RelationFilter& filter, std::vector<Relation>* out, Failure* failure);
  // A listed name ("schema.name"), else a name as the search path finds it
  // (a bare or qualified name in PostgreSQL's own syntax). Failure code 3
  // when there is none the role may read.
  bool findRelation(const std::string& name, Relation* out, Failure* failure);
  bool columns(const Relation& relation, std::vector<Column>* out, Failure* failure);
  // The primary key first, then the other indexes by name; partial indexes
  // and indexes that start with an expression are left out.
  bool indexes(const Relation& relation, std::vector<Index>* out, Failure* failure);
  // Functions and procedures by the name and schema patterns of `filter`.
  bool procedures(const RelationFilter& filter, std::vector<Procedure>* out, Failure* failure);
  // A procedure by its listed name, with its parameters and fields.
  bool findProcedure(const std::string& name, Procedure* out, Failure* failure);
  // The forms of `signatures` (regprocedure texts) the catalog has, in
  // their order: index, name, result type and argument types.
  struct FunctionForm {
    int index;
    std::string name;
    std::uint32_t resultType;
    std::vector<std::uint32_t> argumentTypes;
  };
  bool functionForms(const std::vector<std::string>& signatures, std::vector<FunctionForm>* out,
                     Failure* failure);
  // Whether each value (UTF-8 text) reads as the type beside it (a type
  // name as format_type gives it); the server's failure when one does not.
  bool valuesRead(const std::vector<std::pair<std::string, std::string>>& typedValues,
                  Failure* failure);
  // The foreign keys between tables named `first` and `second` (own or
  // listed names; either may be empty: any table), both ways round.
  bool foreignKeys(const std::string& first, const std::string& second,
                   std::vector<ForeignKey>* out, Failure* failure);

  // Streaming the rows of one statement one at a time (single-row mode),
  // so that memory stays bounded however many rows it gives. One stream at
  // a time per session; the catalog calls above fail while one runs.
  // `parameters` are texts (none: null); false with `failure`. The
  // statement runs in a read-only transaction, ended with the stream.
  bool startRows(const std::string& sql, const std::vector<std::optional<std::string>>& parameters,
                 Failure* failure);
  // The next row as a one-row result the caller clears (PQclear); null at
  // the end (then `failure->code` is codeSuccess) or on a failure.
  PGresult* nextRow(Failure* failure);
  // Ends the stream early: the server is asked to stop and what it still
  // sends is dropped, so the session can run the next statement.
  void endRows();
  // Asks the server to cancel what this session runs. Made to be called
  // from any thread, also while another reads the stream.
  bool cancel(std::string* message);
  // Whether the server accepts `sql` (prepared unnamed, not run), and the
  // type of its first result column; the server's failure when it does not.
  bool describe(const std::string& sql, std::uint32_t* typeOid, std::int32_t* typeModifier,
                Failure* failure);

 private:
  struct Result;
  explicit Session(PGconn* connection);
  // Runs `sql` with text parameters; the rows, or null with `failure`.
  std::unique_ptr<Result> query(const char* sql, const std::vector<std::string>& parameters,
                                Failure* failure);

  std::mutex mutex_;
  // Ends the read-only transaction a query's rows are read in.
  void endReading();

  PGconn* connection_;
  PGcancel* cancel_;  // its own object: PQcancel on it needs no lock
  bool streaming_ = false;
};

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_SESSION_H_
