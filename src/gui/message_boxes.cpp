#include "gui/message_boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <string>

#include "core/errors.h"

namespace {

std::function<bool()>& interrupted_fn() {
    static std::function<bool()> fn;
    return fn;
}

bool box_up = false;  // a report made while one is shown waits for it to close

bool on_window_thread() {
    return qApp != nullptr && QThread::currentThread() == qApp->thread();
}

// Shows the box until it is answered or the program is interrupted.
int run_box(QMessageBox& box) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &box, [&box] {
        if (interrupted_fn() && interrupted_fn()()) box.reject();
    });
    poll.start(50);
    box_up = true;
    const int answer = box.exec();
    box_up = false;
    return answer;
}

}  // namespace

void message_box_show(QWidget* owner, const char* text) {
    // The composed text starts with the line break that separates reports on a terminal.
    QMessageBox box(QMessageBox::Critical, "Mensaje", QString::fromUtf8(text).trimmed(), QMessageBox::Ok,
                    owner);
    run_box(box);
}

bool message_box_ask(QWidget* owner, const char* text) {
    QMessageBox box(QMessageBox::Question, "Mensaje", QString::fromUtf8(text),
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    return run_box(box) == QMessageBox::Yes;
}

void message_boxes_install(std::function<bool()> interrupted) {
    interrupted_fn() = std::move(interrupted);
    error_set_sink([](const char* text) {
        error_sink_stderr(text);
        if (on_window_thread() && !box_up)
            message_box_show(QApplication::activeWindow(), text);
        else
            error_mailbox_sink(text);
    });
}

void message_boxes_remove() {
    error_set_sink(error_sink_stderr);
    interrupted_fn() = nullptr;
}

void message_boxes_show_pending(QWidget* owner) {
    if (box_up) return;
    for (const std::string& text : error_mailbox_take()) message_box_show(owner, text.c_str());
}
