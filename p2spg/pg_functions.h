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

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_FUNCTIONS_H_
