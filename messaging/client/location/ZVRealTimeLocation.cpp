#include "messaging/client/location/ZVRealTimeLocation.h"

ZVRealTimeLocation::ZVRealTimeLocation(int conversationType, QString targetId)
    : conversationType_(conversationType), targetId_(std::move(targetId)),
      machine_(std::make_shared<ZVStateMachine>("com.zuvonet.realTimeLocationQueue"))
{
    initStateMachine();
}

void ZVRealTimeLocation::initStateMachine()
{
    for (const char* name : {"idleState", "endState", "incommingState", "onGoingState", "connectedState"})
        states_[QString::fromLatin1(name)] = ZVState::stateWithName(QString::fromLatin1(name), {}, {}, {});
    states_["idleState"]->addSubState(states_["endState"]);
    for (const auto& [name, state] : states_)
        machine_->addState(state);
    machine_->start(states_["idleState"]);
}

std::shared_ptr<ZVState> ZVRealTimeLocation::state(const QString& name) const
{
    auto it = states_.find(name);
    return it == states_.end() ? nullptr : it->second;
}
