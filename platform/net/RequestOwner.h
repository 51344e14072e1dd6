#pragma once
// The requests a screen (or view) owns: one session manager, made on first use. When
// the owner goes, every request still running is cancelled, so no completion reaches it.
//
//   // member: pf::RequestOwner requests_;
//   requests_->POST(pf::mainApiURL("Public", "dologinjk"), body, ui::guard(this, &X::loggedIn), ...);

#include "platform/net/HTTPSessionManager.h"

#include <memory>

namespace pf {

class RequestOwner {
public:
    RequestOwner() = default;
    // Requests unanswered after `deadlineMs` of pf::Clock time fail (see setDeadline).
    explicit RequestOwner(int deadlineMs) : deadlineMs_(deadlineMs) { }
    RequestOwner(const RequestOwner&) = delete;
    RequestOwner& operator=(const RequestOwner&) = delete;
    ~RequestOwner() { cancelAll(); }

    const std::shared_ptr<HTTPSessionManager>& manager()
    {
        if (!manager_) {
            manager_ = HTTPSessionManager::manager();
            manager_->setDeadline(deadlineMs_);
        }
        return manager_;
    }
    HTTPSessionManager* operator->() { return manager().get(); }

    void cancelAll()
    {
        if (manager_)
            manager_->cancelAllOperations();
    }

private:
    std::shared_ptr<HTTPSessionManager> manager_;
    int deadlineMs_ = 0;
};

}  // namespace pf
