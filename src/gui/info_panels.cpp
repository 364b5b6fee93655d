// The sample, track, lyrics and spectrum windows.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStringDecoder>
#include <QStyledItemDelegate>
#include <QTextOption>

#include "analysis/spectrum.h"
#include "gui/info_windows.h"
#include "ui/info_texts.h"

namespace {

const QColor FRAME(120, 160, 255);
const QColor LATER(128, 128, 128), INFO_INK(128, 128, 255);
const QColor SPECTRUM_BACK(8, 35, 75), LEFT_INK(255, 128, 50), RIGHT_INK(0, 150, 255);

// The id becomes the object name, so the label can be looked up by number.
QLabel* counter_field(QWidget* parent, int id, QRect r) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::number(id));
    l->setGeometry(r);
    return l;
}

// Lines with tabs, their columns at tab stops given in dialog units (a quarter of the mean character
// width).
class TabStops : public QStyledItemDelegate {
   public:
    // The mean character width is taken over the 52 letters. With a mean of 6 pixels, a stop at 20
    // units lands at 20 * 6 / 4 = 30 pixels. The font is read once here, so a font given to the
    // list later does not move the stops.
    TabStops(QWidget* list, std::initializer_list<int> stops_du) : QStyledItemDelegate(list) {
        const QFontMetrics fm(list->font());
        const double base_x =
            fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0;
        for (int du : stops_du) tabs_.append(QTextOption::Tab(du * base_x / 4, QTextOption::LeftTab));
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const QString text = o.text;
        // The style draws the item with its text taken out, which leaves the background and the
        // selection; the text is then drawn on top by hand, because the tab stops go in through
        // QTextOption.
        o.text.clear();
        o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, p, o.widget);
        QTextOption to(Qt::AlignLeft | Qt::AlignVCenter);
        to.setTabs(tabs_);
        to.setWrapMode(QTextOption::NoWrap);
        const bool selected = o.state & QStyle::State_Selected;
        p->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        p->drawText(QRectF(o.rect.adjusted(3, 0, 0, 0)), text, to);
    }

   private:
    QList<QTextOption::Tab> tabs_;
};

QListWidget* list_box(QWidget* parent, int id, QRect r, std::initializer_list<int> tab_stops_du) {
    auto* l = new QListWidget(parent);
    l->setObjectName(QString::number(id));
    l->setGeometry(r);
    // A list does not take ownership of its delegate, so the delegate gets the list as its parent
    // and goes with it.
    l->setItemDelegate(new TabStops(l, tab_stops_du));
    return l;
}

// ---- Sample information: rebuilt when a song has been opened ----

class SampleWindow : public InfoWindow {
   public:
    SampleWindow(Engine& e, WindowLayout& layout, QWidget* owner)
        : InfoWindow(e, layout, WIN_SAMPLE, QPoint(10, 350), owner) {
        setWindowTitle("Sample Info");
        setFixedSize(520, 200);
        list_ = list_box(this, 1028, QRect(8, 8, 504, 150), {20, 140});
        close_button(QRect(440, 166, 70, 24));
        refresh();
    }
    void refresh() override {
        // A new song marks its instruments used while it loads (on this thread): its name and its sample
        // memory tell that it came.
        const QString song = QString::fromLocal8Bit(e_.play.file_name);
        // Both values must match for the list to stay. Filling it again drops the user's scroll
        // position and selection, so that is not done at each refresh.
        if (song == shown_song_ && e_.play.sample_memory == shown_memory_) return;
        shown_song_ = song;
        shown_memory_ = e_.play.sample_memory;
        list_->clear();
        for (const std::string& line : sample_info_lines(e_.tables))
            list_->addItem(QString::fromStdString(line));
    }

   private:
    QListWidget* list_ = nullptr;
    // This and the -1 below are start values that no loaded song is expected to match, so the
    // refresh in the constructor fills the list.
    QString shown_song_ = "\1";
    int shown_memory_ = -1;
};

// ---- Track information: lines replaced only when they changed ----

class TrackWindow : public InfoWindow {
   public:
    TrackWindow(Engine& e, WindowLayout& layout, QWidget* owner)
        : InfoWindow(e, layout, WIN_TRACK, QPoint(520, 10), owner) {
        setWindowTitle("Track Info");
        setFixedSize(420, 330);
        list_ = list_box(this, 1030, QRect(8, 8, 404, 280), {20, 100});
        // The box has no handler of its own: refresh() reads its state, so a click shows at the
        // next refresh.
        text2_ = new QCheckBox("&text 2", this);
        text2_->setObjectName("1033");
        text2_->setGeometry(8, 298, 80, 22);
        counts_field_ = counter_field(this, 1034, QRect(100, 298, 100, 22));
        close_button(QRect(340, 296, 70, 24));
        refresh();
    }
    // Builds the lines the list should show, lets list_sync compare them with those in shown_, and
    // touches the widget only where they differ. The number of lines is held to MAX_TRACKS,
    // whatever the readouts say.
    void refresh() override {
        const Readouts& r = engine_readouts(e_);
        std::vector<std::string> wanted;
        for (int t = 0; t < r.num_tracks && t < MAX_TRACKS; ++t)
            wanted.push_back(track_line(t + 1, r.track[t], text2_->isChecked()));
        // A rebuild is seen only by its counter going up, so the old count is kept for the
        // comparison.
        const int rebuilds = counts_.rebuilds;
        const std::vector<int> replaced = list_sync(shown_, wanted, counts_);
        if (counts_.rebuilds != rebuilds) {
            list_->clear();
            // After a rebuild the widget first gets one empty row for each shown line. The loop
            // below sets text by index, and item(i) would be null for a row that does not exist
            // yet.
            for (size_t i = 0; i < shown_.size(); ++i) list_->addItem(QString());
        }
        for (int i : replaced) list_->item(i)->setText(QString::fromStdString(shown_[size_t(i)]));
        counts_field_->setText(QString::asprintf("%d %d", counts_.rebuilds, counts_.replaced));
    }

   private:
    QListWidget* list_ = nullptr;
    QCheckBox* text2_ = nullptr;
    QLabel* counts_field_ = nullptr;
    std::vector<std::string> shown_;
    ListSync counts_;
};

// ---- Lyrics: the text follows the song ----

// Karaoke files carry UTF-8 or a Windows code page; a syllable that is not valid UTF-8 is taken as Latin-1.
QString song_text(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoding takes place in this conversion to QString, so hasError() means something only
    // after it. One bad byte sends the whole syllable to Latin-1, not just that byte.
    const QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return utf8.hasError() ? QString::fromLatin1(bytes.data(), qsizetype(bytes.size())) : text;
}

class LyricsWindow : public InfoWindow {
   public:
    LyricsWindow(Engine& e, WindowLayout& layout, QWidget* owner)
        : InfoWindow(e, layout, WIN_KARAOKE, QPoint(220, 100), owner) {
        setWindowTitle("Lyrics");
        use_exact_colour_font();
        setFixedSize(420, 300);
        text_ =
            new PaintBox(this, 1036, QRect(8, 8, 404, 250), [this](QPainter& p, QRect r) { paint(p, r); });
        field_ = counter_field(this, 1037, QRect(8, 266, 200, 22));
        close_button(QRect(340, 266, 70, 24));
        refresh();
    }
    void refresh() override {
        const int reached = engine_readouts(e_).lyric_count;
        // The text moves only when the count of reached lyrics changes, so other refreshes cost no
        // repaint. The start value of -1 makes the first one draw.
        if (reached == shown_reached_) return;
        shown_reached_ = reached;
        text_->update();
    }

   private:
    PaintBox* text_ = nullptr;
    QLabel* field_ = nullptr;
    LyricView view_;
    int shown_reached_ = -1;
    int repaints_ = 0;

    void paint(QPainter& p, QRect r) {
        p.fillRect(r, palette().window());
        p.setPen(FRAME);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QRect in = r.adjusted(1, 1, -1, -1);
        const QFontMetrics fm(font());
        // The layout measures each piece as song_text() decodes it, the same text that is drawn
        // below, so positions and glyphs agree. view_ lives on between paints and is read again
        // for the field afterwards.
        const std::vector<LyricPiece> pieces =
            lyric_layout(e_.seq.lyrics, e_.seq.num_lyrics, shown_reached_, in.height(), view_,
                         [&fm](const std::string& s) { return fm.horizontalAdvance(song_text(s)); });
        // Keeps pieces that are only partly in view from running over the frame.
        p.setClipRect(in);
        for (const LyricPiece& piece : pieces) {
            p.setPen(piece.ink == LyricInk::Info      ? INFO_INK
                     : piece.ink == LyricInk::Reached ? QColor(Qt::black)
                                                      : LATER);
            // Qt places text by its baseline while piece.y is the top of the line, hence the added
            // ascent.
            p.drawText(in.left() + piece.x, in.top() + piece.y + fm.ascent(), song_text(piece.text));
        }
        // The layout is worked out only while painting, so the field is set here: paints so far,
        // the scroll position and the first piece drawn.
        field_->setText(QString::asprintf("%d %d %d", ++repaints_, view_.scroll, view_.first_drawn));
    }
};

// ---- Spectrum analyser: capturing while open ----

class SpectrumWindow : public InfoWindow {
   public:
    SpectrumWindow(Engine& e, WindowLayout& layout, QWidget* owner)
        : InfoWindow(e, layout, WIN_SPECTRUM, QPoint(30, 300), owner) {
        setWindowTitle("Spectrum analyzer");
        // The picture box is SPECTRUM_X0 * 2 + SPECTRUM_BINS wide; the 20 added here leaves a
        // margin of 10 on either side.
        setFixedSize(SPECTRUM_X0 * 2 + SPECTRUM_BINS + 20, SPECTRUM_HEIGHT + 60);
        picture_ =
            new PaintBox(this, 1039, QRect(10, 8, SPECTRUM_X0 * 2 + SPECTRUM_BINS, SPECTRUM_HEIGHT + 2),
                         [this](QPainter& p, QRect r) { paint(p, r); });
        field_ = counter_field(this, 1038, QRect(10, SPECTRUM_HEIGHT + 20, 100, 22));
        close_button(QRect(width() - 80, SPECTRUM_HEIGHT + 18, 70, 24));
        // Set before the first refresh and cleared in the destructor. The relaxed order makes the
        // flag itself atomic but orders no other data around it.
        e_.spectrum.open.store(true, std::memory_order_relaxed);
        refresh();
    }
    // Info windows are deleted when closed, so closing this one runs the destructor and clears the
    // flag.
    ~SpectrumWindow() override { e_.spectrum.open.store(false, std::memory_order_relaxed); }
    void refresh() override {
        // With no new picture the last one stays on the screen.
        if (!spectrum_compute(e_.spectrum, picture_data_)) return;
        field_->setText(QString::asprintf("%d", picture_data_.pictures - 1));
        picture_->update();
    }

   private:
    PaintBox* picture_ = nullptr;
    QLabel* field_ = nullptr;
    SpectrumPicture picture_data_;

    // Draws the frame, the background and one line per channel, with one pixel column for each
    // bin. The right channel comes second and covers the left where they meet.
    void paint(QPainter& p, QRect r) {
        p.setPen(FRAME);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QRect in = r.adjusted(1, 1, -1, -1);
        p.fillRect(in, SPECTRUM_BACK);
        const QColor ink[2] = {LEFT_INK, RIGHT_INK};
        for (int ch = 0; ch < 2; ++ch) {
            QPolygon line(SPECTRUM_BINS);
            for (int k = 0; k < SPECTRUM_BINS; ++k)
                line[k] = QPoint(r.left() + SPECTRUM_X0 + k,
                                 r.top() + SPECTRUM_HEIGHT - picture_data_.height[ch][k]);
            p.setPen(ink[ch]);
            p.drawPolyline(line);
        }
    }
};

}  // namespace

// The window classes are local to this file, so these functions are the way to make them. The
// result is a child of the owner and deletes itself when closed, so the caller must not count on
// the pointer after that.
InfoWindow* make_sample_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new SampleWindow(e, layout, owner);
}
InfoWindow* make_track_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new TrackWindow(e, layout, owner);
}
InfoWindow* make_lyrics_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new LyricsWindow(e, layout, owner);
}
InfoWindow* make_spectrum_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new SpectrumWindow(e, layout, owner);
}
