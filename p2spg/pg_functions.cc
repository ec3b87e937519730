// The offered server functions.

#include "pg_functions.h"

#include "pg_types.h"

namespace vldb::pg {

// Built on the first call and shared afterwards: every caller gets a reference to the same
// constant list, so nothing may be freed or changed through it. The entries stand in ascending
// group order, 0 to 5, which is also the listing order. Types are spelled out in full, as a
// regprocedure text prints them: "double precision" rather than "float8", and "any" in quotes
// because it is a reserved word. One name may stand in two groups with different arguments, as
// to_timestamp does in 0 and 4.
const std::vector<FunctionForm>& offeredFunctionForms() {
  static const std::vector<FunctionForm> forms = {
      // conversion
      {0, "pg_catalog.to_char(numeric,text)"},
      {0, "pg_catalog.to_char(timestamp without time zone,text)"},
      {0, "pg_catalog.to_number(text,text)"},
      {0, "pg_catalog.to_date(text,text)"},
      {0, "pg_catalog.to_timestamp(text,text)"},
      {0, "pg_catalog.to_hex(bigint)"},
      // numeric
      {1, "pg_catalog.abs(numeric)"},
      {1, "pg_catalog.round(numeric)"},
      {1, "pg_catalog.round(numeric,integer)"},
      {1, "pg_catalog.trunc(numeric,integer)"},
      {1, "pg_catalog.ceil(numeric)"},
      {1, "pg_catalog.floor(numeric)"},
      {1, "pg_catalog.sign(numeric)"},
      {1, "pg_catalog.mod(numeric,numeric)"},
      {1, "pg_catalog.power(double precision,double precision)"},
      {1, "pg_catalog.sqrt(double precision)"},
      {1, "pg_catalog.exp(double precision)"},
      {1, "pg_catalog.ln(double precision)"},
      {1, "pg_catalog.random()"},
      // system
      {2, "pg_catalog.current_database()"},
      {2, "pg_catalog.current_schema()"},
      {2, "pg_catalog.version()"},
      // string
      {3, "pg_catalog.length(text)"},
      {3, "pg_catalog.lower(text)"},
      {3, "pg_catalog.upper(text)"},
      {3, "pg_catalog.initcap(text)"},
      {3, "pg_catalog.btrim(text)"},
      {3, "pg_catalog.ltrim(text)"},
      {3, "pg_catalog.rtrim(text)"},
      {3, "pg_catalog.replace(text,text,text)"},
      {3, "pg_catalog.substr(text,integer)"},
      {3, "pg_catalog.substr(text,integer,integer)"},
      {3, "pg_catalog.strpos(text,text)"},
      {3, "pg_catalog.left(text,integer)"},
      {3, "pg_catalog.right(text,integer)"},
      {3, "pg_catalog.lpad(text,integer,text)"},
      {3, "pg_catalog.rpad(text,integer,text)"},
      {3, "pg_catalog.repeat(text,integer)"},
      {3, "pg_catalog.reverse(text)"},
      // date and time
      {4, "pg_catalog.now()"},
      {4, "pg_catalog.date_trunc(text,timestamp without time zone)"},
      {4, "pg_catalog.date_part(text,timestamp without time zone)"},
      {4, "pg_catalog.age(timestamp without time zone,timestamp without time zone)"},
      {4, "pg_catalog.make_date(integer,integer,integer)"},
      {4, "pg_catalog.to_timestamp(double precision)"},
      // aggregate
      {5, "pg_catalog.count(\"any\")"},
      {5, "pg_catalog.sum(numeric)"},
      {5, "pg_catalog.avg(numeric)"},
      {5, "pg_catalog.min(numeric)"},
      {5, "pg_catalog.max(numeric)"},
      {5, "pg_catalog.string_agg(text,text)"},
      {5, "pg_catalog.bool_and(boolean)"},
  };
  return forms;
}

// Pseudo-type "any", the argument of count, is caught before the type table is asked, so
// count("any") shows a string argument.
std::int16_t functionValueType(std::uint32_t typeOid) {
  constexpr std::uint32_t anyOid = 2276;
  // 11 is the string field type.
  if (typeOid == anyOid) return 11;
  // A function's signature carries no type modifier, and -1 is PostgreSQL's value for none: a
  // numeric argument comes without a declared precision or scale.
  return static_cast<std::int16_t>(fieldTypeFor(typeOid, -1, false).type);
}

}  // namespace vldb::pg
