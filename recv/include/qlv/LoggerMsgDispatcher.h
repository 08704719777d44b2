// LoggerMsgDispatcher: the receive filter that sorts every message into its
// message kind (see LoggerMessageVisitor2_Interface.h), builds the reader of
// that kind on its own stack and calls the visitor slot of the kind.
//
// Some readers need settings that the recording keeps per interface (the
// FlexRay channel, analog scaling, Ethernet VLAN configuration, CCP and XCP
// signal and polling definitions). The dispatcher keeps them converted in a
// cache (Implementation) that is reloaded at Init and when the receiver's
// generated events announce new (event code 9) or updated (code 20) data
// properties, never per message.
//
// A base class: the BLF writer filter derives from it, installs its visitor
// with SetVisitor before the filter is added to a receiver and calls Init,
// Start and Stop from its own. The receiver calls rx per message.
//
// Threads: Init, Start and Stop run on the thread that starts or stops the
// receiver, rx on the read thread; the receiver never overlaps them. The
// message counter may be read from any thread.
//
// Failures: an exception from a reader or a slot is traced with the message
// (count, id, time stamp, length, the first 80 payload bytes, call stack) and
// thrown on; the message is not counted. A message of an interface kind
// without a rule is reported once per log and handed to VisitOther.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "qlv/ILoggerDataRecvFilter.h"
#include "qlv/LoggerMessageVisitor2_Interface.h"

namespace qlv {

class LoggerMsgDispatcher : public virtual ILoggerDataRecvFilter {
 public:
  // The per-interface cache (private to the dispatcher's sources).
  class Implementation;

  using Visitor = LoggerMessageVisitor2_Interface;

  // No visitor, no cache, every kind enabled.
  LoggerMsgDispatcher();
  ~LoggerMsgDispatcher() override;

  // Installs the visitor and creates the (empty) cache. Called once, before
  // the filter is added to a receiver.
  void SetVisitor(const std::shared_ptr<Visitor>& visitor);
  const std::shared_ptr<Visitor>& GetVisitor() const { return visitor_; }

  // Hands the receiver's data properties to the visitor, reloads the whole
  // cache and enables every kind again. ctrl is not used; the error flag is
  // left as it is. REQUIRES: attached to a receiver.
  ErrorCode Init(ILoggerCtrl* ctrl) override;
  // Zeroes the message counter at every level; level 10 begins a log.
  ErrorCode Start(const int& level) override;
  // Classifies and visits one message (see the source for the rules).
  ErrorCode rx(const CLoggerMessage& msg) override;
  // Level 10 ends a log.
  ErrorCode Stop(const int& level) override;
  // "Name": "MsgDispatcher (class <visitor's qualified class name>)" or
  // "MsgDispatcher (Base)" without a visitor; "RxCounter": the message
  // counter in decimal. -1 and value untouched for every other name.
  ErrorCode GetProperty(const std::string& name, std::string& value) override;

  // Whether `mask` shares a bit with the enabled kinds.
  bool IsKindEnabled(uint64_t mask) const { return (enabledKinds_ & mask) != 0; }
  // Switches the kinds of `mask` off when `result` is NotInterested.
  void DisableKind(uint64_t mask, VisitResult result) {
    if (result == VisitResult::NotInterested) enabledKinds_ &= ~mask;
  }
  uint64_t GetEnabledKinds() const { return enabledKinds_; }
  // Messages given to rx since the last Start, dropped ones included.
  uint64_t GetRxCounter() const { return rxCounter_.load(std::memory_order_relaxed); }
  // Null until SetVisitor.
  Implementation* GetImplementation() const { return impl_.get(); }

  // Calls `slot` of the visitor with `reader`: NoVisitor without a visitor;
  // NotInterested switches the kinds of `mask` off and is answered as
  // NotHandled; every other answer is passed on.
  template <class Reader>
  VisitResult CallVisit(VisitResult (Visitor::*slot)(Reader&), Reader& reader, uint64_t mask) {
    Visitor* v = visitor_.get();
    if (v == nullptr) return VisitResult::NoVisitor;
    const VisitResult r = (v->*slot)(reader);
    if (r == VisitResult::NotInterested) {
      enabledKinds_ &= ~mask;
      return VisitResult::NotHandled;
    }
    return r;
  }

 private:
  struct Dispatch;  // the classification rules (source only)

  // The receiver's data properties into the visitor (null when unattached).
  void PassDataProperties();

  std::shared_ptr<Visitor> visitor_;
  std::atomic<uint64_t> rxCounter_{0};
  uint64_t enabledKinds_ = ~uint64_t{0};
  std::unique_ptr<Implementation> impl_;  // destroyed before the visitor
  bool unknownKindReported_ = false;      // once per log
};

}  // namespace qlv
