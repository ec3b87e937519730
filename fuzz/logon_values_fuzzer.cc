// A host's logon values made of arbitrary bytes: a property collection with
// logon names in any case (and other names), string values and values of
// other kinds and types, null values, null entries, nested collections,
// records of any size, and an allocation that may fail anywhere. The logon
// record is copied, its values read into a legacy logon record in one of
// the language table's code pages, a legacy record whose fixed fields the
// bytes fill (without a NUL, past what the code page can read) is read back
// into the copy, two logons are matched, and the collection is copied,
// merged, searched and pruned; everything is given back. Under the
// sanitizers nothing may overrun or leak, and every answer is a result code.
//
// Input: code page and failure point (a byte each), then the collection.

#include <olddb/logon.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "driver/logon_properties.h"
#include "model/host_records.h"
#include "model/property_collection.h"
#include "support/host_memory.h"

namespace vldb {
namespace {

constexpr std::uint32_t kCodePages[] = {1252, 932, 949, 65001, 28595, 0};
constexpr const char16_t* kNames[] = {u"Server", u"SERVER", u"Database", u"User ID", u"user id",
                                      u"Password", u"PASSWORD", u"Data Source", u"UID",
                                      u"Server Type", u"", nullptr};
constexpr std::uint32_t kValueTypes[] = {stringValue, int32sValue, int16sValue, numberValue,
                                         notSetValue, memoValue, 99};

// The host's records, in the host's own storage.
class Host {
 public:
  explicit Host(Input& in) : in_(in) {}

  PropertyCollection* collection(int depth) {
    PropertyCollection& c = collections_.emplace_back();
    const std::uint8_t shape = in_.next();
    c.size = shape & 0x80 ? 4 : sizeof(PropertyCollection);
    c.count = shape % 8;
    if (shape & 0x40) {
      c.properties = nullptr;  // a count without an array
      return &c;
    }
    std::vector<DbProperty*>& entries = pointers_.emplace_back();
    for (std::uint32_t i = 0; i < c.count; ++i)
      entries.push_back(in_.next() % 9 == 0 ? nullptr : property(depth));
    c.properties = entries.data();
    return &c;
  }

 private:
  DbProperty* property(int depth) {
    DbProperty& p = properties_.emplace_back();
    const std::uint8_t shape = in_.next();
    p.size = shape & 0x80 ? 16 : sizeof(DbProperty);
    p.name = name();
    p.alternateName = shape & 0x01 ? name() : nullptr;
    p.auxiliaryText = shape & 0x02 ? text() : nullptr;
    p.valueType = kValueTypes[in_.next() % std::size(kValueTypes)];
    p.value = shape & 0x04 ? nullptr : value(p.valueType);
    p.options = in_.next();
    p.subProperties = (shape & 0x08) && depth < 3 ? collection(depth + 1) : nullptr;
    return &p;
  }

  char16_t* name() {
    const std::uint8_t pick = in_.next();
    if (pick < 0xF0) {
      const char16_t* known = kNames[pick % std::size(kNames)];
      return known ? &texts_.emplace_back(known)[0] : nullptr;
    }
    return text();
  }

  // Text of any units, NUL-terminated.
  char16_t* text() {
    std::u16string& t = texts_.emplace_back();
    for (std::uint8_t n = in_.next() % 40; n > 0 && !in_.empty(); --n) {
      char16_t unit = static_cast<char16_t>(in_.next16());
      t.push_back(unit == 0 ? u'x' : unit);
    }
    return &t[0];
  }

  DbValue* value(std::uint32_t propertyType) {
    DbValue& v = values_.emplace_back();
    const std::uint8_t shape = in_.next();
    v.size = shape & 0x80 ? 8 : sizeof(DbValue);
    v.kind = shape & 0x40 ? kindNone : kindSingle;
    // Mostly the property's type; sometimes another one.
    v.valueType = shape & 0x20 ? kValueTypes[shape % std::size(kValueTypes)] : propertyType;
    if (v.valueType == stringValue || v.valueType == memoValue) {
      v.data = shape & 0x10 ? nullptr : text();
    } else {
      std::string& bytes = bytes_.emplace_back(16, '\0');
      for (char& b : bytes) b = static_cast<char>(in_.next());
      v.data = &bytes[0];
    }
    return &v;
  }

  Input& in_;
  std::deque<PropertyCollection> collections_;
  std::deque<std::vector<DbProperty*>> pointers_;
  std::deque<DbProperty> properties_;
  std::deque<DbValue> values_;
  std::deque<std::u16string> texts_;
  std::deque<std::string> bytes_;
};

bool isResult(DbError code) { return code >= 0 && code <= 1000; }

}  // namespace
}  // namespace vldb

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vldb;
  if (size < 2) return 0;
  const std::uint32_t codePage = kCodePages[data[0] % std::size(kCodePages)];
  const long failAfter = data[1] < 0xC0 ? -1 : data[1] - 0xC0;
  Input in(data + 2, size - 2);
  Host host(in);
  const long live = hostAllocationCounts().live;

  LogonInfo info{};
  info.size = in.next() & 1 ? 8 : sizeof(LogonInfo);
  info.logonProperties = host.collection(0);

  // A legacy logon record as a legacy driver might leave it: every byte
  // the input's, no NUL where the field ends.
  PreQELogonInfo written;
  std::memset(&written, 'A', sizeof written);
  char password[512];
  std::memset(password, 'p', sizeof password);
  for (char* field : {written.serverName, written.databaseName, written.userID, password})
    for (int i = 0; i < 16 && !in.empty(); ++i) field[i] = static_cast<char>(in.next() | 0x01);
  written.extension = nullptr;

  failHostAllocationAfter(failAfter);
  bool complete = false;
  LogonInfo* copy = copyLogonInfo(&info, &complete);

  PreQELogonInfo record;
  std::memset(&record, 0, sizeof record);
  std::u16string secret;
  logonValuesToRecord(&info, &record, secret, codePage);
  for (const char* field : {record.serverType, record.serverName, record.databaseName, record.userID})
    if (std::memchr(field, 0, OLD_DB::logonNameCapacity) == nullptr) std::abort();

  if (copy != nullptr) {
    recordToLogonValues(&written, password, sizeof password, copy, codePage);
    LogonOptions options{sizeof(LogonOptions), static_cast<std::uint16_t>(data[0] & 1), 0};
    std::int16_t matches = -1;
    if (!isResult(matchLogonInfo(&info, copy, &options, &matches, codePage))) std::abort();
  }

  PropertyCollection* other = createPropertyCollectionCopy(info.logonProperties);
  if (other != nullptr) {
    (void)mergeFrom(other, info.logonProperties);
    (void)findIndex(*other, u"server");
    (void)removeByName(other, u"PASSWORD");
    if (!isResult(freePropertyCollection(other))) std::abort();
  }
  failHostAllocationAfter(-1);
  freeLogonInfo(copy);
  if (hostAllocationCounts().live != live) std::abort();
  return 0;
}
