// A host's field-binding requests made of arbitrary bytes, each in a heap
// block of the record's whole layout (its size member, which is never read,
// says anything): any kind, position and occurrence, a name
// of the query's fields in any case or of any UTF-16 units, an attached
// buffer of any size (with guard bytes behind it) and any value type wanted
// in it, and an allocation that may fail. They bind fields of a query over
// the scripted legacy library (two tables, strings, numbers and a computed
// field, rows the bytes fill); every binding made is used to read each
// record and its value, then given back. Every answer must be a result
// code, nothing may be written past the host's buffer, and after the rowset
// closes the legacy driver has everything back and no host block is left.
//
// Input: the failure point, then the rows' bytes, then the requests.

#include <vldb/records.h>
#include <vldb/values.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/field_binding.h"
#include "driver/record_reading.h"
#include "driver/rowset.h"
#include "driver/scripted/scripted_legacy.h"
#include "driver/server_handle.h"
#include "fuzz_input.h"
#include "query_host.h"
#include "support/host_memory.h"

namespace vldb {
namespace {

constexpr const char16_t* kNames[] = {u"id", u"ID", u"name", u"label", u"key", u"total", u"",
                                      nullptr};
constexpr std::uint32_t kValueTypes[] = {0,  2,  4,  6,  7,  8,  9,  10, 11,
                                         13, 15, 16, 17, 19, 100, 255, 1000};
constexpr unsigned char kGuard = 0xA5;

std::u16string anyName(Input& in) {
  const std::uint8_t pick = in.next();
  if (pick < 0xE0) {
    const char16_t* known = kNames[pick % std::size(kNames)];
    return known ? known : u"";
  }
  std::u16string text;
  for (std::uint8_t n = in.next() % 12; n > 0 && !in.empty(); --n) {
    const std::uint16_t unit = in.next16();
    text.push_back(static_cast<char16_t>(unit == 0 ? 'x' : unit));
  }
  return text;
}

bool isResult(DbError code) { return code >= 0 && code <= 1000; }

}  // namespace
}  // namespace vldb

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vldb;
  if (size < 2) return 0;
  Input in(data, size);
  const std::uint8_t failure = in.next();
  const long failAfter = failure < 0xC0 ? -1 : failure - 0xC0;
  const long live = hostAllocationCounts().live;

  testing::ScriptedLegacy legacy;
  legacy.tables = {
      {"dbo.T", 1, {{"id", 4, 4, 0, std::nullopt, 4, 4}, {"name", 11, 20, 0, std::nullopt, 20, 20}}, "T"},
      {"dbo.U", 1, {{"key", 4, 4, 0, std::nullopt, 4, 4}, {"label", 11, 10}}, "U"},
  };
  // Rows of any bytes, of any length (longer than the field too).
  for (const char* table : {"dbo.T", "dbo.U"}) {
    auto& rows = legacy.rows[table];
    for (std::uint8_t r = in.next() % 4; r > 0; --r) {
      testing::ScriptedLegacy::Row row;
      for (int f = 0; f < 2; ++f) {
        const std::uint8_t length = in.next();
        if (length == 0xFF) {
          row.push_back(std::nullopt);
          continue;
        }
        std::string bytes;
        for (std::uint8_t b = length % 32; b > 0; --b) bytes.push_back(static_cast<char>(in.next()));
        row.push_back(bytes);
      }
      rows.push_back(row);
    }
  }

  {
    Driver driver(nullptr, legacy);
    ErrorInfo* error = nullptr;
    DbInitInfo init{0, 0, 0};
    if (driver.initialize(&init, u"en-US", &error) != 0) std::abort();
    ServerHandle* server = ServerHandle::create(driver);
    if (server == nullptr) std::abort();

    QueryHost host;
    TableInfo* t = host.table(u"a", u"dbo.T");
    TableInfo* u = host.table(u"b", u"dbo.U");
    std::vector<TableInfo*> tables = {t, u};
    std::vector<FieldInfo*> fields = {host.field(t, u"id"), host.field(t, u"name", stringValue, 20),
                                      host.field(u, u"label", stringValue, 10),
                                      host.field(u, u"key")};
    QueryRequest request{};
    request.size = sizeof request;
    request.nTables = 2;
    request.tables = tables.data();
    request.nRequiredFields = static_cast<std::uint32_t>(fields.size());
    request.requiredFields = fields.data();
    QueryOptions options{};
    options.size = sizeof options;
    RowsetHandle* rowset = nullptr;
    if (executeQuery(driver, server, 2, &request, &options, &rowset, &error) == 0 && rowset) {
      std::vector<FieldBinding*> bindings;
      std::vector<unsigned char*> buffers;
      std::vector<std::uint32_t> bufferSizes;
      failHostAllocationAfter(failAfter);
      for (std::uint8_t n = in.next() % 6; n > 0 && !in.empty(); --n) {
        const std::uint8_t shape = in.next();
        std::u16string name = anyName(in);
        FieldBindRequest full{};
        full.size = in.next();
        full.kind = static_cast<std::int32_t>(in.next() % 5) - 1;
        full.position = in.next() % 8;
        full.fieldName = shape & 1 ? nullptr : &name[0];
        full.occurrence = in.next() % 3;
        const std::uint32_t bufferSize = shape & 2 ? 0 : in.next();
        auto* buffer = static_cast<unsigned char*>(std::malloc(bufferSize + 16));
        std::memset(buffer, kGuard, bufferSize + 16);
        full.buffer = shape & 4 ? nullptr : buffer;
        full.bufferSize = bufferSize;
        full.valueType = kValueTypes[in.next() % std::size(kValueTypes)];

        auto* block = static_cast<unsigned char*>(std::malloc(sizeof full));
        std::memcpy(block, &full, sizeof full);
        const auto* bind = reinterpret_cast<const FieldBindRequest*>(block);
        FieldBinding* binding = nullptr;
        std::int16_t usingClient = -1;
        const DbError answer = shape & 8 ? bindToFieldEx(rowset, bind, &usingClient, &binding)
                                         : bindToField(rowset, bind, &binding);
        std::free(block);
        if (!isResult(answer)) std::abort();
        if (answer == 0 && binding != nullptr) {
          bindings.push_back(binding);
          buffers.push_back(buffer);
          bufferSizes.push_back(bufferSize);
        } else {
          std::free(buffer);
        }
      }
      for (int record = 0; record < 6; ++record) {
        const DbError read = readRecord(rowset, 0, nullptr, &error);
        freeErrorInfo(error);
        error = nullptr;
        if (!isResult(read)) std::abort();
        if (read != 0) break;
        for (std::size_t b = 0; b < bindings.size(); ++b) {
          alignas(8) unsigned char own[64];
          std::memset(own, kGuard, sizeof own);
          void* value = own;
          std::int16_t noValue = 0;
          std::uint32_t type = 0;
          std::int32_t ownership = -1;
          const DbError got = readFieldValue(rowset, bindings[b], &value, 48, &noValue, &type,
                                             &ownership, &error);
          freeErrorInfo(error);
          error = nullptr;
          if (!isResult(got)) std::abort();
          for (std::size_t k = 48; k < sizeof own; ++k)
            if (own[k] != kGuard) std::abort();
          for (std::size_t k = 0; k < 16; ++k)
            if (buffers[b][bufferSizes[b] + k] != kGuard) std::abort();
          if (got == 0 && ownership == ValueOwnership_Driver && value != own && value != nullptr) {
            if (type == blobValue)
              freeBlob(value);
            else
              hostFree(value);
          }
        }
      }
      failHostAllocationAfter(-1);
      for (FieldBinding* binding : bindings) freeFieldBinding(binding);
      for (unsigned char* buffer : buffers) std::free(buffer);
    }
    freeErrorInfo(error);
    error = nullptr;
    closeRowset(driver, rowset);
    ServerHandle::destroy(server);
    driver.terminate(u"en-US", &error);
    freeErrorInfo(error);
  }
  if (legacy.outstanding != 0 || !legacy.openFiles.empty()) std::abort();
  if (hostAllocationCounts().live != live) std::abort();
  return 0;
}
