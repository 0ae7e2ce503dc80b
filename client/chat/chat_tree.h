#pragma once
// The chat's tree of user folders and users as plain data, built from the user folder and
// users tables; the chat page turns it into tree items. Folder ids and user ids come from
// two tables and may coincide, so a node is known by the pair (IsFolder, UID).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/value.h"

namespace talvenor::chat {

struct TChatUser {
  int32_t UID = 0;
  bool IsFolder = false;
  int32_t PID = -1;     // -1 for the root
  std::string Caption;  // folder name, or the user's full name (may be empty)
  std::string Login;    // empty for folders
  std::vector<TChatUser> Children;
};

inline constexpr const char* kChatRootCaption = "Пользователи";

struct TChatTreeSource {
  const TDataSet& Folders;  // UID, PID, CAPTION
  const TDataSet& Users;    // UID, PID, LOGIN, CAPTION
  int32_t OwnUID = -1;      // the signed-in user never shows
  bool OnlyActive = false;  // leave out users whose status is offline
  // The presence of a login (TUserStatus); needed only with OnlyActive.
  std::function<int32_t(const std::string& login)> Status;
  // The order of captions among siblings of one kind.
  std::function<bool(const std::string& a, const std::string& b)> CaptionLess;
};

// The root "Пользователи" (UID 0) with the folders breadth first from it and the users in
// their folders. A folder is placed once, also when the folder table holds a cycle; folders
// left without any user (also through empty sub-folders) are left out. Siblings: folders
// before users, each kind by caption.
TChatUser BuildChatTree(const TChatTreeSource& source);

// What the tree shows for a node: a folder its caption, a user "caption (login)", and
// either the login alone when it has no caption.
std::string NodeText(const TChatUser& node);

// Pictures of the chat's image list.
enum TChatImage : int32_t {
  ciRoot = 0,
  ciFolderClosed = 1,
  ciFolderOpen = 2,
  ciUserOffline = 3,
  ciUserOnline = 4,
  ciUserBusy = 5,
  ciUserAway = 6,
};
// A node of the tree: folders by their state, users by presence, each status its own.
TChatImage NodeImage(const TChatUser& node, bool expanded, int32_t status);
// A conversation tab after a presence change: the same picture as the user's node.
TChatImage TabImage(int32_t status);

}  // namespace talvenor::chat
