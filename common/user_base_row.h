#pragma once
// A row of the signed-in user's own IB list (the login result's and the table push's "1c":
// every column of the assignment, then every column of the IB) read into the records the
// client works with: the tree node's `TUserBase1C` and the IB's launch columns. The hub,
// the IB page and talvenor-cli read the list the same way.

#include <cstdint>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "common/domain.h"
#include "common/value.h"

namespace talvenor {

// The IB's columns that a launch reads (where it lives, how it is opened, its lock).
struct TBaseLaunch {
  std::string COMMANDLINE;
  std::string P1C_EXEC_PARAMS;
  std::string P1C_FILE_DB;
  int32_t P1C_80_81_TYPE = bpFile;
  int32_t P1C_82_TYPE = bpFile;
  int32_t P1C_83_TYPE = bpFile;
  std::string P1C_8_SERVER;
  std::string P1C_8_IB;
  std::string P1C_8_WEB;
  std::string P1C_82_VERSION;
  std::string P1C_83_VERSION;
  bool LOCKED = false;
  TDateTime LOCKED_DATE;  // the zero value: no date
  TDateTime LOCKED_DATE_END;
  std::string LOCKED_TEXT;

  friend bool operator==(const TBaseLaunch&, const TBaseLaunch&) = default;
};

// One assignment of the list: the node as the IB tree holds it, and its IB.
struct TOwnBase {
  TUserBase1C Node;
  TBaseLaunch Base;

  friend bool operator==(const TOwnBase&, const TOwnBase&) = default;
};

// Reads every row. Columns are found by name without regard to case, so the order the server
// sends them in does not matter; a missing column leaves its field at the default. The node
// gets `IsFolder` false and the image of its kind (BasesImageIndex). A kind or run mode
// outside 0..255 reads as 255 ("no such kind") and 0 (thick client). A cell whose value
// cannot be read as its field (a record where a text belongs) throws TValueError.
std::vector<TOwnBase> OwnBasesFromDataSet(const TDataSet& list);

// The row of the list whose PKEY is `pkey`, read as above; false when there is none.
bool FindOwnBase(const TDataSet& list, int32_t pkey, TOwnBase& out);

}  // namespace talvenor
