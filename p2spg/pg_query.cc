// Building, running and reading a query on the server: the legacy records to
// the shared builder's input in the PostgreSQL dialect, the rows streamed one
// at a time, each value handed to the shared record writer as a typed value.

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "pg_driver.h"
#include "postgres_dialect.h"

namespace vldb::pg {
namespace {

ColumnForm formOf(Oid type) {
  switch (type) {
    case 20: case 21: case 23: case 26: return ColumnForm::integer;  // int8, int2, int4, oid
    case 700: case 701: case 1700: return ColumnForm::real;          // float4, float8, numeric
    case 790: return ColumnForm::money;
    case 16: return ColumnForm::boolean;
    case 17: return ColumnForm::bytea;
    case 1184: return ColumnForm::zoned;  // timestamptz
    default: return ColumnForm::text;
  }
}

// The number a value's whole text (NUL-terminated at `length`) reads as.
// The common forms are read by from_chars; whatever it does not take (a
// sign "+", blanks before the digits, a value beyond the type's range) is
// left to the C library's reading, so what is accepted, and as which
// value, is exactly what strtoll and strtod make of the text.
std::optional<long long> integerOf(const char* text, std::size_t length) {
  long long v = 0;
  const std::from_chars_result read = std::from_chars(text, text + length, v);
  if (read.ec == std::errc() && read.ptr == text + length) return v;
  char* end = nullptr;
  v = std::strtoll(text, &end, 10);
  if (end == text + length && length > 0) return v;
  return std::nullopt;
}

std::optional<double> realOf(const char* text, std::size_t length) {
  double v = 0;
  const std::from_chars_result read = std::from_chars(text, text + length, v);
  if (read.ec == std::errc() && read.ptr == text + length) return v;
  char* end = nullptr;
  v = std::strtod(text, &end);
  if (end != text && *end == '\0') return v;
  return std::nullopt;
}

// The value of `column` in `row` as the shared writer takes it; `scratch`
// holds text the value needs changed.
legacy_driver::CellValue cellOf(const PGresult* row, const QueryColumn& c, ColumnForm form,
                                 std::string* scratch) {
  legacy_driver::CellValue cell;
  // libpq gives a null value as an empty text (and a column it does not
  // have as none): only an empty one can be null.
  const char* text = PQgetvalue(row, 0, c.column);
  if (text == nullptr || (text[0] == '\0' && PQgetisnull(row, 0, c.column))) return cell;
  std::size_t length = static_cast<std::size_t>(PQgetlength(row, 0, c.column));
  cell.kind = legacy_driver::CellValue::text;
  cell.bytes = std::string_view(text, length);
  // A text field shows the server's own text of any value; memos and blobs
  // take only a reference.
  if (c.type == 11 || c.type == 255 || c.type == 13 || c.type == 14) {
    if (form == ColumnForm::bytea) cell.kind = legacy_driver::CellValue::blob;
    return cell;
  }
  switch (form) {
    case ColumnForm::integer:
      if (std::optional<long long> v = integerOf(text, length)) {
        cell.kind = legacy_driver::CellValue::integer;
        cell.integerValue = *v;
      }
      break;
    case ColumnForm::money:
      // Digits, sign and decimal point only: the currency sign and the
      // group separators of the server's locale are left out.
      scratch->clear();
      for (std::size_t i = 0; i < length; ++i) {
        const char ch = text[i];
        if ((ch >= '0' && ch <= '9') || ch == '.' || ch == '-') scratch->push_back(ch);
        if (ch == '(') scratch->push_back('-');
      }
      text = scratch->c_str();
      length = scratch->size();
      [[fallthrough]];
    case ColumnForm::real:
      if (std::optional<double> v = realOf(text, length)) {
        cell.kind = legacy_driver::CellValue::real;
        cell.realValue = *v;
      }
      break;
    case ColumnForm::boolean:
      cell.kind = legacy_driver::CellValue::integer;
      cell.integerValue = text[0] == 't' ? 1 : 0;
      break;
    case ColumnForm::bytea:
      cell.kind = legacy_driver::CellValue::blob;
      break;
    case ColumnForm::zoned:
      // The session's own time zone, without its offset ("+01", "-03:30").
      if (length > 19 && (text[19] == '+' || text[19] == '-')) cell.bytes = std::string_view(text, 19);
      break;
    case ColumnForm::text:
      break;
  }
  return cell;
}

// The value of a bound parameter as the server reads it from text.
std::optional<std::string> parameterText(const legacy_sql::BoundValue& v) {
  switch (v.kind) {
    case legacy_sql::BoundValue::null: return std::nullopt;
    case legacy_sql::BoundValue::integer: return std::to_string(v.integerValue);
    case legacy_sql::BoundValue::real: {
      char text[40];
      std::snprintf(text, sizeof text, "%.17g", v.realValue);
      return std::string(text);
    }
    case legacy_sql::BoundValue::text: return v.textValue;
  }
  return std::nullopt;
}

bool writeColumns(const Query& query, const std::vector<QueryColumn>& columns, uint8_t* base,
                  int16_t* states, const TextCodec& codec, std::string* error) {
  std::string scratch;
  for (const QueryColumn& c : columns) {
    const legacy_driver::CellValue cell = cellOf(query.row, c, query.forms[c.column], &scratch);
    if (!legacy_driver::writeValue(c, cell, base, states, codec, error)) return false;
  }
  return true;
}

}  // namespace

Query::~Query() {
  PQclear(row);
  if (sent && session) session->endRows();
}

OLD_DB::PhysDbError PgDriver::buildAndExecute(const BuildRequest& request, char16_t* errorText) {
  std::shared_ptr<Session> session;
  std::vector<std::shared_ptr<DataFile>> files;
  legacy_sql::QueryInput input;
  const OLD_DB::PhysDbError gathered = queryFiles(
      request, &session, &files, &input, errorText,
      [&](const DataFile& file, legacy_sql::FileInput& in) {
        if (file.procedure) {
          return report(errorText, codeNotSupported,
                        "queries over the stored procedure " + file.relation.name +
                            " are not offered");
        }
        in.schema = file.relation.schema;
        in.table = file.relation.name;
        return OLD_DB::PhysDbError{codeSuccess};
      },
      [&](const DataFileInfoRecord& owner, legacy_sql::FileInput& in) {
        for (const FieldDescription& field : owner.fields()) {
          std::optional<std::string> name = codec_.toUtf8(field.name.c_str());
          if (!name) {
            return invalid(errorText, "a column name cannot be read in the current code page");
          }
          in.columns.push_back(std::move(*name));
        }
        return OLD_DB::PhysDbError{codeSuccess};
      });
  if (gathered != codeSuccess) return gathered;
  auto query = std::make_shared<Query>();
  std::optional<legacy_sql::BuiltQuery> built;
  const OLD_DB::PhysDbError planned =
      planQuery(request, input, legacy_sql::PostgresDialect(), *query, &built, errorText);
  if (planned != codeSuccess) return planned;

  query->session = session;
  query->sql = std::move(built->sql);
  query->binds = std::move(built->binds);
  query->lookupBind = built->lookupBind;
  query->readInfo = request.readInfo;
  query->runs = request.buildOnly == 0;
  startQuery(files, query);
  return codeSuccess;
}

// Takes the next row of `query` from the server (sending the statement
// first); writes the computed values.
OLD_DB::PhysDbError PgDriver::nextRow(Query& query, PreQEReadInfo* readInfo, int16_t* found,
                                      char16_t* errorText) {
  const TextCodec& codec = codec_;
  PQclear(query.row);
  query.row = nullptr;
  *found = 0;
  if (query.finished) return codeSuccess;
  Failure failure;
  if (!query.sent) {
    std::vector<std::optional<std::string>> parameters;
    for (const legacy_sql::BoundValue& v : query.binds) parameters.push_back(parameterText(v));
    if (!query.session->startRows(query.sql, parameters, &failure)) {
      query.finished = true;
      return report(errorText, failure.code, failure.message + ": " + query.sql);
    }
    query.sent = true;
  }
  query.row = query.session->nextRow(&failure);
  if (query.row == nullptr) {
    query.sent = false;
    query.finished = true;
    if (failure.code != codeSuccess) return report(errorText, failure.code, failure.message);
    return codeSuccess;
  }
  if (query.forms.empty()) {
    const int columns = PQnfields(query.row);
    for (int i = 0; i < columns; ++i) query.forms.push_back(formOf(PQftype(query.row, i)));
  }
  PreQEReadInfo* info = readInfo != nullptr ? readInfo : query.readInfo;
  if (!query.computedColumns.empty() && info != nullptr && info->computedValues != nullptr &&
      info->computedStates != nullptr) {
    std::string error;
    if (!writeColumns(query, query.computedColumns, info->computedValues, info->computedStates,
                      codec, &error)) {
      return report(errorText, codeFailed, error);
    }
  }
  *found = 1;
  return codeSuccess;
}

OLD_DB::PhysDbError PgDriver::fillFile(Query& query, int file, const ReadBuffers& buffers,
                                       char16_t* errorText) {
  const TextCodec& codec = codec_;
  const std::vector<QueryColumn>& columns = query.fileColumns[file];
  std::string error;
  if (!writeColumns(query, columns, buffers.record, buffers.states, codec, &error)) {
    return report(errorText, codeFailed, error);
  }
  return codeSuccess;
}

void PgDriver::bindKey(Query& query, legacy_sql::BoundValue value) {
  // A new key: the rows of the last one are no longer wanted.
  PQclear(query.row);
  query.row = nullptr;
  if (query.sent) query.session->endRows();
  query.sent = false;
  query.binds[query.lookupBind] = std::move(value);
}

OLD_DB::PhysDbError PgDriver::memoValue(Query& query, const QueryColumn& column, char** text,
                                        char16_t* errorText) {
  const PGresult* row = query.row;
  if (PQgetisnull(row, 0, column.column)) return codeSuccess;
  const char* value = PQgetvalue(row, 0, column.column);
  if (column.type == 13) {
    std::optional<std::string> narrow = codec_.toNarrow(value);
    if (!narrow) {
      return report(errorText, codeFailed, "the memo " + column.name +
                                               " cannot be written in the current code page");
    }
    *text = handOut(std::make_unique<HandedOutString>(std::move(*narrow)))->text();
    return codeSuccess;
  }
  // A blob: bytea's text form decoded, in a block the host frees.
  std::string_view bytes(value, static_cast<std::size_t>(PQgetlength(row, 0, column.column)));
  unsigned char* decoded = nullptr;
  std::size_t length = 0;
  if (query.forms[column.column] == ColumnForm::bytea) {
    decoded = PQunescapeBytea(reinterpret_cast<const unsigned char*>(value), &length);
    if (decoded == nullptr) return report(errorText, codeOutOfMemory, "out of memory for a blob");
    bytes = std::string_view(reinterpret_cast<const char*>(decoded), length);
  }
  const bool handed = legacy_driver::blobBlock(bytes, text);
  PQfreemem(decoded);
  if (!handed) return report(errorText, codeOutOfMemory, "out of memory for a blob");
  return codeSuccess;
}

OLD_DB::PhysDbError PgDriver::cancel(OLD_DB::ConnectionHandle connection, char16_t* errorText) {
  std::shared_ptr<Session> session = findSession(connection);
  if (!session) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  std::string message;
  if (!session->cancel(&message)) return report(errorText, codeFailed, "the query could not be cancelled: " + message);
  return codeSuccess;
}

OLD_DB::PhysDbError PgDriver::parseExpression(OLD_DB::ConnectionHandle connection,
                                              const char* expression, int32_t tableCount,
                                              char** tableNames, char** tableAliases,
                                              int32_t* resultType, int16_t* resultLength,
                                              char16_t* errorText) {
  std::shared_ptr<Session> session;
  std::string text;
  legacy_sql::PostgresDialect dialect;
  std::string from;  // the FROM clause of the tables
  Failure failure;
  const OLD_DB::PhysDbError started = expressionInput(
      connection, expression, tableCount, tableNames, tableAliases, resultType, resultLength,
      &session, &text, errorText, [&](const std::string& name, const std::string& alias) {
        Relation relation;
        if (!session->findRelation(name, &relation, &failure)) return report(errorText, failure);
        from += (from.empty() ? " FROM " : ", ") + dialect.quoteIdentifier(relation.schema) + "." +
                dialect.quoteIdentifier(relation.name);
        if (!alias.empty()) from += " AS " + dialect.quoteIdentifier(alias);
        return OLD_DB::PhysDbError{codeSuccess};
      });
  if (started != codeSuccess) return started;
  const std::string sql = "SELECT " + text + from;
  std::uint32_t typeOid = 0;
  std::int32_t typeModifier = -1;
  if (!session->describe(sql, &typeOid, &typeModifier, &failure)) return report(errorText, failure);
  const FieldType type = fieldTypeFor(typeOid, typeModifier, false);
  *resultType = type.type;
  *resultLength = static_cast<int16_t>(type.size);
  return codeSuccess;
}

}  // namespace vldb::pg
