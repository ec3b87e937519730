// Lookup reading: a rowset that fetches the records of one key value of an
// index of its first table at a time (SQLLookupMatchingRecurringRecord)
// instead of reading the whole result in order. buildAndExecute chooses the
// index (RowsetHandle::chooseLookupIndex) and, once the query is built, puts
// the key value of the record selection into the rowset
// (RowsetHandle::setLookupKey); DbUpdateFilter puts a new key value into the
// same rowset, so that the host reads the records of another value without
// building the query again.

#ifndef VLDB_DRIVER_LOOKUP_READING_H_
#define VLDB_DRIVER_LOOKUP_READING_H_

#include <vldb/records.h>
#include <vldb/vldb.h>

namespace vldb {

class Driver;
class RowsetHandle;

// DbUpdateFilter: the key value of the last condition of `selection` (null:
// no value, the rowset then waits for one). A rowset in sequential reading
// answers 13.
DbError updateFilter(Driver& driver, RowsetHandle* rowset, const SelectionNode* selection,
                     ErrorInfo** error);

}  // namespace vldb

#endif  // VLDB_DRIVER_LOOKUP_READING_H_
