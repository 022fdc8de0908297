/*
 * Tests the String builder and the Log sink. String results are compared with a default-formatted
 * std::ostringstream or with fixed text, covering numbers, bools, chars, UTF-8, ASCII-only case
 * folding, replacement, ordering and hashing. The Log tests install a temporary sink through
 * Log::setSink, which returns the sink it replaces so each test can put it back, and an empty sink
 * is expected to write to stderr. They check one line per DEBUG_PRINT, flattening of newlines,
 * logging from inside a sink, serialised calls from several threads, and that a sink's exception
 * is not passed to the caller.
 */
#include <quenra/Log.h>
#include <quenra/String.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

using Quenra::Log;
using Quenra::String;

namespace {

// Reference rendering: what a default-formatted stream prints for v, so the String tests follow
// the stream's six-digit precision and notation instead of hand-written literals.
template <class T>
std::string streamed(T v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// Captures log lines for one test and restores the previous sink afterwards.
class LogCapture {
public:
    LogCapture() {
        // The lambda captures this, so the capture must outlive its installation; the destructor
        // reinstalls the saved sink, which also happens when a failed assertion ends the test
        // early.
        mPrevious = Log::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCapture() { Log::setSink(std::move(mPrevious)); }
    std::vector<std::string> lines;

private:
    Log::Sink mPrevious;
};

} // namespace

TEST(String, FloatsJoinLikeADefaultStream) {
    // 123456 and 1234567 straddle the default six significant digits (the second prints as
    // 1.23457e+06), 1e-5 and 1e21 switch to exponent notation, and 1.0 / 3.0 checks rounding.
    for (double v : {0.0, 0.5, 1.0 / 3.0, 100.0, 1234567.0, 1e-5, -2.25, 123456.0, 1e21}) {
        SCOPED_TRACE(v);
        EXPECT_EQ((String("v=") + v).str(), "v=" + streamed(v));
        // The float overload must match streaming the float itself, whose digits differ from the
        // double's for values like 1/3.
        EXPECT_EQ((String("v=") + float(v)).str(), "v=" + streamed(float(v)));
    }
}

TEST(String, IntegersBoolsAndCharsJoin) {
    // Each case is joined while the array is built; unsigned char 200 must print as a number while
    // char 'x' prints as a letter, and the last two cases put the number on the left of +.
    struct Case {
        String joined;
        const char* expected;
    } cases[] = {
        {String("n=") + 42, "n=42"},
        {String("n=") + -7, "n=-7"},
        {String("n=") + std::numeric_limits<std::uint64_t>::max(), "n=18446744073709551615"},
        {String("n=") + std::numeric_limits<std::int64_t>::min(), "n=-9223372036854775808"},
        {String("n=") + static_cast<unsigned char>(200), "n=200"},
        {String("b=") + true + "," + false, "b=true,false"},
        {String("c=") + 'x', "c=x"},
        {3 + String(" items"), "3 items"},
        {2.5 + String("x"), "2.5x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.joined.str(), c.expected);
}

TEST(String, JoinsTextInOrder) {
    const int ms = 15;
    const String line = String("PROXY: loading from HDD. Elapsed: ") + ms + "ms.";
    EXPECT_EQ(line.buildAscii(), "PROXY: loading from HDD. Elapsed: 15ms.");
    EXPECT_EQ(("[" + String("a") + String("b") + "]").str(), "[ab]");
    String s;
    EXPECT_TRUE(s.empty());
    s += "abc";
    s += String("d");
    s += 1;
    // "abc" (3 bytes) + "d" (1) + the integer 1 appended as the text "1" (1) gives 5 bytes.
    EXPECT_EQ(s.size(), 5u);
    EXPECT_EQ(s, "abcd1");
    // A null C string is expected to give an empty String.
    EXPECT_TRUE(String(static_cast<const char*>(nullptr)).empty());
}

TEST(String, KeepsUtf8BytesAndCompares) {
    const String utf8("Žluťoučký KŮŇ");
    // buildAscii is expected to return the UTF-8 bytes unchanged.
    EXPECT_EQ(utf8.buildAscii(), "Žluťoučký KŮŇ");
    EXPECT_EQ(utf8.toLower(), "Žluťoučký kŮŇ"); // only ASCII letters fold
    EXPECT_EQ(String("C:/dir/file.IES").replaceAll("/", "\\"), "C:\\dir\\file.IES");
    // Inserted text is not searched again, so "aaa" becomes six a's instead of growing without
    // end.
    EXPECT_EQ(String("aaa").replaceAll("a", "aa"), "aaaaaa");
    EXPECT_TRUE(String("mesh.QGEO").toLower().endsWith(".qgeo"));

    EXPECT_LT(String("abc"), String("abd"));
    // Ordering is by bytes from the left, so the shorter "b" sorts after "abc".
    EXPECT_GT(String("b"), String("abc"));
    EXPECT_EQ("x", String("x"));
    EXPECT_NE(String("x"), "y");

    // Needs std::hash and equality for String; the keys are built from the literals by implicit
    // conversion.
    std::unordered_map<String, int> map{{"one", 1}, {"two", 2}};
    EXPECT_EQ(map.at(String("two")), 2);
}

TEST(Log, DebugPrintWritesOneLinePerCall) {
    LogCapture capture;
    DEBUG_PRINT("first");
    DEBUG_PRINT(String("second ") + 2);
    // Per the expected text, "\n" becomes one space and "\r\n" two, keeping each call on one line.
    DEBUG_PRINT("broken\nacross\r\nlines");
    DEBUG_PRINT("");
    ASSERT_EQ(capture.lines.size(), 4u);
    EXPECT_EQ(capture.lines[0], "first");
    EXPECT_EQ(capture.lines[1], "second 2");
    EXPECT_EQ(capture.lines[2], "broken across  lines");
    EXPECT_EQ(capture.lines[3], "");
}

TEST(Log, DefaultSinkIsStderr) {
    // Restoring the previous sink before the expectations keeps later tests off stderr even if a
    // check fails.
    const Log::Sink previous = Log::setSink({});
    testing::internal::CaptureStderr();
    DEBUG_PRINT("to stderr");
    DEBUG_PRINT("twice");
    const std::string err = testing::internal::GetCapturedStderr();
    Log::setSink(previous);
    EXPECT_EQ(err, "to stderr\ntwice\n");
}

TEST(Log, SinkThatLogsDoesNotDeadlock) {
    std::vector<std::string> lines;
    const Log::Sink previous = Log::setSink([&](const std::string& line) {
        lines.push_back(line);
        // Logging from inside the sink must not block on the log's own serialisation; the expected
        // output shows the nested line going to stderr, not back into this sink.
        DEBUG_PRINT("nested " + String(line));
    });
    testing::internal::CaptureStderr();
    DEBUG_PRINT("outer");
    const std::string err = testing::internal::GetCapturedStderr();
    Log::setSink(previous);
    EXPECT_EQ(lines, std::vector<std::string>{"outer"});
    EXPECT_EQ(err, "nested outer\n");
}

TEST(LogThreads, ConcurrentWritersNeverInterleave) {
    // The sink has no lock of its own: the log must serialise calls to it.
    std::vector<std::string> lines;
    const Log::Sink previous = Log::setSink([&](const std::string& line) { lines.push_back(line); });
    constexpr int threads = 4, perThread = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < perThread; ++i)
                DEBUG_PRINT(String("thread ") + t + " line " + i);
        });
    for (auto& w : workers)
        w.join();
    Log::setSink(previous);

    // 4 threads × 300 calls = 1200 lines, so none may be lost.
    ASSERT_EQ(lines.size(), std::size_t(threads * perThread));
    // Per-thread counter: lines of different threads may mix freely, but each thread's own lines
    // must keep their order.
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines) {
        int t = -1, i = -1;
        // A line torn by two concurrent writers would fail to parse both numbers here.
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, threads);
        EXPECT_EQ(i, next[t]++) << "lines of one thread arrive in order";
    }
}

TEST(Log, ThrowingSinkDoesNotReachTheCaller) {
    const Log::Sink previous =
        Log::setSink([](const std::string&) { throw std::runtime_error("sink down"); });
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(DEBUG_PRINT("kept"));
    const std::string err = testing::internal::GetCapturedStderr();
    Log::setSink(previous);
    // Only requires the message to appear on stderr once the sink has thrown.
    EXPECT_NE(err.find("kept"), std::string::npos) << err;
}
