// The records a legacy driver hands to its caller, each with the storage it
// points into.
//
// A caller receives a pointer to the legacy record and gives exactly that
// pointer back through the matching free entry point. Each record therefore
// lives inside an owner object that also holds every string and array the
// record points to; the driver keeps the owners in a registry keyed by the
// record's address (registry.h), so giving a record back frees all of it at
// once, a pointer that is not one of ours is recognised and refused, and
// whatever a caller never gives back is still freed when the driver
// terminates. Texts are narrow, in the caller's code page.

#ifndef VLDB_LEGACY_DRIVER_HANDED_OUT_H_
#define VLDB_LEGACY_DRIVER_HANDED_OUT_H_

#include <olddb/records.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vldb::legacy_driver {

class HandedOut {
 public:
  virtual ~HandedOut() = default;
  // The address the caller receives and gives back.
  virtual const void* address() const = 0;
};

// One narrow string (a listed name or description, a memo). `list`, when
// given, is shared by the strings of one table list, which keep it while any
// of them is handed out.
class HandedOutString : public HandedOut {
 public:
  explicit HandedOutString(std::string text, std::shared_ptr<const void> list = nullptr)
      : text_(std::move(text)), list_(std::move(list)) {}
  char* text() { return text_.data(); }
  const void* address() const override { return text_.data(); }

 private:
  std::string text_;
  std::shared_ptr<const void> list_;
};

// Everything a PreQETableInfo points to. An empty description is none.
class TableInfoRecord : public HandedOut {
 public:
  TableInfoRecord(std::string name, std::string description, std::string qualifiedName,
                  int16_t tableType, std::vector<std::string> qualifiers);
  // Over texts that need no conversion, which `hold` keeps while the record
  // is handed out; `schema` is the one qualifier.
  TableInfoRecord(std::shared_ptr<const void> hold, const std::string& name,
                  const std::string& description, const std::string& qualifiedName,
                  const std::string& schema, int16_t tableType);
  PreQETableInfo* record() { return &record_; }
  const void* address() const override { return &record_; }

 private:
  PreQETableInfo record_{};
  std::string name_, description_, qualifiedName_;
  std::vector<std::string> qualifiers_;
  std::vector<char*> qualifierPointers_;
  std::shared_ptr<const void> hold_;
  char* schema_[1] = {nullptr};
};

// One field as the data-file information describes it.
struct FieldDescription {
  std::string name;          // narrow
  std::string utf8Name;      // as the database knows it (where the driver keeps it)
  std::string declaredType;  // narrow: the third text
  int16_t fieldType = 0;     // the legacy field type
  uint16_t size = 0;         // the size of the value in the legacy layout
  int16_t flags = 0;         // the fieldValue bits below, and the driver's own
};

// Bits of PreQEFieldInfo::fieldValue the drivers share; a driver may add
// its own above them.
enum FieldValueFlags : int16_t {
  primaryKeyField = 0x01,  // the column belongs to the primary key
  notNullField = 0x02,     // declared NOT NULL
};

// Bytes a memo's reference takes in a record buffer.
constexpr uint16_t kMemoReferenceSize = 4;

// A PreQEDataFileInfo with full (36-byte) field records.
class DataFileInfoRecord : public HandedOut {
 public:
  DataFileInfoRecord(std::string name, int16_t tableType, std::vector<FieldDescription> fields);
  PreQEDataFileInfo* record() { return &record_; }
  const void* address() const override { return &record_; }
  const std::vector<FieldDescription>& fields() const { return fields_; }

 private:
  PreQEDataFileInfo record_{};
  std::string name_;
  std::vector<FieldDescription> fields_;
  std::vector<PreQEFieldInfo> records_;
};

// A PreQEIndexInfo: one entry per index, each naming its first key field
// (`Index::firstField`, a position among the fields).
class IndexInfoRecord : public HandedOut {
 public:
  template <class Index>
  explicit IndexInfoRecord(const std::vector<Index>& indexes) {
    for (const Index& index : indexes) keyFields_.push_back(static_cast<int16_t>(index.firstField));
    point();
  }
  PreQEIndexInfo* record() { return &record_; }
  const void* address() const override { return &record_; }

 private:
  void point();
  PreQEIndexInfo record_{};
  std::vector<PreQEIndexEntry> entries_;
  std::vector<int16_t> keyFields_;
};

// One link between two tables: a foreign key, from the table that declares
// it to the table it references, with the pairs of columns in key order.
struct LinkDescription {
  std::string firstTable;   // the table that declares the key
  std::string secondTable;  // the table it references
  std::vector<std::string> firstFields, secondFields;
};

// A PreQELinkPathInfo over its links, their names narrow.
class LinkPathRecord : public HandedOut {
 public:
  explicit LinkPathRecord(std::vector<LinkDescription> narrowLinks);
  PreQELinkPathInfo* record() { return &record_; }
  const void* address() const override { return &record_; }

 private:
  PreQELinkPathInfo record_{};
  std::vector<LinkDescription> links_;
  std::vector<PreQETableLink> records_;
  std::vector<std::vector<char*>> firstFields_, secondFields_;
};

// One function form of the function information.
struct ServerFunction {
  int group = 0;  // 0 conversion, 1 numeric, 2 system, 3 string, 4 date and time, 5 aggregate
  std::string name;  // narrow
  int16_t resultType = 11;
  std::vector<int16_t> argumentTypes;
};

// A PreQEFunctionInfo over its own storage: a group without functions is
// absent (a null array), and no function has details.
class FunctionInfoRecord : public HandedOut {
 public:
  explicit FunctionInfoRecord(std::vector<ServerFunction> functions);
  PreQEFunctionInfo* record() { return &record_; }
  const void* address() const override { return &record_; }

 private:
  PreQEFunctionInfo record_{};
  std::vector<ServerFunction> functions_;
  std::vector<PreQEServerFunction> records_;
  std::vector<std::vector<PreQEFunctionArgument>> arguments_;
  std::vector<std::vector<PreQEFunctionArgument*>> argumentPointers_;
  std::vector<PreQEServerFunction*> groups_[6];
};

}  // namespace vldb::legacy_driver

#endif  // VLDB_LEGACY_DRIVER_HANDED_OUT_H_
