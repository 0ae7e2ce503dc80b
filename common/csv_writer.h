#pragma once
// CSV for spreadsheets: UTF-8 with a byte-order mark, RFC 4180 quoting (a field with a
// comma, a quote or a line break is quoted, quotes doubled, lines end in CR LF), and a
// field that begins with "=", "+", "-" or "@" gets a leading "'" so that a spreadsheet
// shows it as text and never runs it as a formula. Rows go straight to the stream, so
// memory does not grow with their number.

#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

// One field as it goes into the file.
std::string CsvField(std::string_view text);

class TCsvWriter {
 public:
  // Writes the byte-order mark.
  explicit TCsvWriter(std::ostream& out);
  void Row(const std::vector<std::string>& fields);
  void Row(std::initializer_list<std::string_view> fields);

 private:
  void Field(std::string_view text, bool first);
  std::ostream& out_;
};

}  // namespace talvenor
