// A large member decoded on a second thread while this one writes; see OverlappedDecode.h.
#include "unzip/OverlappedDecode.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "unzip/InputOutput.h"
#include "unzip/ZipFormat.h"

namespace unzip {

namespace {

constexpr std::int64_t kOverlappedFrom = std::int64_t{1} << 20;

// The queue holds kSlots slots of decoded pieces. The decoder fills one slot while the writer
// empties others, and hands a slot over only when it is full, so that the threads meet (and
// wake each other) once per slot rather than once per window.
constexpr std::uint32_t kSlotBytes = 256 * 1024;
constexpr int kSlots = 8;
constexpr int kPiecesPerSlot = 16;
// The writer sleeps until this many slots are handed over (or the decoder finished), so that it
// wakes once for several slots.
constexpr int kWakeAt = 4;
static_assert(kSlotBytes >= kLargestWindowSize, "a slot holds any piece a decoder writes");

struct Slot {
  std::unique_ptr<std::uint8_t[]> bytes{new std::uint8_t[kSlotBytes]};
  std::uint32_t size = 0;
  std::array<std::uint32_t, kPiecesPerSlot> pieces{};
  int pieceCount = 0;
  std::int64_t bytesRead = 0;  // the compressed bytes read when its last piece came
};

}  // namespace

class DecodedQueue {
 public:
  // Empty, for the next member.
  void Reset() {
    for (Slot& slot : slots_) {
      slot.size = 0;
      slot.pieceCount = 0;
    }
    first_ = 0;
    queued_ = 0;
    handedOver_ = 0;
    filling_ = nullptr;
    stop_ = false;
    finished_ = false;
    result_ = zrOk;
  }

  // Decoding thread: appends a piece to the slot being filled, handing that slot over first
  // when the piece does not fit.
  bool Put(const std::uint8_t* data, std::uint32_t n, std::int64_t bytesRead) {
    if (filling_ != nullptr &&
        (filling_->size + n > kSlotBytes || filling_->pieceCount == kPiecesPerSlot)) {
      HandOver();
    }
    if (filling_ == nullptr) {
      std::unique_lock lock(mutex_);
      freed_.wait(lock, [this] { return stop_ || queued_ < kSlots; });
      if (stop_) return false;
      filling_ = &slots_[(first_ + queued_) % kSlots];
      ++queued_;
    } else if (StopAsked()) {
      return false;
    }
    std::memcpy(filling_->bytes.get() + filling_->size, data, n);
    filling_->size += n;
    filling_->pieces[static_cast<std::size_t>(filling_->pieceCount++)] = n;
    filling_->bytesRead = bytesRead;
    return true;
  }

  // Decoding thread: the decoder returned result; what it queued is handed over.
  void Finish(std::int32_t result) {
    if (filling_ != nullptr) HandOver();
    const std::lock_guard lock(mutex_);
    result_ = result;
    finished_ = true;
    filled_.notify_one();
  }

  bool StopAsked() const {
    const std::lock_guard lock(mutex_);
    return stop_;
  }

  // Writing thread: asks the decoder to stop at its next piece or refill.
  void Stop() {
    const std::lock_guard lock(mutex_);
    stop_ = true;
    freed_.notify_one();
  }

  // Writing thread: the oldest slot handed over, or null once the decoder finished and every
  // slot was taken.
  Slot* Next() {
    std::unique_lock lock(mutex_);
    if (handedOver_ == 0) {
      writerWaits_ = true;
      filled_.wait(lock, [this] { return handedOver_ >= kWakeAt || finished_; });
      writerWaits_ = false;
    }
    return handedOver_ > 0 ? &slots_[first_] : nullptr;
  }

  // Writing thread: the slot Next gave is written and free again.
  void Release() {
    const std::lock_guard lock(mutex_);
    Slot& slot = slots_[first_];
    slot.size = 0;
    slot.pieceCount = 0;
    first_ = (first_ + 1) % kSlots;
    --queued_;
    --handedOver_;
    freed_.notify_one();
  }

  // Once the decoding thread has ended.
  std::int32_t Result() const { return result_; }

 private:
  void HandOver() {
    const std::lock_guard lock(mutex_);
    ++handedOver_;
    filling_ = nullptr;
    if (writerWaits_ && handedOver_ >= kWakeAt) filled_.notify_one();
  }

  mutable std::mutex mutex_;
  std::condition_variable filled_;  // a slot was handed over, or the decoder finished
  std::condition_variable freed_;   // a slot is free, or the decoder is asked to stop
  std::array<Slot, kSlots> slots_;
  int first_ = 0;            // the oldest slot handed over or being filled
  int queued_ = 0;           // slots taken by the decoder, the one being filled included
  int handedOver_ = 0;       // of those, the ones handed over to the writer
  Slot* filling_ = nullptr;  // decoding thread only
  bool stop_ = false;
  bool finished_ = false;
  bool writerWaits_ = false;
  std::int32_t result_ = zrOk;
};

bool QueueDecoded(DecodedQueue& queue, const std::uint8_t* data, std::uint32_t n,
                  std::int64_t bytesRead) {
  return queue.Put(data, n, bytesRead);
}

bool StopAsked(const DecodedQueue& queue) {
  return queue.StopAsked();
}

namespace {

// The queue's slots, kept from member to member.
DecodedQueue& KeptQueue() {
  static DecodedQueue* const queue = new DecodedQueue;
  return *queue;
}

// The decoding thread's engine state, kept from member to member with its window; one member is
// decoded at a time (the engine is busy meanwhile).
EngineState& DecodingEngine() {
  static EngineState* const engine = [] {
    auto* made = new EngineState;
    made->Output.KeptWindow = std::make_unique<std::uint8_t[]>(kLargestWindowSize);
    return made;
  }();
  return *engine;
}

// The member as BeginMember prepared it, lent to the decoding engine with the archive for the
// time the decoder runs; on every way out the archive and what the decoder left come back.
class MemberLoan {
 public:
  MemberLoan(EngineState& engine, EngineState& decoding, DecodedQueue& queue)
      : engine_(engine), decoding_(decoding) {
    MemberState& member = decoding_.Member;
    member.ArchiveFile = std::move(engine_.Member.ArchiveFile);
    member.CompressedSize = engine_.Member.CompressedSize;
    member.UncompressedSize = engine_.Member.UncompressedSize;
    member.MemberFlags = engine_.Member.MemberFlags;
    member.RunningCrc = engine_.Member.RunningCrc;
    decoding_.Input = engine_.Input;
    OutputState& output = decoding_.Output;
    // A member's window starts as zeros (see WindowStorage).
    std::memset(output.KeptWindow.get(), 0, kLargestWindowSize);
    output.OutputWindow = output.KeptWindow.get();
    output.WindowPos = 0;
    output.OutputLimit = engine_.Output.OutputLimit;
    output.BytesWritten = 0;
    output.LimitPassed = false;
    output.Queue = &queue;
    decoding_.Progress = ProgressState{};
  }
  ~MemberLoan() {
    MemberState& member = decoding_.Member;
    engine_.Member.ArchiveFile = std::move(member.ArchiveFile);
    engine_.Member.RunningCrc = member.RunningCrc;
    engine_.Input = decoding_.Input;
    engine_.Output.BytesWritten = decoding_.Output.BytesWritten;
    engine_.Output.LimitPassed = decoding_.Output.LimitPassed;
    decoding_.Output.Queue = nullptr;
    decoding_.Output.OutputWindow = nullptr;
  }
  MemberLoan(const MemberLoan&) = delete;
  MemberLoan& operator=(const MemberLoan&) = delete;

 private:
  EngineState& engine_;
  EngineState& decoding_;
};

// The decoding thread, stopped and joined on every way out.
class DecodingThread {
 public:
  DecodingThread(DecodedQueue& queue, EngineState& decoding, MemberDecoder decoder)
      : queue_(queue), thread_([&queue, &decoding, decoder] { queue.Finish(decoder(decoding)); }) {}
  ~DecodingThread() {
    queue_.Stop();
    thread_.join();
  }
  DecodingThread(const DecodingThread&) = delete;
  DecodingThread& operator=(const DecodingThread&) = delete;

 private:
  DecodedQueue& queue_;
  std::thread thread_;
};

// Writes a piece and reports it as WriteOutput does; false when the write failed.
bool WritePiece(EngineState& engine, const std::uint8_t* data, std::uint32_t n) {
  std::uint32_t put = 0;
  if (n > 0) {
    const plat::ErrorCode error = engine.Member.OutputFile.Write(data, n, put);
    if (error != plat::kOk || put != n) return false;
  }
  ReportChannel& report = engine.Report;
  const TReportCallback callback =
      report.CallReport != nullptr ? report.CallReport : report.ReportCallback;
  if (callback != nullptr) {
    report.ReportRecord.Status = rpBytesWritten;
    callback(static_cast<std::int32_t>(put), &report.ReportRecord);
  }
  return true;
}

}  // namespace

bool DecodesOverlapped(std::uint16_t method, std::int64_t size) {
  return (method == zipformat::kMethodDeflated || method == zipformat::kMethodDeflate64) &&
         size >= kOverlappedFrom;
}

std::int32_t DecodeOverlapped(EngineState& engine, MemberDecoder decoder) {
  EngineState& decoding = DecodingEngine();
  DecodedQueue& queue = KeptQueue();
  queue.Reset();
  std::int32_t stopped = zrOk;  // why this thread stopped the decoder, if it did
  {
    const MemberLoan loan(engine, decoding, queue);
    const DecodingThread thread(queue, decoding, decoder);
    ProgressState& progress = engine.Progress;
    while (Slot* const slot = queue.Next()) {
      const std::uint8_t* data = slot->bytes.get();
      for (int i = 0; i < slot->pieceCount && stopped == zrOk; ++i) {
        const std::uint32_t n = slot->pieces[static_cast<std::size_t>(i)];
        if (!WritePiece(engine, data, n)) stopped = zrWriteError;
        data += n;
      }
      if (stopped == zrOk) {
        PumpMessages(progress);
        ReportProgress(progress, slot->bytesRead, engine.Member.CompressedSize);
        if (progress.AbortRequested) stopped = zrAborted;
      }
      queue.Release();
      if (stopped != zrOk) break;
    }
    // The thread is stopped, if still running, and joined here; the loan ends after it.
  }
  if (stopped == zrOk) return queue.Result();
  // The decoder went on alone after the bytes that stopped this thread: what it found there
  // does not count.
  engine.Output.LimitPassed = false;
  return stopped;
}

}  // namespace unzip
