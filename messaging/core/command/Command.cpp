#include "messaging/core/command/Command.h"

#include "messaging/core/api/ResultCodes.h"
#include "messaging/core/base/Clock.h"
#include "messaging/core/base/ProtocolLog.h"

#include <charconv>
#include <cstring>
#include <google/protobuf/message_lite.h>

namespace Zuvonet {

std::optional<int64_t> ParseServerTime(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  const size_t length = std::strlen(text);
  int64_t value = 0;
  // Leading digits only, as a decimal read would; anything else reads as 0.
  if (std::from_chars(text, text + length, value).ec != std::errc()) value = 0;
  // Ten characters of seconds times 1000 still fit easily.
  return length < 11 ? value * 1000 : value;
}

void CCommand::OnPayload(const unsigned char* bytes, int32_t length) {
  if (bytes == nullptr || length <= 0) return;
  m_payload.reset(new unsigned char[static_cast<size_t>(length) + 1]);
  std::memcpy(m_payload.get(), bytes, static_cast<size_t>(length));
  m_payload[length] = 0;
  m_payloadLength = length;
}

void CCommand::OnMessageUid(const char* uid) { m_messageUid = uid ? uid : ""; }

void CCommand::OnResult(int32_t status, const char* serverTime) {
  // An answer for the account signed in when it was asked, and another is now:
  // it changes nothing of the one signed in, and fails for its own.
  if (status == kResultSuccess && m_client != nullptr && !m_currentUserId.empty() &&
      m_client->GetCurrentUserId() != m_currentUserId) {
    LogInfo("answer of another account dropped");
    status = kErrNotConnected;
  }
  m_status = status;
  if (status == kResultSuccess) {
    if (std::optional<int64_t> time = ParseServerTime(serverTime)) {
      m_serverTime = *time;
      if (*time != 0 && m_client != nullptr) m_client->SetClockOffset(NowMilliseconds() - *time);
    }
    DecodeResponse();
  }
  NotifyResult();
}

void CCommand::Attach(ICommandClient* client) {
  if (client == nullptr) return;
  m_client = client;
  if (CChannel* channel = client->GetChannel()) m_channel = channel;
  m_currentUserId = client->GetCurrentUserId();
}

void CCommand::Publish(const std::string& topic, const std::string& targetId, int qos,
                       const google::protobuf::MessageLite* message) {
  Send(true, topic, targetId, qos, message);
}

void CCommand::Query(const std::string& topic, const std::string& targetId, int qos,
                     const google::protobuf::MessageLite* message) {
  Send(false, topic, targetId, qos, message);
}

void CCommand::Send(bool publish, const std::string& topic, const std::string& targetId, int qos,
                    const google::protobuf::MessageLite* message) {
  if (m_client == nullptr || m_channel == nullptr) {
    // A request with no channel would otherwise never be answered nor freed.
    LogInfo("no channel for %s", topic.c_str());
    OnResult(kErrNotConnected, "net unavailable.");
    return;
  }
  std::string bytes;
  if (message != nullptr && !message->SerializeToString(&bytes)) {
    LogError("serialize failed:%s", topic.c_str());
    OnResult(kErrParameterInvalid, "");
    return;
  }
  const auto* data = bytes.empty() ? nullptr : reinterpret_cast<const unsigned char*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  // `this` may be deleted inside the call, and the texts may be its members.
  ICommandClient* client = m_client;
  CChannel* channel = m_channel;
  const std::string topicCopy = topic;
  const std::string targetCopy = targetId;
  if (publish) {
    client->ChannelPublish(channel, topicCopy.c_str(), targetCopy.c_str(), qos, data, length, this);
  } else {
    client->ChannelQuery(channel, topicCopy.c_str(), targetCopy.c_str(), qos, data, length, this);
  }
}

bool CCommand::ParsePayload(google::protobuf::MessageLite& message) {
  message.Clear();
  if (m_payload == nullptr || m_payloadLength <= 0) return true;
  if (message.ParseFromArray(m_payload.get(), m_payloadLength)) return true;
  LogError("payload rejected:%s,%d", message.GetTypeName().c_str(), m_payloadLength);
  message.Clear();
  m_status = kErrAnswerInvalid;
  return false;
}

void CStatusCommand::NotifyResult() {
  if (Status() == kResultSuccess) ApplySuccess();
  if (m_listener) m_listener->OnPublishAck(Status(), "", 0);
  End();
}

}  // namespace Zuvonet
