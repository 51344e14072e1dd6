#pragma once
// What the services read of the facade: the signed-in user, the file server, the
// watch observer and the token generation. The facade owns it and writes it; the
// services share it and read it from any queue. Once the facade is gone it reads as
// signed out, with a generation no queued work can match.

#include <QString>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

class ZVUserInfo;
class ZVWatchKitStatusDelegate;

class ZVClientState {
public:
    // What the generation reads as once the facade is gone.
    static constexpr quint64 kRetired = std::numeric_limits<quint64>::max();

    std::optional<QString> currentUserId() const;
    void setCurrentUserId(const std::optional<QString>& id);
    std::shared_ptr<ZVUserInfo> currentUserInfo() const;
    void setCurrentUserInfo(std::shared_ptr<ZVUserInfo> info);
    std::optional<QString> fileServer() const;
    void setFileServer(const std::optional<QString>& server);
    std::shared_ptr<ZVWatchKitStatusDelegate> watch() const;
    void setWatch(std::shared_ptr<ZVWatchKitStatusDelegate> watch);

    // Counts token changes: work queued under one token is dropped under the next.
    quint64 epoch() const { return epoch_.load(); }
    void nextEpoch() { ++epoch_; }

    // The facade is going: everything reads empty from now on.
    void retire();

private:
    mutable std::mutex mutex_;
    std::optional<QString> currentUserId_;
    std::shared_ptr<ZVUserInfo> currentUserInfo_;
    std::optional<QString> fileServer_;
    std::shared_ptr<ZVWatchKitStatusDelegate> watch_;
    std::atomic<quint64> epoch_{0};
};
