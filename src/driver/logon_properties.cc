// Logon values to the legacy logon record and back, and DbMatchLogonInfo (see
// logon_properties.h).

#include "driver/logon_properties.h"

#include <cstring>
#include <optional>
#include <vector>

#include "model/db_value.h"
#include "model/host_records.h"
#include "model/property_collection.h"
#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/fixed_fields.h"
#include "support/secrets.h"
#include "support/logging.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// Carries logon values between the host's property collection and the legacy logon record.
// logonKeyOf sorts property names into groups, ignoring case; four groups have a narrow field in
// the record, while the password travels beside it and is wiped where it is replaced or no longer
// needed. logonValuesToRecord fills the record, recordToLogonValues appends the record's values to
// a collection and then removes the entries they replace, and matchLogonInfo converts two logons
// and compares the results.
constexpr const char* kConvertSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";

// The accepted names of each group, each group's first name tried first.
struct KeyNames {
  LogonKey key;
  const char16_t* first;
  const char16_t* second;
};
constexpr KeyNames kKeyTable[] = {
    {LogonKey::serverType, u"PreQEServerType", u"ServerType"},
    {LogonKey::serverName, u"PreQEServerName", u"Server"},
    {LogonKey::database, u"PreQEDatabaseName", u"Database"},
    {LogonKey::user, u"UserID", u"User ID"},
    {LogonKey::password, u"Password", nullptr},
};
constexpr std::size_t kNameGroups = 4;  // the groups with a field in the record

// The name written back for each group, in table order.
constexpr const char16_t* kWrittenNames[] = {u"ServerType", u"Server", u"Database",
                                             u"User ID", u"Password"};

// LogonKey must count from 0 in the order of kKeyTable, with `none` after the groups: the index
// picks record fields, written names and the entries of lastOfGroup.
constexpr std::size_t groupIndex(LogonKey key) { return static_cast<std::size_t>(key); }

// The narrow fields of the record, in group order.
char* recordField(PreQELogonInfo& record, std::size_t group) {
  // The order must follow LogonKey, since callers pass a group index. The password has no entry,
  // so `group` must stay below kNameGroups.
  char* fields[kNameGroups] = {record.serverType, record.serverName, record.databaseName,
                               record.userID};
  return fields[group];
}
const char* recordField(const PreQELogonInfo& record, std::size_t group) {
  // The cast only lets both overloads share one table; the pointer returned is const again.
  return recordField(const_cast<PreQELogonInfo&>(record), group);
}

// Walks the collection's entries, skipping (and recording) null ones.
template <class Visit>
void forEachProperty(const PropertyCollection& collection, Visit visit) {
  if (collection.properties == nullptr) return;
  for (std::uint32_t i = 0; i < collection.count; ++i) {
    const DbProperty* property = collection.properties[i];
    if (property == nullptr) {
      VLDB_RECORD_ASSERTION(kConvertSource, "prop != NULL");
      continue;
    }
    visit(*property);
  }
}

// Appends a string property `name` = `text`; false when memory is short.
bool appendString(PropertyCollection* collection, const char16_t* name,
                  const char16_t* text, std::uint32_t options) {
  DbProperty property;
  constructProperty(&property);
  property.name = const_cast<char16_t*>(name);
  property.valueType = stringValue;
  property.options = options;
  // Success needs all three steps: the value set, one property added, and the new last entry found
  // to be a whole copy.
  bool added = setStringValue(&property, text) == DbError_Success &&
               addCopy(collection, &property) == 1 &&
               copiedWhole(&property, collection->properties[collection->count - 1]);
  // Done before destroyValue, so that password text is not left behind in freed memory.
  wipePasswordValue(&property);
  property.name = nullptr;  // borrowed
  // What construction allocated: the value and its data.
  destroyValue(property.value);
  return added;
}

}  // namespace

// ---- The conversion -------------------------------------------------------------

LogonKey logonKeyOf(const char16_t* name) {
  if (name == nullptr) return LogonKey::none;
  std::u16string_view view = wideView(name);
  for (const KeyNames& names : kKeyTable) {
    if (equalsNoCase(view, names.first)) return names.key;
    if (names.second != nullptr && equalsNoCase(view, names.second)) return names.key;
  }
  return LogonKey::none;
}

void logonValuesToRecord(const LogonInfo* info, PreQELogonInfo* destination,
                         std::u16string& password, std::uint32_t codePage) {
  // A missing argument leaves the record and the password as they were.
  if (info == nullptr || info->logonProperties == nullptr || destination == nullptr) return;
  std::u16string names[kNameGroups];
  forEachProperty(*info->logonProperties, [&](const DbProperty& property) {
    SecretWide value;
    value.text = valueAsText(property);
    // Empty values are passed over and cannot blank an earlier one. Among the others the last of a
    // group wins: Server = "a" followed by PreQEServerName = "b" gives "b".
    if (value.text.empty()) return;
    LogonKey key = logonKeyOf(property.name);
    if (key == LogonKey::none) return;
    if (key == LogonKey::password) {
      // Wiped before the assignment, which may move to a new block and free the old text as it
      // was.
      wipe(password);
      password = value.text;
    } else {
      names[groupIndex(key)] = value.text;
    }
  });
  // All four fields are written, also for groups without a value. Those, and names the code page
  // cannot express, become empty text.
  for (std::size_t group = 0; group < kNameGroups; ++group) {
    std::optional<std::string> narrow = narrowFromWide(names[group].c_str(), codePage);
    boundedCopy(recordField(*destination, group), narrow ? narrow->c_str() : "",
                OLD_DB::logonNameCapacity, codePage);
  }
}

bool recordToLogonValues(const PreQELogonInfo* source, const char* password,
                         std::size_t passwordCapacity, LogonInfo* returned,
                         std::uint32_t codePage) {
  // With no source or no collection there is nothing to lose, so the answer is complete.
  if (returned == nullptr || returned->logonProperties == nullptr || source == nullptr)
    return true;
  PropertyCollection* collection = returned->logonProperties;
  bool complete = true;

  // 1. The values as the legacy driver left them, appended in group order.
  for (std::size_t group = 0; group < kNameGroups; ++group) {
    std::string name = fixedFieldText(recordField(*source, group), OLD_DB::logonNameCapacity);
    if (name.empty()) continue;
    std::optional<std::u16string> wide = wideFromNarrow(name.c_str(), codePage);
    if (!wide || wide->empty()) continue;
    // appendString stands before `complete`, so an earlier failure does not keep the remaining
    // values from being tried.
    complete = appendString(collection, kWrittenNames[group], wide->c_str(), 0) && complete;
  }
  if (password != nullptr) {
    SecretNarrow narrow;
    narrow.text = fixedFieldText(password, passwordCapacity);
    if (!narrow.text.empty()) {
      // The extra unit is for the terminator. The buffer belongs to this function so that it can
      // be wiped below.
      std::vector<char16_t> wide(wideBufferUnits(narrow.text.size() + 1));
      if (wideFromNarrow(wide.data(), narrow.text.c_str(), wide.size(), codePage) != nullptr &&
          wide[0] != u'\0')
        complete = appendString(collection, kWrittenNames[groupIndex(LogonKey::password)],
                                wide.data(), 8) &&
                   complete;
      // Wiped whether or not the conversion or the append succeeded, before the vector frees its
      // memory.
      wipe(wide.data(), wide.size() * sizeof(char16_t));
    }
  }

  // 2. The names to remove: empty values, and every earlier member of a group.
  std::vector<std::u16string> removals;
  // Holds the latest property met of each group. The values of step 1 were appended at the end, so
  // they are met last and outlive older entries of their group.
  const DbProperty* lastOfGroup[groupIndex(LogonKey::none)] = {};
  forEachProperty(*collection, [&](const DbProperty& property) {
    SecretWide value;
    value.text = valueAsText(property);
    if (value.text.empty()) {
      // The name is copied and the removal put off, because removing now would change the
      // collection during the walk.
      removals.push_back(wideString(property.name));
      return;
    }
    LogonKey key = logonKeyOf(property.name);
    if (key == LogonKey::none) return;
    const DbProperty*& met = lastOfGroup[groupIndex(key)];
    // The earlier member goes, not the current one. With Server = "old" and an appended Server =
    // "new", the list receives "Server" once, and step 3 takes "old", the first of that name.
    if (met != nullptr) removals.push_back(wideString(met->name));
    met = &property;
  });

  // 3. Each removal takes the first property of its name.
  for (const std::u16string& name : removals) {
    // Removing a password wipes its text first.
    removeByName(collection, name.c_str());
  }
  return complete;
}

DbError matchLogonInfo(const LogonInfo* first, const LogonInfo* second,
                       const LogonOptions* options, std::int16_t* matches,
                       std::uint32_t codePage) {
  if (matches == nullptr) return DbError_InvalidArgument;
  *matches = 0;
  if (first == nullptr || second == nullptr || first->logonProperties == nullptr ||
      second->logonProperties == nullptr || options == nullptr)
    return DbError_InvalidArgument;

  auto freshRecord = [] {
    // Zeroed, so that the name fields hold empty text from the start.
    PreQELogonInfo record{};
    record.processHandle = platform::currentProcess();
    return record;
  };
  PreQELogonInfo a = freshRecord(), b = freshRecord();
  SecretWide passwordA, passwordB;
  logonValuesToRecord(first, &a, passwordA.text, codePage);
  logonValuesToRecord(second, &b, passwordB.text, codePage);

  // Names are compared in their narrow form and with case. The server type takes no part in the
  // match.
  bool same = std::strcmp(a.serverName, b.serverName) == 0 &&
              std::strcmp(a.databaseName, b.databaseName) == 0;
  // User and password count only when the option is not 0. With 0, two users on the same server
  // and database match.
  if (same && options->credentialsOption != 0)
    same = std::strcmp(a.userID, b.userID) == 0 && passwordA.text == passwordB.text;
  *matches = same ? 1 : 0;
  return DbError_Success;
}

}  // namespace vldb
