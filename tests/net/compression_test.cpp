#include "net/compression.h"

#include <gtest/gtest.h>

#include <random>

namespace talvenor::net {
namespace {

std::string Random(size_t n) {
  std::mt19937 rng(7);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string Repeating(size_t n) {
  std::string s;
  while (s.size() < n) s += "Сотрудник Номер " + std::to_string(s.size() % 977) + ";";
  s.resize(n);
  return s;
}

// Parts deflated on their own and joined make one stream of all their bytes, whatever they
// hold: empty, tiny, incompressible or larger than the window, at any level.
TEST(Compression, JoinedPartsInflateToTheirBytesInOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> parts;
  };
  const std::vector<Case> cases = {
      {"no part", {}},
      {"one empty part", {""}},
      {"small parts around an empty one", {"\x82\xa3", "", "abc"}},
      {"incompressible", {Random(100000), "x", Random(70000)}},
      {"beyond the window", {Repeating(300000), Repeating(40000), Repeating(5)}},
  };
  for (const Case& c : cases) {
    for (int level : {-1, 1, 9}) {
      SCOPED_TRACE(std::string(c.what) + ", level " + std::to_string(level));
      std::vector<TDeflatedPart> deflated;
      std::string whole;
      for (const std::string& p : c.parts) {
        deflated.push_back(DeflatePart(p, level));
        whole += p;
      }
      std::vector<const TDeflatedPart*> refs;
      for (const TDeflatedPart& d : deflated) refs.push_back(&d);
      const std::string z = JoinDeflated(refs);
      EXPECT_EQ(Inflate(z, whole.size()), whole);
    }
  }
}

// A part joined twice, as a shared table is in two answers, is the same bytes each time.
TEST(Compression, APartMayBeJoinedIntoManyStreams) {
  const TDeflatedPart shared = DeflatePart(Repeating(50000), 1);
  const TDeflatedPart a = DeflatePart("first ", 1), b = DeflatePart("second ", 1);
  EXPECT_EQ(Inflate(JoinDeflated({&a, &shared}), 1 << 20), "first " + Repeating(50000));
  EXPECT_EQ(Inflate(JoinDeflated({&b, &shared, &shared}), 1 << 20),
            "second " + Repeating(50000) + Repeating(50000));
}

}  // namespace
}  // namespace talvenor::net
