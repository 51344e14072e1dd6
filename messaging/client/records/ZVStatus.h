#pragma once
// The statuses the client writes and compares, by name. Their numbers are the ones the
// store, the wire and the delegates carry, so the fields and callbacks stay integers and
// each name converts to one where it is used.

#include <QtGlobal>

// What kind of conversation a message or conversation belongs to (`conversationType`);
// the number also picks the topic a message goes out on.
namespace ZVConversationType {
enum Value : qint32 {
    Private = 1,
    Discussion = 2,
    Group = 3,
    ChatRoom = 4,
    CustomerService = 5,
    System = 6,
    PublicServiceMC = 7,  // a public service account of kind "mc"
    PublicServiceMP = 8,  // a public service account of kind "mp"
};
}  // namespace ZVConversationType

// Whether a received message was read (a message's and a conversation's `receivedStatus`).
namespace ZVReceivedStatus {
enum Value : qint32 {
    Unread = 0,
    Read = 1,
    Listened = 2,      // a voice message that was played
    ServerMarked = 8,  // marked read by the server
};
}  // namespace ZVReceivedStatus

// The kind of a media file: its upload type, its MIME type and its cache folder.
namespace ZVMediaType {
enum Value : qint32 {
    Image = 1,
    Audio = 2,
    Video = 3,
    File = 4,
};
}  // namespace ZVMediaType

// What a failed media upload reports besides the core's codes.
namespace ZVUploadError {
enum Value : qint32 {
    TooLarge = 30020,     // the upload host takes nothing this large (it answered 413)
    QuotaFull = 30021,    // the upload host has no room left for the app's files (it answered 507)
    FileChanged = 30022,  // the file's bytes are not what its message states: changed on the disk since
};
}  // namespace ZVUploadError

// How far an outgoing message got (a message's and a conversation's `sentStatus`).
namespace ZVSentStatus {
enum Value : qint32 {
    Sending = 10,
    Failed = 20,
    Sent = 30,
    Read = 50,  // read by the receiver
};
}  // namespace ZVSentStatus

// The facade's connection status, as `getConnectionStatus` and the status delegates
// have it.
namespace ZVConnectionStatus {
enum Value : qint64 {
    Unknown = -1,  // a core code the status table does not know
    Connected = 0,
    NetworkUnavailable = 1,
    ViaCellular = 4,
    ViaWiFi = 5,
    KickedOff = 6,  // put off by the server
    // What the status table gives for core codes 2003 and 3002, and for 2001, 2002 and
    // 2004; the facade gives them no meaning of its own.
    TableEight = 8,
    TableNine = 9,
    Connecting = 10,
    NotConnected = 11,  // the initial value
    SignedOut = 12,     // by the app
    // Only told to the delegates, never kept: the token was refused and nobody took it.
    TokenIncorrect = 31004,
    // The core's "server disconnect exception"; the status bridge leaves this one alone.
    ServerException = 31011,
};
}  // namespace ZVConnectionStatus
