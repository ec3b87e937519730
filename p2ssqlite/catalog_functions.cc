// SQLite's core functions by category, checked against SQLite's own list.

#include "catalog_functions.h"

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace vldb::sqlite {
namespace {

// One-letter names keep the table below readable: in each row the result type comes first, then
// the argument types in braces.
constexpr LegacyFieldType N = fieldNumber;
constexpr LegacyFieldType I = fieldInt64;
constexpr LegacyFieldType S = fieldString;  // also: a value of any type
constexpr LegacyFieldType B = fieldBlob;

using G = FunctionGroup;

// One row stands for one number of arguments, so round and substr appear twice. min and max appear
// both as numeric functions of two arguments and as aggregates of one. A row here is only a
// candidate: the math functions and soundex, for instance, depend on how SQLite was built, and
// availableFunctions drops what the library does not list.
const std::vector<CoreFunction>& coreFunctions() {
  // Built once and constant from then on, which keeps the pointers that availableFunctions hands
  // out valid.
  static const std::vector<CoreFunction> functions = {
      {G::conversion, "hex", S, {S}},
      {G::conversion, "quote", S, {S}},
      {G::conversion, "char", S, {I}},
      {G::conversion, "unicode", I, {S}},
      {G::conversion, "typeof", S, {S}},
      {G::conversion, "zeroblob", B, {I}},

      {G::numeric, "abs", N, {N}},
      {G::numeric, "round", N, {N}},
      {G::numeric, "round", N, {N, I}},
      {G::numeric, "sign", I, {N}},
      {G::numeric, "max", N, {N, N}},
      {G::numeric, "min", N, {N, N}},
      {G::numeric, "random", I, {}},
      {G::numeric, "ceil", N, {N}},
      {G::numeric, "ceiling", N, {N}},
      {G::numeric, "floor", N, {N}},
      {G::numeric, "trunc", N, {N}},
      {G::numeric, "mod", N, {N, N}},
      {G::numeric, "pow", N, {N, N}},
      {G::numeric, "power", N, {N, N}},
      {G::numeric, "sqrt", N, {N}},
      {G::numeric, "exp", N, {N}},
      {G::numeric, "ln", N, {N}},
      {G::numeric, "log", N, {N}},
      {G::numeric, "log", N, {N, N}},
      {G::numeric, "log10", N, {N}},
      {G::numeric, "log2", N, {N}},
      {G::numeric, "pi", N, {}},
      {G::numeric, "degrees", N, {N}},
      {G::numeric, "radians", N, {N}},
      {G::numeric, "sin", N, {N}},
      {G::numeric, "cos", N, {N}},
      {G::numeric, "tan", N, {N}},
      {G::numeric, "asin", N, {N}},
      {G::numeric, "acos", N, {N}},
      {G::numeric, "atan", N, {N}},
      {G::numeric, "atan2", N, {N, N}},
      {G::numeric, "sinh", N, {N}},
      {G::numeric, "cosh", N, {N}},
      {G::numeric, "tanh", N, {N}},
      {G::numeric, "asinh", N, {N}},
      {G::numeric, "acosh", N, {N}},
      {G::numeric, "atanh", N, {N}},

      {G::system, "coalesce", S, {S, S}},
      {G::system, "ifnull", S, {S, S}},
      {G::system, "nullif", S, {S, S}},
      {G::system, "iif", S, {I, S, S}},
      {G::system, "likely", S, {S}},
      {G::system, "unlikely", S, {S}},
      {G::system, "likelihood", S, {S, N}},
      {G::system, "randomblob", B, {I}},
      {G::system, "sqlite_version", S, {}},
      {G::system, "sqlite_source_id", S, {}},
      {G::system, "sqlite_compileoption_used", I, {S}},
      {G::system, "sqlite_compileoption_get", S, {I}},
      {G::system, "changes", I, {}},
      {G::system, "total_changes", I, {}},
      {G::system, "last_insert_rowid", I, {}},

      {G::string, "length", I, {S}},
      {G::string, "lower", S, {S}},
      {G::string, "upper", S, {S}},
      {G::string, "trim", S, {S}},
      {G::string, "trim", S, {S, S}},
      {G::string, "ltrim", S, {S}},
      {G::string, "ltrim", S, {S, S}},
      {G::string, "rtrim", S, {S}},
      {G::string, "rtrim", S, {S, S}},
      {G::string, "replace", S, {S, S, S}},
      {G::string, "substr", S, {S, I}},
      {G::string, "substr", S, {S, I, I}},
      {G::string, "substring", S, {S, I}},
      {G::string, "substring", S, {S, I, I}},
      {G::string, "instr", I, {S, S}},
      {G::string, "printf", S, {S}},
      {G::string, "format", S, {S}},
      {G::string, "like", I, {S, S}},
      {G::string, "like", I, {S, S, S}},
      {G::string, "glob", I, {S, S}},
      {G::string, "soundex", S, {S}},

      {G::dateTime, "date", fieldDate, {S}},
      {G::dateTime, "time", fieldTime, {S}},
      {G::dateTime, "datetime", fieldDateTime, {S}},
      {G::dateTime, "julianday", N, {S}},
      {G::dateTime, "unixepoch", I, {S}},
      {G::dateTime, "strftime", S, {S, S}},

      {G::aggregate, "count", I, {S}},
      {G::aggregate, "sum", N, {N}},
      {G::aggregate, "total", N, {N}},
      {G::aggregate, "avg", N, {N}},
      {G::aggregate, "min", N, {N}},
      {G::aggregate, "max", N, {N}},
      {G::aggregate, "group_concat", fieldMemo, {S}},
      {G::aggregate, "group_concat", fieldMemo, {S, S}},
  };
  return functions;
}

}  // namespace

// Keeps the rows of coreFunctions that SQLite lists as built in, in the table's order. The query
// runs until it has succeeded once; later calls copy the stored answer into `functions`, replacing
// what was there. On failure `functions` is left as it was.
bool availableFunctions(Database& database, std::vector<const CoreFunction*>* functions,
                        Failure* failure) {
  // The functions are SQLite's, the same on every connection of the
  // process; the first connection to ask tells.
  static std::mutex mutex;
  // Set only after `available` is complete, so a failed query leaves both untouched and the next
  // call asks again.
  static bool known = false;
  // Holds pointers into the static table, not copies of its rows.
  static std::vector<const CoreFunction*> available;
  // Held through the query and the final copy, so a second caller waits for the first one's answer
  // and cannot see a half-filled list.
  std::lock_guard<std::mutex> lock(mutex);
  if (!known) {
    // (name, number of arguments, aggregate); -1 arguments: any number.
    std::set<std::tuple<std::string, int, bool>> listed;
    sqlite3_stmt* stmt = nullptr;
    // SQLite marks aggregates 'a' and those also usable as window functions 'w'; both count as
    // aggregates here, everything else as scalar.
    int result = sqlite3_prepare_v2(database.handle(),
                                    "SELECT name, narg, type IN ('a', 'w') FROM "
                                    "pragma_function_list WHERE builtin",
                                    -1, &stmt, nullptr);
    // The loop ends alike at the last row and on an error. The step's own result is not kept,
    // because sqlite3_finalize returns the error of a failed step.
    while (result == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      // The set folds together repeated entries that agree in name, argument count and kind.
      listed.emplace(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                     sqlite3_column_int(stmt, 1), sqlite3_column_int(stmt, 2) != 0);
    }
    if (result == SQLITE_OK) result = sqlite3_finalize(stmt);
    else sqlite3_finalize(stmt);
    if (result != SQLITE_OK) {
      *failure = {codeFailed, std::string("SQLite's function list cannot be read: ") +
                                  sqlite3_errmsg(database.handle())};
      return false;
    }
    for (const CoreFunction& function : coreFunctions()) {
      // The kind is part of the key so that the one-argument aggregate max is not confirmed by a
      // scalar max taking any number of arguments.
      const bool aggregate = function.group == FunctionGroup::aggregate;
      const int count = static_cast<int>(function.arguments.size());
      // An exact count or "any number" will do: round with two arguments is found as (round, 2,
      // false), printf as (printf, -1, false).
      if (listed.count({function.name, count, aggregate}) ||
          listed.count({function.name, -1, aggregate})) {
        available.push_back(&function);
      }
    }
    known = true;
  }
  *functions = available;
  return true;
}

// Turns the chosen rows into the legacy driver's records, with names in the codec's narrow
// encoding. A function whose name cannot be converted is left out, so the result may be shorter
// than the input; the order stays.
std::vector<legacy_driver::ServerFunction> serverFunctions(
    const std::vector<const CoreFunction*>& functions, const TextCodec& codec) {
  // The group's number goes into the record unchanged, so a new group placed before aggregate
  // would shift the numbers; this stops the build instead.
  static_assert(static_cast<int>(FunctionGroup::aggregate) == 5, "six groups in record order");
  std::vector<legacy_driver::ServerFunction> out;
  out.reserve(functions.size());
  for (const CoreFunction* core : functions) {
    std::optional<std::string> name = codec.toNarrow(core->name);
    if (!name) continue;
    // Added only once the name is converted, so no record is left without one.
    legacy_driver::ServerFunction& function = out.emplace_back();
    function.group = static_cast<int>(core->group);
    function.name = std::move(*name);
    function.resultType = static_cast<int16_t>(core->result);
    // A function without arguments, such as pi, keeps an empty list.
    for (LegacyFieldType type : core->arguments) {
      function.argumentTypes.push_back(static_cast<int16_t>(type));
    }
  }
  return out;
}

}  // namespace vldb::sqlite
