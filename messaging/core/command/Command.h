#pragma once
// Base of every request the core sends and waits on. A command is made on the
// heap, attached to the client, sent, and deletes itself at the end of
// NotifyResult (two-phase commands send their second request from there).
// Nothing may touch a command after handing it to the channel or after
// calling its OnResult.

#include "messaging/core/api/Listeners.h"
#include "messaging/core/command/ICallback.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace google::protobuf {
class MessageLite;
}

namespace Zuvonet {

class CChannel;

// What a command needs from the client core: its channel, the signed-in
// user, the clock offset, and the channel's two send calls (which either send
// and keep the callback waiting, or answer it at once with a failure).
class ICommandClient {
 public:
  virtual ~ICommandClient() = default;
  virtual CChannel* GetChannel() = 0;
  virtual std::string GetCurrentUserId() = 0;
  virtual void SetClockOffset(int64_t offsetMilliseconds) = 0;
  virtual void ChannelPublish(CChannel* channel, const char* topic, const char* targetId, int qos,
                              const unsigned char* payload, int32_t length, ICallback* callback) = 0;
  virtual void ChannelQuery(CChannel* channel, const char* topic, const char* targetId, int qos,
                            const unsigned char* payload, int32_t length, ICallback* callback) = 0;
};

// The server time of an acknowledgement in milliseconds: fewer than 11
// characters hold seconds ("%u"), more hold milliseconds ("%u%03d"). Nothing
// for a missing or empty text; 0 for a text that is not a number.
std::optional<int64_t> ParseServerTime(const char* text);

class CCommand : public ICallback {
 public:
  CCommand() = default;
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;
  ~CCommand() override = default;

  void OnPayload(const unsigned char* bytes, int32_t length) override;
  void OnResult(int32_t status, const char* serverTime) override;
  void OnMessageUid(const char* uid) override;

  virtual void Attach(ICommandClient* client);
  virtual void SendRequest() = 0;
  virtual void DecodeResponse() = 0;
  virtual void NotifyResult() = 0;

  const unsigned char* Payload() const { return m_payload.get(); }
  int32_t PayloadLength() const { return m_payloadLength; }
  int64_t ServerTime() const { return m_serverTime; }
  int32_t Status() const { return m_status; }
  ICommandClient* Client() const { return m_client; }
  CChannel* Channel() const { return m_channel; }
  const std::string& CurrentUserId() const { return m_currentUserId; }
  const std::string& MessageUid() const { return m_messageUid; }

 protected:
  // Serialise `message` (none: no payload) and hand the command to the
  // channel. Without a client or channel the command fails at once with
  // 30002 "net unavailable.". Either way the command may be gone on return.
  void Publish(const std::string& topic, const std::string& targetId, int qos,
               const google::protobuf::MessageLite* message);
  void Query(const std::string& topic, const std::string& targetId, int qos,
             const google::protobuf::MessageLite* message);

  // Reads the answer payload into `message`. A missing payload gives an empty
  // message. One the runtime rejects gives an empty message, false, and turns
  // the answer into the failure 33004: NotifyResult then reports it.
  bool ParsePayload(google::protobuf::MessageLite& message);

  // A copy of a caller's text; null reads as empty.
  static std::string CopyText(const char* text) { return text ? std::string(text) : std::string(); }

  // Ends the command; call last in NotifyResult.
  void End() { delete this; }

  // For listeners with OnError: `success` on status 0, else OnError(status);
  // nothing without a listener.
  template <typename Listener, typename Success>
  void SuccessOrError(Listener* listener, Success success) const {
    if (listener == nullptr) return;
    if (Status() == 0) {
      success(*listener);
    } else {
      listener->OnError(Status());
    }
  }

 private:
  void Send(bool publish, const std::string& topic, const std::string& targetId, int qos,
            const google::protobuf::MessageLite* message);

  std::unique_ptr<unsigned char[]> m_payload;  // one 0 byte appended
  int32_t m_payloadLength = 0;
  int64_t m_serverTime = 0;
  int32_t m_status = 0;
  ICommandClient* m_client = nullptr;
  CChannel* m_channel = nullptr;
  std::string m_currentUserId;
  std::string m_messageUid;
};

// A request answered by its status alone: on success the store effect runs,
// then the listener hears OnPublishAck(status, "", 0).
class CStatusCommand : public CCommand {
 public:
  explicit CStatusCommand(PublishAckListener* listener) : m_listener(listener) {}
  void DecodeResponse() override {}
  void NotifyResult() override;

 protected:
  virtual void ApplySuccess() {}

 private:
  PublishAckListener* m_listener;
};

}  // namespace Zuvonet
