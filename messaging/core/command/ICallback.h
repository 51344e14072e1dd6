#pragma once
// The answer side of every request the core sends: the channel drives these
// calls on the network thread once the server has answered or the wait ended.

#include <cstdint>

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

}  // namespace Zuvonet
