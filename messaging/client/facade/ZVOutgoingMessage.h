#pragma once
// One message the user sends, as the core takes it: copied on the caller's thread (the app
// may change its message object meanwhile), and kept as it is (ZVKeptWrites) while its row
// cannot be written yet. The sender is the writer's, added where it is sent.

#include <QByteArray>

#include <optional>

struct ZVOutgoingMessage {
    int type = 0;
    QByteArray target;
    QByteArray objectName;  // a draft: empty
    QByteArray storedBody;  // keeps what the sent one leaves out (a file's local path)
    QByteArray sentBody;
    int transfer = 3;
    std::optional<QByteArray> push;
    QByteArray pushData;
    bool mentions = false;
};
