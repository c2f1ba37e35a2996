#include "unzip/InputOutput.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "platform/msg/Msg.h"
#include "unzip/OverlappedDecode.h"

namespace unzip {

void EmptyInput(InputState& input) {
  input.InputPos = 0;
  input.InputLast = -1;
  input.BitBuffer = 0;
  input.BitCount = 0;
}

void RefillInput(EngineState& engine) {
  InputState& in = engine.Input;
  // The + 2 lets one more refill serve a decoder's look-ahead of up to two bytes past the data;
  // written as a difference, which no size can make overflow.
  const std::int64_t compressedSize = engine.Member.CompressedSize;
  if (in.BytesRead > compressedSize && in.BytesRead - compressedSize > 2) {
    // The stale contents count as a full buffer; the decoder sees InputExhausted and stops.
    in.InputLast = kInputBufferSize - 1;
    in.InputExhausted = true;
    in.InputPos = 0;
    return;
  }
  if (engine.Output.Queue == nullptr) {
    PumpMessages(engine.Progress);
    // The percentage of the bytes read before this refill.
    ReportProgress(engine.Progress, in.BytesRead, compressedSize);
  } else if (StopAsked(*engine.Output.Queue)) {
    // The writing thread pumps and polls; asked to stop, the decoder finds its input at an end.
    engine.Progress.AbortRequested = true;
    in.InputLast = kInputBufferSize - 1;
    in.InputExhausted = true;
    in.InputPos = 0;
    return;
  }

  std::uint32_t got = 0;
  const plat::ErrorCode error =
      engine.Member.ArchiveFile.Read(in.InputBuffer, kInputBufferSize, got);
  if (error != plat::kOk || got == 0) {
    got = kInputBufferSize;
    in.InputExhausted = true;
  }
  in.BytesRead += got;
  in.InputLast = static_cast<std::int32_t>(got) - 1;
  in.InputPos = 0;
}

std::uint8_t NextByte(EngineState& engine) {
  InputState& in = engine.Input;
  if (in.InputPos > in.InputLast) RefillInput(engine);
  return in.InputBuffer[in.InputPos++];
}

void RequireBits(EngineState& engine, std::uint8_t n) {
  assert(n <= 25 && "a wider request would shift held bits out of the accumulator");
  InputState& in = engine.Input;
  while (in.BitCount < n) {
    if (in.InputPos > in.InputLast) RefillInput(engine);
    in.BitBuffer |= static_cast<std::uint32_t>(in.InputBuffer[in.InputPos++]) << in.BitCount;
    in.BitCount = static_cast<std::uint8_t>(in.BitCount + 8);
  }
}

bool WriteOutput(EngineState& engine, const std::uint8_t* data, std::uint32_t n) {
  assert(n <= static_cast<std::uint32_t>(kLargestWindowSize));
  OutputState& out = engine.Output;
  // Every decoder's output passes here, so this one test bounds them all: a member that would
  // write more than its size is damaged, whatever its decoder would go on to make.
  if (n > out.OutputLimit - out.BytesWritten) {
    out.LimitPassed = true;
    return false;
  }
  if (out.Queue != nullptr) {
    // On a decoding thread of its own: the writing thread writes and reports the bytes.
    engine.Member.RunningCrc = AdvanceCrc(engine.Member.RunningCrc, data, n);
    if (!QueueDecoded(*out.Queue, data, n, engine.Input.BytesRead)) return false;
    out.BytesWritten += n;
    return true;
  }
  std::uint32_t put = 0;
  bool ok = true;
  if (n > 0) {
    const plat::ErrorCode error = engine.Member.OutputFile.Write(data, n, put);
    ok = error == plat::kOk && put == n;
    out.BytesWritten += put;
    // Also after a failed write.
    engine.Member.RunningCrc = AdvanceCrc(engine.Member.RunningCrc, data, n);
  }
  ReportChannel& report = engine.Report;
  const TReportCallback callback =
      report.CallReport != nullptr ? report.CallReport : report.ReportCallback;
  if (ok && callback != nullptr) {
    report.ReportRecord.Status = rpBytesWritten;
    callback(static_cast<std::int32_t>(put), &report.ReportRecord);
  }
  return ok;
}

bool WriteWindow(EngineState& engine, std::int32_t n) {
  assert(n >= 0 && n <= kLargestWindowSize);
  return WriteOutput(engine, engine.Output.OutputWindow, static_cast<std::uint32_t>(n));
}

void PumpMessages(ProgressState& progress) {
  progress.LastPumpTick = msg::TickCount();
  msg::PumpMessages(progress.NotifyWindow);
}

std::int64_t ProgressPercent(std::int64_t bytesRead, std::int64_t compressedSize) {
  // Past 2^56 bytes a hundredfold count would overflow: a hundredth of the size divides then.
  constexpr std::int64_t kExact = std::int64_t{1} << 56;
  const std::int64_t percent = bytesRead < kExact && compressedSize < kExact
                                   ? bytesRead * 100 / compressedSize
                                   : bytesRead / (compressedSize / 100);
  return percent < 0 || percent > 100 ? 100 : percent;
}

void ReportProgress(ProgressState& progress, std::int64_t bytesRead, std::int64_t compressedSize) {
  if (compressedSize == 0) return;
  const std::int64_t percent = ProgressPercent(bytesRead, compressedSize);
  if (percent == progress.LastPercent) return;
  progress.LastPercent = static_cast<std::int32_t>(percent);
  if (progress.NotifyWindow != 0) {
    std::int16_t value = static_cast<std::int16_t>(percent);
    msg::SendCommand(progress.NotifyWindow, progress.NotifyCommand, &value);
    progress.AbortRequested = value == -1;  // the receiver's way of asking for an abort
  } else if (progress.NotifyCommand != 0) {
    progress.AbortRequested = msg::KeyDown(progress.NotifyCommand);
  }
}

}  // namespace unzip
