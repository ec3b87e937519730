// Building and running a query: the legacy records to the shared builder's
// input, its SQL prepared under the connection's read-only rules, and the
// column plan the readers fill buffers by.

#include <sqlite3.h>

#include <cctype>

#include "sqlite_driver.h"
#include "sqlite_dialect.h"

namespace vldb::sqlite {
namespace {

OLD_DB::PhysDbError invalid(char16_t* errorText, const std::string& message) {
  return report(errorText, codeInvalidRequest, message);
}

// Bytes a value of a fixed-size legacy type takes in a record; memos and
// blobs take a 4-byte reference. 0 for strings and types this driver does
// not read.
uint16_t fixedSize(int16_t type) {
  switch (type) {
    case 0: case 1: return 1;
    case 2: case 3: case 8: return 2;
    case 4: case 5: case 9: case 10: case 13: case 14: return 4;
    case 6: case 7: case 15: case 17: case 18: return 8;
    default: return 0;
  }
}

bool readable(int16_t type) { return type == 11 || type == 255 || fixedSize(type) != 0; }

}  // namespace

Query::~Query() {
  if (statement != nullptr) sqlite3_finalize(statement);
}

OLD_DB::PhysDbError SqliteDriver::buildAndExecute(const BuildRequest& request,
                                                  char16_t* errorText) {
  if (request.dataFiles == nullptr || request.fileInfos == nullptr || request.fileCount <= 0) {
    return invalid(errorText, "a query needs its files and their information");
  }
  std::shared_ptr<Connection> connection = findConnection(request.connection);
  if (!connection) {
    return invalid(errorText, "not a connection of this driver: " + std::to_string(request.connection));
  }
  std::vector<std::shared_ptr<DataFile>> files;
  legacy_sql::QueryInput input;
  for (int16_t i = 0; i < request.fileCount; ++i) {
    std::shared_ptr<DataFile> file = findDataFile(request.dataFiles[i]);
    if (!file || file->connectionHandle != request.connection || request.fileInfos[i] == nullptr) {
      return invalid(errorText, "file " + std::to_string(i) + " of the query is not a data file of this connection");
    }
    legacy_sql::FileInput in;
    in.schema = file->object.schema;
    in.table = file->object.name;
    in.info = request.fileInfos[i];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = handedOut_.find(request.fileInfos[i]);
      auto* owner = it == handedOut_.end() ? nullptr
                                           : dynamic_cast<DataFileInfoRecord*>(it->second.get());
      if (owner == nullptr) {
        return invalid(errorText, "the information of file " + std::to_string(i) +
                                      " was not handed out by this driver");
      }
      for (const FieldDescription& field : owner->fields()) in.columns.push_back(field.utf8Name);
    }
    input.files.push_back(std::move(in));
    files.push_back(std::move(file));
  }
  input.ranges = request.ranges;
  input.rangeCount = request.ranges != nullptr ? request.rangeCount : 0;
  input.selection = request.readInfo != nullptr ? request.readInfo->selection : nullptr;
  input.links = request.links;
  input.linkCount = request.links != nullptr ? request.linkCount : 0;
  input.sort = request.sort;
  input.group = request.group;
  input.descriptors = request.descriptors;
  input.descriptorCount = request.descriptors != nullptr ? request.descriptorCount : 0;
  input.expressions = request.expressions;
  input.expressionCount = request.expressions != nullptr ? request.expressionCount : 0;
  input.options = request.options;
  input.toUtf8 = [this](const char* narrow) -> std::optional<std::string> {
    if (narrow == nullptr) return std::string();
    return codec_.toUtf8(narrow);
  };

  auto query = std::make_shared<Query>();
  if (request.sequentialRead == 0) {
    // Lookup reading: by the first key field of the index the driver chose.
    const PreQEIndexInfo* index = request.indexInfos != nullptr ? request.indexInfos[0] : nullptr;
    if (index == nullptr || index->indexes == nullptr || index->useIndex == 0 ||
        index->lookupIndex < 0 || index->lookupIndex >= index->indexCount ||
        index->indexes[index->lookupIndex].keyFields == nullptr) {
      return invalid(errorText, "lookup reading needs the index chosen for the first file");
    }
    const int key = index->indexes[index->lookupIndex].keyFields[0];
    const PreQEDataFileInfo* info = request.fileInfos[0];
    if (key < 0 || key >= info->fieldCount || info->fields == nullptr) {
      return invalid(errorText, "the lookup index names no field of the first file");
    }
    const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info->fields, key, false);
    query->keyType = field->fieldType;
    query->keySize = field->alternateSize != 0 ? field->alternateSize : field->size;
    input.lookupField = key;
    input.ranges = nullptr;
    input.rangeCount = 0;
    input.selection = nullptr;
  }

  legacy_sql::SqliteDialect dialect(sqlite3_libversion_number());
  legacy_sql::BuildFailure failure;
  std::optional<legacy_sql::BuiltQuery> built = legacy_sql::buildQuery(input, dialect, &failure);
  if (!built) return report(errorText, failure.code, failure.message);

  // The column plan.
  query->fileColumns.resize(files.size());
  for (std::size_t k = 0; k < built->columns.size(); ++k) {
    const legacy_sql::OutputColumn& out = built->columns[k];
    QueryColumn column;
    column.column = static_cast<int>(k);
    if (!out.computed) {
      const PreQEDataFileInfo* info = request.fileInfos[out.file];
      const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info->fields, out.field, false);
      column.type = field->fieldType;
      column.size = field->size != 0 ? field->size : field->alternateSize;
      column.offset = field->recordOffset;
      // One state per selected field, in field order: the driver finds a
      // field's state by counting the selected fields before it.
      column.state = static_cast<int>(query->fileColumns[out.file].size());
      column.name = input.files[out.file].columns[out.field];
      column.capacity = column.type == 11 || column.type == 255 ? column.size + 1 : fixedSize(column.type);
      if (!readable(column.type) || column.offset + column.capacity > info->recordLength) {
        return invalid(errorText, "the field " + column.name + " does not fit the record of file " +
                                      std::to_string(out.file));
      }
      query->fileColumns[out.file].push_back(column);
    } else {
      const PreQEFieldDescriptor* d = out.descriptor;
      column.type = d->fieldType;
      column.size = d->valueSize != 0 ? d->valueSize : d->alternateSize;
      column.offset = d->computedOffset;
      column.state = out.computedIndex;
      column.name = input.toUtf8(d->fieldName).value_or("a computed field");
      column.capacity = column.type == 11 || column.type == 255 ? column.size : fixedSize(column.type);
      if (!readable(column.type) || column.type == 13 || column.type == 14) {
        return report(errorText, codeNotSupported, "computed fields of type " +
                                                       std::to_string(column.type) + " are not supported");
      }
      query->computedColumns.push_back(column);
    }
  }

  // The command parts, narrow, for the host to see.
  const legacy_sql::CommandParts& parts = built->parts;
  const std::string* utf8Parts[10] = {&parts.opening1,      &parts.opening2,   &parts.firstKeyword,
                                      &parts.firstText,     &parts.secondKeyword, &parts.secondText,
                                      &parts.thirdKeyword,  &parts.thirdText,  &parts.closingKeyword,
                                      &parts.closingText};
  for (int i = 0; i < 10; ++i) {
    std::optional<std::string> narrow = codec_.toNarrow(*utf8Parts[i]);
    if (!narrow) return invalid(errorText, "the command cannot be written in the current code page");
    query->commandParts[i] = std::move(*narrow);
  }
  if (request.commandText != nullptr) {
    auto part = [&](int i) -> char* {
      return query->commandParts[i].empty() ? nullptr : query->commandParts[i].data();
    };
    PreQECommandText& text = *request.commandText;
    text.opening1 = part(0);
    text.opening2 = part(1);
    text.firstKeyword = part(2);
    text.firstText = part(3);
    // Every clause keyword is given, so that an override can add a clause
    // the query itself does not have.
    text.secondKeyword = part(4);
    text.secondText = part(5);
    text.thirdKeyword = part(6);
    text.thirdText = part(7);
    text.wholeStatement = 0;
    text.closingKeyword = part(8);
    text.closingText = part(9);
  }

  query->connection = connection;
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
    workCounters().statementsPrepared.fetch_add(1, std::memory_order_relaxed);
    if (result != SQLITE_OK) {
      return report(errorText,
                    result == SQLITE_AUTH ? codeFailed : legacyCodeForSqlite(result, sqlite3_system_errno(db)),
                    readOnly.message() + ": " + built->sql);
    }
    while (tail != nullptr && *tail != '\0' && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
    if (tail != nullptr && *tail != '\0') {
      return invalid(errorText, "the query holds more than one statement: " + built->sql);
    }
    if (sqlite3_bind_parameter_count(query->statement) != static_cast<int>(query->binds.size())) {
      return invalid(errorText, "a clause override or expression holds parameter markers: " + built->sql);
    }
    for (std::size_t i = 0; i < query->binds.size(); ++i) {
      const legacy_sql::BoundValue& v = query->binds[i];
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
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < files.size(); ++i) {
    files[i]->query = query;
    files[i]->queryFile = static_cast<int>(i);
  }
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::cancel(OLD_DB::ConnectionHandle connection, char16_t* errorText) {
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  // Made to be called from another thread while a statement runs.
  sqlite3_interrupt(open->database->handle());
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::endReading(OLD_DB::DataFileHandle dataFile, char16_t* errorText) {
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, "not a data file of this driver: " + std::to_string(dataFile));
  std::shared_ptr<Query> ending;
  std::lock_guard<std::mutex> lock(mutex_);
  ending = std::move(file->query);
  file->queryFile = -1;
  return codeSuccess;
}

}  // namespace vldb::sqlite
