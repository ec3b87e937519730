// One server connection of the host.
//
// DbLogonServer creates a ServerHandle (or reuses one the host passes back),
// logs on through the legacy driver and hands it to the host, which treats it
// as opaque until DbLogoffServer. Every export working on the connection takes
// from it the legacy connection handle, the legacy logon record and the
// language code of its language step. Tables and stored procedures are opened
// as legacy data files on the connection (data_files.cc).
//
// The logon record and its extension are embedded in their legacy layouts:
// the legacy driver keeps the record's address and reads the extension
// through the record's pointer. A handle is used by one thread at a time.

#ifndef VLDB_DRIVER_SERVER_HANDLE_H_
#define VLDB_DRIVER_SERVER_HANDLE_H_

#include <olddb/entry_points.h>
#include <olddb/records.h>
#include <vldb/records.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "driver/errors.h"
#include "driver/hand_outs.h"
#include "driver/preqe_dll.h"

namespace vldb {

class Driver;

// The arrays a table list hands the legacy driver to fill: names,
// descriptions and types, `capacity` entries each, from the host allocator.
// Move-only; frees them when it goes.
class TableListArrays {
 public:
  TableListArrays() = default;
  // Zero-filled arrays; allocated() is false (and none is kept) when memory
  // is short.
  explicit TableListArrays(std::uint32_t capacity);
  TableListArrays(TableListArrays&& other) noexcept { *this = std::move(other); }
  TableListArrays& operator=(TableListArrays&& other) noexcept;
  ~TableListArrays();

  bool allocated() const { return names_ != nullptr; }
  std::uint32_t capacity() const { return capacity_; }
  // Clears the first `entries`, so that nothing of a list before is read.
  void clear(std::uint32_t entries);

  char** names() const { return names_; }
  char** descriptions() const { return descriptions_; }
  std::int16_t* types() const { return types_; }

 private:
  void free();

  char** names_ = nullptr;
  char** descriptions_ = nullptr;
  std::int16_t* types_ = nullptr;
  std::uint32_t capacity_ = 0;
};

class ServerHandle {
 public:
  // A handle from the host allocator (everything handed to the host comes
  // from there), not connected; null when memory is short.
  static ServerHandle* create(Driver& driver);
  // Logs off when connected (the result is dropped) and frees the handle.
  // Null does nothing.
  static void destroy(ServerHandle* handle);

  explicit ServerHandle(Driver& driver);
  ServerHandle(const ServerHandle&) = delete;
  ServerHandle& operator=(const ServerHandle&) = delete;
  virtual ~ServerHandle();

  // The driver the connection was made by (its legacy binding, logging,
  // resources and code page).
  Driver& driver() const { return driver_; }
  OLD_DB::ConnectionHandle connectionHandle() const { return connectionHandle_; }
  PreQELogonInfo* logonRecord() { return &logonRecord_; }
  const PreQELogonInfo* logonRecord() const { return &logonRecord_; }
  const PreQELogonExtension& logonExtension() const { return logonExtension_; }
  const char16_t* languageCode() const { return languageCode_.wide(); }
  // The same code with its narrow form, as the language step hands it on.
  const LegacyLanguageCode& legacyLanguageCode() const { return languageCode_; }

  // ---- Logon (server_handle.cc) ----

  // The legacy logon with the record as it stands and the narrow `password`
  // (a buffer of kPasswordCapacity bytes the legacy driver may update);
  // 8 when the library has neither logon entry point.
  static constexpr std::size_t kPasswordCapacity = 512;
  static constexpr std::size_t kLogonErrorUnits = 2 * LegacyErrorText::kUnits;
  LegacyResult logOn(char* password, const LogonOptions* options, char16_t* errorText);
  // The level-10 or level-1 trace of a logon's result; never the password.
  void logLogonResult(LegacyResult result);
  void setLanguageCode(const char16_t* languageCode);
  // Forgets the connection without logging off.
  void forgetConnection() { connectionHandle_ = 0; }
  // SQLLogOffSQLServer for `connection` when the library has it; its result
  // is dropped.
  void logOff(OLD_DB::ConnectionHandle connection);

  // ---- Legacy data files (data_files.cc) ----

  // Opens `table` (procedures under their procedure form) as a data file
  // held by `file`; on failure `file` holds none.
  LegacyResult openDataFile(const TableInfo& table, DataFile& file, LegacyErrorText& text);
  // Opens and fetches the data-file information into `file`; on failure
  // nothing stays open (the close's own result and message are dropped).
  LegacyResult openTableInfo(const TableInfo& table, DataFile& file, LegacyErrorText& text);

  // ---- The table list's arrays (table_list.cc) ----

  // The arrays of the connection's last successful table list, kept for its
  // next one rather than allocated for every list (empty when none is kept).
  TableListArrays takeTableListArrays() { return std::move(tableListArrays_); }
  void keepTableListArrays(TableListArrays arrays) { tableListArrays_ = std::move(arrays); }

 private:
  Driver& driver_;
  OLD_DB::ConnectionHandle connectionHandle_ = 0;
  PreQELogonInfo logonRecord_;
  PreQELogonExtension logonExtension_;
  LegacyLanguageCode languageCode_;
  TableListArrays tableListArrays_;
};

// ---- The connection exports ----

DbError logonServer(Driver& driver, const LogonInfo* logonInfo, LogonInfo** returnedLogonInfo,
                    const LogonOptions* options, const char16_t* languageCode,
                    ServerHandle** server, ErrorInfo** error);
DbError logoffServer(Driver& driver, ServerHandle* server);
DbError fetchServerName(Driver& driver, ServerHandle* server, char16_t** serverName);
// DbFreeLogonInfo: wipes the password values, then frees the record.
DbError releaseLogonInfo(LogonInfo* record);
DbError matchLogonInfo(Driver& driver, const LogonInfo* first, const LogonInfo* second,
                       const LogonOptions* options, std::int16_t* matches);

}  // namespace vldb

#endif  // VLDB_DRIVER_SERVER_HANDLE_H_
