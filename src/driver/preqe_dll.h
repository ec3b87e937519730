// The binding of the legacy driver library.
//
// One PreQEDll, owned by the Driver, finds and loads the legacy library,
// binds its 57 entry points into one table, checks the legacy interface
// version, records the capabilities other operations consult and hands
// language codes to the legacy driver. Every legacy call of the driver goes
// through this table, and every caller tests for the entry point first: a
// legacy library may lack any of them.

#ifndef VLDB_DRIVER_PREQE_DLL_H_
#define VLDB_DRIVER_PREQE_DLL_H_

#include <olddb/entry_points.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "driver/errors.h"
#include "platform/env.h"
#include "platform/platform.h"

namespace vldb {

class ProcessLanguage;

// A language code as the language step hands it to SetPLangCode: the host's
// text and its narrow form, converted once when the code is set (in the
// platform's conversion code page, the way the string class converts it,
// not in the driver's current one), so that the exports of a connection do
// not convert it again on every call.
class LegacyLanguageCode {
 public:
  LegacyLanguageCode() = default;
  // Null is the empty code.
  explicit LegacyLanguageCode(const char16_t* code);

  const char16_t* wide() const { return wide_.c_str(); }
  // An empty code causes no legacy call.
  bool empty() const { return wide_.empty(); }
  // The narrow form; null when the code has none in the conversion code page.
  const char* narrow() const { return narrow_ ? narrow_->c_str() : nullptr; }

 private:
  std::u16string wide_;
  std::optional<std::string> narrow_;
};

class DriverLibrary {
 public:
  DriverLibrary() = default;
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;
  // Destroying the binding does not free the legacy library.
  virtual ~DriverLibrary() = default;

  virtual OLD_DB::PhysDbError initialize(platform::ModuleHandle module,
                                         LegacyErrorText& error) = 0;
  virtual OLD_DB::PhysDbError unload() = 0;
  // Sets the flag for an interface version with compact field-information
  // records (OLD_DB::fieldInfoRecords); one with full records leaves it as
  // it was, and an unknown version is recorded as an assertion.
  virtual void checkVersion(std::uint16_t major, std::uint16_t minor);
  virtual bool usesCompactFieldInfo() const { return versionFlag_; }

 protected:
  platform::ModuleHandle libraryHandle_ = nullptr;
  bool versionFlag_ = false;
};

class PreQEDll : public DriverLibrary {
 public:
  // `env` and `codePage` (the driver's current code page) outlive this.
  PreQEDll(Env& env, const ProcessLanguage& codePage);
  ~PreQEDll() override = default;

  OLD_DB::PhysDbError initialize(platform::ModuleHandle module,
                                 LegacyErrorText& error) override;
  OLD_DB::PhysDbError unload() override;
  virtual OLD_DB::PhysDbError initialize(platform::ModuleHandle module, LegacyErrorText& error,
                                         const char16_t* languageCode);
  // Loads and binds once; 3 when the legacy library cannot be loaded.
  // IsThreadSafe loads without the driver lock, possibly while DbInitialize
  // loads under it, so loading and unloading take a lock of their own.
  virtual OLD_DB::PhysDbError load(platform::ModuleHandle module, LegacyErrorText& error);

  // The language step: hands a non-empty language code to SetPLangCode.
  void setLanguageCode(const char16_t* languageCode);
  void setLanguageCode(const LegacyLanguageCode& languageCode);

  // The bound entry point, or null when the library lacks it.
  template <OLD_DB::EntryPointIndex I>
  typename OLD_DB::EntryPoint<I>::Proc get() const {
    return reinterpret_cast<typename OLD_DB::EntryPoint<I>::Proc>(entryPoints_[I]);
  }
  bool has(OLD_DB::EntryPointIndex index) const { return entryPoints_[index] != nullptr; }

  // Calls entry point I with `arguments` (the error text included), or
  // answers "not supported" when the library lacks it: the presence test
  // and the call in one. For every entry point but SetPLangCode.
  template <OLD_DB::EntryPointIndex I, typename... Arguments>
  LegacyResult call(Arguments... arguments) const {
    auto entryPoint = get<I>();
    if (entryPoint == nullptr) return OLD_DB::physDbNotSupported;
    return LegacyResult(entryPoint(arguments...));
  }

  bool loaded() const { return loaded_.load(std::memory_order_acquire); }
  bool compactFieldInfo() const { return compactFieldInfo_; }
  bool hasTableListWithDescriptions() const { return hasTableListWithDescriptions_; }
  std::int16_t canReadRangeOfValues() const { return canReadRangeOfValues_; }

 private:
  Env& env_;
  const ProcessLanguage& codePage_;
  bool hasTableListWithDescriptions_ = false;
  bool compactFieldInfo_ = false;
  std::mutex loadLock_;  // held while the library is loaded or unloaded
  std::atomic<bool> loaded_{false};
  std::int16_t canReadRangeOfValues_ = 0;
  void* entryPoints_[OLD_DB::entryPointCount] = {};
};

}  // namespace vldb

#endif  // VLDB_DRIVER_PREQE_DLL_H_
