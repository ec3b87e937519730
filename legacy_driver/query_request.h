// The records one build-and-execute call hands over, whatever database runs
// the query, and the shared builder's input made from them.
//
// The four build-and-execute entry points hand over the same records in
// different numbers; BuildRequest holds them all (absent ones null). The
// files of the query (their schema, name and UTF-8 column names) are the
// driver's own; everything else comes from the request.

#ifndef VLDB_LEGACY_DRIVER_QUERY_REQUEST_H_
#define VLDB_LEGACY_DRIVER_QUERY_REQUEST_H_

#include <olddb/records.h>

#include <cstdint>

#include "query_builder.h"
#include "record_values.h"

namespace vldb::legacy_driver {

struct BuildRequest {
  OLD_DB::ConnectionHandle connection = 0;
  OLD_DB::DataFileHandle* dataFiles = nullptr;
  PreQEDataFileInfo** fileInfos = nullptr;
  PreQESortInfo* sort = nullptr;
  PreQEIndexInfo** indexInfos = nullptr;
  int16_t fileCount = 0;
  PreQERangeInfo** ranges = nullptr;
  int32_t rangeCount = 0;
  PreQELinkInfo** links = nullptr;
  int16_t linkCount = 0;
  int16_t sequentialRead = 1;
  int16_t buildOnly = 0;
  PreQEQueryOptions* options = nullptr;
  PreQECommandText* commandText = nullptr;
  PreQEFieldDescriptor** descriptors = nullptr;
  int16_t descriptorCount = 0;
  PreQEGroupInfo* group = nullptr;
  PreQEExpression** expressions = nullptr;
  int32_t expressionCount = 0;
  PreQEReadInfo* readInfo = nullptr;
};

// Fills `input` (whose files the caller has set) from `request`, narrow text
// read through `codec` (which must outlive `input`). A lookup reading
// (sequentialRead 0) is by the first key field of the index the driver
// chose for the first file: `key` says which, and the query then has no
// ranges or selection of its own. False with `failure` when that index is
// missing.
bool queryInput(const BuildRequest& request, const TextCodec& codec, legacy_sql::QueryInput* input,
                LookupKey* key, ReadFailure* failure);

}  // namespace vldb::legacy_driver

#endif  // VLDB_LEGACY_DRIVER_QUERY_REQUEST_H_
