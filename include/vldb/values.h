/* Values and named values exchanged between the host and the driver.
 *
 * A DbValue holds nothing, one value of a value type, a range, a list of
 * values, or a reference to a field or parameter record. A PropertyCollection
 * is an ordered list of DbProperty records: a name, an alternate name, a
 * value type, a DbValue, option bits and an optional nested collection.
 *
 * These records are a binary interface: the host builds and reads them in
 * exactly this layout (natural alignment; the offsets asserted below are those
 * of the 32-bit production build, a 64-bit build keeps the same members with
 * 8-byte pointers). Every record, string and array the driver creates comes
 * from the driver's allocator and goes back through the driver
 * (DbFreePropertyCollection, DbFreeFieldValue or the free export of the
 * record that contains it).
 */
#ifndef VLDB_VALUES_H_
#define VLDB_VALUES_H_

#include <stddef.h>
#include <stdint.h>

#include <vldb/vldb.h>

/* Value types, shared with the legacy driver's field types. The comment
 * gives the layout of a value's data (the "host layout"). */
enum DbValueType : uint32_t {
  int8sValue = 0,       /* int8_t */
  int8uValue = 1,       /* uint8_t */
  int16sValue = 2,      /* int16_t */
  int16uValue = 3,      /* uint16_t */
  int32sValue = 4,      /* int32_t */
  int32uValue = 5,      /* uint32_t */
  numberValue = 6,      /* double */
  currencyValue = 7,    /* int64_t counting ten-thousandths */
  booleanValue = 8,     /* int16_t, 0 false, anything else true */
  dateValue = 9,        /* DbDateTime with seconds -1 and fraction 0 */
  timeValue = 10,       /* DbDateTime with dayNumber -1 */
  stringValue = 11,     /* NUL-terminated UTF-16 */
  memoValue = 13,       /* NUL-terminated UTF-16 */
  blobValue = 14,       /* a slot holding a movable global-memory handle */
  dateTimeValue = 15,   /* DbDateTime */
  decimalValue = 16,    /* DbDecimal */
  int64sValue = 17,     /* int64_t */
  int64uValue = 18,     /* uint64_t */
  opaqueValue = 100,    /* 4 bytes the driver does not interpret */
  interfaceValue = 101, /* DbUnknown*, one reference held per copy */
  passThroughValue = 250, /* kept as is by the field-type mappings */
  notSetValue = 255
};

/* What a DbValue holds. */
enum DbValueKind : uint32_t {
  kindNone = 0,
  kindSingle = 1,
  kindRange = 2,     /* data is a DbRange */
  kindMultiple = 3,  /* data is a DbValueList */
  kindField = 4,     /* data is a FieldInfo */
  kindParameter = 5  /* data is a ParameterInfo */
};

/* Dates, times and date-times. dayNumber is the Julian day number minus one
 * (2451544 is 1 January 2000), -1 for no date; seconds count from midnight,
 * -1 for no time; fraction is in nanoseconds. */
struct DbDateTime {
  int32_t dayNumber;
  int32_t seconds;
  uint32_t fraction;
};

/* The platform's automation decimal: a 96-bit magnitude (high:low) divided
 * by 10 to the power scale (0 to 28), negative when sign is 0x80. */
struct DbDecimal {
  uint16_t reserved; /* 14, the tag of a decimal variant */
  uint8_t scale;
  uint8_t sign;
  uint32_t high;
  uint64_t low;
};

enum { DbDecimal_Tag = 14, DbDecimal_Negative = 0x80 };

/* A reference-counted object of the platform's component object model, as
 * held by an interfaceValue: a pointer to its table of operations, of which
 * the driver uses only addRef and release. */
struct DbUnknown;
struct DbUnknownMethods {
  int32_t(VLDB_CALL* queryInterface)(DbUnknown* self, const void* interfaceId,
                                     void** object);
  uint32_t(VLDB_CALL* addRef)(DbUnknown* self);
  uint32_t(VLDB_CALL* release)(DbUnknown* self);
};
struct DbUnknown {
  const DbUnknownMethods* methods;
};

struct DbValue {
  uint32_t size;      /* 16 */
  uint32_t kind;      /* DbValueKind */
  uint32_t valueType; /* DbValueType; 255 when not set */
  void* data;         /* owned; see DbValueKind */
};

/* Both bounds are always present; a missing bound has kind none. The flags
 * travel unchanged to the legacy range records. */
struct DbRange {
  uint32_t size; /* 24 */
  DbValue* startValue;
  uint16_t startFlag;
  DbValue* endValue;
  uint16_t endFlag;
  uint32_t reserved; /* the record is 24 bytes long; never read */
};

struct DbValueList {
  uint32_t size; /* 12 */
  uint32_t count;
  DbValue** values; /* count owned values; null when count is 0 */
};

struct PropertyCollection;

struct DbProperty {
  uint32_t size; /* 32 */
  char16_t* name;
  char16_t* alternateName; /* matched by lookups after every name */
  char16_t* auxiliaryText; /* carried, never interpreted */
  uint32_t valueType;      /* 255 when not set, 11 for a string property */
  DbValue* value;
  uint32_t options; /* copied unchanged */
  PropertyCollection* subProperties;
};

struct PropertyCollection {
  uint32_t size; /* 12 */
  uint32_t count;
  DbProperty** properties; /* may be longer than count after a removal */
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(DbValue, kind) == 4, "DbValue layout");
static_assert(offsetof(DbValue, valueType) == 8, "DbValue layout");
static_assert(offsetof(DbValue, data) == 12, "DbValue layout");
static_assert(sizeof(DbValue) == 16, "DbValue layout");
static_assert(offsetof(DbRange, startValue) == 4, "DbRange layout");
static_assert(offsetof(DbRange, startFlag) == 8, "DbRange layout");
static_assert(offsetof(DbRange, endValue) == 12, "DbRange layout");
static_assert(offsetof(DbRange, endFlag) == 16, "DbRange layout");
static_assert(sizeof(DbRange) == 24, "DbRange layout");
static_assert(offsetof(DbValueList, count) == 4, "DbValueList layout");
static_assert(offsetof(DbValueList, values) == 8, "DbValueList layout");
static_assert(sizeof(DbValueList) == 12, "DbValueList layout");
static_assert(offsetof(DbProperty, name) == 4, "DbProperty layout");
static_assert(offsetof(DbProperty, alternateName) == 8, "DbProperty layout");
static_assert(offsetof(DbProperty, auxiliaryText) == 12, "DbProperty layout");
static_assert(offsetof(DbProperty, valueType) == 16, "DbProperty layout");
static_assert(offsetof(DbProperty, value) == 20, "DbProperty layout");
static_assert(offsetof(DbProperty, options) == 24, "DbProperty layout");
static_assert(offsetof(DbProperty, subProperties) == 28, "DbProperty layout");
static_assert(sizeof(DbProperty) == 32, "DbProperty layout");
static_assert(offsetof(PropertyCollection, count) == 4, "PropertyCollection layout");
static_assert(offsetof(PropertyCollection, properties) == 8,
              "PropertyCollection layout");
static_assert(sizeof(PropertyCollection) == 12, "PropertyCollection layout");
static_assert(sizeof(DbUnknownMethods) == 12, "DbUnknownMethods layout");
#endif
static_assert(offsetof(DbDateTime, seconds) == 4, "DbDateTime layout");
static_assert(offsetof(DbDateTime, fraction) == 8, "DbDateTime layout");
static_assert(sizeof(DbDateTime) == 12, "DbDateTime layout");
static_assert(offsetof(DbDecimal, scale) == 2, "DbDecimal layout");
static_assert(offsetof(DbDecimal, sign) == 3, "DbDecimal layout");
static_assert(offsetof(DbDecimal, high) == 4, "DbDecimal layout");
static_assert(offsetof(DbDecimal, low) == 8, "DbDecimal layout");
static_assert(sizeof(DbDecimal) == 16, "DbDecimal layout");

#endif /* VLDB_VALUES_H_ */
