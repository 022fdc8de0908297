#include <quenra/Log.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace Quenra {

namespace {

void writeToStderr(const std::string& line) {
    std::string out = line;
    out += '\n';
    // One fwrite per line, so concurrent writers outside the log mutex still do not split lines.
    std::fwrite(out.data(), 1, out.size(), stderr);
}

std::mutex gMutex;
Log::Sink gSink; // empty: stderr
thread_local bool tInsideSink = false;

} // namespace

Log::Sink Log::setSink(Sink sink) {
    if (tInsideSink) throw std::logic_error("Log::setSink: called from inside a log sink");
    std::lock_guard lock(gMutex);
    std::swap(gSink, sink);
    return sink;
}

void Log::write(const String& text) {
    std::string line = text.str();
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';

    if (tInsideSink) {
        // The sink logged from inside itself: taking the mutex again would deadlock.
        writeToStderr(line);
        return;
    }
    std::lock_guard lock(gMutex);
    if (!gSink) {
        writeToStderr(line);
        return;
    }
    tInsideSink = true;
    try {
        gSink(line);
    } catch (...) {
        // Logging must never throw into the caller (render threads among them).
        writeToStderr("log sink failed; line was: " + line);
    }
    tInsideSink = false;
}

} // namespace Quenra
