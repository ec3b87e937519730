// The cost of reading a rowset: rows of ten fields (integers, numbers,
// currency, dates, strings) through DbReadRecord and DbReadFieldValue, over a
// lean legacy reader of the benchmark's own that fills its record buffer
// from prepared record images and logs nothing. Beside it run, in the same
// process, the same reader calls made directly with each value turned into
// its host form by the plainest code (the work no bridge avoids: scaling the
// numbers, widening the strings), and the bare reader calls.
//
// The query is built over the scripted legacy library; only the reader and
// the language step are the lean ones. `--rows=N` sets the rows per scan
// (1,000,000 by default; ctest runs a few thousand).

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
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
#include "query_host.h"

namespace vldb::testing {
namespace {

long rowsPerScan = 1000000;

constexpr int kFields = 10;
constexpr int kImages = 16;  // distinct records the lean reader cycles through

// The lean reader's state: record images in the driver's layout, the rows
// of a scan, and the row it is at.
struct LeanReader {
  std::vector<std::vector<std::uint8_t>> images;
  std::size_t recordLength = 0;
  std::int16_t fieldCount = 0;
  long row = 0;
  long rows = 0;
};
LeanReader lean;

OLD_DB::PhysDbError OLDDB_CALL leanRead(OLD_DB::ConnectionHandle, OLD_DB::DataFileHandle,
                                        std::uint8_t* buffer, std::int16_t* states,
                                        std::uint8_t*, std::int16_t*, std::int16_t* found,
                                        std::int32_t*, char16_t*) {
  if (lean.row >= lean.rows) {
    *found = 0;
    return 0;
  }
  std::memcpy(buffer, lean.images[lean.row % kImages].data(), lean.recordLength);
  std::memset(states, 0, sizeof(std::int16_t) * lean.fieldCount);
  ++lean.row;
  *found = 1;
  return 0;
}

std::int32_t OLDDB_CALL leanLanguage(const char*) { return 0; }

// The reader as a caller of the library reaches it: through the entry
// point it looked up (never inlined into the loop).
OLD_DB::SQLReadNextRecurringRecordProc volatile readerEntryPoint = &leanRead;

// The scripted library with the lean reader and language step; the other
// reader is absent, so the driver calls the lean one.
class LeanLibrary : public ScriptedLegacy {
 public:
  LeanLibrary() { removeEntryPoint(OLD_DB::SQLReadNextRecurringRecord20Index); }
  void* findSymbol(platform::ModuleHandle module, const char* name) override {
    if (std::strcmp(name, "SQLReadNextRecurringRecord") == 0)
      return reinterpret_cast<void*>(&leanRead);
    if (std::strcmp(name, "SetPLangCode") == 0) return reinterpret_cast<void*>(&leanLanguage);
    return ScriptedLegacy::findSymbol(module, name);
  }
};

struct FieldShape {
  const char16_t* name;
  std::int16_t fieldType;
  std::uint16_t size;
};
constexpr std::array<FieldShape, kFields> kShapes = {{
    {u"id", 4, 4}, {u"count", 4, 4}, {u"price", 6, 8}, {u"weight", 6, 8},
    {u"cost", 7, 8}, {u"fee", 7, 8}, {u"born", 9, 4}, {u"joined", 9, 4},
    {u"name", 11, 20}, {u"city", 11, 20},
}};

// A connection over the lean library with a query of the ten fields of
// table B, each bound, and the lean reader's images laid out as the query
// laid out the record.
struct Reading {
  Reading() : driver(nullptr, legacy) {
    std::vector<ScriptedLegacy::Field> fields;
    for (const FieldShape& shape : kShapes) {
      const std::u16string name(shape.name);
      fields.push_back({std::string(name.begin(), name.end()), shape.fieldType, shape.size});
    }
    legacy.tables = {{"dbo.B", 1, fields}};
    DbInitInfo info{0, 0, 0};
    driver.initialize(&info, nullptr, nullptr);
    server = ServerHandle::create(driver);
    server->setLanguageCode(u"en");
    TableInfo* table = host.table(u"b", u"dbo.B");
    for (const FieldShape& shape : kShapes)
      required.push_back(host.field(table, shape.name, shape.fieldType == 11 ? 11 : shape.fieldType,
                                    shape.size));
    QueryRequest request{};
    request.size = sizeof request;
    request.nTables = 1;
    request.tables = &table;
    request.nRequiredFields = kFields;
    request.requiredFields = required.data();
    QueryOptions options{};
    options.size = sizeof options;
    if (executeQuery(driver, server, 2, &request, &options, &rowset, nullptr) != 0) return;
    for (std::uint32_t k = 0; k < kFields; ++k) {
      FieldBindRequest bind{};
  bind.size = sizeof bind;
  bind.kind = FieldBind_ByPosition;
  bind.position = k + 1;
      bindToField(rowset, &bind, &bindings[k]);
    }
    prepareImages();
  }
  ~Reading() {
    for (FieldBinding* binding : bindings) freeFieldBinding(binding);
    closeRowset(driver, rowset);
    ServerHandle::destroy(server);
    driver.terminate(nullptr, nullptr);
  }

  void prepareImages() {
    const PreQEDataFileInfo& info = *rowset->fileInfos[0];
    lean.recordLength = info.recordLength;
    lean.fieldCount = info.fieldCount;
    lean.images.assign(kImages, std::vector<std::uint8_t>(info.recordLength, 0));
    for (int image = 0; image < kImages; ++image) {
      for (int j = 0; j < kFields; ++j) {
        std::uint8_t* at = lean.images[image].data() + rowset->fieldInfo(0, j)->recordOffset;
        const std::int32_t n = 1000 * image + j;
        switch (kShapes[j].fieldType) {
          case 4: std::memcpy(at, &n, 4); break;
          case 6: case 7: {
            const double value = 12345.0 + n;
            std::memcpy(at, &value, 8);
            break;
          }
          case 9: {
            const std::int32_t day = 2451544 + n;
            std::memcpy(at, &day, 4);
            break;
          }
          default: {
            const std::string text = "text number " + std::to_string(n);
            std::memcpy(at, text.c_str(), text.size() + 1);
          }
        }
      }
    }
  }

  LeanLibrary legacy;
  Driver driver;
  ServerHandle* server = nullptr;
  QueryHost host;
  std::vector<FieldInfo*> required;
  RowsetHandle* rowset = nullptr;
  std::array<FieldBinding*, kFields> bindings{};
};

// The host's buffers: one per field, of the field's host size.
struct HostBuffers {
  std::array<std::array<std::uint8_t, 40>, kFields> values{};
  static std::uint32_t size(int k) {
    switch (kShapes[k].fieldType) {
      case 4: return 4;
      case 6: case 7: return 8;
      case 9: return 12;
      default: return 2u * kShapes[k].size;
    }
  }
};

void report(benchmark::State& state, long rows) {
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(state.iterations() * rows),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ThroughTheDriver(benchmark::State& state) {
  Reading reading;
  if (reading.rowset == nullptr) return state.SkipWithError("the query failed");
  HostBuffers host;
  for (auto _ : state) {
    lean.row = 0;
    lean.rows = rowsPerScan;
    long rows = 0;
    while (readRecord(reading.rowset, 0, nullptr, nullptr) == 0) {
      for (int k = 0; k < kFields; ++k) {
        void* value = host.values[k].data();
        std::int16_t noValue;
        std::uint32_t type;
        std::int32_t ownership;
        readFieldValue(reading.rowset, reading.bindings[k], &value, HostBuffers::size(k),
                       &noValue, &type, &ownership, nullptr);
      }
      ++rows;
    }
    if (rows != rowsPerScan) state.SkipWithError("short scan");
    benchmark::DoNotOptimize(host.values);
  }
  report(state, rowsPerScan);
}

// One call of the reader as a caller of the library makes it: through the
// entry point, with a zero-filled error text. False after the last row.
bool readDirectly(RowsetHandle& rowset) {
  char16_t text[OLD_DB::errorTextLength] = {};
  std::int16_t found = 1;
  std::int32_t value = 0;
  readerEntryPoint(0, rowset.fileHandles[0], rowset.recordBuffers[0].get(),
                   rowset.fieldStates[0].get(), nullptr, rowset.fieldFlags[0].get(), &found,
                   &value, text);
  return found != 0;
}

// The same reader calls, each value turned into its host form directly.
void BM_ReaderAndPlainConversion(benchmark::State& state) {
  Reading reading;
  if (reading.rowset == nullptr) return state.SkipWithError("the query failed");
  RowsetHandle& rowset = *reading.rowset;
  std::array<std::uint16_t, kFields> offsets;
  for (int j = 0; j < kFields; ++j) offsets[j] = rowset.fieldInfo(0, j)->recordOffset;
  HostBuffers host;
  for (auto _ : state) {
    lean.row = 0;
    lean.rows = rowsPerScan;
    long rows = 0;
    while (readDirectly(rowset)) {
      const std::uint8_t* record = rowset.recordBuffers[0].get();
      for (int k = 0; k < kFields; ++k) {
        const std::uint8_t* at = record + offsets[k];
        std::uint8_t* out = host.values[k].data();
        switch (kShapes[k].fieldType) {
          case 4: std::memcpy(out, at, 4); break;
          case 6: {
            double number;
            std::memcpy(&number, at, 8);
            number *= 0.01;
            std::memcpy(out, &number, 8);
            break;
          }
          case 7: {
            double number;
            std::memcpy(&number, at, 8);
            const auto currency = static_cast<std::int64_t>(std::floor(number * 0.01 * 10000 + 0.5));
            std::memcpy(out, &currency, 8);
            break;
          }
          case 9: {
            std::int32_t triple[3] = {0, -1, 0};
            std::memcpy(&triple[0], at, 4);
            std::memcpy(out, triple, 12);
            break;
          }
          default: {
            auto* units = reinterpret_cast<char16_t*>(out);
            std::size_t i = 0;
            for (; i < kShapes[k].size - 1u && at[i] != 0; ++i) units[i] = at[i];
            units[i] = u'\0';
          }
        }
      }
      ++rows;
    }
    if (rows != rowsPerScan) state.SkipWithError("short scan");
    benchmark::DoNotOptimize(host.values);
  }
  report(state, rowsPerScan);
}

// The reader calls alone.
void BM_ReaderAlone(benchmark::State& state) {
  Reading reading;
  if (reading.rowset == nullptr) return state.SkipWithError("the query failed");
  RowsetHandle& rowset = *reading.rowset;
  for (auto _ : state) {
    lean.row = 0;
    lean.rows = rowsPerScan;
    long rows = 0;
    while (readDirectly(rowset)) ++rows;
    benchmark::DoNotOptimize(rowset.recordBuffers[0][0]);
    if (rows != rowsPerScan) state.SkipWithError("short scan");
  }
  report(state, rowsPerScan);
}

BENCHMARK(BM_ThroughTheDriver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderAndPlainConversion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vldb::testing

int main(int argc, char** argv) {
  // --rows=N, taken out before the benchmark library sees the arguments.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rows=", 7) == 0) {
      vldb::testing::rowsPerScan = std::max(1L, std::atol(argv[i] + 7));
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
