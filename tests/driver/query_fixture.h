// A connection over the scripted library with a host's query: tables T
// (alias "a") and U (alias "b") of the model, fields added by the test, the
// query options, and the rowset DbExecuteQuery made, closed when the test
// ends (before the catalog fixture checks that everything was given back).

#ifndef VLDB_TESTS_QUERY_FIXTURE_H_
#define VLDB_TESTS_QUERY_FIXTURE_H_

#include <string>
#include <vector>

#include "driver/catalog_fixture.h"
#include "driver/lookup_reading.h"
#include "driver/rowset.h"
#include "query_host.h"

namespace vldb::testing {

// Members of the legacy records are packed and may sit at any address: a
// test reads one by value, packed(member), never binding a reference to it.
template <class T>
T packed(T member) {
  return member;
}

class QueryTest : public CatalogTest {
 protected:
  QueryTest() {
    // T: id (int32), name (string of 20), an expression slot, price (size
    // at offset 20 only).
    legacy.tables = {
        {"dbo.T", 1, {{"id", 4, 4, 0, std::nullopt, 4, 4}, {"name", 11, 20, 0, std::nullopt, 20, 20},
                      {"", 4, 4}, {"price", 6, 0, 0, std::nullopt, 8, 8}},
         "T own"},
        {"dbo.U", 1, {{"key", 4, 4, 0, std::nullopt, 4, 4}, {"label", 11, 10}}, "U own"},
    };
  }
  ~QueryTest() override { close(); }

  QueryHost host;
  TableInfo* t = host.table(u"a", u"dbo.T");
  TableInfo* u = host.table(u"b", u"dbo.U");

  // A required field of `table`.
  FieldInfo* require(TableInfo* table, const char16_t* name, std::uint32_t type = int32sValue,
                     std::uint32_t size = 4) {
    FieldInfo* field = host.field(table, name, type, size);
    fields.push_back(field);
    return field;
  }
  FieldInfo* requireExpression(const char16_t* name, const char16_t* text,
                               std::uint32_t type = int32sValue, std::uint32_t size = 4) {
    FieldInfo* field = host.field(t, name, type, size, FieldKind_Expression);
    field->expressionText = host.text(text);
    fields.push_back(field);
    return field;
  }

  // DbExecuteQuery over `tables` (T alone unless set) with `fields`.
  DbError execute(std::int32_t kind = 2) {
    close();
    forgetError();
    prepare();
    return executeQuery(*driver, server(), kind, &request, &options, &rowset, &error);
  }
  // The request and options of `tables` and `fields`.
  void prepare() {
    if (tables.empty()) tables = {t};
    request.size = sizeof request;
    request.nTables = static_cast<std::uint32_t>(tables.size());
    request.tables = tables.data();
    request.nRequiredFields = static_cast<std::uint32_t>(fields.size());
    request.requiredFields = fields.empty() ? nullptr : fields.data();
    options.size = sizeof options;
  }
  // DbUpdateFilter on the rowset.
  DbError update(const SelectionNode* selection) {
    forgetError();
    return updateFilter(*driver, rowset, selection, &error);
  }
  // Gives back the error record of the call before.
  void forgetError() {
    freeErrorInfo(error);
    error = nullptr;
  }
  void close() {
    closeRowset(*driver, rowset);
    rowset = nullptr;
  }

  const ScriptedLegacy::ReceivedQuery& received() const { return legacy.queries.back(); }

  std::vector<TableInfo*> tables;
  std::vector<FieldInfo*> fields;
  QueryRequest request{};
  QueryOptions options{};
  RowsetHandle* rowset = nullptr;
};

}  // namespace vldb::testing

#endif  // VLDB_TESTS_QUERY_FIXTURE_H_
