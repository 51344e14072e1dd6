#pragma once
// Whether a finished reply brought its body whole. The network layer now and then ends a
// reply whose connection closed before the length it declared as if it had come whole;
// a caller that keeps the body (a file, a picture in the cache) checks it here.
//
//   req.setRawHeader("Accept-Encoding", pf::kWholeBodyCoding);  // bytes read = bytes sent
//   const QString cut = pf::bodyCutShort(*reply, bytesRead);  // empty when whole

#include <QString>

class QNetworkReply;

namespace pf {

// Asked for by a request whose body is counted: the network layer then hands over the
// bytes as they were sent, which the declared length counts.
constexpr char kWholeBodyCoding[] = "identity";

// A text saying how the body of finished `reply` was cut short, when it brought fewer
// than `bodyBytes` of the length it declared; empty when it came whole or declared none.
QString bodyCutShort(const QNetworkReply& reply, qint64 bodyBytes);

}  // namespace pf
