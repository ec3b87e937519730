// The tool's standard output, written byte for byte.
//
// The report writer chooses every line end itself (CR LF in CSV, as RFC
// 4180 asks; LF in text and JSON), and values such as a CREATE statement
// keep their own line breaks; a C runtime that turns each LF into CR LF on
// the way out (Windows, in text mode) would change both.

#ifndef VLDB_TOOLS_VLDB_STANDARD_OUTPUT_H_
#define VLDB_TOOLS_VLDB_STANDARD_OUTPUT_H_

namespace vldbtool {

// Makes stdout pass bytes through unchanged; called before anything is written.
void writeStandardOutputAsBytes();

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_STANDARD_OUTPUT_H_
