#include "tools/directory_commands.h"

#include <CLI/CLI.hpp>

#include <deque>
#include <map>
#include <optional>

#include "client/admin/core/user_import.h"
#include "client/admin/directory/directory_error.h"
#include "client/admin/directory/directory_place.h"
#include "client/admin/directory/directory_reader.h"
#include "client/admin/directory/ldap_session.h"
#include "common/text.h"
#include "tools/json_value.h"

namespace talvenor::cli {

namespace {

namespace dir = client::directory;
namespace admin = client::admin;

constexpr const char* kPrefix = "talvenor-cli: ";

struct TRead {
  std::string Base;
  std::vector<dir::TDirectoryEntry> People;
  std::vector<std::string> Warnings;
};

// The people of `base` and of every container below it, breadth first; containers that
// cannot be read or were cut short by the server are warnings, not failures.
TRead ReadPeople(dir::TDirectoryReader& reader, const std::string& base) {
  TRead out;
  out.Base = reader.Domains(base).front();
  std::deque<std::string> containers = {out.Base};
  while (!containers.empty()) {
    const std::string dn = std::move(containers.front());
    containers.pop_front();
    dir::TDirectoryListing listing;
    try {
      listing = reader.List(dn);
    } catch (const dir::TDirectoryError& e) {
      if (e.Fault != dir::TDirectoryFault::Unreadable || dn == out.Base) throw;
      out.Warnings.push_back(e.what());
      continue;
    }
    if (listing.Truncated)
      out.Warnings.push_back("the server did not give every object of " + dn + " (its size limit)");
    for (dir::TDirectoryEntry& e : listing.Entries) {
      if (e.IsContainer)
        containers.push_back(e.Dn);
      else if (e.IsPerson)
        out.People.push_back(std::move(e));
    }
  }
  return out;
}

const TDataSet* DataSetOf(const TRecord& login, const char* name) {
  const TValue* v = login.Find(name);
  return v && v->Kind() == TValueKind::DataSet ? &v->AsDataSet() : nullptr;
}

bool FolderExists(const TDataSet& folders, int32_t uid) {
  if (uid == 0) return true;
  const int column = folders.FieldIndex("UID");
  for (const TRow& row : folders.Rows)
    if (column >= 0 && row[static_cast<size_t>(column)].AsLargeInt() == uid) return true;
  return false;
}

// The UID of `login` in `users` (new rows: the placeholder's given number).
TValue UidOf(const TDataSet& users, const std::string& login, const std::map<int32_t, int32_t>& given) {
  const int l = users.FieldIndex("LOGIN"), u = users.FieldIndex("UID");
  for (const TRow& row : users.Rows) {
    if (!SameText(row[static_cast<size_t>(l)].AsText(), login)) continue;
    const int32_t uid = row[static_cast<size_t>(u)].AsInteger();
    if (uid >= 0) return uid;
    const auto it = given.find(uid);
    return it == given.end() ? TValue() : TValue(it->second);
  }
  return TValue();
}

}  // namespace

bool TDirectoryCommands::Parsed() const {
  return ImportAd && ImportAd->parsed();
}

void AddDirectoryCommands(CLI::App& app, TDirectoryCommands& c) {
  c.ImportAd = app.add_subcommand(
      "import-ad",
      "Import the people of a directory container and the containers below it into --folder");
  c.ImportAd->add_option("--uri", c.Uri, "The directory (default: ldap.conf's URI, else DNS)")
      ->type_name("ldap[s]://HOST[:PORT]");
  c.ImportAd->add_option("--base", c.Base, "The container to import (default: the forest's root)")
      ->type_name("DN");
  c.ImportAd
      ->add_option("--bind-dn", c.BindDn,
                   "Sign in to the directory with this name and the password from "
                   "TALVENOR_LDAP_PASSWORD or asked (default: the Kerberos ticket)")
      ->type_name("NAME");
  c.ImportAd->add_option("--folder", c.Folder, "The user folder's UID (0: the root)")
      ->type_name("ID")
      ->required()
      ->check(CLI::NonNegativeNumber.description(""));
  c.ImportAd->add_option("--login-from", c.LoginFrom, "The attribute the login is taken from (default cn)")
      ->type_name("cn|sAMAccountName")
      ->check(CLI::IsMember({"cn", "sAMAccountName"}, CLI::ignore_case).description(""));
  c.ImportAd->add_option("--page-size", c.PageSize, "Objects per answer of the directory (default 500)")
      ->type_name("N")
      ->check(CLI::Range(1, 100000).description(""));
  c.ImportAd->add_flag("--dry-run", c.DryRun, "Print what would change as JSON; change nothing");
}

int RunDirectoryCommand(const TDirectoryCommands& c, const std::string& user,
                        const TSignedIn& signed_in, std::ostream& out, std::ostream& err,
                        const TCliEnvironment& env) {
  dir::TBindSettings settings;
  settings.Uri = c.Uri;
  std::string base = c.Base;
  if (settings.Uri.empty()) {
    const dir::TDirectoryPlace place = dir::FindDirectory();
    settings.Uri = place.Uri;
    if (base.empty()) base = place.Base;
  }
  if (settings.Uri.empty()) {
    err << kPrefix << "no directory in ldap.conf nor in DNS: give --uri\n";
    return kExitUsage;
  }
  settings.BindName = c.BindDn;
  if (!c.BindDn.empty()) {
    std::optional<std::string> password = env.ReadLdapPassword ? env.ReadLdapPassword(c.BindDn) : std::nullopt;
    if (!password || password->empty()) {
      err << kPrefix << "--bind-dn needs a password: set TALVENOR_LDAP_PASSWORD or type it when asked\n";
      return kExitUsage;
    }
    settings.Password = std::move(*password);
  }
  const admin::TLoginSource source = admin::LoginSourceOf(c.LoginFrom);

  TRead read;
  try {
    dir::TLdapSession session(settings);
    dir::TDirectoryReader reader(session, c.PageSize);
    read = ReadPeople(reader, base);
  } catch (const dir::TDirectoryError& e) {
    err << kPrefix << e.what() << '\n';
    return kExitFailed;
  }
  for (const std::string& w : read.Warnings) err << kPrefix << w << '\n';

  return signed_in([&](const TRecord& login, const TCaller& call) {
    const TDataSet* users = DataSetOf(login, "users");
    const TDataSet* folders = DataSetOf(login, "gusers");
    if (!users || !folders) {
      err << kPrefix << "the server sent " << user
          << " no user table: importing needs the right to administer users\n";
      return kExitFailed;
    }
    if (!FolderExists(*folders, c.Folder)) {
      err << kPrefix << "there is no user folder with the UID " << c.Folder << '\n';
      return kExitFailed;
    }
    TDataSet edited = *users;
    edited.ClearChanges();
    edited.TrackChanges = true;
    const admin::TUserImportSummary s = admin::ImportDirectoryUsers(edited, read.People, c.Folder, source);

    // The server numbers the new users; its answer says which placeholder got which number.
    std::map<int32_t, int32_t> given;
    if (!c.DryRun && edited.HasChanges()) {
      const net::TCallResult r = call(TFunction(
          "ChangeTable", {{"user", user}, {"table", "USERS"}, {"data", edited.ChangeSet()}}));
      if (!r.Ok()) {
        err << r.Error << '\n';
        return kExitFailed;
      }
      if (r.Value.Kind() == TValueKind::Record)
        if (const TValue* ids = r.Value.AsRecord().Find("ids"))
          for (const TValue& id : ids->AsArray())
            given[id.AsRecord().Get("from").AsInteger()] = id.AsRecord().Get("uid").AsInteger();
    }
    const auto list = [&](const std::vector<admin::TImportedUser>& v, bool with_uid) {
      TArray a;
      for (const admin::TImportedUser& u : v) {
        TRecord r{{"login", u.Login}, {"dn", u.Dn}};
        if (with_uid) r.Append("uid", c.DryRun ? TValue() : UidOf(edited, u.Login, given));
        if (!u.Reason.empty()) r.Append("reason", u.Reason);
        a.push_back(std::move(r));
      }
      return a;
    };
    TArray warnings;
    for (const std::string& w : read.Warnings) warnings.push_back(w);
    const TRecord result{{"uri", settings.Uri},
                         {"base", read.Base},
                         {"folder", c.Folder},
                         {"loginFrom", admin::LoginSourceWord(source)},
                         {"dryRun", c.DryRun},
                         {"added", list(s.Added, true)},
                         {"updated", list(s.Updated, true)},
                         {"unchanged", list(s.Unchanged, true)},
                         {"skipped", list(s.Skipped, false)},
                         {"warnings", std::move(warnings)}};
    out << ValueToJson(result, 2) << '\n';
    return kExitOk;
  });
}

}  // namespace talvenor::cli
