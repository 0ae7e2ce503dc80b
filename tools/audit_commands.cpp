#include "tools/audit_commands.h"

#include <CLI/CLI.hpp>

#include <stdexcept>

#include "common/audit_csv.h"

namespace talvenor::cli {

bool TAuditCommand::Parsed() const {
  return Audit && Audit->parsed();
}

void AddAuditCommand(CLI::App& app, TAuditCommand& c) {
  c.Audit = app.add_subcommand("audit", "Print the server's audit trail for a period");
  c.Audit->add_option("--from", c.From, "The first day (or moment)")
      ->type_name("DATE")
      ->required();
  c.Audit->add_option("--to", c.To, "The last day (or moment)")->type_name("DATE")->required();
  c.Audit->add_option("--actor", c.Actor, "Only what this login did")->type_name("LOGIN");
  c.Audit->add_option("--target", c.Target, "Only what concerned this login, IB or folder")
      ->type_name("NAME");
  c.Audit->add_option("--kind", c.Kind, "Only this kind, or a group such as \"file.\"")
      ->type_name("KIND");
  c.Audit->add_flag("--csv", c.Csv, "CSV for a spreadsheet (UTF-8 with a byte-order mark)");
}

TDateTime ParseAuditDate(const std::string& text, bool end) {
  std::string t = text;
  if (t.size() == 10) {
    const TDateTime day = TDateTime::Parse(t);
    return end ? day.AddDays(1).AddMs(-1) : day;
  }
  if (t.size() == 16) t += ":00";
  if (t.size() == 19) t += end ? ".999" : ".000";
  return TDateTime::Parse(t);
}

int RunAuditCommand(const TAuditCommand& c, const std::string& user, const TSignedIn& signed_in,
                    std::ostream& out, std::ostream& err) {
  TDateTime from, to;
  try {
    from = ParseAuditDate(c.From, false);
    to = ParseAuditDate(c.To, true);
  } catch (const std::invalid_argument&) {
    err << "talvenor-cli: audit: dates are YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS]\n";
    return kExitUsage;
  }
  if (to < from) {
    err << "talvenor-cli: audit: --to is before --from\n";
    return kExitUsage;
  }
  return signed_in([&](const TRecord&, const TCaller& call) {
    TFunction fn("GetAudit", {{"user", user}, {"startdate", from}, {"enddate", to}});
    if (!c.Actor.empty()) fn.Set("actor", c.Actor);
    if (!c.Target.empty()) fn.Set("target", c.Target);
    if (!c.Kind.empty()) fn.Set("kind", c.Kind);
    const net::TCallResult r = call(std::move(fn));
    if (!r.Ok()) {
      err << "talvenor-cli: " << r.Error << '\n';
      return kExitFailed;
    }
    const TRecord& answer = r.Value.AsRecord();
    const TDataSet& rows = answer.Get("data").AsDataSet();
    if (c.Csv) {
      WriteAuditCsv(out, rows);
    } else {
      for (const TRow& row : rows.Rows) {
        // UID, CREATED, ACTOR, KIND, TARGET, DETAILS, SECONDS; the details last, as they
        // are the longest.
        for (size_t i : {1u, 2u, 3u, 4u, 6u, 5u}) {
          std::string cell = i < row.size() ? AuditCellText(row[i]) : std::string();
          for (char& ch : cell)
            if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
          out << cell << (i == 5u ? '\n' : '\t');
        }
      }
    }
    if (answer.Get("cut").Kind() == TValueKind::Boolean && answer.Get("cut").AsBoolean())
      err << "talvenor-cli: audit: only the newest " << rows.RowCount()
          << " rows; narrow the period or the filters for the rest\n";
    return kExitOk;
  });
}

}  // namespace talvenor::cli
