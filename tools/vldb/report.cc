// The text, CSV and JSON forms of a Report.
//
// Widths in the text form count characters (code points), not bytes, so that
// names such as "régions" line up; CSV quotes as RFC 4180 does; JSON escapes
// control characters and leaves other UTF-8 text as it is.

#include "report.h"

#include <algorithm>
#include <cstdio>

namespace vldbtool {
namespace {

std::string cellText(const Cell& cell) {
  if (std::holds_alternative<bool>(cell)) return std::get<bool>(cell) ? "yes" : "no";
  if (std::holds_alternative<std::int64_t>(cell)) return std::to_string(std::get<std::int64_t>(cell));
  if (std::holds_alternative<std::string>(cell)) return std::get<std::string>(cell);
  return "";
}

std::size_t displayWidth(const std::string& text) {
  std::size_t width = 0;
  for (unsigned char byte : text)
    if ((byte & 0xC0) != 0x80) ++width;  // continuation bytes do not count
  return width;
}

// A cell as people read it: "-" for nothing, line ends and tabs as spaces so
// that a multi-line text (a view's definition) keeps its row.
std::string shownText(const Cell& cell) {
  if (std::holds_alternative<std::monostate>(cell)) return "-";
  std::string text = cellText(cell);
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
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
  std::vector<std::size_t> widths;
  for (const auto& column : section.columns) widths.push_back(displayWidth(column));
  for (const auto& row : section.rows)
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], displayWidth(shownText(row[i])));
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
  for (const auto& row : section.rows) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(shownText(cell));
    line(cells);
  }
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
    out << "\n";
  };
  line(section.columns);
  for (const auto& row : section.rows) {
    std::vector<std::string> cells;
    for (const auto& cell : row) cells.push_back(cellText(cell));
    line(cells);
  }
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string jsonValue(const Cell& cell) {
  if (std::holds_alternative<bool>(cell)) return std::get<bool>(cell) ? "true" : "false";
  if (std::holds_alternative<std::int64_t>(cell)) return std::to_string(std::get<std::int64_t>(cell));
  if (std::holds_alternative<std::string>(cell)) return jsonString(std::get<std::string>(cell));
  return "null";
}

void writeJson(std::ostream& out, const Section& section) {
  out << "  " << jsonString(section.name) << ": ";
  if (section.keyed) {
    out << "{";
    for (std::size_t i = 0; i < section.rows.size(); ++i)
      out << (i ? ",\n    " : "\n    ") << jsonString(cellText(section.rows[i][0])) << ": "
          << jsonValue(section.rows[i][1]);
    out << (section.rows.empty() ? "}" : "\n  }");
    return;
  }
  out << "[";
  for (std::size_t r = 0; r < section.rows.size(); ++r) {
    out << (r ? ",\n    {" : "\n    {");
    const auto& row = section.rows[r];
    for (std::size_t i = 0; i < row.size() && i < section.columns.size(); ++i)
      out << (i ? ", " : "") << jsonString(section.columns[i]) << ": " << jsonValue(row[i]);
    out << "}";
  }
  out << (section.rows.empty() ? "]" : "\n  ]");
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
  if (format == Format::json) out << "{\n";
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    switch (format) {
      case Format::text:
        if (i) out << '\n';
        writeText(out, sections_[i]);
        break;
      case Format::csv:
        if (i) out << "\n";
        writeCsv(out, sections_[i]);
        break;
      case Format::json:
        if (i) out << ",\n";
        writeJson(out, sections_[i]);
        break;
    }
  }
  if (format == Format::json) out << "\n}\n";
}

}  // namespace vldbtool
