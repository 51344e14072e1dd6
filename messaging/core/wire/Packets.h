#pragma once
// Outgoing packets. Each is encoded in full when constructed; packets live on
// the sender's stack: built, sealed, sent, destroyed.

#include "messaging/core/wire/WireFormat.h"
#include "messaging/core/wire/WriteBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zuvonet {

class CCommand;

class CWmtpPackage {
 public:
  CWmtpPackage() : m_buffer(CWriteBuffer::kInitialCapacity) {}
  virtual ~CWmtpPackage() = default;
  CWmtpPackage(const CWmtpPackage&) = delete;
  CWmtpPackage& operator=(const CWmtpPackage&) = delete;

  // Bytes of the whole frame; 0 when the packet could not be built.
  virtual size_t GetSize() const { return IsValid() ? m_buffer.Size() : 0; }
  virtual const uint8_t* GetData() const { return m_buffer.Data(); }
  virtual void Seal() {}
  virtual CCommand* GetCommand() const { return nullptr; }

  // False when a text was too long, the body passed kMaxRemainingLength or
  // memory ran out: such a packet must not be sent.
  bool IsValid() const { return m_valid && !m_buffer.Failed(); }

 protected:
  // Appends checksum, remaining length and the body (scrambled here) after
  // the header byte already written.
  void Finish(CWriteBuffer& body);
  void WriteHeader(uint8_t type, uint8_t qos) { m_buffer.PutUInt8(MakeHeader(type, qos)); }

  CWriteBuffer m_buffer;
  bool m_valid = true;
};

class CWmtpConnect : public CWmtpPackage {
 public:
  // Empty texts are left out (flags tell which are present); the will message
  // is BuildVersionString(deviceInfo) and goes with the will topic.
  CWmtpConnect(std::string_view willTopic, std::string_view clientId, std::string_view userName,
               std::string_view password, uint8_t qos, bool retain, std::string_view deviceInfo = {});
};

class CWmtpPublish : public CWmtpPackage {
 public:
  CWmtpPublish(uint16_t messageId, const uint8_t* payload, size_t payloadLength, std::string_view topic,
               std::string_view targetId, uint8_t qos, CCommand* command);
  CCommand* GetCommand() const override { return m_command; }
  // The command is not owned; the sender clears it once the waiting entry has it.
  void ClearCommand() { m_command = nullptr; }

 protected:
  CWmtpPublish(uint8_t type, uint16_t messageId, const uint8_t* payload, size_t payloadLength,
               std::string_view topic, std::string_view targetId, uint8_t qos, CCommand* command);

 private:
  CCommand* m_command;
};

class CWmtpQuery : public CWmtpPublish {
 public:
  CWmtpQuery(uint16_t messageId, const uint8_t* payload, size_t payloadLength, std::string_view topic,
             std::string_view targetId, uint8_t qos, CCommand* command)
      : CWmtpPublish(WMTP_QUERY, messageId, payload, payloadLength, topic, targetId, qos, command) {}
};

class CWmtpPublishAck : public CWmtpPackage {
 public:
  explicit CWmtpPublishAck(uint16_t messageId);
};

// Header, checksum, length 2 and one scrambled 16-bit value.
template <_WmtpType Type>
class CWmtpSimpleAck : public CWmtpPackage {
 public:
  explicit CWmtpSimpleAck(uint16_t value) {
    WriteHeader(Type, 0);
    CWriteBuffer body(CWriteBuffer::kInitialCapacity);
    body.PutUInt16(value);
    Finish(body);
  }
};
using CWmtpDisconnect = CWmtpSimpleAck<WMTP_DISCONNECT>;
using CWmtpQueryCon = CWmtpSimpleAck<WMTP_QUERYCON>;

// 0xC0 0xC0 0x00.
class CWmtpPingReq : public CWmtpPackage {
 public:
  CWmtpPingReq();
};

// manufacturer|model|os|network|operator with every "-" turned into "_".
std::string BuildDeviceInfo(std::string_view manufacturer, std::string_view model, std::string_view osVersion,
                            std::string_view network, std::string_view carrier);
// "iOS-" + device information + "-" + "2.7.0".
std::string BuildVersionString(std::string_view deviceInfo);

}  // namespace Zuvonet
