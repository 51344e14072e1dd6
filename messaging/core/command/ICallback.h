#pragma once
// The answer side of every request the core sends: the channel drives these
// calls on the network thread once the server has answered or the wait ended.

#include <cstdint>
#include <functional>
#include <vector>

namespace Zuvonet {

class ICallback {
 public:
  virtual ~ICallback() = default;
  // The answer's payload; not called for an empty one.
  virtual void OnPayload(const unsigned char* bytes, int32_t length) = 0;
  // The end of the exchange: always the last call, exactly once. The
  // implementer may be deleted inside this call.
  virtual void OnResult(int32_t status, const char* serverTime) = 0;
  // The server's unique id of a published message.
  virtual void OnMessageUid(const char* uid) = 0;
};

// Held by the network thread while it answers the packets of one read:
// publish acknowledgements that come in a row leave their listeners' calls
// to it, so that one store write covers them all before any is told. The
// calls run in order before the next packet that is not one, and at the end.
class AcknowledgementRun {
 public:
  AcknowledgementRun();
  ~AcknowledgementRun();
  AcknowledgementRun(const AcknowledgementRun&) = delete;
  AcknowledgementRun& operator=(const AcknowledgementRun&) = delete;

  void Flush();

 private:
  friend void AfterAcknowledgements(std::function<void()> work);
  AcknowledgementRun* m_outer;
  std::vector<std::function<void()>> m_work;
};

// Runs `work` at the end of this thread's run of acknowledgements, or at
// once outside one.
void AfterAcknowledgements(std::function<void()> work);

}  // namespace Zuvonet
