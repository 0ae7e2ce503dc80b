#include "tools/launcher_commands.h"

#include <CLI/CLI.hpp>

#include <map>
#include <optional>

#include "client/launcher/base_import.h"
#include "client/launcher/platform_paths.h"
#include "client/launcher/run_command.h"
#include "client/launcher/starter_list.h"
#include "common/ini_file.h"
#include "common/user_base_row.h"
#include "tools/json_value.h"

namespace talvenor::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "talvenor-cli: ";

uint8_t KindOfPlatform(const std::string& platform) {
  if (platform == "8.0") return bt1C80;
  if (platform == "8.1") return bt1C81;
  if (platform == "8.2") return bt1C82;
  return bt1C83;
}

// A data set of the login result; null when the user's rights did not bring it.
const TDataSet* DataSetOf(const TRecord& login, const char* name) {
  const TValue* v = login.Find(name);
  return v && v->Kind() == TValueKind::DataSet ? &v->AsDataSet() : nullptr;
}

bool FolderExists(const TDataSet& folders, int32_t uid) {
  if (uid == 0) return true;  // the root of the IB tree
  const int column = folders.FieldIndex("UID");
  for (const TRow& row : folders.Rows)
    if (column >= 0 && row[static_cast<size_t>(column)].AsLargeInt() == uid) return true;
  return false;
}

TValue FoundJson(const TImportBase& b, std::optional<int32_t> uid) {
  return TRecord{{"caption", b.Caption},     {"location", b.Path},
                 {"server", b.P1C_8_SERVER}, {"ib", b.P1C_8_IB},
                 {"kind", b.Types},          {"locationType", launcher::PlacementOf(b)},
                 {"exists", b.Exist},        {"uid", uid ? TValue(*uid) : TValue()}};
}

int ImportV8i(const TLauncherCommands& c, const std::string& user, const TSignedIn& signed_in,
              std::ostream& out, std::ostream& err) {
  const uint8_t kind = KindOfPlatform(c.Platform);
  launcher::TStarterLists list = launcher::ReadStarterListFile(c.File, kind);
  if (!list.Message.empty()) {
    err << kPrefix << c.File << ": " << list.Message << '\n';
    return kExitFailed;
  }
  return signed_in([&](const TRecord& login, const TCaller& call) {
    const TDataSet* bases = DataSetOf(login, "bases");
    const TDataSet* folders = DataSetOf(login, "gbases");
    if (!bases || !folders) {
      err << kPrefix << "the server sent " << user
          << " no IB table: importing needs the right to administer IBs\n";
      return kExitFailed;
    }
    if (!FolderExists(*folders, c.Folder)) {
      err << kPrefix << "there is no IB folder with the UID " << c.Folder << '\n';
      return kExitFailed;
    }
    launcher::MarkExisting(list.Bases, *bases);
    std::vector<TImportBase> chosen;
    for (const TImportBase& b : list.Bases)
      if (!b.Exist) chosen.push_back(b);

    // The server numbers the new IBs; its answer says which placeholder got which number.
    std::map<int32_t, int32_t> given;
    if (!c.DryRun && !chosen.empty()) {
      const net::TCallResult r =
          call(TFunction("ChangeTable", {{"user", user},
                                         {"table", "BASES"},
                                         {"data", launcher::ImportChanges(chosen, c.Folder)}}));
      if (!r.Ok()) {
        err << r.Error << '\n';
        return kExitFailed;
      }
      if (r.Value.Kind() == TValueKind::Record)
        for (const TValue& id : r.Value.AsRecord().Get("ids").AsArray())
          given[id.AsRecord().Get("from").AsInteger()] = id.AsRecord().Get("uid").AsInteger();
    }
    TArray found;
    int32_t placeholder = 0;
    for (const TImportBase& b : list.Bases) {
      std::optional<int32_t> imported;
      if (!b.Exist && !c.DryRun) {
        const auto it = given.find(--placeholder);
        if (it != given.end()) imported = it->second;
      }
      found.push_back(FoundJson(b, imported));
    }
    const TRecord result{{"file", c.File},
                         {"platform", c.Platform},
                         {"folder", c.Folder},
                         {"dryRun", c.DryRun},
                         {"bases", std::move(found)},
                         {"imported", static_cast<int32_t>(c.DryRun ? 0 : chosen.size())}};
    out << ValueToJson(result, 2) << '\n';
    return kExitOk;
  });
}

int LaunchPlan(const TLauncherCommands& c, const std::string& user, const TSignedIn& signed_in,
               std::ostream& out, std::ostream& err, const TCliEnvironment& env) {
  fs::path settings = env.ClientSettings;
  if (!c.Paths.empty()) {
    std::error_code ec;
    if (!fs::is_regular_file(c.Paths, ec)) {
      err << kPrefix << "--paths " << c.Paths << ": there is no such file\n";
      return kExitUsage;
    }
    settings = c.Paths;
  }
  launcher::TPlatformPaths configured;
  if (!settings.empty()) {
    std::error_code ec;
    if (fs::is_regular_file(settings, ec))
      configured = launcher::ReadPlatformPaths(TIniFile(settings));
  }
  const launcher::TMachine machine = env.Machine ? env.Machine() : launcher::ThisMachine();

  return signed_in([&](const TRecord& login, const TCaller&) {
    const TDataSet* own = DataSetOf(login, "1c");
    if (!own) {
      err << kPrefix << "the server sent " << user << " no IB list: the user lacks the 1C right\n";
      return kExitFailed;
    }
    TOwnBase base;
    if (!FindOwnBase(*own, c.Pkey, base)) {
      err << kPrefix << "no visible IB of " << user << " has the assignment PKEY " << c.Pkey
          << '\n';
      return kExitFailed;
    }
    launcher::TLaunchContext context;
    context.Machine = machine;
    context.Paths = launcher::WithDefaults(configured, machine);
    for (TRole role : {r1C, rChat, rAdminUsers, rAdminBases})
      if (login.Get(RoleColumn(role)).AsBoolean()) context.Roles.Include(role);
    context.ShowConfigButtons = login.Get("config1c").AsBoolean();
    context.Now = TDateTime::Now();
    const launcher::TLaunchPlan plan =
        launcher::RunCommand(base.Node, base.Base, static_cast<uint8_t>(c.Mode), context);

    TArray args;
    for (std::string& a : launcher::MaskedArguments(plan)) args.emplace_back(std::move(a));
    const TRecord result{{"pkey", base.Node.PKEY},
                         {"caption", base.Node.Caption},
                         {"kind", static_cast<int32_t>(base.Node.BaseType)},
                         {"mode", c.Mode},
                         {"action", launcher::ActionWord(plan.Action)},
                         {"program", plan.Program},
                         {"arguments", std::move(args)},
                         {"workingFolder", plan.WorkingFolder.string()},
                         {"document", plan.Document},
                         {"refusal", plan.Refusal},
                         {"title77", plan.Title77},
                         {"needLock", plan.Record.NeedLock}};
    out << ValueToJson(result, 2) << '\n';
    return kExitOk;
  });
}

}  // namespace

fs::path DefaultClientSettings(const char* xdg_config_home, const char* home) {
  const fs::path pins = DefaultPinFile(xdg_config_home, home);
  if (pins.empty()) return {};
  return pins.parent_path().parent_path() / "TalvenorHost" / "ConfigHost.ini";
}

bool TLauncherCommands::Parsed() const {
  return (ImportV8i && ImportV8i->parsed()) || (LaunchPlan && LaunchPlan->parsed());
}

void AddLauncherCommands(CLI::App& app, TLauncherCommands& c) {
  c.ImportV8i = app.add_subcommand(
      "import-v8i", "Print the IBs of a 1C starter list; import the new ones into --folder");
  c.ImportV8i->add_option("FILE", c.File, "The starter list (ibases.v8i)")
      ->type_name("")
      ->required();
  c.ImportV8i->add_option("--folder", c.Folder, "The IB folder's UID (0: the root)")
      ->type_name("ID")
      ->required()
      ->check(CLI::NonNegativeNumber.description(""));
  c.ImportV8i->add_option("--platform", c.Platform, "The platform the IBs get (default 8.3)")
      ->type_name("8.0|8.1|8.2|8.3")
      ->check(CLI::IsMember({"8.0", "8.1", "8.2", "8.3"}).description(""));
  c.ImportV8i->add_flag("--dry-run", c.DryRun, "Print what would be imported; change nothing");

  c.LaunchPlan = app.add_subcommand(
      "launch-plan", "Print what the desktop client would start here for assignment PKEY");
  c.LaunchPlan->add_option("PKEY", c.Pkey, "The assignment")->type_name("")->required();
  c.LaunchPlan->add_option("--mode", c.Mode, "0 Enterprise, 1 Configurator, 2 Debugger, 3 Monitor")
      ->type_name("0|1|2|3")
      ->check(CLI::Range(0, 3).description(""));
  c.LaunchPlan
      ->add_option("--paths", c.Paths,
                   "Client settings whose section \"Paths\" gives the platforms (default: the "
                   "user's own)")
      ->type_name("FILE");
}

int RunLauncherCommand(const TLauncherCommands& c, const std::string& user,
                       const TSignedIn& signed_in, std::ostream& out, std::ostream& err,
                       const TCliEnvironment& env) {
  if (c.ImportV8i->parsed()) return ImportV8i(c, user, signed_in, out, err);
  return LaunchPlan(c, user, signed_in, out, err, env);
}

}  // namespace talvenor::cli
