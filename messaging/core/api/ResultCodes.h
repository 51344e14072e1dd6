#pragma once
// Every outcome the core reports is a 32-bit status; 0 is success.

#include <cstdint>

namespace Zuvonet {

// The disconnect code of a logout: the user's store is closed too.
constexpr int32_t kDisconnectLogout = 4;

enum ResultCode : int32_t {
  kResultSuccess = 0,

  // Network and connection.
  kErrNetUnavailable = 30001,    // no channel, or it is being destroyed
  kErrNotConnected = 30002,      // not connected, TCP connect failed, loop ended
  kErrResponseTimeout = 30003,   // no answer within 31 s or the socket went away
  kErrConnectFailed = 30010,     // the channel could not start a connection
  kErrSocketDisconnect = 30011,  // read failure, end of stream, fatal send failure
  kErrPingSendFailed = 30012,
  kErrPingNoResponse = 30013,      // no ping answer within 2 s
  kErrSendFailed = 30014,          // CONNECT, PUBLISH or QUERY not accepted by the socket
  kErrReconnectTooSoon = 30015,    // channel made <= 2 s ago, or a connect still waits
  kErrConnAckTimeout = 31000,      // no CONNACK within 10 s
  kErrVersionIncorrect = 31001,    // CONNACK 1
  kErrIdReject = 31002,            // CONNACK 2
  kErrServerUnavailable = 31003,   // CONNACK 3
  kErrTokenIncorrect = 31004,      // CONNACK 4, or CONNACK 0 without a user id
  kErrNotAuthorized = 31005,       // CONNACK 5
  kErrRedirect = 31006,            // CONNACK 6; the connection is closed
  kErrPackageNameInvalid = 31007,  // CONNACK 7
  kErrAppBlocked = 31008,          // CONNACK 8
  kErrUserBlocked = 31009,         // CONNACK 9
  kErrServerKick = 31010,          // DISCONNECT code 1
  kErrServerException = 31011,     // DISCONNECT code 2

  // Client core and entry points.
  kErrClientUninitialized = 33001,
  kErrStoreOpenFailed = 33002,  // text is the user id
  kErrParameterInvalid = 33003,
  kErrAnswerInvalid = 33004,        // an answer that does not parse, or lacks what it must carry
  kErrHistoryNotAvailable = 33007,  // remote history answered with server status 1
};

// Values carried by OnBizAck.
enum BizAckValue : int32_t {
  kBizNone = 0,
  kBizPushBlocked = 100,
  kBizBlacklisted = 101,
};

// The main English text of a code ("" for codes without one, and for
// server statuses the table does not know).
const char* ResultText(int32_t code);

// What a CONNACK return code turns into for the pending connect request.
struct ConnAckOutcome {
  bool reported;         // false for codes above 9: nothing is reported
  int32_t status;        // 0 or 31001..31009
  const char* text;      // text handed to OnResult
  const char* logLine;   // line written to the protocol log ("" for none)
  bool closeConnection;  // redirect (6) closes the socket
};
ConnAckOutcome ConnAckResult(uint32_t returnCode);

// Codes a DISCONNECT from the server carries, and what they are reported as
// (0 when not reported).
int32_t ServerDisconnectStatus(uint32_t code);

}  // namespace Zuvonet
