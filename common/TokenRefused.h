#pragma once
// A sign-in token the server no longer knows (the password changed on another phone, the
// token revoked or expired): the main API's 401 to a request that carried the service
// token, the messaging server refusing the messaging token. Every such refusal is
// answered one way, set by the app: the person is told and signs in again.

#include <QString>

#include <functional>

namespace account {

// What a refusal leads to; set once by the app (main thread).
void setTokenRefusedAnswer(std::function<void()> answer);

// A server refused `token`. The answer runs once, on a later turn, when `token` is the
// stored account's service or messaging token; a refusal of one no longer stored, of one
// already answered, or of one the person's own password change ended is nothing.
void tokenRefused(const QString& token);

// The account's own change ended its tokens: their refusals until the sign-in again are
// expected, and answered by that sign-in.
void tokensEndedByChange(const QString& service, const QString& messaging);

}  // namespace account
