/* Legacy catalog records: table lists, table and data-file information,
 * field information, index information, procedure parameters, link paths and
 * server functions.
 *
 * Except for the table-list options and the parameter value entries, which
 * the driver builds, every record here is allocated by the legacy driver and
 * stays its own; the driver reads it and gives it back through the matching
 * SQLFree... entry point. Such records are untrusted input to the driver.
 * Only the members the driver relies on carry names with meaning; the others
 * keep their place as reserved bytes.
 *
 * All records are byte-packed. Records that follow one another in an array
 * (field information, index entries, table links) are stepped through with
 * the strides these structs give, never with literal sizes.
 */
#ifndef OLDDB_CATALOG_H_
#define OLDDB_CATALOG_H_

#include <olddb/types.h>

namespace OLD_DB {

/* Legacy table types of table lists, table and data-file information. */
enum TableType {
  typeZeroTable = 0,         /* a table; the host record marks it with legacyTypeZero */
  plainTable = 1,
  storedProcedureTable = 2,
  viewTable = 3,
  unstatedTable = 100        /* table information only: the record does not say */
};

/* The kind of data file to open (SQLOpenDataFileIfRecognizedVer19). */
enum DataFileKind {
  tableDataFile = 1,
  storedProcedureDataFile = 2
};

/* Legacy field types. They share their numbers with the host's value types,
 * except that 12 is read as a memo and 255 as a string. */
enum FieldType {
  int8sField = 0,
  int8uField = 1,
  int16sField = 2,
  int16uField = 3,
  int32sField = 4,
  int32uField = 5,
  numberField = 6,      /* 64-bit floating point */
  currencyField = 7,
  booleanField = 8,
  dateField = 9,
  timeField = 10,
  stringField = 11,     /* narrow text; the size counts characters */
  persistentMemoField = 12,
  memoField = 13,
  blobField = 14,
  dateTimeField = 15,
  decimalField = 16,
  int64sField = 17,
  int64uField = 18,
  extendedStringField = 255  /* read as a string of 2 * size + 1 UTF-16 units */
};

/* Flags of a parameter value entry that holds a range. */
enum ParamRangeFlags {
  endIncludedFlag = 1,
  startIncludedFlag = 2,
  noUpperBoundFlag = 4,
  noLowerBoundFlag = 8
};

/* Capacity of each selection text of the table-list options, NUL included. */
enum { tableListTextCapacity = 257 };

}  // namespace OLD_DB

#pragma pack(push, 1)

/* ---- Table list ---- */

/* Built by the driver from the host's TableListOptions and passed to the
 * table-list entry points; the values are the host's, passed through. */
struct PreQETableListOptions {
  int16_t selectionValues[6];
  char selectionText1[OLD_DB::tableListTextCapacity];  /* at most 255 bytes of text */
  char selectionText2[OLD_DB::tableListTextCapacity];
  int16_t reserved;                                    /* 0 */
  int16_t hostValue1;                                  /* host offset 28 */
  int16_t hostValue2;                                  /* host offset 32 */
};

/* One table's information (SQLGetTableInfo, SQLGetTableInfoFromFullTableName). */
struct PreQETableInfo {
  int32_t reserved;
  char* tableName;       /* own name, or null */
  char* description;     /* or null */
  char* qualifiedName;   /* name with qualifiers, or null */
  int16_t tableType;     /* OLD_DB::TableType; unstatedTable when not said */
  int32_t nQualifiers;
  char** qualifiers;     /* nQualifiers narrow strings */
};

/* ---- Data files and fields ---- */

struct PreQEFieldInfo;

/* The description of an open data file. The rowset writes the members from
 * recordLength on (and, while a query is built, replaces the name pointer). */
struct PreQEDataFileInfo {
  int16_t tableType;                /* OLD_DB::TableType */
  char* name;                       /* the table's own name, or null */
  int16_t reserved;
  int16_t fieldCount;
  PreQEFieldInfo* fields;           /* fieldCount records, fieldInfoStride apart */
  uint16_t recordLength;            /* bytes of the record buffer */
  int16_t selectedFieldCount;
  uint16_t secondaryBufferLength;
  int16_t linkFieldCount;
};

/* One field of a data file. Interface versions with compact field
 * information (all but 1.8 and 1.52) lack the last member: their records are
 * offsetof(PreQEFieldInfo, thirdText) bytes apart. */
struct PreQEFieldInfo {
  char* name;
  int16_t fieldType;          /* OLD_DB::FieldType */
  uint16_t size;              /* bytes, characters for strings; 0: see alternateSize */
  char* secondText;
  int32_t reserved1;
  uint16_t keyLength;         /* length of a lookup key on this field */
  int16_t reserved2;
  uint16_t alternateSize;     /* the size when `size` is 0 */
  int16_t fieldValue;         /* carried into the host field description */
  int16_t selected;           /* non-zero for the fields a query reads */
  uint16_t recordOffset;      /* of the value in the record buffer */
  int16_t linkField;          /* non-zero for a field a link reads */
  uint16_t secondaryOffset;   /* of the value in the secondary buffer */
  char* thirdText;            /* full records only */
};

/* ---- Index information ---- */

/* One index of a file. */
struct PreQEIndexEntry {
  int32_t reserved1;
  int16_t* keyFields;         /* the first is the field number of the first key field */
  uint8_t reserved2[24];
};

struct PreQEIndexInfo {
  int16_t indexCount;
  PreQEIndexEntry* indexes;   /* indexCount entries, sizeof(PreQEIndexEntry) apart */
  int16_t value;              /* set to 0 by the driver after the fetch */
  int16_t useIndex;           /* set to 0 by the driver, set by the lookup choice */
  int16_t lookupIndex;        /* the index chosen for lookup reading */
};

/* ---- Stored-procedure parameters, plain form ---- */

struct PreQEParam;

/* Handed out by SQLFetchStdProcParamInfo. */
struct PreQEParamArray {
  uint8_t reserved[6];
  PreQEParam** params;
  int16_t count;
};

struct PreQEParam {
  uint8_t reserved1[6];
  int16_t sqlType;            /* the target type, an ODBC SQL data type code */
  uint8_t* value;             /* value bytes written by the driver, or null */
  char* name;
  int32_t precision;          /* digits of a numeric target */
  int16_t scale;              /* decimal digits of a numeric target */
  int32_t length;             /* declared length; then that of the value bytes */
  uint8_t reserved2[4];
  int16_t fieldType;          /* OLD_DB::FieldType */
  int16_t mayHaveNoValue;     /* non-zero: the parameter may be left without a value */
  int16_t reserved3;
  int32_t noValue;            /* 1: no value, 0: value bytes given */
};

/* ---- Stored-procedure parameters, extended form ---- */

struct PreQEExtParam;
struct PreQEParamValue;

/* Handed out by SQLFetchStdProcParamInfoEx. */
struct PreQEExtParamInfo {
  PreQEExtParam** params;
  int16_t m_Size;             /* number of parameters */
};

struct PreQEExtParam {
  uint16_t size;              /* secondText exists when this is at least 44 */
  int16_t reserved;
  int16_t attributes[9];      /* carried into the host parameter description */
  int16_t sqlType;            /* ODBC SQL data type code */
  PreQEParamValue** values;   /* value entries added by the driver */
  int16_t valueCount;
  char* name;
  int32_t precision;
  int16_t scale;
  char* secondText;
};

/* One value of an extended parameter; allocated by the driver. */
struct PreQEParamValue {
  uint16_t size;              /* 17 */
  uint8_t* value;             /* a single value, or the lower bound of a range; or null */
  uint16_t length;
  uint8_t* upperValue;        /* the upper bound of a range, or null */
  uint16_t upperLength;
  int16_t isRange;            /* 1 range, 0 single value */
  uint8_t rangeFlags;         /* OLD_DB::ParamRangeFlags; 0 for a single value */
};

/* ---- Link paths ---- */

/* One link between two tables. */
struct PreQETableLink {
  int16_t reserved1;
  char* firstTable;
  char* secondTable;
  char** firstFields;         /* fieldCount names on the first table's side */
  char** secondFields;        /* fieldCount names on the second table's side */
  int16_t fieldCount;
  int32_t reserved2;
};

/* Handed out by SQLGetTableLinkPathInfo. */
struct PreQELinkPathInfo {
  int16_t reserved;
  PreQETableLink* links;      /* linkCount records, sizeof(PreQETableLink) apart */
  int16_t linkCount;
};

/* ---- Server functions ---- */

struct PreQEServerFunction;
struct PreQEFunctionArgument;
struct PreQEFunctionDetail;
struct PreQEFunctionDetailEntry;

/* One group of server functions. */
struct PreQEFunctionGroup {
  int16_t count;
  PreQEServerFunction** functions;   /* null: the group is absent */
};

/* Handed out by SQLGetFunctionInfoFromServer. */
struct PreQEFunctionInfo {
  int16_t reserved;
  PreQEFunctionGroup conversion;
  PreQEFunctionGroup numeric;
  PreQEFunctionGroup system;
  PreQEFunctionGroup string;
  PreQEFunctionGroup dateTime;
  PreQEFunctionGroup aggregate;
};

struct PreQEServerFunction {
  int16_t reserved;
  char* name;
  int16_t resultType;                  /* OLD_DB::FieldType */
  int16_t argumentCount;
  PreQEFunctionArgument** arguments;
  PreQEFunctionDetail* detail;         /* or null */
};

struct PreQEFunctionArgument {
  int16_t reserved;
  int16_t fieldType;
};

struct PreQEFunctionDetail {
  int16_t reserved1;
  int16_t entryCount;
  PreQEFunctionDetailEntry** entries;
  int16_t value;
};

struct PreQEFunctionDetailEntry {
  int16_t reserved;
  char* name;
  int16_t fieldType;
};

#pragma pack(pop)

namespace OLD_DB {

/* Distance between field-information records: compact records end before
 * the third text. */
inline constexpr size_t compactFieldInfoStride = offsetof(PreQEFieldInfo, thirdText);
inline constexpr size_t fullFieldInfoStride = sizeof(PreQEFieldInfo);

inline constexpr size_t fieldInfoStride(bool compact) {
  return compact ? compactFieldInfoStride : fullFieldInfoStride;
}

/* Field record `index` of an array of records `compact` describes. */
inline PreQEFieldInfo* fieldInfoAt(PreQEFieldInfo* first, size_t index, bool compact) {
  return reinterpret_cast<PreQEFieldInfo*>(reinterpret_cast<unsigned char*>(first) +
                                           index * fieldInfoStride(compact));
}
inline const PreQEFieldInfo* fieldInfoAt(const PreQEFieldInfo* first, size_t index,
                                         bool compact) {
  return reinterpret_cast<const PreQEFieldInfo*>(
      reinterpret_cast<const unsigned char*>(first) + index * fieldInfoStride(compact));
}

/* The third text, which a compact record does not have (reading it would
 * read the next record). */
inline const char* fieldThirdText(const PreQEFieldInfo* field, bool compact) {
  return compact ? nullptr : field->thirdText;
}

}  // namespace OLD_DB

/* Layouts that do not depend on the width of a pointer. */
static_assert(offsetof(PreQETableListOptions, selectionText1) == 12, "PreQETableListOptions layout");
static_assert(offsetof(PreQETableListOptions, selectionText2) == 269, "PreQETableListOptions layout");
static_assert(offsetof(PreQETableListOptions, reserved) == 526, "PreQETableListOptions layout");
static_assert(offsetof(PreQETableListOptions, hostValue1) == 528, "PreQETableListOptions layout");
static_assert(offsetof(PreQETableListOptions, hostValue2) == 530, "PreQETableListOptions layout");
static_assert(sizeof(PreQETableListOptions) == 532, "PreQETableListOptions layout");
static_assert(sizeof(PreQEFunctionArgument) == 4, "PreQEFunctionArgument layout");

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(PreQETableInfo, tableName) == 4, "PreQETableInfo layout");
static_assert(offsetof(PreQETableInfo, description) == 8, "PreQETableInfo layout");
static_assert(offsetof(PreQETableInfo, qualifiedName) == 12, "PreQETableInfo layout");
static_assert(offsetof(PreQETableInfo, tableType) == 16, "PreQETableInfo layout");
static_assert(offsetof(PreQETableInfo, nQualifiers) == 18, "PreQETableInfo layout");
static_assert(offsetof(PreQETableInfo, qualifiers) == 22, "PreQETableInfo layout");
static_assert(sizeof(PreQETableInfo) == 26, "PreQETableInfo layout");

static_assert(offsetof(PreQEDataFileInfo, name) == 2, "PreQEDataFileInfo layout");
static_assert(offsetof(PreQEDataFileInfo, fieldCount) == 8, "PreQEDataFileInfo layout");
static_assert(offsetof(PreQEDataFileInfo, fields) == 10, "PreQEDataFileInfo layout");
static_assert(offsetof(PreQEDataFileInfo, recordLength) == 14, "PreQEDataFileInfo layout");
static_assert(offsetof(PreQEDataFileInfo, selectedFieldCount) == 16, "PreQEDataFileInfo layout");
static_assert(offsetof(PreQEDataFileInfo, secondaryBufferLength) == 18, "PreQEDataFileInfo layout");
static_assert(offsetof(PreQEDataFileInfo, linkFieldCount) == 20, "PreQEDataFileInfo layout");
static_assert(sizeof(PreQEDataFileInfo) == 22, "PreQEDataFileInfo layout");

static_assert(offsetof(PreQEFieldInfo, fieldType) == 4, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, size) == 6, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, secondText) == 8, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, reserved1) == 12, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, keyLength) == 16, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, reserved2) == 18, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, alternateSize) == 20, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, fieldValue) == 22, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, selected) == 24, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, recordOffset) == 26, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, linkField) == 28, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, secondaryOffset) == 30, "PreQEFieldInfo layout");
static_assert(offsetof(PreQEFieldInfo, thirdText) == 32, "PreQEFieldInfo layout");
static_assert(sizeof(PreQEFieldInfo) == 36, "PreQEFieldInfo layout");
static_assert(OLD_DB::compactFieldInfoStride == 32, "compact field-information stride");
static_assert(OLD_DB::fullFieldInfoStride == 36, "full field-information stride");

static_assert(offsetof(PreQEIndexEntry, keyFields) == 4, "PreQEIndexEntry layout");
static_assert(sizeof(PreQEIndexEntry) == 32, "PreQEIndexEntry layout");
static_assert(offsetof(PreQEIndexInfo, indexes) == 2, "PreQEIndexInfo layout");
static_assert(offsetof(PreQEIndexInfo, value) == 6, "PreQEIndexInfo layout");
static_assert(offsetof(PreQEIndexInfo, useIndex) == 8, "PreQEIndexInfo layout");
static_assert(offsetof(PreQEIndexInfo, lookupIndex) == 10, "PreQEIndexInfo layout");
static_assert(sizeof(PreQEIndexInfo) == 12, "PreQEIndexInfo layout");

static_assert(offsetof(PreQEParamArray, params) == 6, "PreQEParamArray layout");
static_assert(offsetof(PreQEParamArray, count) == 10, "PreQEParamArray layout");
static_assert(sizeof(PreQEParamArray) == 12, "PreQEParamArray layout");
static_assert(offsetof(PreQEParam, sqlType) == 6, "PreQEParam layout");
static_assert(offsetof(PreQEParam, value) == 8, "PreQEParam layout");
static_assert(offsetof(PreQEParam, name) == 12, "PreQEParam layout");
static_assert(offsetof(PreQEParam, precision) == 16, "PreQEParam layout");
static_assert(offsetof(PreQEParam, scale) == 20, "PreQEParam layout");
static_assert(offsetof(PreQEParam, length) == 22, "PreQEParam layout");
static_assert(offsetof(PreQEParam, fieldType) == 30, "PreQEParam layout");
static_assert(offsetof(PreQEParam, mayHaveNoValue) == 32, "PreQEParam layout");
static_assert(offsetof(PreQEParam, noValue) == 36, "PreQEParam layout");
static_assert(sizeof(PreQEParam) == 40, "PreQEParam layout");

static_assert(offsetof(PreQEExtParamInfo, m_Size) == 4, "PreQEExtParamInfo layout");
static_assert(sizeof(PreQEExtParamInfo) == 6, "PreQEExtParamInfo layout");
static_assert(offsetof(PreQEExtParam, attributes) == 4, "PreQEExtParam layout");
static_assert(offsetof(PreQEExtParam, sqlType) == 22, "PreQEExtParam layout");
static_assert(offsetof(PreQEExtParam, values) == 24, "PreQEExtParam layout");
static_assert(offsetof(PreQEExtParam, valueCount) == 28, "PreQEExtParam layout");
static_assert(offsetof(PreQEExtParam, name) == 30, "PreQEExtParam layout");
static_assert(offsetof(PreQEExtParam, precision) == 34, "PreQEExtParam layout");
static_assert(offsetof(PreQEExtParam, scale) == 38, "PreQEExtParam layout");
static_assert(offsetof(PreQEExtParam, secondText) == 40, "PreQEExtParam layout");
static_assert(sizeof(PreQEExtParam) == 44, "PreQEExtParam layout");
static_assert(offsetof(PreQEParamValue, value) == 2, "PreQEParamValue layout");
static_assert(offsetof(PreQEParamValue, length) == 6, "PreQEParamValue layout");
static_assert(offsetof(PreQEParamValue, upperValue) == 8, "PreQEParamValue layout");
static_assert(offsetof(PreQEParamValue, upperLength) == 12, "PreQEParamValue layout");
static_assert(offsetof(PreQEParamValue, isRange) == 14, "PreQEParamValue layout");
static_assert(offsetof(PreQEParamValue, rangeFlags) == 16, "PreQEParamValue layout");
static_assert(sizeof(PreQEParamValue) == 17, "PreQEParamValue layout");

static_assert(offsetof(PreQETableLink, firstTable) == 2, "PreQETableLink layout");
static_assert(offsetof(PreQETableLink, secondTable) == 6, "PreQETableLink layout");
static_assert(offsetof(PreQETableLink, firstFields) == 10, "PreQETableLink layout");
static_assert(offsetof(PreQETableLink, secondFields) == 14, "PreQETableLink layout");
static_assert(offsetof(PreQETableLink, fieldCount) == 18, "PreQETableLink layout");
static_assert(offsetof(PreQETableLink, reserved2) == 20, "PreQETableLink layout");
static_assert(sizeof(PreQETableLink) == 24, "PreQETableLink layout");
static_assert(offsetof(PreQELinkPathInfo, links) == 2, "PreQELinkPathInfo layout");
static_assert(offsetof(PreQELinkPathInfo, linkCount) == 6, "PreQELinkPathInfo layout");
static_assert(sizeof(PreQELinkPathInfo) == 8, "PreQELinkPathInfo layout");

static_assert(sizeof(PreQEFunctionGroup) == 6, "PreQEFunctionGroup layout");
static_assert(offsetof(PreQEFunctionInfo, conversion) == 2, "PreQEFunctionInfo layout");
static_assert(offsetof(PreQEFunctionInfo, numeric) == 8, "PreQEFunctionInfo layout");
static_assert(offsetof(PreQEFunctionInfo, system) == 14, "PreQEFunctionInfo layout");
static_assert(offsetof(PreQEFunctionInfo, string) == 20, "PreQEFunctionInfo layout");
static_assert(offsetof(PreQEFunctionInfo, dateTime) == 26, "PreQEFunctionInfo layout");
static_assert(offsetof(PreQEFunctionInfo, aggregate) == 32, "PreQEFunctionInfo layout");
static_assert(sizeof(PreQEFunctionInfo) == 38, "PreQEFunctionInfo layout");
static_assert(offsetof(PreQEServerFunction, name) == 2, "PreQEServerFunction layout");
static_assert(offsetof(PreQEServerFunction, resultType) == 6, "PreQEServerFunction layout");
static_assert(offsetof(PreQEServerFunction, argumentCount) == 8, "PreQEServerFunction layout");
static_assert(offsetof(PreQEServerFunction, arguments) == 10, "PreQEServerFunction layout");
static_assert(offsetof(PreQEServerFunction, detail) == 14, "PreQEServerFunction layout");
static_assert(sizeof(PreQEServerFunction) == 18, "PreQEServerFunction layout");
static_assert(offsetof(PreQEFunctionDetail, entryCount) == 2, "PreQEFunctionDetail layout");
static_assert(offsetof(PreQEFunctionDetail, entries) == 4, "PreQEFunctionDetail layout");
static_assert(offsetof(PreQEFunctionDetail, value) == 8, "PreQEFunctionDetail layout");
static_assert(sizeof(PreQEFunctionDetail) == 10, "PreQEFunctionDetail layout");
static_assert(offsetof(PreQEFunctionDetailEntry, name) == 2, "PreQEFunctionDetailEntry layout");
static_assert(offsetof(PreQEFunctionDetailEntry, fieldType) == 6, "PreQEFunctionDetailEntry layout");
static_assert(sizeof(PreQEFunctionDetailEntry) == 8, "PreQEFunctionDetailEntry layout");
#endif

#endif /* OLDDB_CATALOG_H_ */
