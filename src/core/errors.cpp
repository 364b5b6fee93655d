/*
 * Maps host errno values and the program's own codes onto one table of texts, composes reports
 * from them and delivers each to a replaceable sink before carrying out its action. error_report
 * and error_message go through error_vreport, which builds the text, to error_sink, which holds it
 * for this thread or shows it at once and then returns, exits or aborts. sink_mutex guards the
 * current sink and registration in the table; held texts belong to their thread, and the mailbox
 * has a lock of its own.
 */
#include "core/errors.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/strings.h"

namespace {

// The index is the code. Slots 44 to 49 are null and read as unknown; those from 54 on start null
// and are filled by error_register.
const char* error_texts[ERROR_TABLE_SIZE] = {
    "Error 0",
    "Operación no permitida",
    "Archivo no encontrado",
    "No such process",
    "Interrupted function call",
    "Error de entrada/salida",
    "No such device or address",
    "Lista de argumentos demasiado larga",
    "Error en el formato del ejecutable",
    "Número de archivo no válido",
    "No child processes",
    "Resource temporarily unavailable",
    "No hay suficiente memoria",
    "Acceso denegado",
    "Bad address",
    "Unknown error",
    "Resource device",
    "El archivo ya existe",
    "Enlace incorrecto",
    "No such device",
    "No es un directorio",
    "Es un directorio",
    "Argumento no válido",
    "Desbordamiento en la tabla de archivos",
    "Demasiados archivos abiertos",
    "Inappropriate I/O control operation",
    "Unknown error",
    "Archivo demasiado largo",
    "No queda espacio libre en el dispositivo",
    "Invalid seek",
    "Read-only file system",
    "Too many links",
    "Broken pipe",
    "Argumento demasiado grande",
    "Resultado demasiado grande",
    "Unknown error",
    "Posible bloqueo total del recurso",
    "Unknown error",
    "Nombre de archivo demasiado largo",
    "No locks available",
    "Function not implemented",
    "El directorio no está vacío",
    "Illegal byte sequence",
    "Unknown error",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    "El formato del archivo no es válido",
    "El archivo tiene tamaño cero",
    "La ruta no es válida",
    "Parámetro no válido",
};

std::mutex sink_mutex;
ErrorSinkFn current_sink = error_sink_stderr;

struct ErrnoName {
    int host;
    int code;
};
// Host errno values by name, mapped onto the table's numbering.
const ErrnoName errno_names[] = {
    {EPERM, 1},      {ENOENT, 2},  {ESRCH, 3},    {EINTR, 4},         {EIO, 5},     {ENXIO, 6},
    {E2BIG, 7},      {ENOEXEC, 8}, {EBADF, 9},    {ECHILD, 10},       {EAGAIN, 11}, {ENOMEM, 12},
    {EACCES, 13},    {EFAULT, 14}, {EBUSY, 16},   {EEXIST, 17},       {EXDEV, 18},  {ENODEV, 19},
    {ENOTDIR, 20},   {EISDIR, 21}, {EINVAL, 22},  {ENFILE, 23},       {EMFILE, 24}, {ENOTTY, 25},
    {EFBIG, 27},     {ENOSPC, 28}, {ESPIPE, 29},  {EROFS, 30},        {EMLINK, 31}, {EPIPE, 32},
    {EDOM, 33},      {ERANGE, 34}, {EDEADLK, 36}, {ENAMETOOLONG, 38}, {ENOLCK, 39}, {ENOSYS, 40},
    {ENOTEMPTY, 41}, {EILSEQ, 42},
};

// Program codes live in errno as values above any host errno so they never collide.
const int OWN_CODE_BASE = 100000;

}  // namespace

// A value from 100000 up was stored by error_set, so 100052 gives back 52; a lower one is looked
// up by name. On Linux ENAMETOOLONG is 36, and the table has it at 38.
int errno_to_code(int host_errno) {
    if (host_errno >= OWN_CODE_BASE) return host_errno - OWN_CODE_BASE;
    for (const ErrnoName& e : errno_names)
        if (e.host == host_errno) return e.code;
    // Zero has no entry either, so asking without a failure gives 26 as well.
    return 26;  // "Unknown error"
}

int error_code_now() {
    return errno_to_code(errno);
}

// The code must not be negative: the sum would fall below OWN_CODE_BASE and come back as 26.
void error_set(int code) {
    errno = code + OWN_CODE_BASE;
}

const char* error_text(int code) {
    if (code == ERR_SIN_CODIGO) return "";
    if (code < 0 || code >= ERROR_TABLE_SIZE || error_texts[code] == nullptr) return "Error desconocido";
    return error_texts[code];
}

// Keeps the pointer, not a copy, so the text must stay valid as long as the table may be read. The
// first free slot from 50 up is taken, which is 54 on the first call; a full table gives -1.
int error_register(const char* text) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    for (int code = ERR_PROPIOS; code < ERROR_TABLE_SIZE; code++) {
        if (error_texts[code] == nullptr) {
            error_texts[code] = text;
            return code;
        }
    }
    return -1;
}

namespace {
// Each text opens a line of its own and leaves it open; the last one is closed at exit so that the
// shell's prompt does not follow the message on its line.
std::atomic<bool> stderr_line_open{false};
void close_stderr_line() {
    if (stderr_line_open) std::fputc('\n', stderr);
}
}  // namespace

void error_sink_stderr(const char* text) {
    static const bool closes_at_exit = std::atexit(close_stderr_line) == 0;
    (void)closes_at_exit;
    std::fprintf(stderr, "\r\n%s", text);
    std::fflush(stderr);
    stderr_line_open = true;
}

void error_set_sink(ErrorSinkFn sink) {
    std::lock_guard<std::mutex> lock(sink_mutex);
    // A null sink restores standard error, so show never calls an empty function.
    current_sink = sink ? std::move(sink) : ErrorSinkFn(error_sink_stderr);
}

namespace {
std::atomic<ErrorExitFn> fatal_exit{nullptr};
}  // namespace

void error_set_exit(ErrorExitFn fn) {
    fatal_exit.store(fn);
}

namespace {
// Texts reported while this thread holds them back (error_hold_begin), in order.
thread_local int hold_depth = 0;
thread_local std::vector<std::string> held_texts;

// The sink is called outside the sink's lock: a sink that waits for the user (a message box) must not
// keep other threads from reporting.
void show(const char* text) {
    ErrorSinkFn sink;
    {
        std::lock_guard<std::mutex> lock(sink_mutex);
        // The copy keeps the function alive while it runs, even when another thread replaces the
        // sink meanwhile.
        sink = current_sink;
    }
    sink(text);
}

void show_held() {
    std::vector<std::string> texts;
    // Emptied before the first text is shown, so a report made by the sink cannot alter the vector
    // being walked.
    texts.swap(held_texts);
    for (const std::string& t : texts) show(t.c_str());
}

std::mutex mailbox_mutex;
std::vector<std::string> mailbox;
}  // namespace

void error_hold_begin() {
    hold_depth++;
}

void error_hold_end() {
    // An end without a begin is ignored.
    if (hold_depth > 0 && --hold_depth == 0) show_held();
}

void error_mailbox_sink(const char* text) {
    std::lock_guard<std::mutex> lock(mailbox_mutex);
    mailbox.emplace_back(text);
}

std::vector<std::string> error_mailbox_take() {
    std::lock_guard<std::mutex> lock(mailbox_mutex);
    std::vector<std::string> texts;
    texts.swap(mailbox);
    return texts;
}

int error_sink(const char* text, int action) {
    if (hold_depth > 0) {
        held_texts.emplace_back(text);
        // The process ends here: whatever was held is shown first.
        if (action != SEGUIR) show_held();
    } else {
        show(text);
    }
    switch (action) {
        case SEGUIR:
            return 0;
        case SALIR:
            // Should the installed function return, std::exit still ends the process.
            if (const ErrorExitFn fn = fatal_exit.load()) fn(-1);
            std::exit(-1);
        case ABORTAR:
            // std::abort runs no exit handlers, so close_stderr_line is not called here.
            std::abort();
        default:
            assert2(0);
    }
    return 0;
}

int error_vreport(int code, int action, const char* fmt, va_list args) {
    char text[256];
    // The code's text goes first with nothing added after it, so fmt brings its own separator. len
    // is at most 255, which leaves bprintf at least the byte for the terminator; a longer report
    // is cut.
    int len = bsprintf(text, sizeof text, "%s", error_text(code));
    if (fmt != nullptr) bprintf(text + len, sizeof text - len, fmt, args);
    return error_sink(text, action);
}

int error_report(int code, int action, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = error_vreport(code, action, fmt, args);
    va_end(args);
    return r;
}

int error_message(int action, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int r = error_vreport(ERR_SIN_CODIGO, action, fmt, args);
    va_end(args);
    return r;
}

void assert2_fail(const char* expr, const char* file, int line) {
    error_message(SALIR, "%sassert%s( %s )\nfichero: %s\nlínea %d", "", "2", expr, file, line);
    // error_message is not declared noreturn; this line keeps the promise of assert2_fail's own
    // declaration.
    std::exit(-1);
}
