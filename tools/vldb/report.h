// What a command of the host tool shows, and the three forms it is shown in.
//
// A command fills a Report with sections: a section of named values (the
// answers about the driver, the description of one table) or a table of rows
// (entry points, tables, fields). The report is written once, at the end, as
// aligned text for people, or as CSV or JSON for scripts; the commands never
// print by themselves, so all three forms always carry the same content.

#ifndef VLDB_TOOLS_VLDB_REPORT_H_
#define VLDB_TOOLS_VLDB_REPORT_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace vldbtool {

enum class Format { text, csv, json };

// One value: nothing (JSON null, an empty text cell), a flag, a whole
// number, a UTF-8 text, a list of texts (a JSON array; in text and CSV its
// items separated by "; ", and "none" in text for an empty list) or a
// floating number (written in the fewest digits that read back the same).
using Cell = std::variant<std::monostate, bool, std::int64_t, std::string, std::vector<std::string>, double>;

struct Section {
  std::string name;   // key in JSON, e.g. "entry_points"
  std::string title;  // heading of the text form
  bool keyed = false; // named values (columns "name", "value") or a table
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;
};

class Report {
 public:
  // Starts a section of named values; set() adds to the last one started.
  void beginValues(const std::string& name, const std::string& title);
  void set(const std::string& key, Cell value);

  // Starts a table; addRow() adds to the last one started.
  void beginTable(const std::string& name, const std::string& title,
                  std::vector<std::string> columns);
  void addRow(std::vector<Cell> row);

  bool empty() const { return sections_.empty(); }

  // Text: a heading per section, values and columns aligned. CSV (RFC 4180,
  // lines ending in CR LF): per section a line with its name, a header line
  // and its rows, sections separated by an empty line. JSON: one object, a
  // member per section (an object of named values, or an array of row
  // objects). Text and JSON lines end in LF.
  void write(std::ostream& out, Format format) const;

 private:
  std::vector<Section> sections_;
};

// An error in JSON form: {"error": {"status": <exit status>, "message": ...}}.
void writeJsonError(std::ostream& out, int status, const std::string& message);

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_REPORT_H_
