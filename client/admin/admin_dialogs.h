#pragma once
// The dialogs of the administration pages, handed to the pages through their hooks: the IB
// dialog, the group assignment and the import for the IB page; the user dialog, the group
// assignment and the directory import for the user page. Each opens modally over the active
// window. GUI thread.

namespace talvenor::client {

class TDM;
struct TBasesPageHooks;
struct TUsersPageHooks;

// `hub` must outlive the pages.
void SetBaseDialogs(TBasesPageHooks& hooks, TDM& hub);
void SetUserDialogs(TUsersPageHooks& hooks, TDM& hub);

}  // namespace talvenor::client
