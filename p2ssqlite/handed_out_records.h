// The records this driver hands to its caller, each with the storage it
// points into.
//
// A caller receives a pointer to the legacy record and gives exactly that
// pointer back through the matching free entry point. Each record therefore
// lives inside an owner object that also holds every string and array the
// record points to; the driver keeps the owners in a registry keyed by the
// record's address, so giving a record back frees all of it at once, a
// pointer that is not one of ours is recognised and refused, and whatever a
// caller never gives back is still freed when the driver terminates.

#ifndef VLDB_P2SSQLITE_HANDED_OUT_RECORDS_H_
#define VLDB_P2SSQLITE_HANDED_OUT_RECORDS_H_

#include <olddb/records.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database.h"

namespace vldb::sqlite {

class HandedOut {
 public:
  virtual ~HandedOut() = default;
  // The address the caller receives and gives back.
  virtual const void* address() const = 0;
};

// One narrow string (a listed name or description). `list` is shared by the
// strings of one table list, which keep it while any of them is handed out.
class HandedOutString : public HandedOut {
 public:
  HandedOutString(std::string text, std::shared_ptr<const void> list)
      : text_(std::move(text)), list_(std::move(list)) {}
  char* text() { return text_.data(); }
  const void* address() const override { return text_.data(); }

 private:
  std::string text_;
  std::shared_ptr<const void> list_;
};

// A text of the catalog handed out as the catalog keeps it (it needs no
// conversion), with the hold of the lists that handed it out on the
// catalog. Lists made from one catalog hand out the same address: the text
// counts its hand-outs until each has come back.
struct HandedOutCatalogText {
  std::shared_ptr<const void> list;
  int handOuts = 0;
};

// Everything a PreQETableInfo points to. Texts are narrow, in the caller's
// code page.
class TableInfoRecord : public HandedOut {
 public:
  TableInfoRecord(std::string name, std::string description, std::string qualifiedName,
                  int16_t tableType, std::vector<std::string> qualifiers);
  // Over the texts of `object` as they are (they need no conversion), which
  // `object` keeps while the record is handed out.
  TableInfoRecord(std::shared_ptr<const CatalogObject> object, int16_t tableType);
  PreQETableInfo* record() { return &record_; }
  const void* address() const override { return &record_; }

 private:
  PreQETableInfo record_{};
  std::string name_, description_, qualifiedName_;
  std::vector<std::string> qualifiers_;
  std::vector<char*> qualifierPointers_;
  std::shared_ptr<const CatalogObject> object_;
  char* schema_[1] = {nullptr};
};

// One field as the data-file information describes it.
struct FieldDescription {
  std::string name;          // narrow
  std::string utf8Name;      // as SQLite knows it
  std::string declaredType;  // narrow: the third text
  FieldType type;
  int16_t flags = 0;         // the fieldValue bits below
};

// Bits of PreQEFieldInfo::fieldValue, this driver's own meaning.
enum FieldValueFlags : int16_t {
  primaryKeyField = 0x01,    // the column belongs to the primary key
  notNullField = 0x02,       // declared NOT NULL
  widenedField = 0x04,       // the stored values overruled the declared type
};

// Bytes a memo's reference takes in a record buffer (reading.cc).
constexpr uint16_t kMemoReferenceSize = 4;

// A PreQEDataFileInfo with full (36-byte) field records.
class DataFileInfoRecord : public HandedOut {
 public:
  DataFileInfoRecord(std::string name, int16_t tableType,
                     std::vector<FieldDescription> fields);
  PreQEDataFileInfo* record() { return &record_; }
  const void* address() const override { return &record_; }
  const std::vector<FieldDescription>& fields() const { return fields_; }

 private:
  PreQEDataFileInfo record_{};
  std::string name_;
  std::vector<FieldDescription> fields_;
  std::vector<PreQEFieldInfo> records_;
};

// A PreQEIndexInfo: one entry per index, each naming its first key field.
class IndexInfoRecord : public HandedOut {
 public:
  explicit IndexInfoRecord(const std::vector<CatalogIndex>& indexes);
  PreQEIndexInfo* record() { return &record_; }
  const void* address() const override { return &record_; }

 private:
  PreQEIndexInfo record_{};
  std::vector<PreQEIndexEntry> entries_;
  std::vector<int16_t> keyFields_;
};

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_HANDED_OUT_RECORDS_H_
