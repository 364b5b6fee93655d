// The built program run with arguments: exit status and what it shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/sample_files.h"

namespace {

// Runs the built binary as a child process and compares its exit status and both output streams
// with expected text. A test puts the files it needs into its own ScratchDir, and run_kobla forks,
// redirects the streams into two files there, waits for the end and reads them back into a
// ProgramRun. A status of -1 means the child did not exit by itself, for example because a signal
// ended it. The wait has no time limit, so these cases use command lines on which the program ends
// without input.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a missing output file shows up as a
// failed text check.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs kobla in dir as its working directory, standard input from /dev/null.
ProgramRun run_kobla(const ScratchDir& dir, std::vector<std::string> args) {
    // The insertion comes before the pointers are taken, since it may move the strings. execv does
    // not search PATH, so this entry must be a usable path.
    args.insert(args.begin(), KOBLA_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Each run truncates these two files, so a second run in the same directory replaces the first
    // one's output; the ProgramRun keeps its own copy.
    std::string out = dir.file(".out"), err = dir.file(".err");
    pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the exit handlers and stdio buffers inherited from the test process. Status
        // 99 means the directory change failed, 98 that execv did.
        if (chdir(dir.path.c_str()) != 0) _exit(99);
        dup2(open("/dev/null", O_RDONLY), 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        execv(argv[0], argv.data());
        _exit(98);
    }
    ProgramRun r;
    int st = 0;
    if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// An empty part is found in every text, so an empty column in the table below passes this check.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// What each form asks for goes to standard output with status 0 (--help, --version); the short help
// (-?, -h) and every error go to standard error; an error is one line and a pointer to --help.
TEST(Program, OptionsExitStatusesAndStreams) {
    const std::string help = "\ncommand line options:\n\n  kobla [<file[.MID]>] [option...]\n";
    const std::string try_help = "\nTry 'kobla --help'.\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;  // each a part of that stream
    } cases[] = {
        {{"--help"}, 0, help, ""},
        {{"--help", "-x"}, 0, help, ""},
        {{"-?"}, 1, "", help},
        {{"-H"}, 1, "", help},
        {{"--version"}, 0, "kobla 2.04\nKOBLA v2.04  (comp. ", ""},
        {{"-m100"}, 1, "", "invalid option: -m 100: out of range (11025 .. 192000)" + try_help},
        {{"-n"}, 1, "", "invalid option: -n: incomplete (-79 .. 24)" + try_help},
        {{"--sample_format"}, 1, "", "invalid option: --sample_format: incomplete" + try_help},
        {{"--bogus-option"}, 1, "", "invalid option: --bogus-option" + try_help},
        {{"--audio-api=oss"}, 255, "", "audio_api = oss: use auto, jack, pulse or alsa"},
        {{"--audio_api", "oss", "--no_window"}, 255, "", "audio_api = oss: use auto, jack, pulse or alsa"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        ProgramRun r = run_kobla(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_TRUE(has(r.out, c.out)) << c.args[0] << "\n" << r.out;
        EXPECT_TRUE(has(r.err, c.err)) << c.args[0] << "\n" << r.err;
        // Each marker must be in a stream exactly when the expected part holds it. For -m100,
        // standard error must have "invalid option" but not "command line options", and standard
        // output neither.
        for (const char* part : {"command line options", "invalid option"}) {
            EXPECT_EQ(has(r.out, part), has(c.out, part)) << c.args[0] << ": " << part;
            EXPECT_EQ(has(r.err, part), has(c.err, part)) << c.args[0] << ": " << part;
        }
        EXPECT_TRUE(c.status != 0 || r.err.empty()) << c.args[0] << "\n" << r.err;
    }
    // rfind from position 0 can match only at the start, so nothing may precede the version line.
    EXPECT_EQ(run_kobla(dir, {"--version"}).out.rfind("kobla 2.04\n", 0), 0u);
}

TEST(Program, EchoesTheConfigurationFileBeforeTheSecondPassRejectsAnOption) {
    ScratchDir dir;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(dir.file("KOBLA.CFG"))
        << "[kobla_config]\nversion = 1\nfrec_mezcla = 22050\nuse_digital_effects = OFF\nchannels = 32\n"
           "main_volume = -3\ninfo_screen = 2, 3\necho_params = 0.1, 0.2, 0.3\nextens = *.mid,*.kar\n";
    ProgramRun r = run_kobla(dir, {"-v", "-l", dir.path, "-x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "\nconfiguration file: " + dir.file("KOBLA.CFG") + "\n\n[ kobla_config ]"))
        << r.out;
    // Values are echoed as parsed, not as typed: OFF becomes NO, -3 becomes -3.000000, and the
    // list gains a space after its comma.
    for (const char* echo :
         {"\nversion = 1", "\nfrec_mezcla = 22050", "\nuse_digital_effects = NO", "\nchannels = 32",
          "\nmain_volume = -3.000000", "\ninfo_screen = 2, 3", "\necho_params = 0.100000, 0.200000, 0.300000",
          "\nextens = *.mid, *.kar", "\n\nPress any key to continue...\n"})
        EXPECT_TRUE(has(r.out, echo)) << echo << "\n" << r.out;
    EXPECT_TRUE(has(r.err, "invalid option: -x\n")) << r.err;
}

TEST(Program, BadValueInTheFileEndsWithItsMessage) {
    ScratchDir dir;
    std::ofstream(dir.file("my.cfg")) << "[kobla_config]\nmixing_freq = 5000\n";
    // The name is given without .cfg, so this also needs the extension to be completed.
    ProgramRun r = run_kobla(dir, {"-f", dir.file("my")});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has(r.err, "Out of range\n\nmixing_freq = 5000\n\nvalid range: 11025 .. 192000")) << r.err;
}

TEST(Program, LocalDirectoryMustExist) {
    ScratchDir dir;
    ProgramRun r = run_kobla(dir, {"-l", "nowhere"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has(r.err, "nowhere")) << r.err;
}

TEST(Program, PlaylistFileThatIsNotOneEndsWithItsMessage) {
    ScratchDir dir;
    std::ofstream(dir.file("kbl_repr.lst")) << "KOBLA - 2 - another list";
    ProgramRun r = run_kobla(dir, {"-l", dir.path});
    EXPECT_EQ(r.status, 255);
    // The accented letter is written as its two UTF-8 bytes; the escape ends before "l", which is
    // no hex digit.
    EXPECT_TRUE(has(r.err, "El formato del archivo no es v\xC3\xA1lido (" + dir.file("kbl_repr.lst") + ")\n"))
        << r.err;
}

}  // namespace

namespace {

// Without a sound server the program says which output it tried and why, and ends at once.
TEST(Program, SoundCardThatCannotOpenNamesTheOutputAndTheReason) {
    ScratchDir dir;
    // The child inherits both variables: one keeps the JACK library from starting a server, the
    // other names one that should not exist. They stay set in this test process afterwards.
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_DEFAULT_SERVER", "kobla-no-such-server", 1);
    ProgramRun r = run_kobla(dir, {"--audio_api", "jack"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has(r.err, "Sound output jack, device default: no JACK server is running")) << r.err;
    EXPECT_TRUE(has(r.err, "Can't initialize the soundcard.")) << r.err;
    ProgramRun bad = run_kobla(dir, {"--audio_api=oss"});
    EXPECT_EQ(bad.status, 255);
    EXPECT_TRUE(has(bad.err, "audio_api = oss: use auto, jack, pulse or alsa")) << bad.err;
}

}  // namespace
