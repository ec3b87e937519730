// What the legacy driver hands out, owned by objects that give it back.
//
// Every list and record the legacy driver allocates stays its own and goes
// back through its partner entry point whose name begins with SQLFree; every
// data file opened is closed again. The objects here make that automatic on
// every path: each gives back what it still holds when it goes, dropping the
// give-back's result and message (the caller is already reporting a failure
// of its own, or has nothing to report). Where the give-back's own result
// matters, the caller asks for it with release() (or DataFile::close) and
// reports that.
//
// - DataFile: an open data file with its data-file information;
// - LegacyRecord<Free, Record>: one record given back by its address
//   (table information, index information, parameter records, ...);
// - LegacyHandOut<Free, Arguments...>: anything else, given back with the
//   arguments recorded once the fetch succeeded (name lists, join options,
//   function information).
//
// All are move-only and may live in containers (a rowset holds one
// DataFile per table). The binding they were made with outlives them.

#ifndef VLDB_DRIVER_HAND_OUTS_H_
#define VLDB_DRIVER_HAND_OUTS_H_

#include <olddb/entry_points.h>
#include <olddb/records.h>

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "driver/errors.h"
#include "driver/preqe_dll.h"

namespace vldb {

// One record the legacy driver handed out, given back through `Free`, which
// takes the record's address and the error text. A fetch writes the record
// through receive() and passes its result to keepIf(): only a successful
// fetch hands a record out, so what a failed one wrote is forgotten, never
// given back.
template <OLD_DB::EntryPointIndex Free, typename Record>
class LegacyRecord {
  static_assert(std::is_invocable_v<typename OLD_DB::EntryPoint<Free>::Proc, Record**, char16_t*>,
                "Free gives back a Record by its address");

 public:
  static constexpr OLD_DB::EntryPointIndex kFree = Free;

  LegacyRecord() = default;  // holds nothing and can be given nothing
  explicit LegacyRecord(const PreQEDll& legacy) : legacy_(&legacy) {}
  LegacyRecord(LegacyRecord&& other) noexcept
      : legacy_(other.legacy_), record_(std::exchange(other.record_, nullptr)) {}
  LegacyRecord& operator=(LegacyRecord&& other) noexcept {
    if (this != &other) {
      giveBackDropped();
      legacy_ = other.legacy_;
      record_ = std::exchange(other.record_, nullptr);
    }
    return *this;
  }
  ~LegacyRecord() { giveBackDropped(); }

  // Where a fetch writes the record; what was held before is given back first.
  Record** receive() {
    giveBackDropped();
    return &record_;
  }
  // Keeps what the fetch wrote when `fetched` is success; answers `fetched`.
  LegacyResult keepIf(LegacyResult fetched) {
    if (!fetched.ok()) record_ = nullptr;
    return fetched;
  }
  Record* get() const { return record_; }
  Record* operator->() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

  // Gives the record back now with the caller's error text: the result of
  // `Free`; 0 when nothing is held; 8 when the library lacks `Free` (the
  // record then stays the legacy driver's, for good).
  LegacyResult release(LegacyErrorText& text) {
    if (record_ == nullptr) return OLD_DB::physDbSuccess;
    if (legacy_ == nullptr || !legacy_->has(Free)) {
      record_ = nullptr;
      return OLD_DB::physDbNotSupported;
    }
    LegacyResult result = legacy_->call<Free>(&record_, text.data());
    record_ = nullptr;  // given back whatever the legacy driver answered
    return result;
  }

 private:
  void giveBackDropped() {
    if (record_ == nullptr) return;
    LegacyErrorText dropped;
    release(dropped);
  }

  const PreQEDll* legacy_ = nullptr;
  Record* record_ = nullptr;
};

using TableInfoRecord = LegacyRecord<OLD_DB::SQLFreeTableInfoIndex, PreQETableInfo>;
using DataFileInfoRecord = LegacyRecord<OLD_DB::SQLFreeDataFileInfoIndex, PreQEDataFileInfo>;
using IndexInfoRecord = LegacyRecord<OLD_DB::SQLFreeDataFileIndexInfoIndex, PreQEIndexInfo>;
using ParamArrayRecord = LegacyRecord<OLD_DB::SQLFreeStdProcParamInfoIndex, PreQEParamArray>;
using ExtParamInfoRecord =
    LegacyRecord<OLD_DB::SQLFreeStdProcParamInfoExIndex, PreQEExtParamInfo>;
using LinkPathRecord = LegacyRecord<OLD_DB::SQLFreeTableLinkPathInfoIndex, PreQELinkPathInfo>;

// A hand-out given back through `Free` with the arguments `Arguments...`
// (all but the error text), which hold() records once the fetch succeeded.
// What the arguments point to (a list the caller allocated) must outlive
// the holder.
template <OLD_DB::EntryPointIndex Free, typename... Arguments>
class LegacyHandOut {
  static_assert(std::is_invocable_v<typename OLD_DB::EntryPoint<Free>::Proc, Arguments...,
                                    char16_t*>,
                "Free takes Arguments... and the error text");

 public:
  explicit LegacyHandOut(const PreQEDll& legacy) : legacy_(&legacy) {}
  LegacyHandOut(LegacyHandOut&& other) noexcept
      : legacy_(other.legacy_),
        arguments_(other.arguments_),
        held_(std::exchange(other.held_, false)) {}
  LegacyHandOut& operator=(LegacyHandOut&& other) noexcept {
    if (this != &other) {
      giveBackDropped();
      legacy_ = other.legacy_;
      arguments_ = other.arguments_;
      held_ = std::exchange(other.held_, false);
    }
    return *this;
  }
  ~LegacyHandOut() { giveBackDropped(); }

  // From here on the hand-out goes back with these arguments; what was held
  // before is given back first.
  void hold(Arguments... arguments) {
    giveBackDropped();
    arguments_ = std::tuple<Arguments...>(arguments...);
    held_ = true;
  }
  bool held() const { return held_; }

  // Gives it back now with the caller's error text: the result of `Free`; 0
  // when nothing is held; 8 when the library lacks `Free`.
  LegacyResult release(LegacyErrorText& text) {
    if (!held_) return OLD_DB::physDbSuccess;
    held_ = false;
    return std::apply(
        [&](Arguments... arguments) { return legacy_->call<Free>(arguments..., text.data()); },
        arguments_);
  }

 private:
  void giveBackDropped() {
    if (!held_) return;
    LegacyErrorText dropped;
    release(dropped);
  }

  const PreQEDll* legacy_;
  std::tuple<Arguments...> arguments_{};
  bool held_ = false;
};

// The server's function information, given back by the record itself.
using FunctionInfoHandOut =
    LegacyHandOut<OLD_DB::SQLFreeFunctionInfoFromServerIndex, PreQEFunctionInfo*>;

// One data file opened on a connection (ServerHandle::openDataFile), with
// the data-file information fetched for it. Going, it gives the information
// back and closes the file, each when the library has the entry point.
class DataFile {
 public:
  DataFile() = default;  // no file
  // Takes over the open file `handle` (0: none) of `connection`.
  DataFile(const PreQEDll& legacy, OLD_DB::ConnectionHandle connection,
           OLD_DB::DataFileHandle handle)
      : legacy_(&legacy), connection_(connection), handle_(handle), info_(legacy) {}
  DataFile(DataFile&& other) noexcept;
  DataFile& operator=(DataFile&& other) noexcept;
  ~DataFile() { closeDropped(); }

  OLD_DB::DataFileHandle handle() const { return handle_; }
  PreQEDataFileInfo* info() const { return info_.get(); }
  // Where a fetch of the data-file information writes it; keepInfoIf() as
  // LegacyRecord::keepIf.
  PreQEDataFileInfo** receiveInfo() { return info_.receive(); }
  LegacyResult keepInfoIf(LegacyResult fetched) { return info_.keepIf(fetched); }
  // Gives the information back now, keeping the file open: as
  // LegacyRecord::release.
  LegacyResult releaseInfo(LegacyErrorText& text) { return info_.release(text); }

  // Gives the information back, then closes the file, and reports it: 8
  // when the library lacks SQLFreeDataFileInfo (nothing is done) or
  // SQLCloseDataFile (the file stays open); a failing give-back is answered
  // at once and the file stays open. 0 when nothing was held. What stays is
  // closed, silently, when the object goes.
  LegacyResult close(LegacyErrorText& text);

 private:
  void closeDropped();

  const PreQEDll* legacy_ = nullptr;
  OLD_DB::ConnectionHandle connection_ = 0;
  OLD_DB::DataFileHandle handle_ = 0;
  DataFileInfoRecord info_;
};

}  // namespace vldb

#endif  // VLDB_DRIVER_HAND_OUTS_H_
