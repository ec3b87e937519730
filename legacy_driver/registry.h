// The process-wide registries of a legacy driver: its connections, open data
// files and handed-out records.
//
// Handles are small numbers from the registries, never addresses, so a
// handle that is not ours (or no longer ours) is found missing and refused
// with an error instead of being followed. The same holds for records given
// back: only an address this driver handed out and has not yet taken back is
// freed. One mutex guards the registries; the database work itself runs
// outside it, on a connection that a shared pointer keeps alive for the
// call, so several connections work at the same time. What leaves a registry
// is destroyed after the lock is let go.
//
// `Connection` is the driver's own; `DataFile` has a `connectionHandle`, and
// a `query` and `queryFile` (the query it takes part in and its place among
// the query's files).

#ifndef VLDB_LEGACY_DRIVER_REGISTRY_H_
#define VLDB_LEGACY_DRIVER_REGISTRY_H_

#include <olddb/records.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "error_text.h"
#include "handed_out.h"

namespace vldb::legacy_driver {

using HandedOutMap = std::unordered_map<const void*, std::unique_ptr<HandedOut>>;

inline std::string notAConnection(OLD_DB::ConnectionHandle handle) {
  return "not a connection of this driver: " + std::to_string(handle);
}
inline std::string notADataFile(OLD_DB::DataFileHandle handle) {
  return "not a data file of this driver: " + std::to_string(handle);
}

template <class Connection, class DataFile>
class Registry {
 public:
  std::shared_ptr<Connection> findConnection(OLD_DB::ConnectionHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(handle);
    return it == connections_.end() ? nullptr : it->second;
  }
  std::shared_ptr<DataFile> findDataFile(OLD_DB::DataFileHandle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = dataFiles_.find(handle);
    return it == dataFiles_.end() ? nullptr : it->second;
  }

  // Registers a new connection or data file; returns its handle.
  uint32_t addConnection(std::shared_ptr<Connection> connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t handle = newHandle();
    connections_.emplace(handle, std::move(connection));
    return handle;
  }
  uint32_t addDataFile(std::shared_ptr<DataFile> file) {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t handle = newHandle();
    dataFiles_.emplace(handle, std::move(file));
    return handle;
  }

  // Ends a connection and the data files opened on it. The database work
  // ends when the last user of the connection lets go.
  OLD_DB::PhysDbError logOff(OLD_DB::ConnectionHandle connection, char16_t* errorText) {
    std::shared_ptr<Connection> ending;
    std::vector<std::shared_ptr<DataFile>> files;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = connections_.find(connection);
      if (it == connections_.end()) return invalid(errorText, notAConnection(connection));
      ending = std::move(it->second);
      connections_.erase(it);
      for (auto file = dataFiles_.begin(); file != dataFiles_.end();) {
        if (file->second->connectionHandle == connection) {
          files.push_back(std::move(file->second));
          file = dataFiles_.erase(file);
        } else {
          ++file;
        }
      }
    }
    return OLD_DB::physDbSuccess;
  }

  OLD_DB::PhysDbError closeDataFile(OLD_DB::ConnectionHandle connection,
                                    OLD_DB::DataFileHandle* dataFile, char16_t* errorText) {
    if (dataFile == nullptr) return invalid(errorText, "closing a data file needs its handle");
    std::shared_ptr<DataFile> closing;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = dataFiles_.find(*dataFile);
      if (it == dataFiles_.end() || it->second->connectionHandle != connection) {
        return invalid(errorText,
                       "not a data file of this connection: " + std::to_string(*dataFile));
      }
      closing = std::move(it->second);
      dataFiles_.erase(it);
    }
    *dataFile = 0;
    return OLD_DB::physDbSuccess;
  }

  // Ends the query a data file reads (the last of its files to end it ends
  // the query, outside the lock).
  OLD_DB::PhysDbError endReading(OLD_DB::DataFileHandle dataFile, char16_t* errorText) {
    std::shared_ptr<DataFile> file = findDataFile(dataFile);
    if (!file) return invalid(errorText, notADataFile(dataFile));
    decltype(file->query) ending;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending = std::move(file->query);
      file->queryFile = -1;
    }
    return OLD_DB::physDbSuccess;
  }

  // Makes `query` the one each of `files` reads, in their order.
  template <class Query>
  void startQuery(const std::vector<std::shared_ptr<DataFile>>& files,
                  const std::shared_ptr<Query>& query) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < files.size(); ++i) {
      files[i]->query = query;
      files[i]->queryFile = static_cast<int>(i);
    }
  }

  // Registers `owner`; the caller receives its record.
  template <class Owner>
  Owner* handOut(std::unique_ptr<Owner> owner) {
    Owner* raw = owner.get();
    std::lock_guard<std::mutex> lock(mutex_);
    handedOut_.emplace(raw->address(), std::move(owner));
    return raw;
  }

  // Takes the owner of `address` back when it is one of ours of that type.
  template <class Owner>
  std::unique_ptr<HandedOut> takeBack(const void* address) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handedOut_.find(address);
    if (it == handedOut_.end() || dynamic_cast<Owner*>(it->second.get()) == nullptr) {
      return nullptr;
    }
    std::unique_ptr<HandedOut> owner = std::move(it->second);
    handedOut_.erase(it);
    return owner;
  }

  // The free entry points' pattern: a null record is nothing to give back;
  // one of ours of type `Owner` is freed and the caller's pointer cleared;
  // anything else is refused with `notOurs`.
  template <class Owner, class Record>
  OLD_DB::PhysDbError giveBack(Record** record, const char* notOurs, char16_t* errorText) {
    if (record == nullptr || *record == nullptr) return OLD_DB::physDbSuccess;
    if (!takeBack<Owner>(*record)) return invalid(errorText, notOurs);
    *record = nullptr;
    return OLD_DB::physDbSuccess;
  }

  // Calls `use(owner)` under the lock with the owner of `address` when it is
  // one of ours of type `Owner`, else with null; returns what `use` returns.
  template <class Owner, class Use>
  auto withHandedOut(const void* address, Use use) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handedOut_.find(address);
    Owner* owner = it == handedOut_.end() ? nullptr : dynamic_cast<Owner*>(it->second.get());
    return use(owner);
  }

  // Registers the strings of a list under one lock; `more(handedOut)` runs
  // under the same lock.
  template <class More>
  void handOutStrings(std::vector<std::unique_ptr<HandedOutString>>& strings, More more) {
    std::lock_guard<std::mutex> lock(mutex_);
    handedOut_.reserve(handedOut_.size() + strings.size());
    for (auto& string : strings) handedOut_.emplace(string->address(), std::move(string));
    more();
  }
  void handOutStrings(std::vector<std::unique_ptr<HandedOutString>>& strings) {
    handOutStrings(strings, [] {});
  }

  // Takes back the strings of a table list (either array may be null),
  // under one lock, freed after it. `other(text)` is asked first, under the
  // lock, whether a text is one the driver hands out another way (and takes
  // it back when it is).
  template <class Other>
  OLD_DB::PhysDbError freeTableList(char** names, char** descriptions, int32_t count,
                                    char16_t* errorText, Other other) {
    int foreign = 0;
    std::vector<std::unique_ptr<HandedOut>> freed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (char** list : {names, descriptions}) {
        if (list == nullptr) continue;
        for (int32_t i = 0; i < count; ++i) {
          if (list[i] == nullptr) continue;
          if (other(list[i])) continue;
          auto it = handedOut_.find(list[i]);
          if (it == handedOut_.end() ||
              dynamic_cast<HandedOutString*>(it->second.get()) == nullptr) {
            ++foreign;
            continue;
          }
          freed.push_back(std::move(it->second));
          handedOut_.erase(it);
        }
      }
    }
    if (foreign > 0) {
      return invalid(errorText, std::to_string(foreign) +
                                    " strings given back were not handed out by this driver");
    }
    return OLD_DB::physDbSuccess;
  }
  OLD_DB::PhysDbError freeTableList(char** names, char** descriptions, int32_t count,
                                    char16_t* errorText) {
    return freeTableList(names, descriptions, count, errorText, [](const char*) { return false; });
  }

  // Ends every connection and frees everything still handed out; `more()`
  // runs under the same lock and returns what else is to go with them.
  template <class More>
  void clear(More more) {
    std::map<uint32_t, std::shared_ptr<Connection>> connections;
    std::map<uint32_t, std::shared_ptr<DataFile>> dataFiles;
    HandedOutMap handedOut;
    decltype(more()) rest;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connections.swap(connections_);
      dataFiles.swap(dataFiles_);
      handedOut.swap(handedOut_);
      rest = more();
    }
    (void)rest;  // goes here, after the lock
  }
  void clear() {
    clear([] { return 0; });
  }

 private:
  uint32_t newHandle() {
    // 0 means "no handle"; numbers are not reused until 2^32 handles later.
    if (++lastHandle_ == 0) ++lastHandle_;
    return lastHandle_;
  }

  std::mutex mutex_;
  uint32_t lastHandle_ = 0;
  std::map<uint32_t, std::shared_ptr<Connection>> connections_;
  std::map<uint32_t, std::shared_ptr<DataFile>> dataFiles_;
  HandedOutMap handedOut_;
};

}  // namespace vldb::legacy_driver

#endif  // VLDB_LEGACY_DRIVER_REGISTRY_H_
