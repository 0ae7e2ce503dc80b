#include "client/remote/watch_consent.h"

#include "common/text.h"

namespace talvenor::remote {

TWatchConsent::TWatchConsent(net::TExecutor ui, TAsk ask, TAct admit, TAct refuse)
    : ui_(std::move(ui)), ask_(std::move(ask)), admit_(std::move(admit)),
      refuse_(std::move(refuse)) {}

void TWatchConsent::SetMode(TSupportConsent mode) {
  std::lock_guard lock(mu_);
  mode_ = mode;
}

TSupportConsent TWatchConsent::Mode() const {
  std::lock_guard lock(mu_);
  return mode_;
}

bool TWatchConsent::Query(const std::string& viewer) {
  {
    std::lock_guard lock(mu_);
    if (mode_ != TSupportConsent::Ask) return true;
    if (!ask_ || !ui_) {
      // Nobody could say yes: the administrator hears no at once rather than nothing.
    } else if (!asking_.insert(UpperCase(viewer)).second) {
      return false;  // the question is open already
    }
  }
  if (!ask_ || !ui_) {
    if (refuse_) refuse_(viewer);
    return false;
  }
  std::weak_ptr<TWatchConsent> weak = weak_from_this();
  ui_([weak, viewer, ask = ask_] {
    ask(viewer, [weak, viewer](bool yes) {
      if (const auto self = weak.lock()) self->Answered(viewer, yes);
    });
  });
  return false;
}

void TWatchConsent::Answered(const std::string& viewer, bool yes) {
  {
    std::lock_guard lock(mu_);
    if (asking_.erase(UpperCase(viewer)) == 0) return;  // answered already
  }
  if (yes && admit_) admit_(viewer);
  if (!yes && refuse_) refuse_(viewer);
}

}  // namespace talvenor::remote
