/*
 * Serves HTTPS on a loopback port chosen by the system, with a certificate and key read from the
 * source tree. start() sets the configuration, counts the server's handshake errors, and answers
 * each connection with one fixed response. baseUrl() and failedHandshakes() only read the state
 * that start() left in Impl.
 */
#include "tests/support/TlsTestServer.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>

namespace farmlink::test {

class TlsTestServer::Impl {
public:
    QSslServer server;
    // Incremented by the errorOccurred handler and read by failedHandshakes().
    int failed = 0;
};

TlsTestServer::TlsTestServer() : impl_(std::make_unique<Impl>()) { }
TlsTestServer::~TlsTestServer() = default;

bool TlsTestServer::start()
{
    if (!QSslSocket::supportsSsl())
        return false;
    // If FARMLINK_SOURCE_DIR is unset, this becomes "/tests/support/tls", where the files are not
    // found and start() returns false.
    const QDir dir(qEnvironmentVariable("FARMLINK_SOURCE_DIR") + "/tests/support/tls");
    QFile cert(dir.filePath("selfsigned.crt")), key(dir.filePath("selfsigned.key"));
    if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
        return false;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(cert.readAll(), QSsl::Pem));
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa, QSsl::Pem));
    impl_->server.setSslConfiguration(config);
    QObject::connect(&impl_->server, &QSslServer::errorOccurred, &impl_->server,
                     [this](QSslSocket*, QAbstractSocket::SocketError) { ++impl_->failed; });
    QObject::connect(&impl_->server, &QSslServer::pendingConnectionAvailable, &impl_->server, [this] {
        while (QTcpSocket* s = impl_->server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
                s->readAll();
                // The Content-Length of 2 matches the body "ok". The request itself is discarded
                // unread.
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                s->disconnectFromHost();
            });
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free port, which baseUrl() reads back.
    return impl_->server.listen(QHostAddress::LocalHost, 0);
}

QString TlsTestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1/").arg(impl_->server.serverPort());
}

int TlsTestServer::failedHandshakes() const { return impl_->failed; }

}  // namespace farmlink::test
