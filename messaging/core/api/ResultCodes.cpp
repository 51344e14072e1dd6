/*
 * Turns the core's own status codes, and the codes the server sends in CONNACK and DISCONNECT,
 * into English text and reportable outcomes. Codes with no text of their own, including the
 * store-open and history statuses, come back as an empty string. A CONNACK outcome carries its
 * status, the text for OnResult, the log line and whether to close the socket, so the caller needs
 * no further lookups.
 */
#include "messaging/core/api/ResultCodes.h"

namespace Zuvonet {

// Success yields the text "0", not an empty string, so an empty result means only that the code
// has no entry.
const char* ResultText(int32_t code) {
  switch (code) {
    case kResultSuccess:
      return "0";
    case kErrNetUnavailable:
      return "net unavailable.";
    // Shares its text with kErrNetUnavailable, so callers that must tell the two apart have to
    // compare codes, not texts.
    case kErrNotConnected:
      return "net unavailable.";
    case kErrResponseTimeout:
      return "response timeout";
    case kErrConnectFailed:
      return "failed to connect";
    case kErrSocketDisconnect:
      return "socket disconnect.";
    case kErrPingSendFailed:
      return "failed to send ping.";
    case kErrPingNoResponse:
      return "ping no response.";
    case kErrSendFailed:
      return "connect send fail";
    case kErrReconnectTooSoon:
      return "reconnect in 3s";
    case kErrConnAckTimeout:
      return "connect ack timeout";
    case kErrVersionIncorrect:
      return "version is incorrect";
    case kErrIdReject:
      return "id reject";
    case kErrServerUnavailable:
      return "server unavaliable";
    case kErrTokenIncorrect:
      return "token incorrect.";
    case kErrNotAuthorized:
      return "not authorized";
    // A redirect reads as "server unavaliable", the same as CONNACK 3; only its status and the
    // closeConnection flag set it apart.
    case kErrRedirect:
      return "server unavaliable";
    case kErrPackageNameInvalid:
      return "package name is invalid";
    case kErrAppBlocked:
      return "APP is blocked or deleted";
    case kErrUserBlocked:
      return "current user is blocked";
    case kErrServerKick:
      return "server disconnect kick";
    case kErrServerException:
      return "server disconnect exception";
    case kErrClientUninitialized:
      return "client uninitialized";
    case kErrParameterInvalid:
      return "parameter invalid";
    case kErrAnswerInvalid:
      return "answer invalid";
    default:
      return "";
  }
}

ConnAckOutcome ConnAckResult(uint32_t returnCode) {
  switch (returnCode) {
    case 0:
      // The log line here is a printf format that expects the user id for its %s.
      return {true, kResultSuccess, "0", "userId is: %s \n", false};
    case 1:
      return {true, kErrVersionIncorrect, "version is incorrect", "version is incorrect", false};
    case 2:
      return {true, kErrIdReject, "id reject", "id reject\n", false};
    case 3:
      return {true, kErrServerUnavailable, "server unavaliable", "server unavaliable\n", false};
    case 4:
      return {true, kErrTokenIncorrect, "token incorrect.", "username or password error\n", false};
    case 5:
      return {true, kErrNotAuthorized, "not authorized", "not authorized\n", false};
    case 6:
      // Redirect is the only case that asks for the connection to be closed.
      return {true, kErrRedirect, "server unavaliable", "--!-- redirect --!--\n", true};
    case 7:
      return {true, kErrPackageNameInvalid, "package name is invalid", "package name is invalid!\n", false};
    case 8:
      return {true, kErrAppBlocked, "APP is blocked or deleted", "APP is blocked or deleted", false};
    case 9:
      return {true, kErrUserBlocked, "current user is blocked", "current user is blocked", false};
    // Any code above 9 is not reported at all, and its status is 0.
    default:
      return {false, 0, "", "", false};
  }
}

// Only codes 1 and 2 are reported; 0 and every other value give 0, meaning nothing is reported.
int32_t ServerDisconnectStatus(uint32_t code) {
  if (code == 1) return kErrServerKick;
  if (code == 2) return kErrServerException;
  return 0;
}

}  // namespace Zuvonet
