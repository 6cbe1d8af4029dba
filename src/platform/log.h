#pragma once

#include <atomic>
#include <string>

// What the client did, for the desktop session's journal. Never pass a
// secret: no password in any form, no scrambled field, no session id, no
// reply body.
enum class LogCategory { Shell, Portal, Settings, Guards };
// From the most to the least urgent, as the journal orders them.
enum class LogLevel { Error, Warning, Notice, Info };

// Where log lines go. Write may be called from any thread at once.
class ILogSink {
 public:
  virtual ~ILogSink() = default;
  virtual void Write(LogCategory category, LogLevel level, const std::string& strText) = 0;
};

// The sink in use; none (lines are dropped) until a front end installs one.
inline std::atomic<ILogSink*>& LogSinkSlot() {
  static std::atomic<ILogSink*> s_pSink{nullptr};
  return s_pSink;
}

// pSink must outlive every thread that logs; nullptr drops lines again.
inline void SetLogSink(ILogSink* pSink) { LogSinkSlot() = pSink; }

inline void Log(LogCategory category, const std::string& strText, LogLevel level = LogLevel::Info) {
  if (ILogSink* pSink = LogSinkSlot().load()) pSink->Write(category, level, strText);
}
