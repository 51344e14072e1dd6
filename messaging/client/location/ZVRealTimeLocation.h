#pragma once
// The location object of one conversation (the proxy the app gets): for now its state
// machine with the five named states, the end state under the idle state. The sharing
// itself (positions, participants) builds on these states.

#include "messaging/client/location/ZVStateMachine.h"

#include <QString>

#include <map>
#include <memory>

class ZVRealTimeLocation {
public:
    ZVRealTimeLocation(int conversationType, QString targetId);

    int conversationType() const { return conversationType_; }
    const QString& targetId() const { return targetId_; }
    ZVStateMachine& stateMachine() const { return *machine_; }
    // "idleState", "endState", "incommingState", "onGoingState", "connectedState".
    std::shared_ptr<ZVState> state(const QString& name) const;

private:
    void initStateMachine();

    int conversationType_;
    QString targetId_;
    std::shared_ptr<ZVStateMachine> machine_;
    std::map<QString, std::shared_ptr<ZVState>> states_;
};
