// The host query-record builder moved to <vldb/query_host.h>, shared with
// the host tool.
#include <vldb/query_host.h>
