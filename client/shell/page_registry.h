#pragma once
// The one place where the pages of the main window are made known: one page per role, each
// with its caption and picture, and a factory that makes the page for a hub and fills it
// the first time. The program registers the pages it links; a role without a registered
// page gets no tab. GUI thread.

#include <QString>

#include <functional>
#include <map>
#include <vector>

#include "common/domain.h"

class QWidget;

namespace talvenor::client {

class TDM;

// Makes the page as a child of `parent`, filled once.
using TPageFactory = std::function<QWidget*(TDM& hub, QWidget* parent)>;

struct TPageEntry {
  TRole Role = r1C;
  QString Caption;  // the tab's text
  int Image = 0;    // the main image list's picture
  TPageFactory Make;
};

class TPageRegistry {
 public:
  // The page of `role`, with the caption and picture that belong to the role. A second
  // registration of the same role replaces the first.
  void Register(TRole role, TPageFactory make);

  // The registered pages of the roles in `roles`, in the main window's order: 1C:Enterprise,
  // chat, users, IBs.
  std::vector<const TPageEntry*> For(TRoles roles) const;

 private:
  std::map<int, TPageEntry> pages_;  // by the role's place in the order
};

}  // namespace talvenor::client
