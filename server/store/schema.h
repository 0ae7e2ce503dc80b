#pragma once
// The tables and columns of the store as the creation scripts make them. These lists are the
// only source of table and column names that the server puts into SQL text; names that come
// from a client are looked up here and replaced by the listed spelling.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/value.h"

namespace talvenor::store {

struct TColumnDef {
  std::string_view Name;
  // Integer, Boolean, Text, DateTime or Bytes.
  TValueKind Kind = TValueKind::Text;
  int32_t Size = 0;  // declared length of a text column
  // NOT NULL without a default and not assigned by the store: an insert must carry it.
  bool Required = false;
};

struct TTableDef {
  std::string_view Name;
  std::span<const TColumnDef> Columns;
};

extern const TTableDef kUsersTable;        // USERS
extern const TTableDef kGroupsUsersTable;  // GROUPS_USERS
extern const TTableDef kBasesTable;        // BASES
extern const TTableDef kGroupsBasesTable;  // GROUPS_BASES
extern const TTableDef kUsersBasesTable;   // USERS_BASES
extern const TTableDef kMessagesTable;     // MESSAGES
extern const TTableDef kUidMarksTable;     // UID_MARKS
extern const TTableDef kTicketGensTable;   // TICKET_GENS, the server's own
extern const TTableDef kAuditTable;        // AUDIT

// Every table, in the order the creation scripts make them.
std::span<const TTableDef* const> AllTables();

// Every table the store holds, the server's own bookkeeping included (what a copy of the
// store must carry); never a list to check a client's table name against.
std::span<const TTableDef* const> StoredTables();

// Both compare without regard to case; nullptr when there is no such table or column.
const TTableDef* FindTable(std::string_view name);
const TColumnDef* FindColumn(const TTableDef& table, std::string_view name);

TFieldDef FieldDefOf(const TColumnDef& column);
// The field definitions of all columns of the table, in column order.
std::vector<TFieldDef> FieldDefsOf(const TTableDef& table);

}  // namespace talvenor::store
