// The records this driver hands to its caller, each with the storage it
// points into.
//
// A caller receives a pointer to the legacy record and gives exactly that
// pointer back through the matching free entry point. Each record lives
// inside an owner object that also holds every string and array it points
// to; the driver keeps the owners in a registry keyed by the record's
// address, so giving a record back frees all of it at once, a pointer that
// is not one of ours is refused, and whatever a caller never gives back is
// freed when the driver terminates. Texts are narrow, in the caller's code
// page.

#ifndef VLDB_P2SPG_PG_RECORDS_H_
#define VLDB_P2SPG_PG_RECORDS_H_

#include <olddb/records.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pg_session.h"

namespace vldb::pg {

class HandedOut {
 public:
  virtual ~HandedOut() = default;
  // The address the caller receives and gives back.
  virtual const void* address() const = 0;
};

// One listed name or description.
class HandedOutString : public HandedOut {
 public:
  explicit HandedOutString(std::string text) : text_(std::move(text)) {}
  char* text() { return text_.data(); }
  const void* address() const override { return text_.data(); }

 private:
  std::string text_;
};

class TableInfoRecord : public HandedOut {
 public:
  // `qualifier`: the schema.
  TableInfoRecord(std::string name, std::string description, std::string qualifiedName,
                  int16_t tableType, std::string qualifier);
  PreQETableInfo* record() { return &record_; }
  const void* address() const override { return &record_; }

 private:
  PreQETableInfo record_{};
  std::string name_, description_, qualifiedName_, qualifier_;
  char* qualifiers_[1] = {nullptr};
};

// One field as the data-file information describes it (narrow texts).
struct FieldDescription {
  std::string name;
  std::string declaredType;  // the third text
  FieldType type;
  int16_t flags = 0;         // the fieldValue bits below
};

// Bits of PreQEFieldInfo::fieldValue, this driver's own meaning.
enum FieldValueFlags : int16_t {
  primaryKeyField = 0x01,  // the column belongs to the primary key
  notNullField = 0x02,     // declared NOT NULL
};

// A PreQEDataFileInfo with full field records.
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

// A PreQEIndexInfo: one entry per index, each naming its first key field.
class IndexInfoRecord : public HandedOut {
 public:
  explicit IndexInfoRecord(const std::vector<Index>& indexes);
  PreQEIndexInfo* record() { return &record_; }
  const void* address() const override { return &record_; }

 private:
  PreQEIndexInfo record_{};
  std::vector<PreQEIndexEntry> entries_;
  std::vector<int16_t> keyFields_;
};

// A PreQELinkPathInfo: one link per foreign key (narrow texts), the
// referencing table first.
class LinkPathRecord : public HandedOut {
 public:
  explicit LinkPathRecord(std::vector<ForeignKey> keys);
  PreQELinkPathInfo* record() { return &record_; }
  const void* address() const override { return &record_; }

 private:
  PreQELinkPathInfo record_{};
  std::vector<ForeignKey> keys_;
  std::vector<std::vector<char*>> firstFields_, secondFields_;
  std::vector<PreQETableLink> links_;
};

// One input parameter as the extended parameter record describes it.
struct ParameterDescription {
  std::string name;        // narrow
  std::string secondText;  // narrow: the declared type
  int16_t sqlType = 12;    // the ODBC SQL type values are converted to
  int32_t precision = 0;
  int16_t scale = 0;
  int16_t direction = 1;   // attributes[0]: 1 in, 2 in and out, 3 variadic
  bool hasDefault = false; // attributes[8]: may be left without a value
};

// A PreQEExtParamInfo. The caller adds value entries to the parameters and
// removes them again; they are never this record's.
class ExtParamRecord : public HandedOut {
 public:
  // `procedure`: the object identifier of the procedure described.
  ExtParamRecord(std::uint32_t procedure, std::vector<ParameterDescription> parameters);
  PreQEExtParamInfo* record() { return &record_; }
  std::uint32_t procedure() const { return procedure_; }
  const void* address() const override { return &record_; }
  const std::vector<ParameterDescription>& descriptions() const { return descriptions_; }

 private:
  PreQEExtParamInfo record_{};
  std::uint32_t procedure_;
  std::vector<ParameterDescription> descriptions_;
  std::vector<PreQEExtParam> params_;
  std::vector<PreQEExtParam*> pointers_;
};

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_RECORDS_H_
