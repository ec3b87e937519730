/* The records the host and the driver exchange: logon records, catalog
 * descriptions (tables, fields, parameters, foreign keys, server functions),
 * the query request with its record selection, sort and grouping, the query
 * and binding options. The join tree's nodes are in <vldb/join_tree.h>.
 *
 * Every record begins with its 32-bit record size, and this is how hosts of
 * different ages interoperate: the driver writes the full size of the layout
 * below into every record it creates, and reads a member of a record it
 * receives only when that record's size reaches the member's end (members
 * the rule does not cover are always read). So a new member may only ever be
 * added at the end.
 *
 * The layouts are a binary interface with hosts built by other compilers:
 * natural alignment with the padding written out as members. The offsets
 * asserted below are those of the 32-bit production build; a 64-bit build
 * keeps the same members with 8-byte pointers. Strings are NUL-terminated
 * UTF-16, each in its own allocation owned by the record that points to it.
 * Records the driver hands out are freed through the driver (the Db...Free
 * exports of <vldb/exports.h>), never by the host's own allocator.
 */
#ifndef VLDB_RECORDS_H_
#define VLDB_RECORDS_H_

#include <stddef.h>
#include <stdint.h>

#include <vldb/vldb.h>
#include <vldb/values.h>
#include <vldb/join_tree.h>

/* TableInfo::tableType. A catalog lists tables, views and stored procedures. */
enum TableType {
  TableType_Unknown = 0,
  TableType_Table = 1,
  TableType_View = 2,
  TableType_StoredProcedure = 5
};

/* FieldInfo::fieldKind. */
enum FieldKind {
  FieldKind_Database = 1,   /* a field of a table */
  FieldKind_Expression = 2  /* an expression the server evaluates (expressionText) */
};

/* SelectionNode::nodeKind. 4 and values above 5 are invalid. */
enum SelectionNodeKind {
  SelectionNode_Empty = 0,
  SelectionNode_AllOf = 1,  /* every child must hold */
  SelectionNode_AnyOf = 2,  /* at least one child must hold */
  SelectionNode_Term = 3,   /* one comparison */
  SelectionNode_Empty5 = 5  /* like 0: neither children nor term */
};

/* SelectionTerm::comparison. */
enum Comparison {
  Comparison_Equal = 1,
  Comparison_NotEqual = 2,
  Comparison_LessThan = 3,
  Comparison_NotLessThan = 4,
  Comparison_GreaterThan = 5,
  Comparison_NotGreaterThan = 6,
  Comparison_Like = 7,
  Comparison_NotLike = 8,
  Comparison_StartsWith = 9,
  Comparison_NotStartsWith = 10,
  Comparison_Unbounded = 11,    /* the value is not read */
  Comparison_NotUnbounded = 12  /* the value is not read */
};

/* FieldBindRequest::kind. */
enum FieldBindKind {
  FieldBind_ByPosition = 1,
  FieldBind_ByName = 2  /* any value other than 1 */
};

/* The ownership DbReadFieldValue reports for the value it delivered. */
enum ValueOwnership {
  ValueOwnership_Driver = 0,  /* free with DbFreeFieldValue (DbFreeBlob for a blob) */
  ValueOwnership_Host = 2     /* written into the host's own buffer */
};

struct TableInfo;
struct FieldInfo;
struct ParameterInfo;
struct DbJoinTree;
struct DbJoinCondition;

/* ---- Logon ---- */

/* A logon as the host describes it: named values ("Server", "Database",
 * "User ID", "Password", ...) and two members the driver only carries. */
struct LogonInfo {
  uint32_t size;                        /* 24 */
  PropertyCollection* logonProperties;  /* owned */
  uint8_t* hostBlock;                   /* owned when ownsHostBlock; the block members: size >= 18 */
  uint32_t hostBlockLength;
  uint16_t ownsHostBlock;               /* 1 in records the driver makes */
  uint16_t padding;
  DbValue* hostValue;                   /* owned; size >= 24 */
};

struct LogonOptions {
  uint32_t size;
  uint16_t credentialsOption;  /* non-zero: logons match only with equal user and
                                  password; passed on to the legacy logon */
  uint16_t padding;
};

/* ---- Catalog ---- */

/* What DbFetchTableList lists; the values are passed to the legacy driver. */
struct TableListOptions {
  uint32_t size;
  int16_t selectionValues[6];
  uint32_t capacity;           /* the most names to fetch; 0: 5000 */
  char16_t* selectionText1;    /* or null */
  char16_t* selectionText2;    /* or null */
  int16_t hostValue1;
  uint16_t padding1;
  int16_t hostValue2;
  uint16_t padding2;
};

/* Options of DbFetchTableInfoEx. */
struct TableInfoOptions {
  uint32_t size;      /* 16 */
  uint32_t kind;      /* TableType_StoredProcedure asks for a stored procedure */
  uint16_t hostFlag;  /* size >= 10 */
  uint16_t padding;
  uint32_t reserved;
};

/* A table, view or stored procedure. Members from hostText on are present
 * when the size reaches their end. */
struct TableInfo {
  uint32_t size;             /* 76 */
  char16_t* tableName;       /* own name, without qualifiers */
  char16_t* description;
  char16_t* qualifiedName;   /* the name as the legacy driver lists it */
  uint32_t nQualifiers;
  char16_t** qualifiers;
  int32_t tableType;         /* TableType */
  char16_t* alias;           /* set by the host: how fields refer to the table */
  uint16_t legacyTypeZero;   /* listed by the legacy driver with type 0 */
  uint16_t linkable;
  char16_t* hostText;
  uint16_t hostFlag;
  uint16_t padding1;
  char16_t* hostText2;
  uint8_t* hostBlock;
  uint32_t hostBlockLength;
  uint16_t ownsHostBlock;    /* the record frees hostBlock only when non-zero */
  uint16_t padding2;
  char16_t** qualifierTexts; /* nQualifiers texts parallel to qualifiers, or null */
  uint16_t hostFlag2;
  uint16_t hostFlag3;
  uint32_t reserved;         /* never written, copied nor freed */
  PropertyCollection* tableProperties;
};

/* A field of a table, or an expression. Members from hostText2 on are
 * present when the size reaches their end. */
struct FieldInfo {
  uint32_t size;              /* 52 */
  TableInfo* table;           /* not owned */
  int32_t fieldKind;          /* FieldKind */
  char16_t* fieldName;
  char16_t* expressionText;   /* FieldKind_Expression */
  int32_t aggregateCode;      /* 0: none; 1 to 10: computed by the server */
  char16_t* legacyFieldText;
  uint32_t valueType;         /* DbValueType; 255 when not set */
  uint32_t valueSize;         /* bytes */
  int32_t hostValue;
  int32_t legacyFieldValue;
  char16_t* hostText2;
  int32_t hostValue2;
};

/* A parameter of a stored procedure. The six parameterValues and hostFlag are
 * each present when the size reaches their end. */
struct ParameterInfo {
  uint32_t size;              /* 60 */
  char16_t* parameterName;
  char16_t* parameterText;
  int32_t parameterFlag;      /* 1 in records the driver fills */
  uint32_t valueType;         /* DbValueType; 255 when not set */
  uint32_t valueSize;         /* bytes */
  int32_t hostValue;
  int32_t precision;          /* declared size: digits of a numeric parameter */
  int16_t mayHaveNoValue;
  int16_t parameterValue1;
  int16_t parameterValue2;
  uint16_t padding1;
  DbValue* defaultValue;      /* owned, or null */
  int16_t parameterValues[6];
  int16_t hostFlag;           /* 1 at construction */
  uint16_t padding2;
};

/* The field pairs of one link between two tables. */
struct ForeignKeyFields {
  uint32_t size;              /* 24 */
  char16_t* firstTable;
  char16_t* secondTable;
  uint32_t nFields;
  char16_t** firstFields;     /* nFields names on the first table's side */
  char16_t** secondFields;    /* parallel: the second table's side */
};

struct ForeignKeyInfo {
  uint32_t size;              /* 24 */
  char16_t* hostText1;        /* null from the driver */
  char16_t* hostText2;        /* null from the driver */
  ForeignKeyFields* fields;   /* owned */
  int32_t hostValue1;         /* 1 */
  int32_t hostValue2;         /* 4 */
};

/* An argument of a server function, or an entry of its detail list. */
struct FunctionArgument {
  uint32_t size;              /* 16 */
  char16_t* name;             /* detail entries only */
  uint32_t valueType;         /* 255 until set */
  int32_t hostValue;
};

struct FunctionDetail {
  uint32_t size;              /* 20 */
  uint32_t nEntries;
  FunctionArgument** entries;
  int32_t detailValue;
  int32_t reserved;
};

struct ServerFunction {
  uint32_t size;              /* 32 */
  char16_t* name;
  uint32_t valueType;         /* of the result; 255 when not set */
  uint32_t nArguments;
  FunctionArgument** arguments;
  FunctionDetail* detail;     /* owned, or null */
  int32_t hostValue1;
  int32_t hostValue2;
};

/* One category of server functions ("Numeric", "String", ...). */
struct ServerFunctionGroup {
  uint32_t size;              /* 16 */
  char16_t* name;
  uint32_t nFunctions;
  ServerFunction** functions;
};

/* Begins like a PropertyCollection: size, count, array. */
struct ServerFunctionInfo {
  uint32_t size;              /* 12 */
  uint32_t nGroups;
  ServerFunctionGroup** groups;
};

/* ---- Query request ---- */

/* One comparison of a field with a value. */
struct SelectionTerm {
  uint32_t size;              /* 16 */
  FieldInfo* field;
  int32_t comparison;         /* Comparison; 1 by default */
  DbValue* value;             /* single, DbRange or DbValueList; or null */
};

/* A node of the record selection tree. */
struct SelectionNode {
  uint32_t size;              /* 20 */
  int32_t nodeKind;           /* SelectionNodeKind */
  uint32_t nChildren;         /* all-of and any-of nodes */
  SelectionNode** children;
  SelectionTerm* term;        /* term nodes */
};

struct SortField {
  uint32_t size;              /* 16 */
  FieldInfo* field;
  int32_t sortCode;           /* 1 by default */
  int32_t reserved;
};

struct GroupField {
  uint32_t size;              /* 8 */
  FieldInfo* field;
};

/* Carried with the request; the driver does not use it. */
struct FieldPair {
  uint32_t size;              /* 32 */
  FieldInfo* firstField;
  FieldInfo* secondField;
  int32_t pairValue1;         /* 1 by default */
  int32_t pairValue2;         /* -1 by default */
  int16_t pairFlag1;
  int16_t pairFlag2;
  uint8_t reserved[8];
};

/* A query: its tables, the fields it returns, joins, record selection, sort,
 * grouping and the values of a stored procedure's parameters. The field
 * pairs are present only when size is at least 68. */
struct QueryRequest {
  uint32_t size;              /* 72 */
  uint32_t nTables;
  TableInfo** tables;
  uint32_t nRequiredFields;
  FieldInfo** requiredFields;
  DbJoinTree* joinTree;       /* or null */
  SelectionNode* recordSelection;
  SelectionNode* secondSelection;
  uint32_t nSortFields;
  SortField** sortFields;
  uint32_t nGroupFields;
  GroupField** groupFields;
  uint32_t nParameters;
  ParameterInfo** parameters;
  DbValue** parameterValues;  /* entry i: the value of parameter i */
  int16_t readOption;
  uint16_t padding;
  uint32_t nFieldPairs;
  FieldPair** fieldPairs;
};

/* Text around, or instead of, one clause of the command. */
struct ClauseOverride {
  int16_t replace;            /* non-zero: textA replaces the clause's text */
  uint16_t padding;
  char16_t* textA;
  char16_t* textB;
};

struct ClauseOverrides {
  ClauseOverride clauses[3];  /* first, second, third clause */
};

struct QueryOptions {
  uint32_t size;
  int32_t queryValue;         /* passed to the legacy driver */
  int16_t queryFlag;          /* passed to the legacy driver */
  uint16_t reserved1;
  uint16_t reserved2;
  int16_t lookupRequest;      /* non-zero asks for lookup reading */
  ClauseOverrides* clauseOverrides;  /* or null */
};

/* ---- Reading ---- */

/* Names the field DbBindToField / DbBindToFieldEx binds. */
struct FieldBindRequest {
  uint32_t size;
  int32_t kind;               /* FieldBindKind */
  uint32_t position;          /* counted from 1 */
  char16_t* fieldName;
  uint32_t reserved;
  uint32_t occurrence;        /* 0: the first field of that name */
  void* buffer;               /* the host's value buffer (DbBindToFieldEx), or null */
  uint32_t bufferSize;        /* 0: no buffer */
  uint32_t valueType;         /* the value type wanted in that buffer */
};

struct ReadOptions {
  uint32_t size;
  int16_t readFlag;
  uint16_t padding;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(LogonInfo, logonProperties) == 4, "LogonInfo layout");
static_assert(offsetof(LogonInfo, hostBlock) == 8, "LogonInfo layout");
static_assert(offsetof(LogonInfo, hostBlockLength) == 12, "LogonInfo layout");
static_assert(offsetof(LogonInfo, ownsHostBlock) == 16, "LogonInfo layout");
static_assert(offsetof(LogonInfo, hostValue) == 20, "LogonInfo layout");
static_assert(sizeof(LogonInfo) == 24, "LogonInfo layout");
static_assert(offsetof(LogonOptions, credentialsOption) == 4, "LogonOptions layout");

static_assert(offsetof(TableListOptions, selectionValues) == 4, "TableListOptions layout");
static_assert(offsetof(TableListOptions, capacity) == 16, "TableListOptions layout");
static_assert(offsetof(TableListOptions, selectionText1) == 20, "TableListOptions layout");
static_assert(offsetof(TableListOptions, selectionText2) == 24, "TableListOptions layout");
static_assert(offsetof(TableListOptions, hostValue1) == 28, "TableListOptions layout");
static_assert(offsetof(TableListOptions, hostValue2) == 32, "TableListOptions layout");
static_assert(offsetof(TableInfoOptions, kind) == 4, "TableInfoOptions layout");
static_assert(offsetof(TableInfoOptions, hostFlag) == 8, "TableInfoOptions layout");
static_assert(sizeof(TableInfoOptions) == 16, "TableInfoOptions layout");

static_assert(offsetof(TableInfo, tableName) == 4, "TableInfo layout");
static_assert(offsetof(TableInfo, description) == 8, "TableInfo layout");
static_assert(offsetof(TableInfo, qualifiedName) == 12, "TableInfo layout");
static_assert(offsetof(TableInfo, nQualifiers) == 16, "TableInfo layout");
static_assert(offsetof(TableInfo, qualifiers) == 20, "TableInfo layout");
static_assert(offsetof(TableInfo, tableType) == 24, "TableInfo layout");
static_assert(offsetof(TableInfo, alias) == 28, "TableInfo layout");
static_assert(offsetof(TableInfo, legacyTypeZero) == 32, "TableInfo layout");
static_assert(offsetof(TableInfo, linkable) == 34, "TableInfo layout");
static_assert(offsetof(TableInfo, hostText) == 36, "TableInfo layout");
static_assert(offsetof(TableInfo, hostFlag) == 40, "TableInfo layout");
static_assert(offsetof(TableInfo, hostText2) == 44, "TableInfo layout");
static_assert(offsetof(TableInfo, hostBlock) == 48, "TableInfo layout");
static_assert(offsetof(TableInfo, hostBlockLength) == 52, "TableInfo layout");
static_assert(offsetof(TableInfo, ownsHostBlock) == 56, "TableInfo layout");
static_assert(offsetof(TableInfo, qualifierTexts) == 60, "TableInfo layout");
static_assert(offsetof(TableInfo, hostFlag2) == 64, "TableInfo layout");
static_assert(offsetof(TableInfo, hostFlag3) == 66, "TableInfo layout");
static_assert(offsetof(TableInfo, reserved) == 68, "TableInfo layout");
static_assert(offsetof(TableInfo, tableProperties) == 72, "TableInfo layout");
static_assert(sizeof(TableInfo) == 76, "TableInfo layout");

static_assert(offsetof(FieldInfo, table) == 4, "FieldInfo layout");
static_assert(offsetof(FieldInfo, fieldKind) == 8, "FieldInfo layout");
static_assert(offsetof(FieldInfo, fieldName) == 12, "FieldInfo layout");
static_assert(offsetof(FieldInfo, expressionText) == 16, "FieldInfo layout");
static_assert(offsetof(FieldInfo, aggregateCode) == 20, "FieldInfo layout");
static_assert(offsetof(FieldInfo, legacyFieldText) == 24, "FieldInfo layout");
static_assert(offsetof(FieldInfo, valueType) == 28, "FieldInfo layout");
static_assert(offsetof(FieldInfo, valueSize) == 32, "FieldInfo layout");
static_assert(offsetof(FieldInfo, hostValue) == 36, "FieldInfo layout");
static_assert(offsetof(FieldInfo, legacyFieldValue) == 40, "FieldInfo layout");
static_assert(offsetof(FieldInfo, hostText2) == 44, "FieldInfo layout");
static_assert(offsetof(FieldInfo, hostValue2) == 48, "FieldInfo layout");
static_assert(sizeof(FieldInfo) == 52, "FieldInfo layout");

static_assert(offsetof(ParameterInfo, parameterName) == 4, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, parameterText) == 8, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, parameterFlag) == 12, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, valueType) == 16, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, valueSize) == 20, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, hostValue) == 24, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, precision) == 28, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, mayHaveNoValue) == 32, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, parameterValue1) == 34, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, parameterValue2) == 36, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, defaultValue) == 40, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, parameterValues) == 44, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, hostFlag) == 56, "ParameterInfo layout");
static_assert(sizeof(ParameterInfo) == 60, "ParameterInfo layout");

static_assert(offsetof(ForeignKeyFields, firstTable) == 4, "ForeignKeyFields layout");
static_assert(offsetof(ForeignKeyFields, secondTable) == 8, "ForeignKeyFields layout");
static_assert(offsetof(ForeignKeyFields, nFields) == 12, "ForeignKeyFields layout");
static_assert(offsetof(ForeignKeyFields, firstFields) == 16, "ForeignKeyFields layout");
static_assert(offsetof(ForeignKeyFields, secondFields) == 20, "ForeignKeyFields layout");
static_assert(sizeof(ForeignKeyFields) == 24, "ForeignKeyFields layout");
static_assert(offsetof(ForeignKeyInfo, hostText1) == 4, "ForeignKeyInfo layout");
static_assert(offsetof(ForeignKeyInfo, hostText2) == 8, "ForeignKeyInfo layout");
static_assert(offsetof(ForeignKeyInfo, fields) == 12, "ForeignKeyInfo layout");
static_assert(offsetof(ForeignKeyInfo, hostValue1) == 16, "ForeignKeyInfo layout");
static_assert(offsetof(ForeignKeyInfo, hostValue2) == 20, "ForeignKeyInfo layout");
static_assert(sizeof(ForeignKeyInfo) == 24, "ForeignKeyInfo layout");

static_assert(offsetof(FunctionArgument, name) == 4, "FunctionArgument layout");
static_assert(offsetof(FunctionArgument, valueType) == 8, "FunctionArgument layout");
static_assert(offsetof(FunctionArgument, hostValue) == 12, "FunctionArgument layout");
static_assert(sizeof(FunctionArgument) == 16, "FunctionArgument layout");
static_assert(offsetof(FunctionDetail, nEntries) == 4, "FunctionDetail layout");
static_assert(offsetof(FunctionDetail, entries) == 8, "FunctionDetail layout");
static_assert(offsetof(FunctionDetail, detailValue) == 12, "FunctionDetail layout");
static_assert(sizeof(FunctionDetail) == 20, "FunctionDetail layout");
static_assert(offsetof(ServerFunction, name) == 4, "ServerFunction layout");
static_assert(offsetof(ServerFunction, valueType) == 8, "ServerFunction layout");
static_assert(offsetof(ServerFunction, nArguments) == 12, "ServerFunction layout");
static_assert(offsetof(ServerFunction, arguments) == 16, "ServerFunction layout");
static_assert(offsetof(ServerFunction, detail) == 20, "ServerFunction layout");
static_assert(offsetof(ServerFunction, hostValue1) == 24, "ServerFunction layout");
static_assert(offsetof(ServerFunction, hostValue2) == 28, "ServerFunction layout");
static_assert(sizeof(ServerFunction) == 32, "ServerFunction layout");
static_assert(offsetof(ServerFunctionGroup, name) == 4, "ServerFunctionGroup layout");
static_assert(offsetof(ServerFunctionGroup, nFunctions) == 8, "ServerFunctionGroup layout");
static_assert(offsetof(ServerFunctionGroup, functions) == 12, "ServerFunctionGroup layout");
static_assert(sizeof(ServerFunctionGroup) == 16, "ServerFunctionGroup layout");
static_assert(offsetof(ServerFunctionInfo, nGroups) == 4, "ServerFunctionInfo layout");
static_assert(offsetof(ServerFunctionInfo, groups) == 8, "ServerFunctionInfo layout");
static_assert(sizeof(ServerFunctionInfo) == 12, "ServerFunctionInfo layout");

static_assert(offsetof(SelectionTerm, field) == 4, "SelectionTerm layout");
static_assert(offsetof(SelectionTerm, comparison) == 8, "SelectionTerm layout");
static_assert(offsetof(SelectionTerm, value) == 12, "SelectionTerm layout");
static_assert(sizeof(SelectionTerm) == 16, "SelectionTerm layout");
static_assert(offsetof(SelectionNode, nodeKind) == 4, "SelectionNode layout");
static_assert(offsetof(SelectionNode, nChildren) == 8, "SelectionNode layout");
static_assert(offsetof(SelectionNode, children) == 12, "SelectionNode layout");
static_assert(offsetof(SelectionNode, term) == 16, "SelectionNode layout");
static_assert(sizeof(SelectionNode) == 20, "SelectionNode layout");
static_assert(offsetof(SortField, field) == 4, "SortField layout");
static_assert(offsetof(SortField, sortCode) == 8, "SortField layout");
static_assert(offsetof(SortField, reserved) == 12, "SortField layout");
static_assert(sizeof(SortField) == 16, "SortField layout");
static_assert(offsetof(GroupField, field) == 4, "GroupField layout");
static_assert(sizeof(GroupField) == 8, "GroupField layout");
static_assert(offsetof(FieldPair, firstField) == 4, "FieldPair layout");
static_assert(offsetof(FieldPair, secondField) == 8, "FieldPair layout");
static_assert(offsetof(FieldPair, pairValue1) == 12, "FieldPair layout");
static_assert(offsetof(FieldPair, pairValue2) == 16, "FieldPair layout");
static_assert(offsetof(FieldPair, pairFlag1) == 20, "FieldPair layout");
static_assert(offsetof(FieldPair, pairFlag2) == 22, "FieldPair layout");
static_assert(offsetof(FieldPair, reserved) == 24, "FieldPair layout");
static_assert(sizeof(FieldPair) == 32, "FieldPair layout");

static_assert(offsetof(QueryRequest, nTables) == 4, "QueryRequest layout");
static_assert(offsetof(QueryRequest, tables) == 8, "QueryRequest layout");
static_assert(offsetof(QueryRequest, nRequiredFields) == 12, "QueryRequest layout");
static_assert(offsetof(QueryRequest, requiredFields) == 16, "QueryRequest layout");
static_assert(offsetof(QueryRequest, joinTree) == 20, "QueryRequest layout");
static_assert(offsetof(QueryRequest, recordSelection) == 24, "QueryRequest layout");
static_assert(offsetof(QueryRequest, secondSelection) == 28, "QueryRequest layout");
static_assert(offsetof(QueryRequest, nSortFields) == 32, "QueryRequest layout");
static_assert(offsetof(QueryRequest, sortFields) == 36, "QueryRequest layout");
static_assert(offsetof(QueryRequest, nGroupFields) == 40, "QueryRequest layout");
static_assert(offsetof(QueryRequest, groupFields) == 44, "QueryRequest layout");
static_assert(offsetof(QueryRequest, nParameters) == 48, "QueryRequest layout");
static_assert(offsetof(QueryRequest, parameters) == 52, "QueryRequest layout");
static_assert(offsetof(QueryRequest, parameterValues) == 56, "QueryRequest layout");
static_assert(offsetof(QueryRequest, readOption) == 60, "QueryRequest layout");
static_assert(offsetof(QueryRequest, padding) == 62, "QueryRequest layout");
static_assert(offsetof(QueryRequest, nFieldPairs) == 64, "QueryRequest layout");
static_assert(offsetof(QueryRequest, fieldPairs) == 68, "QueryRequest layout");
static_assert(sizeof(QueryRequest) == 72, "QueryRequest layout");

static_assert(offsetof(ClauseOverride, textA) == 4, "ClauseOverride layout");
static_assert(offsetof(ClauseOverride, textB) == 8, "ClauseOverride layout");
static_assert(sizeof(ClauseOverride) == 12, "ClauseOverride layout");
static_assert(offsetof(ClauseOverrides, clauses[1]) == 12, "ClauseOverrides layout");
static_assert(offsetof(ClauseOverrides, clauses[2]) == 24, "ClauseOverrides layout");
static_assert(sizeof(ClauseOverrides) == 36, "ClauseOverrides layout");
static_assert(offsetof(QueryOptions, queryValue) == 4, "QueryOptions layout");
static_assert(offsetof(QueryOptions, queryFlag) == 8, "QueryOptions layout");
static_assert(offsetof(QueryOptions, lookupRequest) == 14, "QueryOptions layout");
static_assert(offsetof(QueryOptions, clauseOverrides) == 16, "QueryOptions layout");
static_assert(sizeof(QueryOptions) == 20, "QueryOptions layout");

static_assert(offsetof(FieldBindRequest, kind) == 4, "FieldBindRequest layout");
static_assert(offsetof(FieldBindRequest, position) == 8, "FieldBindRequest layout");
static_assert(offsetof(FieldBindRequest, fieldName) == 12, "FieldBindRequest layout");
static_assert(offsetof(FieldBindRequest, reserved) == 16, "FieldBindRequest layout");
static_assert(offsetof(FieldBindRequest, occurrence) == 20, "FieldBindRequest layout");
static_assert(offsetof(FieldBindRequest, buffer) == 24, "FieldBindRequest layout");
static_assert(offsetof(FieldBindRequest, bufferSize) == 28, "FieldBindRequest layout");
static_assert(offsetof(FieldBindRequest, valueType) == 32, "FieldBindRequest layout");
static_assert(sizeof(FieldBindRequest) == 36, "FieldBindRequest layout");
static_assert(offsetof(ReadOptions, readFlag) == 4, "ReadOptions layout");

#endif

#endif /* VLDB_RECORDS_H_ */
