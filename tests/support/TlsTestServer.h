#pragma once
// A loopback HTTPS server with a self-signed certificate (tests/support/tls, made for
// these tests; nothing trusts it) that answers every request "200 ok". It lives on the
// main thread: run the main event loop while a client talks to it. A client that
// checks certificates must fail its handshake.

#include <QString>

#include <memory>

namespace farmlink::test {

class TlsTestServer {
public:
    TlsTestServer();
    ~TlsTestServer();
    // False when TLS is not available or the files are missing.
    bool start();
    // "https://127.0.0.1:<port>/"
    QString baseUrl() const;
    // Handshakes that failed on the server's side (the client refused the certificate).
    int failedHandshakes() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace farmlink::test
