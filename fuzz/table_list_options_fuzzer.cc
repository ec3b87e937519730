// A host's table-list options made of arbitrary bytes, each record in a heap
// block of exactly its size (so that reading past it is caught): any size,
// any selection values and capacity, selection texts of any UTF-16 units
// (unpaired surrogates, texts longer than the legacy field) or none, in a
// process language of any of the language table's code pages, over the
// scripted legacy library listing names the bytes make (with a name count
// that may exceed what it listed), with the host allocator failing at any
// point. Every answer must be a result code, the list must hold what the
// count says, and everything must go back: no legacy hand-out (unless the
// count it reported was short) or data file after each call, no host block
// after the driver's end.
//
// Input: language, failure point, record size, then the options' members and
// the listed names.

#include <vldb/records.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "driver/driver.h"
#include "driver/scripted/scripted_legacy.h"
#include "driver/server_handle.h"
#include "driver/table_list.h"
#include "support/host_memory.h"

namespace vldb {
namespace {

constexpr const char16_t* kLanguages[] = {u"en-US", u"JA", u"ko-KR", u"ru", u"de", u""};

std::u16string wideText(Input& in) {
  std::u16string text;
  const std::uint8_t length = in.next();
  // Mostly short; sometimes past the legacy field's 255 bytes.
  const std::size_t units = length & 0x80 ? 200 + length : length % 24;
  for (std::size_t i = 0; i < units && !in.empty(); ++i) {
    const std::uint16_t unit = in.next16();
    text.push_back(static_cast<char16_t>(unit == 0 ? 'x' : unit));
  }
  for (std::size_t i = text.size(); i < units; ++i) text.push_back(u'y');
  return text;
}

std::string narrowText(Input& in) {
  std::string text;
  for (std::uint8_t n = in.next() % 20; n > 0 && !in.empty(); --n) {
    const char c = static_cast<char>(in.next());
    text.push_back(c == 0 ? '.' : c);
  }
  return text;
}

}  // namespace
}  // namespace vldb

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vldb;
  if (size < 3) return 0;
  Input in(data, size);
  const char16_t* language = kLanguages[in.next() % std::size(kLanguages)];
  const std::uint8_t failure = in.next();
  const long failAfter = failure < 0xC0 ? -1 : failure - 0xC0;
  const std::uint32_t recordSize = in.next() % (sizeof(TableListOptions) + 4);

  std::u16string text1 = wideText(in), text2 = wideText(in);
  TableListOptions full{};
  full.size = recordSize;
  for (std::int16_t& value : full.selectionValues) value = static_cast<std::int16_t>(in.next16());
  full.capacity = in.next16() % 600;
  const std::uint8_t texts = in.next();
  full.selectionText1 = texts & 1 ? nullptr : &text1[0];
  full.selectionText2 = texts & 2 ? nullptr : &text2[0];
  full.hostValue1 = static_cast<std::int16_t>(in.next16());
  full.hostValue2 = static_cast<std::int16_t>(in.next16());

  testing::ScriptedLegacy legacy;
  for (std::uint8_t n = in.next() % 12; n > 0 && !in.empty(); --n) {
    const std::uint8_t shape = in.next();
    testing::ScriptedLegacy::ListedName listed;
    if (!(shape & 1)) listed.name = narrowText(in);
    if (!(shape & 2)) listed.description = narrowText(in);
    listed.legacyType = static_cast<std::int16_t>(shape >> 2);
    legacy.listedNames.push_back(listed);
  }
  if (in.next() % 4 == 0) legacy.reportedNameCount = static_cast<std::int32_t>(in.next16()) - 2;
  if (in.next() & 1) {
    legacy.removeEntryPoint(OLD_DB::SQLGetTableInfoIndex);
    legacy.removeEntryPoint(OLD_DB::SQLGetTableInfoFromFullTableNameIndex);
  }

  // The connection keeps its list arrays for its next list, so the host
  // blocks are counted from before the driver to after its end.
  const long live = hostAllocationCounts().live;
  Driver driver(nullptr, legacy);
  ErrorInfo* error = nullptr;
  DbInitInfo init{0, 0, 0};
  if (driver.initialize(&init, language, &error) != 0) std::abort();
  char16_t* type = nullptr;
  if (driver.fetchDatabaseType(language, &type, &error) != 0) std::abort();
  hostFree(type);
  ServerHandle* server = ServerHandle::create(driver);
  if (server == nullptr) std::abort();
  server->setLanguageCode(language);

  // The record in a block of exactly its size (its size member at least).
  const std::size_t bytes = recordSize < sizeof full.size ? sizeof full.size : recordSize;
  auto* block = static_cast<unsigned char*>(std::calloc(bytes, 1));
  std::memcpy(block, &full, bytes < sizeof full ? bytes : sizeof full);
  const auto* options = reinterpret_cast<const TableListOptions*>(block);

  for (const std::int16_t probe : {0, 1}) {
    TableInfo** list = nullptr;
    std::uint32_t count = 0;
    failHostAllocationAfter(failAfter);
    const DbError answer = fetchTableList(driver, server, options, probe, &list, &count, &error);
    failHostAllocationAfter(-1);
    if (answer < 0 || answer > 1000) std::abort();
    if (answer == 0 && count > 0 && list == nullptr) std::abort();
    for (std::uint32_t i = 0; answer == 0 && i < count; ++i)
      if (list[i] != nullptr && list[i]->tableName != nullptr) (void)std::char_traits<char16_t>::length(list[i]->tableName);
    freeTableList(&count, list);
    freeErrorInfo(error);
    error = nullptr;
    // A legacy driver that reports fewer names than it listed gets back
    // only those it reported (its own fault, see the table-list tests).
    if (!legacy.reportedNameCount && legacy.outstanding != 0) std::abort();
    if (!legacy.openFiles.empty()) std::abort();
    legacy.outstanding = 0;
  }
  std::free(block);
  ServerHandle::destroy(server);
  driver.terminate(language, &error);
  freeErrorInfo(error);
  if (hostAllocationCounts().live != live) std::abort();
  return 0;
}
