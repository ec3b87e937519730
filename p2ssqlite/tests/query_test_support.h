// A query through the SQLite legacy driver's entry points, run the way the
// driver runs one: files opened and described, the fields a query reads
// marked selected at their record offsets, one build-and-execute call with
// the records the test made, records read file by file, and every value
// decoded from the legacy layout into the text SQLite itself gives for it,
// so that a test compares the rows with what SQLite answers for the same
// SQL.

#ifndef P2SSQLITE_TESTS_QUERY_TEST_SUPPORT_H_
#define P2SSQLITE_TESTS_QUERY_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <olddb/olddb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "legacy_library.h"
#include "legacy_values.h"
#include "query_test_data.h"
#include "support/code_pages.h"

namespace vldb::sqlite::testing {

using legacy_driver::testing::ErrorText;
using legacy_driver::testing::lib;

// Runs one legacy query with two cooperating objects. QueryRecords owns the storage behind the raw
// pointers in the query's records, while LegacyQuery holds the open files, their descriptions and
// the buffers rows are read into. A test fills a QueryRecords, checks opened(), calls build(),
// then takes rows with read() or readAll(). Those find each value through the offsets set when the
// files were opened and turn it into text with decode(). Reading still uses the computed-field
// descriptors inside the QueryRecords, so that object has to outlive the last read.
#define LEGACY(name) CALL(name)

// The language the query tests run in, and its code page (1252: the names
// and texts of the tests have a form in it).
constexpr const char* kLanguage = "en";
// Text that has no conversion becomes a marker instead of an exception, so the failure shows up as
// a wrong value in the row comparison.
inline std::string utf8FromNarrow(const char* narrow) {
  auto wide = vldb::wideFromNarrow(narrow, vldb::codePageForLanguage(u"en"));
  return wide ? vldb::utf8FromWide(*wide) : "<unconvertible>";
}

// The order of fields decides two things: where each value sits in the record buffer and the order
// of the decoded values in a row. The alias replaces the file's name in the driver's description
// while the file is open.
struct FileRequest {
  std::string table;
  std::string alias;
  std::vector<std::string> fields;  // read, in this order
};

// The records of one query; all texts narrow (the tests run in UTF-8).
class QueryRecords {
 public:
  // The copy lives in a deque, whose elements stay in place as more are added, so the returned
  // pointer is good for the life of this object. In a vector, growth would move the strings, and
  // short ones keep their characters inside the string object itself.
  char* text(const std::string& s) { return texts_.emplace_back(s).data(); }
  // Numbers are held at a hundred times their value: 12.5 is stored as 1250, and decode()
  // multiplies by 0.01 to get 12.5 back.
  void* number(double v) { return &numbers_.emplace_back(v * 100); }
  void* integer(std::int64_t v) { return &integers_.emplace_back(v); }
  // The text must parse as a date, because the day number is dereferenced without a check. The
  // result points at three 32-bit integers with the day number first.
  void* date(const std::string& text) {
    auto& triple = triples_.emplace_back();
    triple[0] = *legacy_sql::dayNumberFromText(text);
    triple[1] = -1;
    triple[2] = 0;
    return triple.data();
  }
  // A single value is written as a range whose two ends are the same pointer, both with the flag
  // 1.
  PreQERangeValue single(void* v) { return {v, 1, v, 1}; }

  // A null alias is passed on as null, which is not the same as an empty text.
  void range(const char* alias, const char* field, int16_t type, int16_t include,
             std::vector<PreQERangeValue> values) {
    PreQERangeInfo& r = ranges_.emplace_back();
    r.alias = alias ? text(alias) : nullptr;
    r.condition.fieldName = text(field);
    r.condition.valueType = type;
    r.condition.include = include;
    // The values are moved into pairs_ before their address is taken, since the parameter is gone
    // when this method returns and the record is read only later, in build().
    auto& pairs = pairs_.emplace_back(std::move(values));
    r.condition.valueCount = static_cast<int16_t>(pairs.size());
    r.condition.values = pairs.data();
    rangeList.push_back(&r);
  }
  // The ends are positions in the list of files given to LegacyQuery, because the file
  // descriptions are not known here; build() replaces them with pointers. Each pair holds the from
  // field and then the to field, and there may be no more pairs than the record's fixed arrays can
  // take.
  void link(int from, int to, int16_t lookupType, std::vector<std::pair<int16_t, int16_t>> fields) {
    PreQELinkInfo& l = links_.emplace_back();
    l = PreQELinkInfo{};
    l.pairCount = static_cast<int16_t>(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      l.fromFields[i] = fields[i].first;
      l.toFields[i] = fields[i].second;
    }
    l.lookupType = lookupType;
    // linkEnds and linkList must grow together: build() uses a link's position in one to look up
    // its ends in the other.
    linkEnds.push_back({from, to});
    linkList.push_back(&l);
  }
  // Entries are kept by value in a vector that may move as it grows, so build() takes the address
  // of the array only when it makes the call.
  void sort(const char* alias, const char* field, int16_t code) {
    sortEntries.push_back({text(field), alias ? text(alias) : nullptr, code});
  }
  void group(const char* alias, const char* field) {
    groupEntries.push_back({10, text(field), alias ? text(alias) : nullptr});
  }
  // A computed field: an aggregate of a field, or an expression.
  void computed(const char* alias, const char* name, int16_t aggregate, int16_t type,
                uint16_t size, const char* expression = nullptr) {
    // The descriptor's computedOffset stays zero here, because it depends on the sizes of the
    // fields added earlier; build() fills it in.
    PreQEFieldDescriptor& d = descriptors_.emplace_back();
    d = PreQEFieldDescriptor{};
    d.size = 44;
    d.fieldName = text(name);
    d.alias = alias ? text(alias) : nullptr;
    d.aggregateCode = aggregate;
    // The descriptor only flags that there is an expression. The expression's text travels in a
    // record of its own that carries the same field name.
    d.isExpression = expression != nullptr;
    d.fieldType = type;
    d.valueSize = size;
    descriptorList.push_back(&d);
    if (expression != nullptr) {
      expressions_.push_back(PreQEExpression{10, text(name), text(expression)});
      // Taking this address is sound because expressions_ is a deque, so later additions leave
      // earlier elements where they are.
      expressionList.push_back(&expressions_.back());
    }
  }
  // The clause number indexes the options array directly and must be within it. Without any call
  // to this method, withOptions stays false and build() passes a null pointer instead of empty
  // options.
  void override(int clause, int16_t replace, const char* a, const char* b) {
    withOptions = true;
    options.clauses[clause] = PreQEClauseOverride{replace, a ? text(a) : nullptr, b ? text(b) : nullptr};
  }

  std::vector<PreQERangeInfo*> rangeList;
  std::vector<PreQELinkInfo*> linkList;
  std::vector<std::pair<int, int>> linkEnds;
  std::vector<PreQESortEntry> sortEntries;
  std::vector<PreQEGroupEntry> groupEntries;
  std::vector<PreQEFieldDescriptor*> descriptorList;
  std::vector<PreQEExpression*> expressionList;
  PreQEQueryOptions options{};
  bool withOptions = false;
  // Not owned. build() copies the pointer into readInfo_, which also goes along with each read, so
  // the nodes must stay alive until reading is over.
  PreQESelectionNode* selection = nullptr;

 private:
  std::deque<std::string> texts_;
  std::deque<double> numbers_;
  std::deque<std::int64_t> integers_;
  std::deque<std::array<std::int32_t, 3>> triples_;
  std::deque<PreQERangeInfo> ranges_;
  std::deque<std::vector<PreQERangeValue>> pairs_;
  std::deque<PreQELinkInfo> links_;
  std::deque<PreQEFieldDescriptor> descriptors_;
  std::deque<PreQEExpression> expressions_;
};

// Open files of one connection, with the buffers a rowset keeps.
class LegacyQuery {
 public:
  // A file that fails to open adds nothing to the per-file vectors, so file positions match those
  // of requests_ only when opened() is true. Tests need to check it before building.
  LegacyQuery(OLD_DB::ConnectionHandle connection, PreQELogonInfo* logon,
              std::vector<FileRequest> files)
      : connection_(connection), logon_(logon), requests_(std::move(files)) {
    for (const FileRequest& request : requests_) open(request);
  }
  // The driver's own name pointer goes back before the description is freed, because until then
  // the name points into aliases_, memory the driver did not provide. The file itself is closed
  // last, after its descriptions are released.
  ~LegacyQuery() {
    ErrorText error;
    for (std::size_t i = 0; i < handles_.size(); ++i) {
      LEGACY(SQLTermDataFileForReading)(handles_[i], error.data());
      infos_[i]->name = savedNames_[i];
      LEGACY(SQLFreeDataFileIndexInfo)(&indexInfos_[i], error.data());
      LEGACY(SQLFreeDataFileInfo)(&infos_[i], error.data());
      LEGACY(SQLCloseDataFile)(connection_, &handles_[i], error.data());
    }
    // Both pointers are still null when there were no computed fields, and free() accepts that.
    std::free(readInfo_.computedValues);
    std::free(readInfo_.computedStates);
  }
  bool opened() const { return opened_; }

  // An unknown name fails the test but still yields 0, so that callers can go on to index the
  // field array.
  int fieldNumber(int file, const std::string& name) const {
    for (int j = 0; j < infos_[file]->fieldCount; ++j) {
      if (name == infos_[file]->fields[j].name) return j;
    }
    ADD_FAILURE() << "no field " << name;
    return 0;
  }
  PreQEDataFileInfo* info(int file) { return infos_[file]; }
  PreQEIndexInfo* indexInfo(int file) { return indexInfos_[file]; }
  OLD_DB::DataFileHandle handle(int file) { return handles_[file]; }

  // Builds (and, with buildOnly 0, runs) the query; the result of the call.
  OLD_DB::PhysDbError build(QueryRecords& r, ErrorText* error, int16_t buildOnly = 0,
                            int16_t sequentialRead = 1) {
    for (auto& link : r.linkList) {
      // The loop variable is a reference into linkList, so its address minus the start of the
      // array is the link's position, which picks the matching entry of linkEnds.
      const auto& ends = r.linkEnds[&link - r.linkList.data()];
      link->fromFile = infos_[ends.first];
      link->toFile = infos_[ends.second];
    }
    // The computed fields' layout, as the driver makes it.
    uint16_t total = 0;
    int computed = 0;
    // Computed values are packed one after another with no padding. Fields of 8, 4 and 8 bytes get
    // the offsets 0, 8 and 12, and total ends at 20.
    for (PreQEFieldDescriptor* d : r.descriptorList) {
      d->computedOffset = total;
      total += d->valueSize;
      ++computed;
      computedTypes_.push_back(d->fieldType);
    }
    readInfo_ = PreQEReadInfo{};
    readInfo_.size = 28;
    readInfo_.queryValue = -1;
    readInfo_.selection = r.selection;
    // One zeroed block holds the values of all computed fields, and a second holds a two-byte
    // state for each. A state that remains zero means the value is not null.
    if (computed > 0) {
      readInfo_.computedValues = static_cast<uint8_t*>(std::calloc(total, 1));
      readInfo_.computedStates = static_cast<int16_t*>(std::calloc(computed, 2));
    }
    // read() gets no QueryRecords, so the pointers are kept here. Only the pointers are copied;
    // the descriptors still belong to the QueryRecords.
    descriptors_ = r.descriptorList;
    PreQESortInfo sort{r.sortEntries.data(), static_cast<int16_t>(r.sortEntries.size())};
    PreQEGroupInfo group{8, r.groupEntries.data(), static_cast<int16_t>(r.groupEntries.size())};
    command = PreQECommandText{};
    // Empty lists go to the driver as null pointers, since data() of an empty vector need not be
    // null.
    PreQERangeInfo** ranges = r.rangeList.empty() ? nullptr : r.rangeList.data();
    PreQELinkInfo** links = r.linkList.empty() ? nullptr : r.linkList.data();
    const auto fileCount = static_cast<int16_t>(handles_.size());
    const auto rangeCount = static_cast<int32_t>(r.rangeList.size());
    const auto linkCount = static_cast<int16_t>(r.linkList.size());
    PreQEQueryOptions* options = r.withOptions ? &r.options : nullptr;
    // This entry point has no parameters for computed fields, groups, expressions or the read
    // information, so those parts of the records have no effect on its call.
    if (entryPoint == OLD_DB::SQLBuildAndExecSQLQueryVer20Index) {
      return LEGACY(SQLBuildAndExecSQLQueryVer20)(
          connection_, logon_, handles_.data(), infos_.data(), nullptr,
          r.sortEntries.empty() ? nullptr : &sort, 0, indexInfos_.data(), fileCount, ranges,
          rangeCount, links, linkCount, sequentialRead, buildOnly, options, &command, error->data());
    }
    // This call takes no sort either, so sort entries in the records are left out of the query.
    if (entryPoint == OLD_DB::SQLBuildAndExecSQLQueryVer110Index) {
      return LEGACY(SQLBuildAndExecSQLQueryVer110)(
          connection_, logon_, handles_.data(), infos_.data(), nullptr, indexInfos_.data(),
          fileCount, ranges, rangeCount, links, linkCount, sequentialRead, buildOnly, options,
          &command, error->data());
    }
    // From here on the full set is passed. The sort and group headers are locals, valid only
    // during the call.
    if (entryPoint == OLD_DB::SQLBuildAndExecSQLQueryVer70Index) {
      return LEGACY(SQLBuildAndExecSQLQueryVer70)(
          connection_, logon_, handles_.data(), infos_.data(), nullptr,
          r.sortEntries.empty() ? nullptr : &sort, 0, indexInfos_.data(), fileCount, ranges,
          rangeCount, links, linkCount, sequentialRead, buildOnly, options, &command, 0,
          r.descriptorList.empty() ? nullptr : r.descriptorList.data(),
          static_cast<int16_t>(r.descriptorList.size()), r.groupEntries.empty() ? nullptr : &group,
          r.expressionList.empty() ? nullptr : r.expressionList.data(),
          static_cast<int32_t>(r.expressionList.size()), &readInfo_, error->data());
    }
    // Any other value of entryPoint ends up here, including the default. The arguments are the
    // same as in the call above.
    return LEGACY(SQLBuildAndExecSQLQueryVer70Ex)(
        connection_, logon_, handles_.data(), infos_.data(), nullptr,
        r.sortEntries.empty() ? nullptr : &sort, 0, indexInfos_.data(),
        static_cast<int16_t>(handles_.size()), r.rangeList.empty() ? nullptr : r.rangeList.data(),
        static_cast<int32_t>(r.rangeList.size()), r.linkList.empty() ? nullptr : r.linkList.data(),
        static_cast<int16_t>(r.linkList.size()), sequentialRead, buildOnly,
        r.withOptions ? &r.options : nullptr, &command, 0,
        r.descriptorList.empty() ? nullptr : r.descriptorList.data(),
        static_cast<int16_t>(r.descriptorList.size()), r.groupEntries.empty() ? nullptr : &group,
        r.expressionList.empty() ? nullptr : r.expressionList.data(),
        static_cast<int32_t>(r.expressionList.size()), &readInfo_, error->data());
  }

  // The command text joined as the driver joins it without overrides.
  std::string commandText() const {
    std::string out;
    // Parts that are null are skipped one by one, so firstKeyword appears even when firstText is
    // missing. The later clauses differ: there a keyword without its text is dropped.
    for (const char* part : {command.opening1, command.opening2, command.firstKeyword,
                             command.firstText}) {
      if (part) out += part;
    }
    auto clause = [&](const char* keyword, const char* text) {
      if (text) out += std::string(keyword ? keyword : "") + text;
    };
    clause(command.secondKeyword, command.secondText);
    clause(command.thirdKeyword, command.thirdText);
    clause(command.closingKeyword, command.closingText);
    return out;
  }

  // Reads one record of every file; false at the end or on a failure
  // (`result` then says which).
  bool read(std::vector<std::string>* row, OLD_DB::PhysDbError* result, ErrorText* error) {
    row->clear();
    int16_t found = 1;
    int32_t value = 0;
    for (std::size_t i = 0; i < handles_.size(); ++i) {
      // States are two bytes wide, hence the factor. Clearing them keeps a null of the previous
      // record from showing in this one.
      std::memset(states_[i].data(), 0, states_[i].size() * 2);
      // Only the read of the last file carries this flag, and only if there are computed fields,
      // which belong to the whole row and not to one file.
      readInfo_.lastFile = i + 1 == handles_.size() && !computedTypes_.empty();
      *result = LEGACY(SQLReadNextRecurringRecord20)(
          connection_, handles_[i], records_[i].data(), states_[i].data(), nullptr, nullptr, &found,
          &value, descriptors_.empty() ? nullptr : descriptors_.data(),
          static_cast<int16_t>(descriptors_.size()), &readInfo_, error->data());
      // The row may already hold values of earlier files when a later one stops, so it must not be
      // used after a false result. A zero result together with false means the end of the rows.
      if (*result != 0 || found == 0) return false;
      decodeFile(static_cast<int>(i), row);
    }
    // Computed values come after those of all files, in the order they were added. The file number
    // 0 passed to decode() matters only for the memo types, which need a file handle.
    for (std::size_t k = 0; k < computedTypes_.size(); ++k) {
      const PreQEFieldDescriptor* d = descriptors_[k];
      row->push_back(readInfo_.computedStates[k] != 0
                         ? "<null>"
                         : decode(computedTypes_[k], readInfo_.computedValues + d->computedOffset, 0));
    }
    return true;
  }

  // Every record; a failure ends the test.
  std::vector<std::vector<std::string>> readAll() {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    OLD_DB::PhysDbError result = 0;
    ErrorText error;
    while (read(&row, &result, &error)) rows.push_back(row);
    EXPECT_EQ(result, 0) << error.utf8();
    return rows;
  }

  // The state of field `j`: the driver counts the selected fields before it.
  int16_t state(int file, int j) const {
    // States are packed by field number, counting selected fields only. If fields 1 and 4 are
    // selected, field 4 has one selected field before it, so its state is entry 1.
    int selected = 0;
    for (int k = 0; k < j; ++k) selected += infos_[file]->fields[k].selected != 0;
    return states_[file][selected];
  }

  // The values of file `file`'s fields in the current record, in request order.
  void decodeFile(int file, std::vector<std::string>* row) {
    for (const std::string& name : requests_[file].fields) {
      // Offsets follow the request order but states follow the field order, so both are looked up
      // by field number.
      const int j = fieldNumber(file, name);
      const PreQEFieldInfo& f = infos_[file]->fields[j];
      row->push_back(state(file, j) != 0 ? "<null>"
                                         : decode(f.fieldType, records_[file].data() + f.recordOffset, file));
    }
  }

  std::string decode(int16_t type, const uint8_t* at, int file) {
    // Values are packed without alignment, so they are copied out with memcpy instead of being
    // read through a cast pointer.
    auto get32 = [&](int offset) {
      std::int32_t v;
      std::memcpy(&v, at + offset, 4);
      return v;
    };
    switch (type) {
      case 17: {
        std::int64_t v;
        std::memcpy(&v, at, 8);
        return std::to_string(v);
      }
      case 4: return std::to_string(get32(0));
      case 6: case 7: {
        double v;
        std::memcpy(&v, at, 8);
        return sqliteRealText(v * 0.01);
      }
      case 8: {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return std::to_string(v);
      }
      case 9: return legacy_sql::dateText(get32(0));
      case 10: return legacy_sql::timeText(get32(0));
      // Type 15 below combines this form with the one above: the day in the first four bytes and
      // the time in the next four.
      case 15: return legacy_sql::dateTimeText(get32(0), get32(4));
      case 11: return utf8FromNarrow(reinterpret_cast<const char*>(at));
      // The record holds only a reference to the memo, and the content is fetched through the
      // file's handle. A null result without an error counts as a null value.
      case 13: case 14: {
        char* text = nullptr;
        ErrorText error;
        EXPECT_EQ(LEGACY(SQLFetchPersistentMemoField)(handles_[file], const_cast<uint8_t*>(at), &text,
                                                      error.data()), 0) << error.utf8();
        if (text == nullptr) return "<null>";
        std::string out;
        if (type == 13) {
          out = utf8FromNarrow(text);
          // The text was allocated by the driver and goes back through its own call, which is also
          // expected to clear the pointer.
          EXPECT_EQ(LEGACY(SQLFreePersistentMemoField)(handles_[file], &text, error.data()), 0);
          EXPECT_EQ(text, nullptr);
        } else {
          // For type 14 the returned pointer is a memory handle and not text. It must be locked
          // before its bytes can be read, and it is freed here by the caller. An empty block is
          // never locked.
          auto block = static_cast<vldb::platform::GlobalHandle>(text);
          const std::size_t size = vldb::platform::globalSize(block);
          auto* bytes = static_cast<const unsigned char*>(size ? vldb::platform::globalLock(block) : nullptr);
          static const char* hex = "0123456789ABCDEF";
          for (std::size_t i = 0; i < size; ++i) {
            // Two uppercase digits per byte, the high half first, as SQLite's hex() writes them:
            // the byte 79 becomes 4F.
            out += hex[bytes[i] >> 4];
            out += hex[bytes[i] & 15];
          }
          if (size) vldb::platform::globalUnlock(block);
          vldb::platform::globalFree(block);
        }
        return out;
      }
      // An unhandled type gives a visible marker, so the comparison fails with the type's number
      // in the output.
      default: return "<type " + std::to_string(type) + ">";
    }
  }

  PreQECommandText command{};
  // The same record goes to the build call and then to each read, and its computed buffers are
  // filled between them, so it must persist across calls.
  PreQEReadInfo readInfo_{};
  // The build-and-execute entry point build() calls.
  OLD_DB::EntryPointIndex entryPoint = OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex;

 private:
  void open(const FileRequest& request) {
    ErrorText error;
    OLD_DB::DataFileHandle handle = 0;
    char buffer[256] = {};
    char* bufferPointer = buffer;
    int32_t value = 0;
    if (LEGACY(SQLOpenDataFileIfRecognizedVer19)(connection_, logon_, request.table.c_str(), 1,
                                                 &bufferPointer, &value, &handle, error.data()) != 0) {
      ADD_FAILURE() << request.table << ": " << error.utf8();
      opened_ = false;
      return;
    }
    PreQEDataFileInfo* info = nullptr;
    EXPECT_EQ(LEGACY(SQLFetchDataFileInfo)(handle, 1, &info, error.data()), 0) << error.utf8();
    PreQEIndexInfo* index = nullptr;
    EXPECT_EQ(LEGACY(SQLFetchDataFileIndexInfo)(handle, info, &index, error.data()), 0) << error.utf8();
    // Both members are cleared, so the query starts with no index chosen for the file.
    if (index != nullptr) index->value = index->useIndex = 0;
    // These vectors are extended together, so that one position stands for one file in all of
    // them.
    handles_.push_back(handle);
    infos_.push_back(info);
    indexInfos_.push_back(index);
    char* ownName = info->name;  // a member of a packed record: copied, never bound
    savedNames_.push_back(ownName);
    aliases_.push_back(request.alias);
    // aliases_ is a deque for the sake of this pointer: opening another file must not move the
    // string.
    info->name = aliases_.back().data();
    // The field matching of the driver: each field read gets its offset.
    uint16_t length = 0;
    // fieldNumber() searches infos_, so the description must already have been added above.
    // Offsets run in request order: a 4-byte integer, a text of size 10 and an 8-byte number get
    // 0, 4 and 15, because a text takes one more byte for its terminator. A size of zero means
    // alternateSize counts instead.
    for (const std::string& name : request.fields) {
      PreQEFieldInfo& f = info->fields[fieldNumber(static_cast<int>(infos_.size()) - 1, name)];
      f.selected = 1;
      f.recordOffset = length;
      length += (f.size != 0 ? f.size : f.alternateSize) + (f.fieldType == 11 ? 1 : 0);
    }
    info->recordLength = length;
    // The fill byte is not zero, so a value the driver failed to write does not pass for a
    // plausible 0 or an empty text. The extra byte keeps the buffer from being empty when no field
    // is requested.
    records_.emplace_back(length + 1, 0xCD);
    states_.emplace_back(info->fieldCount, 0);
  }

  OLD_DB::ConnectionHandle connection_;
  PreQELogonInfo* logon_;
  std::vector<FileRequest> requests_;
  // Turns false at the first file that cannot be opened and never turns back.
  bool opened_ = true;
  std::vector<OLD_DB::DataFileHandle> handles_;
  std::vector<PreQEDataFileInfo*> infos_;
  std::vector<PreQEIndexInfo*> indexInfos_;
  std::vector<char*> savedNames_;
  std::deque<std::string> aliases_;
  std::deque<std::vector<uint8_t>> records_;
  std::deque<std::vector<int16_t>> states_;
  std::vector<PreQEFieldDescriptor*> descriptors_;
  std::vector<int16_t> computedTypes_;
};

}  // namespace vldb::sqlite::testing

#endif  // P2SSQLITE_TESTS_QUERY_TEST_SUPPORT_H_
