// The data file that closes itself (see hand_outs.h).

#include "driver/hand_outs.h"

namespace vldb {

// Moves a data file between owners and closes it, with its information going back before the
// handle does. A move leaves the source with handle 0 and no record, so the file is closed by its
// new owner alone; an assignment first drops what its target held. close() reports results,
// closeDropped() discards them.
DataFile::DataFile(DataFile&& other) noexcept
    : legacy_(other.legacy_),
      connection_(other.connection_),
      handle_(std::exchange(other.handle_, 0)),
      info_(std::move(other.info_)) {}

DataFile& DataFile::operator=(DataFile&& other) noexcept {
  if (this != &other) {
    closeDropped();
    legacy_ = other.legacy_;
    connection_ = other.connection_;
    handle_ = std::exchange(other.handle_, 0);
    info_ = std::move(other.info_);
  }
  return *this;
}

LegacyResult DataFile::close(LegacyErrorText& text) {
  if (legacy_ == nullptr) return OLD_DB::physDbSuccess;
  if (!legacy_->has(OLD_DB::SQLFreeDataFileInfoIndex)) return OLD_DB::physDbNotSupported;
  LegacyResult result = info_.release(text);
  if (!result.ok()) return result;
  if (!legacy_->has(OLD_DB::SQLCloseDataFileIndex)) return OLD_DB::physDbNotSupported;
  if (handle_ != 0) {
    result = legacy_->call<OLD_DB::SQLCloseDataFileIndex>(connection_, &handle_, text.data());
    // Cleared whatever the close answered, so the destructor does not close the file again.
    handle_ = 0;
  }
  return result;
}

void DataFile::closeDropped() {
  if (!info_ && handle_ == 0) return;
  LegacyErrorText dropped;
  info_.release(dropped);
  if (handle_ == 0) return;
  legacy_->call<OLD_DB::SQLCloseDataFileIndex>(connection_, &handle_, dropped.data());
  handle_ = 0;
}

}  // namespace vldb
