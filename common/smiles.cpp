#include "common/smiles.h"

namespace talvenor {

namespace {

TSmileTable MakeTable() {
  static const std::vector<std::string> codes[kSmileCount] = {
      {":)", ":-)", "=)"},
      {";)", ";-)"},
      {":D", ":-D"},
      {"8-)"},
      {":(", ":-("},
      {"o_O", "о_О", "=-O"},  // the middle one is spelt with Cyrillic letters
      {":-["},
      {"*whistle*"},
      {"*angry*"},
      {"*cheer*"},
      {"*questions*"},
      {"*evil*"},
      {":S", ":-S"},
      {"*dry*"},
      {":-*", "*kiss*"},
      {":-|"},
      {"*pinch*"},
      {"*atention*"},
      {"*question*"},
      {"*right*"},
      {"*lamp*"},
      {"*sick*"},
      {"*ohmy*"},
      {"*side*"},
      {"*silly*"},
      {":P"},
      {"*unsure*"},
      {"*aaa*"},
      {"*huh*"},
      {"*dkgreen*"},
      {"*write*"},
      {"*love*"},
      {"*mail*"},
      {"*bomb*"},
      {"*cs*"},
      {"*odnkls*"},
  };
  TSmileTable table;
  for (int i = 0; i < kSmileCount; ++i) {
    table[i].Str = codes[i];
    table[i].ChangeStr = "[IMG=" + std::to_string(i) + "]";
  }
  return table;
}

}  // namespace

const TSmileTable& SmileTable() {
  static const TSmileTable table = MakeTable();
  return table;
}

}  // namespace talvenor
