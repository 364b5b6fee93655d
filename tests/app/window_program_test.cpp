// The program with its main window (the offscreen platform): it plays and answers remote control while
// the toolkit's loop runs, and its window positions file is written when something changed, not
// otherwise.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/midi_writer.h"
#include "support/sample_files.h"
#include "support/sine_program.h"

namespace {

class WindowProgram : public ::testing::Test {
   protected:
    ScratchDir dir;
    std::string env;

    void SetUp() override {
        const std::vector<std::string> servers = jack_servers_from_env();
        if (servers.empty())
            GTEST_SKIP() << "no JACK server named in KOBLA_JACK_SERVERS (the test command starts them)";
        write_sine_program_dir(dir, false);
        MidiTrack t;
        t.on(0, 0, 69).off(100, 0, 69).end(3000);  // 15 s at 5 ms a tick
        bytes_write_file(dir.file("song.mid"), midi_file_bytes({t}, 100, 0));
        mkdir(dir.file("run").c_str(), 0700);
        // In the sanitizer build the toolkit's system libraries' process-long caches are not leaks of ours.
        env = jack_env(servers.back()) +
              "LSAN_OPTIONS=suppressions=" KOBLA_SOURCE_DIR
              "/tests/support/toolkit_leaks.supp QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" +
              dir.file("run") + "' XDG_CONFIG_HOME='" + dir.file("config") + "' ";
    }

    std::string ask(const std::string& what) {
        const std::string cmd = env + "'" + KOBLA_BINARY + "' --remote " + what + " 2>&1";
        return shell_output(cmd);
    }

    // Plays the song with the window until it answers "play", then ends it as a desktop session would
    // (SIGTERM); its exit status.
    int run_once() {
        const pid_t pid = spawn_shell(env + "'" + KOBLA_BINARY + "' '" + dir.file("song.mid") + "' -l '" +
                                      dir.path + "' >>'" + dir.file("log.txt") + "' 2>&1 </dev/null");
        bool answered = false;
        for (int i = 0; i < 100 && !answered; i++) {
            answered = ask("state") == "play\n";
            if (!answered) usleep(100000);
        }
        EXPECT_TRUE(answered) << log();
        usleep(300000);
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "a windowed run does not end with its song's start";
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // A script of tests/app run on a private X server of SCREEN with the program, the song, the local
    // directory and the log; what it printed.
    std::string run_on_x(const char* script, const char* screen) {
        const std::string cmd =
            env.substr(0, env.find("QT_QPA_PLATFORM")) + env.substr(env.find("XDG_RUNTIME_DIR")) +
            "timeout 120 sh '" KOBLA_SOURCE_DIR "/tests/app/on_x.sh' '" + screen +
            "' '" KOBLA_SOURCE_DIR "/tests/app/" + script + "' '" + KOBLA_BINARY + "' '" +
            dir.file("song.mid") + "' '" + dir.path + "' '" + dir.file("log.txt") + "' 2>&1";
        return shell_output(cmd);
    }
    std::string log() {
        const Bytes b = bytes_read_file(dir.file("log.txt"));
        return std::string(b.begin(), b.end());
    }
};

TEST_F(WindowProgram, PlaysAnswersAndKeepsAnUnchangedPositionsFile) {
    const std::string ini = dir.file("config/kobla/kobla.ini");
    ASSERT_EQ(run_once(), 0) << log();
    ASSERT_TRUE(std::filesystem::exists(ini)) << "the first exit records the window and the last file";
    const Bytes first = bytes_read_file(ini);
    EXPECT_NE(std::string(first.begin(), first.end()).find("LastFile = " + dir.file("song.mid")),
              std::string::npos);
    const auto written = std::filesystem::last_write_time(ini);
    usleep(20000);
    ASSERT_EQ(run_once(), 0) << log();
    EXPECT_EQ(std::filesystem::last_write_time(ini), written) << "nothing moved: the file is not rewritten";
    EXPECT_EQ(bytes_read_file(ini), first);
}

// A report with the window up (here: no sound server answers, then the fatal "Can't initialize the
// soundcard.") waits in its message box for the user; SIGTERM still ends the run, closing the box (the
// fatal status) or by the signal itself when it comes before the program handles signals, never with a
// crash in the toolkit's teardown.
TEST_F(WindowProgram, AReportWithTheWindowUpWaitsInItsBox) {
    const std::string no_server = "JACK_DEFAULT_SERVER=kobla-none JACK_NO_START_SERVER=1 ";
    const pid_t pid = spawn_shell(env + no_server + "'" + KOBLA_BINARY + "' '" + dir.file("song.mid") +
                                  "' --audio_api jack -l '" + dir.path + "' >>'" + dir.file("log.txt") +
                                  "' 2>&1 </dev/null");
    const std::string reason = "no JACK server is running";
    for (int i = 0; i < 100 && log().find(reason) == std::string::npos; i++) usleep(100000);
    ASSERT_NE(log().find(reason), std::string::npos) << log();
    usleep(500000);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the report waits in its box";
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const bool by_signal = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    const bool fatal_status = WIFEXITED(status) && (WEXITSTATUS(status) == 255 || WEXITSTATUS(status) == 143);
    EXPECT_TRUE(by_signal || fatal_status) << "status " << status << "\n" << log();
}

// Record mode with the window and no song keeps going (songs opened from the window are recorded)
// until the window closes; SIGTERM ends it as it ends any render: status 143, and with nothing rendered
// no file.
TEST_F(WindowProgram, RecordingWithoutASongWaitsForTheWindow) {
    const pid_t pid = spawn_shell(env + "'" + KOBLA_BINARY + "' -g '" + dir.file("out.wav") + "' -l '" +
                                  dir.path + "' >>'" + dir.file("log.txt") + "' 2>&1 </dev/null");
    usleep(1500000);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << log();
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << log();
    EXPECT_EQ(WEXITSTATUS(status), 143) << log();
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav"))) << log();
}

// With the window up, an existing output is asked about in the window's box even without a terminal;
// ending the run there leaves the file as it was.
TEST_F(WindowProgram, AnExistingOutputIsAskedAboutInTheWindow) {
    const std::string out = dir.file("out.wav");
    { std::ofstream(out) << "earlier render"; }
    const pid_t pid = spawn_shell(env + "'" + KOBLA_BINARY + "' '" + dir.file("song.mid") + "' -g '" + out +
                                  "' -l '" + dir.path + "' >>'" + dir.file("log.txt") + "' 2>&1 </dev/null");
    usleep(1500000);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the question waits in its box\n" << log();
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(log().find("use -y to overwrite"), std::string::npos) << log();
    std::ifstream in(out);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "earlier render");
}

// The information windows open at the last exit open again at start and stay recorded as open; one
// that was closed stays closed.
TEST_F(WindowProgram, ReopensTheInformationWindowsOpenAtTheLastExit) {
    const std::string ini = dir.file("config/kobla/kobla.ini");
    std::filesystem::create_directories(dir.file("config/kobla"));
    const std::string text =
        "[MidiWindow]\nxpos = 40\nypos = 50\nshow = 1\n[SpectrumWindow]\nxpos = 60\nypos = 70\nshow = 1\n"
        "[TrackWindow]\nxpos = 80\nypos = 90\nshow = 0\n";
    bytes_write_file(ini, Bytes(text.begin(), text.end()));
    ASSERT_EQ(run_once(), 0) << log();
    const Bytes after = bytes_read_file(ini);
    const std::string saved(after.begin(), after.end());
    for (const char* section : {"[MidiWindow]", "[SpectrumWindow]", "[TrackWindow]"}) {
        const size_t at = saved.find(section);
        ASSERT_NE(at, std::string::npos) << saved;
        const size_t show = saved.find("show = ", at);
        ASSERT_NE(show, std::string::npos) << saved;
        EXPECT_EQ(saved[show + 7], section[1] == 'T' ? '0' : '1') << section << "\n" << saved;
    }
}

// On an X server (Xvfb): a real click on "Info" opens the information windows while the song plays (not
// the lyrics: the song has none), and the exit records them open.
TEST_F(WindowProgram, InfoOpensTheInformationWindowsOnAnXServer) {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    const std::string out = run_on_x("info_clicks.sh", "1024x768x24");
    for (const char* title : {"Midi Info", "Track Info", "Sample Info", "Spectrum analyzer"})
        EXPECT_NE(out.find(std::string("shown=") + title + "\n"), std::string::npos) << title << "\n"
                                                                                     << out << log();
    EXPECT_EQ(out.find("shown=Lyrics\n"), std::string::npos) << out;
    EXPECT_NE(out.find("status=0\n"), std::string::npos) << out;
    const Bytes ini = bytes_read_file(dir.file("config/kobla/kobla.ini"));
    const std::string text(ini.begin(), ini.end());
    const size_t midi = text.find("[MidiWindow]");
    ASSERT_NE(midi, std::string::npos) << text;
    EXPECT_EQ(text.compare(text.find("show = ", midi), 8, "show = 1"), 0) << text;
}

// On an X server (Xvfb) with real mouse clicks: the pause button pauses and resumes, ">>" skips, a
// moved window is recorded, Exit ends the program. The clicks land on the controls' centres in dialog
// units scaled to the window's size, whatever the font.
TEST_F(WindowProgram, RealClicksOnAnXServer) {
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb or xdotool is missing";
    const std::string out = run_on_x("window_clicks.sh", "640x480x24");
    EXPECT_NE(out.find("title=song.mid - Kobla\n"), std::string::npos) << out << log();
    EXPECT_NE(out.find("paused=pause\n"), std::string::npos) << out;
    EXPECT_NE(out.find("resumed=play\n"), std::string::npos) << out;
    EXPECT_NE(out.find("skipped=1\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("running=1"), std::string::npos) << "Exit ends the program\n" << out;
    EXPECT_NE(out.find("status=0\n"), std::string::npos) << out;
    const Bytes ini = bytes_read_file(dir.file("config/kobla/kobla.ini"));
    const std::string text(ini.begin(), ini.end());
    EXPECT_NE(text.find("xpos = 120"), std::string::npos) << text;
    EXPECT_NE(text.find("ypos = 90"), std::string::npos) << text;
}

}  // namespace
