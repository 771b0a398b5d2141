#pragma once
// One accepted TCP connection as a TLS stream for the HTTP library, on a non-blocking socket:
// the handshake and every read must finish by one deadline (so a client that sends its
// request slowly is cut off), and each write must make progress within a time-out.
// Small writes are gathered and go out together before the next read and when the stream
// ends, so an answer's head and a short body leave as one TLS record in one packet.
#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

namespace tarrowby::devserver {

class TlsStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes the socket; it is closed when the stream goes.
  TlsStream(SSL_CTX* context, int socket, Clock::time_point readDeadline,
            std::chrono::milliseconds writeTimeout);
  ~TlsStream() override;
  TlsStream(const TlsStream&) = delete;
  TlsStream& operator=(const TlsStream&) = delete;

  // The TLS handshake, by the read deadline; false when it failed or came too late.
  bool handshake();
  SSL* ssl() const { return ssl_.get(); }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return socket_; }

 private:
  struct FreeSsl {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
  };
  // Waits for the socket as the last TLS call asked (read or write); false on time-out.
  bool wait(int sslError, Clock::time_point deadline) const;
  // Hands bytes to TLS at once, each piece within the write time-out; the count or -1.
  ssize_t send(const char* ptr, size_t size);
  // Sends the gathered bytes; false when they could not go out.
  bool flush();

  int socket_;
  std::unique_ptr<SSL, FreeSsl> ssl_;
  Clock::time_point readDeadline_;
  std::chrono::milliseconds writeTimeout_;
  bool handshakeDone_ = false;
  std::string pending_;  // gathered small writes, not yet handed to TLS
  bool failed_ = false;  // a write failed: nothing more is sent
};

// The address of a connected socket's peer as text ("?" when unknown).
std::string peerAddress(int socket);

}  // namespace tarrowby::devserver
