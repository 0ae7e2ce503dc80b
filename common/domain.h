#pragma once
// The vocabulary that client and server share: store kinds, presence, rights, the codes
// that describe an information base (IB), and the records the client keeps them in.
// Every ordinal here is stored or sent, so the numbering must never change.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace talvenor {

enum TDBType : int32_t { dbtSQLite = 0, dbtMSSQL = 1, dbtPostgreSQL = 2 };

enum TUserStatus : int32_t { usOffline = 0, usOnline = 1, usWalked = 2, usBusy = 3 };

enum TRole : int32_t { r1C = 0, rChat = 1, rAdminUsers = 2, rAdminBases = 3 };

// A set of roles held as bits: r1C = 1, rChat = 2, rAdminUsers = 4, rAdminBases = 8.
class TRoles {
 public:
  constexpr TRoles() = default;
  constexpr explicit TRoles(uint32_t bits) : bits_(bits & kAll) {}
  constexpr TRoles(std::initializer_list<TRole> roles) {
    for (TRole r : roles) Include(r);
  }

  static constexpr uint32_t Bit(TRole r) { return 1u << static_cast<uint32_t>(r); }

  constexpr bool Has(TRole r) const { return (bits_ & Bit(r)) != 0; }
  constexpr void Include(TRole r) { bits_ |= Bit(r); }
  constexpr void Exclude(TRole r) { bits_ &= ~Bit(r); }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint32_t Bits() const { return bits_; }

  friend constexpr bool operator==(TRoles, TRoles) = default;

 private:
  static constexpr uint32_t kAll = 0x0F;
  uint32_t bits_ = 0;
};

// The store's Boolean column (and login-result field) of each role.
const char* RoleColumn(TRole r);

// What the user of a desktop is told before an administrator watches it: a notice naming him
// (the default), a question to accept or refuse, or nothing but the tray's badge. The
// server's setting "RemoteSupportConsent" and the login record's "supportconsent", as the
// words "notify", "ask", "silent".
enum class TSupportConsent { Notify, Ask, Silent };
const char* SupportConsentText(TSupportConsent c);
// Any letter case; false for another word.
bool SupportConsentFromText(std::string_view text, TSupportConsent& c);

// IB program type: column TYPE of BASES, field BaseType of the records below.
enum TBaseType : uint8_t {
  btNone = 0,
  btApplication = 1,
  bt1C77 = 2,
  bt1C80 = 3,
  bt1C81 = 4,
  bt1C82 = 5,
  bt1C83 = 6,
};

// Placement of an 8.x IB (P1C_80_81_TYPE, P1C_82_TYPE, P1C_83_TYPE); web only from 8.2.
enum TBasePlace : int32_t { bpFile = 0, bpServer = 1, bpWeb = 2 };

// P1C_RUNMODE, meaningful for 8.2 and 8.3.
enum TRunMode : uint8_t { rmThick = 0, rmThin = 1 };

// One IB as assigned to one user, or a folder node of that user's IB tree.
struct TUserBase1C {
  bool IsFolder = false;
  bool AutoLogin = false;
  int32_t USER_UID = 0;
  int32_t BASE_UID = 0;
  std::string Login;
  std::string Pass;
  std::string Path;
  std::string EXEC_PARAMS;
  uint8_t BaseType = btNone;
  int32_t PKEY = 0;
  uint8_t P1C_RUNMODE = rmThick;
  bool Showing = false;
  int32_t ImageIndex = 0;
  std::string Caption;

  friend bool operator==(const TUserBase1C&, const TUserBase1C&) = default;
};

class TUserBase : public TUserBase1C {
 public:
  void Assign(const TUserBase& UB) { static_cast<TUserBase1C&>(*this) = UB; }
};

struct TGroupRec {
  int32_t UID = 0;
  int32_t PID = 0;
  TUserStatus Status = usOffline;
  bool IsFolder = false;

  void Assign(const TGroupRec& GR) { *this = GR; }
  friend bool operator==(const TGroupRec&, const TGroupRec&) = default;
};

struct TGroupRecVT {
  int32_t UID = 0;
  int32_t PID = 0;
  TUserStatus Status = usOffline;
  bool IsFolder = false;
  std::string Caption;
  int32_t ImageIndex = 0;

  friend bool operator==(const TGroupRecVT&, const TGroupRecVT&) = default;
};

struct TBase {
  int32_t UID = 0;
  bool Showing = false;
};

// One program the client started and still watches. The process is held by its id; the
// launcher owns the waiting.
struct TRunCommand {
  int64_t Handle = 0;
  std::string CommandLine;
  int32_t PKEY = 0;
  int32_t BASE_UID = 0;
  uint8_t BaseType = btNone;
  bool NeedLock = false;
};

// One IB found in a 1C starter list by the importer.
struct TImportBase {
  std::string Caption;
  std::string Path;
  uint8_t BaseType = btNone;
  std::string P1C_FILE_DB;
  std::string P1C_8_SERVER;
  std::string P1C_8_IB;
  std::string P1C_8_WEB;
  int32_t P1C_80_81_TYPE = 0;
  int32_t P1C_82_TYPE = 0;
  int32_t P1C_83_TYPE = 0;
  int32_t Types = 0;
  int32_t ImageIndex = 0;
  bool Exist = false;

  friend bool operator==(const TImportBase&, const TImportBase&) = default;
};

}  // namespace talvenor
