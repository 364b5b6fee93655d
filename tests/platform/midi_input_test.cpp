// The live MIDI input port against a real JACK server (the dummy driver: no sound card needed) and a
// real sender (Debian's python3-rtmidi). Skipped where either is missing.
#include "platform/midi_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Collects what the port delivers. take is static so that it can be passed as a plain function,
// with the object as its context; the mutex lets the test poll count() while messages may still be
// coming in.
struct Received {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> messages;
    static void take(void* ctx, const uint8_t* bytes, int len) {
        auto* r = static_cast<Received*>(ctx);
        std::lock_guard<std::mutex> lock(r->mutex);
        r->messages.emplace_back(bytes, bytes + len);
    }
    size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
};

bool have(const char* command) {
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

// A JACK server of its own for the test, named after the process so parallel runs do not meet.
class JackServer {
   public:
    // The variables are set before anything connects, because the port in this process and the
    // programs started from it find the server through them. The second one keeps a JACK client
    // from starting a server of its own.
    JackServer() : name_("kobla_test_" + std::to_string(getpid())) {
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        std::system(("jackd -n " + name_ +
                     " --no-realtime -d dummy -r 44100 -p 256 >/dev/null 2>&1 & echo $! > " + pid_file())
                        .c_str());
        // Waits up to ten seconds for the server to answer; the outcome is kept for up().
        up_ = std::system("jack_wait -w -t 10 >/dev/null 2>&1") == 0;
    }
    // Without a readable process number nothing is killed, but the file and the variable are still
    // removed.
    ~JackServer() {
        std::ifstream f(pid_file());
        long pid = 0;
        if (f >> pid && pid > 0) std::system(("kill " + std::to_string(pid) + "; sleep 0.3").c_str());
        std::filesystem::remove(pid_file());
        unsetenv("JACK_DEFAULT_SERVER");
    }
    bool up() const { return up_; }

   private:
    std::string pid_file() const { return testing::TempDir() + name_ + ".pid"; }
    std::string name_;
    bool up_ = false;
};

// Sends the messages of its arguments (each a comma-separated list of numbers) to kobla:midi_in.
const char* const SENDER = R"(
import sys, time, rtmidi
out = rtmidi.MidiOut(rtmidi.API_UNIX_JACK, name="sender")
ports = [i for i, p in enumerate(out.get_ports()) if "kobla:midi_in" in p]
if not ports:
    sys.exit(3)
out.open_port(ports[0])
time.sleep(0.3)
for arg in sys.argv[1:]:
    out.send_message([int(x) for x in arg.split(",")])
    time.sleep(0.02)
time.sleep(0.3)
)";

using Messages = std::vector<std::vector<uint8_t>>;

// What the port received of the messages a real sender sent.
Messages sent_through_jack(const Messages& messages) {
    Received got;
    std::unique_ptr<MidiInputPort> port = midi_input_open("", Received::take, &got);
    EXPECT_NE(port, nullptr);
    if (!port) return {};
    EXPECT_EQ(port->description().rfind("jack", 0), 0u) << port->description();
    const std::string script = testing::TempDir() + "kobla_sender_" + std::to_string(getpid()) + ".py";
    std::ofstream(script) << SENDER;
    std::string args;
    for (const auto& m : messages) {
        args += " ";
        for (size_t i = 0; i < m.size(); i++) args += (i ? "," : "") + std::to_string(m[i]);
    }
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script + args).c_str()), 0);
    std::filesystem::remove(script);
    for (int i = 0; i < 50 && got.count() < messages.size(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard<std::mutex> lock(got.mutex);
    return got.messages;
}

bool sender_missing(std::string* why) {
    if (!have("jackd") || !have("jack_wait")) return *why = "jackd2 is not installed", true;
    if (std::system("/usr/bin/python3 -c 'import rtmidi' >/dev/null 2>&1") != 0)
        return *why = "python3-rtmidi is not installed", true;
    return false;
}

// Through a real sender on a private server: messages arrive in order; a system-exclusive message
// without its F7 (a lone F0) swallows nothing after it: the next status ends it, and a whole one still
// arrives whole. One test, one server: clients of two private servers started at the same moment did
// not always find theirs.
TEST(MidiInput, RealSenderMessagesInOrderAndUnterminatedSysex) {
    std::string why;
    if (sender_missing(&why)) GTEST_SKIP() << why;
    JackServer server;
    ASSERT_TRUE(server.up()) << "the JACK dummy server did not start";
    const Messages expected = {{0x90, 60, 100}, {62, 90},      {0xB0, 7, 99},
                               {0xC0, 5},       {0xE0, 0, 64}, {0x80, 60, 0}};
    EXPECT_EQ(sent_through_jack(expected), expected);

    const Messages after = {
        {0x90, 60, 100}, {0xB0, 123, 0}, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0x80, 60, 0}};
    Messages sent = {{0xF0}};
    sent.insert(sent.end(), after.begin(), after.end());
    EXPECT_EQ(sent_through_jack(sent), after);
}

TEST(MidiInput, NoneOpensNothing) {
    Received got;
    EXPECT_EQ(midi_input_open("none", Received::take, &got), nullptr);
}

}  // namespace
