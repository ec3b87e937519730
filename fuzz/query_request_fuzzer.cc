// A host's query request made of arbitrary bytes: tables with aliases that
// may repeat or be missing, fields of those tables, values of every kind
// nested at random, selection trees of any kind and shape (null children,
// loops, trees deeper than the driver walks), arrays that are null while
// their count is not, and an allocation that may fail anywhere. The request
// is copied, its selection re-pointed and converted with and without an
// expression tree, the host's own tree converted too, and everything given
// back: every answer must be one of the result codes, and nothing may leak.
//
// Values are never blobs or interface values: those hold a global-memory
// handle or an object the copy takes a reference on, which arbitrary bytes
// cannot stand for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <tuple>
#include <vector>

#include "fuzz_input.h"
#include "driver/selection_conversion.h"
#include "model/query_request.h"
#include "query_host.h"
#include "support/host_memory.h"

namespace vldb {
namespace {

constexpr std::uint32_t kTypes[] = {0, 2, 4, 6, 7, 8, 9, 10, 11, 13, 15, 16, 17, 100, 19, 255};
constexpr const char16_t* kAliases[] = {u"A", u"B", u"", nullptr};

class Builder {
 public:
  explicit Builder(Input& in) : in_(in) {
    for (TableInfo*& table : tables_) {
      const std::uint8_t b = in_.next();
      table = b % 5 == 4 ? nullptr : host.table(kAliases[b % 4]);
    }
    for (FieldInfo*& field : fields_) {
      const std::uint8_t b = in_.next();
      field = host.field(b % 5 < 3 ? tables_[b % 3] : nullptr, u"f", kTypes[in_.next() % 16],
                         in_.next(), b & 0x80 ? FieldKind_Expression : FieldKind_Database);
    }
  }

  FieldInfo* field() {
    const std::uint8_t b = in_.next();
    return b % 8 == 7 ? nullptr : fields_[b % 4];
  }
  TableInfo* table() { return tables_[in_.next() % 3]; }

  DbValue* value(int depth) {
    const std::uint8_t b = in_.next();
    if (b % 11 == 10 || depth > 10) return nullptr;
    const std::uint32_t type = kTypes[in_.next() % 16];
    switch (b % 7) {
      case 0: return host.none();
      case 1:
      case 2: return type == stringValue || type == memoValue
                         ? host.value(kindSingle, type, host.text(u"Sm"))
                         : host.single(type, DbDecimal{14, 0, 0, in_.next(), in_.next()});
      case 3: return host.range(value(depth + 1), in_.next() & 1, value(depth + 1), in_.next() & 1);
      case 4: {
        DbValue* list = host.list({value(depth + 1), value(depth + 1)});
        if (in_.next() % 9 == 0) static_cast<DbValueList*>(list->data)->values = nullptr;
        return list;
      }
      case 5: return host.fieldReference(field());
      default: return host.value(b, type, nullptr);  // any kind, without data
    }
  }

  SelectionNode* node(int depth) {
    const std::uint8_t b = in_.next();
    if (b % 13 == 12) return nullptr;
    // Now and then a long chain, deeper than the walks go.
    if (b == 0xFF) {
      SelectionNode* chain = node(depth + 1);
      for (std::uint32_t i = 0; i < kMaxSelectionDepth; ++i) chain = host.allOf({chain});
      return chain;
    }
    const std::int32_t kind = b % 8 == 7 ? static_cast<std::int32_t>(in_.next()) - 128 : b % 8;
    if (kind == SelectionNode_Term)
      return host.term(field(), static_cast<std::int32_t>(in_.next() % 14), value(0));
    std::vector<SelectionNode*> children;
    const int count = depth > 12 || in_.empty() ? 0 : in_.next() % 4;
    for (int i = 0; i < count; ++i) children.push_back(node(depth + 1));
    SelectionNode* made = host.node(kind, children);
    const std::uint8_t shape = in_.next();
    if (shape == 1 && made->nChildren != 0) made->children[0] = made;  // a loop
    if (shape == 2) made->children = nullptr;
    return made;
  }

  template <class T>
  T** array(std::uint32_t* count, T* (Builder::*make)()) {
    *count = in_.next() % 4;
    std::vector<T*>& entries = std::get<std::deque<std::vector<T*>>>(arrays_).emplace_back();
    for (std::uint32_t i = 0; i < *count; ++i) entries.push_back((this->*make)());
    return in_.next() % 10 == 0 || entries.empty() ? nullptr : entries.data();
  }

  TableInfo* tableEntry() { return table(); }
  FieldInfo* fieldEntry() { return field(); }
  SortField* sortEntry() {
    SortField& s = sorts_.emplace_back(SortField{sizeof(SortField), field(), in_.next(), 0});
    return in_.next() % 7 == 0 ? nullptr : &s;
  }
  GroupField* groupEntry() { return &groups_.emplace_back(GroupField{sizeof(GroupField), field()}); }
  FieldPair* pairEntry() {
    return &pairs_.emplace_back(FieldPair{sizeof(FieldPair), field(), field(), 1, -1, 0, 0, {}});
  }
  ParameterInfo* parameterEntry() {
    ParameterInfo& p = parameters_.emplace_back();
    p.size = sizeof(ParameterInfo);
    p.defaultValue = value(0);
    return &p;
  }
  DbValue* valueEntry() { return value(0); }

  QueryRequest request() {
    QueryRequest r{};
    const std::uint8_t size = in_.next();
    r.size = size % 3 == 0 ? 0 : size % 3 == 1 ? 64 : sizeof(QueryRequest);
    r.tables = array(&r.nTables, &Builder::tableEntry);
    r.requiredFields = array(&r.nRequiredFields, &Builder::fieldEntry);
    r.sortFields = array(&r.nSortFields, &Builder::sortEntry);
    r.groupFields = array(&r.nGroupFields, &Builder::groupEntry);
    r.fieldPairs = array(&r.nFieldPairs, &Builder::pairEntry);
    std::uint32_t nValues = 0;
    r.parameters = array(&r.nParameters, &Builder::parameterEntry);
    r.parameterValues = array(&nValues, &Builder::valueEntry);
    if (nValues < r.nParameters) r.parameterValues = nullptr;
    r.readOption = in_.next();
    r.recordSelection = node(0);
    r.secondSelection = in_.next() & 1 ? node(0) : nullptr;
    return r;
  }

  QueryHost host;

 private:
  Input& in_;
  TableInfo* tables_[3];
  FieldInfo* fields_[4];
  std::deque<SortField> sorts_;
  std::deque<GroupField> groups_;
  std::deque<FieldPair> pairs_;
  std::deque<ParameterInfo> parameters_;
  std::tuple<std::deque<std::vector<TableInfo*>>, std::deque<std::vector<FieldInfo*>>,
             std::deque<std::vector<SortField*>>, std::deque<std::vector<GroupField*>>,
             std::deque<std::vector<FieldPair*>>, std::deque<std::vector<ParameterInfo*>>,
             std::deque<std::vector<DbValue*>>>
      arrays_;
};

bool isResult(DbError result) { return result == 0 || (result >= 10 && result <= 13); }

void convert(const SelectionNode* root, std::uint16_t cap, bool withExpression) {
  PreQERangeInfo** ranges = nullptr;
  std::uint32_t count = 0;
  PreQESelectionNode* expression = nullptr;
  const DbError result = convertSelection(root, &ranges, &count, cap,
                                          withExpression ? &expression : nullptr, 65001);
  if (!isResult(result) || (result != 0 && (ranges != nullptr || expression != nullptr))) std::abort();
  if ((ranges == nullptr) != (count == 0)) std::abort();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (ranges[i] == nullptr) std::abort();
  }
  freeRangeList(ranges, count);
  freeSelectionExpression(expression);
}

}  // namespace
}  // namespace vldb

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const long live = vldb::hostAllocationCounts().live;
  {
    vldb::Input in(data + 1, size - 1);
    vldb::Builder builder(in);
    const QueryRequest request = builder.request();
    const std::uint16_t cap = data[0] & 1;
    // Some runs fail one allocation, somewhere.
    if (data[0] & 2) vldb::failHostAllocationAfter(data[0] >> 2, true);
    QueryRequest* copy = nullptr;
    const DbError result = vldb::copyQueryRequest(&request, &copy);
    if (!vldb::isResult(result) || (result == 0) != (copy != nullptr)) std::abort();
    if (copy != nullptr) {
      vldb::repointSelectionTree(copy->recordSelection, *copy);
      if (copy->recordSelection != nullptr) {
        vldb::convert(copy->recordSelection, cap, true);
        vldb::convert(copy->recordSelection, cap, false);
      }
    }
    vldb::convert(request.recordSelection, cap, true);
    vldb::failHostAllocationAfter(-1);
    vldb::destroyQueryRequest(copy);
  }
  if (vldb::hostAllocationCounts().live != live) std::abort();  // something leaked
  return 0;
}
