#pragma once

#include <quenra/String.h>

#include <functional>
#include <string>

namespace Quenra {

/// The core's log: every write becomes exactly one line handed to the sink. Line breaks inside the
/// text are turned into spaces so that one call can never produce two lines.
class Log {
public:
    /// Receives one line, without its terminating newline. Calls are serialised: a sink runs on one
    /// thread at a time. A sink that logs from inside itself has those lines sent to stderr, and a
    /// line whose sink throws goes to stderr as well: writing to the log never throws.
    using Sink = std::function<void(const std::string& line)>;

    /// Installs a sink and returns the one it replaces. An empty sink restores the default, which
    /// writes each line to stderr. Throws std::logic_error when called from inside a sink.
    static Sink setSink(Sink sink);
    static void write(const String& text);
};

} // namespace Quenra

/// One log line per call; accepts anything a Quenra::String can be built from.
#define DEBUG_PRINT(text) ::Quenra::Log::write(::Quenra::String(text))
