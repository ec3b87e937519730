// The SQL functions SQLite offers a report, by category.
//
// The core functions of SQLite, each with its result type and its
// arguments' types as legacy field types, in the six groups of the legacy
// function information. A function the SQLite in use lacks (the
// mathematical functions are optional, some came with later versions) is
// left out: each entry is offered only when SQLite's own function list has
// it with that number of arguments, or with any number. Functions of
// several forms (round(X) and round(X, Y)) are listed once per form;
// functions of any number of arguments with their shortest useful form.
// Values of any type (the argument of typeof, the result of coalesce) are
// described as strings, the type every value reads as. load_extension is
// never offered: SQL from the host may not load extensions.

#ifndef VLDB_P2SSQLITE_CATALOG_FUNCTIONS_H_
#define VLDB_P2SSQLITE_CATALOG_FUNCTIONS_H_

#include <olddb/records.h>

#include <cstdint>
#include <string>
#include <vector>

#include "database.h"
#include "handed_out.h"
#include "text_codec.h"

namespace vldb::sqlite {

using legacy_driver::TextCodec;

enum class FunctionGroup { conversion, numeric, system, string, dateTime, aggregate };

struct CoreFunction {
  FunctionGroup group;
  const char* name;
  LegacyFieldType result;
  std::vector<LegacyFieldType> arguments;
};

// The core functions the SQLite of `database` has, in the order listed
// within each group. Asked of SQLite once per process.
bool availableFunctions(Database& database, std::vector<const CoreFunction*>* functions,
                        Failure* failure);

// `functions` as the function information lists them (FunctionInfoRecord),
// names narrow in the code page of `codec`; a name without a form there is
// left out.
std::vector<legacy_driver::ServerFunction> serverFunctions(
    const std::vector<const CoreFunction*>& functions, const TextCodec& codec);

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_CATALOG_FUNCTIONS_H_
