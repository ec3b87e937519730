// The text, CSV and JSON forms of a Report.
//
// Widths in the text form count terminal columns, not bytes, so that names
// such as "régions" line up; the text form keeps every value on one line and
// cuts long table cells, while CSV (quoted as RFC 4180 does) and JSON
// (nlohmann-json; bytes that are not UTF-8 become U+FFFD) carry every value
// whole.

#include "report.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <charconv>
#include <cmath>

namespace vldbtool {
namespace {

using Json = nlohmann::ordered_json;  // members in the order they were added

constexpr const char* kListSeparator = "; ";
constexpr const char* kCsvLineEnd = "\r\n";

// The fewest digits that read back as the same double ("38800", "0.1",
// "1e+16"), as std::to_chars writes them.
std::string shortestText(double value) {
  if (!std::isfinite(value)) return value != value ? "NaN" : (value < 0 ? "-Infinity" : "Infinity");
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, written.ptr);
}

std::string cellText(const Cell& cell) {
  if (const auto* number = std::get_if<double>(&cell)) return shortestText(*number);
  if (std::holds_alternative<bool>(cell)) return std::get<bool>(cell) ? "yes" : "no";
  if (std::holds_alternative<std::int64_t>(cell)) return std::to_string(std::get<std::int64_t>(cell));
  if (std::holds_alternative<std::string>(cell)) return std::get<std::string>(cell);
  if (const auto* items = std::get_if<std::vector<std::string>>(&cell)) {
    std::string joined;
    for (const auto& item : *items) joined += (joined.empty() ? "" : kListSeparator) + item;
    return joined;
  }
  return "";
}

// The next code point of UTF-8 text at `at`, which moves past it; a byte
// that starts no valid sequence counts as one code point of its own.
char32_t nextCodePoint(const std::string& text, std::size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at++]);
  int more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
  char32_t point = more == 3 ? byte & 0x07 : more == 2 ? byte & 0x0F : more == 1 ? byte & 0x1F : byte;
  for (; more > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; --more)
    point = point << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
  return point;
}

// Columns a code point takes on a terminal: none for combining marks, two
// for the wide East Asian ranges (so Japanese or Korean names line up), one
// otherwise.
std::size_t columnsOf(char32_t point) {
  if ((point >= 0x0300 && point <= 0x036F) || (point >= 0x200B && point <= 0x200F)) return 0;
  if ((point >= 0x1100 && point <= 0x115F) || (point >= 0x2E80 && point <= 0xA4CF) ||
      (point >= 0xAC00 && point <= 0xD7A3) || (point >= 0xF900 && point <= 0xFAFF) ||
      (point >= 0xFE30 && point <= 0xFE4F) || (point >= 0xFF00 && point <= 0xFF60) ||
      (point >= 0xFFE0 && point <= 0xFFE6) || (point >= 0x20000 && point <= 0x3FFFD))
    return 2;
  return 1;
}

std::size_t displayWidth(const std::string& text) {
  std::size_t width = 0;
  for (std::size_t at = 0; at < text.size();) width += columnsOf(nextCodePoint(text, at));
  return width;
}

// A cell as people read it: "-" for nothing; every run of line ends, tabs
// and other control characters (with the spaces around it) becomes one
// space, so that a multi-line text such as a CREATE statement keeps its row
// and reads as one line, and no control character reaches the terminal.
std::string shownText(const Cell& cell) {
  if (std::holds_alternative<std::monostate>(cell)) return "-";
  if (const auto* items = std::get_if<std::vector<std::string>>(&cell))
    if (items->empty()) return "none";
  std::string shown;
  bool breakPending = false;
  for (char c : cellText(cell)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      while (!shown.empty() && shown.back() == ' ') shown.pop_back();
      breakPending = true;
    } else if (breakPending && c == ' ') {
      continue;
    } else {
      if (breakPending && !shown.empty()) shown += ' ';
      breakPending = false;
      shown += c;
    }
  }
  return shown;
}

// A table cell cut to kCellWidth columns, an ellipsis marking the cut, so
// that one long value (a table's description) cannot widen every row.
constexpr std::size_t kCellWidth = 60;

std::string cutText(const std::string& text) {
  if (displayWidth(text) <= kCellWidth) return text;
  std::size_t width = 0, at = 0;
  while (at < text.size()) {
    std::size_t next = at;
    std::size_t columns = columnsOf(nextCodePoint(text, next));
    if (width + columns > kCellWidth - 1) break;
    width += columns;
    at = next;
  }
  return text.substr(0, at) + "\xE2\x80\xA6";  // U+2026, in UTF-8
}

void pad(std::ostream& out, const std::string& text, std::size_t width) {
  out << text;
  for (std::size_t n = displayWidth(text); n < width; ++n) out << ' ';
}

void writeText(std::ostream& out, const Section& section) {
  out << section.title << '\n';
  if (section.keyed) {
    std::size_t keyWidth = 0;
    for (const auto& row : section.rows) keyWidth = std::max(keyWidth, displayWidth(shownText(row[0])));
    for (const auto& row : section.rows) {
      out << "  ";
      pad(out, shownText(row[0]), keyWidth);
      out << "  " << shownText(row[1]) << '\n';
    }
    return;
  }
  if (section.rows.empty()) {
    out << "  (none)\n";
    return;
  }
  std::vector<std::vector<std::string>> shown;
  for (const auto& row : section.rows) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < row.size() && i < section.columns.size(); ++i)
      cells.push_back(cutText(shownText(row[i])));
    shown.push_back(std::move(cells));
  }
  std::vector<std::size_t> widths;
  for (const auto& column : section.columns) widths.push_back(displayWidth(column));
  for (const auto& cells : shown)
    for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], displayWidth(cells[i]));
  auto line = [&](const std::vector<std::string>& cells) {
    std::string text = "  ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      text += cells[i];
      if (i + 1 < cells.size())
        text.append(widths[i] - displayWidth(cells[i]) + 2, ' ');
    }
    out << text << '\n';
  };
  line(section.columns);
  std::vector<std::string> rule;
  for (auto width : widths) rule.push_back(std::string(width, '-'));
  line(rule);
  for (const auto& cells : shown) line(cells);
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void writeCsv(std::ostream& out, const Section& section) {
  auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) out << (i ? "," : "") << csvField(cells[i]);
    out << kCsvLineEnd;
  };
  line({section.name});
  line(section.columns);
  for (const auto& row : section.rows) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cellText(cell));
    line(cells);
  }
}

Json jsonValue(const Cell& cell) {
  if (const auto* flag = std::get_if<bool>(&cell)) return *flag;
  if (const auto* number = std::get_if<std::int64_t>(&cell)) return *number;
  if (const auto* floating = std::get_if<double>(&cell))
    return std::isfinite(*floating) ? Json(*floating) : Json(shortestText(*floating));
  if (const auto* text = std::get_if<std::string>(&cell)) return *text;
  if (const auto* items = std::get_if<std::vector<std::string>>(&cell)) return *items;
  return nullptr;
}

Json jsonSection(const Section& section) {
  if (section.keyed) {
    Json values = Json::object();
    for (const auto& row : section.rows) values[cellText(row[0])] = jsonValue(row[1]);
    return values;
  }
  Json rows = Json::array();
  for (const auto& row : section.rows) {
    Json object = Json::object();
    for (std::size_t i = 0; i < row.size() && i < section.columns.size(); ++i)
      object[section.columns[i]] = jsonValue(row[i]);
    rows.push_back(std::move(object));
  }
  return rows;
}

void writeJson(std::ostream& out, const Json& document) {
  out << document.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

}  // namespace

void Report::beginValues(const std::string& name, const std::string& title) {
  sections_.push_back(Section{name, title, true, {"name", "value"}, {}});
}

void Report::set(const std::string& key, Cell value) {
  sections_.back().rows.push_back({Cell(key), std::move(value)});
}

void Report::beginTable(const std::string& name, const std::string& title,
                        std::vector<std::string> columns) {
  sections_.push_back(Section{name, title, false, std::move(columns), {}});
}

void Report::addRow(std::vector<Cell> row) { sections_.back().rows.push_back(std::move(row)); }

void Report::write(std::ostream& out, Format format) const {
  if (format == Format::json) {
    Json document = Json::object();
    for (const auto& section : sections_) document[section.name] = jsonSection(section);
    writeJson(out, document);
    return;
  }
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    if (format == Format::text) {
      if (i) out << '\n';
      writeText(out, sections_[i]);
    } else {
      if (i) out << kCsvLineEnd;
      writeCsv(out, sections_[i]);
    }
  }
}

void writeJsonError(std::ostream& out, int status, const std::string& message) {
  Json error = Json::object();
  error["status"] = status;
  error["message"] = message;
  writeJson(out, Json{{"error", error}});
}

}  // namespace vldbtool
