#include "client/admin/directory/directory_worker.h"

#include "client/admin/directory/directory_reader.h"

namespace talvenor::client::directory {

struct TDirectoryWorker::TState {
  std::mutex Mu;
  std::condition_variable Cv;
  std::deque<std::function<void()>> Jobs;
  bool Stop = false;
  bool Busy = false;
  TPost Post;
  int PageSize = 500;
  // The worker thread's alone.
  std::unique_ptr<TLdapSession> Session;
  std::unique_ptr<TDirectoryReader> Reader;
  std::optional<TBindSettings> Signed;

  void Run() {
    std::unique_lock lock(Mu);
    while (true) {
      Cv.wait(lock, [&] { return Stop || !Jobs.empty(); });
      if (Stop) return;
      std::function<void()> job = std::move(Jobs.front());
      Jobs.pop_front();
      Busy = true;
      lock.unlock();
      job();
      lock.lock();
      Busy = false;
      Cv.notify_all();
    }
  }
};

namespace {

bool Same(const TBindSettings& a, const TBindSettings& b) {
  return a.Uri == b.Uri && a.BindName == b.BindName && a.Password == b.Password &&
         a.Timeout == b.Timeout;
}

}  // namespace

TDirectoryWorker::TDirectoryWorker(TPost post, int page_size) : state_(std::make_shared<TState>()) {
  state_->Post = std::move(post);
  state_->PageSize = page_size;
  thread_ = std::thread([state = state_] { state->Run(); });
}

TDirectoryWorker::~TDirectoryWorker() {
  bool busy = false;
  {
    std::lock_guard lock(state_->Mu);
    state_->Stop = true;
    state_->Jobs.clear();
    state_->Post = [](std::function<void()>) {};
    busy = state_->Busy;
    state_->Cv.notify_all();
  }
  // A read under way ends by the session's time-out at the latest; the thread keeps the
  // state alive until then.
  if (busy)
    thread_.detach();
  else
    thread_.join();
}

void TDirectoryWorker::Read(TBindSettings settings, std::function<void(TDirectoryReader&)> job,
                            std::function<void(const std::optional<TDirectoryError>&)> done) {
  std::weak_ptr<TState> weak = state_;
  auto task = [weak, settings = std::move(settings), job = std::move(job), done = std::move(done)] {
    const std::shared_ptr<TState> s = weak.lock();
    if (!s) return;
    std::optional<TDirectoryError> error;
    try {
      if (!s->Session || !s->Signed || !Same(*s->Signed, settings)) {
        s->Reader.reset();
        s->Session.reset();
        s->Signed.reset();
        s->Session = std::make_unique<TLdapSession>(settings);
        s->Reader = std::make_unique<TDirectoryReader>(*s->Session, s->PageSize);
        s->Signed = settings;
      }
      job(*s->Reader);
    } catch (const TDirectoryError& e) {
      error = e;
      // A lost server is asked again next time; a container that could not be read is not
      // the session's fault.
      if (e.Fault == TDirectoryFault::Unreachable || e.Fault == TDirectoryFault::BindRefused) {
        s->Reader.reset();
        s->Session.reset();
        s->Signed.reset();
      }
    } catch (const std::exception& e) {
      error = TDirectoryError(TDirectoryFault::Other, e.what());
    }
    TPost post;
    {
      std::lock_guard lock(s->Mu);
      if (s->Stop) return;
      post = s->Post;
    }
    post([done, error] { done(error); });
  };
  std::lock_guard lock(state_->Mu);
  state_->Jobs.push_back(std::move(task));
  state_->Cv.notify_all();
}

}  // namespace talvenor::client::directory
