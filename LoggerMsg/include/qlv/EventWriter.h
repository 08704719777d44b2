// EventWriter: builds event messages in the generation of the logger, in the
// layouts that EventReader reads (see EventReader.h).
//
// The writer holds one implementation of its generation, created with
// instance 2 of the event interface, the instance of events that the system
// generates; setters that need another instance are refused (false, nothing
// changed). Each setter prepares one pending event; Write puts it into a
// message. Generation 1 appends texts to the pending text until Reset, so a
// fresh or reset writer holds exactly one event.
//
// The implementations are public so that an event of another instance can
// be built directly (Implementation_Generation2 gen(type, 1)).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qlv/MsgWriterBase.h"

namespace qlv::Msg {

class EventWriter : public MsgWriterBase {
 public:
  class Implementation : public MsgWriterBase {
   public:
    Implementation(ConnectionType type, uint8_t instance);
    ~Implementation() override = default;

    // The event interface group, 112.
    virtual uint32_t GetEventGroup() const { return 112; }
    virtual uint32_t MapInterface(uint32_t n) const = 0;
    virtual bool SetStart() = 0;                                  // instance 1
    virtual bool SetStop() = 0;                                   // instance 1
    virtual bool SetTriggerEvent(uint32_t kind, uint32_t n) = 0;  // instance 1
    virtual bool SetDataPropertiesAvailable(bool available) = 0;  // instance 2
    virtual bool SetDataPropertiesUpdated(uint32_t interfaceNumber, const std::string& text) = 0;  // instance 2
    virtual bool SetCode130(bool on) = 0;                          // instance 2
    virtual bool SetCode131Text(const char* text, uint32_t length) = 0;  // instance 2
    virtual bool SetKind(uint32_t kind) = 0;                       // instance 2 or 3
    virtual bool SetCode133Text(const std::string& text) = 0;      // instance 2
    virtual bool SetSortingWarning(uint16_t interfaceNumber, int64_t difference) = 0;  // instance 2
    virtual bool SetRawPayload(uint32_t interfaceWord, const std::vector<uint8_t>& bytes) = 0;  // instance 1

    uint8_t GetInstance() const { return instance_; }

   protected:
    static std::string SortingWarningText(int64_t difference);

    uint8_t instance_;
  };

  class Implementation_Generation1 final : public Implementation {
   public:
    Implementation_Generation1(ConnectionType type, uint8_t instance) : Implementation(type, instance) {}

    void Reset() override;
    bool Write(CLoggerMessage& msg) override;
    uint32_t MapInterface(uint32_t n) const override { return n + 128; }
    bool SetStart() override;
    bool SetStop() override;
    bool SetTriggerEvent(uint32_t kind, uint32_t n) override;
    bool SetDataPropertiesAvailable(bool available) override;
    bool SetDataPropertiesUpdated(uint32_t, const std::string&) override { return false; }
    bool SetCode130(bool on) override;
    bool SetCode131Text(const char* text, uint32_t length) override;
    bool SetKind(uint32_t kind) override;
    bool SetCode133Text(const std::string& text) override;
    bool SetSortingWarning(uint16_t interfaceNumber, int64_t difference) override;
    bool SetRawPayload(uint32_t, const std::vector<uint8_t>&) override { return false; }

   private:
    void SetWord(uint32_t interfaceNumber, uint8_t subCode, uint8_t type, uint8_t flags = 0);

    uint32_t word_ = 0;  // interface number, sub-code, 0, event type
    uint8_t flags_ = 0;
    std::string text_;
  };

  class Implementation_Generation2 final : public Implementation {
   public:
    Implementation_Generation2(ConnectionType type, uint8_t instance) : Implementation(type, instance) {}

    void Reset() override;
    bool Write(CLoggerMessage& msg) override;
    uint32_t MapInterface(uint32_t n) const override { return n < 17 ? n + 128 : n + 256; }
    bool SetStart() override;
    bool SetStop() override;
    bool SetTriggerEvent(uint32_t kind, uint32_t n) override;
    bool SetDataPropertiesAvailable(bool available) override;
    bool SetDataPropertiesUpdated(uint32_t interfaceNumber, const std::string& text) override;
    bool SetCode130(bool on) override;
    bool SetCode131Text(const char* text, uint32_t length) override;
    bool SetKind(uint32_t kind) override;
    bool SetCode133Text(const std::string& text) override;
    bool SetSortingWarning(uint16_t interfaceNumber, int64_t difference) override;
    bool SetRawPayload(uint32_t interfaceWord, const std::vector<uint8_t>& bytes) override;

   private:
    // A class-1 record on `interfaceWord` with the word at 4 derived from it.
    void Prepare(uint32_t interfaceWord, std::vector<uint8_t> data, uint8_t flags = 0);

    uint32_t class_ = 1;
    uint32_t word4_ = 0;
    uint32_t interfaceWord_ = 0;
    std::vector<uint8_t> data_;
    uint8_t flags_ = 0;
  };

  // Connection type 0: generation 1; 1, 3, 4: generation 2; any other is an
  // assertion and writes generation 1.
  explicit EventWriter(ConnectionType type);
  ~EventWriter() override;

  void Reset() override { impl_->Reset(); }
  bool Write(CLoggerMessage& msg) override { return impl_->Write(msg); }

  bool SetStart() { return impl_->SetStart(); }
  bool SetStop() { return impl_->SetStop(); }
  bool SetTriggerEvent(uint32_t kind, uint32_t n) { return impl_->SetTriggerEvent(kind, n); }
  bool SetDataPropertiesAvailable(bool available) { return impl_->SetDataPropertiesAvailable(available); }
  bool SetDataPropertiesUpdated(uint32_t interfaceNumber, const std::string& text) {
    return impl_->SetDataPropertiesUpdated(interfaceNumber, text);
  }
  bool SetCode130(bool on) { return impl_->SetCode130(on); }
  bool SetCode131Text(const char* text, uint32_t length) { return impl_->SetCode131Text(text, length); }
  bool SetKind(uint32_t kind) { return impl_->SetKind(kind); }
  bool SetCode133Text(const std::string& text) { return impl_->SetCode133Text(text); }
  bool SetSortingWarning(uint16_t interfaceNumber, int64_t difference) {
    return impl_->SetSortingWarning(interfaceNumber, difference);
  }
  bool SetRawPayload(uint32_t interfaceWord, const std::vector<uint8_t>& bytes) {
    return impl_->SetRawPayload(interfaceWord, bytes);
  }

  const Implementation& GetImplementation() const { return *impl_; }

 private:
  std::unique_ptr<Implementation> impl_;
};

}  // namespace qlv::Msg
