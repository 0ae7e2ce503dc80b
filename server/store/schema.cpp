#include "server/store/schema.h"

#include <array>

#include "common/text.h"

namespace talvenor::store {

namespace {

constexpr TValueKind I = TValueKind::Integer;
constexpr TValueKind B = TValueKind::Boolean;
constexpr TValueKind T = TValueKind::Text;
constexpr TValueKind D = TValueKind::DateTime;
constexpr TValueKind Y = TValueKind::Bytes;

constexpr TColumnDef kFolderColumns[] = {
    {"UID", I, 0, true},
    {"PID", I, 0, false},
    {"CAPTION", T, 250, false},
};

constexpr TColumnDef kUsersColumns[] = {
    {"UID", I, 0, true},
    {"PID", I, 0, false},
    {"LOGIN", T, 100, true},
    {"CAPTION", T, 250, false},
    {"PHONE", T, 100, false},
    {"EMAIL", T, 100, false},
    {"BORN", D, 0, false},
    {"PASS", T, 255, false},
    {"ROLE_1C", B, 0, false},
    {"ROLE_CHAT", B, 0, false},
    {"ROLE_ADMIN_USERS", B, 0, false},
    {"ROLE_ADMIN_BASES", B, 0, false},
    {"SHOWING", B, 0, false},
    {"LAST_ENTER", D, 0, false},
};

constexpr TColumnDef kBasesColumns[] = {
    {"UID", I, 0, true},
    {"PID", I, 0, false},
    {"CAPTION", T, 250, false},
    {"TYPE", I, 0, false},
    {"COMMANDLINE", T, 2000, false},
    {"P1C_EXEC_PARAMS", T, 1000, false},
    {"P1C_FILE_DB", T, 1000, false},
    {"P1C_80_81_TYPE", I, 0, false},
    {"P1C_82_TYPE", I, 0, false},
    {"P1C_83_TYPE", I, 0, false},
    {"P1C_8_SERVER", T, 250, false},
    {"P1C_8_IB", T, 250, false},
    {"P1C_8_WEB", T, 1000, false},
    {"P1C_82_VERSION", T, 50, false},
    {"P1C_83_VERSION", T, 50, false},
    {"LOCKED", B, 0, false},
    {"LOCKED_DATE", D, 0, false},
    {"LOCKED_DATE_END", D, 0, false},
    {"LOCKED_TEXT", T, 1000, false},
    {"AUTO_HIDE", B, 0, false},
    {"SHOWING", B, 0, false},
};

constexpr TColumnDef kUsersBasesColumns[] = {
    {"PKEY", I, 0, false},  // assigned by the store
    {"USER_UID", I, 0, true},        {"BASE_UID", I, 0, true},     {"LOGIN", T, 100, false},
    {"PASS", T, 255, false},         {"AUTOLOGIN", B, 0, false},   {"PATH", T, 1000, false},
    {"EXEC_PARAMS", T, 1000, false}, {"P1C_RUNMODE", I, 0, false},
};

// The highest UID each client-edited table ever handed out, so that no number comes back
// after a deletion.
constexpr TColumnDef kUidMarksColumns[] = {
    {"TABLE_NAME", T, 50, true},
    {"LAST_UID", I, 0, true},
};

constexpr TColumnDef kMessagesColumns[] = {
    {"UID", I, 0, false},  // assigned by the store
    {"CREATED", D, 0, false}, {"SENDER_UID", I, 0, true},
    {"TO_UID", I, 0, true},   {"TEXT", Y, 0, false},
};

constexpr TColumnDef kTicketGensColumns[] = {
    {"UID", I, 0, true},
    {"GEN", I, 0, true},
};

// One row per recorded action; nothing but the retention sweep deletes one.
constexpr TColumnDef kAuditColumns[] = {
    {"UID", I, 0, false},  // assigned by the store
    {"CREATED", D, 0, true},     {"ACTOR", T, 100, true},         {"KIND", T, 50, true},
    {"TARGET", T, 250, false},   {"DETAILS", T, 4000, false},     {"SECONDS", I, 0, false},
};

}  // namespace

const TTableDef kTicketGensTable{"TICKET_GENS", kTicketGensColumns};
const TTableDef kGroupsUsersTable{"GROUPS_USERS", kFolderColumns};
const TTableDef kUsersTable{"USERS", kUsersColumns};
const TTableDef kGroupsBasesTable{"GROUPS_BASES", kFolderColumns};
const TTableDef kBasesTable{"BASES", kBasesColumns};
const TTableDef kUsersBasesTable{"USERS_BASES", kUsersBasesColumns};
const TTableDef kMessagesTable{"MESSAGES", kMessagesColumns};
const TTableDef kUidMarksTable{"UID_MARKS", kUidMarksColumns};
const TTableDef kAuditTable{"AUDIT", kAuditColumns};

std::span<const TTableDef* const> AllTables() {
  static const std::array<const TTableDef*, 8> all = {
      &kGroupsUsersTable, &kUsersTable,    &kGroupsBasesTable, &kBasesTable,
      &kUsersBasesTable,  &kMessagesTable, &kUidMarksTable,    &kAuditTable,
  };
  return all;
}

std::span<const TTableDef* const> StoredTables() {
  static const std::array<const TTableDef*, 9> all = {
      &kGroupsUsersTable, &kUsersTable,    &kGroupsBasesTable, &kBasesTable,
      &kUsersBasesTable,  &kMessagesTable, &kUidMarksTable,    &kAuditTable,
      &kTicketGensTable,
  };
  return all;
}

const TTableDef* FindTable(std::string_view name) {
  for (const TTableDef* t : AllTables())
    if (SameText(t->Name, name)) return t;
  return nullptr;
}

const TColumnDef* FindColumn(const TTableDef& table, std::string_view name) {
  for (const TColumnDef& c : table.Columns)
    if (SameText(c.Name, name)) return &c;
  return nullptr;
}

TFieldDef FieldDefOf(const TColumnDef& column) {
  return TFieldDef{std::string(column.Name), column.Kind, column.Size, column.Required};
}

std::vector<TFieldDef> FieldDefsOf(const TTableDef& table) {
  std::vector<TFieldDef> out;
  out.reserve(table.Columns.size());
  for (const TColumnDef& c : table.Columns) out.push_back(FieldDefOf(c));
  return out;
}

}  // namespace talvenor::store
