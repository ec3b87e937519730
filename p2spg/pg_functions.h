// The server functions this driver offers, by the six groups of the
// interface: a fixed list of PostgreSQL's built-in functions, each in the
// forms (argument types) it is offered in, of which only those the server's
// catalog has are listed, with the result and argument types the catalog
// gives, as legacy field types.

#ifndef VLDB_P2SPG_PG_FUNCTIONS_H_
#define VLDB_P2SPG_PG_FUNCTIONS_H_

#include <olddb/records.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pg_records.h"

namespace vldb::pg {

// One function form as the catalog describes it.
struct ServerFunction {
  int group = 0;  // 0 conversion, 1 numeric, 2 system, 3 string, 4 date and time, 5 aggregate
  std::string name;
  std::int16_t resultType = 11;
  std::vector<std::int16_t> argumentTypes;
};

// The forms offered, as regprocedure texts ("pg_catalog.round(numeric,integer)"),
// each with its group, in listing order.
struct FunctionForm {
  int group;
  const char* signature;
};
const std::vector<FunctionForm>& offeredFunctionForms();

// The legacy field type of a function's argument or result of the built-in
// type `typeOid`: the type table's, except that a value of any type is a
// string.
std::int16_t functionValueType(std::uint32_t typeOid);

// A PreQEFunctionInfo over its own storage; given back by its address.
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

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_FUNCTIONS_H_
