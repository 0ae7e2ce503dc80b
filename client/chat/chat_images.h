#pragma once
// The pictures of the chat windows: the desktop theme's icons where the theme has one, our
// own drawings otherwise, so the chat looks right on any desktop.

#include <QIcon>
#include <QImage>
#include <QStringView>

#include "client/chat/chat_tree.h"

namespace talvenor::chat {

// The tree and tab pictures.
QIcon ChatTreeIcon(TChatImage image);

enum class TChatIcon {
  Bold,
  Italic,
  Underline,
  Strike,
  Link,
  Quote,
  History,
  OnlyActive,
  GroupMessage,
  CloseAll,
  Expand,
  Collapse,
  AlertClose,
  AlertPrevious,
  AlertNext,
};
QIcon ChatIcon(TChatIcon icon);

// The picture a conversation's HTML names: "iam" (the user), "from" (the correspondent) and
// the smiles by number. A null image for any other name: a view shows nothing for it.
QImage ConversationPicture(QStringView name);

}  // namespace talvenor::chat
