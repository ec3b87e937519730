// The records this driver hands to its caller: those every legacy driver
// hands out (legacy_driver/handed_out.h), and the extended parameter record
// of a stored procedure, this driver's own. Texts are narrow, in the
// caller's code page.

#ifndef VLDB_P2SPG_PG_RECORDS_H_
#define VLDB_P2SPG_PG_RECORDS_H_

#include <olddb/records.h>

#include <cstdint>
#include <string>
#include <vector>

#include "handed_out.h"
#include "pg_session.h"

namespace vldb::pg {

using legacy_driver::DataFileInfoRecord;
using legacy_driver::FieldDescription;
using legacy_driver::FunctionInfoRecord;
using legacy_driver::HandedOut;
using legacy_driver::HandedOutString;
using legacy_driver::IndexInfoRecord;
using legacy_driver::LinkDescription;
using legacy_driver::LinkPathRecord;
using legacy_driver::notNullField;
using legacy_driver::primaryKeyField;
using legacy_driver::ServerFunction;
using legacy_driver::TableInfoRecord;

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
