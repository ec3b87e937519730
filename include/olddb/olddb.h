/* The legacy physical driver interface (OLD_DB, "PreQE") in one include:
 * its basic types, its records and its 57 entry points. A legacy driver
 * library implements the entry points of <olddb/entry_points.h> with the
 * records of <olddb/records.h>; the vldb_p2s driver calls them.
 * <olddb/driver_needs.h> says which of them each export of the driver needs. */
#ifndef OLDDB_OLDDB_H_
#define OLDDB_OLDDB_H_

#include <olddb/types.h>
#include <olddb/records.h>
#include <olddb/entry_points.h>

#endif /* OLDDB_OLDDB_H_ */
