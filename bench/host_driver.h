// The installed driver over the SQLite legacy driver as a host loads it,
// for the benchmarks that call its exports: loaded and initialised once for
// the whole run, with logon and logoff.

#ifndef VLDB_BENCH_HOST_DRIVER_H_
#define VLDB_BENCH_HOST_DRIVER_H_

#include <vldb/exports.h>

#include <string>

#include "host_logon.h"
#include "platform/platform.h"

namespace vldb::bench {

class HostDriver {
 public:
  explicit HostDriver(const char* path) : module_(vldb::platform::loadLibrary(path)) {
    if (module_ == nullptr) return;
    DbInitInfo init{0, 0, 0};
    ErrorInfo* error = nullptr;
    ok_ = get<DbInitializeProc>("DbInitialize")(&init, u"", &error) == 0;
    char16_t* type = nullptr;
    ok_ = ok_ && get<DbFetchDatabaseTypeProc>("DbFetchDatabaseType")(u"en-US", &type, &error) == 0;
    if (ok_) get<DbFreeStringProc>("DbFreeString")(type);
  }
  bool ok() const { return ok_; }

  template <class Proc>
  Proc get(const char* name) const {
    return reinterpret_cast<Proc>(vldb::platform::findSymbol(module_, name));
  }

  // A connection to the database file `path`; null when the logon fails.
  vldb::ServerHandle* logOn(const std::string& path) {
    vldb::sqlite::testing::HostLogon logon;
    logon.add(u"Server", path);
    logon.add(u"User ID", "reporter");
    LogonInfo* returned = nullptr;
    vldb::ServerHandle* server = nullptr;
    ErrorInfo* error = nullptr;
    DbError result = get<DbLogonServerProc>("DbLogonServer")(logon.info(), &returned, nullptr, 0,
                                                             u"en-US", &server, &error);
    get<DbFreeLogonInfoProc>("DbFreeLogonInfo")(returned);
    return result == 0 ? server : nullptr;
  }
  void logOff(vldb::ServerHandle* server) {
    get<DbLogoffServerProc>("DbLogoffServer")(server, nullptr);
  }

 private:
  vldb::platform::ModuleHandle module_;
  bool ok_ = false;
};

}  // namespace vldb::bench

#endif  // VLDB_BENCH_HOST_DRIVER_H_
