// The legacy records a build-and-execute call carries besides the files and
// the ranges: for the entry points that take them, one field descriptor per
// required field and the list of the expression fields (layouts in
// <olddb/query.h>).
//
// Texts are narrow strings in the code page of the call, owned by the lists
// here; the descriptors live as long as the rowset, the expression list
// only for the call. Both hand the legacy driver a contiguous array of
// record pointers (data()), null when empty.
//
// Assertions are recorded with the source "dbcomponents\dbdll\vldb2preQE\convert".

#ifndef VLDB_DRIVER_QUERY_ASSEMBLY_H_
#define VLDB_DRIVER_QUERY_ASSEMBLY_H_

#include <olddb/query.h>
#include <vldb/records.h>
#include <vldb/vldb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vldb {

// Narrow texts owned by a list; each keeps its address for the list's life.
class OwnedTexts {
 public:
  // A copy of `text` in `codePage` (null stays null; text without a form in
  // the code page becomes empty). Throws std::bad_alloc.
  char* add(const char16_t* text, std::uint32_t codePage);
  void clear() { texts_.clear(); }

 private:
  std::vector<std::unique_ptr<char[]>> texts_;
};

// The field descriptors of a rowset, one per required field in the order of
// the request copy.
class FieldDescriptorList {
 public:
  // Replaces the list with descriptors of the `n` fields `fields`: 0; 10
  // (memory: the list is then empty); 12 (`fields` or an entry is null).
  // An aggregate code the legacy driver does not know is recorded as an
  // assertion and leaves the field's type and size.
  DbError build(FieldInfo* const* fields, std::uint32_t n, std::uint32_t codePage);

  PreQEFieldDescriptor** data() { return pointers_.empty() ? nullptr : pointers_.data(); }
  PreQEFieldDescriptor* operator[](std::size_t k) const { return pointers_[k]; }
  std::size_t size() const { return pointers_.size(); }
  bool empty() const { return pointers_.empty(); }
  void clear();

 private:
  std::vector<PreQEFieldDescriptor> records_;
  std::vector<PreQEFieldDescriptor*> pointers_;
  OwnedTexts texts_;
};

// The expression list of a call: one entry per expression field (fieldKind
// 2) in required-field order.
class ExpressionList {
 public:
  // 0 (an empty list when there is no expression field); 10; 12 (`fields`
  // or an entry is null while n is not 0).
  DbError build(FieldInfo* const* fields, std::uint32_t n, std::uint32_t codePage);

  PreQEExpression** data() { return pointers_.empty() ? nullptr : pointers_.data(); }
  std::int32_t count() const { return static_cast<std::int32_t>(pointers_.size()); }
  void clear();

 private:
  std::vector<PreQEExpression> records_;
  std::vector<PreQEExpression*> pointers_;
  OwnedTexts texts_;
};

// Whether a required field is computed by the server: an expression
// (fieldKind 2) or a field with an aggregate code.
bool isComputedField(const FieldInfo& field);

}  // namespace vldb

#endif  // VLDB_DRIVER_QUERY_ASSEMBLY_H_
