/* Every record of the legacy driver interface, by role: logon records,
 * catalog records (table lists, data files and fields, indexes, parameters,
 * link paths, server functions) and query records (ranges, links, sort,
 * group, field descriptors, expressions, query options, command text and
 * read information). */
#ifndef OLDDB_RECORDS_H_
#define OLDDB_RECORDS_H_

#include <olddb/logon.h>
#include <olddb/catalog.h>
#include <olddb/query.h>

#endif /* OLDDB_RECORDS_H_ */
