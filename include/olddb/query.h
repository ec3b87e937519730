/* Legacy query records: what a build-and-execute entry point receives
 * besides the open data files, and what the recurring readers share with the
 * driver.
 *
 * The driver builds all of these and frees them when the query has been
 * built, except the field descriptors, the selection expression and the read
 * information, which live as long as the rowset. The legacy driver fills the
 * command text (its strings stay the legacy driver's) and, while reading,
 * the computed values and states that the read information points to.
 *
 * All records are byte-packed; text members are narrow strings in the
 * current code page, null when absent.
 */
#ifndef OLDDB_QUERY_H_
#define OLDDB_QUERY_H_

#include <olddb/types.h>

struct PreQEDataFileInfo;

namespace OLD_DB {

/* How the fields of a link are compared, per PreQELinkInfo. Equal links
 * under the outer join types 2, 4 and 8 have lookup types of their own. */
enum LookupType {
  lookupEqual = 3,
  lookupEqualJoinType2 = 4,
  lookupEqualJoinType4 = 5,
  lookupEqualJoinType8 = 6,
  lookupGreaterThan = 7,
  lookupLessThan = 8,
  lookupGreaterOrEqual = 9,
  lookupLessOrEqual = 10,
  lookupNotEqual = 11
};

/* Kinds of a node of the legacy selection expression. */
enum SelectionNodeKind {
  allOfNode = 1,     /* every child must hold */
  anyOfNode = 2,     /* at least one child must hold */
  rangeLeafNode = 4  /* one entry of the range list */
};

/* At most this many field pairs per link record. */
enum { maxLinkFieldPairs = 10 };

/* Clause groups of the legacy query options; the last one is never set. */
enum { queryOptionClauseCount = 4 };

}  // namespace OLD_DB

#pragma pack(push, 1)

/* ---- Record selection ---- */

/* One pair of bounds. A single value is one pair whose two bounds are the
 * same pointer, both included. Bounds are in the legacy value layout. */
struct PreQERangeValue {
  void* lower;              /* null: no lower bound */
  int16_t lowerIncluded;
  void* upper;              /* null: no upper bound */
  int16_t upperIncluded;
};

/* The comparison part of a range entry. */
struct PreQERangeCondition {
  char* fieldName;
  int16_t valueType;        /* the host's value type */
  int16_t valueSize;        /* for strings, characters */
  int16_t include;          /* 1: records matching a pair are wanted; 0: excluded */
  int16_t valueCount;
  PreQERangeValue* values;  /* valueCount pairs */
};

/* One converted comparison of the record selection. */
struct PreQERangeInfo {
  char* alias;              /* of the field's table; null for an expression field */
  PreQERangeCondition condition;
};

/* A node of the selection expression of the Ver70 entry points; its leaves
 * index the range list. A child the driver could not convert stays null. */
struct PreQESelectionNode {
  int16_t nodeKind;         /* OLD_DB::SelectionNodeKind */
  int16_t count;            /* children (all-of, any-of) or range index (leaf) */
  PreQESelectionNode** children;
};

/* ---- Links ---- */

/* The links of one join between two files, by field position. */
struct PreQELinkInfo {
  PreQEDataFileInfo* fromFile;
  PreQEDataFileInfo* toFile;
  int16_t fromFields[OLD_DB::maxLinkFieldPairs];
  int16_t toFields[OLD_DB::maxLinkFieldPairs];
  int16_t pairCount;
  int16_t lookupType;       /* OLD_DB::LookupType */
};

/* ---- Sort and group ---- */

struct PreQESortEntry {
  char* fieldName;
  char* alias;              /* null for an expression field or a field without table */
  int16_t sortCode;         /* the host's sort code */
};

struct PreQESortInfo {
  PreQESortEntry* entries;  /* an array of records, not of pointers */
  int16_t count;
};

struct PreQEGroupEntry {
  uint16_t size;            /* 10 */
  char* fieldName;
  char* alias;
};

struct PreQEGroupInfo {
  uint16_t size;            /* 8 */
  PreQEGroupEntry* entries; /* an array of records */
  int16_t count;
};

/* ---- Field descriptors and expressions (Ver70 entry points) ---- */

/* One per required field, in the query's field order. */
struct PreQEFieldDescriptor {
  uint16_t size;            /* 44 */
  char* fieldName;
  char* alias;              /* null for an expression field or a field without table */
  int16_t aggregateCode;    /* 0: none */
  int16_t isExpression;     /* 1: an expression the server evaluates */
  int16_t fieldType;        /* OLD_DB::FieldType */
  uint16_t valueSize;       /* bytes; strings: characters plus one */
  int32_t reserved1;        /* 0 */
  uint8_t reserved2[8];
  uint16_t alternateSize;   /* the size when valueSize is 0 */
  int16_t fieldValue;       /* the host field's legacyFieldValue */
  int16_t position;         /* counted from 1 */
  uint16_t computedOffset;  /* of a computed value in the computed-value buffer */
  int16_t reserved3;
  int32_t reserved4;        /* 0 */
};

/* One per expression field. */
struct PreQEExpression {
  uint16_t size;            /* 10 */
  char* fieldName;
  char* expressionText;
};

/* ---- Query options and command text ---- */

/* One clause of the command: text A goes before the clause's own text and
 * text B after it, or, with `replace` set, text A replaces it. */
struct PreQEClauseOverride {
  int16_t replace;
  char* textA;
  char* textB;
};

struct PreQEQueryOptions {
  int16_t reserved1;        /* 0 */
  int32_t reserved2;        /* 0 */
  PreQEClauseOverride clauses[OLD_DB::queryOptionClauseCount];
};

/* The parts of a command the legacy driver built, for the host to see. */
struct PreQECommandText {
  char* opening1;
  char* opening2;
  int16_t reserved1;
  char* firstKeyword;
  char* firstText;
  char* secondKeyword;
  char* secondText;
  char* thirdKeyword;
  char* thirdText;
  int16_t wholeStatement;   /* non-zero: the two opening parts are the whole command */
  void* reserved2;
  char* closingKeyword;
  char* closingText;
};

/* ---- Reading ---- */

/* Shared by the driver and the legacy readers for the life of a rowset. */
struct PreQEReadInfo {
  uint16_t size;                   /* 28 */
  int16_t lastFile;                /* set by the driver before each file's read */
  uint8_t* computedValues;         /* filled by the legacy driver */
  int16_t* computedStates;         /* one per computed field; non-zero: no value */
  int32_t queryValue;              /* from the host's query options; -1 when not given */
  int16_t queryFlag;               /* from the host's query options */
  PreQESelectionNode* selection;   /* or null */
  int16_t readOption;              /* the request's read option */
  int16_t reserved1;               /* 0 */
  int16_t reserved2;               /* 0 */
};

#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(PreQERangeValue, lowerIncluded) == 4, "PreQERangeValue layout");
static_assert(offsetof(PreQERangeValue, upper) == 6, "PreQERangeValue layout");
static_assert(offsetof(PreQERangeValue, upperIncluded) == 10, "PreQERangeValue layout");
static_assert(sizeof(PreQERangeValue) == 12, "PreQERangeValue layout");
static_assert(sizeof(PreQERangeCondition) == 16, "PreQERangeCondition layout");
static_assert(offsetof(PreQERangeInfo, condition) == 4, "PreQERangeInfo layout");
static_assert(offsetof(PreQERangeInfo, condition.fieldName) == 4, "PreQERangeInfo layout");
static_assert(offsetof(PreQERangeInfo, condition.valueType) == 8, "PreQERangeInfo layout");
static_assert(offsetof(PreQERangeInfo, condition.valueSize) == 10, "PreQERangeInfo layout");
static_assert(offsetof(PreQERangeInfo, condition.include) == 12, "PreQERangeInfo layout");
static_assert(offsetof(PreQERangeInfo, condition.valueCount) == 14, "PreQERangeInfo layout");
static_assert(offsetof(PreQERangeInfo, condition.values) == 16, "PreQERangeInfo layout");
static_assert(sizeof(PreQERangeInfo) == 20, "PreQERangeInfo layout");
static_assert(offsetof(PreQESelectionNode, count) == 2, "PreQESelectionNode layout");
static_assert(offsetof(PreQESelectionNode, children) == 4, "PreQESelectionNode layout");
static_assert(sizeof(PreQESelectionNode) == 8, "PreQESelectionNode layout");

static_assert(offsetof(PreQELinkInfo, toFile) == 4, "PreQELinkInfo layout");
static_assert(offsetof(PreQELinkInfo, fromFields) == 8, "PreQELinkInfo layout");
static_assert(offsetof(PreQELinkInfo, toFields) == 28, "PreQELinkInfo layout");
static_assert(offsetof(PreQELinkInfo, pairCount) == 48, "PreQELinkInfo layout");
static_assert(offsetof(PreQELinkInfo, lookupType) == 50, "PreQELinkInfo layout");
static_assert(sizeof(PreQELinkInfo) == 52, "PreQELinkInfo layout");

static_assert(offsetof(PreQESortEntry, alias) == 4, "PreQESortEntry layout");
static_assert(offsetof(PreQESortEntry, sortCode) == 8, "PreQESortEntry layout");
static_assert(sizeof(PreQESortEntry) == 10, "PreQESortEntry layout");
static_assert(offsetof(PreQESortInfo, count) == 4, "PreQESortInfo layout");
static_assert(sizeof(PreQESortInfo) == 6, "PreQESortInfo layout");
static_assert(offsetof(PreQEGroupEntry, fieldName) == 2, "PreQEGroupEntry layout");
static_assert(offsetof(PreQEGroupEntry, alias) == 6, "PreQEGroupEntry layout");
static_assert(sizeof(PreQEGroupEntry) == 10, "PreQEGroupEntry layout");
static_assert(offsetof(PreQEGroupInfo, entries) == 2, "PreQEGroupInfo layout");
static_assert(offsetof(PreQEGroupInfo, count) == 6, "PreQEGroupInfo layout");
static_assert(sizeof(PreQEGroupInfo) == 8, "PreQEGroupInfo layout");

static_assert(offsetof(PreQEFieldDescriptor, fieldName) == 2, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, alias) == 6, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, aggregateCode) == 10, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, isExpression) == 12, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, fieldType) == 14, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, valueSize) == 16, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, reserved1) == 18, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, reserved2) == 22, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, alternateSize) == 30, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, fieldValue) == 32, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, position) == 34, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, computedOffset) == 36, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, reserved3) == 38, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEFieldDescriptor, reserved4) == 40, "PreQEFieldDescriptor layout");
static_assert(sizeof(PreQEFieldDescriptor) == 44, "PreQEFieldDescriptor layout");
static_assert(offsetof(PreQEExpression, fieldName) == 2, "PreQEExpression layout");
static_assert(offsetof(PreQEExpression, expressionText) == 6, "PreQEExpression layout");
static_assert(sizeof(PreQEExpression) == 10, "PreQEExpression layout");

static_assert(sizeof(PreQEClauseOverride) == 10, "PreQEClauseOverride layout");
static_assert(offsetof(PreQEQueryOptions, reserved2) == 2, "PreQEQueryOptions layout");
static_assert(offsetof(PreQEQueryOptions, clauses) == 6, "PreQEQueryOptions layout");
static_assert(offsetof(PreQEQueryOptions, clauses[1]) == 16, "PreQEQueryOptions layout");
static_assert(offsetof(PreQEQueryOptions, clauses[2]) == 26, "PreQEQueryOptions layout");
static_assert(offsetof(PreQEQueryOptions, clauses[3]) == 36, "PreQEQueryOptions layout");
static_assert(sizeof(PreQEQueryOptions) == 46, "PreQEQueryOptions layout");

static_assert(offsetof(PreQECommandText, opening2) == 4, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, reserved1) == 8, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, firstKeyword) == 10, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, firstText) == 14, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, secondKeyword) == 18, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, secondText) == 22, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, thirdKeyword) == 26, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, thirdText) == 30, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, wholeStatement) == 34, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, reserved2) == 36, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, closingKeyword) == 40, "PreQECommandText layout");
static_assert(offsetof(PreQECommandText, closingText) == 44, "PreQECommandText layout");
static_assert(sizeof(PreQECommandText) == 48, "PreQECommandText layout");

static_assert(offsetof(PreQEReadInfo, lastFile) == 2, "PreQEReadInfo layout");
static_assert(offsetof(PreQEReadInfo, computedValues) == 4, "PreQEReadInfo layout");
static_assert(offsetof(PreQEReadInfo, computedStates) == 8, "PreQEReadInfo layout");
static_assert(offsetof(PreQEReadInfo, queryValue) == 12, "PreQEReadInfo layout");
static_assert(offsetof(PreQEReadInfo, queryFlag) == 16, "PreQEReadInfo layout");
static_assert(offsetof(PreQEReadInfo, selection) == 18, "PreQEReadInfo layout");
static_assert(offsetof(PreQEReadInfo, readOption) == 22, "PreQEReadInfo layout");
static_assert(offsetof(PreQEReadInfo, reserved1) == 24, "PreQEReadInfo layout");
static_assert(offsetof(PreQEReadInfo, reserved2) == 26, "PreQEReadInfo layout");
static_assert(sizeof(PreQEReadInfo) == 28, "PreQEReadInfo layout");
#endif

#endif /* OLDDB_QUERY_H_ */
