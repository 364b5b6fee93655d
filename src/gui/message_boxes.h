// Reports in the window's message boxes, titled "Mensaje" with the error icon, as a windowed program
// shows them. The box is modal and waits for the user; `interrupted` (polled while a box is up) lets
// Ctrl-C or SIGTERM close it, so a report nobody can answer never keeps the program from ending.
// A report made on another thread waits in the error mailbox and is shown by the window's next refresh.
// Every report is also written to standard error, for the terminal or the log the program was started
// from.
#pragma once

#include <functional>

class QWidget;

void message_boxes_install(std::function<bool()> interrupted);
// Back to standard error only.
void message_boxes_remove();
// The reports other threads left in the mailbox, each in its box, in order (on the window's thread).
void message_boxes_show_pending(QWidget* owner);
// The box itself: "Mensaje", the error icon, the text, OK.
void message_box_show(QWidget* owner, const char* text);
// A question in a box titled "Mensaje", Yes or No; No when the box is closed or interrupted.
bool message_box_ask(QWidget* owner, const char* text);
