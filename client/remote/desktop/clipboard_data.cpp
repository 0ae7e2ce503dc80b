#include "client/remote/desktop/clipboard_data.h"

#include "common/text.h"

#include "common/codec.h"
#include "common/value.h"

namespace talvenor::remote {

std::string EncodeClipboard(const std::vector<TClipFormat>& formats) {
  TDataSet ds;
  ds.AddField("form", TValueKind::Text);
  ds.AddField("fmt", TValueKind::Integer);
  ds.AddField("data", TValueKind::String);
  for (const TClipFormat& f : formats) {
    TRow row(3);
    if (f.Name.empty()) {
      row[1] = f.Number;
    } else {
      row[0] = f.Name;
    }
    row[2] = TValue::String(f.Data);
    ds.Append(std::move(row));
  }
  return Encode(TValue(std::move(ds)));
}

std::vector<TClipFormat> DecodeClipboard(std::string_view data, bool& ok) {
  ok = false;
  std::vector<TClipFormat> out;
  try {
    TDecodeLimits limits;
    limits.MaxBytes = kMaxClipboardBytes;
    limits.MaxDepth = 3;
    limits.MaxElements = 16 * kMaxClipboardFormats;
    const TValue v = Decode(data, limits);
    if (v.Kind() != TValueKind::DataSet) return {};
    const TDataSet& ds = v.AsDataSet();
    if (ds.RowCount() > kMaxClipboardFormats) return {};
    const TValue none;
    auto cell = [&](size_t r, std::string_view name) -> const TValue& {
      const int f = ds.FieldIndex(name);
      if (f < 0 || static_cast<size_t>(f) >= ds.Rows[r].size()) return none;
      return ds.Rows[r][static_cast<size_t>(f)];
    };
    size_t total = 0;
    for (size_t r = 0; r < ds.RowCount(); ++r) {
      TClipFormat f;
      const TValue& form = cell(r, "form");
      if (form.Kind() == TValueKind::Text || form.Kind() == TValueKind::String)
        f.Name = form.AsText();
      const TValue& fmt = cell(r, "fmt");
      if (fmt.Kind() == TValueKind::Integer || fmt.Kind() == TValueKind::LargeInt)
        f.Number = fmt.AsInteger();
      const TValue& bytes = cell(r, "data");
      if (bytes.Kind() != TValueKind::String && bytes.Kind() != TValueKind::Bytes &&
          bytes.Kind() != TValueKind::Text)
        continue;
      f.Data = bytes.TextRef();
      total += f.Data.size();
      if (total > kMaxClipboardBytes) return {};
      if (f.Name.empty() && f.Number == 0) continue;
      out.push_back(std::move(f));
    }
  } catch (const std::exception&) {
    return {};
  }
  ok = true;
  return out;
}

std::vector<std::string> LocalFilesOf(const std::vector<TClipFormat>& formats) {
  std::vector<std::string> out;
  for (const TClipFormat& f : formats) {
    if (f.Name != "text/uri-list") continue;
    size_t start = 0;
    while (start < f.Data.size()) {
      size_t end = f.Data.find('\n', start);
      if (end == std::string::npos) end = f.Data.size();
      std::string line = f.Data.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string rest;
      if (line.rfind("file:///", 0) == 0) {
        rest = line.substr(7);
      } else if (line.rfind("file://localhost/", 0) == 0) {
        rest = line.substr(16);
      } else {
        continue;  // a comment, another machine's file, or not a file at all
      }
      std::string path;
      bool ok = true;
      for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
          path += rest[i];
          continue;
        }
        const int hi = i + 2 < rest.size() ? HexDigit(rest[i + 1]) : -1;
        const int lo = i + 2 < rest.size() ? HexDigit(rest[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
          ok = false;
          break;
        }
        path += static_cast<char>(hi * 16 + lo);
        i += 2;
      }
      if (ok && path.find('\0') == std::string::npos) out.push_back(path);
    }
  }
  return out;
}

}  // namespace talvenor::remote
