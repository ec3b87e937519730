// A logon record as a host builds one: string properties ("Server", "User
// ID", ...) over texts this object owns, for the tests and benchmarks that
// call the driver over the SQLite legacy driver through its exports.

#ifndef P2SSQLITE_TESTS_HOST_LOGON_H_
#define P2SSQLITE_TESTS_HOST_LOGON_H_

#include <vldb/records.h>
#include <vldb/values.h>

#include <deque>
#include <string>
#include <vector>

#include "support/wide_string.h"

namespace vldb::sqlite::testing {

class HostLogon {
 public:
  void add(const char16_t* name, const std::string& text) {
    texts_.push_back(vldb::wideFromUtf8(text));
    values_.push_back(DbValue{sizeof(DbValue), kindSingle, stringValue, &texts_.back()[0]});
    DbProperty property{};
    property.size = sizeof(DbProperty);
    property.name = const_cast<char16_t*>(name);
    property.valueType = stringValue;
    property.value = &values_.back();
    properties_.push_back(property);
  }
  LogonInfo* info() {
    pointers_.clear();
    for (auto& property : properties_) pointers_.push_back(&property);
    collection_ = PropertyCollection{sizeof(PropertyCollection),
                                     static_cast<uint32_t>(pointers_.size()), pointers_.data()};
    logon_ = LogonInfo{};
    logon_.size = sizeof(LogonInfo);
    logon_.logonProperties = &collection_;
    return &logon_;
  }

 private:
  std::deque<std::u16string> texts_;
  std::deque<DbValue> values_;
  std::deque<DbProperty> properties_;
  std::vector<DbProperty*> pointers_;
  PropertyCollection collection_{};
  LogonInfo logon_{};
};

}  // namespace vldb::sqlite::testing

#endif  // P2SSQLITE_TESTS_HOST_LOGON_H_
