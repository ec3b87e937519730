// One server connection of the host.
//
// DbLogonServer creates a ServerHandle (or reuses one the host passes back),
// logs on through the legacy driver and hands it to the host, which treats it
// as opaque until DbLogoffServer. Every export working on the connection takes
// from it the legacy connection handle, the legacy logon record and the
// language code of its language step.

#ifndef VLDB_DRIVER_SERVER_HANDLE_H_
#define VLDB_DRIVER_SERVER_HANDLE_H_

#include <olddb/entry_points.h>

#include <string>

namespace vldb {

class ServerHandle {
 public:
  virtual ~ServerHandle() = default;

  OLD_DB::ConnectionHandle connectionHandle() const { return connectionHandle_; }
  PreQELogonInfo* logonRecord() { return logonRecord_; }
  const char16_t* languageCode() const { return languageCode_.c_str(); }

 private:
  OLD_DB::ConnectionHandle connectionHandle_ = 0;
  PreQELogonInfo* logonRecord_ = nullptr;
  std::u16string languageCode_;
};

}  // namespace vldb

#endif  // VLDB_DRIVER_SERVER_HANDLE_H_
