#pragma once
// The audit trail as an end-to-end test sees it: rows read with "GetAudit", and a sink that
// hands a remote-support client's notes to the server as the desktop client's hub does.

#include <string>
#include <thread>
#include <vector>

#include "common/audit_report.h"
#include "server_process.h"

namespace talvenor::test {

struct TAuditRow {
  std::string Actor, Kind, Target, Details;
  TValue Seconds;
};

// The last day's rows of `kind` (a kind, a group ending in ".", or all), newest first.
inline std::vector<TAuditRow> AuditRows(TTestClient& reader, const std::string& kind = {}) {
  TRecord f{{"user", reader.User()},
            {"startdate", TDateTime::Now().AddDays(-1)},
            {"enddate", TDateTime::Now().AddDays(1)}};
  if (!kind.empty()) f.Set("kind", kind);
  const net::TCallResult r = reader.Call("GetAudit", std::move(f));
  EXPECT_TRUE(r.Ok()) << r.Error;
  std::vector<TAuditRow> out;
  if (!r.Ok()) return out;
  const TDataSet& ds = r.Value.AsRecord().Get("data").AsDataSet();
  for (size_t i = 0; i < ds.RowCount(); ++i) {
    const TValue& d = ds.Cell(i, "DETAILS");
    out.push_back({ds.Cell(i, "ACTOR").AsText(), ds.Cell(i, "KIND").AsText(),
                   ds.Cell(i, "TARGET").AsText(), d.IsNull() ? "" : d.AsText(),
                   ds.Cell(i, "SECONDS")});
  }
  return out;
}

// Waits until the rows of `kind` number at least `n`; returns them.
inline std::vector<TAuditRow> WaitAuditRows(TTestClient& reader, const std::string& kind,
                                            size_t n, std::chrono::seconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::vector<TAuditRow> rows;
  while ((rows = AuditRows(reader, kind)).size() < n && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(100ms);
  return rows;
}

// Sends each note as "AuditReport" on `reporter`'s signed-in session, without waiting.
inline TAuditSink ReportThrough(TTestClient& reporter) {
  return [&reporter](const TAuditNote& note) {
    TRecord f{{"user", reporter.User()}, {"peer", note.Peer}, {"kind", note.Kind},
              {"details", note.Details}};
    if (note.Seconds) f.Set("seconds", *note.Seconds);
    reporter.CallAsync("AuditReport", std::move(f));
  };
}

}  // namespace talvenor::test
