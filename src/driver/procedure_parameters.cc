// Stored procedures' parameters (see procedure_parameters.h).
//
// Counts come from two sides: the host's number of values and the legacy
// record's number of parameters. Only the first min(both) are paired, a
// negative legacy count counts as none, and a missing parameter, array or
// value is skipped (descriptions) or refused (values), so that neither
// array is read past its end.

#include "driver/procedure_parameters.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "driver/catalog_records.h"
#include "driver/driver.h"
#include "driver/export_frame.h"
#include "driver/server_handle.h"
#include "model/db_value.h"
#include "model/host_records.h"
#include "model/value_conversion.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kHandleSource = "serverhandle";
constexpr const char* kExtendedSource = "p2sstructconvertor";
constexpr const char* kPlainSource = "dbcomponents\\dbdll\\vldb2preqe\\olddb\\spparam2";

// ODBC SQL data type codes.
enum SqlType : std::int16_t {
  sqlBit = -7,
  sqlTinyInteger = -6,
  sqlBigInteger = -5,
  sqlLongBinary = -4,
  sqlVariableBinary = -3,
  sqlBinary = -2,
  sqlLongText = -1,
  sqlCharacter = 1,
  sqlNumeric = 2,
  sqlDecimal = 3,
  sqlInteger = 4,
  sqlSmallInteger = 5,
  sqlFloat = 6,
  sqlReal = 7,
  sqlDouble = 8,
  // These are the ODBC 2 codes for date and time; the ODBC 3 codes 91 to 93 match no case in this
  // code and fall to the defaults.
  sqlDate = 9,
  sqlTime = 10,
  sqlTimestamp = 11,
  sqlVariableCharacter = 12,
};

// The record size (of the interface's 32-bit layout) from which an extended
// parameter has its second text.
constexpr std::uint16_t kSecondTextRecordSize = 44;

// The result is wider than the legacy count, so a loop index can step past 32767 without
// overflowing.
std::int32_t countOf(std::int16_t legacyCount) { return legacyCount > 0 ? legacyCount : 0; }

// ---- Describing parameters to the host ----

bool fillParameter(const PreQEParam& source, std::uint32_t codePage, ParameterInfo& target) {
  if (!hostTextFromLegacy(source.name, codePage, &target.parameterName)) return false;
  target.parameterFlag = 1;
  // The cast through 16 unsigned bits keeps a negative type code from being sign-extended into a
  // large 32-bit number.
  const std::uint32_t legacyType = static_cast<std::uint16_t>(source.fieldType);
  // The host sees a persistent memo as an ordinary memo; other types pass with their legacy
  // number.
  target.valueType = legacyType == OLD_DB::persistentMemoField
                          ? static_cast<std::uint32_t>(OLD_DB::memoField)
                          : legacyType;
  const std::int32_t length = source.length;
  if (length > 0) {
    const auto bytes = static_cast<std::uint32_t>(length);
    // The host's text is UTF-16, so a string of 30 narrow bytes is described with 60 bytes. The
    // length is made unsigned first, so doubling the largest value does not overflow.
    target.valueSize = legacyType == OLD_DB::stringField ? 2 * bytes : bytes;
  }
  // A parameter without a positive length gets the fixed size of its type. A string has no such
  // size and keeps 0.
  if (target.valueSize == 0 && target.valueType != stringValue)
    target.valueSize = fixedValueSize(target.valueType);
  target.precision = source.precision;
  target.mayHaveNoValue = source.mayHaveNoValue;
  return true;
}

bool fillParameter(const PreQEExtParam& source, std::uint32_t codePage, ParameterInfo& target) {
  if (!hostTextFromLegacy(source.name, codePage, &target.parameterName)) return false;
  // The record's own size tells whether it reaches as far as `secondText`; in a shorter record the
  // field must not be read.
  if (source.size >= kSecondTextRecordSize &&
      !hostTextFromLegacy(source.secondText, codePage, &target.parameterText))
    return false;
  target.parameterFlag = 1;
  target.valueType = parameterValueType(source.sqlType);
  target.valueSize = 0;
  target.hostValue = 0;
  target.precision = source.precision;
  std::int16_t a[9];
  // Element k of the copy is the 16-bit value at offset 4 + 2k of the record, so a[8] is the one
  // at offset 20. The assignments below follow from that formula.
  std::memcpy(a, source.attributes, sizeof a);
  target.mayHaveNoValue = a[8];   // the value at offset 20
  target.parameterValue1 = a[0];  // offset 4
  target.parameterValue2 = a[2];  // offset 8
  const int fromOffsets[6] = {1, 3, 4, 5, 6, 7};  // offsets 6, 10, 12, 14, 16, 18
  for (int i = 0; i < 6; ++i) target.parameterValues[i] = a[fromOffsets[i]];
  return true;
}

// These two overloads hide the different count fields, so that buildList serves both record forms.
std::int16_t parameterCount(const PreQEExtParamInfo& record) { return record.m_Size; }
std::int16_t parameterCount(const PreQEParamArray& record) { return record.count; }

// The host's list of the parameters of `record` (null: nothing). False when
// memory is short; the list is then freed and null.
template <class Record>
bool buildList(const Record* record, std::uint32_t codePage, std::uint32_t* count,
               ParameterInfo*** list) {
  // Without a record neither `count` nor `list` is written; the caller's initial values stand.
  if (record == nullptr) return true;
  const std::int32_t n = countOf(parameterCount(*record));
  *count = static_cast<std::uint32_t>(n);
  if (n == 0) return true;
  bool filled = createRecordList<ParameterInfo>(n, list) == DbError_Success;
  for (std::int32_t i = 0; filled && i < n; ++i) {
    if (record->params == nullptr || record->params[i] == nullptr) {
      // The blank host record stays in the list, so later parameters keep their positions and the
      // count still matches the legacy record.
      VLDB_RECORD_ASSERTION(kCatalogAssertionSource, "FALSE");
      continue;
    }
    // The first text that cannot be made ends the loop, and the whole list is given up below
    // instead of being returned half filled.
    filled = fillParameter(*record->params[i], codePage, *(*list)[i]);
  }
  if (!filled) {
    freeRecordList(*count, *list);
    *list = nullptr;
    *count = 0;
  }
  return filled;
}

// The data-file information of the procedure open in `file` with its
// parameter record through `Fetch`, into `file` and `record`.
template <OLD_DB::EntryPointIndex Fetch, class Holder>
LegacyResult fetchParameterRecord(ExportFrame& frame, DataFile& file, Holder& record) {
  // One legacy call fills both the file information and the parameter record, so its single result
  // passes through the file first and the record holder second.
  return record.keepIf(file.keepInfoIf(
      frame.call<Fetch>(file.handle(), file.receiveInfo(), record.receive())));
}

// The host's list from the parameter record fetched through `Fetch`, which
// is given back; `filled` false when memory ran short.
template <OLD_DB::EntryPointIndex Fetch, class Holder>
LegacyResult listParameters(ExportFrame& frame, DataFile& file, std::uint32_t* count,
                            ParameterInfo*** list, bool& filled) {
  Holder record(frame.legacy());
  const LegacyResult result = fetchParameterRecord<Fetch>(frame, file, record);
  if (!result.ok()) return result;
  // The host's list must be built before the record is given back, since it is made from the
  // record's texts. Shortage of memory is reported through `filled` because it is not a legacy
  // result.
  filled = buildList(record.get(), frame.codePage(), count, list);
  return record.release(frame.text());
}

// ---- Values as parameter bytes ----

template <class T>
std::string bytesOf(T value) {
  // The bytes are the object's own, in the machine's byte order, as a driver reading the value
  // from memory expects them.
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The integer of type T holding `number` truncated toward zero, or nothing
// when T cannot hold it (NaN included).
template <class T>
std::optional<std::string> truncated(double number) {
  const double whole = std::trunc(number);
  // The condition is written as a negation because comparisons with NaN are false. For a 16-bit
  // target 32767.9 truncates to 32767 and is accepted, while 32768.0 is refused.
  if (!(whole >= static_cast<double>(std::numeric_limits<T>::min()) &&
        whole <= static_cast<double>(std::numeric_limits<T>::max())))
    return std::nullopt;
  return bytesOf(static_cast<T>(whole));
}

// The text of `number` as "%<size>.<scale>f" gives it, without its leading
// blanks: the width only ever adds leading blanks, so it is left out of the
// format (a negative width would add trailing ones). A negative scale counts
// as 0. Nothing for a number the size's digits before the point cannot
// hold (a size of 0 or less sets no limit).
std::optional<std::string> numericText(double number, std::int32_t size, std::int16_t scale) {
  // Infinities and NaN would otherwise be printed as words, not digits.
  if (!std::isfinite(number)) return std::nullopt;
  const int decimals = scale > 0 ? scale : 0;
  // The first call only measures; the second writes into a buffer of exactly that length plus the
  // NUL.
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, number);
  if (length < 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", decimals, number);
  if (size > 0) {
    // Digits are counted in the finished text, after rounding. With size 5 and scale 2, 123.45 has
    // 3 digits for 3 places and passes; 999.999 becomes 1000.00, has 4 and is refused.
    const std::size_t start = text[0] == '-' ? 1 : 0;
    std::size_t digits = text.find('.', start);
    if (digits == std::string::npos) digits = static_cast<std::size_t>(length);
    digits -= start;
    // A lone zero before the point takes no place, so 0.25 fits a size of 2 with a scale of 2.
    if (digits == 1 && text[start] == '0') digits = 0;
    // A scale larger than the size makes this negative; it then counts as no room before the
    // point.
    const std::int64_t room = static_cast<std::int64_t>(size) - decimals;
    if (static_cast<std::int64_t>(digits) > (room > 0 ? room : 0)) return std::nullopt;
  }
  return text;  // with its NUL
}

std::optional<std::string> fromInteger(std::int64_t number, std::int16_t sqlType,
                                       std::int32_t size, std::int16_t scale) {
  // The number arrives in 64 bits, so signed and unsigned sources can be compared with every
  // target's limits without wrapping.
  const auto within = [number](std::int64_t low, std::int64_t high) {
    return number >= low && number <= high;
  };
  switch (sqlType) {
    case sqlNumeric:
    case sqlDecimal:
      // The callers hand over integers of at most 32 bits, which a double holds exactly, so no
      // digit is lost on the way to the text.
      return numericText(static_cast<double>(number), size, scale);
    case sqlInteger:
      // This matters for unsigned 32-bit sources: 3000000000 is refused instead of turning
      // negative.
      if (!within(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
      return bytesOf(static_cast<std::int32_t>(number));
    case sqlReal:
      return bytesOf(static_cast<float>(number));  // every 32-bit integer fits
    case sqlSmallInteger:
      if (!within(std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()))
        return std::nullopt;
      return bytesOf(static_cast<std::int16_t>(number));
    case sqlFloat:
    case sqlDouble:
      return bytesOf(static_cast<double>(number));
    case sqlBit:
    case sqlTinyInteger:
      // One byte, read signed or unsigned by the server.
      if (!within(std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::uint8_t>::max()))
        return std::nullopt;
      return bytesOf(static_cast<std::uint8_t>(number));
    default:
      return std::nullopt;
  }
}

std::optional<std::string> fromFloating(double number, std::int16_t sqlType, std::int32_t size,
                                        std::int16_t scale) {
  switch (sqlType) {
    case sqlNumeric:
    case sqlDecimal:
      return numericText(number, size, scale);
    case sqlInteger:
      return truncated<std::int32_t>(number);
    case sqlSmallInteger:
      return truncated<std::int16_t>(number);
    case sqlFloat:
    case sqlDouble:
      return bytesOf(number);
    case sqlReal:
      // A finite number beyond the range of float is refused. Infinities and NaN skip this test
      // and are converted to their float counterparts.
      if (std::isfinite(number) && std::fabs(number) > std::numeric_limits<float>::max())
        return std::nullopt;
      return bytesOf(static_cast<float>(number));
    case sqlBit:
    case sqlTinyInteger:
      return truncated<std::int8_t>(number);
    default:
      return std::nullopt;
  }
}

// Day numbers 0 and -1 stand for 1900-01-01; a negative number of seconds
// (no time of day) for midnight.
std::optional<std::string> fromDateTime(const DbDateTime& value, std::int16_t sqlType) {
  CalendarDate date{1900, 1, 1};
  if (value.dayNumber != 0 && value.dayNumber != -1) date = dayNumberToDate(value.dayNumber);
  const std::int32_t seconds = value.seconds > 0 ? value.seconds : 0;
  // The parts are year, month, day, hour, minute, second; 45296 seconds give 12, 34 and 56. The
  // calls of `append` below pick their parts by these positions.
  const std::int32_t parts[6] = {date.year, date.month, date.day, seconds / 3600,
                                 seconds % 3600 / 60, seconds % 60};
  std::string bytes;
  const auto append = [&bytes, &parts](int first, int count) {
    for (int i = first; i < first + count; ++i) {
      // A part that does not fit 16 bits makes the whole value fail; the bytes appended before it
      // are dropped with the result.
      if (parts[i] < std::numeric_limits<std::int16_t>::min() ||
          parts[i] > std::numeric_limits<std::int16_t>::max())
        return false;
      bytes += bytesOf(static_cast<std::int16_t>(parts[i]));
    }
    return true;
  };
  bool fits = false;
  // A date takes parts 0 to 2 and a time parts 3 to 5, 6 bytes each. For any other type `fits`
  // stays false.
  if (sqlType == sqlDate) fits = append(0, 3);
  if (sqlType == sqlTime) fits = append(3, 3);
  if (sqlType == sqlTimestamp) {
    fits = append(0, 6);
    // The four zero bytes are the fraction of a second that ends an ODBC timestamp, which makes 12
    // + 4 = 16 bytes.
    bytes += bytesOf(std::uint32_t{0});
  }
  if (!fits) return std::nullopt;
  return bytes;
}

// The targets an integer or floating value converts to.
bool takesNumbers(std::int16_t sqlType) {
  // Keep this list in step with the cases of fromInteger and fromFloating: a type listed here but
  // not handled there would be reported as out of range instead of unsupported.
  switch (sqlType) {
    case sqlNumeric:
    case sqlDecimal:
    case sqlInteger:
    case sqlSmallInteger:
    case sqlFloat:
    case sqlReal:
    case sqlDouble:
    case sqlBit:
    case sqlTinyInteger:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Used for describing extended parameters to the host. Several SQL types share one host type, so
// the SQL type cannot be recovered from the result; values are therefore converted by the record's
// own sqlType.
std::uint32_t parameterValueType(std::int16_t sqlType) {
  switch (sqlType) {
    case sqlBit: return booleanValue;
    case sqlTinyInteger: return int8sValue;
    case sqlBigInteger: return int64sValue;
    case sqlLongBinary: return blobValue;
    case sqlVariableBinary:
    case sqlBinary:
    case sqlCharacter:
    case sqlVariableCharacter: return stringValue;
    case sqlLongText: return memoValue;
    case sqlNumeric:
    case sqlDecimal: return decimalValue;
    case sqlInteger: return int32sValue;
    case sqlSmallInteger: return int16sValue;
    case sqlFloat:
    case sqlReal:
    case sqlDouble: return numberValue;
    case sqlDate: return dateValue;
    case sqlTime: return timeValue;
    case sqlTimestamp: return dateTimeValue;
    default: return notSetValue;
  }
}

std::optional<std::string> parameterBytes(const DbValue& value, std::int16_t sqlType,
                                          std::int32_t size, std::int16_t scale,
                                          std::uint32_t codePage, ParameterRefusal& refusal) {
  // The reason follows how far the conversion gets: unsupported until the pair of types is
  // accepted, then outOfRange or noText, and none once there are bytes.
  refusal = ParameterRefusal::unsupported;
  if (value.kind != kindSingle || value.data == nullptr) return std::nullopt;
  const void* data = value.data;
  std::optional<std::string> bytes;
  // The argument serves only to choose the type; its value is overwritten from the data. Copying
  // the bytes avoids reading through a pointer that may not be aligned for the type.
  const auto integer = [&](auto held) {
    std::memcpy(&held, data, sizeof held);
    if (!takesNumbers(sqlType)) return;
    refusal = ParameterRefusal::outOfRange;
    bytes = fromInteger(static_cast<std::int64_t>(held), sqlType, size, scale);
  };
  const auto floating = [&](double number) {
    if (!takesNumbers(sqlType)) return;
    refusal = ParameterRefusal::outOfRange;
    bytes = fromFloating(number, sqlType, size, scale);
  };
  switch (value.valueType) {
    case int8sValue: integer(std::int8_t{}); break;
    case int8uValue: integer(std::uint8_t{}); break;
    case int16sValue: integer(std::int16_t{}); break;
    case int16uValue: integer(std::uint16_t{}); break;
    case int32sValue: integer(std::int32_t{}); break;
    case int32uValue: integer(std::uint32_t{}); break;
    case numberValue: {
      double number;
      std::memcpy(&number, data, sizeof number);
      floating(number);
      break;
    }
    case currencyValue: {
      std::int64_t count;
      std::memcpy(&count, data, sizeof count);
      // Currency is held as a whole number of ten-thousandths: 123400 stands for 12.34.
      floating(static_cast<double>(count) / 10000.0);
      break;
    }
    case booleanValue:
      // The two bytes of the value are taken over as they are, without regard to `sqlType`.
      bytes = std::string(static_cast<const char*>(data), 2);
      break;
    case dateValue:
    case timeValue:
    case dateTimeValue: {
      // A date or time value has no form in a number or text type; the reason stays unsupported.
      if (sqlType != sqlDate && sqlType != sqlTime && sqlType != sqlTimestamp) break;
      DbDateTime dateTime;
      std::memcpy(&dateTime, data, sizeof dateTime);
      refusal = ParameterRefusal::outOfRange;
      bytes = fromDateTime(dateTime, sqlType);
      break;
    }
    case stringValue: {
      refusal = ParameterRefusal::noText;
      std::optional<std::string> narrow =
          narrowFromWide(static_cast<const char16_t*>(data), codePage);
      // The terminating NUL is part of the bytes and so of the length the record gets: "abc"
      // yields 4 bytes.
      if (narrow) bytes = std::string(narrow->c_str(), narrow->size() + 1);
      break;
    }
    default:
      break;
  }
  if (bytes) refusal = ParameterRefusal::none;
  return bytes;
}

// ---- Attaching values ----

namespace {

// Lets a unique_ptr give its block back through hostFree, the counterpart of the hostAlloc it came
// from.
struct HostBlock {
  void operator()(void* block) const { hostFree(block); }
};
using HostBytes = std::unique_ptr<std::uint8_t, HostBlock>;

// A host copy of `bytes`; null when memory is short.
HostBytes hostCopy(const std::string& bytes) {
  // Empty input still asks for one byte, so that null means shortage of memory and not an empty
  // value.
  HostBytes copy(static_cast<std::uint8_t*>(hostAlloc(bytes.empty() ? 1 : bytes.size())));
  if (copy) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return copy;
}

// "parameter <name>", the name as far as it is plain ASCII.
std::u16string parameterLabel(const char* name) {
  std::u16string label = u"parameter ";
  for (const char* c = name ? name : ""; *c != '\0'; ++c) {
    const auto unit = static_cast<unsigned char>(*c);
    // The name's bytes are not decoded here, so each byte outside ASCII becomes one question mark,
    // and a character of two such bytes becomes two.
    label += unit < 0x80 ? static_cast<char16_t>(unit) : u'?';
  }
  return label;
}

std::u16string refusalMessage(ParameterRefusal refusal, const char* name) {
  const std::u16string parameter = u"The value of " + parameterLabel(name);
  switch (refusal) {
    case ParameterRefusal::outOfRange:
      return parameter + u" is out of the range of its type";
    case ParameterRefusal::noText:
      return parameter + u" has no form in the code page";
    default:
      return parameter + u" cannot be given in its type";
  }
}

// What writing values into one record needs.
struct Writer {
  std::uint32_t codePage;
  // A reference to the frame's error text: a Writer must not outlive the frame it was made from.
  LegacyErrorText& text;

  // Puts the reason where the frame reports it from and returns the matching result, so that
  // callers can refuse in one statement.
  LegacyResult refuse(ParameterRefusal refusal, const char* name) {
    text.set(refusalMessage(refusal, name));
    return OLD_DB::physDbInvalidRequest;
  }

  // The bytes of a single value for `param`, or a refusal.
  LegacyResult convert(const DbValue* value, const PreQEExtParam& param, std::string& bytes) {
    ParameterRefusal refusal;
    std::optional<std::string> converted =
        parameterBytes(*value, param.sqlType, param.precision, param.scale, codePage, refusal);
    if (!converted) return refuse(refusal, param.name);
    // The entry stores its lengths in 16 bits. Refusing longer values here is what lets `append`
    // narrow the sizes without loss.
    if (converted->size() > std::numeric_limits<std::uint16_t>::max())
      return refuse(ParameterRefusal::outOfRange, param.name);
    bytes = std::move(*converted);
    return OLD_DB::physDbSuccess;
  }

  // Appends one entry; nothing changes when memory is short.
  static LegacyResult append(PreQEExtParam& param, const std::string* lower,
                             const std::string* upper, std::int16_t isRange, std::uint8_t flags) {
    const std::int16_t count = param.valueCount > 0 ? param.valueCount : 0;
    // One more entry would not fit the 16-bit count, so 32767 entries are the limit.
    if (count == std::numeric_limits<std::int16_t>::max()) return OLD_DB::physDbInvalidRequest;
    // All allocations come before the first change to `param`. The two copies free themselves on
    // an early return, while the entry is a plain pointer and has to be freed by hand.
    HostBytes lowerBytes, upperBytes;
    if (lower != nullptr && !(lowerBytes = hostCopy(*lower))) return OLD_DB::physDbOutOfMemory;
    if (upper != nullptr && !(upperBytes = hostCopy(*upper))) return OLD_DB::physDbOutOfMemory;
    auto* entry = static_cast<PreQEParamValue*>(hostAlloc(sizeof(PreQEParamValue)));
    if (entry == nullptr) return OLD_DB::physDbOutOfMemory;
    auto* entries = static_cast<PreQEParamValue**>(hostAlloc(sizeof(PreQEParamValue*) * (count + 1)));
    if (entries == nullptr) {
      hostFree(entry);
      return OLD_DB::physDbOutOfMemory;
    }
    std::memset(entry, 0, sizeof *entry);
    // Legacy records carry their own size; the rest of the entry starts as zero.
    entry->size = sizeof(PreQEParamValue);
    entry->length = static_cast<std::uint16_t>(lower ? lower->size() : 0);
    // From here the entry owns the bytes, and removeParameterValues frees them together with it.
    entry->value = lowerBytes.release();
    entry->upperLength = static_cast<std::uint16_t>(upper ? upper->size() : 0);
    entry->upperValue = upperBytes.release();
    entry->isRange = isRange;
    entry->rangeFlags = flags;
    PreQEParamValue** old = param.values;
    // The old entries move over as pointers, so only the old array is freed afterwards, not what
    // it points to.
    if (count > 0) std::memcpy(entries, old, sizeof(PreQEParamValue*) * count);
    entries[count] = entry;
    param.values = entries;
    param.valueCount = static_cast<std::int16_t>(count + 1);
    hostFree(old);
    return OLD_DB::physDbSuccess;
  }

  LegacyResult addSingle(PreQEExtParam& param, const DbValue& value) {
    std::string bytes;
    LegacyResult result = convert(&value, param, bytes);
    if (!result.ok()) return result;
    // A single value is stored as a lower value alone, with neither range mark nor flags.
    return append(param, &bytes, nullptr, 0, 0);
  }

  LegacyResult addRange(PreQEExtParam& param, const DbRange& range) {
    // The range itself tells which bounds it has. A bound it claims but does not supply is
    // refused, while an open side is simply marked as such.
    const bool lower = hasLowerBound(range), upper = hasUpperBound(range);
    std::string lowerBytes, upperBytes;
    if (lower) {
      if (range.startValue == nullptr) {
        VLDB_RECORD_ASSERTION(kExtendedSource, "startValue != NULL");
        return OLD_DB::physDbInvalidRequest;
      }
      LegacyResult result = convert(range.startValue, param, lowerBytes);
      if (!result.ok()) return result;
    }
    if (upper) {
      if (range.endValue == nullptr) {
        VLDB_RECORD_ASSERTION(kExtendedSource, "endValue != NULL");
        return OLD_DB::physDbInvalidRequest;
      }
      LegacyResult result = convert(range.endValue, param, upperBytes);
      if (!result.ok()) return result;
    }
    // A range up to and including 10 has no lower bound: its flags are noLowerBoundFlag and
    // endIncludedFlag, with no lower bytes and a lower length of 0.
    std::uint8_t flags = 0;
    if (!lower) flags |= OLD_DB::noLowerBoundFlag;
    if (!upper) flags |= OLD_DB::noUpperBoundFlag;
    if (range.startFlag != 0) flags |= OLD_DB::startIncludedFlag;
    if (range.endFlag != 0) flags |= OLD_DB::endIncludedFlag;
    // Both bounds have been converted by now, so a refused upper bound leaves no half-finished
    // entry behind.
    return append(param, lower ? &lowerBytes : nullptr, upper ? &upperBytes : nullptr, 1, flags);
  }

  // A value of the host; a list's own values are single values or ranges.
  LegacyResult add(PreQEExtParam& param, const DbValue& value, bool inList) {
    // An absent value succeeds without adding an entry, also inside a list.
    if (value.kind == kindNone || value.data == nullptr) return OLD_DB::physDbSuccess;
    switch (value.kind) {
      case kindSingle:
        return addSingle(param, value);
      case kindRange:
        return addRange(param, *static_cast<const DbRange*>(value.data));
      case kindMultiple: {
        // A list within a list is refused, which keeps the recursion at a depth of one.
        if (inList) break;
        const auto& list = *static_cast<const DbValueList*>(value.data);
        for (std::uint32_t i = 0; i < list.count && list.values != nullptr; ++i) {
          if (list.values[i] == nullptr) continue;
          LegacyResult result = add(param, *list.values[i], true);
          // Entries added for earlier values stay attached at this point; the AttachedValues guard
          // in applyValues removes them when the failure is returned.
          if (!result.ok()) return result;
        }
        return OLD_DB::physDbSuccess;
      }
      default:
        break;
    }
    VLDB_RECORD_ASSERTION(kExtendedSource, "FALSE");
    return refuse(ParameterRefusal::unsupported, param.name);
  }

  LegacyResult write(PreQEExtParamInfo* record, std::uint32_t n,
                     ParameterInfo* const* descriptions, DbValue* const* values) {
    if (descriptions == nullptr || values == nullptr || record == nullptr)
      return OLD_DB::physDbInvalidRequest;
    // A differing count is recorded but does not stop the work; the loop below pairs as many as
    // both sides have.
    if (static_cast<std::int64_t>(n) != record->m_Size)
      VLDB_RECORD_ASSERTION(kExtendedSource, "pPreQEExtParamInfo->m_Size == nParameters");
    const std::uint32_t count = static_cast<std::uint32_t>(countOf(record->m_Size));
    for (std::uint32_t i = 0; i < n && i < count; ++i) {
      PreQEExtParam* param = record->params ? record->params[i] : nullptr;
      if (values[i] == nullptr || param == nullptr) {
        VLDB_RECORD_ASSERTION(kExtendedSource, "FALSE");
        // The parameter is passed over and the rest are still written. The plain form below
        // refuses in the same situation.
        continue;
      }
      LegacyResult result = add(*param, *values[i], false);
      if (!result.ok()) return result;
    }
    return OLD_DB::physDbSuccess;
  }

  // The plain record has room for one single value per parameter.
  LegacyResult write(PreQEParamArray* record, std::uint32_t n,
                     ParameterInfo* const* descriptions, DbValue* const* values) {
    // Records the assertion as well as giving the result. Some callers below use it for the record
    // alone and return a result with a text of their own.
    const auto failed = [] {
      VLDB_RECORD_ASSERTION(kPlainSource, "FALSE");
      return LegacyResult(OLD_DB::physDbInvalidRequest);
    };
    if (descriptions == nullptr || values == nullptr || record == nullptr) return failed();
    const std::uint32_t count = static_cast<std::uint32_t>(countOf(record->count));
    for (std::uint32_t i = 0; i < n && i < count; ++i) {
      PreQEParam* param = record->params ? record->params[i] : nullptr;
      if (param == nullptr || descriptions[i] == nullptr || values[i] == nullptr) return failed();
      const DbValue& value = *values[i];
      if (value.kind == kindNone || value.data == nullptr) {
        // Marked before the test, so the mark is set even when the parameter turns out to need a
        // value.
        param->noValue = 1;
        if (param->mayHaveNoValue == 0) {
          failed();
          text.set(u"No value was given for " + parameterLabel(param->name) +
                   u", which needs one");
          return OLD_DB::physDbInvalidRequest;
        }
        param->length = 0;
        continue;
      }
      // Ranges and lists skip the conversion, and this initial reason is the one reported for
      // them.
      ParameterRefusal refusal = ParameterRefusal::unsupported;
      std::optional<std::string> bytes;
      if (value.kind == kindSingle)
        bytes = parameterBytes(value, param->sqlType, param->precision, param->scale, codePage,
                               refusal);
      if (!bytes) {
        failed();
        return refuse(refusal, param->name);
      }
      // The copy is made before the old value is freed, so a shortage of memory leaves the
      // parameter with the value it had.
      HostBytes copy = hostCopy(*bytes);
      if (!copy) return OLD_DB::physDbOutOfMemory;
      hostFree(param->value);
      param->value = copy.release();
      param->length = static_cast<std::int32_t>(bytes->size());
      // Clears the mark that an earlier write without a value may have left.
      param->noValue = 0;
    }
    return OLD_DB::physDbSuccess;
  }
};

// Removes what was attached to the record it watches when it goes, unless
// kept.
template <class Record>
class AttachedValues {
 public:
  explicit AttachedValues(Record* record) : record_(record) {}
  AttachedValues(const AttachedValues&) = delete;
  AttachedValues& operator=(const AttachedValues&) = delete;
  // The overload for the record's type does the work. It ignores null, which is how keep()
  // switches the removal off.
  ~AttachedValues() { removeParameterValues(record_); }
  void keep() { record_ = nullptr; }

 private:
  Record* record_;
};

// Writes the values into the record `holder` holds, fetches the
// information with them (`fetch`) and, with `release`, removes them and
// gives the record back.
template <class Holder, class Fetch>
LegacyResult applyValues(ExportFrame& frame, Holder& holder, std::uint32_t n,
                         ParameterInfo* const* descriptions, DbValue* const* values,
                         bool release, Fetch fetch) {
  using Record = std::remove_pointer_t<decltype(holder.get())>;
  Record* record = holder.get();
  // The guard stands before the first write, so a refusal halfway, or a failed fetch, also removes
  // the values attached so far.
  AttachedValues<Record> attached(record);
  if (n > 0) {
    Writer writer{frame.codePage(), frame.text()};
    LegacyResult result = writer.write(record, n, descriptions, values);
    if (!result.ok()) return result;
  }
  LegacyResult result = fetch(record);
  if (!result.ok()) return result;
  if (n > 0 && release) {
    // The values are host memory and must leave the record before it goes back to the legacy
    // driver. After that the guard is switched off, since the record is no longer there to be
    // cleaned.
    removeParameterValues(record);
    attached.keep();
    return holder.release(frame.text());
  }
  // The values stay attached and the record stays in the holder. With values written, whoever
  // holds it must call removeParameterValues before giving it back.
  attached.keep();
  return OLD_DB::physDbSuccess;
}

}  // namespace

void removeParameterValues(PreQEExtParamInfo* record) {
  if (record == nullptr || record->params == nullptr) return;
  for (std::int32_t i = 0; i < countOf(record->m_Size); ++i) {
    PreQEExtParam* param = record->params[i];
    if (param == nullptr) continue;
    PreQEParamValue** entries = param->values;
    for (std::int32_t j = 0; entries != nullptr && j < countOf(param->valueCount); ++j) {
      if (entries[j] == nullptr) continue;
      // The bytes go first, then the entry that points to them, and the array last; another order
      // would read freed memory.
      hostFree(entries[j]->value);
      hostFree(entries[j]->upperValue);
      hostFree(entries[j]);
    }
    hostFree(entries);
    param->values = nullptr;
    // Null array and zero count make a second call on the same record find nothing to free.
    param->valueCount = 0;
  }
}

void removeParameterValues(PreQEParamArray* record) {
  if (record == nullptr || record->params == nullptr) return;
  for (std::int32_t i = 0; i < countOf(record->count); ++i) {
    PreQEParam* param = record->params[i];
    if (param == nullptr) continue;
    hostFree(param->value);
    // Cleared so that a second removal, or the next write, does not free the same block again.
    param->value = nullptr;
  }
}

LegacyResult fetchProcedureInfo(ExportFrame& frame, DataFile& file, std::uint32_t n,
                                ParameterInfo* const* descriptions, DbValue* const* values,
                                bool release, ExtParamInfoRecord& extended,
                                ParamArrayRecord& plain) {
  // Leftover records are recorded as an assertion, and the work goes on with fresh holders.
  if (extended || plain)
    VLDB_RECORD_ASSERTION(kHandleSource,
                          "pPreQEParamArrayStruct == NULL && pExtParamInfo == NULL");
  extended = ExtParamInfoRecord(frame.legacy());
  plain = ParamArrayRecord(frame.legacy());
  LegacyResult result = OLD_DB::physDbSuccess;
  // The extended form is preferred. When the library has neither entry point, both holders stay
  // empty, and after the information is released the method succeeds without applying any value.
  if (frame.has(OLD_DB::SQLFetchStdProcParamInfoExIndex))
    result = fetchParameterRecord<OLD_DB::SQLFetchStdProcParamInfoExIndex>(frame, file, extended);
  else if (frame.has(OLD_DB::SQLFetchStdProcParamInfoIndex))
    result = fetchParameterRecord<OLD_DB::SQLFetchStdProcParamInfoIndex>(frame, file, plain);
  if (!result.ok()) return result;
  // Tested before the release, because the information fetched above could not be given back
  // without this entry point.
  if (!frame.has(OLD_DB::SQLFreeDataFileInfoIndex)) return OLD_DB::physDbNotSupported;
  // The information is fetched again below with the values applied.
  result = file.releaseInfo(frame.text());
  if (!result.ok()) return result;
  if (extended) {
    return applyValues(frame, extended, n, descriptions, values, release,
                       [&](PreQEExtParamInfo* record) {
                         if (!frame.has(OLD_DB::SQLFetchDataFileInfoVer70ExIndex))
                           return LegacyResult(OLD_DB::physDbNotSupported);
                         // The legacy driver gets the address of the lambda's own copy of the
                         // pointer, so the holder's pointer keeps its value whatever the call
                         // writes there.
                         return file.keepInfoIf(frame.call<OLD_DB::SQLFetchDataFileInfoVer70ExIndex>(
                             file.handle(), 1, file.receiveInfo(), &record));
                       });
  }
  if (plain) {
    return applyValues(frame, plain, n, descriptions, values, release,
                       [&](PreQEParamArray* record) {
                         return file.keepInfoIf(frame.call<OLD_DB::SQLFetchDataFileInfoVer70Index>(
                             file.handle(), 1, file.receiveInfo(), &record));
                       });
  }
  return OLD_DB::physDbSuccess;
}

// ---- The exports ----

DbError fetchTableParameters(Driver& driver, ServerHandle* server, const TableInfo* table,
                             std::uint32_t* count, ParameterInfo*** list, ErrorInfo** error) {
  ExportFrame frame(driver, server, error);
  if (server == nullptr || table == nullptr || count == nullptr || list == nullptr)
    return DbError_InvalidArgument;
  *list = nullptr;
  if (table->tableType != TableType_StoredProcedure) return DbError_Success;
  // A form counts as available if its record can be both fetched and freed, since listParameters
  // does both.
  const bool extendedForm = frame.has(OLD_DB::SQLFetchStdProcParamInfoExIndex) &&
                            frame.has(OLD_DB::SQLFreeStdProcParamInfoExIndex);
  if (!extendedForm && !(frame.has(OLD_DB::SQLFetchStdProcParamInfoIndex) &&
                         frame.has(OLD_DB::SQLFreeStdProcParamInfoIndex)))
    return DbError_NotSupported;
  DataFile file;
  LegacyResult result = server->openDataFile(*table, file, frame.text());
  if (!result.ok()) return frame.finish(result);
  // Kept apart from the legacy result: running out of memory for the host's list does not make the
  // legacy calls fail.
  bool filled = true;
  result = extendedForm
               ? listParameters<OLD_DB::SQLFetchStdProcParamInfoExIndex, ExtParamInfoRecord>(
                     frame, file, count, list, filled)
               : listParameters<OLD_DB::SQLFetchStdProcParamInfoIndex, ParamArrayRecord>(
                     frame, file, count, list, filled);
  if (result.ok()) result = file.close(frame.text());
  if (!filled || !result.ok()) {
    // The list may be complete and still be dropped here, when giving back the record or closing
    // the file failed; the host gets either a list or an error.
    freeRecordList(*count, *list);
    *list = nullptr;
  }
  // A legacy failure takes precedence over a shortage of memory, because it comes with an error
  // text.
  if (!result.ok()) return frame.finish(result);
  return filled ? DbError_Success : DbError_OutOfMemory;
}

DbError freeParametersList(std::uint32_t count, ParameterInfo** list) {
  return freeRecordList(count, list);
}

}  // namespace vldb
