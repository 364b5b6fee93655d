// Error texts, reports and the fatal check used throughout the program.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

// Report actions.
enum : int { SEGUIR = 0, SALIR = 1, ABORTAR = 2 };

// Codes: 0..43 runtime-library errors (by name, see errno_to_code), 50..53 our own.
enum : int {
    ERR_SIN_CODIGO = -2,
    ERR_PROPIOS = 50,
    ERR_FORMATO = 50,
    ERR_TAM_CERO = 51,
    ERR_RUTA = 52,
    ERR_PARAM = 53,
};

// Codes of the table for the runtime error names the program relies on.
enum : int {
    KERR_EPERM = 1,
    KERR_ENOENT = 2,
    KERR_EIO = 5,
    KERR_EBADF = 9,
    KERR_ENOMEM = 12,
    KERR_EACCES = 13,
    KERR_EEXIST = 17,
    KERR_ENOTDIR = 20,
    KERR_EISDIR = 21,
    KERR_EINVAL = 22,
    KERR_EMFILE = 24,
    KERR_EFBIG = 27,
    KERR_ENOSPC = 28,
    KERR_ERANGE = 34,
    KERR_ENAMETOOLONG = 38,
};

const int ERROR_TABLE_SIZE = 200;

// The program's error code for a host errno value (texts follow error names, not host numbers).
// Program codes stored with error_set come back unchanged; host values without a slot give 26.
int errno_to_code(int host_errno);
// The current errno as a program code (the usual argument of error_report after a failed call).
int error_code_now();
// Stores a program code in errno for the caller to report (library functions signal failure so).
void error_set(int code);

const char* error_text(int code);
int error_register(const char* text);
int error_report(int code, int action, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int error_message(int action, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int error_vreport(int code, int action, const char* fmt, va_list args);
int error_sink(const char* text, int action);

// Where composed texts go: standard error by default, a capturing sink in tests, a message box with a
// window. The function only shows the text; error_sink carries out the action afterwards.
using ErrorSinkFn = std::function<void(const char* text)>;
void error_set_sink(ErrorSinkFn sink);
void error_sink_stderr(const char* text);

// What a fatal report (SALIR) ends with once its text is shown: std::exit by default. Fatal reports
// are start-up's (settings, definitions, the program's files) and those of what cannot happen; a
// harness that feeds start-up's readers hostile input installs its own way out, which must not
// return (null: std::exit again).
using ErrorExitFn = void (*)(int status);
void error_set_exit(ErrorExitFn fn);

// Reports made on this thread between begin and end are kept and shown, in order, at the outermost end
// (at once when the action ends the process). The engine lock holds them back, so a message that waits
// for the user never keeps the audio thread waiting for the lock. Begin and end nest.
void error_hold_begin();
void error_hold_end();

// A sink for hosts that show messages on another thread: the texts wait in a mailbox, and the showing
// thread takes them in order. Any thread may report; the mailbox has its own lock.
void error_mailbox_sink(const char* text);
std::vector<std::string> error_mailbox_take();

[[noreturn]] void assert2_fail(const char* expr, const char* file, int line);
#define assert2(cond) ((cond) ? (void)0 : assert2_fail(#cond, __FILE__, __LINE__))
// A report of something that cannot happen.
#define error_unexpected() error_message(SALIR, "%s (%s, %d)", "unexpected error", __FILE__, __LINE__)
