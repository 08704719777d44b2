#include "qlv/cmd/FileCmds.h"

#include "Results.h"
#include "qlv/ILoggerCtrlFile.h"

namespace qlv::logger::cmd {

// Init gives the stored result and the last start result fresh error
// objects rather than setting the ones they hold: those may be shared with a
// failure handed out by an earlier run, which must stay a failure.
ErrorResult FileBase_Impl::Init(IInterpreter* interpreter) {
  StoredResult() = OkResult();
  ctrl_ = dynamic_cast<ILoggerCtrlFile*>(interpreter);
  if (ctrl_ == nullptr) {
    return MakeResult(kGroupSystemDesign, kCodeAssertion, "Invalid Object: Interpreter is no CtrFile-Obj",
                      kSeverityError);
  }
  return OkResult();
}

ErrorResult FileRead_Impl::Init(IInterpreter* interpreter) {
  LastStartResult = OkResult();
  return FileBase_Impl::Init(interpreter);
}

bool FileRead_Impl::BuildCmd(std::string& /*cmdText*/, unsigned /*index*/) {
  if (ctrl_ == nullptr) return false;
  ErrorResult r = Count == kReadAll ? ctrl_->StartRead(0) : ctrl_->ReadCount(static_cast<uint64_t>(Count));
  if (!r.IsOk()) {
    LastStartResult = r;
    (void)StoreResult(r);  // the stored result is what the run returns
  }
  return false;
}

bool FileState_Impl::BuildCmd(std::string& /*cmdText*/, unsigned /*index*/) {
  if (ctrl_ == nullptr) return false;
  // The order matters: busy is read before GetReadState may stop the reader,
  // end of data last. The codes the queries write are always -1.
  ErrorCode code;
  ctrl_->IsBusy(code, Busy);
  ctrl_->GetReadState(code, State);
  ctrl_->IsIdle(code, Idle);
  ctrl_->IsEndOfData(code, EndOfData);
  return false;
}

}  // namespace qlv::logger::cmd
