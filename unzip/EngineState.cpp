// The one instance of the engine's working state, and the start of a member.
#include "unzip/EngineState.h"

#include "unzip/InputOutput.h"

namespace unzip {

EngineState Engine;

void BeginMember(EngineState& engine, std::intptr_t notifyWindow, std::int32_t notifyCommand) {
  engine.Input.BytesRead = 0;
  engine.Input.InputExhausted = false;
  engine.Output.BytesWritten = 0;
  engine.Output.LimitPassed = false;
  ProgressState& progress = engine.Progress;
  progress.AbortRequested = false;
  progress.NotifyWindow = notifyWindow;
  progress.NotifyCommand = notifyCommand;
  PumpMessages(progress);
  progress.LastPercent = 0;
  ResetCrc(engine.Member.RunningCrc);
}

}  // namespace unzip
