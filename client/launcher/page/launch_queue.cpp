#include "client/launcher/page/launch_queue.h"

#include <QDebug>

#include "client/launcher/titles77.h"

namespace talvenor::client {

TLaunchQueue::TLaunchQueue(TLaunchEnvironment env, QObject* parent)
    : QObject(parent), env_(std::move(env)), ui_(this) {
  pool_.setMaxThreadCount(1);
}

TLaunchQueue::~TLaunchQueue() {
  ui_.Detach();
  pool_.waitForDone();
}

void TLaunchQueue::Run(TOwnBase row, uint8_t mode, launcher::TLaunchContext context,
                       std::function<void(TLaunchResult)> done) {
  pool_.start([env = env_, row = std::move(row), mode, context = std::move(context),
               done = std::move(done), post = ui_.Executor()]() mutable {
    context.Machine = env.Machine();
    context.Paths = launcher::WithDefaults(context.Paths, context.Machine);
    const launcher::TLaunchPlan plan = launcher::RunCommand(row.Node, row.Base, mode, context);
    TLaunchResult r;
    r.Action = plan.Action;
    if (plan.Action == launcher::TLaunchAction::Refused) {
      r.Refusal = plan.Refusal;
      r.RefusalIsNotice = plan.RefusalIsNotice;
    } else if (plan.Action != launcher::TLaunchAction::Nothing) {
      const launcher::TTitles77 titles(context.Machine.WinePrefix, context.Machine.WineProgram);
      launcher::TStartServices services;
      services.Open = env.Open;
      services.Titles = &titles;
      services.Log = [](std::string_view line) {
        qInfo().noquote() << "talvenor-host:" << QString::fromUtf8(line.data(), line.size());
      };
      r.Outcome = launcher::StartPlan(plan, services);
    }
    post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
  });
}

}  // namespace talvenor::client
