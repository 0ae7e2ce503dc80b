#include "common/csv_writer.h"

namespace talvenor {

std::string CsvField(std::string_view text) {
  std::string value;
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
    value = "'";
  value += text;
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

TCsvWriter::TCsvWriter(std::ostream& out) : out_(out) {
  out_ << "\xEF\xBB\xBF";
}

void TCsvWriter::Field(std::string_view text, bool first) {
  if (!first) out_ << ',';
  out_ << CsvField(text);
}

void TCsvWriter::Row(const std::vector<std::string>& fields) {
  bool first = true;
  for (const std::string& f : fields) {
    Field(f, first);
    first = false;
  }
  out_ << "\r\n";
}

void TCsvWriter::Row(std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (std::string_view f : fields) {
    Field(f, first);
    first = false;
  }
  out_ << "\r\n";
}

}  // namespace talvenor
