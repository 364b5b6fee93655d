// What the information windows share beyond their base class: object names (the control ids), the
// counter fields the tests read, the list boxes with tab stops and the frame colour.
#pragma once

#include <QColor>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QRect>
#include <QString>
#include <initializer_list>

const QColor FRAME(120, 160, 255);

QString object_name(int id);
QLabel* counter_field(QWidget* parent, int id, QRect r);
// One line of text in `r` of the PaintBox being painted, counted in its overflows when it does not fit.
void box_text(QPainter& p, const QRect& r, int flags, const QString& text);
// Lines with tabs, their columns at tab stops given in dialog units (a quarter of the mean character
// width).
QListWidget* list_box(QWidget* parent, int id, QRect r, std::initializer_list<int> tab_stops_du);
