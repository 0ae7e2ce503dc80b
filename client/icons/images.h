#pragma once
// The client's pictures: the desktop theme's icon where the theme has one, else our own SVG
// from the program's resources, so that every window looks right on any desktop and at any
// screen scale. The numbers are those of the client's image lists, which the trees, menus
// and buttons of the windows refer to. GUI thread only.

#include <QIcon>

#include "common/domain.h"

namespace talvenor::client {

// Pictures that no image-list number names.
enum class TPicture {
  App,           // the program's own icon
  Banner,        // the band at the top of the sign-in window
  Busy,          // a sign-in under way
  Enterprise,    // launch buttons: 1C:Enterprise
  Configurator,  //   Configurator
  Debugger,      //   Debugger
  Monitor,       //   Monitor
  Open,          //   a program or document
  ChangeUser,
  Exit,
  ReportError,
  Clear,  // empties a search box
};

class TDMPic {
 public:
  // The state image list: IB tree and menus (0 the root, 1 a folder, 2 an open folder, 4 to
  // 15 the IB kinds, see BasesImageIndex), 22 expand all, 23 collapse, 27 settings, 28 about,
  // 29 help. An empty icon for a number without a picture.
  static QIcon State(int index);
  // The main window's page images: 0 1C:Enterprise, 1 chat, 2 users, 3 IBs.
  static QIcon Main(int index);
  // A user's presence (TUserStatus).
  static QIcon Status(int status);
  static QIcon Picture(TPicture picture);
};

}  // namespace talvenor::client
