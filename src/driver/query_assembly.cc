// Field descriptors and the expression list of the Ver70 entry points (see
// query_assembly.h).

#include "driver/query_assembly.h"

#include <olddb/catalog.h>

#include <cstring>
#include <new>
#include <string>

#include "support/code_pages.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kConvertSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";

// The legacy type and size of a value the server aggregates with `code`.
void applyAggregate(std::int32_t code, std::int16_t& type, std::uint16_t& size) {
  // Rewrites the caller's type and size in place. Codes that share a case label get the same
  // result type.
  switch (code) {
    // A currency field keeps its type and size; for example, a 2-byte integer becomes an 8-byte
    // number.
    case 1: case 2: case 7: case 8:
      if (type != OLD_DB::currencyField) {
        type = OLD_DB::numberField;
        size = 8;
      }
      return;
    case 3: case 4:
      // The range test relies on the integer types being consecutive in the catalog's numbering,
      // from int8sField to int32uField. Types outside it pass through unchanged.
      if (type >= OLD_DB::int8sField && type <= OLD_DB::int32uField) {
        type = OLD_DB::numberField;
        size = 8;
      }
      return;
    case 5: case 6:
      // Only int32uField survives as it is; every other type, strings included, becomes a signed
      // 32-bit integer.
      if (type != OLD_DB::int32uField) type = OLD_DB::int32sField;
      size = 4;
      return;
    case 9: case 10:
      type = OLD_DB::numberField;
      size = 8;
      return;
    default:
      VLDB_RECORD_ASSERTION(kConvertSource, "FALSE");
  }
}

// The table alias a descriptor, sort or group entry names: none for an
// expression or a field without table.
const char16_t* fieldAlias(const FieldInfo& field) {
  if (field.fieldKind == FieldKind_Expression || field.table == nullptr) return nullptr;
  return field.table->alias;
}

}  // namespace

// Returns a narrow copy owned by this object. Each copy has its own heap block, so earlier
// pointers stay valid as more texts are added, until the texts are cleared. Null stays null.
char* OwnedTexts::add(const char16_t* text, std::uint32_t codePage) {
  if (text == nullptr) return nullptr;
  std::optional<std::string> narrow = narrowFromWide(text, codePage);
  // Text that cannot be converted becomes an empty string, so the result is still distinct from
  // the null of an absent text.
  const std::string& bytes = narrow ? *narrow : std::string();
  std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
  std::memcpy(copy.get(), bytes.c_str(), bytes.size() + 1);
  texts_.reserve(texts_.size() + 1);  // no allocation left between making and keeping
  texts_.push_back(std::move(copy));
  return texts_.back().get();
}

// An aggregated table field counts as computed too, although its descriptor's isExpression stays 0
// and ExpressionList skips it.
bool isComputedField(const FieldInfo& field) {
  return field.fieldKind == FieldKind_Expression || field.aggregateCode != 0;
}

// ---- Field descriptors ----

void FieldDescriptorList::clear() {
  pointers_.clear();
  records_.clear();
  texts_.clear();
}

DbError FieldDescriptorList::build(FieldInfo* const* fields, std::uint32_t n,
                                   std::uint32_t codePage) {
  // Pointers obtained from an earlier build become invalid here, even when this call then fails.
  clear();
  if (n == 0) return DbError_Success;
  if (fields == nullptr) return DbError_InvalidArgument;
  for (std::uint32_t i = 0; i < n; ++i)
    if (fields[i] == nullptr) return DbError_InvalidArgument;
  try {
    // All records are created before any address is taken: growing the vector later would move
    // them and leave pointers_ dangling.
    records_.assign(n, PreQEFieldDescriptor{});
    pointers_.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const FieldInfo& field = *fields[i];
      PreQEFieldDescriptor& descriptor = records_[i];
      descriptor.size = sizeof(PreQEFieldDescriptor);
      descriptor.isExpression = field.fieldKind == FieldKind_Expression ? 1 : 0;
      descriptor.fieldName = texts_.add(field.fieldName, codePage);
      descriptor.alias = texts_.add(fieldAlias(field), codePage);
      descriptor.fieldType = static_cast<std::int16_t>(field.valueType);
      // A string's size is halved and one is added, so 42 becomes 22; other types pass their size
      // on.
      descriptor.valueSize = static_cast<std::uint16_t>(
          field.valueType == OLD_DB::stringField ? field.valueSize / 2 + 1 : field.valueSize);
      descriptor.fieldValue = static_cast<std::int16_t>(field.legacyFieldValue);
      descriptor.aggregateCode = static_cast<std::int16_t>(field.aggregateCode);
      // Positions count from 1.
      descriptor.position = static_cast<std::int16_t>(i + 1);
      // Must follow the assignments above, because it overwrites them: a string of size 42 with
      // code 5 ends as int32sField with size 4.
      if (field.aggregateCode != 0)
        applyAggregate(field.aggregateCode, descriptor.fieldType, descriptor.valueSize);
      pointers_.push_back(&descriptor);
    }
  } catch (const std::bad_alloc&) {
    // Drops the partly filled list, so a failed build leaves it empty.
    clear();
    return DbError_OutOfMemory;
  }
  return DbError_Success;
}

// ---- The expression list ----

void ExpressionList::clear() {
  pointers_.clear();
  records_.clear();
  texts_.clear();
}

DbError ExpressionList::build(FieldInfo* const* fields, std::uint32_t n,
                              std::uint32_t codePage) {
  clear();
  if (n == 0) return DbError_Success;
  if (fields == nullptr) return DbError_InvalidArgument;
  // Counting first lets records_ get its final size at once, which keeps the addresses stored in
  // pointers_ stable.
  std::uint32_t expressions = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (fields[i] == nullptr) return DbError_InvalidArgument;
    if (fields[i]->fieldKind == FieldKind_Expression) ++expressions;
  }
  if (expressions == 0) return DbError_Success;
  try {
    records_.assign(expressions, PreQEExpression{});
    pointers_.reserve(expressions);
    for (std::uint32_t i = 0; i < n; ++i) {
      const FieldInfo& field = *fields[i];
      if (field.fieldKind != FieldKind_Expression) continue;
      // The number of pointers stored so far is the next free record: if fields 0 and 3 are
      // expressions, they fill records 0 and 1.
      PreQEExpression& expression = records_[pointers_.size()];
      expression.size = sizeof(PreQEExpression);
      expression.fieldName = texts_.add(field.fieldName, codePage);
      expression.expressionText = texts_.add(field.expressionText, codePage);
      pointers_.push_back(&expression);
    }
  } catch (const std::bad_alloc&) {
    clear();
    return DbError_OutOfMemory;
  }
  return DbError_Success;
}

}  // namespace vldb
