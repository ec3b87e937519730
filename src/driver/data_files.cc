// Tables and stored procedures opened as legacy data files on a connection:
// the ServerHandle operations that open a file and fetch its data-file
// information (see server_handle.h). The DataFile that holds an open file
// gives its information back and closes it (hand_outs.h).
//
// Every operation answers 8 when an entry point it needs is absent; the
// exports turn that into "not supported". openTableInfo never leaves a file
// open when it fails.

#include "driver/catalog_records.h"
#include "driver/driver.h"
#include "driver/procedure_names.h"
#include "driver/server_handle.h"

namespace vldb {
namespace {

// The legacy kind of a data file: 2 for a stored procedure, 1 otherwise.
std::int32_t legacyKind(const TableInfo& table) {
  return table.tableType == TableType_StoredProcedure ? 2 : 1;
}

}  // namespace

LegacyResult ServerHandle::openDataFile(const TableInfo& table, DataFile& file,
                                        LegacyErrorText& text) {
  file = DataFile();
  const PreQEDll& legacy = driver_.legacy();
  if (!legacy.has(OLD_DB::SQLOpenDataFileIfRecognizedVer19Index))
    return OLD_DB::physDbNotSupported;
  std::optional<std::string> name = dataFileName(table, driver_.currentCodePage());
  char buffer[256] = {};
  char* bufferPointer = buffer;
  std::int32_t value = 0;
  OLD_DB::DataFileHandle handle = 0;
  LegacyResult result = legacy.call<OLD_DB::SQLOpenDataFileIfRecognizedVer19Index>(
      connectionHandle_, &logonRecord_, legacyText(name), legacyKind(table),
      &bufferPointer, &value, &handle, text.data());
  if (result.ok()) file = DataFile(legacy, connectionHandle_, handle);
  return result;
}

LegacyResult ServerHandle::openTableInfo(const TableInfo& table, DataFile& file,
                                         LegacyErrorText& text) {
  LegacyResult result = openDataFile(table, file, text);
  if (!result.ok()) return result;
  result = file.keepInfoIf(driver_.legacy().call<OLD_DB::SQLFetchDataFileInfoIndex>(
      file.handle(), 1, file.receiveInfo(), text.data()));
  // The failure is what the caller reports; the file closes without a word.
  if (!result.ok()) file = DataFile();
  return result;
}

}  // namespace vldb
