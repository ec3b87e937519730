// String duplication for records handed to the host.
//
// Every string a host record owns is its own allocation from the host
// allocator, so that the record's free operation (and the host, through the
// Db...Free exports) can give it back. These two helpers copy a
// NUL-terminated text whole; hostDuplicateWide (support/host_memory.h) copies
// a UTF-16 text of known length and is what duplicateWide builds on.

#ifndef VLDB_MODEL_STRINGS_H_
#define VLDB_MODEL_STRINGS_H_

namespace vldb {

// A copy of length plus one units; null for a null text or when memory is
// short. Freed with hostFree.
char16_t* duplicateWide(const char16_t* text);

// A copy of length plus one bytes; null for a null text or when memory is
// short. Freed with hostFree.
char* duplicateNarrow(const char* text);

}  // namespace vldb

#endif  // VLDB_MODEL_STRINGS_H_
