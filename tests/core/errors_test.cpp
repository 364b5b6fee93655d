/*
 * Exercises error reporting from the code to the end of the process: the text for a code, the
 * translation of host errno values, the composed message, and where it goes. Reports pass through
 * one process-wide sink, which tests replace to capture them and must put back, since later tests
 * expect standard error. Holding delays reports until the outermost hold ends, and a mailbox sink
 * carries them between threads. Fatal actions run in child processes, or through an exit function
 * that throws.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "support/capture_sink.h"

namespace {

TEST(ErrorText, CodesAndGaps) {
    // Gaps inside the table, such as 26 and 43, give "Unknown error", while negative, unassigned
    // and too large codes give "Error desconocido". 199 is the last code that can be registered
    // and 200 lies just beyond it.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {ERR_SIN_CODIGO, ""},
        {-1, "Error desconocido"},
        {0, "Error 0"},
        {2, "Archivo no encontrado"},
        {12, "No hay suficiente memoria"},
        {26, "Unknown error"},
        {38, "Nombre de archivo demasiado largo"},
        {43, "Unknown error"},
        {44, "Error desconocido"},
        {49, "Error desconocido"},
        {ERR_FORMATO, "El formato del archivo no es válido"},
        {ERR_TAM_CERO, "El archivo tiene tamaño cero"},
        {ERR_RUTA, "La ruta no es válida"},
        {ERR_PARAM, "Parámetro no válido"},
        {199, "Error desconocido"},
        {200, "Error desconocido"},
    };
    for (const Case& c : cases) EXPECT_STREQ(error_text(c.code), c.text) << "code " << c.code;
}

// Program codes are not the host's numbers: on Linux ENAMETOOLONG is 36, but it has to become 38,
// since 36 here stands for EDEADLK. ELOOP has no text of its own and ends at 26.
TEST(ErrorCodes, HostErrnoMapsByName) {
    struct Case {
        int host;
        int code;
    } cases[] = {
        {ENOENT, 2},        {ENOMEM, 12},    {EACCES, 13}, {EDEADLK, 36},
        {ENAMETOOLONG, 38}, {ENOTEMPTY, 41}, {EILSEQ, 42}, {ELOOP, 26},
    };
    for (const Case& c : cases) EXPECT_EQ(errno_to_code(c.host), c.code) << "host errno " << c.host;
    EXPECT_STREQ(error_text(errno_to_code(ENAMETOOLONG)), "Nombre de archivo demasiado largo");
}

TEST(ErrorCodes, ProgramCodesSurviveErrno) {
    for (int code = 0; code < ERROR_TABLE_SIZE; code++) {
        error_set(code);
        ASSERT_EQ(error_code_now(), code);
    }
    // A program code is still stored from the loop. An errno set afterwards, as a failing library
    // call would do, has to win over it.
    errno = ENOENT;
    EXPECT_EQ(error_code_now(), 2);
}

// SEGUIR returns 0 to the caller. A null format leaves the suffix out, and an unknown code still
// gets its suffix after the general text.
TEST(ErrorReport, ComposesCodeTextAndSuffix) {
    CaptureSink sink;
    EXPECT_EQ(error_report(2, SEGUIR, " (%s)", "X.MID"), 0);
    EXPECT_EQ(error_message(SEGUIR, "plain %d", 7), 0);
    EXPECT_EQ(error_report(12, SEGUIR, nullptr), 0);
    EXPECT_EQ(error_report(-1, SEGUIR, " (%s)", "x"), 0);
    std::vector<std::string> expected = {"Archivo no encontrado (X.MID)", "plain 7",
                                         "No hay suficiente memoria", "Error desconocido (x)"};
    EXPECT_EQ(sink.texts(), expected);
}

// The full text would be 424 characters: 21 for the message, 2 for " (", 400 for the name and 1
// for the closing parenthesis. The cut takes the end, so the message itself survives.
TEST(ErrorReport, TextIsCutAt255Characters) {
    CaptureSink sink;
    std::string name(400, 'n');
    error_report(2, SEGUIR, " (%s)", name.c_str());
    std::string text = sink.last();
    ASSERT_EQ(text.size(), 255u);
    EXPECT_EQ(text.rfind("Archivo no encontrado (nnn", 0), 0u);
}

TEST(ErrorSink, StandardErrorIsBackAfterCapture) {
    {
        CaptureSink sink;
        error_message(SEGUIR, "captured");
        EXPECT_EQ(sink.count(), 1u);
    }
    testing::internal::CaptureStderr();
    error_message(SEGUIR, "to stderr");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r\nto stderr");
}

TEST(ErrorRegister, FirstFreeSlotsThenFull) {
    // A fresh process, so earlier registrations in this one do not shift the codes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Codes 54 to 199 are free, 146 in all. The loop fills them and the next request returns -1,
    // which error_text treats like other unknown codes. The checks run in the child, which reports
    // their outcome by its exit status.
    EXPECT_EXIT(
        {
            int first = error_register("primero");
            int second = error_register("segundo");
            int last = second;
            while (last != -1 && last < 199) last = error_register("relleno");
            int full = error_register("sobra");
            bool ok = first == 54 && second == 55 && last == 199 && full == -1 &&
                      std::string(error_text(54)) == "primero" &&
                      std::string(error_text(full)) == "Error desconocido";
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

using ErrorDeath = testing::Test;

// Holds nest: the inner end releases nothing, and both reports come out in order at the outer one.
TEST(ErrorSink, HeldReportsComeOutInOrderAtTheOutermostEnd) {
    CaptureSink sink;
    error_hold_begin();
    error_message(SEGUIR, "one");
    error_hold_begin();
    error_message(SEGUIR, "two");
    error_hold_end();
    EXPECT_EQ(sink.count(), 0u);
    error_hold_end();
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"one", "two"}));
    error_message(SEGUIR, "three");  // no longer held
    EXPECT_EQ(sink.last(), "three");
}

TEST(ErrorSink, MailboxHandsReportsToAnotherThread) {
    // Empties the mailbox of anything left from before, so that the comparison below sees only the
    // worker's reports.
    error_mailbox_take();
    error_set_sink(error_mailbox_sink);
    std::thread worker([] {
        error_message(SEGUIR, "from the worker");
        error_report(KERR_ENOENT, SEGUIR, " (%s)", "x.mid");
    });
    // Joining first guarantees that both reports are in the mailbox before it is taken. Taking
    // also empties it, as the last check shows.
    worker.join();
    error_set_sink(nullptr);
    EXPECT_EQ(error_mailbox_take(),
              (std::vector<std::string>{"from the worker", "Archivo no encontrado (x.mid)"}));
    EXPECT_TRUE(error_mailbox_take().empty());
}

TEST(ErrorDeath, HeldReportsAreShownBeforeAFatalOneEnds) {
    EXPECT_EXIT(
        {
            error_hold_begin();
            error_message(SEGUIR, "held first");
            error_message(SALIR, "then fatal");
        },
        ::testing::ExitedWithCode(255), "held first(.|\n)*then fatal");
}

TEST(ErrorDeath, AssertionShowsThreeLinesAndExits) {
    EXPECT_EXIT(assert2(1 + 1 == 3), testing::ExitedWithCode(255),
                "^\r\nassert2\\( 1 \\+ 1 == 3 \\)\nfichero: .*errors_test\\.cpp\nlínea [0-9]+\n$");
}

// An installed way out takes a fatal report's end once the text is shown; without one it is exit().
TEST(ErrorDeath, AFatalReportEndsThroughTheInstalledExit) {
    struct Ended {
        int status;
    };
    {
        CaptureSink sink;
        // Throwing is what brings control back here from a fatal report, so the status can be
        // examined without a child process.
        error_set_exit([](int status) { throw Ended{status}; });
        int status = 0;
        try {
            error_message(SALIR, "bad value");
        } catch (const Ended& e) {
            status = e.status;
        }
        error_set_exit(nullptr);
        // The installed function receives -1. The same status given to exit() is seen as 255,
        // because the host keeps only its low eight bits.
        EXPECT_EQ(status, -1);
        EXPECT_EQ(sink.last(), "bad value");
    }
    EXPECT_EXIT(error_message(SALIR, "plain"), ::testing::ExitedWithCode(255), "plain");
}

TEST(ErrorDeath, ActionsAfterTheText) {
    EXPECT_EXIT(error_report(2, SALIR, " (%s)", "a.mid"), testing::ExitedWithCode(255),
                "Archivo no encontrado \\(a\\.mid\\)\n$");
    EXPECT_EXIT(error_message(ABORTAR, "gone"), testing::KilledBySignal(SIGABRT), "gone");
    // An action outside the known ones still shows its text first and then ends through a failed
    // assertion.
    EXPECT_EXIT(error_message(7, "odd action"), testing::ExitedWithCode(255), "odd action.*assert2\\( 0 \\)");
}

}  // namespace
