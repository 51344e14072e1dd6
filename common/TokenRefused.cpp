#include "common/TokenRefused.h"

#include "common/AccountModel.h"
#include "platform/foundation/MainQueue.h"

#include <QSet>

namespace account {
namespace {

std::function<void()>& refusedAnswer()
{
    static std::function<void()> answer;
    return answer;
}

// Tokens whose refusal was answered or is expected: each leads to one sign-in again.
QSet<QString>& settled()
{
    static QSet<QString> tokens;
    return tokens;
}

}  // namespace

void setTokenRefusedAnswer(std::function<void()> answer) { refusedAnswer() = std::move(answer); }

void tokenRefused(const QString& token)
{
    if (token.isEmpty() || settled().contains(token))
        return;
    const auto stored = AccountModel::storedAccount();
    if (!stored || (stored->token() != token && stored->yun_token() != token))
        return;
    settled().insert(stored->token());
    settled().insert(stored->yun_token());
    // After whatever the refused request's own answer does.
    pf::mainQueue().async([] {
        if (refusedAnswer())
            refusedAnswer()();
    });
}

void tokensEndedByChange(const QString& service, const QString& messaging)
{
    for (const QString& t : {service, messaging})
        if (!t.isEmpty())
            settled().insert(t);
}

}  // namespace account
