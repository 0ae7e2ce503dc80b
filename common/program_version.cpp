#include "common/program_version.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "common/version.h"

namespace talvenor {

namespace fs = std::filesystem;

const char* ProductVersion() {
  return TALVENOR_VERSION;
}

namespace {

constexpr uint32_t kShtNote = 7;
constexpr uint32_t kPtNote = 4;
constexpr uint64_t kMaxNoteBytes = 1 << 20;

// A bounds-checked view of an ELF file: every read states where and how much, and fails
// rather than reach past the end.
class ElfFile {
 public:
  explicit ElfFile(const fs::path& p) : in_(p, std::ios::binary) {
    std::error_code ec;
    size_ = fs::file_size(p, ec);
    if (ec) in_.close();
  }

  bool Read(uint64_t off, uint64_t len, std::vector<uint8_t>& out) {
    if (!in_ || off > size_ || len > size_ - off) return false;
    out.resize(len);
    in_.seekg(static_cast<std::streamoff>(off));
    in_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(len));
    return static_cast<uint64_t>(in_.gcount()) == len;
  }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
};

struct Layout {
  bool is64 = true;
  bool little = true;

  uint64_t Get(const std::vector<uint8_t>& b, size_t off, size_t n) const {
    if (off + n > b.size()) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t byte = b[off + i];
      v |= little ? byte << (8 * i) : byte << (8 * (n - 1 - i));
    }
    return v;
  }
  uint64_t Word(const std::vector<uint8_t>& b, size_t off32, size_t off64) const {
    return is64 ? Get(b, off64, 8) : Get(b, off32, 4);
  }
};

// Walks the notes of one note area and returns the version note's text.
std::optional<std::string> FindNote(const std::vector<uint8_t>& data, const Layout& L) {
  size_t pos = 0;
  auto align4 = [](uint64_t v) { return (v + 3) & ~uint64_t{3}; };
  while (pos + 12 <= data.size()) {
    const uint64_t namesz = L.Get(data, pos, 4);
    const uint64_t descsz = L.Get(data, pos + 4, 4);
    const uint64_t type = L.Get(data, pos + 8, 4);
    const uint64_t name_at = pos + 12;
    const uint64_t desc_at = name_at + align4(namesz);
    const uint64_t next = desc_at + align4(descsz);
    if (desc_at > data.size() || next > data.size() + 3 || desc_at + descsz > data.size())
      return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(data.data() + name_at),
                                namesz ? namesz - 1 : 0);
    if (type == kVersionNoteType && name == kVersionNoteOwner) {
      std::string_view desc(reinterpret_cast<const char*>(data.data() + desc_at), descsz);
      desc = desc.substr(0, desc.find('\0'));
      return std::string(desc);
    }
    pos = static_cast<size_t>(next);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadProgramVersion(const fs::path& file) {
  ElfFile f(file);
  std::vector<uint8_t> h;
  if (!f.Read(0, 64, h) && !f.Read(0, 52, h)) return std::nullopt;
  if (h.size() < 52 || std::memcmp(h.data(),
                                   "\x7f"
                                   "ELF",
                                   4) != 0)
    return std::nullopt;
  Layout L;
  if (h[4] != 1 && h[4] != 2) return std::nullopt;
  if (h[5] != 1 && h[5] != 2) return std::nullopt;
  L.is64 = h[4] == 2;
  L.little = h[5] == 1;
  if (L.is64 && h.size() < 64) return std::nullopt;

  std::vector<uint8_t> table, area;
  auto scan = [&](uint64_t off, uint64_t entsize, uint64_t count,
                  bool sections) -> std::optional<std::string> {
    if (entsize == 0 || count == 0 || count > 65535) return std::nullopt;
    if (!f.Read(off, entsize * count, table)) return std::nullopt;
    for (uint64_t i = 0; i < count; ++i) {
      const size_t e = static_cast<size_t>(i * entsize);
      uint64_t type, at, size;
      if (sections) {
        type = L.Get(table, e + 4, 4);
        at = L.Word(table, e + 16, e + 24);
        size = L.Word(table, e + 20, e + 32);
      } else {
        type = L.Get(table, e, 4);
        at = L.Word(table, e + 4, e + 8);
        size = L.Word(table, e + 16, e + 32);
      }
      const uint32_t want = sections ? kShtNote : kPtNote;
      if (type != want || size == 0 || size > kMaxNoteBytes) continue;
      if (!f.Read(at, size, area)) continue;
      if (auto v = FindNote(area, L)) return v;
    }
    return std::nullopt;
  };

  // Section headers first; a file stripped of them still has its note segments.
  const uint64_t shoff = L.Word(h, 32, 40);
  const uint64_t shentsize = L.is64 ? L.Get(h, 58, 2) : L.Get(h, 46, 2);
  const uint64_t shnum = L.is64 ? L.Get(h, 60, 2) : L.Get(h, 48, 2);
  if (auto v = scan(shoff, shentsize, shnum, true)) return v;
  const uint64_t phoff = L.Word(h, 28, 32);
  const uint64_t phentsize = L.is64 ? L.Get(h, 54, 2) : L.Get(h, 42, 2);
  const uint64_t phnum = L.is64 ? L.Get(h, 56, 2) : L.Get(h, 44, 2);
  return scan(phoff, phentsize, phnum, false);
}

}  // namespace talvenor
