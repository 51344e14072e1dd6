/*
 * Guards the signed-in user id, user info, file server and watch observer with one mutex: each
 * getter copies its field out under the lock and each setter replaces it under the lock. The token
 * epoch is a separate atomic outside the mutex.
 */
#include "messaging/client/facade/ZVClientState.h"

#include "messaging/client/facade/ZVIMClientDelegates.h"
#include "messaging/client/records/ZVUserInfo.h"

std::optional<QString> ZVClientState::currentUserId() const
{
    std::lock_guard lock(mutex_);
    return currentUserId_;
}

void ZVClientState::setCurrentUserId(const std::optional<QString>& id)
{
    std::lock_guard lock(mutex_);
    currentUserId_ = id;
}

std::shared_ptr<ZVUserInfo> ZVClientState::currentUserInfo() const
{
    std::lock_guard lock(mutex_);
    return currentUserInfo_;
}

void ZVClientState::setCurrentUserInfo(std::shared_ptr<ZVUserInfo> info)
{
    std::lock_guard lock(mutex_);
    currentUserInfo_ = std::move(info);
}

std::optional<QString> ZVClientState::fileServer() const
{
    std::lock_guard lock(mutex_);
    return fileServer_;
}

void ZVClientState::setFileServer(const std::optional<QString>& server)
{
    std::lock_guard lock(mutex_);
    fileServer_ = server;
}

std::shared_ptr<ZVWatchKitStatusDelegate> ZVClientState::watch() const
{
    std::lock_guard lock(mutex_);
    return watch_;
}

void ZVClientState::setWatch(std::shared_ptr<ZVWatchKitStatusDelegate> watch)
{
    std::lock_guard lock(mutex_);
    watch_ = std::move(watch);
}

void ZVClientState::retire()
{
    // These take over the last references this object holds, so the user info and watch observer
    // are released when the function returns, after the lock is dropped. Their destructors then
    // run without mutex_ held.
    std::shared_ptr<ZVUserInfo> info;
    std::shared_ptr<ZVWatchKitStatusDelegate> watch;
    {
        std::lock_guard lock(mutex_);
        currentUserId_.reset();
        fileServer_.reset();
        info = std::move(currentUserInfo_);
        watch = std::move(watch_);
    }
    // Set after the fields are cleared. epoch_ is atomic, so this needs no lock.
    epoch_ = kRetired;
}
