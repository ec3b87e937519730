// The rowset's life: construction, the owners of what a query hands the
// legacy driver, and the order in which everything goes (see rowset.h).

#include "driver/rowset.h"

#include <new>

#include "driver/driver.h"
#include "driver/link_conversion.h"
#include "driver/procedure_parameters.h"
#include "driver/query_clauses.h"
#include "driver/server_handle.h"
#include "support/host_memory.h"

namespace vldb {

// ---- What one call hands the legacy driver ----

ProcedureParameterRecords::~ProcedureParameterRecords() { giveBack(); }

void ProcedureParameterRecords::giveBack() {
  // What the driver attached is its own and never goes to the legacy driver.
  removeParameterValues(extended.get());
  removeParameterValues(plain.get());
  LegacyErrorText unused;
  extended.release(unused);
  plain.release(unused);
}

LegacyQueryLists::~LegacyQueryLists() {
  freeRangeList(ranges, rangeCount);
  freeLinkList(links, static_cast<std::uint16_t>(linkCount));
  freeSortInfo(sortInfo);
  freeGroupInfo(groupInfo);
}

// ---- The rowset ----

RowsetHandle* RowsetHandle::create(ServerHandle& server) {
  void* block = hostAlloc(sizeof(RowsetHandle));
  if (block == nullptr) return nullptr;
  return new (block) RowsetHandle(server);
}

void RowsetHandle::destroy(RowsetHandle* rowset) {
  if (rowset == nullptr) return;
  rowset->~RowsetHandle();
  hostFree(rowset);
}

RowsetHandle::RowsetHandle(ServerHandle& server) : server(&server) {
  readInfo.size = sizeof(PreQEReadInfo);
  readInfo.queryValue = -1;
}

RowsetHandle::~RowsetHandle() {
  // A file's information goes back with the name the legacy driver gave it.
  restoreFileNames();
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i < recordBuffers.size()) recordBuffers[i].reset();
    if (i < secondaryBuffers.size()) secondaryBuffers[i].reset();
    if (i < fieldStates.size()) fieldStates[i].reset();
    if (i < fieldFlags.size()) fieldFlags[i].reset();
    files[i] = DataFile();  // gives the information back and closes the file
    if (i < indexRecords.size()) indexRecords[i] = IndexInfoRecord();
  }
  // The rest goes with the members.
}

Driver& RowsetHandle::driver() const { return server->driver(); }

const PreQEDll& RowsetHandle::legacy() const { return server->driver().legacy(); }

void RowsetHandle::restoreFileNames() {
  for (std::size_t i = 0; i < aliasNames.size(); ++i) {
    if (aliasNames[i] == nullptr) continue;
    if (i < fileInfos.size() && fileInfos[i] != nullptr) fileInfos[i]->name = savedFileNames[i];
    aliasNames[i].reset();
    savedFileNames[i] = nullptr;
  }
}

}  // namespace vldb
