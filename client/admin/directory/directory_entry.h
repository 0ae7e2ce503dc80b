#pragma once
// One object of the directory as the import window and talvenor-cli show it: what kind of
// object it is (the picture and whether it can hold others), whether it is a person who may
// become a user, and a person's properties.

#include <string>
#include <vector>

namespace talvenor::client::directory {

// The kinds the window tells apart; the numbers are the ones its pictures go by.
enum TObjType : int {
  otOther = 0,
  otDomain = 1,  // a domain, and a container in the directory's own numbering
  otUnit = 2,    // an organizational unit; every container below a domain shows as one
  otComputer = 3,
  otGroup = 4,
  otUser = 5,
};

struct TDirectoryEntry {
  std::string Dn;       // the full distinguished name
  std::string Rdn;      // its first relative name as the directory spells it ("CN=Иванов")
  std::string Caption;  // the value of that relative name ("Иванов")
  TObjType ObjType = otOther;
  bool IsContainer = false;
  // Only people become users: in Active Directory a computer is of class user too.
  bool IsPerson = false;
  // People only.
  std::string FullName;  // displayName, else cn
  std::string Email;
  std::string Phone;
  std::string CommonName;
  std::string SamAccountName;
};

// What an object with these object classes (and AD's objectCategory, a distinguished name,
// empty where the directory has none) is.
struct TObjectKind {
  TObjType ObjType = otOther;
  bool IsContainer = false;
  bool IsPerson = false;
};
TObjectKind KindOf(const std::vector<std::string>& object_classes, const std::string& object_category);

}  // namespace talvenor::client::directory
