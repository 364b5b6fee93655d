// The common part of the information windows: the base class's placement and close, the owner-drawn
// control and the helpers of info_window_parts.h.
#include "gui/info_window_parts.h"

#include <QCloseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

#include "gui/info_windows.h"
#include "gui/screen_place.h"

namespace {

// A line's width with the tab stops, as the delegate draws it.
int tabbed_width(const QString& text, const QFont& font, const QList<QTextOption::Tab>& tabs) {
    // Lays the text out as one unwrapped line with the same options as paint(), so the measured
    // width agrees with the drawn one; an invalid line counts as 0.
    QTextOption to(Qt::AlignLeft | Qt::AlignVCenter);
    to.setTabs(tabs);
    to.setWrapMode(QTextOption::NoWrap);
    QTextLayout layout(text, font);
    layout.setTextOption(to);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line.isValid() ? int(std::ceil(line.naturalTextWidth())) : 0;
}

class TabStops : public QStyledItemDelegate {
   public:
    TabStops(QWidget* list, std::initializer_list<int> stops_du) : QStyledItemDelegate(list) {
        const QFontMetrics fm(list->font());
        const double base_x =
            fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
        // A dialog unit is a quarter of the mean character width: at a mean of 6 pixels, a stop at
        // 40 lies 40 * 6 / 4 = 60 pixels in.
        for (int du : stops_du) tabs_.append(QTextOption::Tab(du * base_x / 4, QTextOption::LeftTab));
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        // With the text emptied, the style draws just the background and the selection; the text
        // follows below with its tab stops, which the style's own drawing would not apply.
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        QTextOption to(Qt::AlignLeft | Qt::AlignVCenter);
        to.setTabs(tabs_);
        to.setWrapMode(QTextOption::NoWrap);
        const bool selected = o.state & QStyle::State_Selected;
        p->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(QRectF(o.rect.adjusted(TEXT_INDENT, 0, 0, 0)), text, to);
    }
    // The width the line takes, so that the list scrolls to a long line's end.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // The indent is added because paint() starts the text that far in; without it a long
        // line's last pixels could not be scrolled to.
        s.setWidth(TEXT_INDENT + tabbed_width(index.data().toString(), option.font, tabs_));
        return s;
    }

   private:
    static const int TEXT_INDENT = 3;
    QList<QTextOption::Tab> tabs_;
};

}  // namespace

QString object_name(int id) {
    return QString::number(id);
}

QLabel* counter_field(QWidget* parent, int id, QRect r) {
    auto* l = new QLabel(parent);
    l->setObjectName(object_name(id));
    l->setGeometry(r);
    return l;
}

QListWidget* list_box(QWidget* parent, int id, QRect r, std::initializer_list<int> tab_stops_du) {
    auto* l = new QListWidget(parent);
    l->setObjectName(object_name(id));
    l->setGeometry(r);
    // A view does not own its delegate; TabStops takes the list as its parent and is deleted with
    // it.
    l->setItemDelegate(new TabStops(l, tab_stops_du));
    return l;
}

void box_text(QPainter& p, const QRect& r, int flags, const QString& text) {
    p.drawText(r, flags | Qt::TextSingleLine, text);
    const QSize needed = p.fontMetrics().size(Qt::TextSingleLine, text);
    // The text is drawn either way. An overflow is counted when the painter's device is a PaintBox
    // and the text is wider or higher than `r`; on another device the cast gives null.
    if (auto* box = dynamic_cast<PaintBox*>(p.device());
        box && (needed.width() > r.width() || needed.height() > r.height())) {
        ++box->overflows;
        box->last_overflow = text;
    }
}

PaintBox::PaintBox(QWidget* parent, int id, QRect r, std::function<void(QPainter&, QRect)> paint)
    : QWidget(parent), paint_(std::move(paint)) {
    setObjectName(object_name(id));
    setGeometry(r);
}

void PaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_(p, rect());
    ++paints;
}

InfoWindow::InfoWindow(Engine& e, WindowLayout& layout, WindowId id, QPoint default_place, QWidget* owner)
    : QDialog(owner), e_(e), layout_(layout), id_(id) {
    // A closed window deletes itself, so the manager holds it through a QPointer and makes a new
    // one at the next opening.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    const WindowPlace& p = layout_.place[id_];
    move(p.valid && on_a_screen(QPoint(p.x, p.y)) ? QPoint(p.x, p.y) : default_place);
}

void InfoWindow::store_placement(bool open) {
    // A minimised window has no useful position of its own, so its normal one is recorded. The
    // show value is 0 for closed, 1 for open and 2 for minimised, as
    // InfoWindows::reopen_from_layout() reads it.
    const QPoint at = isMinimized() ? normalGeometry().topLeft() : pos();
    layout_.place[id_] = WindowPlace{true, at.x(), at.y(), !open ? 0 : isMinimized() ? 2 : 1};
}

void InfoWindow::closeEvent(QCloseEvent* ev) {
    // This marks the window as closed. InfoWindows::close_at_exit() deletes the windows instead of
    // closing them, so this handler does not overwrite the open state it has just stored.
    store_placement(false);
    if (on_closed) on_closed(id_);
    ev->accept();
}

void InfoWindow::use_exact_colour_font() {
    QFont f = font();
    f.setPixelSize(11);
    f.setStyleStrategy(QFont::NoAntialias);
    setFont(f);
}

void InfoWindow::close_button(QRect r) {
    auto* b = new QPushButton("Close", this);
    b->setObjectName(object_name(2));
    b->setGeometry(r);
    connect(b, &QPushButton::clicked, this, [this] { close(); });
}
