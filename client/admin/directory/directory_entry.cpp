#include "client/admin/directory/directory_entry.h"

#include <algorithm>
#include <initializer_list>

#include "client/admin/directory/distinguished_name.h"
#include "common/text.h"

namespace talvenor::client::directory {

TObjectKind KindOf(const std::vector<std::string>& classes, const std::string& category) {
  const auto has = [&](std::initializer_list<const char*> names) {
    return std::any_of(classes.begin(), classes.end(), [&](const std::string& c) {
      return std::any_of(names.begin(), names.end(), [&](const char* n) { return SameText(c, n); });
    });
  };
  TObjectKind k;
  if (has({"organizationalUnit"})) {
    k.ObjType = otUnit;
    k.IsContainer = true;
  } else if (has({"container", "builtinDomain", "domain", "domainDNS", "dcObject", "organization",
                  "lostAndFound"})) {
    k.ObjType = otDomain;
    k.IsContainer = true;
  } else if (has({"computer"})) {
    k.ObjType = otComputer;
  } else if (has({"group", "groupOfNames", "groupOfUniqueNames", "posixGroup"})) {
    k.ObjType = otGroup;
  } else if (has({"user", "person", "organizationalPerson", "inetOrgPerson"})) {
    k.ObjType = otUser;
  }
  // AD's own word on what an object is; other directories have only the classes.
  if (!category.empty())
    k.IsPerson = SameText(FirstRdnValue(category).value_or(""), "Person");
  else
    k.IsPerson = k.ObjType == otUser && has({"person", "inetOrgPerson"});
  return k;
}

}  // namespace talvenor::client::directory
